/*
 * Formats a printf-style line, passes it to an optional hook and prints it to standard error from
 * notice level up.
 */
#include "BaseLog.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace QZ_Base::Detail {
namespace {
std::mutex g_hookLock;
LogHook g_hook = nullptr;
void* g_hookUser = nullptr;

const char* LevelName(LogLevel level) {
    switch (level) {
    case LogDebug: return "DEBUG";
    case LogInfo: return "INFO";
    case LogNotice: return "NOTICE";
    default: return "ERROR";
    }
}
}  // namespace

// Hook and user pointer change together under the lock, so a line never sees a mixed pair.
void SetLogHook(LogHook hook, void* user) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_hook = hook;
    g_hookUser = user;
}

void LogLineV(const char* category, LogLevel level, const char* format, va_list args) {
    char buffer[1024];
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    // A line of 1024 bytes or more is replaced by its format string.
    std::string text = (n < 0 || n >= static_cast<int>(sizeof buffer)) ? std::string(format).substr(0, 1023)
                                                                       : std::string(buffer);
    {
        // The hook runs under this non-recursive lock, so it must not log through here or call
        // SetLogHook.
        std::lock_guard<std::mutex> lock(g_hookLock);
        if (g_hook) g_hook(g_hookUser, level, category, text.c_str());
    }
    if (level >= LogNotice) fprintf(stderr, "[%s] %s - %s\n", LevelName(level), category, text.c_str());
}

void BaseLog(LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogLineV("qzbase", level, format, args);
    va_end(args);
}

}  // namespace QZ_Base::Detail
