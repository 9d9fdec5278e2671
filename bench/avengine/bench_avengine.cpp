// Speech coding, echo cancelling and video coding of the media engine, each against a baseline
// of the same run: coding against copying the same PCM or pictures, cancelling against the time
// the audio lasts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include <camgrab/VideoCapture.h>
#include <mediafixture/Signals.h>

#include "EchoCanceller.h"
#include "G729Codec.h"
#include "TheoraCoder.h"

namespace {

using namespace qzavengine;

mediafixture::Pcm Speech(size_t samples) {
    mediafixture::SpeechLike s(5);
    return s.Next(samples);
}

// Baseline: copying one frame's PCM in and out, what a codec-less path would do.
void BM_CopyFrame(benchmark::State& state) {
    auto pcm = Speech(8000);
    int16_t out[80];
    size_t f = 0;
    for (auto _ : state) {
        std::memcpy(out, &pcm[(f++ % 100) * 80], sizeof(out));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyFrame);

// One 10 ms frame encoded and decoded.
void BM_G729EncodeDecodeFrame(benchmark::State& state) {
    auto pcm = Speech(8000);
    G729Encoder enc;
    G729Decoder dec;
    uint8_t bytes[10];
    int16_t out[80];
    size_t f = 0;
    for (auto _ : state) {
        enc.Encode(&pcm[(f++ % 100) * 80], bytes);
        dec.Decode(bytes, out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_G729EncodeDecodeFrame);

// Echo cancelling and preprocessing of one capture (30 ms of audio in a 480-sample frame).
void BM_EchoCancelCapture(benchmark::State& state) {
    auto mic = Speech(8000 * 4), far = Speech(8000 * 4 + 17);
    EchoCanceller ec;
    int16_t in[480] = {}, played[480] = {}, out[480];
    size_t k = 0;
    for (auto _ : state) {
        size_t at = (k++ % 130) * 240;
        std::memcpy(in, &mic[at], 480);
        std::memcpy(played, &far[at], 480);
        ec.Process(in, played, out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["captures/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Seconds of audio handled per second: above 1 keeps up with the frame time.
    state.counters["x realtime"] = benchmark::Counter(double(state.iterations()) * 0.030, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EchoCancelCapture);

// ---- video: 30 frames of the moving test pattern at the size given ----

std::vector<std::vector<uint8_t>> Pattern(int w, int h) {
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 30; ++i) frames.push_back(camgrab::PatternSource::Frame(i, w, h).bytes);
    return frames;
}

// Baseline: copying each I420 picture once, as a coder-less path would hand it on.
void BM_CopyPicture(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    auto frames = Pattern(w, h);
    std::vector<uint8_t> out(frames[0].size());
    size_t f = 0;
    for (auto _ : state) {
        std::memcpy(out.data(), frames[f++ % frames.size()].data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyPicture)->Args({320, 240})->Args({640, 480});

void BM_TheoraEncode(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    auto frames = Pattern(w, h);
    TheoraEncoder enc;
    if (!enc.Init(w, h)) {
        state.SkipWithError("encoder");
        return;
    }
    std::vector<uint8_t> packet;
    size_t f = 0;
    for (auto _ : state) {
        auto& frame = frames[f++ % frames.size()];
        // Larger pictures may give packets above the send buffer; they count all the same.
        enc.Encode(frame.data(), int(frame.size()), packet);
        benchmark::DoNotOptimize(packet.data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TheoraEncode)->Args({320, 240})->Args({640, 480});

void BM_TheoraDecode(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    auto frames = Pattern(w, h);
    TheoraEncoder enc;
    TheoraDecoder dec;
    if (!enc.Init(w, h) || !dec.Init(w, h)) {
        state.SkipWithError("coder");
        return;
    }
    // One second of packets, starting at a key frame, decoded in a loop.
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> packet;
    for (int i = 0; i < 15; ++i)
        if (enc.Encode(frames[i].data(), int(frames[i].size()), packet)) packets.push_back(packet);
    if (packets.empty()) {
        state.SkipWithError("no packets");
        return;
    }
    std::vector<uint8_t> picture(size_t(w) * h * 3 / 2);
    int pw = 0, ph = 0;
    size_t f = 0;
    for (auto _ : state) {
        auto& p = packets[f++ % packets.size()];
        benchmark::DoNotOptimize(dec.Decode(p.data(), int(p.size()), picture.data(), int(picture.size()), &pw, &ph));
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TheoraDecode)->Args({320, 240})->Args({640, 480});

}  // namespace
