/*
 * Implements the network ends of a file channel: receivers, senders and accepted sinks, over UDP
 * and TCP. Command numbers are translated through the relay's family, so the same classes serve
 * relays with different wire codes. Channel data leaves through WriteToWire or Write, while data
 * coming back from the far side goes up to the receiver's notify object or to the channel. Polling
 * IsDisconnected is part of the protocol, since it also resends connect requests, sends
 * keep-alives or opens a pending connection. Members with a Release method delete themselves in
 * it, so the pointer is dead afterwards.
 */
#include "FileMembers.h"
#include <algorithm>
#include <thread>

#include "McuLog.h"
#include "mcuchan/P2P.h"
#include "qzbase/ServerTime.h"

using mcuchan::detail::Dotted;
using mcuchan::detail::Log;

namespace mcuchan {

std::string FamilyDatagram(const ChannelFamily& f, uint8_t fileCmd, std::initializer_list<uint32_t> words) {
    return Datagram(f.kind, Wire(f, fileCmd), words);
}

// ---- receivers over datagrams ----

namespace {

CDgramReceiverLink::Rules ReceiverRules(const ChannelFamily& f) {
    // The link itself knows no family, so it is given connect and keep-alive commands that are
    // already translated.
    return {Wire(f, kSinkConnect), Wire(f, kSinkKeepAlive), kKeepAlivePolls, true, 2000, 2000};
}

}  // namespace

// Base classes are built before m_relay, so their initialisers still see a set relay; the move
// into the member comes last.
CFileReceiverDgram::CFileReceiverDgram(std::shared_ptr<CLocalMCUFile> relay, CFileChannel& channel,
                                       IFileReceiverNotify& notify)
    : CFileReceiver(channel, notify), CDgramReceiverLink(relay, relay->Family().kind, ReceiverRules(relay->Family())),
      m_relay(std::move(relay)) {
    SetBulk();
}

void CFileReceiverDgram::OnMessage(const char* data, int len) {
    // Messages of one byte or none are dropped and do not reach the caller.
    if (len > 1) Notify().OnFileReceiverNotifyReceivedFrame(data, len);
}

void CFileReceiverDgram::WriteToWire(const char* data, int len) { SendPacket(Wire(m_relay->Family(), kSinkFrameAck), data, len); }

void CFileReceiverDgram::Release() {
    // The disconnect goes out while the link can still send. Removal from the relay then ends
    // routing by id, Detach ends channel data, and Stop comes last before the object is deleted.
    SendToFar(Wire(m_relay->Family(), kSinkDisconnect), 3);
    m_relay->RemoveFileReceiver(GetReceiverID());
    Detach();
    Stop();
    delete this;
}

bool CFileReceiverUDP::Connect(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                               uint32_t own1, uint32_t own2, uint16_t ownPort, bool direct) {
    // The link starts only if AimAtRelay accepts the addresses, so a refused target leaves nothing
    // running.
    return AimAtRelay(GetReceiverID(), GetChannelID(), peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort,
                      direct, m_relay->Family().namesRelayPort) &&
           StartLink();
}

bool CFileReceiverP2P::Connect(uint32_t peerUserId) {
    // Only the peer's user id is known at this point, so there is no address to check and the
    // outcome rests on StartLink.
    AimAtPeer(GetReceiverID(), GetChannelID(), peerUserId);
    return StartLink();
}

// ---- UDP sender ----

CFileSenderUDP::CFileSenderUDP(std::shared_ptr<CLocalMCUFile> relay, CFileChannel& channel,
                               IFileSenderNotify& notify)
    : CFileSender(channel, notify), CUdpMember(relay, relay->Family().kind), m_relay(std::move(relay)) {
    SetBulk();
}

bool CFileSenderUDP::Connect(uint32_t relay0, uint32_t relay1, uint32_t relay2, uint16_t port) {
    m_targets = Distinct(relay0, relay1, relay2);
    m_targetPort = port;
    // Rejects an unusable target before anything is started, so this path needs no Stop.
    if (m_targets.empty() || port == 0) return false;
    if (!Start()) {
        Stop();
        return false;
    }
    // The connect timeout in IsDisconnected counts from here, so the time is set before the first
    // request goes out.
    m_time = QZ_Base::GetTimestamp();
    const std::string c = FamilyDatagram(m_relay->Family(), kSourceConnect, {GetChannelID(), GetSinkID()});
    for (uint32_t ip : m_targets) SendDgram(c, ip, m_targetPort);
    return true;
}

bool CFileSenderUDP::FromRelay(uint32_t ip, uint16_t port) {
    // Call with m_lock held. Only the address that won the connect matches; the other targets are
    // ignored from then on.
    return m_far.connected && ip == m_far.ip && port == m_far.port;
}

bool CFileSenderUDP::IsDisconnected() {
    bool resend = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Loss is final: later acks are ignored and each further poll returns true.
        if (m_lost) return true;
        const uint32_t silence = Elapsed(m_time);
        // Before the connect ack the family's own limit applies, and after it the general silence
        // limit. Both count from m_time, which traffic from the relay renews.
        if (m_far.connected ? silence > kSilenceMs : silence > m_relay->Family().senderConnectMs) {
            m_lost = true;
            return true;
        }
        resend = !m_far.connected;
    }
    // Each poll before the ack repeats the request to all targets. Sending happens after the lock
    // is released, so m_lock is not held during network calls.
    if (resend) {
        const std::string c = FamilyDatagram(m_relay->Family(), kSourceConnect, {GetChannelID(), GetSinkID()});
        for (uint32_t ip : m_targets) SendDgram(c, ip, m_targetPort);
    }
    return false;
}

void CFileSenderUDP::OnConnectAck(uint32_t relaySourceId, uint32_t ip, uint16_t port) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_lost) return;
        // The first ack wins. Later ones only renew the time, and only if they carry the same id
        // and come from the same address.
        if (m_far.connected) {
            if (relaySourceId == m_far.id && FromRelay(ip, port)) m_time = QZ_Base::GetTimestamp();
            return;
        }
        // An ack counts only if it comes from an address and port that were actually asked.
        if (port != m_targetPort || std::find(m_targets.begin(), m_targets.end(), ip) == m_targets.end()) return;
        m_far.connected = true;
        m_far.id = relaySourceId;
        m_far.ip = ip;
        m_far.port = port;
        m_time = QZ_Base::GetTimestamp();
    }
    // The lock is released by now, so a callback that re-enters this sender does not deadlock on
    // the non-recursive mutex.
    Notify().OnFileSenderNotifyConnected(ip, true);
}

void CFileSenderUDP::OnKeepAlive(uint32_t ip, uint16_t port) {
    uint32_t relayId;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!FromRelay(ip, port)) return;
        m_time = QZ_Base::GetTimestamp();
        // Copied under the lock, because the reply is built and sent after it is released.
        relayId = m_far.id;
    }
    SendDgram(FamilyDatagram(m_relay->Family(), kSourceKeepAliveAck, {relayId}), ip, port);
}

void CFileSenderUDP::OnFrameAck(const char* packet, int len, uint32_t ip, uint16_t port) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!FromRelay(ip, port)) return;
        m_time = QZ_Base::GetTimestamp();
    }
    OnReceive(packet, len);
}

void CFileSenderUDP::OnMessage(const char* data, int len) {
    if (len > 1) Channel().OnFileChannelDataFromReceiver(data, len);
}

void CFileSenderUDP::WriteToWire(const char* data, int len) { SendPacket(Wire(m_relay->Family(), kSourceFrame), data, len); }

void CFileSenderUDP::Release() {
    // The relay stops routing to this sender first, then it leaves the channel. The disconnect
    // must still go out before Stop.
    m_relay->RemoveFileSender(GetSinkID());
    ReleaseSink();
    SendToFar(Wire(m_relay->Family(), kSourceDisconnect), 3);
    Stop();
    delete this;
}

// ---- UDP sink ----

CFileSinkUDP::CFileSinkUDP(std::shared_ptr<CLocalMCUFile> relay, CFileChannel& channel, uint32_t ip, uint16_t port,
                           uint32_t receiverId)
    : CFileSink(channel, false), CUdpMember(relay, relay->Family().kind), m_ip(ip), m_port(port),
      m_receiver(receiverId), m_family(relay->Family()), m_time(QZ_Base::GetTimestamp()) {
    // Each frame starts with the same 10 bytes, so they are built once: kind, command, receiver id
    // at offset 2 and sink id at offset 6.
    char prefix[10] = {char(m_family.kind), char(Wire(m_family, kSinkFrame))};
    Put32(prefix + 2, m_receiver);
    Put32(prefix + 6, GetSinkID());
    m_prefix.assign(prefix, 10);
    SetBulk();
    // Joining comes last because channel data may arrive at once and needs the finished prefix.
    Join();
}

CFileSinkUDP::~CFileSinkUDP() { Stop(); }

bool CFileSinkUDP::IsSinkDisconnected() {
    uint32_t t = m_time.load();
    const bool gone = Elapsed(t) > kSilenceMs;
    if (t != m_time.load()) m_time = t;
    return gone;
}

void CFileSinkUDP::SendConnectAck() {
    const std::string d = FamilyDatagram(m_family, kSinkConnectAck, {m_receiver, GetSinkID()});
    // Sent twice because a single datagram may be lost.
    for (int i = 0; i < 2; ++i) SendDgram(d, m_ip, m_port);
}

void CFileSinkUDP::OnKeepAlive() {
    m_time = QZ_Base::GetTimestamp();
    const std::string d = FamilyDatagram(m_family, kSinkKeepAliveAck, {m_receiver, GetSinkID()});
    for (int i = 0; i < 2; ++i) SendDgram(d, m_ip, m_port);
}

void CFileSinkUDP::OnFrameAck(const char* packet, int len) {
    // A packet this short does not count as a sign of life, so the time is not renewed.
    if (len <= 1) return;
    m_time = QZ_Base::GetTimestamp();
    OnReceive(packet, len);
}

void CFileSinkUDP::OnMessage(const char* data, int len) {
    if (len > 1) Channel().OnFileChannelDataFromReceiver(data, len);
}

void CFileSinkUDP::WriteToWire(const char* data, int len) { SendWithPrefix(m_prefix, data, len, m_ip, m_port); }

void CFileSinkUDP::DropConnection() { Stop(); }

// ---- TCP ----

CFileReceiverTCP::CFileReceiverTCP(std::shared_ptr<CLocalMCUFile> relay, CFileChannel& channel,
                                   IFileReceiverNotify& notify)
    : CFileReceiver(channel, notify), m_relay(std::move(relay)) {}

bool CFileReceiverTCP::Connect(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                               uint32_t own1, uint32_t own2, uint16_t ownPort, int proxyType,
                               const std::string& proxyHost, uint16_t proxyPort, const std::string& proxyUser,
                               const std::string& proxyPassword) {
    if ((peer0 | peer1 | peer2) == 0 || peerPort == 0) return false;
    const bool toPeer = ChooseRelay(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort, false).toPeer;
    const ChannelFamily& f = m_relay->Family();
    // Holds the channel id and three peer addresses, 4 bytes each, plus 2 bytes for the port if
    // the family names it. On a direct connection to the peer everything after the channel id
    // stays zero.
    std::string data(f.namesRelayPort ? 18 : 16, '\0');
    Put32(&data[0], GetChannelID());
    if (!toPeer) {
        Put32(&data[4], peer0);
        Put32(&data[8], peer1);
        Put32(&data[12], peer2);
        if (f.namesRelayPort) {
            // High byte first: port 8080 is 0x1F90 and is written as 0x1F, 0x90.
            data[16] = char(peerPort >> 8);
            data[17] = char(peerPort);
        }
    }
    m_validation = ValidationHeader(f.validateReceiver, data);
    // Either the peer itself is dialled or the caller's own relay, which then finds the peer from
    // the addresses in the header. A zero address fails without opening anything.
    const uint32_t ip = toPeer ? peer0 : own0;
    return ip != 0 && Open(ip, toPeer ? peerPort : ownPort, proxyType, proxyHost, proxyPort, proxyUser, proxyPassword);
}

// The answer must be exactly the 4-byte channel id that was asked for.
bool CFileReceiverTCP::Accept(const char* data, int len) { return len == 4 && data && Get32(data) == GetChannelID(); }

bool CFileReceiverTCP::IsDisconnected() {
    if (Lost()) return true;
    // Keep-alives are driven by this poll, so the owner has to keep calling it.
    KeepAlive();
    return false;
}

void CFileReceiverTCP::OnFileChannelData(const char* data, int len) { Write(data, len); }

void CFileReceiverTCP::Release() {
    Close();
    Detach();
    delete this;
}

bool CFileReceiverP2PTCP::Connect(uint32_t peerUserId) {
    m_user = peerUserId;
    std::string data(4, '\0');
    Put32(&data[0], GetChannelID());
    m_validation = ValidationHeader(m_relay->Family().validateReceiver, data);
    MTP2PIP e;
    CAutoLock g(&mcuchan::detail::GroupLock());
    // This starts the address lookup early; the result in e is not used here. True is returned
    // even without a P2P object, because the connection is opened later by IsDisconnected.
    if (CMTP2P* p2p = m_relay->P2P()) p2p->FetchMTP2PIP(peerUserId, e);
    return true;
}

bool CFileReceiverP2PTCP::IsDisconnected() {
    if (m_refused) return true;
    if (!m_opened) {
        // Each poll tries again while the answer is kWaiting and reports the receiver as alive. A
        // refusal sets both flags, so this poll and all later ones return true. Once opened, the
        // ordinary TCP check takes over.
        const P2PTcpOpen r = OpenP2PTcp(*m_relay, m_user, *this);
        if (r == P2PTcpOpen::kWaiting) return false;
        m_opened = true;
        m_refused = r == P2PTcpOpen::kRefused;
        return m_refused;
    }
    return CFileReceiverTCP::IsDisconnected();
}

CFileSenderTCP::CFileSenderTCP(std::shared_ptr<CLocalMCUFile> relay, CFileChannel& channel,
                               IFileSenderNotify& notify)
    : CFileSender(channel, notify), m_relay(std::move(relay)) {}

bool CFileSenderTCP::Connect(uint32_t relay0, uint32_t relay1, uint32_t relay2, uint16_t port, int proxyType,
                             const std::string& proxyHost, uint16_t proxyPort, const std::string& proxyUser,
                             const std::string& proxyPassword) {
    // Only relay0 is dialled, so a zero there fails even if the other two are set.
    if ((relay0 | relay1 | relay2) == 0 || port == 0 || relay0 == 0) return false;
    return Open(relay0, port, proxyType, proxyHost, proxyPort, proxyUser, proxyPassword);
}

std::string CFileSenderTCP::Validation() {
    std::string data(4, '\0');
    Put32(&data[0], GetChannelID());
    return ValidationHeader(m_relay->Family().validateSender, data);
}

bool CFileSenderTCP::Accept(const char* data, int len) {
    if (len != 4 || !data || Get32(data) == 0) return false;
    // The relay answers with a channel number of its own, which must not be zero, rather than
    // echoing ours.
    m_relayChannel = Get32(data);
    return true;
}

bool CFileSenderTCP::IsDisconnected() { return Lost(); }

void CFileSenderTCP::WriteData(const char* data, int len) { Write(data, len); }

void CFileSenderTCP::Release() {
    // The connection is closed before the sink leaves the channel, and deletion comes last.
    Close();
    ReleaseSink();
    delete this;
}

CFileSinkTCP::CFileSinkTCP(CFileChannel& channel, ITcpSession* session, uint32_t answerType)
    : CFileSink(channel, false) {
    // The session must be in place before Join, since the channel may deliver data straight after
    // it.
    TakeSession(session, answerType, GetChannelID());
    Join();
}

}  // namespace mcuchan
