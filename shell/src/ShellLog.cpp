/*
 * Creates the one shared logger on first use and never deletes it.
 */
#include "ShellLog.h"

namespace qzshell {
CAppLog& Log() {
    static CAppLog* log = [] {
        auto* l = new CAppLog;
        l->inilog("qz");
        return l;
    }();
    return *log;
}
}  // namespace qzshell
