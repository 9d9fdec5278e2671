#pragma once
// The peer-to-peer path: two clients swap address records as signalling packets through the
// messaging server, then fire probes at each other's public and private addresses until one
// gets through. A rendezvous server tells each side its public address.
#include <cstdint>
#include <map>

#include "qzbase/CmdPacket.h"
#include "qzbase/CritSec.h"

class CLocalMCUManager;

struct MTP2PAddress {
    uint32_t localIp = 0;
    uint32_t natIp = 0;
    uint16_t localPort = 0;
    uint16_t natPort = 0;
    uint16_t natType = 0;
    bool upnp = false;
};

struct MTP2PIP {
    enum State : uint8_t { kTrying = 0, kConnected = 1, kFailed = 2 };
    uint32_t m_ulNATIP = 0;
    uint16_t m_usNATPort = 0;
    uint32_t m_ulLocalIP = 0;
    uint16_t m_usLocalPort = 0;
    uint8_t m_state = kTrying;
    uint8_t m_bursts = 0;
    uint8_t m_bUpnp = 0;
};

// Implemented by the IM core.
class IP2PNotify {
public:
    // Deliver the signalling packet to the user through the messaging server.
    virtual void SendP2PPacket(uint32_t userId, CCmdPacket& packet) = 0;
    virtual void GetOwnAddress(MTP2PAddress& out) = 0;
    virtual uint32_t GetOwnUserID() = 0;
    // The public address the rendezvous server saw.
    virtual void OnNatAddress(uint32_t ip, uint16_t port) = 0;

protected:
    virtual ~IP2PNotify() = default;
};

class IP2P {
public:
    virtual void StartP2PCaller(uint32_t userId) = 0;
    virtual void OnP2PPacket(const CCmdPacket& packet) = 0;
    virtual void Release() = 0;
    virtual void SetSunServer(uint32_t ip, uint16_t port) = 0;
    virtual void OnUserOffline(uint32_t userId) = 0;

protected:
    virtual ~IP2P() = default;
};

class CMTP2P : public IP2P {
public:
    // Bound to `manager`, or (null) sending through the default group's manager.
    CMTP2P(IP2PNotify& notify, CLocalMCUManager* manager);

    // The default group's object: the last one made without a manager, still alive.
    static CMTP2P* GetInstance();

    void StartP2PCaller(uint32_t userId) override;
    void OnP2PPacket(const CCmdPacket& packet) override;
    void Release() override;
    void SetSunServer(uint32_t ip, uint16_t port) override;
    void OnUserOffline(uint32_t) override {}

    void AddP2P(uint32_t userId, uint32_t natIp, uint16_t natPort, uint32_t localIp, uint16_t localPort, bool upnp);
    // A copy of the user's entry; false when unknown.
    bool GetP2PItem(uint32_t userId, MTP2PIP& out);
    bool IsP2PConnected(uint32_t userId);
    bool IsP2PFailed(uint32_t userId);
    void OnP2PConnected(uint32_t userId, uint32_t ip, uint16_t port);
    void ResetP2P(uint32_t userId);
    // The entry when known; otherwise asks the user for it and answers false.
    bool FetchMTP2PIP(uint32_t userId, MTP2PIP& out);
    void SendP2PProbe(uint32_t userId);
    void RequestNatAddress();
    // The rendezvous answer after its kind byte, from ip:port.
    void OnNatAddress(const char* data, int len, uint32_t ip, uint16_t port);

    // Whether a probe or answer from ip claims to be this user: only an entry's NAT or
    // local address counts.
    bool IsPeerAddress(uint32_t userId, uint32_t ip);
    bool IsSunServer(uint32_t ip, uint16_t port);
    uint32_t OwnUserID() { return m_notify.GetOwnUserID(); }
    // This host's public (NAT) address as the owner knows it.
    uint32_t OwnNatIP() {
        MTP2PAddress own;
        m_notify.GetOwnAddress(own);
        return own.natIp;
    }
    CLocalMCUManager* BoundManager() const { return m_manager; }
    // Its bound manager is being released: from now on it sends nothing (under GroupLock).
    void OnManagerGone() { m_orphaned = true; }

private:
    ~CMTP2P() override;
    void Reply(uint32_t userId, const char* type, bool withRecord);
    void Send(const char* data, int len, uint32_t ip, uint16_t port);

    IP2PNotify& m_notify;
    CLocalMCUManager* m_manager;
    bool m_orphaned = false;  // under GroupLock
    CCritSec m_lock;
    std::map<uint32_t, MTP2PIP> m_peers;
    uint32_t m_sunIp = 0;
    uint16_t m_sunPort = 0;
    bool m_pending = false;
};

// Bound to the default group's manager at each send.
IP2P* CreateP2P(IP2PNotify& notify);
// Bound to one manager (its group).
IP2P* CreateP2P(IP2PNotify& notify, CLocalMCUManager* manager);

namespace mcuchan::detail {
// Guards the groups: which managers and peer-to-peer objects are alive.
CCritSec& GroupLock();
}  // namespace mcuchan::detail
