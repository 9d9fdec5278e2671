#pragma once
// The base library's own log lines (category "qzbase").
#include "qzbase/LogLine.h"

namespace QZ_Base::Detail {
void BaseLog(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
}
