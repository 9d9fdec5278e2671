#include "mcurelay/Rudp.h"

#include <algorithm>

namespace mcurelay {

void RudpEnd::Queue(const std::string& message) {
    for (size_t off = 0; off < message.size() || off == 0; off += kPayload) {
        const size_t n = std::min<size_t>(kPayload, message.size() - off);
        std::string p(12, '\0');
        p[0] = char(m_nextSeq >> 8);
        p[1] = char(m_nextSeq);
        ++m_nextSeq;
        p[3] = char((off == 0 ? 4 : 0) | (off + n == message.size() ? 2 : 0));
        p.append(message, off, n);
        m_waiting.push_back(std::move(p));
        if (message.empty()) break;
    }
}

std::vector<std::string> RudpEnd::Due(bool resend) {
    std::vector<std::string> out;
    const auto now = Clock::now();
    while (!m_flight.empty() && m_flight.front().acked) m_flight.pop_front();
    if (resend)
        for (auto& f : m_flight)
            if (!f.acked && now - f.sent > std::chrono::milliseconds(150)) {
                out.push_back(f.packet);
                f.sent = now;
            }
    while (m_flight.size() < kWindow && !m_waiting.empty()) {
        std::string p = std::move(m_waiting.front());
        m_waiting.pop_front();
        const uint16_t seq = uint16_t((uint8_t(p[0]) << 8) | uint8_t(p[1]));
        out.push_back(p);
        m_flight.push_back({seq, std::move(p), now});
    }
    return out;
}

std::string RudpEnd::OnPacket(const char* pk, size_t len, std::vector<std::string>& messages) {
    if (len < 12) return {};
    const uint16_t seq = uint16_t((uint8_t(pk[0]) << 8) | uint8_t(pk[1]));
    const uint8_t command = uint8_t(pk[2]) & 0x1F, flag = (uint8_t(pk[2]) >> 5) & 1;
    if (command == 1) {
        for (auto it = m_flight.begin(); it != m_flight.end(); ++it)
            if (it->seq == seq) {
                if (flag)
                    for (auto j = m_flight.begin(); j != it + 1; ++j) j->acked = true;
                else
                    it->acked = true;
                break;
            }
        return {};
    }
    if (command != 0) return {};
    if (!m_started) {
        if (seq != 0) return {};
        m_started = true;
    }
    const int16_t ahead = int16_t(uint16_t(seq - m_delivered));
    if (ahead > 0 && ahead <= 256)
        m_held.emplace(seq, std::string(pk + 12, len - 12) + char((uint8_t(pk[3]) >> 1) & 3));
    for (auto it = m_held.find(uint16_t(m_delivered + 1)); it != m_held.end();
         it = m_held.find(uint16_t(m_delivered + 1))) {
        std::string payload = std::move(it->second);
        m_held.erase(it);
        ++m_delivered;
        const uint8_t bits = uint8_t(payload.back());
        payload.pop_back();
        if (bits & 2) m_assembling.clear();  // begin
        m_assembling += payload;
        if (bits & 1) {  // end
            messages.push_back(std::move(m_assembling));
            m_assembling.clear();
        }
    }
    std::string ack(12, '\0');
    ack[2] = char(0x20 | 1);
    ack[3] = char(31 << 3);
    if (m_held.count(seq)) {
        ack[0] = char(seq >> 8);
        ack[1] = char(seq);
        ack[2] = char(1);
    } else {
        ack[0] = char(m_delivered >> 8);
        ack[1] = char(m_delivered);
    }
    return ack;
}

}  // namespace mcurelay
