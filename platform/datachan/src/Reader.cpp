/*
 * Checks each relay frame and turns it into one Event. Control frames need their exact length;
 * data frames are joined until one comes without the more flag, and only then is a message handed
 * out. The partial message is kept between calls, so frames must be fed in the order received.
 */
#include "Reader.h"

#include "datachan/DataChannel.h"

namespace datachan {
namespace {
uint32_t Be32(const char* p) {
    // Unsigned first: a char above 0x7f may be negative and would spill ones into the higher
    // bytes.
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
        // Operation, flag and at least one byte of data, so 3 to 65538 bytes in all.
        if (length < 3 || length - 2 > int(kMaxChunk)) return false;
        const auto more = static_cast<uint8_t>(frame[1]);
        if (more > 1) return false;
        // The last joined message was handed out as a pointer into m_partial, so it is cleared
        // only when the next data frame comes.
        if (m_done) {
            m_partial.clear();
            m_done = false;
        }
        const size_t n = size_t(length - 2);
        // The limit of 16 MiB lets 256 full chunks pass and refuses a byte more.
        if (m_partial.size() + n > kMaxMessage) return false;
        if (!more && m_partial.empty()) {
            // A message in one frame is handed out where it lies.
            event.kind = Event::kMessage;
            event.message = frame + 2;
            event.size = n;
            return true;
        }
        // A file block is one chunk and its header: room for both at the first one.
        if (m_partial.empty()) m_partial.reserve(size_t(kMaxChunk) + 64);
        m_partial.append(frame + 2, n);
        if (more) return true;  // kNone: the message goes on
        event.kind = Event::kMessage;
        event.message = m_partial.data();
        event.size = m_partial.size();
        m_done = true;
        return true;
    }
    default:
        return false;
    }
}

}  // namespace datachan
