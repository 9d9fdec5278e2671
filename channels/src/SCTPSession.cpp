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
    if (size < kHeader) size = kHeader;
    if (size <= kInline) {
        m_data = m_inline;
        std::memset(m_data, 0, size_t(size));
    } else {
        m_data = new (std::nothrow) char[size]();
        m_owns = m_data != nullptr;
    }
    m_len = m_data ? size : 0;
}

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
void CSCTPPacket::SetCommand(uint8_t c) {
    m_data[2] = static_cast<char>((static_cast<uint8_t>(m_data[2]) & ~0x1F) | (c & 0x1F));
}
uint8_t CSCTPPacket::GetWindowSize() const { return static_cast<uint8_t>(m_data[3]) >> 3; }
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

bool CSCTPPacket::ShouldBeResent(uint32_t now) {
    if (m_sent && now - m_lastSent < m_timeout) return false;
    if (m_sent) m_timeout = m_timeout * 2 > 1000 ? 1000 : m_timeout * 2;
    else m_timeout = 200;  // first transmission; the next one follows 200 ms later
    m_sent = true;
    m_lastSent = now;
    return true;
}

// ---- CSCTPSession ----

CSCTPSession::CSCTPSession() { m_ack.SetCommand(1); }

CSCTPSession::~CSCTPSession() { Stop(); }

bool CSCTPSession::Start() {
    try {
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
        m_peerWindow = 160;
    }
    {
        CAutoLock g(&m_reorderLock);
        m_started = false;
        m_lastDelivered = 0xFFFF;
    }
    m_ack.SetCommand(1);
    return m_ack.IsValid();
}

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
    CAutoLock g(&m_queueLock);
    for (auto& q : cut) m_queue.push_back(std::move(q));
    return true;
}

bool CSCTPSession::IsIdle() {
    {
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
    while (m_inFlight.size() < m_peerWindow) {
        auto p = TakeFromSendQueue();
        if (!p) break;
        p->SetSequence(m_nextSeq++);
        m_inFlight.push_back(std::move(p));
        if (!m_burst) break;
    }
    const uint32_t now = QZ_Base::GetTimestamp();
    const int most = m_burst ? static_cast<int>(std::max<size_t>(4, m_peerWindow)) : 4;
    int sent = 0;
    for (auto& p : m_inFlight) {
        if (sent == most) break;
        if (p->acked || !p->ShouldBeResent(now)) continue;
        TransmitPacket(*p);
        ++sent;
    }
    return sent > 0;
}

void CSCTPSession::SetReceiveWindow(unsigned value) { m_recvWindow = value < 16 ? 16 : value > 160 ? 160 : value; }

unsigned CSCTPSession::GetPeerWindow() {
    CAutoLock g(&m_flightLock);
    return m_peerWindow;
}

int CSCTPSession::GetInFlightCount() {
    CAutoLock g(&m_flightLock);
    return static_cast<int>(m_inFlight.size());
}

int CSCTPSession::GetHeldCount() {
    CAutoLock g(&m_reorderLock);
    return static_cast<int>(m_reorder.size());
}

void CSCTPSession::OnReceive(const char* data, int len) {
    if (!data || len < CSCTPPacket::kHeader) return;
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
    m_ack.SetWindowSize(static_cast<uint8_t>(m_recvWindow));
    WriteToWire(m_ack.GetPacketData(), m_ack.GetPacketDataLen());
}

void CSCTPSession::OnData(const char* data, int len) {
    if (len - CSCTPPacket::kHeader > kPayload) return;  // no peer of ours cuts larger
    if (m_broken) return;
    const CSCTPPacket wire(data, len);
    const uint16_t s = wire.GetSequence();
    std::vector<std::unique_ptr<CSCTPPacket>> ready;
    uint8_t flag = 0;
    bool next = false;  // the next one in order with nothing held: delivered from the wire
    {
        CAutoLock g(&m_reorderLock);
        if (!m_started && s == 0) {
            m_started = true;
            m_lastDelivered = 0xFFFF;
        }
        if (m_started && s == static_cast<uint16_t>(m_lastDelivered + 1) && m_reorder.empty()) {
            m_lastDelivered = s;
            next = true;
            flag = 1;
        } else if (m_started && (s == m_lastDelivered || (static_cast<uint16_t>(s - m_lastDelivered) & 0x8000))) {
            flag = 1;
        } else {
            bool held = false;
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
                if (ahead > m_recvWindow) return;
                auto copy = std::make_unique<CSCTPPacket>(wire);
                if (!copy->IsValid()) return;  // the peer repeats it
                m_reorder.insert(pos, std::move(copy));
            }
            if (m_started) {
                while (!m_reorder.empty() &&
                       m_reorder.front()->GetSequence() == static_cast<uint16_t>(m_lastDelivered + 1)) {
                    m_lastDelivered = m_reorder.front()->GetSequence();
                    ready.push_back(std::move(m_reorder.front()));
                    m_reorder.pop_front();
                }
                flag = AtOrBefore(s, m_lastDelivered) ? 1 : 0;
            }
        }
    }
    if (next) ReassemblePacket(wire);
    for (auto& p : ready) ReassemblePacket(*p);
    if (m_batchedAcks) {
        CAutoLock g(&m_reorderLock);
        if (flag == 1)
            m_cumulativeDue = true;
        else
            m_heldDue.push_back(s);
        return;
    }
    SendAck(flag, s);
}

bool CSCTPSession::FlushAcks() {
    bool cumulative;
    uint16_t last;
    std::vector<uint16_t> held;
    {
        CAutoLock g(&m_reorderLock);
        cumulative = m_cumulativeDue;
        m_cumulativeDue = false;
        held.swap(m_heldDue);
        last = m_lastDelivered;
        // What was delivered since it was held is answered by the cumulative one.
        if (m_started)
            held.erase(std::remove_if(held.begin(), held.end(), [&](uint16_t q) { return AtOrBefore(q, last); }),
                       held.end());
    }
    for (uint16_t q : held) SendAck(0, q);
    if (cumulative) SendAck(1, last);
    return cumulative || !held.empty();
}

void CSCTPSession::ReassemblePacket(const CSCTPPacket& packet) {
    const int payload = packet.GetPacketDataLen() - CSCTPPacket::kHeader;
    if (payload <= 0 || m_bufferGone || m_broken) return;
    if (packet.GetBegin() && m_used > 0) return;
    if (m_used + payload > static_cast<size_t>(m_maxMessage)) {
        // The peer overran the largest message this channel takes: the session ends.
        m_used = 0;
        m_broken = true;
        return;
    }
    if (m_used + payload + 64 > m_buffer.size()) {
        try {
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
        m_used = 0;
        OnMessage(m_buffer.data(), static_cast<int>(n));
    }
}

void CSCTPSession::OnAck(const CSCTPPacket& ack) {
    const uint8_t w = ack.GetWindowSize();
    const uint16_t a = ack.GetSequence();
    {
        CAutoLock g(&m_flightLock);
        m_peerWindow = w < 16 ? 16 : w;
        auto it = m_inFlight.begin();
        for (; it != m_inFlight.end(); ++it)
            if ((*it)->GetSequence() == a) break;
        if (it != m_inFlight.end()) {
            if (ack.GetFlag() == 1) {
                // Everything up to a: the list is in sequence order.
                m_inFlight.erase(m_inFlight.begin(), it + 1);
            } else {
                (*it)->acked = true;
            }
        }
    }
    OnAcknowledged();
}
