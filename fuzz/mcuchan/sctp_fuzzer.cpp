// Reliable-UDP receive side: the input is a series of packets, each given as a two-byte
// length and its bytes, fed to one session with a small message limit; the session's
// limits must hold whatever arrives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mcuchan/SCTPSession.h"

namespace {
class Session : public CSCTPSession {
public:
    void OnMessage(const char*, int len) override {
        if (len <= 0 || len > 8192) std::abort();
    }
    void WriteToWire(const char*, int len) override {
        if (len < CSCTPPacket::kHeader) std::abort();
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Session s;
    if (!s.Start()) return 0;
    s.SetMaxMessage(8192);
    s.SetReceiveWindow(data && size ? data[0] : 160);
    s.Send("ping", 4);
    size_t pos = 0;
    while (pos + 2 <= size) {
        const size_t len = std::min<size_t>((size_t(data[pos]) << 8 | data[pos + 1]), size - pos - 2);
        s.OnReceive(reinterpret_cast<const char*>(data + pos + 2), static_cast<int>(len));
        pos += 2 + len;
        s.Pump();
        if (s.GetHeldCount() > static_cast<int>(s.GetReceiveWindow())) std::abort();
        if (s.GetInFlightCount() > 160) std::abort();
    }
    s.Stop();
    return 0;
}
