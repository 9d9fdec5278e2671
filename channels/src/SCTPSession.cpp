/*
 * Carries whole messages reliably and in order over datagrams. Send cuts a message into packets
 * and queues them; Pump moves them into the in-flight list and transmits or repeats them;
 * OnReceive hands data to the reorder list and on to reassembly, and acknowledgements to the
 * in-flight list. Start must come before traffic, and Pump must be called again and again, since
 * repeats go out from there. Burst mode adds a measured timeout and a congestion window, while
 * plain mode sends few packets at a fixed pace. The send queue, the in-flight list and the reorder
 * list have a lock each.
 */
#include "mcuchan/SCTPSession.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qzbase/ServerTime.h"

namespace {

// s at or before t.
bool AtOrBefore(uint16_t s, uint16_t t) { return static_cast<uint16_t>(t - s) < 0x7FFF; }

}  // namespace

// ---- CSCTPPacket ----

CSCTPPacket::CSCTPPacket(const char* data, int len)
    : m_data(const_cast<char*>(data)), m_len(len), m_owns(false) {}

CSCTPPacket::CSCTPPacket(int size) {
    // A packet has room for its header at least, so the field accessors can index the first four
    // bytes.
    if (size < kHeader) size = kHeader;
    if (size <= kInline) {
        m_data = m_inline;
        std::memset(m_data, 0, size_t(size));
    } else {
        m_data = new (std::nothrow) char[size]();
        m_owns = m_data != nullptr;
    }
    // A length of 0 goes with a failed allocation; callers check IsValid before touching the
    // header.
    m_len = m_data ? size : 0;
}

// Copies the bytes even when `other` is a mere view of a receive buffer, so a held packet outlives
// that buffer. Send state such as timers and counts is not carried over.
CSCTPPacket::CSCTPPacket(const CSCTPPacket& other) {
    const int n = other.m_len > 0 ? other.m_len : 0;
    if (n <= kInline) {
        m_data = m_inline;
    } else {
        m_data = new (std::nothrow) char[n];
        m_owns = m_data != nullptr;
    }
    if (m_data) {
        if (n > 0) std::memcpy(m_data, other.m_data, size_t(n));
        m_len = n;
    }
}

CSCTPPacket::~CSCTPPacket() {
    if (m_owns) delete[] m_data;
}

// The header is four bytes: two of sequence, high byte first; one with version (2 bits), flag (1)
// and command (5); one with window (5 bits), begin, end and key.
uint16_t CSCTPPacket::GetSequence() const {
    return static_cast<uint16_t>((static_cast<uint8_t>(m_data[0]) << 8) | static_cast<uint8_t>(m_data[1]));
}
void CSCTPPacket::SetSequence(uint16_t seq) {
    m_data[0] = static_cast<char>(seq >> 8);
    m_data[1] = static_cast<char>(seq & 0xFF);
}
uint8_t CSCTPPacket::GetVersion() const { return static_cast<uint8_t>(m_data[2]) >> 6; }
void CSCTPPacket::SetVersion(uint8_t v) {
    m_data[2] = static_cast<char>((static_cast<uint8_t>(m_data[2]) & 0x3F) | ((v & 3) << 6));
}
uint8_t CSCTPPacket::GetFlag() const { return (static_cast<uint8_t>(m_data[2]) >> 5) & 1; }
void CSCTPPacket::SetFlag(uint8_t f) {
    m_data[2] = static_cast<char>((static_cast<uint8_t>(m_data[2]) & ~0x20) | ((f & 1) << 5));
}
uint8_t CSCTPPacket::GetCommand() const { return static_cast<uint8_t>(m_data[2]) & 0x1F; }
// Each setter keeps its neighbours' bits. Command 1 with flag 1 and version 0 makes the byte 0x21.
void CSCTPPacket::SetCommand(uint8_t c) {
    m_data[2] = static_cast<char>((static_cast<uint8_t>(m_data[2]) & ~0x1F) | (c & 0x1F));
}
uint8_t CSCTPPacket::GetWindowSize() const { return static_cast<uint8_t>(m_data[3]) >> 3; }
// Five bits hold the window, so larger values lose their upper part: 40 travels as 8 and 160 as 0.
// OnAck and RoomLocked deal with that on the other side.
void CSCTPPacket::SetWindowSize(uint8_t w) {
    m_data[3] = static_cast<char>((static_cast<uint8_t>(m_data[3]) & 0x07) | ((w & 0x1F) << 3));
}
bool CSCTPPacket::GetBegin() const { return (static_cast<uint8_t>(m_data[3]) >> 2) & 1; }
void CSCTPPacket::SetBegin(bool b) {
    m_data[3] = static_cast<char>((static_cast<uint8_t>(m_data[3]) & ~0x04) | (b ? 0x04 : 0));
}
bool CSCTPPacket::GetEnd() const { return (static_cast<uint8_t>(m_data[3]) >> 1) & 1; }
void CSCTPPacket::SetEnd(bool e) {
    m_data[3] = static_cast<char>((static_cast<uint8_t>(m_data[3]) & ~0x02) | (e ? 0x02 : 0));
}
bool CSCTPPacket::GetKey() const { return static_cast<uint8_t>(m_data[3]) & 1; }
void CSCTPPacket::SetKey(bool k) {
    m_data[3] = static_cast<char>((static_cast<uint8_t>(m_data[3]) & ~0x01) | (k ? 0x01 : 0));
}

// A true answer counts as a transmission: it stamps the time and raises the count, so the caller
// must then send the packet.
bool CSCTPPacket::ShouldBeResent(uint32_t now, uint32_t firstTimeout) {
    if (m_repeatNow) {
        // A forced repeat skips the wait and leaves the timeout as it was.
        m_repeatNow = false;
    } else {
        if (m_sent && now - m_lastSent < m_timeout) return false;
        // With a first timeout of 200 the waits run 200, 400, 800 and then 1000 ms. The unsigned
        // subtraction above still works when the clock wraps.
        if (m_sent) m_timeout = m_timeout * 2 > 1000 ? 1000 : m_timeout * 2;
        else m_timeout = firstTimeout;  // first transmission; the next one follows this much later
    }
    m_sent = true;
    ++m_sends;
    m_lastSent = now;
    return true;
}

// ---- CSCTPSession ----

CSCTPSession::CSCTPSession() { m_ack.SetCommand(1); }

CSCTPSession::~CSCTPSession() { Stop(); }

bool CSCTPSession::Start() {
    try {
        // The reassembly buffer is allocated up front; without it Start fails.
        m_buffer.assign(65535 + 64, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_used = 0;
    m_bufferGone = false;
    m_broken = false;
    {
        CAutoLock g(&m_flightLock);
        m_nextSeq = 0;
        // Full window until the first acknowledgement reports the peer's own.
        m_peerWindow = 160;
        m_peerRoom = 160;
        m_roomSteps = 0;
        m_roomCeiling = kRoomSteps;
        m_cleanFreed = 0;
        m_roomFull = false;
    }
    {
        CAutoLock g(&m_reorderLock);
        m_started = false;
        // One before sequence 0, since 0xFFFF + 1 wraps to 0 in 16 bits.
        m_lastDelivered = 0xFFFF;
    }
    m_ack.SetCommand(1);
    return m_ack.IsValid();
}

// Drops what is unsent, unanswered or held out of order. The locks are taken one after another,
// not nested.
void CSCTPSession::Stop() {
    {
        CAutoLock g(&m_queueLock);
        m_queue.clear();
    }
    {
        CAutoLock g(&m_flightLock);
        m_inFlight.clear();
    }
    {
        CAutoLock g(&m_reorderLock);
        m_reorder.clear();
    }
}

bool CSCTPSession::Send(const char* data, int len) {
    if (!data || len <= 0) return false;
    // Full packets plus a shorter rest. A length of 2 * kPayload + 10 gives n = 2 and r = 10:
    // three packets, with the end mark on i = 2. An exact multiple has no rest and its end mark
    // falls on n - 1.
    const int n = len / kPayload, r = len % kPayload;
    std::vector<std::unique_ptr<CSCTPPacket>> cut;
    cut.reserve(n + 1);
    for (int i = 0; i < n + (r > 0 ? 1 : 0); ++i) {
        const int size = i < n ? kPayload : r;
        auto p = std::make_unique<CSCTPPacket>(CSCTPPacket::kHeader + size);
        if (!p->IsValid()) {
            // What was cut so far still goes out.
            CAutoLock g(&m_queueLock);
            for (auto& q : cut) m_queue.push_back(std::move(q));
            return false;
        }
        p->SetBegin(i == 0);
        p->SetEnd(i == n - 1 + (r > 0 ? 1 : 0));
        std::memcpy(p->GetPacketData() + CSCTPPacket::kHeader, data + static_cast<size_t>(i) * kPayload, size);
        cut.push_back(std::move(p));
    }
    // The whole message is queued under one lock, so packets of two concurrent calls do not mix.
    CAutoLock g(&m_queueLock);
    for (auto& q : cut) m_queue.push_back(std::move(q));
    return true;
}

bool CSCTPSession::IsIdle() {
    {
        // The queue is looked at first on purpose. Pump holds m_flightLock while it moves a packet
        // from the queue into the window, so a packet on its way is seen in the second check.
        CAutoLock g(&m_queueLock);
        if (!m_queue.empty()) return false;
    }
    CAutoLock g(&m_flightLock);
    return m_inFlight.empty();
}

bool CSCTPSession::IsSendQueueEmpty() {
    CAutoLock g(&m_queueLock);
    return m_queue.empty();
}

std::unique_ptr<CSCTPPacket> CSCTPSession::TakeFromSendQueue() {
    CAutoLock g(&m_queueLock);
    if (m_queue.empty()) return nullptr;
    auto p = std::move(m_queue.front());
    m_queue.pop_front();
    return p;
}

void CSCTPSession::TransmitPacket(CSCTPPacket& packet) { WriteToWire(packet.GetPacketData(), packet.GetPacketDataLen()); }

bool CSCTPSession::Pump() {
    CAutoLock g(&m_flightLock);
    while (!m_inFlight.empty() && m_inFlight.front()->acked) m_inFlight.pop_front();
    const size_t room = RoomLocked();
    // In burst mode the smaller of the peer's room and our congestion window, its fraction cut
    // off. Otherwise the peer's window, and one new packet per call.
    const size_t window = m_burst ? std::min<size_t>(room, size_t(m_sendWindow)) : m_peerWindow;
    while (m_inFlight.size() < window) {
        // Takes m_queueLock inside m_flightLock; code that holds m_queueLock must not ask for
        // m_flightLock.
        auto p = TakeFromSendQueue();
        if (!p) break;
        // The sequence wraps from 65535 to 0, so comparisons go through AtOrBefore.
        p->SetSequence(m_nextSeq++);
        m_inFlight.push_back(std::move(p));
        if (!m_burst) break;
    }
    // Remembers that the peer's room was really used; OnAck tries a larger room only after that.
    if (m_burst && m_inFlight.size() >= room) m_roomFull = true;
    const uint32_t now = QZ_Base::GetTimestamp();
    // Caps the transmissions of one call, repeats included.
    const int most = m_burst ? static_cast<int>(std::max<size_t>(4, room)) : 4;
    const uint32_t first = m_burst ? TimeoutLocked() : 200;
    int sent = 0;
    bool timedOut = false;
    // Quiet since the last acknowledgement or new packet: the newest goes again, once.
    if (m_burst && !m_probed && now - m_quietSince >= kProbeAfter) {
        // When the last packets of a run are lost, nothing later arrives to reveal the gap.
        // Repeating the newest one draws an acknowledgement that does.
        for (auto it = m_inFlight.rbegin(); it != m_inFlight.rend(); ++it)
            if (!(*it)->acked && (*it)->TimesSent() > 0) {
                (*it)->RepeatNow();
                m_probed = true;
                break;
            }
    }
    for (auto& p : m_inFlight) {
        if (sent == most) break;
        // An answered packet stays in the list while an older one is missing, and still takes up
        // window space.
        if (p->acked) continue;
        // A later packet held, and this one not answered in a while: lost (again).
        if (m_burst && p->later > 0 && now - p->LastSent() >= kRepeatAfter) {
            p->RepeatNow();
            OnLoss();
        }
        // Read before ShouldBeResent, which clears the forced repeat and raises the count. It
        // singles out repeats caused by a timeout.
        const bool again = p->TimesSent() > 0 && !p->IsRepeatDue();
        if (!p->ShouldBeResent(now, first)) continue;
        timedOut = timedOut || again;
        // A first transmission restarts the quiet period that leads to the probe.
        if (p->TimesSent() == 1) m_quietSince = now;
        TransmitPacket(*p);
        ++sent;
    }
    // Several timeouts in one pass count as one loss.
    if (m_burst && timedOut) OnLoss();
    return sent > 0;
}

// The caller holds m_flightLock. Until a round trip is measured the timeout is 200 ms.
uint32_t CSCTPSession::TimeoutLocked() const {
    if (!m_rttKnown) return 200;
    // The stored values are scaled by 8 and 4, so the second term is already four times the
    // variation. A first sample of 80 ms gives 80 + 160 = 240.
    const uint32_t rto = m_srtt8 / 8 + m_rttvar4;  // srtt + 4 * rttvar
    return std::clamp<uint32_t>(rto, kMinTimeout, 1000);
}

uint32_t CSCTPSession::GetRetransmitTimeout() {
    CAutoLock g(&m_flightLock);
    return m_burst ? TimeoutLocked() : 200;
}

unsigned CSCTPSession::GetSendWindow() {
    CAutoLock g(&m_flightLock);
    // Must stay the same rule as the window in Pump.
    return m_burst ? std::min<unsigned>(RoomLocked(), unsigned(m_sendWindow)) : m_peerWindow;
}

// The field carries the low five bits of the window, so the real one may be larger by multiples of
// 32. A field of 8 starts at 40, two steps make it 104, and 160 is the ceiling.
unsigned CSCTPSession::RoomLocked() const { return std::min(160u, m_peerRoom + 32 * m_roomSteps); }

void CSCTPSession::SampleRtt(uint32_t ms) {
    // A sample over a minute is dropped; a clock that ran backwards also shows up as a huge
    // unsigned value.
    if (ms > 60000) return;
    if (!m_rttKnown) {
        m_srtt8 = ms * 8;
        m_rttvar4 = ms * 2;  // rttvar = ms / 2
        m_rttKnown = true;
        return;
    }
    // After a first sample of 80, one of 120 gives delta 40: m_srtt8 goes from 640 to 680, an
    // average of 85. The deviation is 40 - 40 = 0, so m_rttvar4 stays 160.
    const int32_t delta = int32_t(ms) - int32_t(m_srtt8 / 8);
    m_srtt8 = uint32_t(int32_t(m_srtt8) + delta);  // srtt += delta / 8
    const int32_t dev = (delta < 0 ? -delta : delta) - int32_t(m_rttvar4 / 4);
    m_rttvar4 = uint32_t(std::max<int32_t>(0, int32_t(m_rttvar4) + dev));  // rttvar += (|delta| - rttvar) / 4
}

void CSCTPSession::OnLoss() {
    // One halving per loss: what was in flight when it was seen belongs to the same repair.
    if (m_repairing && !AtOrBefore(static_cast<uint16_t>(m_repairEnd + 1), static_cast<uint16_t>(m_nextSeq - 1)))
        return;
    // Backs off from the window really in use, taken before the room shrinks below.
    const double was = std::min<double>(m_sendWindow, RoomLocked());
    // A loss above the field's smallest window may be the peer's window overrun: one step
    // back, and no higher for the rest of the session.
    if (m_roomSteps > 0) m_roomCeiling = --m_roomSteps;
    // The count towards a larger room starts again after a loss.
    m_cleanFreed = 0;
    m_roomFull = false;
    m_sendWindow = std::max<double>(kMinWindow, was * kBackOff);
    m_repairing = true;
    // The newest sequence handed out. With m_nextSeq at 51 this is 50: further losses are ignored
    // while nothing past 50 has entered the window, and a cumulative acknowledgement reaching 50
    // ends the repair.
    m_repairEnd = static_cast<uint16_t>(m_nextSeq - 1);
}

// Sets both what SendAck advertises and how far ahead OnData holds packets.
void CSCTPSession::SetReceiveWindow(unsigned value) { m_recvWindow = value < 16 ? 16 : value > 160 ? 160 : value; }

unsigned CSCTPSession::GetPeerWindow() {
    CAutoLock g(&m_flightLock);
    return m_peerWindow;
}

int CSCTPSession::GetInFlightCount() {
    CAutoLock g(&m_flightLock);
    // Includes answered packets still waiting behind a gap.
    return static_cast<int>(m_inFlight.size());
}

int CSCTPSession::GetHeldCount() {
    CAutoLock g(&m_reorderLock);
    return static_cast<int>(m_reorder.size());
}

void CSCTPSession::OnReceive(const char* data, int len) {
    if (!data || len < CSCTPPacket::kHeader) return;
    // A view on the caller's buffer, valid for this call; OnData copies what it has to keep.
    const CSCTPPacket p(data, len);
    if (p.GetVersion() != 0) return;
    if (p.GetCommand() == 0)
        OnData(data, len);
    else if (p.GetCommand() == 1)
        OnAck(p);
}

void CSCTPSession::SendAck(uint8_t flag, uint16_t seq) {
    // Only the receiving thread writes the acknowledgement packet.
    m_ack.SetFlag(flag);
    m_ack.SetSequence(seq);
    // Sent with each acknowledgement, cut to five bits by SetWindowSize.
    m_ack.SetWindowSize(static_cast<uint8_t>(m_recvWindow));
    WriteToWire(m_ack.GetPacketData(), m_ack.GetPacketDataLen());
}

void CSCTPSession::OnData(const char* data, int len) {
    if (len - CSCTPPacket::kHeader > kPayload) return;  // no peer of ours cuts larger
    // Nothing is acknowledged once the session has broken.
    if (m_broken) return;
    const CSCTPPacket wire(data, len);
    const uint16_t s = wire.GetSequence();
    std::vector<std::unique_ptr<CSCTPPacket>> ready;
    uint8_t flag = 0;
    bool next = false;  // the next one in order with nothing held: delivered from the wire
    {
        CAutoLock g(&m_reorderLock);
        // Sequence 0 opens the stream. Packets that overtook it are held until it comes.
        if (!m_started && s == 0) {
            m_started = true;
            m_lastDelivered = 0xFFFF;
        }
        if (m_started && s == static_cast<uint16_t>(m_lastDelivered + 1) && m_reorder.empty()) {
            // The usual case: in order with nothing waiting, so no copy is made.
            m_lastDelivered = s;
            next = true;
            flag = 1;
        } else if (m_started && (s == m_lastDelivered || (static_cast<uint16_t>(s - m_lastDelivered) & 0x8000))) {
            // A duplicate is answered again, since the first answer may have been lost. With 5
            // delivered last, s = 3 gives 3 - 5 = 0xFFFE, whose high bit marks it as old.
            flag = 1;
        } else {
            bool held = false;
            // Finds the first held packet that comes after s, or the end. Inserting there keeps
            // the list in sequence order, which the delivery loop relies on.
            auto pos = m_reorder.end();
            for (auto it = m_reorder.begin(); it != m_reorder.end(); ++it) {
                const uint16_t t = (*it)->GetSequence();
                if (t == s) {
                    held = true;
                    break;
                }
                if (pos == m_reorder.end() && t != s && AtOrBefore(s, t)) pos = it;
            }
            if (!held) {
                // Hold at most the advertised window ahead of what was delivered.
                const uint16_t ahead = static_cast<uint16_t>(s - m_lastDelivered);
                // Dropped without an answer, so the peer sends it again later. Before the start,
                // with a window of 160, sequences 0 to 159 fit.
                if (ahead > m_recvWindow) return;
                // Nothing ahead: before the start, the sequence just before 0 (a leftover of
                // the peer's previous run). It is answered as held but never kept: it could
                // never be delivered and would block the front of the list for good.
                if (ahead != 0) {
                    auto copy = std::make_unique<CSCTPPacket>(wire);
                    if (!copy->IsValid()) return;  // the peer repeats it
                    m_reorder.insert(pos, std::move(copy));
                }
            }
            if (m_started) {
                // Delivers the run that has become complete. With 4 delivered and 6, 7 and 9 held,
                // the arrival of 5 releases 5, 6 and 7, while 9 goes on waiting.
                while (!m_reorder.empty() &&
                       m_reorder.front()->GetSequence() == static_cast<uint16_t>(m_lastDelivered + 1)) {
                    m_lastDelivered = m_reorder.front()->GetSequence();
                    ready.push_back(std::move(m_reorder.front()));
                    m_reorder.pop_front();
                }
                // 1 answers everything up to s; 0 says that s alone is held behind a gap.
                flag = AtOrBefore(s, m_lastDelivered) ? 1 : 0;
            }
        }
        // Due before the packets go on: a message they complete is answered ahead of it.
        if (m_batchedAcks) {
            // One cumulative answer covers many arrivals, so a flag is enough; held packets need
            // their sequences listed.
            if (flag == 1)
                m_cumulativeDue = true;
            else
                m_heldDue.push_back(s);
        }
    }
    // Outside m_reorderLock, because completing a message may flush acknowledgements, which takes
    // that lock, and runs the subclass's OnMessage.
    if (next) ReassemblePacket(wire);
    for (auto& p : ready) ReassemblePacket(*p);
    if (!m_batchedAcks) SendAck(flag, s);
}

bool CSCTPSession::FlushAcks() {
    bool cumulative;
    uint16_t last;
    std::vector<uint16_t> held;
    {
        CAutoLock g(&m_reorderLock);
        cumulative = m_cumulativeDue;
        m_cumulativeDue = false;
        // Takes the list and leaves an empty one, so the writes below run without the lock.
        held.swap(m_heldDue);
        last = m_lastDelivered;
        // What was delivered since it was held is answered by the cumulative one.
        if (m_started)
            held.erase(std::remove_if(held.begin(), held.end(), [&](uint16_t q) { return AtOrBefore(q, last); }),
                       held.end());
    }
    // The cumulative one first: a held one read before it would count against packets it frees.
    if (cumulative) SendAck(1, last);
    // With 7 delivered last and 9 held, the peer gets a cumulative 7 and then a single 9.
    for (uint16_t q : held) SendAck(0, q);
    return cumulative || !held.empty();
}

void CSCTPSession::ReassemblePacket(const CSCTPPacket& packet) {
    const int payload = packet.GetPacketDataLen() - CSCTPPacket::kHeader;
    if (payload <= 0 || m_bufferGone || m_broken) return;
    if (packet.GetBegin() && m_used > 0) return;
    // Checked before any bytes are copied, so the buffer grows no further than the channel's limit
    // needs.
    if (m_used + payload > static_cast<size_t>(m_maxMessage)) {
        // The peer overran the largest message this channel takes: the session ends.
        m_used = 0;
        m_broken = true;
        return;
    }
    if (m_used + payload + 64 > m_buffer.size()) {
        try {
            // Doubles so that long messages do not regrow it for each packet. The start size is
            // 65599: at 66000 bytes, 66064 no longer fits and the buffer becomes 132064.
            m_buffer.resize(2 * (m_used + payload) + 64);
        } catch (const std::bad_alloc&) {
            m_buffer.clear();
            m_used = 0;
            m_bufferGone = true;
            return;
        }
    }
    std::memcpy(m_buffer.data() + m_used, packet.GetPacketData() + CSCTPPacket::kHeader, payload);
    m_used += payload;
    if (packet.GetEnd()) {
        const size_t n = m_used;
        // Reset before the callback, so the next message starts at the front. It overwrites these
        // bytes, so OnMessage must copy what it wants to keep.
        m_used = 0;
        // OnAcksWritten lets the subclass push out the batch; CUdpMember flushes the relay there.
        if (m_batchedAcks && FlushAcks()) OnAcksWritten();
        OnMessage(m_buffer.data(), static_cast<int>(n));
    }
}

void CSCTPSession::OnAck(const CSCTPPacket& ack) {
    const uint8_t w = ack.GetWindowSize();
    const uint16_t a = ack.GetSequence();
    {
        CAutoLock g(&m_flightLock);
        // Values under 16 cannot be a real window, as SetReceiveWindow starts at 16; plain mode
        // then uses 16.
        m_peerWindow = w < 16 ? 16 : w;
        // A window of 16..160 whose low five bits read w holds at least this many.
        m_peerRoom = w < 16 ? w + 32 : w;
        // An acknowledgement restarts the quiet period, even one that names a packet no longer in
        // flight.
        m_quietSince = QZ_Base::GetTimestamp();
        m_probed = false;
        auto it = m_inFlight.begin();
        for (; it != m_inFlight.end(); ++it)
            if ((*it)->GetSequence() == a) break;
        if (it != m_inFlight.end()) {
            // Round trips are measured on packets sent once (a repeat's answer is ambiguous).
            if (m_burst && (*it)->TimesSent() == 1) SampleRtt(QZ_Base::GetTimestamp() - (*it)->LastSent());
            if (ack.GetFlag() == 1) {
                // Everything up to a: the list is in sequence order.
                const size_t freed = size_t(it - m_inFlight.begin()) + 1;
                // Frees packets up to and including a, also those not answered one by one.
                m_inFlight.erase(m_inFlight.begin(), it + 1);
                // With a window of 20, five freed packets add 5 / 20 = 0.25, so a full window
                // answered adds about 1.
                if (m_burst) {
                    // One more packet a round trip; the repair ends once its packets are answered.
                    m_sendWindow = std::min<double>(160, m_sendWindow + double(freed) / std::max(1.0, m_sendWindow));
                    if (m_repairing && AtOrBefore(m_repairEnd, a)) m_repairing = false;
                    // Two full windows answered without a loss: the next window the field
                    // may stand for.
                    m_cleanFreed += freed;
                    const unsigned room = RoomLocked();
                    // With a room of 40 the window must have filled it and 80 packets must be
                    // freed without a loss; the room then becomes 72. m_roomCeiling keeps it from
                    // returning to a size that led to a loss.
                    if (!m_repairing && m_roomFull && m_cleanFreed >= 2 * size_t(room) && room < 160 &&
                        m_roomSteps < m_roomCeiling) {
                        ++m_roomSteps;
                        m_cleanFreed = 0;
                        m_roomFull = false;
                    }
                }
            } else {
                (*it)->acked = true;
                if (m_burst) {
                    // Packets after a gap are held: the gap is sent again at once.
                    bool lost = false;
                    // Each held answer counts against the unanswered packets before it. If 5 is
                    // missing, the answer for 6 raises its count to 1 and the one for 7 to 2,
                    // which sends it again. Packets already repeated this way are left to Pump's
                    // timed check.
                    for (auto j = m_inFlight.begin(); j != it; ++j)
                        if (!(*j)->acked && ++(*j)->later >= 2 && !(*j)->Repeated()) {
                            (*j)->RepeatNow();
                            lost = true;
                        }
                    if (lost) OnLoss();
                }
            }
        }
    }
    // Called after the lock is released: CUdpMember pumps from here, and Pump takes m_flightLock
    // itself.
    OnAcknowledged();
}
