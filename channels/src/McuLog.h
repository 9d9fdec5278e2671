#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "qzbase/AppLog.h"

class CLocalMCUManager;

namespace mcuchan::detail {
// Live managers, oldest first; under GroupLock.
std::vector<CLocalMCUManager*>& Managers();
// `group` when it is live, or (null) the default group's manager; null when gone. Under
// GroupLock.
CLocalMCUManager* GroupOf(CLocalMCUManager* group);
// The library's logger, category "mcuchan".
CAppLog& Log();

// Tells the peer-to-peer objects bound to `manager` that it is going.
void OrphanP2P(CLocalMCUManager* manager);

// Takes `item` out of `list` (under GroupLock).
template <class T>
void EraseOne(std::vector<T*>& list, T* item) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == item) {
            list.erase(it);
            return;
        }
}

// A probe or probe answer: the kind, then the user id in little-endian order.
inline void IdDatagram(uint8_t kind, uint32_t user, char out[5]) {
    out[0] = static_cast<char>(kind);
    for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<char>((user >> (8 * i)) & 0xFF);
}

// Dotted text of a host-order IPv4 number, without allocation.
struct Dotted {
    explicit Dotted(uint32_t ip) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    }
    char text[16];
};
}  // namespace mcuchan::detail
