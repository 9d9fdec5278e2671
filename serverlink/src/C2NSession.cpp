/*
 * Asks a connection server which messaging server to use. Once the TCP link is up the validation
 * header goes out, the peer's empty validation block triggers the request, and the reply's host,
 * port and time go to the notify object. A reply that fails a check makes the frame handler return
 * false, and the notify object hears nothing.
 */
#include "C2NSession.h"

#include <cctype>

#include "LinkLog.h"
#include "qzbase/CmdPacket.h"

namespace {

// Digits only, within [1, max]; anything else is 0.
uint32_t ParseNumber(const std::string& text, uint32_t max) {
    // Ten characters are enough for 4294967295 and keep the 64-bit sum from wrapping before it is
    // compared with max. With max 65535 the text "65536" gives 0, just like malformed text.
    if (text.empty() || text.size() > 10) return 0;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v > max ? 0 : static_cast<uint32_t>(v);
}

// A host name or dotted address: letters, digits, '.', '-', ':' (IPv6), '_'.
bool UsableHost(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '.' && c != '-' && c != ':' && c != '_') return false;
    return true;
}

}  // namespace

std::string CC2NSession::RequestBytes() {
    CCmdPacket request("XNS_C2N", "CONNECT", 0, 0);
    std::vector<char> bytes = request.GetData();
    return std::string(bytes.begin(), bytes.end());
}

bool CC2NSession::ParseReply(const CCmdPacket& reply, std::string& ip, uint16_t& port, uint32_t& time) {
    ip = reply.GetAttrib("ip");
    port = static_cast<uint16_t>(ParseNumber(reply.GetAttrib("port"), 0xFFFF));
    time = ParseNumber(reply.GetAttrib("time"), 0xFFFFFFFFu);
    // A bad time does not reject the reply: it is passed on as 0. Port 0 stands for a missing,
    // malformed or oversized port.
    return UsableHost(ip) && port != 0;
}

void CC2NSession::OnTcpClientNotifyConnected() { SendValidationHeader(); }

bool CC2NSession::OnTcpClientNotifyValidate(uint32_t type, const char*, int len) {
    if (type != srvlink::kValidateType || len != 0) return false;
    const std::string request = RequestBytes();
    if (request.empty()) return true;
    if (ITcpClient* client = Client()) client->Send(request.data(), static_cast<int>(request.size()), false);
    m_idle = 0;
    return true;
}

bool CC2NSession::OnTcpClientNotifyReceivedFrame(const char* data, int len) {
    // Too short to be a packet: accepted and ignored, so the link stays usable.
    if (!data || len < 2) return true;
    CCmdPacket reply(data, len);
    if (reply.GetXns() != "XNS_C2N" || reply.GetCmd() != "CONNECT") return false;
    if (reply.GetAttrib("errcode") != "ok") return false;
    std::string ip;
    uint16_t port = 0;
    uint32_t time = 0;
    if (!ParseReply(reply, ip, port, time)) {
        srvlink::LinkLog().error("CC2NSession::OnTcpClientNotifyReceivedFrame reply without a usable address");
        return false;
    }
    m_notify.OnServerAddress(ip, port, time);
    srvlink::LinkLog().debug("UserSwitch. ServerIp = %s, Port : %d, SvrTime = %u", ip.c_str(), port, time);
    return true;
}
