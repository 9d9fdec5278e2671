#include "WBMembers.h"

#include <algorithm>

#include "McuLog.h"
#include "mcuchan/P2P.h"
#include "qzbase/ServerTime.h"

namespace mcuchan {

// ---- server sessions ----

CWBSessionServerUDP::CWBSessionServerUDP(std::shared_ptr<CLocalMCUWB> relay, CWBChannel& channel, uint32_t ip,
                                         uint16_t port, uint32_t clientId)
    : CWBSession(channel), CUdpMember(std::move(relay), 4), m_ip(ip), m_port(port), m_client(clientId),
      m_time(QZ_Base::GetTimestamp()), m_prefix(Dgram(kWBToClient, {clientId, GetSessionID()})) {}

CWBSessionServerUDP::~CWBSessionServerUDP() { Stop(); }

bool CWBSessionServerUDP::StartSession() {
    if (!CSCTPSession::Start()) {
        Stop();
        return false;
    }
    return CWBSession::Start();
}

void CWBSessionServerUDP::Release() {
    Leave();
    Stop();
}

bool CWBSessionServerUDP::IsDisconnected() {
    uint32_t t = m_time.load();
    const bool gone = Elapsed(t) > kSilenceMs;
    if (t != m_time.load()) m_time = t;
    return gone;
}

void CWBSessionServerUDP::SendData(const char* data, int len) {
    if (data && len > 0) QueueMessage(data, len);
}

void CWBSessionServerUDP::SendConnectAck() {
    const std::string d = Dgram(kWBConnectAck, {m_client, GetSessionID()});
    for (int i = 0; i < 2; ++i) SendDgram(d, m_ip, m_port);
}

void CWBSessionServerUDP::OnKeepAlive() {
    m_time = QZ_Base::GetTimestamp();
    SendDgram(Dgram(kWBKeepAliveAck, {m_client, GetSessionID()}), m_ip, m_port);
}

void CWBSessionServerUDP::OnPacket(const char* packet, int len) {
    m_time = QZ_Base::GetTimestamp();
    OnReceive(packet, len);
}

// ---- clients over datagrams ----

CWBClientDgram::CWBClientDgram(std::shared_ptr<CLocalMCUWB> relay, CWBChannel& channel,
                               IWBSessionClientNotify& notify)
    : CWBSession(channel), CUdpMember(relay, 4), m_relay(std::move(relay)), m_notify(notify) {
    m_time = QZ_Base::GetTimestamp();
}

void CWBClientDgram::SendData(const char* data, int len) {
    if (data && len > 0) QueueMessage(data, len);
}

bool CWBClientDgram::PumpIfConnected() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_far.connected) return false;
    }
    return PumpStep();
}

bool CWBClientDgram::IsDisconnected() {
    bool keepAlive = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_lost) return true;
        if (m_far.connected) {
            if (Elapsed(m_time) > kSilenceMs) {
                m_lost = true;
                m_far.connected = false;
                m_far.ip = 0;  // the server's address is forgotten
                m_far.port = 0;
                return true;
            }
            keepAlive = ++m_polls % m_keepAliveEvery == 0;
        }
    }
    if (keepAlive) SendToFar(kWBKeepAlive, 1);
    if (Far().connected) return false;
    if (PollConnecting()) {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_far.connected) m_lost = true;
        return m_lost;
    }
    return false;
}

void CWBClientDgram::OnConnectAck(uint32_t serverId, uint32_t ip, uint16_t port) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_lost) return;
        if (m_far.connected) {
            if (serverId == m_far.id && ip == m_far.ip && port == m_far.port) m_time = QZ_Base::GetTimestamp();
            return;
        }
        if (!IsTarget(ip, port)) return;
        m_far = {true, serverId, ip, port};
        m_time = QZ_Base::GetTimestamp();
        m_polls = 0;
    }
    m_notify.OnConnected(ip);
}

void CWBClientDgram::OnKeepAliveAck(uint32_t serverId, uint32_t ip, uint16_t port) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_far.connected && serverId == m_far.id && ip == m_far.ip && port == m_far.port)
        m_time = QZ_Base::GetTimestamp();
}

void CWBClientDgram::OnPacket(uint32_t serverId, const char* packet, int len, uint32_t ip, uint16_t port) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_far.connected || serverId != m_far.id || ip != m_far.ip || port != m_far.port) return;
        m_time = QZ_Base::GetTimestamp();
    }
    OnReceive(packet, len);
}

void CWBClientDgram::Release() {
    m_relay->RemoveWBClientSession(this);
    Leave();
    SendToFar(kWBDisconnect, 3);
    Stop();
    delete this;
}

bool CWBSessionClientUDP::Connect(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                  uint32_t own1, uint32_t own2, uint16_t ownPort, bool direct) {
    const RelayChoice c = ChooseRelay(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort, direct);
    if (c.targets.empty() || c.port == 0) return false;
    m_targets = c.targets;
    m_targetPort = c.port;
    m_connect = c.toPeer ? Dgram(kWBConnect, {GetSessionID(), GetChannelID(), 0, 0, 0})
                         : Dgram(kWBConnect, {GetSessionID(), GetChannelID(), peer0, peer1, peer2});
    const uint16_t named = c.toPeer ? 0 : peerPort;
    m_connect.push_back(char(named >> 8));
    m_connect.push_back(char(named));
    m_limit = direct ? 4000 : 30000;
    if (!CSCTPSession::Start()) {
        Stop();
        return false;
    }
    m_time = QZ_Base::GetTimestamp();
    PollConnecting();
    CWBSession::Start();
    m_relay->AddWBClientSession(this);
    return true;
}

bool CWBSessionClientUDP::PollConnecting() {
    for (uint32_t ip : m_targets) SendDgram(m_connect, ip, m_targetPort);
    std::lock_guard<std::mutex> g(m_lock);
    return Elapsed(m_time) > m_limit;
}

bool CWBSessionClientUDP::IsTarget(uint32_t ip, uint16_t port) {
    return port == m_targetPort && std::find(m_targets.begin(), m_targets.end(), ip) != m_targets.end();
}

bool CWBSessionClientP2P::Connect(uint32_t peerUserId) {
    m_user = peerUserId;
    m_keepAliveEvery = kKeepAlivePolls;
    if (!CSCTPSession::Start()) {
        Stop();
        return false;
    }
    CWBSession::Start();
    m_relay->AddWBClientSession(this);
    {
        CAutoLock g(&detail::GroupLock());
        if (CMTP2P* p2p = m_relay->P2P()) p2p->StartP2PCaller(peerUserId);
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_time = QZ_Base::GetTimestamp();
    return true;
}

bool CWBSessionClientP2P::PollConnecting() {
    MTP2PIP e;
    bool known = false;
    {
        CAutoLock g(&detail::GroupLock());
        if (CMTP2P* p2p = m_relay->P2P()) known = p2p->GetP2PItem(m_user, e);
    }
    if (known && e.m_state == MTP2PIP::kConnected) {
        const std::string c = Dgram(kWBConnect, {GetSessionID(), GetChannelID()});
        SendDgram(c, e.m_ulNATIP, e.m_usNATPort);
        if (e.m_ulLocalIP != e.m_ulNATIP || e.m_usLocalPort != e.m_usNATPort)
            SendDgram(c, e.m_ulLocalIP, e.m_usLocalPort);
    }
    std::lock_guard<std::mutex> g(m_lock);
    if (!known || e.m_state == MTP2PIP::kTrying) {
        m_time = QZ_Base::GetTimestamp();
        return false;
    }
    return Elapsed(m_time) > (e.m_state == MTP2PIP::kConnected ? 30000u : 4000u);
}

bool CWBSessionClientP2P::IsTarget(uint32_t ip, uint16_t) {
    CAutoLock g(&detail::GroupLock());
    CMTP2P* p2p = m_relay->P2P();
    return p2p && p2p->IsPeerAddress(m_user, ip);
}

// ---- TCP clients ----

bool CWBSessionClientTCP::Connect(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                  uint32_t own1, uint32_t own2, uint16_t ownPort, int proxyType,
                                  const std::string& proxyHost, uint16_t proxyPort, const std::string& proxyUser,
                                  const std::string& proxyPassword) {
    if ((peer0 | peer1 | peer2) == 0 || peerPort == 0) return false;
    const RelayChoice c = ChooseRelay(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort, false);
    std::string data(18, '\0');
    Put32(&data[0], GetChannelID());
    if (!c.toPeer) {
        Put32(&data[4], peer0);
        Put32(&data[8], peer1);
        Put32(&data[12], peer2);
        data[16] = char(peerPort >> 8);
        data[17] = char(peerPort);
    }
    m_validation = ValidationHeader(kValidateWB, data);
    const uint32_t ip = c.toPeer ? peer0 : own0;
    if (ip == 0 || !Open(ip, c.toPeer ? peerPort : ownPort, proxyType, proxyHost, proxyPort, proxyUser, proxyPassword))
        return false;
    CWBSession::Start();
    return true;
}

bool CWBSessionClientTCP::IsDisconnected() {
    if (Lost()) return true;
    KeepAlive();
    return false;
}

void CWBSessionClientTCP::Release() {
    Leave();
    Close();
    delete this;
}

bool CWBSessionClientP2PTCP::Connect(uint32_t peerUserId) {
    m_user = peerUserId;
    std::string data(4, '\0');
    Put32(&data[0], GetChannelID());
    m_validation = ValidationHeader(kValidateWB, data);
    {
        MTP2PIP e;
        CAutoLock g(&detail::GroupLock());
        if (CMTP2P* p2p = m_relay->P2P()) p2p->FetchMTP2PIP(peerUserId, e);
    }
    CWBSession::Start();
    return true;
}

bool CWBSessionClientP2PTCP::IsDisconnected() {
    if (m_refused) return true;
    if (!m_opened) {
        const P2PTcpOpen r = OpenP2PTcp(*m_relay, m_user, *this);
        if (r == P2PTcpOpen::kWaiting) return false;
        m_opened = true;
        m_refused = r == P2PTcpOpen::kRefused;
        return m_refused;
    }
    return CWBSessionClientTCP::IsDisconnected();
}

}  // namespace mcuchan
