// Whiteboard messages into a board's dispatcher: records of a two-byte length, the sending
// session (one of three) and the message; sessions also join and leave. Small caps keep the
// store's limits in play.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "mcuchan/WBChannel.h"

namespace {
class Session : public CWBSession {
public:
    explicit Session(CWBChannel& c) : CWBSession(c) {}
    ~Session() override { Leave(); }
    void Release() override { Leave(); }
    bool IsDisconnected() override { return false; }
    void SendData(const char*, int len) override {
        if (len < 12) std::abort();  // the channel writes whole messages only
    }
    void Send(const char* d, int n) { OnReceivedData(d, n); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CWBChannel board(99);
    board.SetStoreLimits(64, 4096);
    std::unique_ptr<Session> s[3];
    for (auto& p : s) {
        p = std::make_unique<Session>(board);
        p->Start();
    }
    size_t pos = 0;
    while (pos + 3 <= size) {
        const size_t len = std::min<size_t>((size_t(data[pos]) << 8 | data[pos + 1]), size - pos - 3);
        const uint8_t who = data[pos + 2];
        const char* body = reinterpret_cast<const char*>(data + pos + 3);
        Session& from = *s[who % 3];
        if (who & 0x80) {
            s[who % 3] = std::make_unique<Session>(board);  // a leave and a fresh join
            s[who % 3]->Start();
        } else {
            from.Send(body, int(len));
        }
        pos += 3 + len;
    }
    if (board.ObjectCount() > 64) std::abort();
    return 0;
}
