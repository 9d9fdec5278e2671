#include "Frame.h"

#include <algorithm>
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

int CFrame::UnitSize(const char* p, int avail) const {
    if (!m_validated) {
        if (avail < 8) return 0;
        const uint32_t n = ReadBE32(p + 4);
        return n > kMaxValidateLength ? -1 : static_cast<int>(8 + n);
    }
    if (avail < 4) return 0;
    const uint32_t l = ReadBE32(p);
    return l > kMaxFrameLength ? -1 : static_cast<int>(4 + l);
}

bool CFrame::Deliver(const char* unit, int size) {
    if (!m_validated) {
        if (!OnValidate(ReadBE32(unit), unit + 8, size - 8)) return false;
        m_validated = true;
        return true;
    }
    return OnFrame(unit + 4, size - 4);
}

bool CFrame::Hold(const char* data, int len) {
    const int64_t need = int64_t{m_used} + len;
    if (need > m_capacity) {
        // Held bytes never exceed one header or frame, so these sizes stay far below INT_MAX.
        const auto capacity = static_cast<int>(std::max<int64_t>(need, m_capacity ? 2 * int64_t{m_capacity} : 1024));
        auto* grown = new (std::nothrow) char[capacity];
        if (!grown) {
            Reset();
            return false;
        }
        if (m_used) std::memcpy(grown, m_buffer, static_cast<size_t>(m_used));
        delete[] m_buffer;
        m_buffer = grown;
        m_capacity = capacity;
    }
    std::memcpy(m_buffer + m_used, data, static_cast<size_t>(len));
    m_used += len;
    return true;
}

bool CFrame::Append(const char* data, int len) {
    if (!data || len <= 0) return false;
    // A unit begun earlier is completed first, taking from data only what it lacks.
    while (m_used > 0) {
        const int size = UnitSize(m_buffer, m_used);
        if (size < 0) return false;
        if (size > 0 && m_used == size) {
            m_used = 0;
            if (!Deliver(m_buffer, size)) return false;
            continue;
        }
        if (len == 0) return true;
        // Without its length yet: just enough bytes to read it.
        const int want = size == 0 ? (m_validated ? 4 : 8) - m_used : size - m_used;
        const int take = std::min(want, len);
        if (!Hold(data, take)) return false;
        data += take;
        len -= take;
    }
    // Whole units straight from the received bytes; only a partial one at the end is held.
    while (len > 0) {
        const int size = UnitSize(data, len);
        if (size < 0) return false;
        if (size == 0 || size > len) return Hold(data, len);
        if (!Deliver(data, size)) return false;
        data += size;
        len -= size;
    }
    return true;
}

}  // namespace netio
