// Writes the two rings of video calls into <program folder>/sound: "CallBack.wav", the caller's
// ring-back (a 425 Hz tone, one second on, four off) and "yinpin.wav", the incoming ring (two
// short bursts of 440 Hz over 480 Hz, then a pause). 8 kHz, 16-bit mono.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "waveplay/WaveFile.h"

namespace {

constexpr int kRate = 8000;
constexpr double kPi = 3.14159265358979323846;

// Tones of the frequencies mixed, with 10 ms ramps at both ends, then silence.
void Add(std::vector<int16_t>& out, std::vector<double> freqs, double onSeconds, double offSeconds) {
    const int on = int(onSeconds * kRate), ramp = kRate / 100;
    for (int i = 0; i < on; ++i) {
        double v = 0;
        for (double f : freqs) v += std::sin(2 * kPi * f * i / kRate);
        v /= double(freqs.size());
        const double edge = std::min({1.0, double(i) / ramp, double(on - 1 - i) / ramp});
        out.push_back(int16_t(std::lround(v * edge * 9000)));
    }
    out.insert(out.end(), size_t(offSeconds * kRate), 0);
}

bool Write(const std::string& path, const std::vector<int16_t>& samples) {
    const std::vector<uint8_t> bytes = waveplay::MakeWave(1, kRate, samples);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <sound folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<int16_t> back, ring;
    Add(back, {425}, 1.0, 4.0);
    Add(ring, {440, 480}, 0.4, 0.2);
    Add(ring, {440, 480}, 0.4, 2.0);
    if (!Write(dir + "/CallBack.wav", back) || !Write(dir + "/yinpin.wav", ring)) {
        std::fprintf(stderr, "cannot write the sounds into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
