// The desktop relay's router and its TCP validation: records as for the file relay (a
// two-byte length, a one-byte kind: even a datagram from 127.0.0.x with x the next byte, odd
// validation data of type 11), against a group without sockets with two desktop channels.
#include <cstddef>
#include <cstdint>

#include "mcuchan/DesktopChannel.h"
#include "mcuchan/LocalMcuManager.h"
#include "netio/TcpServer.h"

namespace {
class Channel : public CDesktopChannel {
public:
    explicit Channel(uint32_t id) : CDesktopChannel(id) {}
    void OnDesktopChannelDataFromReceiver(const char*, int) override {}
};

class Session : public ITcpSession {
public:
    bool IsDisconnected() override { return false; }
    void Release() override {}
    void Send(const char*, int, bool) override {}
    void SetNotify(ITcpSessionNotify*) override {}
    int GetPendingCount() override { return 0; }
};

struct World {
    CLocalMCUManager* manager = new CLocalMCUManager;
    Channel* one = new Channel(0x01020304);
    Channel* two = new Channel(7);
    Session session;
    World() {
        for (Channel* c : {one, two}) {
            c->SetRelayGroup(manager);
            c->Connect();
        }
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    auto relay = world->manager->DesktopRelay();
    size_t pos = 0;
    while (pos + 4 <= size) {
        const size_t len = std::min<size_t>((size_t(data[pos]) << 8 | data[pos + 1]), size - pos - 4);
        const uint8_t kind = data[pos + 2];
        const char* body = reinterpret_cast<const char*>(data + pos + 4);
        if (kind & 1)
            relay->OnSessionValidate(&world->session, 11, body, int(len));
        else
            relay->OnUdpClientNotifyReceivedFrame(body, int(len), 0x7F000000u | data[pos + 3], uint16_t(pos));
        pos += 4 + len;
    }
    relay->Pump();
    relay->OnTimer();
    relay->ReleaseDesktopSinks();
    return 0;
}
