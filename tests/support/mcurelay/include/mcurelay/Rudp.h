#pragma once
// The relay side of a reliable-UDP session, as the test relays speak it: 12-byte packets
// (sequence, command and flag, begin/end bits or the window), at most 1,040 payload bytes,
// cumulative acknowledgements, a resend after 150 ms.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace mcurelay {

class RudpEnd {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kPayload = 1040;
    static constexpr size_t kWindow = 64;

    // Cuts a message into packets waiting to be sent.
    void Queue(const std::string& message);
    // Packets to send now: new ones within the window, and (with `resend`) those unacknowledged
    // for 150 ms.
    std::vector<std::string> Due(bool resend);
    // A packet from the peer: an acknowledgement (returns nothing) or data (returns the
    // acknowledgement to send and fills `messages` with what completed).
    std::string OnPacket(const char* packet, size_t len, std::vector<std::string>& messages);
    size_t InFlight() const { return m_flight.size(); }

private:
    struct Flight {
        uint16_t seq;
        std::string packet;
        Clock::time_point sent;
        bool acked = false;
    };
    uint16_t m_nextSeq = 0;
    std::deque<Flight> m_flight;
    std::deque<std::string> m_waiting;
    bool m_started = false;
    uint16_t m_delivered = 0xFFFF;
    std::map<uint16_t, std::string> m_held;
    std::string m_assembling;
};

}  // namespace mcurelay
