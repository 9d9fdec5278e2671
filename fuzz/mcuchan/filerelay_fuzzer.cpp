// The file, desktop and whiteboard relays' routers and TCP validations: the input is a series
// of records, each a two-byte length, a one-byte kind (bit 0 clear: a datagram from
// 127.0.0.x with x the next byte; set: validation data of type 13, 11 or 9; bit 1: to the
// desktop relay; bit 2: to the whiteboard relay) and its bytes, against a group without
// sockets that has two channels of each family.
#include <cstddef>
#include <cstdint>

#include "mcuchan/DesktopChannel.h"
#include "mcuchan/FileRelay.h"
#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/WBRelay.h"
#include "netio/TcpServer.h"

namespace {
class Channel : public CFileChannel {
public:
    explicit Channel(uint32_t id) : CFileChannel(id) {}
    void OnFileChannelDataFromReceiver(const char*, int) override {}
};

class Desk : public CDesktopChannel {
public:
    explicit Desk(uint32_t id) : CDesktopChannel(id) {}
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
    Channel one{0x01020304}, two{7};
    // Owned by the group's desktop relay once registered.
    Desk* desks[2] = {new Desk(0x01020304), new Desk(7)};
    CWBChannel* boards[2] = {new CWBChannel(0x01020304), new CWBChannel(7)};
    Session session;
    World() {
        for (CWBChannel* b : boards) {
            b->SetRelayGroup(manager);
            b->Connect();
        }
        for (CFileChannel* c : {static_cast<CFileChannel*>(&one), static_cast<CFileChannel*>(&two),
                                static_cast<CFileChannel*>(desks[0]), static_cast<CFileChannel*>(desks[1])}) {
            c->SetRelayGroup(manager);
            c->Connect();
        }
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    std::shared_ptr<CLocalMCUFile> relays[2] = {world->manager->FileRelay(), world->manager->DesktopRelay()};
    size_t pos = 0;
    while (pos + 4 <= size) {
        const size_t len = std::min<size_t>((size_t(data[pos]) << 8 | data[pos + 1]), size - pos - 4);
        const uint8_t kind = data[pos + 2];
        const char* body = reinterpret_cast<const char*>(data + pos + 4);
        if (kind & 4) {
            auto wb = world->manager->WBRelay();
            if (kind & 1)
                wb->OnSessionValidate(&world->session, 9, body, int(len));
            else
                wb->OnUdpClientNotifyReceivedFrame(body, int(len), 0x7F000000u | data[pos + 3], uint16_t(pos));
            pos += 4 + len;
            continue;
        }
        const bool desktop = kind & 2;
        auto& relay = relays[desktop];
        if (kind & 1)
            relay->OnSessionValidate(&world->session, desktop ? 11 : 13, body, int(len));
        else
            relay->OnUdpClientNotifyReceivedFrame(body, int(len), 0x7F000000u | data[pos + 3], uint16_t(pos));
        pos += 4 + len;
    }
    for (auto& relay : relays) {
        relay->Pump();
        relay->OnTimer();
        relay->ReleaseFileSinks();
    }
    auto wb = world->manager->WBRelay();
    wb->Pump();
    wb->OnTimer();
    wb->ReleaseWBServerSessions();
    return 0;
}
