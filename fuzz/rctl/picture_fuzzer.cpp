// The viewer's reading of the picture channel. The input is a run of messages, each a 2-byte
// big-endian length and that many bytes; a real screen message and tile start the stream
// where the first input byte is odd, so that the tile path is reached in step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rctlwire/Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rctl::CPictureDecoder decoder;
    if (size && (data[0] & 1)) {
        rctl::CTileEncoder encoder;
        std::vector<uint32_t> px(64 * 64, 0x336699);
        rctl::Bytes msg = rctl::MakeScreenInfo(100, 70);
        decoder.Feed(msg.data(), msg.size());
        encoder.Encode(px.data(), 64, 0, 0, 64, 64, rctl::kQualityNormal, msg);
        if (decoder.Feed(msg.data(), msg.size()) != rctl::CPictureDecoder::Result::Tile) abort();
    }
    size_t pos = size ? 1 : 0;
    while (pos + 2 <= size) {
        size_t len = (size_t(data[pos]) << 8) | data[pos + 1];
        pos += 2;
        if (len > size - pos) len = size - pos;
        const auto r = decoder.Feed(data + pos, len);
        pos += len;
        // The picture always covers the whole screen it announces.
        if (r == rctl::CPictureDecoder::Result::Screen &&
            !rctl::ValidScreen(decoder.Width(), decoder.Height()))
            abort();
    }
    return 0;
}
