#pragma once
// The whiteboard relay of a local relay group: the registry of the group's boards, of its own
// UDP and peer-to-peer client sessions and of the server sessions it makes for clients that
// reach this process directly (datagrams of kind 4 with 36-42, TCP validation type 9).
//
// Factories: each builds its client session on the board registered (by Connect) under the
// channel id named, with the whiteboard relay of `group` (null: the default group); null when
// there is no relay, no such board, no relay address or the session cannot start.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "mcuchan/RelayLink.h"
#include "mcuchan/WBChannel.h"
#include "qzbase/CritSec.h"

class CLocalMCUManager;
class ITcpSession;

class IWBSessionClientNotify {
public:
    // The far end accepted the session.
    virtual void OnConnected(uint32_t address) = 0;

protected:
    virtual ~IWBSessionClientNotify() = default;
};

class IWBSessionClient {
public:
    virtual void Release() = 0;
    virtual bool IsDisconnected() = 0;

protected:
    virtual ~IWBSessionClient() = default;
};

IWBSessionClient* CreateWBSessionClientUDP(IWBSessionClientNotify& notify, uint32_t channelId, uint32_t peer0,
                                           uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                           uint32_t own1, uint32_t own2, uint16_t ownPort, bool direct,
                                           CLocalMCUManager* group = nullptr);
IWBSessionClient* CreateWBSessionClientTCP(IWBSessionClientNotify& notify, uint32_t channelId, uint32_t peer0,
                                           uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                           uint32_t own1, uint32_t own2, uint16_t ownPort, int proxyType,
                                           const std::string& proxyHost, uint16_t proxyPort,
                                           const std::string& proxyUser, const std::string& proxyPassword,
                                           CLocalMCUManager* group = nullptr);
IWBSessionClient* CreateWBSessionClientP2P(IWBSessionClientNotify& notify, uint32_t channelId, uint32_t peerUserId,
                                           CLocalMCUManager* group = nullptr);
IWBSessionClient* CreateWBSessionClientP2PTCP(IWBSessionClientNotify& notify, uint32_t channelId,
                                              uint32_t peerUserId, CLocalMCUManager* group = nullptr);

class CLocalMCUWB : public mcuchan::CRelayLink {
public:
    explicit CLocalMCUWB(CLocalMCUManager* manager) : CRelayLink(manager) {}
    ~CLocalMCUWB() override = default;

    static std::shared_ptr<CLocalMCUWB> GetInstance(CLocalMCUManager* group = nullptr);

    void AddWBChannel(CWBChannel* channel);
    // Forgets the board and ends its server sessions.
    void RemoveWBChannel(CWBChannel* channel);
    // Deletes every board still registered.
    void ReleaseWBChannels();
    void AddWBClientSession(CWBSession* session);
    void RemoveWBClientSession(CWBSession* session);
    void AddWBServerSession(CWBSession* session);
    void CheckWBServerSessions();
    void ReleaseWBServerSessions();
    virtual void ReleaseAll();
    void OnTimer() { CheckWBServerSessions(); }
    bool Pump();

    // A datagram of kind 4 after its kind byte, from ip:port.
    void OnUdpClientNotifyReceivedFrame(const char* data, int len, uint32_t ip, uint16_t port);
    // A TCP session of the group's server with validation type 9.
    bool OnSessionValidate(ITcpSession* session, uint32_t type, const char* data, int len);

    bool HasChannel(uint32_t channelId);
    int ServerSessionCount();
    int ClientSessionCount();

    // The client session on the named board, or null.
    template <class Session, class... Args>
    Session* Build(IWBSessionClientNotify& notify, uint32_t channelId, Args&&... args) {
        CAutoLock g(&m_channelLock);
        auto it = m_channels.find(channelId);
        if (it == m_channels.end()) return nullptr;
        return new Session(Self(), *it->second, notify, std::forward<Args>(args)...);
    }

    std::shared_ptr<CLocalMCUWB> Self() { return m_self.lock(); }
    void SetSelf(const std::shared_ptr<CLocalMCUWB>& self) { m_self = self; }

private:
    template <class Pick>
    void RemoveServerSessions(Pick pick);
    void OnClientConnect(const char* d, uint32_t ip, uint16_t port);

    std::weak_ptr<CLocalMCUWB> m_self;
    CCritSec m_channelLock;
    std::map<uint32_t, CWBChannel*> m_channels;
    CCritSec m_clientLock;
    std::map<uint32_t, CWBSession*> m_clients;
    CCritSec m_serverLock;
    std::map<uint32_t, CWBSession*> m_servers;
};
