#pragma once
// The shell's logger, category "qz".
#include "qzbase/AppLog.h"

namespace qzshell {
CAppLog& Log();
}
