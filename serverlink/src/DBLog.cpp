#include "DBLog.h"

namespace srvlink {
void StoreLog(LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    QZ_Base::Detail::LogLineV("srvlink", level, format, args);
    va_end(args);
}
}  // namespace srvlink
