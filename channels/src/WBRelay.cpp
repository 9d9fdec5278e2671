/*
 * Links whiteboard channels to the sessions that reach them through a group. It keeps three
 * tables, each with its own lock: channels, client sessions and server sessions. Datagrams are
 * checked for length and routed by session id, while a connect by datagram or an accepted TCP
 * session creates a server session on the channel it names. Where two locks are needed, the
 * channel lock is taken before the server lock. Server sessions are taken out of the table under
 * its lock but released and deleted outside it.
 */
#include "mcuchan/WBRelay.h"

#include "McuLog.h"
#include "WBMembers.h"
#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/MediaTables.h"
#include "mcuchan/P2P.h"

namespace mc = mcuchan;
using mc::Get32;

// Copied under the group lock, so the relay stays alive for the caller even if the group ends
// right after. Null when there is no group.
std::shared_ptr<CLocalMCUWB> CLocalMCUWB::GetInstance(CLocalMCUManager* group) {
    CAutoLock g(&mc::detail::GroupLock());
    CLocalMCUManager* m = mc::detail::GroupOf(group);
    return m ? m->WBRelay() : nullptr;
}

// ---- tables ----

void CLocalMCUWB::AddWBChannel(CWBChannel* channel) {
    if (!channel) return;
    CAutoLock g(&m_channelLock);
    // A second channel with the same id takes the place of the first without deleting it.
    m_channels[channel->GetChannelID()] = channel;
}

void CLocalMCUWB::RemoveWBChannel(CWBChannel* channel) {
    if (!channel) return;
    {
        CAutoLock g(&m_channelLock);
        auto it = m_channels.find(channel->GetChannelID());
        // The pointer is compared as well: if another channel has since been registered under this
        // id, that entry must stay.
        if (it != m_channels.end() && it->second == channel) m_channels.erase(it);
    }
    // Only this board's server sessions end.
    const uint32_t id = channel->GetChannelID();
    // Called with the channel lock free. The sessions refer to the channel, so they have to end
    // before its destructor goes on.
    RemoveServerSessions([id](CWBSession* s) { return s->GetChannelID() == id; });
}

void CLocalMCUWB::ReleaseWBChannels() {
    // Deleting a connected channel leads back into RemoveWBChannel, which takes m_channelLock
    // itself; hence the channels go one by one and not in a loop under the lock.
    mc::DrainOneByOne(m_channelLock, m_channels, [](CWBChannel* c) { delete c; });
}

bool CLocalMCUWB::HasChannel(uint32_t channelId) {
    CAutoLock g(&m_channelLock);
    return m_channels.count(channelId) != 0;
}

void CLocalMCUWB::AddWBClientSession(CWBSession* session) {
    CAutoLock g(&m_clientLock);
    m_clients[session->GetSessionID()] = session;
}

void CLocalMCUWB::RemoveWBClientSession(CWBSession* session) {
    CAutoLock g(&m_clientLock);
    m_clients.erase(session->GetSessionID());
}

int CLocalMCUWB::ClientSessionCount() {
    CAutoLock g(&m_clientLock);
    return int(m_clients.size());
}

void CLocalMCUWB::AddWBServerSession(CWBSession* session) {
    CAutoLock g(&m_serverLock);
    m_servers[session->GetSessionID()] = session;
}

int CLocalMCUWB::ServerSessionCount() {
    CAutoLock g(&m_serverLock);
    return int(m_servers.size());
}

template <class Pick>
void CLocalMCUWB::RemoveServerSessions(Pick pick) {
    // Each round takes out one session and starts again from the beginning, since other threads
    // may change the table while the lock is free and an iterator kept across rounds could be
    // stale.
    for (;;) {
        CWBSession* s = nullptr;
        {
            CAutoLock g(&m_serverLock);
            for (auto it = m_servers.begin(); it != m_servers.end(); ++it)
                if (pick(it->second)) {
                    s = it->second;
                    // Once erased, the session can no longer be found by the router, Pump or
                    // another removal, so exactly one thread goes on to delete it.
                    m_servers.erase(it);
                    break;
                }
        }
        if (!s) return;
        s->Release();
        // Unlike a client, a server session does not delete itself in Release.
        delete s;
    }
}

void CLocalMCUWB::CheckWBServerSessions() {
    RemoveServerSessions([](CWBSession* s) { return s->IsDisconnected(); });
}

void CLocalMCUWB::ReleaseWBServerSessions() {
    RemoveServerSessions([](CWBSession*) { return true; });
}

void CLocalMCUWB::ReleaseAll() {
    // Sessions before channels, because leaving the board still uses the channel.
    ReleaseWBServerSessions();
    ReleaseWBChannels();
}

// Gives the datagram sessions a step each and returns whether one of them had work. TCP sessions
// are skipped by the casts.
bool CLocalMCUWB::Pump() {
    bool sent = false;
    {
        CAutoLock g(&m_clientLock);
        // The step stands left of the ||, so it runs for each session even after sent has become
        // true.
        for (auto& [id, s] : m_clients)
            if (auto* c = dynamic_cast<mc::CWBClientDgram*>(s)) sent = c->PumpIfConnected() || sent;
    }
    CAutoLock g(&m_serverLock);
    for (auto& [id, s] : m_servers)
        if (auto* u = dynamic_cast<mc::CWBSessionServerUDP*>(s)) sent = u->PumpStep() || sent;
    return sent;
}

// ---- router ----

namespace {

// Lengths include the command byte: 9 is 1 + 4 + 4 for two ids and 5 is 1 + 4 for one. Data to the
// server needs at least one byte behind its single id, while data to a client may be empty behind
// its two.
bool LengthFits(uint8_t c, int len) {
    switch (c) {
        case mc::kWBConnect:
        case mc::kWBConnectAck:
        case mc::kWBKeepAliveAck: return len == 9;
        case mc::kWBDisconnect:
        case mc::kWBKeepAlive: return len == 5;
        case mc::kWBToServer: return len >= 6;
        case mc::kWBToClient: return len >= 9;
        default: return false;
    }
}

}  // namespace

void CLocalMCUWB::OnUdpClientNotifyReceivedFrame(const char* data, int len, uint32_t ip, uint16_t port) {
    if (!data || len < 2) return;
    const uint8_t cmd = uint8_t(data[0]);
    if (!LengthFits(cmd, len)) return;
    const char* d = data + 1;
    switch (cmd) {
        case mc::kWBConnect:
            OnClientConnect(d, ip, port);
            return;
        case mc::kWBConnectAck:
        case mc::kWBKeepAliveAck:
        case mc::kWBToClient: {
            // Held during the call into the client, so that Release, which first removes the
            // client under this lock, cannot delete it meanwhile.
            CAutoLock g(&m_clientLock);
            auto it = m_clients.find(Get32(d));
            if (it == m_clients.end()) return;
            auto* c = dynamic_cast<mc::CWBClientDgram*>(it->second);
            if (!c) return;
            // The second id names the server session; the link receives it together with the
            // source address.
            const uint32_t server = Get32(d + 4);
            if (cmd == mc::kWBConnectAck)
                c->OnConnectAck(server, ip, port);
            else if (cmd == mc::kWBKeepAliveAck)
                c->OnKeepAliveAck(server, ip, port);
            else
                c->OnPacket(server, d + 8, len - 9, ip, port);
            return;
        }
        case mc::kWBKeepAlive:
        case mc::kWBToServer: {
            CAutoLock g(&m_serverLock);
            auto it = m_servers.find(Get32(d));
            if (it == m_servers.end()) return;
            auto* s = dynamic_cast<mc::CWBSessionServerUDP*>(it->second);
            // Knowing a session id is not enough; the datagram must also come from the address the
            // session was made for.
            if (!s || !s->From(ip, port)) return;
            if (cmd == mc::kWBKeepAlive)
                s->OnKeepAlive();
            else
                s->OnPacket(d + 4, len - 5);
            return;
        }
        // Ends one server session at its client's request. A repeated disconnect finds no entry
        // any more and is ignored.
        case mc::kWBDisconnect: {
            mc::CWBSessionServerUDP* s = nullptr;
            {
                CAutoLock g(&m_serverLock);
                auto it = m_servers.find(Get32(d));
                if (it == m_servers.end()) return;
                s = dynamic_cast<mc::CWBSessionServerUDP*>(it->second);
                if (!s || !s->From(ip, port)) return;
                // Removed under the lock, released after it, in the same way as
                // RemoveServerSessions does.
                m_servers.erase(it);
            }
            s->Release();
            delete s;
            return;
        }
        default:
            return;
    }
}

// Answers a client's connect, creating the session on the first one. An unknown channel gets no
// answer, so the client goes on until its own time-out.
void CLocalMCUWB::OnClientConnect(const char* d, uint32_t ip, uint16_t port) {
    const uint32_t clientId = Get32(d), channelId = Get32(d + 4);
    {
        CAutoLock g(&m_serverLock);
        // A client repeats its connect until it is acknowledged. If client 7 asks twice for
        // channel 3 from the same address and port, the second request finds the first session and
        // only gets the answer again.
        for (auto& [id, s] : m_servers)
            if (auto* u = dynamic_cast<mc::CWBSessionServerUDP*>(s))
                if (u->GetChannelID() == channelId && u->ClientID() == clientId && u->From(ip, port)) {
                    u->SendConnectAck();
                    return;
                }
    }
    // Held to the end of the method, so the channel cannot be unregistered between finding it and
    // entering the session.
    CAutoLock g(&m_channelLock);
    auto it = m_channels.find(channelId);
    if (it == m_channels.end()) return;
    auto* s = new (std::nothrow) mc::CWBSessionServerUDP(Self(), *it->second, ip, port, clientId);
    if (!s) return;
    if (!s->StartSession()) {
        // The session is not in the table yet, so nobody else would clean it up.
        s->Release();
        delete s;
        return;
    }
    // Entered while the board is still registered (a removal racing with this connect finds
    // the session in the table); the answer goes out under the table's lock, since once in it
    // housekeeping on another thread may delete the session.
    CAutoLock t(&m_serverLock);
    m_servers[s->GetSessionID()] = s;
    s->SendConnectAck();
}

// True means the relay has taken over the TCP session and the caller must leave it alone; false
// leaves it with the caller. The 4 bytes of data are the channel id.
bool CLocalMCUWB::OnSessionValidate(ITcpSession* session, uint32_t type, const char* data, int len) {
    if (type != mc::kValidateWB || !data || len != 4 || !session) return false;
    // Kept until the session is in the table, so a removal of the board either comes first and the
    // lookup fails, or comes later and finds the session to end.
    CAutoLock g(&m_channelLock);
    auto it = m_channels.find(Get32(data));
    if (it == m_channels.end()) return false;
    if (!TakeTcpSession(session)) return false;
    auto* s = new (std::nothrow) mc::CWBSessionServerTCP(*it->second, session);
    if (!s) {
        session->Release();
        return true;  // ours now: closed here
    }
    s->Start();
    // Takes the server lock inside the channel lock, the same order as in OnClientConnect.
    AddWBServerSession(s);
    return true;
}

// ---- factories ----

IWBSessionClient* CreateWBSessionClientUDP(IWBSessionClientNotify& notify, uint32_t channelId, uint32_t peer0,
                                           uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                           uint32_t own1, uint32_t own2, uint16_t ownPort, bool direct,
                                           CLocalMCUManager* group) {
    auto relay = CLocalMCUWB::GetInstance(group);
    if (!relay) return nullptr;
    auto* s = relay->Build<mc::CWBSessionClientUDP>(notify, channelId);
    // The s && skips Connect when Build gave nothing; Kept receives the pointer together with the
    // outcome.
    return mc::Kept(s, s && s->Connect(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort, direct));
}

IWBSessionClient* CreateWBSessionClientTCP(IWBSessionClientNotify& notify, uint32_t channelId, uint32_t peer0,
                                           uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                           uint32_t own1, uint32_t own2, uint16_t ownPort, int proxyType,
                                           const std::string& proxyHost, uint16_t proxyPort,
                                           const std::string& proxyUser, const std::string& proxyPassword,
                                           CLocalMCUManager* group) {
    // Needed even though the link is TCP, because the session is built through the relay and holds
    // on to it.
    auto relay = CLocalMCUWB::GetInstance(group);
    if (!relay) return nullptr;
    auto* s = relay->Build<mc::CWBSessionClientTCP>(notify, channelId);
    return mc::Kept(s, s && s->Connect(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort, proxyType,
                                       proxyHost, proxyPort, proxyUser, proxyPassword));
}

IWBSessionClient* CreateWBSessionClientP2P(IWBSessionClientNotify& notify, uint32_t channelId, uint32_t peerUserId,
                                           CLocalMCUManager* group) {
    auto relay = CLocalMCUWB::GetInstance(group);
    if (!relay) return nullptr;
    auto* s = relay->Build<mc::CWBSessionClientP2P>(notify, channelId);
    return mc::Kept(s, s && s->Connect(peerUserId));
}

IWBSessionClient* CreateWBSessionClientP2PTCP(IWBSessionClientNotify& notify, uint32_t channelId,
                                              uint32_t peerUserId, CLocalMCUManager* group) {
    auto relay = CLocalMCUWB::GetInstance(group);
    if (!relay) return nullptr;
    auto* s = relay->Build<mc::CWBSessionClientP2PTCP>(notify, channelId);
    // Connect only prepares this client, so a pointer returned here does not mean that the peer
    // was reached. The caller learns that from OnConnected or from polling IsDisconnected.
    return mc::Kept(s, s && s->Connect(peerUserId));
}
