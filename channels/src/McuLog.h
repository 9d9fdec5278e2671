#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "qzbase/AppLog.h"

class CLocalMCUManager;

namespace mcuchan::detail {
// Live managers, oldest first; under GroupLock.
std::vector<CLocalMCUManager*>& Managers();
// The library's logger, category "mcuchan".
CAppLog& Log();

// Dotted text of a host-order IPv4 number, without allocation.
struct Dotted {
    explicit Dotted(uint32_t ip) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    }
    char text[16];
};
}  // namespace mcuchan::detail
