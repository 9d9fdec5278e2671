#pragma once
// What the relays of one local relay group share: the way out through the group's endpoint,
// its peer-to-peer object and its TCP server, all gone once the group is released.
#include <cstdint>
#include <shared_mutex>

class CLocalMCUManager;
class CMTP2P;
class ITcpSession;

namespace mcuchan {

class CRelayLink {
public:
    explicit CRelayLink(CLocalMCUManager* manager) : m_manager(manager) {}
    virtual ~CRelayLink() = default;
    CRelayLink(const CRelayLink&) = delete;
    CRelayLink& operator=(const CRelayLink&) = delete;

    // One datagram through the group's endpoint; nothing once the group is gone.
    void SendUdp(const char* data, int len, uint32_t ip, uint16_t port);
    // The group's peer-to-peer object; call under mcuchan::detail::GroupLock.
    CMTP2P* P2P();
    // Has the group's worker run its pump steps soon (a member queued something to send).
    void WakeWorker();
    // What the group's endpoint holds back goes out now.
    void FlushUdp();
    // Takes a validated session out of the group's TCP server.
    bool TakeTcpSession(ITcpSession* session);
    // The group is going: nothing is sent any more.
    void Detach();

private:
    std::shared_mutex m_managerLock;
    CLocalMCUManager* m_manager;
};

}  // namespace mcuchan
