#pragma once
// Echo cancelling and preprocessing of one capture frame: 480 samples at 8000 Hz with a filter
// of 8000 samples (one second of echo tail); the preprocessor also suppresses residual echo.
#include <cstdint>

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace qzavengine {

constexpr int kDspFrameSamples = 480;
constexpr int kEchoTailSamples = 8000;
constexpr int kAudioRate = 8000;

class EchoCanceller {
public:
    EchoCanceller();
    ~EchoCanceller();
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;
    bool Valid() const { return m_echo && m_pre; }
    // `captured` and `played` one frame each; `out` the cleaned frame. False (out untouched)
    // without both states.
    bool Process(const int16_t* captured, const int16_t* played, int16_t* out);

private:
    SpeexEchoState_* m_echo;
    SpeexPreprocessState_* m_pre;
};

}  // namespace qzavengine
