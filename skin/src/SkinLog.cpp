#include "SkinLog.h"

CAppLog& SkinLog() {
    static CAppLog* log = [] {
        auto* l = new CAppLog;
        l->inilog("skin");
        return l;
    }();
    return *log;
}
