#pragma once
// The Theora coders of the video path, on libtheora's classic interface. Headers are never
// sent: the decoder is primed from a local encoder of the same settings.
#include <cstdint>
#include <vector>

#include <theora/theora.h>

namespace qzavengine {

constexpr int kVideoWidth = 320;
constexpr int kVideoHeight = 240;
constexpr int kVideoFrameBytes = kVideoWidth * kVideoHeight * 3 / 2;  // 115,200
constexpr int kVideoSendBytes = 80000;
constexpr int kVideoPictureBytes = 300000;

// The encoder settings both ends share.
void FillTheoraInfo(theora_info& info, int width, int height);

class TheoraEncoder {
public:
    TheoraEncoder() = default;
    TheoraEncoder(const TheoraEncoder&) = delete;
    TheoraEncoder& operator=(const TheoraEncoder&) = delete;
    ~TheoraEncoder() { Clear(); }

    bool Init(int width, int height);
    void Clear();
    bool Ready() const { return m_ready; }
    int FrameBytes() const { return m_width * m_height * 3 / 2; }
    // One packed I420 picture of the encoder's size into `out` (at most kVideoSendBytes);
    // false when it does not encode or does not fit.
    bool Encode(const uint8_t* picture, int length, std::vector<uint8_t>& out);

private:
    int m_width = 0, m_height = 0;
    theora_info m_info{};
    theora_state m_state{};
    theora_comment m_comment{};
    bool m_ready = false;
};

class TheoraDecoder {
public:
    TheoraDecoder() = default;
    TheoraDecoder(const TheoraDecoder&) = delete;
    TheoraDecoder& operator=(const TheoraDecoder&) = delete;
    ~TheoraDecoder() { Clear(); }

    bool Init(int width, int height);
    void Clear();
    bool Ready() const { return m_ready; }
    // Decodes one packet into `picture` (`capacity` bytes) as packed I420; the picture's
    // length, or 0 when the packet does not decode or the picture does not fit.
    int Decode(const uint8_t* data, int length, uint8_t* picture, int capacity, int* width, int* height);

private:
    theora_info m_info{};
    theora_state m_state{};
    theora_comment m_comment{};
    bool m_infoSet = false;
    bool m_ready = false;
};

}  // namespace qzavengine
