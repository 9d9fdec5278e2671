#pragma once
// The one entry through which the base library and the server link write their log lines
// until their category loggers are bound; a hook sees every line (tests watch the log
// through it). Lines below NOTICE are dropped, as the default configuration does.
#include <cstdarg>

namespace QZ_Base::Detail {

enum LogLevel { LogDebug = 0, LogInfo = 1, LogNotice = 2, LogError = 3 };

// Formats like printf; a text of 1024 characters or more is replaced by its format.
void LogLineV(const char* category, LogLevel level, const char* format, va_list args);

using LogHook = void (*)(void* user, int level, const char* category, const char* text);
void SetLogHook(LogHook hook, void* user);

}  // namespace QZ_Base::Detail
