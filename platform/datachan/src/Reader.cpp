#include "Reader.h"

#include "datachan/DataChannel.h"

namespace datachan {
namespace {
uint32_t Be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}
}  // namespace

bool CReader::Feed(const char* frame, int length, Event& event) {
    event = Event{};
    if (!frame || length < 1) return false;
    const auto op = static_cast<uint8_t>(frame[0]);
    switch (op) {
    case kOpCreated:
        if (length != 5) return false;
        event.kind = Event::kCreated;
        event.value = Be32(frame + 1);
        return true;
    case kOpJoined:
        if (length != 2 || static_cast<uint8_t>(frame[1]) > 1) return false;
        event.kind = Event::kJoined;
        event.value = static_cast<uint8_t>(frame[1]);
        return true;
    case kOpPeerJoined:
        if (length != 1) return false;
        event.kind = Event::kPeerJoined;
        return true;
    case kOpKeepAlive:
        if (length != 1) return false;
        event.kind = Event::kKeepAlive;
        return true;
    case kOpClose:
        if (length != 5) return false;
        event.kind = Event::kClose;
        event.value = Be32(frame + 1);
        return true;
    case kOpData: {
        if (length < 3 || length - 2 > int(kMaxChunk)) return false;
        const auto more = static_cast<uint8_t>(frame[1]);
        if (more > 1) return false;
        const size_t n = size_t(length - 2);
        if (m_partial.size() + n > kMaxMessage) return false;
        m_partial.append(frame + 2, n);
        if (more) return true;  // kNone: the message goes on
        event.kind = Event::kMessage;
        event.message.swap(m_partial);
        m_partial.clear();
        return true;
    }
    default:
        return false;
    }
}

}  // namespace datachan
