#pragma once
// G.729 Annex A frames: 80 samples of 16-bit PCM at 8000 Hz to 10 bytes (the parameters
// packed most significant bit first, RFC 3551 octets) and back. One coder state per object.
#include <cstdint>

struct bcg729EncoderChannelContextStruct_struct;
struct bcg729DecoderChannelContextStruct_struct;

namespace qzavengine {

constexpr int kG729FrameSamples = 80;
constexpr int kG729FrameBytes = 10;

class G729Encoder {
public:
    G729Encoder();
    ~G729Encoder();
    G729Encoder(const G729Encoder&) = delete;
    G729Encoder& operator=(const G729Encoder&) = delete;
    bool Valid() const { return m_ctx != nullptr; }
    // False (and zeroed bytes) without a coder state.
    bool Encode(const int16_t samples[kG729FrameSamples], uint8_t bytes[kG729FrameBytes]);
    // Back to the initial state.
    void Reset();

private:
    bcg729EncoderChannelContextStruct_struct* m_ctx;
};

class G729Decoder {
public:
    G729Decoder();
    ~G729Decoder();
    G729Decoder(const G729Decoder&) = delete;
    G729Decoder& operator=(const G729Decoder&) = delete;
    bool Valid() const { return m_ctx != nullptr; }
    // The bad-frame indication is always clear. False (and zeroed samples) without a state.
    bool Decode(const uint8_t bytes[kG729FrameBytes], int16_t samples[kG729FrameSamples]);
    void Reset();

private:
    bcg729DecoderChannelContextStruct_struct* m_ctx;
};

}  // namespace qzavengine
