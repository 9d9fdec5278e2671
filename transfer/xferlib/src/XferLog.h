#pragma once
#include <string>

#include "qzbase/AppLog.h"

class CCmdPacket;

namespace xferlib {
// The library's logger, category "xferlib".
CAppLog& XferLog();
// What the log shows of a packet: namespace, command and sizes, never a value.
std::string PacketSummary(const CCmdPacket& packet, size_t bytes);
}  // namespace xferlib
