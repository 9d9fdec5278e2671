#pragma once
// The network disk's log category.
#include "qzbase/AppLog.h"

inline CAppLog& CloudLog() {
    static CAppLog log = [] {
        CAppLog l;
        l.inilog("qzcloud");
        return l;
    }();
    return log;
}
