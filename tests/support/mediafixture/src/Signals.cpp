#include "mediafixture/Signals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mediafixture {

namespace {
constexpr double kPi = 3.14159265358979323846;
int16_t Clamp(double v) { return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))); }
}  // namespace

Pcm Tone::Next(size_t samples) {
    Pcm out(samples);
    double step = 2 * kPi * m_frequency / m_rate;
    for (auto& s : out) {
        s = Clamp(m_amplitude * std::sin(m_phase));
        m_phase = std::fmod(m_phase + step, 2 * kPi);
    }
    return out;
}

double SpeechLike::Random() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return (m_state / 4294967296.0) * 2 - 1;
}

Pcm SpeechLike::Next(size_t samples) {
    Pcm out(samples);
    for (auto& s : out) {
        double t = static_cast<double>(m_t++) / m_rate;
        // Syllables of about 200 ms, a pitch gliding around 140 Hz.
        double envelope = 0.55 + 0.45 * std::sin(2 * kPi * 4.7 * t) * std::sin(2 * kPi * 1.3 * t + 0.4);
        double pitch = 140 + 25 * std::sin(2 * kPi * 0.8 * t);
        double voiced = std::sin(2 * kPi * pitch * t) + 0.5 * std::sin(4 * kPi * pitch * t + 0.3) +
                        0.25 * std::sin(6 * kPi * pitch * t + 1.1);
        m_low = 0.8 * m_low + 0.2 * Random();
        s = Clamp(m_amplitude * envelope * (0.6 * voiced + 0.8 * m_low));
    }
    return out;
}

std::vector<uint8_t> Bytes(const Pcm& pcm) {
    std::vector<uint8_t> b(pcm.size() * 2);
    std::memcpy(b.data(), pcm.data(), b.size());
    return b;
}

Pcm Samples(const uint8_t* data, size_t length) {
    Pcm p(length / 2);
    std::memcpy(p.data(), data, p.size() * 2);
    return p;
}

double Rms(const Pcm& pcm, size_t from, size_t to) {
    to = std::min(to, pcm.size());
    if (from >= to) return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(pcm[i]) * pcm[i];
    return std::sqrt(sum / double(to - from));
}

double ToneLevel(const Pcm& pcm, double frequency, int rate, size_t from, size_t to) {
    to = std::min(to, pcm.size());
    if (from >= to) return 0;
    double w = 2 * kPi * frequency / rate, coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to; ++i) {
        double s0 = pcm[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(to - from);
}

double BestCorrelation(const Pcm& a, const Pcm& b, int maxLag) {
    double best = -1;
    for (int lag = 0; lag <= maxLag; ++lag) {
        size_t n = std::min(a.size(), b.size() > size_t(lag) ? b.size() - lag : 0);
        if (n == 0) break;
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < n; ++i) {
            double x = a[i], y = b[i + lag];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

}  // namespace mediafixture
