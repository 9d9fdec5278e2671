#include "G729Codec.h"

#include <cstring>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace qzavengine {

G729Encoder::G729Encoder() : m_ctx(initBcg729EncoderChannel(0)) {}

G729Encoder::~G729Encoder() {
    if (m_ctx) closeBcg729EncoderChannel(m_ctx);
}

void G729Encoder::Reset() {
    if (m_ctx) closeBcg729EncoderChannel(m_ctx);
    m_ctx = initBcg729EncoderChannel(0);
}

bool G729Encoder::Encode(const int16_t samples[kG729FrameSamples], uint8_t bytes[kG729FrameBytes]) {
    std::memset(bytes, 0, kG729FrameBytes);
    if (!m_ctx) return false;
    uint8_t length = 0;
    bcg729Encoder(m_ctx, samples, bytes, &length);
    return length == kG729FrameBytes;
}

G729Decoder::G729Decoder() : m_ctx(initBcg729DecoderChannel()) {}

G729Decoder::~G729Decoder() {
    if (m_ctx) closeBcg729DecoderChannel(m_ctx);
}

void G729Decoder::Reset() {
    if (m_ctx) closeBcg729DecoderChannel(m_ctx);
    m_ctx = initBcg729DecoderChannel();
}

bool G729Decoder::Decode(const uint8_t bytes[kG729FrameBytes], int16_t samples[kG729FrameSamples]) {
    if (!m_ctx) {
        std::memset(samples, 0, kG729FrameSamples * sizeof(int16_t));
        return false;
    }
    bcg729Decoder(m_ctx, bytes, kG729FrameBytes, 0, 0, 0, samples);
    return true;
}

}  // namespace qzavengine
