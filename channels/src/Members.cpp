/*
 * Carries the data of channel members over UDP datagrams and over TCP connections. A UDP link is
 * first aimed at a relay or at a user, then polled, and the first acknowledgment from an accepted
 * address fixes the far end in m_far. From then on only datagrams from that far end count, and
 * they restart the silence clock m_time; a poll that returns true reports the link lost, and
 * m_lost is not cleared again. A TCP link sends its validation once connected and writes frames
 * only after the answer has been accepted. Network threads and pollers share this state, so m_lock
 * guards the far end and the clock, and the UDP links let go of it before they send.
 */
#include "Members.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "McuLog.h"
#include "mcuchan/FileChannel.h"
#include "mcuchan/P2P.h"
#include "qzbase/ServerTime.h"

using mcuchan::detail::Dotted;
using mcuchan::detail::Log;

namespace mcuchan {

// Kind and command take one byte each and the words follow without a gap, four bytes apiece. Three
// words give 14 bytes, with the words at offsets 2, 6 and 10.
std::string Datagram(uint8_t kind, uint8_t cmd, std::initializer_list<uint32_t> words) {
    std::string d(2 + 4 * words.size(), '\0');
    d[0] = char(kind);
    d[1] = char(cmd);
    size_t i = 2;
    for (uint32_t w : words) {
        Put32(&d[i], w);
        i += 4;
    }
    return d;
}

// Zeros and repeats are left out and the order of first appearance is kept: (5, 0, 5) gives {5}.
// Three zeros give an empty list, which the callers take to mean that there is no relay.
std::vector<uint32_t> Distinct(uint32_t a0, uint32_t a1, uint32_t a2) {
    std::vector<uint32_t> v;
    for (uint32_t a : {a0, a1, a2})
        if (a != 0 && std::find(v.begin(), v.end(), a) == v.end()) v.push_back(a);
    return v;
}

// Writes to `since` when the clock has gone back, so the caller must hold the lock that guards it.
// Without that step the unsigned difference would wrap: since 1000 and now 400 would give
// 4294966696 and trip every time limit at once.
uint32_t Elapsed(uint32_t& since) {
    const uint32_t now = QZ_Base::GetTimestamp();
    if (now < since) {
        since = now;
        return 0;
    }
    return now - since;
}

// ---- CUdpMember ----

void CUdpMember::Queue(const char* data, int len) {
    // One-byte messages are dropped here along with empty ones, although QueueMessage itself would
    // take a single byte.
    if (len > 1) QueueMessage(data, len);
}

// When the buffer can't be allocated or filled, the message is dropped and the caller gets no sign
// of it. Once queued, the buffer belongs to whoever takes it out, DropOldest or PumpStep, and is
// deleted there.
void CUdpMember::QueueMessage(const char* data, int len) {
    if (!data || len <= 0) return;
    auto* b = new (std::nothrow) CDataBuffer;
    if (!b) return;
    if (!b->StoreData(data, len)) {
        delete b;
        return;
    }
    // Counted before the buffer enters the queue, because another thread may take it out at once
    // and subtract its length.
    m_bytes += len;
    m_queue.SetDataBuffer(b);
    // A bulk member starts sending on the queuing thread; the others leave it to the worker.
    if (m_streaming)
        PumpStep();
    else
        m_link->WakeWorker();
}

// Keeps m_bytes in step with the queue. False means that the queue was empty, which is what ends
// the loop in FlushQueue.
bool CUdpMember::DropOldest() {
    CDataBuffer* b = m_queue.GetDataBuffer();
    if (!b) return false;
    m_bytes -= b->GetLen();
    delete b;
    return true;
}

void CUdpMember::FlushQueue() {
    while (DropOldest()) {
    }
}

// A key message first clears the backlog when more than flushAbove messages wait. After queuing,
// messages are dropped until both limits hold, but the last one stays even if it alone exceeds
// maxBytes. With maxFrames 3 and three waiting, a fourth costs one drop. The result covers only
// these drops, not the flush before them.
bool CUdpMember::QueueBounded(const char* data, int len, bool key, int flushAbove, int maxFrames, int maxBytes) {
    if (key && Backlog() > flushAbove) FlushQueue();
    QueueMessage(data, len);
    bool dropped = false;
    while (Backlog() > 1 && (Backlog() > maxFrames || QueuedBytes() > maxBytes)) dropped = DropOldest() || dropped;
    return dropped;
}

// Hands at most one queued message to the session per call. A streaming member needs only an empty
// send queue for that, while the others wait until the session is idle. The message is deleted
// whatever Send answers, so it is not offered a second time.
bool CUdpMember::PumpStep() {
    // The owner's thread and the relay's worker both pump: one step at a time.
    std::lock_guard<std::mutex> g(m_pumpLock);
    bool sent = false;
    if (m_streaming ? IsSendQueueEmpty() : IsIdle()) {
        if (CDataBuffer* b = m_queue.GetDataBuffer()) {
            m_bytes -= b->GetLen();
            sent = CSCTPSession::Send(b->GetData(), b->GetLen());
            delete b;
        }
    }
    // Pump stands first because || would skip it after a successful Send if the two were swapped.
    return CSCTPSession::Pump() || sent;
}

// Returns a copy, so that id, address and port belong together and the caller can send without
// holding m_lock.
CUdpMember::FarEnd CUdpMember::Far() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_far;
}

// The session's packet travels behind a six-byte prefix: kind, command and the id the far end gave
// itself. A packet handed over before the link stands is dropped.
void CUdpMember::SendPacket(uint8_t cmd, const char* packet, int len) {
    const FarEnd f = Far();
    if (!f.connected) return;
    char prefix[6] = {char(m_kind), char(cmd)};
    Put32(prefix + 2, f.id);
    SendWithPrefix(prefix, sizeof prefix, packet, len, f.ip, f.port);
}

void CUdpMember::SendToFar(uint8_t cmd, int times) {
    const FarEnd f = Far();
    if (!f.connected) return;
    const std::string d = Dgram(cmd, {f.id});
    for (int i = 0; i < times; ++i) SendDgram(d, f.ip, f.port);
}

void CUdpMember::SendWithPrefix(const char* prefix, size_t prefixLen, const char* packet, int len, uint32_t ip,
                                uint16_t port) {
    // A negative length would turn into a huge size in the casts below.
    if (len < 0) return;
    // A packet of the session fits on the stack with any prefix of ours.
    char buf[64 + CSCTPPacket::kHeader + kPayload];
    if (prefixLen + size_t(len) <= sizeof buf) {
        std::memcpy(buf, prefix, prefixLen);
        std::memcpy(buf + prefixLen, packet, size_t(len));
        m_link->SendUdp(buf, int(prefixLen + size_t(len)), ip, port);
        return;
    }
    std::string d(prefix, prefixLen);
    d.append(packet, size_t(len));
    SendDgram(d, ip, port);
}

// The peer's relay is used when asked for directly, when there is no own port or address, or when
// both sides share an address; otherwise the own relay is used. Peers {1, 2} and owns {2, 3} share
// 2, so the targets are {1, 2} with peerPort. With owns {3} and a nonzero ownPort the target is
// {3}, and toPeer is false, which tells callers to name the peer's relay in their request. Targets
// may be empty and the port zero, so callers check both.
RelayChoice ChooseRelay(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                        uint32_t own1, uint32_t own2, uint16_t ownPort, bool direct) {
    const std::vector<uint32_t> peers = Distinct(peer0, peer1, peer2);
    const std::vector<uint32_t> owns = Distinct(own0, own1, own2);
    bool shared = false;
    for (uint32_t p : peers) shared = shared || std::find(owns.begin(), owns.end(), p) != owns.end();
    RelayChoice c;
    c.toPeer = direct || ownPort == 0 || owns.empty() || shared;
    c.targets = c.toPeer ? peers : owns;
    c.port = c.toPeer ? peerPort : ownPort;
    return c;
}

// The length counts the data alone, without these eight bytes: four bytes of data give a length of
// 4 and a block of 12.
std::string ValidationHeader(uint32_t type, const std::string& data) {
    std::string h(8, '\0');
    Put32(&h[0], type);
    Put32(&h[4], uint32_t(data.size()));
    return h + data;
}

CTcpMemberLink::~CTcpMemberLink() { Close(); }

// The client is created without m_lock, because its callbacks may arrive before CreateTcpClient
// returns and they take that lock. True says only that a client exists, not that the link is
// validated.
bool CTcpMemberLink::Open(uint32_t ip, uint16_t port, int proxyType, const std::string& proxyHost, uint16_t proxyPort,
                          const std::string& proxyUser, const std::string& proxyPassword) {
    ITcpClient* c = CreateTcpClient(*this, Dotted(ip).text, port, proxyType, proxyHost, proxyPort, proxyUser,
                                    proxyPassword);
    std::lock_guard<std::mutex> g(m_lock);
    m_client = c;
    return c != nullptr;
}

// The pointer is taken out under the lock and released outside it, so that a callback waiting for
// m_lock can't be held up by Release. A second call finds null and does nothing.
void CTcpMemberLink::Close() {
    ITcpClient* c;
    {
        std::lock_guard<std::mutex> g(m_lock);
        c = m_client;
        m_client = nullptr;
    }
    if (c) c->Release();
}

void CTcpMemberLink::Write(const char* data, int len) {
    // One-byte frames are refused because the length 1 marks a control byte; those go through
    // WriteControl.
    if (!data || len <= 1 || !m_validated) return;
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_client) return;
    m_client->Send(data, len);
    // Data counts as a sign of life, so the next keep-alive is due only after a full run of polls
    // without a write.
    m_polls = 0;
}

void CTcpMemberLink::WriteControl(uint8_t byte) {
    if (!m_validated) return;
    const char c = char(byte);
    std::lock_guard<std::mutex> g(m_lock);
    if (m_client) m_client->Send(&c, 1);
}

void CTcpMemberLink::DropPending() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_client) m_client->ClearSendQueue();
}

// `every` is a divisor and must not be zero. With 11, the byte goes out on the 11th poll after the
// last write. If something is still pending then, that turn is skipped and the next chance is the
// 22nd.
void CTcpMemberLink::KeepAlive(int every, uint8_t byte) {
    if (!m_validated) return;
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_client) return;
    const char c = char(byte);
    if (++m_polls % every == 0 && m_client->GetPendingCount() == 0) m_client->Send(&c, 1);
}

int CTcpMemberLink::Pending() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_client ? m_client->GetPendingCount() : 0;
}

void CTcpMemberLink::OnTcpClientNotifyConnected() {
    const std::string v = Validation();
    // Called possibly before Open has stored the client: the link stands, so write through it
    // by the pointer netio holds for us once it is known.
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_client) {
                m_client->Send(v.data(), int(v.size()), true);
                return;
            }
        }
        // Leaves the wait if the link has been given up in the meantime.
        if (m_lost) return;
        std::this_thread::yield();
    }
}

// Accept decides on the answer, and both a refusal and an exception mark the link lost. The lock
// is confined to the inner block, so OnAccepted runs without it and may call Write, which takes
// it.
bool CTcpMemberLink::OnTcpClientNotifyValidate(uint32_t, const char* data, int len) {
    uint32_t peer = 0;
    try {
        if (!Accept(data, len)) {
            m_lost = true;
            return false;
        }
        std::lock_guard<std::mutex> g(m_lock);
        peer = m_client ? m_client->GetPeerIP() : 0;
    } catch (...) {
        // A fault in the validation handling refuses the connection.
        Log().error("CTcpMemberLink::OnTcpClientNotifyValidate: refused after a fault");
        m_lost = true;
        return false;
    }
    // Set before OnAccepted, since Write, WriteControl and KeepAlive do nothing until this is
    // true.
    m_validated = true;
    OnAccepted(peer);
    return true;
}

// The length alone tells the two sorts of frame apart, matching Write and WriteControl on the
// sending side. Empty frames are ignored.
bool CTcpMemberLink::OnTcpClientNotifyReceivedFrame(const char* data, int len) {
    if (len > 1)
        OnFrame(data, len);
    else if (len == 1 && data)
        OnControl(uint8_t(data[0]));
    return true;
}

// ---- CDgramReceiverLink ----

CDgramReceiverLink::CDgramReceiverLink(std::shared_ptr<CRelayLink> link, uint8_t kind, const Rules& rules)
    : CUdpMember(std::move(link), kind), m_rules(rules) {
    m_time = QZ_Base::GetTimestamp();
}

uint32_t CDgramReceiverLink::FarID() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_far.id;
}

bool CDgramReceiverLink::IsLinked() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_far.connected;
}

// Must come before StartLink, which sends the datagram built here. On false nothing has been
// changed. The three peer addresses are filled in only when going through the own relay, which has
// to be told where to go on to; otherwise they are zeros.
bool CDgramReceiverLink::AimAtRelay(uint32_t ownId, uint32_t channelId, uint32_t peer0, uint32_t peer1,
                                    uint32_t peer2, uint16_t peerPort, uint32_t own0, uint32_t own1, uint32_t own2,
                                    uint16_t ownPort, bool direct, bool namesPort) {
    const RelayChoice c = ChooseRelay(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort, direct);
    if (c.targets.empty() || c.port == 0) return false;
    m_targets = c.targets;
    m_targetPort = c.port;
    m_connect = c.toPeer ? Dgram(m_rules.connect, {ownId, channelId, 0, 0, 0})
                         : Dgram(m_rules.connect, {ownId, channelId, peer0, peer1, peer2});
    // The port goes high byte first: 8000 is 0x1F40 and is appended as 1F, then 40. It is zero
    // when the peer's relay is contacted directly, like the addresses.
    if (namesPort) {
        const uint16_t named = c.toPeer ? 0 : peerPort;
        m_connect.push_back(char(named >> 8));
        m_connect.push_back(char(named));
    }
    // How long connecting may take before PollConnecting gives up.
    m_limit = direct ? 4000 : 30000;
    return true;
}

// Stores no target address. PollConnecting looks the user's addresses up at each poll, since they
// become known only as the peer-to-peer path is set up.
void CDgramReceiverLink::AimAtPeer(uint32_t ownId, uint32_t channelId, uint32_t user) {
    m_peer = true;
    m_user = user;
    m_connect = Dgram(m_rules.connect, {ownId, channelId});
}

bool CDgramReceiverLink::StartLink() {
    if (!CSCTPSession::Start()) {
        Stop();
        return false;
    }
    if (m_peer) {
        CAutoLock g(&detail::GroupLock());
        if (CMTP2P* p2p = m_link->P2P()) p2p->StartP2PCaller(m_user);
    }
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Restarted after the session and the path have been set in motion, so that the time this
        // took does not count against the limit for connecting.
        m_time = QZ_Base::GetTimestamp();
    }
    // A relay gets its first request at once; a peer link waits for the next PollLink.
    if (!m_peer) PollConnecting();
    return true;
}

// Once the link is lost, later calls go on returning true. While it is not linked, each call
// repeats the connect request through PollConnecting.
bool CDgramReceiverLink::PollLink() {
    bool keepAlive = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_lost) return true;
        if (m_far.connected) {
            if (Elapsed(m_time) > kSilenceMs) {
                m_lost = true;
                m_far.connected = false;
                m_far.ip = 0;  // the far end's address is forgotten
                m_far.port = 0;
                return true;
            }
            // Counting after the test makes the first poll send. With keepAliveEvery 5 the
            // keep-alive goes on polls 1, 6 and 11 when keepAliveAtOnce is set, and on 5, 10 and
            // 15 otherwise.
            keepAlive = (m_rules.keepAliveAtOnce ? m_polls++ : ++m_polls) % m_rules.keepAliveEvery == 0;
        }
    }
    if (keepAlive) SendToFar(m_rules.keepAlive, 1);
    if (IsLinked()) return false;
    if (PollConnecting()) {
        std::lock_guard<std::mutex> g(m_lock);
        // An acknowledgment may have come in since IsLinked was asked, as the lock was free in
        // between. The link then stands and the expired limit no longer matters.
        if (!m_far.connected) m_lost = true;
        return m_lost;
    }
    return false;
}

// Sends the connect request where possible and returns true when the time for connecting is used
// up.
bool CDgramReceiverLink::PollConnecting() {
    if (!m_peer) {
        for (uint32_t ip : m_targets) SendDgram(m_connect, ip, m_targetPort);
        std::lock_guard<std::mutex> g(m_lock);
        return Elapsed(m_time) > m_limit;
    }
    MTP2PIP e;
    bool known = false;
    {
        CAutoLock g(&detail::GroupLock());
        if (CMTP2P* p2p = m_link->P2P()) known = p2p->GetP2PItem(m_user, e);
    }
    if (known && e.m_state == MTP2PIP::kConnected) {
        SendDgram(m_connect, e.m_ulNATIP, e.m_usNATPort);
        // The local address is tried as well when it differs, because a user in the same network
        // may be reachable only there.
        if (e.m_ulLocalIP != e.m_ulNATIP || e.m_usLocalPort != e.m_usNATPort)
            SendDgram(m_connect, e.m_ulLocalIP, e.m_usLocalPort);
    }
    std::lock_guard<std::mutex> g(m_lock);
    // While the path is unknown or still being tried, the clock is held at the present. The limits
    // below therefore start to run only when the path has connected or failed.
    if (!known || e.m_state == MTP2PIP::kTrying) {
        m_time = QZ_Base::GetTimestamp();
        return false;
    }
    return Elapsed(m_time) > (e.m_state == MTP2PIP::kConnected ? m_rules.peerUnansweredMs : m_rules.peerFailedMs);
}

// A relay must answer from a target address and the target port. On a peer path only the address
// is compared, not the port.
bool CDgramReceiverLink::IsTarget(uint32_t ip, uint16_t port) {
    if (m_peer) {
        // The answer comes from the user's address as the peer-to-peer path knows it.
        CAutoLock g(&detail::GroupLock());
        CMTP2P* p2p = m_link->P2P();
        return p2p && p2p->IsPeerAddress(m_user, ip);
    }
    return port == m_targetPort && std::find(m_targets.begin(), m_targets.end(), ip) != m_targets.end();
}

void CDgramReceiverLink::OnConnectAck(uint32_t farId, uint32_t ip, uint16_t port) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_lost) return;
        if (m_far.connected) {
            // A repeated acknowledgment from the same far end only proves that it is alive; one
            // from elsewhere can't move a standing link.
            if (farId == m_far.id && ip == m_far.ip && port == m_far.port) m_time = QZ_Base::GetTimestamp();
            return;
        }
        // On a peer path IsTarget takes GroupLock while m_lock is held, so code that nests these
        // two locks must keep this order.
        if (!IsTarget(ip, port)) return;
        m_far = {true, farId, ip, port};
        m_time = QZ_Base::GetTimestamp();
        m_polls = 0;
    }
    // m_polls is 0 here, so this poll sends the first keep-alive immediately. It needs the lock
    // released above, because PollLink takes it again.
    if (m_rules.keepAliveAtOnce) PollLink();
    OnLinked(ip);
}

void CDgramReceiverLink::OnKeepAliveAck(uint32_t farId, uint32_t ip, uint16_t port) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_far.connected && farId == m_far.id && ip == m_far.ip && port == m_far.port) m_time = QZ_Base::GetTimestamp();
}

void CDgramReceiverLink::OnPacket(uint32_t farId, const char* packet, int len, uint32_t ip, uint16_t port) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_far.connected || farId != m_far.id || ip != m_far.ip || port != m_far.port) return;
        m_time = QZ_Base::GetTimestamp();
    }
    // Called without m_lock, since a reply through SendPacket takes that lock in Far.
    OnReceive(packet, len);
}

// ---- media receivers ----

namespace {

// Datagram `cmd` naming `id`, then `tail`, `times` times.
void SendWithId(CRelayLink& link, uint8_t kind, uint8_t cmd, uint32_t id, const char* tail, int tailLen, int times,
                uint32_t ip, uint16_t port) {
    std::string d = Datagram(kind, cmd, {id});
    if (tail && tailLen > 0) d.append(tail, size_t(tailLen));
    for (int i = 0; i < times; ++i) link.SendUdp(d.data(), int(d.size()), ip, port);
}

}  // namespace

// TCP goes to a single address, the first of the chosen side. A zero peer0 or own0 therefore fails
// even if the second or third address is set.
bool CMediaTcpReceiverLink::ConnectRelay(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort,
                                         uint32_t own0, uint32_t own1, uint32_t own2, uint16_t ownPort,
                                         int proxyType, const std::string& proxyHost, uint16_t proxyPort,
                                         const std::string& proxyUser, const std::string& proxyPassword) {
    const RelayChoice c = ChooseRelay(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort, false);
    const uint32_t ip = c.toPeer ? peer0 : own0;
    if (ip == 0 || c.port == 0) return false;
    // Layout: channel at 0, the peer's relay addresses at 4, 8 and 12, its port at 16 with the
    // high byte first, and m_value at 18. Bytes 4 to 17 stay zero when the peer's relay is
    // contacted directly.
    std::string data(22, '\0');
    Put32(&data[0], m_channel);
    if (!c.toPeer) {
        Put32(&data[4], peer0);
        Put32(&data[8], peer1);
        Put32(&data[12], peer2);
        data[16] = char(peerPort >> 8);
        data[17] = char(peerPort);
    }
    Put32(&data[18], m_value);
    // Must be ready before Open, whose connected callback may run before it returns.
    m_validation = ValidationHeader(m_type, data);
    return Open(ip, c.port, proxyType, proxyHost, proxyPort, proxyUser, proxyPassword);
}

// The answer has exactly eight bytes: our channel repeated, then the sink id to keep.
bool CMediaTcpReceiverLink::Accept(const char* data, int len) {
    if (!data || len != 8 || Get32(data) != m_channel) return false;
    m_sink = Get32(data + 4);
    return true;
}

bool CMediaTcpSenderLink::ConnectRelay(uint32_t channelId, uint32_t relay0, uint16_t port, int proxyType,
                                       const std::string& proxyHost, uint16_t proxyPort, const std::string& proxyUser,
                                       const std::string& proxyPassword) {
    // Stored before Open because Validation reads it from the connected callback.
    m_channel = channelId;
    if (relay0 == 0 || port == 0) return false;
    return Open(relay0, port, proxyType, proxyHost, proxyPort, proxyUser, proxyPassword);
}

std::string CMediaTcpSenderLink::Validation() {
    std::string data(4, '\0');
    Put32(&data[0], m_channel);
    return ValidationHeader(m_type, data);
}

CMediaReceiverLink::CMediaReceiverLink(std::shared_ptr<CRelayLink> link, const MediaCmds& cmds, uint32_t channelId,
                                       uint32_t value)
    : m_link(std::move(link)), m_cmds(cmds), m_channel(channelId), m_value(value), m_id(NewId(IdSpace::kMember)) {
    m_time = QZ_Base::GetTimestamp();
}

// The id taken in the constructor goes into the connect datagram, so it stays reserved until the
// object ends.
CMediaReceiverLink::~CMediaReceiverLink() { ReleaseId(IdSpace::kMember, m_id); }

uint32_t CMediaReceiverLink::GetSinkID() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_far.id;
}

bool CMediaReceiverLink::IsLinked() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_far.connected;
}

// The request has 28 bytes: kind and command, five words from offset 2, the port at 22 and m_value
// at 24. PollLink sends the same bytes again until an acknowledgment arrives.
bool CMediaReceiverLink::ConnectRelay(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort,
                                      uint32_t own0, uint32_t own1, uint32_t own2, uint16_t ownPort) {
    const RelayChoice c = ChooseRelay(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort, false);
    if (c.targets.empty() || c.port == 0) return false;
    m_targets = c.targets;
    m_targetPort = c.port;
    // The peer's relay is named when going through the own one; zeros otherwise.
    m_connect = c.toPeer ? Datagram(m_cmds.kind, m_cmds.connect, {m_id, m_channel, 0, 0, 0})
                         : Datagram(m_cmds.kind, m_cmds.connect, {m_id, m_channel, peer0, peer1, peer2});
    const uint16_t port = c.toPeer ? 0 : peerPort;
    m_connect.push_back(char(port >> 8));
    m_connect.push_back(char(port));
    char v[4];
    Put32(v, m_value);
    m_connect.append(v, 4);
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_time = QZ_Base::GetTimestamp();
    }
    for (uint32_t ip : m_targets) SendDgram(m_connect, ip, m_targetPort);
    return true;
}

// Sends nothing. The link then waits for an acknowledgment from the user's address, and PollLink
// gives up after 4000 instead of 30000.
void CMediaReceiverLink::ConnectPeer(uint32_t peerUserId) {
    std::lock_guard<std::mutex> g(m_lock);
    m_peer = true;
    m_user = peerUserId;
    m_time = QZ_Base::GetTimestamp();
}

bool CMediaReceiverLink::IsTarget(uint32_t ip, uint16_t port) {
    if (m_peer) {
        // Only the user's address as the peer-to-peer path knows it may accept the receiver.
        CAutoLock g(&detail::GroupLock());
        CMTP2P* p2p = m_link->P2P();
        return p2p && p2p->IsPeerAddress(m_user, ip);
    }
    return port == m_targetPort && std::find(m_targets.begin(), m_targets.end(), ip) != m_targets.end();
}

bool CMediaReceiverLink::PollLink() {
    bool resend = false, keepAlive = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_lost) return true;
        const uint32_t silence = Elapsed(m_time);
        if (!m_far.connected) {
            if (silence > (m_peer ? 4000u : 30000u)) {
                m_lost = true;
                return true;
            }
            resend = !m_peer;
        } else {
            if (silence > kSilenceMs) {
                m_lost = true;
                m_far = {};
                return true;
            }
            keepAlive = ++m_polls % kKeepAlivePolls == 0;
        }
    }
    if (resend)
        for (uint32_t ip : m_targets) SendDgram(m_connect, ip, m_targetPort);
    // The state goes out again with each keep-alive, not only when SetLinkActive changes it.
    if (keepAlive) SendState(2);
    return false;
}

void CMediaReceiverLink::SetLinkActive(bool active) {
    m_active = active;
    SendState(2);
}

void CMediaReceiverLink::OnConnectAck(uint32_t sinkId, uint32_t ip, uint16_t port) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_lost) return;
        if (m_far.connected) {
            if (sinkId == m_far.id && ip == m_far.ip && port == m_far.port) m_time = QZ_Base::GetTimestamp();
            return;
        }
    }
    // Asked without m_lock, because on a peer path this takes GroupLock.
    if (!IsTarget(ip, port)) return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The lock was free during IsTarget, so another acknowledgment may have linked the
        // receiver or a poll may have given it up; the first one wins.
        if (m_lost || m_far.connected) return;
        m_far.connected = true;
        m_far.id = sinkId;
        m_far.ip = ip;
        m_far.port = port;
        m_time = QZ_Base::GetTimestamp();
        m_polls = 0;
    }
    SendState(2);  // the first start (or stop) goes at once
    OnLinked(ip);
}

// More than a query: a match also restarts the silence clock.
bool CMediaReceiverLink::FromSink(uint32_t sinkId, uint32_t ip, uint16_t port) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_far.connected || sinkId != m_far.id || ip != m_far.ip || port != m_far.port) return false;
    m_time = QZ_Base::GetTimestamp();
    return true;
}

// The far end is copied under the lock and the sending happens after it. Before the link stands,
// the datagram is dropped without a sign to the caller.
void CMediaReceiverLink::SendToSink(uint8_t cmd, int times, const char* tail, int tailLen) {
    uint32_t sink, ip;
    uint16_t port;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_far.connected) return;
        sink = m_far.id;
        ip = m_far.ip;
        port = m_far.port;
    }
    SendWithId(*m_link, m_cmds.kind, cmd, sink, tail, tailLen, times, ip, port);
}

// ---- media senders ----

bool CMediaSenderLink::ConnectRelay(uint32_t channelId, uint32_t sourceId, uint32_t relay0, uint32_t relay1,
                                    uint32_t relay2, uint16_t port) {
    m_targets = Distinct(relay0, relay1, relay2);
    m_targetPort = port;
    if (m_targets.empty() || port == 0) return false;
    m_connect = Datagram(m_cmds.kind, m_cmds.sourceConnect, {channelId, sourceId});
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_time = QZ_Base::GetTimestamp();
    }
    SendConnect();
    return true;
}

void CMediaSenderLink::SendConnect() {
    for (uint32_t ip : m_targets) m_link->SendUdp(m_connect.data(), int(m_connect.size()), ip, m_targetPort);
}

bool CMediaSenderLink::PollLink() {
    bool resend = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_lost) return true;
        // One clock serves both limits, because OnConnectAck restarts it when the link changes
        // from connecting to linked.
        if (Elapsed(m_time) > (m_far.connected ? kSilenceMs : 30000u)) {
            m_lost = true;
            return true;
        }
        resend = !m_far.connected;
    }
    if (resend) SendConnect();
    return false;
}

uint32_t CMediaSenderLink::RelaySourceID() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_far.id;
}

// m_lost has to be tested as well, since PollLink leaves m_far.connected set when this link falls
// silent.
bool CMediaSenderLink::MaySend() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_far.connected && !m_lost && m_send;
}

void CMediaSenderLink::OnConnectAck(uint32_t relaySourceId, uint32_t ip, uint16_t port) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_lost) return;
        if (m_far.connected) {
            if (relaySourceId == m_far.id && ip == m_far.ip && port == m_far.port) m_time = QZ_Base::GetTimestamp();
            return;
        }
        if (port != m_targetPort || std::find(m_targets.begin(), m_targets.end(), ip) == m_targets.end()) return;
        m_far.connected = true;
        m_far.id = relaySourceId;
        m_far.ip = ip;
        m_far.port = port;
        m_time = QZ_Base::GetTimestamp();
    }
    OnLinked(ip);
}

// Compares address and port but no id, and restarts the silence clock on a match.
bool CMediaSenderLink::FromRelay(uint32_t ip, uint16_t port) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_far.connected || ip != m_far.ip || port != m_far.port) return false;
    m_time = QZ_Base::GetTimestamp();
    return true;
}

// A repeated request is acknowledged again, although m_send is already set. OnNoSend does the same
// for the opposite state.
void CMediaSenderLink::OnSend(uint32_t ip, uint16_t port) {
    if (!FromRelay(ip, port)) return;
    m_send = true;
    SendToRelay(m_cmds.sendAck, 1);
}

void CMediaSenderLink::OnNoSend(uint32_t ip, uint16_t port) {
    if (!FromRelay(ip, port)) return;
    m_send = false;
    SendToRelay(m_cmds.noSendAck, 1);
}

void CMediaSenderLink::SendToRelay(uint8_t cmd, int times, const char* tail, int tailLen) {
    uint32_t id, ip;
    uint16_t port;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_far.connected) return;
        id = m_far.id;
        ip = m_far.ip;
        port = m_far.port;
    }
    SendWithId(*m_link, m_cmds.kind, cmd, id, tail, tailLen, times, ip, port);
}

}  // namespace mcuchan

namespace mcuchan {

// From here the link holds the session until DropSession releases it. The session is stored and
// the callbacks are attached before the validation goes out, so that whatever comes back finds the
// link ready.
void CTcpSessionLink::TakeSession(ITcpSession* session, uint32_t type, uint32_t id) {
    {
        std::lock_guard<std::mutex> g(m_sessionLock);
        m_session = session;
    }
    session->SetNotify(this);
    std::string data(4, '\0');
    Put32(&data[0], id);
    const std::string v = ValidationHeader(type, data);
    session->Send(v.data(), int(v.size()), true);
}

void CTcpSessionLink::DropSession() {
    ITcpSession* s;
    {
        std::lock_guard<std::mutex> g(m_sessionLock);
        s = m_session;
        m_session = nullptr;
    }
    if (s) {
        // Detached before the release, so that the session keeps no pointer to this link.
        s->SetNotify(nullptr);
        s->Release();
    }
}

// True means that there is no usable session, whether it was dropped or has disconnected.
// Otherwise a single zero byte goes out on every 11th poll since the last frame, provided that
// nothing is pending.
bool CTcpSessionLink::PollSession() {
    std::lock_guard<std::mutex> g(m_sessionLock);
    if (!m_session || m_session->IsDisconnected()) return true;
    if (++m_polls % 11 == 0 && m_session->GetPendingCount() == 0) m_session->Send("\0", 1);
    return false;
}

void CTcpSessionLink::WriteFrame(const char* data, int len) {
    if (!data || len <= 1) return;
    std::lock_guard<std::mutex> g(m_sessionLock);
    if (!m_session) return;
    m_session->Send(data, len);
    m_polls = 0;
}

int CTcpSessionLink::SessionPending() {
    std::lock_guard<std::mutex> g(m_sessionLock);
    return m_session ? m_session->GetPendingCount() : 0;
}

bool CTcpSessionLink::OnTcpSessionNotifyReceivedFrame(const char* data, int len) {
    // One-byte frames carry no data, like the keep-alive byte sent by PollSession, and are
    // skipped.
    if (data && len > 1) OnSessionFrame(data, len);
    return true;
}

// kWaiting means that the path has no entry for the user yet, so the caller can ask again later.
// The entry is copied under GroupLock and the connection is opened after the lock is released.
P2PTcpOpen OpenP2PTcp(CRelayLink& relay, uint32_t user, CTcpMemberLink& link) {
    MTP2PIP e;
    uint32_t ownNat = 0;
    {
        CAutoLock g(&detail::GroupLock());
        CMTP2P* p2p = relay.P2P();
        if (!p2p || !p2p->GetP2PItem(user, e)) return P2PTcpOpen::kWaiting;
        ownNat = p2p->OwnNatIP();
    }
    uint32_t ip;
    // Behind the same NAT the user is reached at the local address. Behind another one the
    // connection is refused unless m_bUpnp is set; a user whose NAT and local addresses are equal
    // needs no mapping and is reached directly.
    if (e.m_ulNATIP == ownNat)
        ip = e.m_ulLocalIP;
    else if (!e.m_bUpnp && e.m_ulNATIP != e.m_ulLocalIP)
        return P2PTcpOpen::kRefused;
    else
        ip = e.m_ulNATIP;
    return link.Open(ip, e.m_usLocalPort, 0, {}, 0, {}, {}) ? P2PTcpOpen::kOpened : P2PTcpOpen::kRefused;
}

}  // namespace mcuchan
