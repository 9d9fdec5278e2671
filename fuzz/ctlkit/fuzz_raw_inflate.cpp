// Raw deflate data through the chunked reader. The first 4 bytes (little-endian) give the
// size expected, capped; the next byte the read step; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ctlkit/RawDeflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    unsigned expected = unsigned(data[0]) | unsigned(data[1]) << 8 | unsigned(data[2]) << 16 | unsigned(data[3]) << 24;
    expected %= 1u << 20;
    const unsigned step = data[4] ? data[4] * 257u : 65536u;
    ctlkit::CRawDeflateReader reader;
    if (!reader.Open(data + 5, unsigned(size - 5), expected)) std::abort();
    std::vector<unsigned char> out(step);
    unsigned total = 0;
    for (;;) {
        const unsigned before = reader.Remaining();
        const unsigned n = reader.Read(out.data(), step);
        if (n == 0) break;
        if (n > step || n > before || reader.Remaining() != before - n) std::abort();
        total += n;
    }
    if (total > expected) std::abort();
    reader.Close();
    return 0;
}
