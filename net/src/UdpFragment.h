#pragma once
// Datagram fragments: cutting a message into them, and putting messages together again.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "netio/UdpClient.h"

namespace netio {

inline constexpr unsigned char kFragmentMagic[4] = {0x40, 0x25, 0x5E, 0x21};
inline constexpr size_t kMaxFragments = 65535;

// True when the datagram begins with the fragment magic (it is then never a plain datagram).
bool HasFragmentMagic(const char* data, size_t len);

struct FragmentHeader {
    uint32_t number = 0;
    uint16_t count = 0;
    uint16_t index = 0;
};
// The 12-byte header of a fragment.
void WriteFragmentHeader(char* out, const FragmentHeader& h);
// Checks a fragment: the magic, a count of at least 1, an index below it, a payload of
// 1 to 1024 bytes and exactly 1024 for every fragment but the last. False when any fails.
bool ParseFragment(const char* data, size_t len, FragmentHeader& h, const char*& payload, size_t& payloadLen);
// Number of fragments of a message of len bytes; 0 when it needs more than 65,535.
size_t FragmentCount(size_t len);

// Messages being put together, keyed by sender and message number. Used on one thread.
class CFragmentAssembler {
public:
    using Clock = std::chrono::steady_clock;

    explicit CFragmentAssembler(const UdpReassemblyLimits& limits) : m_limits(limits) {}

    // Takes one datagram that has the fragment magic. True when it completed a message,
    // which is then in message. Inconsistent, repeated and stale fragments are dropped.
    bool Feed(const char* data, size_t len, uint32_t ip, uint16_t port, Clock::time_point now,
              std::string& message);

    size_t Pending() const { return m_table.size(); }
    size_t HeldBytes() const { return m_heldBytes; }

private:
    struct Key {
        uint32_t ip;
        uint16_t port;
        uint32_t number;
        bool operator<(const Key& o) const {
            return ip != o.ip ? ip < o.ip : port != o.port ? port < o.port : number < o.number;
        }
    };
    struct Partial {
        uint16_t count = 0;
        std::map<uint16_t, std::string> parts;  // by index; a repeat is not taken again
        size_t bytes = 0;                       // payload bytes held
        Clock::time_point last;
    };
    using Table = std::map<Key, Partial>;

    void Expire(Clock::time_point now);
    // Drops the least recently fed message other than keep; false when there is none.
    bool DropOldest(const Table::iterator& keep);
    void Drop(Table::iterator it);

    const UdpReassemblyLimits m_limits;
    Table m_table;
    size_t m_heldBytes = 0;
    Clock::time_point m_nextSweep{};
};

}  // namespace netio
