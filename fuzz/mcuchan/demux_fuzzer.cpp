// The local relay's demultiplexer: the input is a series of datagrams, each given as a
// two-byte length, a one-byte sender (127.0.0.x) and its bytes, against a manager without
// sockets and a peer-to-peer object that knows two users.
#include <cstddef>
#include <cstdint>

#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/P2P.h"

namespace {
class Notify : public IP2PNotify {
public:
    void SendP2PPacket(uint32_t, CCmdPacket&) override {}
    void GetOwnAddress(MTP2PAddress&) override {}
    uint32_t GetOwnUserID() override { return 1; }
    void OnNatAddress(uint32_t, uint16_t) override {}
};

struct World {
    Notify notify;
    CLocalMCUManager* manager = new CLocalMCUManager;
    CMTP2P* p2p = static_cast<CMTP2P*>(CreateP2P(notify, manager));
    World() {
        p2p->AddP2P(2, 0x7F000001, 1000, 0x7F000002, 1001, false);
        p2p->AddP2P(0x01020304, 0x7F000003, 1000, 0x7F000003, 1000, true);
        p2p->SetSunServer(0x7F000001, 7);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    size_t pos = 0;
    while (pos + 3 <= size) {
        const size_t len = std::min<size_t>((size_t(data[pos]) << 8 | data[pos + 1]), size - pos - 3);
        const uint32_t ip = 0x7F000000u | data[pos + 2];
        world->manager->OnUdpClientNotifyReceivedFrame(reinterpret_cast<const char*>(data + pos + 3),
                                                        static_cast<int>(len), ip, static_cast<uint16_t>(pos));
        pos += 3 + len;
    }
    world->p2p->SetSunServer(0x7F000001, 7);
    return 0;
}
