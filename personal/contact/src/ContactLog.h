#pragma once
#include "qzbase/AppLog.h"

namespace contact {
// The library's logger, category "contact".
CAppLog& ContactLog();
}  // namespace contact
