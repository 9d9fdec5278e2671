#pragma once
// What a client makes of one frame from the relay.
#include <cstdint>
#include <string>

namespace datachan {

struct Event {
    enum Kind { kNone, kCreated, kJoined, kPeerJoined, kMessage, kKeepAlive, kClose };
    Kind kind = kNone;
    uint32_t value = 0;     // channel id, join result or close code
    std::string message;    // a whole message (kMessage)
};

// Joins data frames into messages. Feed gives false on a frame that breaks the rules
// (unknown operation, wrong length, a message over kMaxMessage); the link must then end.
class CReader {
public:
    bool Feed(const char* frame, int length, Event& event);

private:
    std::string m_partial;
};

}  // namespace datachan
