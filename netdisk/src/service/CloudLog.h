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

// The network disk's names in the log: only their tags.
using QZ_Base::LoggedName;
