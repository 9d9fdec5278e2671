/*
 * Carries whiteboard sessions over datagrams and TCP, on the host's and the client's side.
 * Connecting sets the link up first and then joins the board, except for TCP to a peer, which
 * joins at once and opens its link later from IsDisconnected. Release undoes this by leaving the
 * board before the link is stopped. Clients delete themselves in Release, while server sessions
 * are deleted by their holder.
 */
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

// The reliable session has to run before the join, because joining sends the board's snapshot
// through SendData straight away.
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
    // Silence of exactly kSilenceMs still counts as alive. The clock is set at creation and again
    // by each keep-alive and each data packet.
    const bool gone = Elapsed(t) > kSilenceMs;
    if (t != m_time.load()) m_time = t;
    return gone;
}

void CWBSessionServerUDP::SendData(const char* data, int len) {
    if (data && len > 0) QueueMessage(data, len);
}

void CWBSessionServerUDP::SendConnectAck() {
    const std::string d = Dgram(kWBConnectAck, {m_client, GetSessionID()});
    // Two copies, so the client still gets its answer if one datagram is lost.
    for (int i = 0; i < 2; ++i) SendDgram(d, m_ip, m_port);
}

void CWBSessionServerUDP::OnKeepAlive() {
    m_time = QZ_Base::GetTimestamp();
    SendDgram(Dgram(kWBKeepAliveAck, {m_client, GetSessionID()}), m_ip, m_port);
}

void CWBSessionServerUDP::OnPacket(const char* packet, int len) {
    // Data counts as a sign of life too, so a busy client is not dropped over missing keep-alives.
    m_time = QZ_Base::GetTimestamp();
    OnReceive(packet, len);
}

// ---- clients over datagrams ----

namespace {

// Common to both kinds of datagram client. Each link works on its own m_rules, so
// CWBSessionClientP2P can change a value without touching the others.
constexpr CDgramReceiverLink::Rules kClientRules{kWBConnect, kWBKeepAlive, 22, false, 4000, 30000};

}  // namespace

CWBClientDgram::CWBClientDgram(std::shared_ptr<CLocalMCUWB> relay, CWBChannel& channel,
                               IWBSessionClientNotify& notify)
    : CWBSession(channel), CDgramReceiverLink(relay, 4, kClientRules), m_relay(std::move(relay)), m_notify(notify) {}

void CWBClientDgram::SendData(const char* data, int len) {
    if (data && len > 0) QueueMessage(data, len);
}

void CWBClientDgram::Join() {
    CWBSession::Start();
    // The router finds clients only through this table; until the entry is made, answers for this
    // id are dropped.
    m_relay->AddWBClientSession(this);
}

void CWBClientDgram::Release() {
    // Out of the table first: Pump and the router use the pointer under the table's lock, so after
    // this call neither can reach the session. The disconnect must go out before Stop ends the
    // link, and the caller must not touch the object afterwards.
    m_relay->RemoveWBClientSession(this);
    Leave();
    SendToFar(kWBDisconnect, 3);
    Stop();
    delete this;
}

bool CWBSessionClientUDP::Connect(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                  uint32_t own1, uint32_t own2, uint16_t ownPort, bool direct) {
    if (!AimAtRelay(GetSessionID(), GetChannelID(), peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort, direct,
                    true) ||
        !StartLink())
        return false;
    Join();
    return true;
}

bool CWBSessionClientP2P::Connect(uint32_t peerUserId) {
    // Set before StartLink, so the link runs with this interval from the beginning.
    m_rules.keepAliveEvery = kKeepAlivePolls;
    AimAtPeer(GetSessionID(), GetChannelID(), peerUserId);
    if (!StartLink()) return false;
    Join();
    return true;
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
        // The port goes high byte first: 8080 is written as 31, 144.
        data[16] = char(peerPort >> 8);
        data[17] = char(peerPort);
    }
    // Must be ready before Open, since the link fetches it through Validation when it introduces
    // itself.
    m_validation = ValidationHeader(kValidateWB, data);
    const uint32_t ip = c.toPeer ? peer0 : own0;
    // The first check passes if just one peer address is set, so peer0 may still be 0 here; a
    // direct connection then fails instead of dialling address 0.
    if (ip == 0 || !Open(ip, c.toPeer ? peerPort : ownPort, proxyType, proxyHost, proxyPort, proxyUser, proxyPassword))
        return false;
    CWBSession::Start();
    return true;
}

bool CWBSessionClientTCP::IsDisconnected() {
    if (Lost()) return true;
    // The keep-alive is driven from this poll, so the owner has to call it regularly even if it
    // ignores the result.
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
        // Nothing reads e afterwards. The address is needed only when IsDisconnected opens the
        // link, and the group lock is given up before the join.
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
        // Still waiting is not a disconnect; the next poll tries again. Without regular polls the
        // link would never open.
        if (r == P2PTcpOpen::kWaiting) return false;
        m_opened = true;
        // A refusal is kept, so every later poll reports the session as gone without trying again.
        m_refused = r == P2PTcpOpen::kRefused;
        return m_refused;
    }
    return CWBSessionClientTCP::IsDisconnected();
}

}  // namespace mcuchan
