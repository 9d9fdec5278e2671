/*
 * Creates the logger on first use and names it at load.
 */
#include "DBLog.h"

namespace srvlink {
CAppLog& StoreLog() {
    static CAppLog log;
    return log;
}

namespace {
__attribute__((constructor)) void BindStoreLog() { StoreLog().inilog("srvlink"); }
}  // namespace
}  // namespace srvlink
