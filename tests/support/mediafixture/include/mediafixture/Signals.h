#pragma once
// Synthetic 16-bit PCM and measures on it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mediafixture {

using Pcm = std::vector<int16_t>;

// A sine tone that continues its phase from one call to the next.
class Tone {
public:
    Tone(double frequency, double amplitude, int rate = 8000)
        : m_frequency(frequency), m_amplitude(amplitude), m_rate(rate) {}
    Pcm Next(size_t samples);

private:
    double m_frequency, m_amplitude;
    int m_rate;
    double m_phase = 0;
};

// Speech-like noise: shaped noise under a syllable envelope with a voiced (pitched) part.
class SpeechLike {
public:
    explicit SpeechLike(uint32_t seed, double amplitude = 6000, int rate = 8000)
        : m_state(seed ? seed : 1), m_amplitude(amplitude), m_rate(rate) {}
    Pcm Next(size_t samples);

private:
    double Random();
    uint32_t m_state;
    double m_amplitude;
    int m_rate;
    uint64_t m_t = 0;
    double m_low = 0;
};

inline Pcm Silence(size_t samples) { return Pcm(samples, 0); }

// Bytes of samples and back (host order, as the engine carries them).
std::vector<uint8_t> Bytes(const Pcm& pcm);
Pcm Samples(const uint8_t* data, size_t length);

double Rms(const Pcm& pcm, size_t from = 0, size_t to = SIZE_MAX);
// Amplitude of one frequency (Goertzel), comparable with a sine's amplitude.
double ToneLevel(const Pcm& pcm, double frequency, int rate = 8000, size_t from = 0, size_t to = SIZE_MAX);
// The largest normalised correlation of b against a over lags 0..maxLag (b later than a).
double BestCorrelation(const Pcm& a, const Pcm& b, int maxLag);

}  // namespace mediafixture
