#pragma once
// The web views log to the module's category ("talkhub").
#include "qzbase/AppLog.h"

namespace talkhub::web {
CAppLog& Log();
}
