#pragma once
// The link's side of the library's logger (category "srvlink").
#include "DBLog.h"

namespace srvlink {
inline CAppLog& LinkLog() { return StoreLog(); }
}  // namespace srvlink
