/*
 * Makes the library's logger on first use and builds the packet line for the log.
 */
#include "XferLog.h"

#include "qzbase/CmdPacket.h"

namespace xferlib {

CAppLog& XferLog() {
    // Never deleted, so code that logs while statics are destroyed still has a logger.
    static CAppLog* log = [] {
        auto* l = new CAppLog;
        l->inilog("xferlib");
        return l;
    }();
    return *log;
}

std::string PacketSummary(const CCmdPacket& packet, size_t bytes) {
    int dataLen = 0;
    packet.GetAttribDT(dataLen);
    return "<xns=" + packet.GetXns() + "><cmd=" + packet.GetCmd() + "> " + std::to_string(packet.AttribCount()) +
           " attributes, " + std::to_string(dataLen) + " data bytes, " + std::to_string(bytes) + " bytes";
}

}  // namespace xferlib
