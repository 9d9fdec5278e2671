#include "SkinLog.h"

CAppLog& SkinLog() {
    static CAppLog* log = [] {
        auto* l = new CAppLog;
        l->inilog("qzui");  // the skin family shares one log file
        return l;
    }();
    return *log;
}
