// The host's reading of both channels it receives: update requests on the picture channel
// and pointer, key and quality messages on the input channel. The input is a run of
// messages, each a 2-byte big-endian length and that many bytes; whatever is read must
// build back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rctlwire/Wire.h"

namespace {

void Same(const rctl::Bytes& built, const uint8_t* data, size_t len) {
    if (built.size() != len || std::memcmp(built.data(), data, len) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t pos = 0;
    while (pos + 2 <= size) {
        size_t len = (size_t(data[pos]) << 8) | data[pos + 1];
        pos += 2;
        if (len > size - pos) len = size - pos;
        const uint8_t* msg = data + pos;
        pos += len;
        if (auto full = rctl::ParseUpdateRequest(msg, len)) Same(rctl::MakeUpdateRequest(*full), msg, len);
        const auto in = rctl::ParseInputMessage(msg, len);
        if (!in) continue;
        switch (in->kind) {
        case rctl::InputMessage::Pointer:
            Same(rctl::MakePointer(in->x, in->y, in->buttons, in->wheel, in->hwheel), msg, len);
            break;
        case rctl::InputMessage::Key:
            Same(rctl::MakeKey(in->keysym, in->down), msg, len);
            break;
        case rctl::InputMessage::Quality:
            if (!rctl::ValidQuality(in->level)) abort();
            Same(rctl::MakeQuality(in->level), msg, len);
            break;
        }
    }
    return 0;
}
