#pragma once
#include "qzbase/AppLog.h"

namespace note {
// The library's logger, category "note".
CAppLog& NoteLog();
}  // namespace note
