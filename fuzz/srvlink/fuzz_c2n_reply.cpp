// The connection server's answer as the session receives it: the validation and then the
// reply frame. The input is the validation type (4 bytes, big-endian) and the frame. An
// address is passed on only when it is usable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "C2NSession.h"
#include "qzbase/CmdPacket.h"

namespace {

class Notify : public CC2NSessionNotify {
public:
    void OnServerAddress(const std::string& ip, uint16_t port, uint32_t) override {
        if (ip.empty() || ip.size() > 253 || port == 0) std::abort();
        ++calls;
    }
    int calls = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 1 << 20) return 0;
    const uint32_t type = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    const char* frame = reinterpret_cast<const char*>(data + 4);
    const int len = static_cast<int>(size - 4);

    Notify notify;
    CC2NSession session(notify);
    (void)session.OnTcpClientNotifyValidate(type, frame, len);
    const bool kept = session.OnTcpClientNotifyReceivedFrame(frame, len);

    std::string ip;
    uint16_t port = 0;
    uint32_t time = 0;
    const bool usable = CC2NSession::ParseReply(CCmdPacket(frame, len), ip, port, time);
    // A reply with an address reports it once, and a reported one is what ParseReply reads.
    if (notify.calls > 1 || (notify.calls == 1 && !(kept && usable))) std::abort();
    return 0;
}
