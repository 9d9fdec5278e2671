#pragma once
// The overlay-state pipe: where it lives and the bytes that cross it. Plain C++ with no
// library of the client, shared by the server and the file-manager extension that asks it.
//
// A client connects to a SOCK_SEQPACKET Unix socket and then sends requests and reads
// replies alternately, one message each. A request is 528 bytes: a 32-bit value the server
// ignores, the item's full path in UTF-16LE up to a NUL (at most 260 units before it) and
// two bytes of padding. A reply is 10 bytes: the state as ASCII digits, the rest NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace qzcloud::iconpipe {

constexpr size_t kRequestSize = 528;
constexpr size_t kPathOffset = 4;
constexpr size_t kPathBytes = 522;
constexpr size_t kMaxPathUnits = 260;
constexpr size_t kReplySize = 10;
constexpr const char* kPipeName = "QZFileIconPipe";

// Overlay states.
enum State : int { kNone = 0, kUpdating = 2, kLocked = 3, kSynced = 4 };

// The folder of the client's runtime files: $XDG_RUNTIME_DIR/qz, else /tmp/qz-<uid>.
inline std::string RuntimeFolder() {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v) {
        std::string dir(v);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir + "/qz";
    }
    return "/tmp/qz-" + std::to_string(::getuid());
}

inline std::string PipePath() { return RuntimeFolder() + "/" + kPipeName; }

// The path of a request of `length` bytes: from byte 4 up to the first NUL unit within the
// bytes received. False (answered 0) when the request is longer than 528 bytes, too short
// to hold a path, or holds no NUL.
inline bool ReadRequestPath(const uint8_t* data, size_t length, std::u16string& path) {
    path.clear();
    if (!data || length > kRequestSize || length < kPathOffset + 2) return false;
    for (size_t at = kPathOffset; at + 1 < length && at < kPathOffset + kPathBytes; at += 2) {
        const char16_t unit = char16_t(data[at] | (data[at + 1] << 8));
        if (unit == 0) return true;
        path.push_back(unit);
    }
    path.clear();
    return false;
}

// A request for `path`; false when the path is longer than 260 units or holds a NUL.
inline bool MakeRequest(const std::u16string& path, uint8_t (&out)[kRequestSize], uint32_t value = 0) {
    for (auto& b : out) b = 0;
    if (path.size() > kMaxPathUnits) return false;
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(value >> (8 * i));
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == 0) return false;
        out[kPathOffset + 2 * i] = uint8_t(path[i] & 0xff);
        out[kPathOffset + 2 * i + 1] = uint8_t(path[i] >> 8);
    }
    return true;
}

inline void MakeReply(int state, uint8_t (&out)[kReplySize]) {
    for (auto& b : out) b = 0;
    const std::string digits = std::to_string(state);
    for (size_t i = 0; i < digits.size() && i < kReplySize; ++i) out[i] = uint8_t(digits[i]);
}

// The state of a reply; -1 when it is not a reply.
inline int ParseReply(const uint8_t* data, size_t length) {
    if (!data || length != kReplySize || data[0] < '0' || data[0] > '9') return -1;
    int state = 0;
    size_t i = 0;
    for (; i < kReplySize && data[i] >= '0' && data[i] <= '9'; ++i) state = state * 10 + (data[i] - '0');
    for (; i < kReplySize; ++i)
        if (data[i] != 0) return -1;
    return state;
}

}  // namespace qzcloud::iconpipe
