#pragma once
// The store's log lines (category "srvlink").
#include "qzbase/LogLine.h"

namespace srvlink {
using QZ_Base::Detail::LogDebug;
using QZ_Base::Detail::LogError;
using QZ_Base::Detail::LogInfo;
using QZ_Base::Detail::LogLevel;
using QZ_Base::Detail::LogNotice;

void StoreLog(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
}  // namespace srvlink
