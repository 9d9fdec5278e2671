/*
 * Makes the "srvlink" logger on first use and keeps it.
 */
#include "LinkLog.h"

namespace srvlink {
CAppLog& LinkLog() {
    static CAppLog* log = [] {
        auto* l = new CAppLog;
        l->inilog("srvlink");
        return l;
    }();
    return *log;
}
}  // namespace srvlink
