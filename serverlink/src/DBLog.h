#pragma once
// The library's logger (category "srvlink"), bound when the library loads.
#include "qzbase/AppLog.h"

namespace srvlink {
CAppLog& StoreLog();
}
