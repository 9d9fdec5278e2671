#include "Frame.h"

#include <cstring>
#include <new>

#include "netio/TcpClient.h"

namespace netio {

void CFrame::Reset() {
    delete[] m_buffer;
    m_buffer = nullptr;
    m_capacity = 0;
    m_used = 0;
    m_validated = false;
}

bool CFrame::Append(const char* data, int len) {
    if (!data || len <= 0) return false;
    // Held bytes never exceed one header or frame, so these sizes stay far below INT_MAX.
    const int64_t need = int64_t{m_used} + len;
    if (!m_buffer) {
        const int capacity = len > 512 ? 2 * len : 1024;
        m_buffer = new (std::nothrow) char[capacity];
        if (!m_buffer) return false;
        m_capacity = capacity;
    } else if (need > m_capacity) {
        const auto capacity = static_cast<int>(2 * need);
        auto* grown = new (std::nothrow) char[capacity];
        if (!grown) {
            Reset();
            return false;
        }
        std::memcpy(grown, m_buffer, static_cast<size_t>(m_used));
        delete[] m_buffer;
        m_buffer = grown;
        m_capacity = capacity;
    }
    std::memcpy(m_buffer + m_used, data, static_cast<size_t>(len));
    m_used += len;

    const char* cursor = m_buffer;
    int remaining = m_used;
    if (!m_validated) {
        if (remaining < 8) return true;
        const uint32_t type = ReadBE32(cursor);
        const uint32_t n = ReadBE32(cursor + 4);
        if (n > kMaxValidateLength) return false;
        if (uint32_t(remaining - 8) < n) return true;
        if (!OnValidate(type, cursor + 8, static_cast<int>(n))) return false;
        m_validated = true;
        cursor += 8 + n;
        remaining -= static_cast<int>(8 + n);
    }
    while (remaining >= 4) {
        const uint32_t l = ReadBE32(cursor);
        if (l > kMaxFrameLength) return false;
        if (uint32_t(remaining - 4) < l) break;
        if (!OnFrame(cursor + 4, static_cast<int>(l))) return false;
        cursor += 4 + l;
        remaining -= static_cast<int>(4 + l);
    }
    if (remaining > 0 && cursor != m_buffer) std::memmove(m_buffer, cursor, static_cast<size_t>(remaining));
    m_used = remaining;
    return true;
}

}  // namespace netio
