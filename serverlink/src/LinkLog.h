#pragma once
#include "qzbase/AppLog.h"

namespace srvlink {
// The library's logger, category "srvlink".
CAppLog& LinkLog();
}  // namespace srvlink
