#pragma once
// What a client makes of one frame from the relay.
#include <cstdint>
#include <string>

namespace datachan {

struct Event {
    enum Kind { kNone, kCreated, kJoined, kPeerJoined, kMessage, kKeepAlive, kClose };
    Kind kind = kNone;
    uint32_t value = 0;     // channel id, join result or close code
    // A whole message (kMessage): in the frame itself when it came in one, else in the
    // reader; valid until the next Feed.
    const char* message = nullptr;
    size_t size = 0;
};

// Joins data frames into messages. Feed gives false on a frame that breaks the rules
// (unknown operation, wrong length, a message over kMaxMessage); the link must then end.
class CReader {
public:
    bool Feed(const char* frame, int length, Event& event);

private:
    // The message being joined; its room is kept from one message to the next.
    std::string m_partial;
    bool m_done = false;  // m_partial holds a message already handed out
};

}  // namespace datachan
