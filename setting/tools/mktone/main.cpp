// qz_mktone <file.wav> <start Hz> <end Hz> <milliseconds>: a short 16-bit mono tone at
// 22,050 Hz gliding from the first frequency to the second, faded in and out.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// WAV numbers are little-endian, so the low byte goes first whatever the host's order: 22050, or
// 0x5622, is written as 22 56.
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, uint16_t(v));
    Put16(b, uint16_t(v >> 16));
}
// Copies exactly four characters without the terminator, so the tag must have at least four.
void PutTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <file.wav> <start Hz> <end Hz> <milliseconds>\n", argv[0]);
        return 2;
    }
    const double f0 = std::atof(argv[2]), f1 = std::atof(argv[3]);
    const int ms = std::atoi(argv[4]);
    const int rate = 22050;
    const int n = rate * ms / 1000;
    // atof and atoi give 0 for text that is no number, so such arguments are refused here too.
    if (n <= 0 || f0 <= 0 || f1 <= 0) return 2;
    std::vector<uint8_t> pcm;
    double phase = 0;
    const int fade = rate / 100;  // 10 ms
    for (int i = 0; i < n; ++i) {
        const double f = f0 + (f1 - f0) * i / n;
        // The phase is summed step by step, so the wave stays continuous while the frequency
        // changes.
        phase += 2 * M_PI * f / rate;
        double gain = 0.4;
        // The fade lasts 220 samples; at sample 110 the gain is halved.
        if (i < fade) gain *= double(i) / fade;
        if (n - i < fade) gain *= double(n - i) / fade;
        Put16(pcm, uint16_t(int16_t(std::lround(std::sin(phase) * gain * 32767))));
    }
    std::vector<uint8_t> file;
    PutTag(file, "RIFF");
    // 36 is the header after this field: 4 + 24 + 8 bytes.
    Put32(file, uint32_t(36 + pcm.size()));
    PutTag(file, "WAVE");
    PutTag(file, "fmt ");
    Put32(file, 16);
    Put16(file, 1);
    Put16(file, 1);
    Put32(file, rate);
    Put32(file, rate * 2);
    Put16(file, 2);
    Put16(file, 16);
    PutTag(file, "data");
    Put32(file, uint32_t(pcm.size()));
    file.insert(file.end(), pcm.begin(), pcm.end());
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose runs even after a short write, and its own failure counts as well.
    return std::fclose(out) == 0 && ok ? 0 : 1;
}
