// Speech coding and echo cancelling of the media engine, each against a baseline of the same
// run: coding against copying the same PCM, cancelling against the time the audio lasts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include <mediafixture/Signals.h>

#include "EchoCanceller.h"
#include "G729Codec.h"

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

}  // namespace
