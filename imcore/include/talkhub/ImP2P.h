#pragma once
// The IM core's peer-to-peer object: made at a connect that finds none, released with the
// connection. It learns its rendezvous server from the first media relay, takes the
// signalling packets that arrive ("USER_DATA" with "subcmd" 14) and sends its own through the
// server link; its address record is the link's session information.
#include <cstdint>
#include <mutex>

#include "mcuchan/P2P.h"
#include "qzbase/CmdPacket.h"

namespace talkhub {

class CIMManager;

class ImP2PLink : public IP2PNotify {
public:
    explicit ImP2PLink(CIMManager& manager) : m_manager(manager) {}
    ~ImP2PLink() override;
    ImP2PLink(const ImP2PLink&) = delete;
    ImP2PLink& operator=(const ImP2PLink&) = delete;

    // UI thread.
    void Create();
    void Release();
    bool Exists();
    // The media relays arrived: the first one of list 1 is the rendezvous server.
    void OnGetMCU();
    // A signalling packet from the server; false when there is no object to take it.
    bool TakePacket(const CCmdPacket& packet);
    // The object itself (tests, and the channels through their process-wide pointer).
    IP2P* Object();

    // IP2PNotify: called on the threads of the channels and of the local relay.
    void SendP2PPacket(uint32_t userId, CCmdPacket& packet) override;
    void GetOwnAddress(MTP2PAddress& out) override;
    uint32_t GetOwnUserID() override;
    void OnNatAddress(uint32_t ip, uint16_t port) override;

private:
    CIMManager& m_manager;
    std::mutex m_lock;  // the object pointer
    IP2P* m_p2p = nullptr;
};

}  // namespace talkhub
