/*
 * Adds bytes to a current window and, once that window has run out, keeps it with its real
 * duration as the previous one, so the rate averages over both.
 */
#include "RateMeter.h"

#include "qzbase/ServerTime.h"

namespace xferlib {

void CRateMeter::Roll(uint32_t now) {
    const uint32_t elapsed = now - m_begin;
    if (elapsed <= m_window * 1000) return;
    m_previous = m_current;
    m_previousMs = elapsed;
    m_current = 0;
    m_begin = now;
}

void CRateMeter::Add(uint64_t bytes) {
    const uint32_t now = QZ_Base::GetTimestamp();
    if (!m_started) {
        m_started = true;
        m_begin = now;
    }
    Roll(now);
    m_current += bytes;
}

float CRateMeter::Rate() {
    if (!m_started) return 0.0f;
    const uint32_t now = QZ_Base::GetTimestamp();
    Roll(now);
    // Whole seconds, rounded down: 5200 ms plus 900 ms divides by 6.
    const uint32_t seconds = (m_previousMs + (now - m_begin)) / 1000;
    if (seconds == 0) return 0.0f;
    return static_cast<float>((m_current + m_previous) / 1024.0 / seconds);
}

}  // namespace xferlib
