/*
 * Writes and checks fragment headers and rebuilds messages from fragments that may come in any
 * order. Feed parses a datagram, sweeps stale entries, finds or starts the entry in m_table and
 * hands out the message once every index is there. m_heldBytes must stay the sum of bytes over all
 * entries, so entries leave the table through Drop alone.
 */
#include "UdpFragment.h"

#include <cstring>

#include "Frame.h"

namespace netio {

bool HasFragmentMagic(const char* data, size_t len) {
    return len >= sizeof kFragmentMagic && std::memcmp(data, kFragmentMagic, sizeof kFragmentMagic) == 0;
}

void WriteFragmentHeader(char* out, const FragmentHeader& h) {
    std::memcpy(out, kFragmentMagic, sizeof kFragmentMagic);
    WriteBE32(out + 4, h.number);
    out[8] = char(h.count >> 8);
    out[9] = char(h.count & 0xFF);
    out[10] = char(h.index >> 8);
    out[11] = char(h.index & 0xFF);
}

bool ParseFragment(const char* data, size_t len, FragmentHeader& h, const char*& payload, size_t& payloadLen) {
    if (len < kFragmentHeader || !HasFragmentMagic(data, len)) return false;
    const auto* u = reinterpret_cast<const unsigned char*>(data);
    h.number = ReadBE32(data + 4);
    // Unsigned bytes keep the shift free of sign extension: 0x01 0x02 gives 258.
    h.count = uint16_t((u[8] << 8) | u[9]);
    h.index = uint16_t((u[10] << 8) | u[11]);
    payload = data + kFragmentHeader;
    payloadLen = len - kFragmentHeader;
    if (h.count == 0 || h.index >= h.count) return false;
    if (payloadLen == 0 || payloadLen > kFragmentPayload) return false;
    return h.index + 1 == h.count || payloadLen == kFragmentPayload;
}

size_t FragmentCount(size_t len) {
    // Rounds up: 1024 bytes give 1 fragment and 1025 give 2. An empty message gives 0, the same
    // answer as one that is too long.
    const size_t count = (len + kFragmentPayload - 1) / kFragmentPayload;
    return count > kMaxFragments ? 0 : count;
}

bool CFragmentAssembler::Feed(const char* data, size_t len, uint32_t ip, uint16_t port, Clock::time_point now,
                              std::string& message) {
    FragmentHeader h;
    const char* payload = nullptr;
    size_t payloadLen = 0;
    if (!ParseFragment(data, len, h, payload, payloadLen)) return false;
    Expire(now);
    if (h.count == 1) {
        message.assign(payload, payloadLen);
        return true;
    }
    // A message that could never be held whole is not started.
    if (size_t(h.count - 1) * kFragmentPayload + 1 > m_limits.maxBytes) return false;

    const Key key{ip, port, h.number};
    auto it = m_table.find(key);
    if (it == m_table.end()) {
        // Passing end() spares no entry. If the table is still full after this loop, the limit is
        // 0.
        while (m_table.size() >= m_limits.maxMessages && DropOldest(m_table.end())) {
        }
        if (m_table.size() >= m_limits.maxMessages) return false;
        it = m_table.emplace(key, Partial{}).first;
        it->second.count = h.count;
    }
    Partial& p = it->second;
    // A repeat or a differing count leaves the entry as it was, without renewing last.
    if (p.count != h.count || p.parts.count(h.index)) return false;
    // Erasing other map entries leaves it and p valid. When this message alone is left and still
    // does not fit, it is given up too.
    while (m_heldBytes + payloadLen > m_limits.maxBytes && DropOldest(it)) {
    }
    if (m_heldBytes + payloadLen > m_limits.maxBytes) {
        Drop(it);
        return false;
    }
    p.parts.emplace(h.index, std::string(payload, payloadLen));
    p.bytes += payloadLen;
    p.last = now;
    m_heldBytes += payloadLen;
    // Indexes are unique and below count, so equal sizes mean no gap, and the map's order is the
    // message's order.
    if (p.parts.size() < p.count) return false;

    message.clear();
    message.reserve(p.bytes);
    for (const auto& part : p.parts) message += part.second;
    Drop(it);
    return true;
}

void CFragmentAssembler::Expire(Clock::time_point now) {
    if (now < m_nextSweep || m_limits.timeout.count() <= 0) return;
    // Sweeps are at least a quarter of the timeout apart, so with 4 s an entry can linger for
    // about 5 s, or longer while no fragments arrive.
    m_nextSweep = now + std::max<Clock::duration>(m_limits.timeout / 4, std::chrono::milliseconds(1));
    for (auto it = m_table.begin(); it != m_table.end();) {
        // Drop invalidates it, so the successor is taken first.
        auto next = std::next(it);
        if (now - it->second.last >= m_limits.timeout) Drop(it);
        it = next;
    }
}

bool CFragmentAssembler::DropOldest(const Table::iterator& keep) {
    auto oldest = m_table.end();
    for (auto it = m_table.begin(); it != m_table.end(); ++it)
        if (it != keep && (oldest == m_table.end() || it->second.last < oldest->second.last)) oldest = it;
    if (oldest == m_table.end()) return false;
    Drop(oldest);
    return true;
}

void CFragmentAssembler::Drop(Table::iterator it) {
    m_heldBytes -= it->second.bytes;
    m_table.erase(it);
}

}  // namespace netio
