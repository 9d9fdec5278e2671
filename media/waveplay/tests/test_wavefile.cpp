/*
 * Checks the WAVE builder and parser against each other, then the looping and one-shot players
 * built on them. MakeWave output goes straight to ParseWave, or to a temporary file that Loop or
 * Play reads back. Both players get a factory whose sink records into a shared state, so the tests
 * see what reached the device without sound hardware. Playback runs on another thread, so a test
 * first waits on a byte count and then locks the state's mutex.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>

#include "waveplay/AudioPlayer.h"
#include "waveplay/WaveFile.h"

namespace {

using waveplay::WavePcm;

// Neighbouring samples differ by 7, so a shifted or repeated stretch shows up in a comparison. The
// value fits 16 bits up to index 5109 (32763); a longer ramp would wrap.
std::vector<int16_t> Ramp(size_t n) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = int16_t(i * 7 - 3000);
    return v;
}

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is returned. The caller removes the file.
std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

TEST(WaveFile, MadeWaveParsesBackAndBadTextsAreRefused) {
    const std::vector<uint8_t> wave = waveplay::MakeWave(1, 8000, Ramp(800));
    WavePcm pcm;
    ASSERT_TRUE(waveplay::ParseWave(wave.data(), wave.size(), &pcm));
    EXPECT_EQ(pcm.channels, 1);
    EXPECT_EQ(pcm.bits, 16);
    EXPECT_EQ(pcm.rate, 8000);
    // The parsed samples are held as bytes: 800 samples of 2 bytes each.
    ASSERT_EQ(pcm.samples.size(), 1600u);
    // Sample data starts at 44: 12 bytes of RIFF header, 24 of fmt chunk and 8 of data chunk
    // header.
    EXPECT_EQ(0, std::memcmp(pcm.samples.data(), wave.data() + 44, 1600));

    // Each case breaks one field of a good file by its offset. The rate 8000 is 0x1F40, so both
    // low bytes are replaced to get 100; the fmt length becomes 65535, far beyond the 1644 bytes
    // there are.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } cases[] = {
        {"not riff", [](auto& w) { w[0] = 'X'; }},
        {"not pcm", [](auto& w) { w[20] = 3; }},
        {"three channels", [](auto& w) { w[22] = 3; }},
        {"rate too low", [](auto& w) { w[24] = 100, w[25] = 0; }},
        {"fmt chunk longer than the text", [](auto& w) { w[16] = 0xFF, w[17] = 0xFF; }},
        {"no data", [](auto& w) { w.resize(44); }},
        {"header only", [](auto& w) { w.resize(11); }},
    };
    for (auto& c : cases) {
        // A fresh copy for each case, so that a refusal comes from this case's damage alone.
        std::vector<uint8_t> w = wave;
        c.spoil(w);
        WavePcm out;
        EXPECT_FALSE(waveplay::ParseWave(w.data(), w.size(), &out)) << c.name;
    }
    // A data chunk cut short keeps the whole samples that are there.
    std::vector<uint8_t> cut(wave.begin(), wave.begin() + 44 + 101);
    // The data header still announces 1600 bytes but 101 follow: 50 whole samples and one odd
    // byte, which is left out. Since pcm still held the first parse, a size of 100 also shows that
    // old samples are replaced.
    ASSERT_TRUE(waveplay::ParseWave(cut.data(), cut.size(), &pcm));
    EXPECT_EQ(pcm.samples.size(), 100u);
    EXPECT_FALSE(waveplay::ReadWaveFile("/nonexistent/ring.wav", &pcm));
}

TEST(WaveFile, TheLooperPlaysTheSoundOverAndOverUntilStopped) {
    auto state = std::make_shared<waveplay::RecordingSink::State>();
    waveplay::CWaveLooper looper([state] { return waveplay::CreatePlayer(std::make_unique<waveplay::RecordingSink>(state)); });
    // 50 ms of sound: looping it plays more than it holds.
    const std::vector<int16_t> samples = Ramp(400);
    const std::string path = WriteFile("qz_looper_test.wav", waveplay::MakeWave(1, 8000, samples));
    EXPECT_FALSE(looper.Loop("/nonexistent/ring.wav"));
    EXPECT_FALSE(looper.IsPlaying());
    ASSERT_TRUE(looper.Loop(path));
    EXPECT_TRUE(looper.IsPlaying());
    // One round is 400 samples or 800 bytes, so this returns after three full rounds; stopping
    // earlier could leave too little to compare.
    ASSERT_TRUE(state->WaitPlayed(3 * 800));
    looper.Stop();
    EXPECT_FALSE(looper.IsPlaying());
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        ASSERT_FALSE(state->opened.empty());
        EXPECT_EQ(state->opened.back().samplesPerSec, 8000u);
        ASSERT_GE(state->played.size(), 2400u);
        // The second round starts with the first sample again.
        EXPECT_EQ(0, std::memcmp(state->played.data() + 800, state->played.data(), 800));
    }
    // Nothing plays after the stop.
    uint64_t after;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        after = state->playedBytes;
    }
    ASSERT_TRUE(looper.Loop(path));
    looper.Stop();
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // The second loop may play a little between Loop and Stop, so the bound leaves room for
        // eight rounds (6400 bytes) instead of asking for an exact count.
        EXPECT_LE(state->playedBytes, after + 800 * 8);
    }
    std::remove(path.c_str());
}

TEST(WaveFile, AShotPlaysTheSoundOnceAndANewOneTakesItsPlace) {
    auto state = std::make_shared<waveplay::RecordingSink::State>();
    // The factory holds a reference to this counter, so it is declared before the shot and
    // outlives it.
    int made = 0;
    waveplay::CWaveShot shot([state, &made] {
        ++made;
        return waveplay::CreatePlayer(std::make_unique<waveplay::RecordingSink>(state));
    });
    EXPECT_FALSE(shot.Play("/nonexistent/msg.wav"));
    // A file that cannot be read fails before a player is made.
    EXPECT_EQ(made, 0);
    const std::string first = WriteFile("qz_shot_a.wav", waveplay::MakeWave(1, 8000, Ramp(400)));
    const std::string second = WriteFile("qz_shot_b.wav", waveplay::MakeWave(2, 11025, Ramp(600)));
    ASSERT_TRUE(shot.Play(first));
    ASSERT_TRUE(state->WaitPlayed(800));
    ASSERT_TRUE(shot.Play(second));
    // The byte count runs on across both sounds: 800 from the first, then 600 interleaved stereo
    // values of 2 bytes.
    ASSERT_TRUE(state->WaitPlayed(800 + 1200));
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        ASSERT_EQ(state->opened.size(), 2u);
        EXPECT_EQ(state->opened[0].samplesPerSec, 8000u);
        EXPECT_EQ(state->opened[1].samplesPerSec, 11025u);
        EXPECT_EQ(state->opened[1].channels, 2);
        // Each sound once, nothing looped.
        EXPECT_EQ(state->playedBytes, 800u + 1200u);
    }
    // The second sound reopened the same player with its own format; the factory was not asked
    // again.
    EXPECT_EQ(made, 1);
    std::remove(first.c_str());
    std::remove(second.c_str());
}

}  // namespace
