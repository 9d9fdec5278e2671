// The client's reader of relay frames: the input is a run of frames, each a 2-byte length
// and its bytes. A refused frame ends the link, so the reader is then dropped and a fresh
// one takes the rest; no message is ever longer than the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Reader.h"
#include "datachan/DataChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    datachan::CReader reader;
    size_t pos = 0;
    while (pos + 2 <= size) {
        const size_t len = std::min<size_t>((size_t(data[pos]) << 8) | data[pos + 1], size - pos - 2);
        pos += 2;
        datachan::Event ev;
        if (!reader.Feed(reinterpret_cast<const char*>(data + pos), int(len), ev)) {
            reader = datachan::CReader();
        } else if (ev.kind == datachan::Event::kMessage && (ev.size > datachan::kMaxMessage || (ev.size && !ev.message))) {
            std::abort();
        }
        pos += len;
    }
    return 0;
}
