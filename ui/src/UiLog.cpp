/*
 * Creates the shared logger on first use and never deletes it.
 */
#include "UiLog.h"

namespace qzui::detail {

CAppLog& UiLog() {
    static CAppLog* log = [] {
        auto* l = new CAppLog;
        l->inilog("qzui");
        return l;
    }();
    return *log;
}

}  // namespace qzui::detail
