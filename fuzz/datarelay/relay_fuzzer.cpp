// The relay's side: byte streams of a few links, cut by the input's own bytes, through the
// stream reader and the channel rules. Every output goes to a link that exists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "datarelay/DataRelay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    datarelay::RelayCore core;
    uint32_t next = 1;
    core.idSource = [&] { return next++ % 4; };  // collisions and the refused 0 too
    std::map<uint64_t, datarelay::StreamReader> readers;
    std::map<uint64_t, bool> live;
    size_t pos = 0;
    while (pos + 2 <= size) {
        const uint64_t link = 1 + data[pos] % 4;
        const size_t len = std::min<size_t>(data[pos + 1], size - pos - 2);
        pos += 2;
        std::vector<datarelay::RelayCore::Out> outs;
        if (len == 0) {
            core.OnGone(link, outs);
            readers.erase(link);
            live[link] = false;
        } else {
            live[link] = true;
            const bool ok = readers[link].Feed(reinterpret_cast<const char*>(data + pos), len,
                                               [&](const char* f, size_t n) { core.OnFrame(link, f, n, outs); });
            if (!ok) {
                core.OnGone(link, outs);
                readers.erase(link);
                live[link] = false;
            }
        }
        for (const auto& o : outs)
            if (o.link < 1 || o.link > 4) std::abort();
        pos += len;
    }
    return 0;
}
