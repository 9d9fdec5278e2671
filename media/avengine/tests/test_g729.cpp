/*
 * Tests the speech coder alone, without an engine. Helpers run a whole signal through a coder,
 * turning each 80 samples into 10 bytes and back. Coder objects keep state between frames, so each
 * stream gets its own object and its frames go through in order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <mediafixture/Signals.h>

#include "G729Codec.h"

namespace qzavengine {
namespace {

using mediafixture::Pcm;

// Bits [from, from + count) of a frame, most significant first.
uint32_t Bits(const uint8_t* frame, int from, int count) {
    uint32_t v = 0;
    // Bit 18, for example, lies in byte 2 (18 / 8) and is shifted down by 5 (7 - 18 % 8).
    for (int i = from; i < from + count; ++i) v = (v << 1) | ((frame[i / 8] >> (7 - i % 8)) & 1);
    return v;
}

std::vector<uint8_t> EncodeAll(G729Encoder& enc, const Pcm& pcm) {
    // Only whole frames are coded; a rest shorter than 80 samples is left out.
    std::vector<uint8_t> out(pcm.size() / 80 * 10);
    for (size_t f = 0; f < pcm.size() / 80; ++f) EXPECT_TRUE(enc.Encode(&pcm[f * 80], &out[f * 10]));
    return out;
}

Pcm DecodeAll(G729Decoder& dec, const std::vector<uint8_t>& bytes) {
    Pcm out(bytes.size() / 10 * 80);
    for (size_t f = 0; f < bytes.size() / 10; ++f) EXPECT_TRUE(dec.Decode(&bytes[f * 10], &out[f * 80]));
    return out;
}

TEST(G729, SilenceStaysNearSilence) {
    G729Encoder enc;
    G729Decoder dec;
    ASSERT_TRUE(enc.Valid() && dec.Valid());
    Pcm zeros(80 * 20, 0);
    Pcm back = DecodeAll(dec, EncodeAll(enc, zeros));
    int peak = 0;
    for (int16_t s : back) peak = std::max(peak, std::abs(int(s)));
    EXPECT_LT(peak, 64);
}

TEST(G729, PitchParityFollowsTheFirstDelayInEveryVoicedFrame) {
    G729Encoder enc;
    mediafixture::SpeechLike voice(7);
    auto bytes = EncodeAll(enc, voice.Next(8000 * 2));
    size_t frames = bytes.size() / 10;
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t* frame = &bytes[f * 10];
        // Line spectra 1 + 7 + 5 + 5 bits, then the 8-bit first delay and its parity bit.
        uint32_t delay = Bits(frame, 18, 8);
        uint32_t parity = Bits(frame, 26, 1);
        // Parity covers only the upper six bits of the delay. A delay of 4 gives high = 1 with a
        // single one, so the parity bit is 0; a delay of 0 gives 1.
        uint32_t high = delay >> 2, ones = 0;
        for (int i = 0; i < 6; ++i) ones += (high >> i) & 1;
        EXPECT_EQ(parity, (ones + 1) & 1) << "frame " << f << " delay " << delay;
    }
}

TEST(G729, DecodedSpeechFollowsTheInput) {
    G729Encoder enc;
    G729Decoder dec;
    // A voiced sound: a pitch and two of its harmonics.
    mediafixture::Tone f0(180, 5000), f1(360, 2500), f2(900, 1200);
    Pcm in = f0.Next(8000 * 2), h1 = f1.Next(in.size()), h2 = f2.Next(in.size());
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(in[i] + h1[i] + h2[i]);
    Pcm out = DecodeAll(dec, EncodeAll(enc, in));
    // Skip the first 100 ms while the coder settles.
    Pcm a(in.begin() + 800, in.end() - 200), b(out.begin() + 800, out.end());
    // The coder delays its output, so shifts of up to 120 samples are tried. The input copy ends
    // 200 samples early, which leaves room for them.
    double c = mediafixture::BestCorrelation(a, b, 120);
    EXPECT_GT(c, 0.7) << c;
}

TEST(G729, TwoCodersAtOnceEachGiveTheirOwnBytes) {
    mediafixture::SpeechLike x(3), y(5);
    Pcm px = x.Next(8000), py = y.Next(8000);
    G729Encoder alone;
    auto wantX = EncodeAll(alone, px);
    G729Encoder a, b;
    std::vector<uint8_t> gotX, gotY;
    std::thread tx([&] { gotX = EncodeAll(a, px); });
    std::thread ty([&] { gotY = EncodeAll(b, py); });
    tx.join();
    ty.join();
    // Equal to the bytes of the coder that ran alone, so the second thread's coder had no
    // influence on this one.
    EXPECT_EQ(gotX, wantX);
    G729Decoder d1, d2, d3;
    Pcm wantPcm = DecodeAll(d1, wantX), pcmX, pcmY;
    std::thread rx([&] { pcmX = DecodeAll(d2, gotX); });
    std::thread ry([&] { pcmY = DecodeAll(d3, gotY); });
    rx.join();
    ry.join();
    EXPECT_EQ(pcmX, wantPcm);
}

}  // namespace
}  // namespace qzavengine
