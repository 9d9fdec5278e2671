#pragma once
// Transfer rate over a sliding window on the millisecond clock.
#include <cstdint>

namespace xferlib {

class CRateMeter {
public:
    explicit CRateMeter(uint32_t windowSeconds = 5) : m_window(windowSeconds) {}
    // Counts bytes; the first count starts the meter.
    void Add(uint64_t bytes);
    // KiB per second over the current and the previous window; 0 before the first count.
    float Rate();

private:
    void Roll(uint32_t now);

    uint32_t m_window;
    bool m_started = false;
    uint32_t m_begin = 0;
    uint64_t m_current = 0;
    uint64_t m_previous = 0;
    uint32_t m_previousMs = 0;
};

}  // namespace xferlib
