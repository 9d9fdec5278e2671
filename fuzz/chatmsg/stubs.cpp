// What ChatmsgUtil.cpp needs beyond the name rule, for the fuzz build only.
#include "ChatmsgLib.h"
#include "lang/Lang.h"

CAppLog& ChatLog() {
    static CAppLog log;
    return log;
}
void CAppLog::debug(const char*, ...) {}
void CAppLog::error(const char*, ...) {}
int GetStrByStr(const char*, char*, int) { return 0; }
