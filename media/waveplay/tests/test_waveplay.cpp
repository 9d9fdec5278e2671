/*
 * Tests the audio player from format check to shutdown, mostly through a sink that records what it
 * is given. Writes are queued by the test thread and played by a thread that exists while the
 * player is open, so results are read after WaitPlayed and under the state's mutex. Closing the
 * state's gate stalls the device, which lets the tests fill the queue or close the player in the
 * middle of a buffer. Thread leaks are looked for by name in /proc, which ties those checks to
 * Linux.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include "waveplay/AudioPlayer.h"

namespace {

using waveplay::CAudioPlayer;
using waveplay::RecordingSink;

// Keeps the sink's state readable beside the player that feeds it. The state must be declared
// first because the player's initialiser uses it. A test that releases the player itself has to
// null the pointer, or the destructor would release it a second time.
struct Sinked {
    std::shared_ptr<RecordingSink::State> state = std::make_shared<RecordingSink::State>();
    CAudioPlayer* player = waveplay::CreatePlayer(std::make_unique<RecordingSink>(state));
    ~Sinked() {
        if (player) player->Release();
    }
};

// Play threads of this process (the player names them), from /proc.
size_t ThreadCount() {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Adds one on a match. A thread that ends between the listing and the read gives an empty
        // name and is not counted.
        n += name == "waveplay";
    }
    return n;
}

// A joined thread leaves /proc a moment after join returns: give the kernel up to 2 s.
bool SettlesAtMost(size_t n) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (ThreadCount() > n) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// Bytes count up from index * 31, modulo 256, so packets close to each other differ from their
// first byte: block 98 starts at 222 and block 99 at 253.
std::vector<uint8_t> Block(uint32_t index, int length) {
    std::vector<uint8_t> b(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(index * 31 + i);
    return b;
}

// The block size is channels * bits / 8 and the byte rate is that times the sample rate: 2 * 16 /
// 8 = 4, and 4 * 44100 = 176400. Zero or negative values and 12-bit samples are refused.
TEST(WavePlay, FormatRule) {
    struct Case {
        int channels, bits, rate;
        bool ok;
        int align;
        uint32_t perSecond;
    } cases[] = {
        {1, 16, 8000, true, 2, 16000},   {2, 16, 44100, true, 4, 176400}, {1, 8, 8000, true, 1, 8000},
        {0, 16, 8000, false, 0, 0},      {1, 12, 8000, false, 0, 0},      {1, 16, 0, false, 0, 0},
        {-1, 16, 8000, false, 0, 0},     {1, 16, -8000, false, 0, 0},
    };
    for (const Case& c : cases) {
        waveplay::WaveFormat f;
        ASSERT_EQ(waveplay::MakeFormat(c.channels, c.bits, c.rate, &f), c.ok) << c.channels << "/" << c.bits;
        // After a refusal the format has no values worth checking.
        if (!c.ok) continue;
        EXPECT_EQ(f.formatTag, 1);
        EXPECT_EQ(f.blockAlign, c.align);
        EXPECT_EQ(f.avgBytesPerSec, c.perSecond);
        EXPECT_EQ(f.cbSize, 0);
    }
}

TEST(WavePlay, OpenGivesTheDeviceTheFormatAndPlaysWritesInOrder) {
    Sinked s;
    ASSERT_EQ(s.player->Open(1, 16, 8000), 1);
    ASSERT_EQ(s.state->opened.size(), 1u);
    EXPECT_EQ(s.state->opened[0].blockAlign, 2);
    EXPECT_EQ(s.state->opened[0].avgBytesPerSec, 16000u);
    EXPECT_EQ(s.state->opened[0].samplesPerSec, 8000u);
    auto a = Block(1, 480), b = Block(2, 100);
    EXPECT_EQ(s.player->Write(a.data(), 480), 1);
    EXPECT_EQ(s.player->Write(b.data(), 100), 1);
    // Write returns before its bytes are played, so the test waits for 480 + 100 of them.
    ASSERT_TRUE(s.state->WaitPlayed(580));
    std::vector<uint8_t> want = a;
    want.insert(want.end(), b.begin(), b.end());
    std::lock_guard<std::mutex> lock(s.state->mutex);
    EXPECT_EQ(s.state->played, want);
    // Two writes reach the device as two calls; they are not merged.
    EXPECT_EQ(s.state->playCalls, 2u);
}

TEST(WavePlay, RefusedFormatFailsOpenAndWritesAndKeepsTheError) {
    Sinked s;
    s.state->refuseFormat = true;
    EXPECT_EQ(s.player->Open(1, 16, 8000), 0);
    EXPECT_EQ(s.player->LastError(), waveplay::kErrBadFormat);
    auto a = Block(0, 480);
    EXPECT_EQ(s.player->Write(a.data(), 480), 0);
    // The failed Write leaves the reason given by Open in place.
    EXPECT_EQ(s.player->LastError(), waveplay::kErrBadFormat);

    Sinked t;
    EXPECT_EQ(t.player->Open(1, 12, 8000), 0);  // no PCM device takes it
    EXPECT_EQ(t.player->LastError(), waveplay::kErrBadFormat);
    // The format check fails before the sink is opened, unlike the first half, where the sink
    // itself refuses.
    EXPECT_TRUE(t.state->opened.empty());
}

TEST(WavePlay, CloseOfAnUnopenedPlayerAndBadWrites) {
    Sinked s;
    EXPECT_EQ(s.player->Close(), 1);
    EXPECT_EQ(s.player->Close(), 1);
    ASSERT_EQ(s.player->Open(1, 16, 8000), 1);
    EXPECT_EQ(s.player->Write(nullptr, 10), 0);
    uint8_t x = 0;
    // The pointer is valid here, so the zero length alone causes the refusal; in the last write it
    // is the closed player.
    EXPECT_EQ(s.player->Write(&x, 0), 0);
    EXPECT_EQ(s.player->Close(), 1);
    EXPECT_EQ(s.player->Write(&x, 1), 0);
}

TEST(WavePlay, TenMinutesOfWritesKeepMemoryFlatAndEveryByteArrivesInOrder) {
    Sinked s;
    // Only running totals are needed: 20,000 packets of 480 bytes make 9,600,000 bytes, which the
    // sink would otherwise store.
    s.state->keepBytes = false;
    ASSERT_EQ(s.player->Open(1, 16, 8000), 1);
    // 600 s at 16,000 B/s in 30 ms packets; the test waits for each packet to be played,
    // so playback sets the pace as a device would.
    const uint32_t packets = 600 * 1000 / 30;
    // A 32-bit FNV-1a hash, computed the same way as the sink's checksum. It depends on byte
    // order, so swapped packets would change it even though the total stayed equal.
    uint32_t expect = 2166136261u;
    size_t maxLive = 0;
    for (uint32_t i = 0; i < packets; ++i) {
        auto b = Block(i, 480);
        for (uint8_t v : b) {
            expect ^= v;
            expect *= 16777619u;
        }
        ASSERT_EQ(s.player->Write(b.data(), 480), 1);
        // Sampled before the wait, while the new packet may still be queued; afterwards the peak
        // could be missed.
        maxLive = std::max(maxLive, s.player->LiveBuffers());
        ASSERT_TRUE(s.state->WaitPlayed(uint64_t(i + 1) * 480));
    }
    EXPECT_LE(maxLive, 2u);  // the one written, and the one just played until it is freed
    EXPECT_EQ(s.player->Dropped(), 0u);
    std::lock_guard<std::mutex> lock(s.state->mutex);
    EXPECT_EQ(s.state->playedBytes, uint64_t(packets) * 480);
    EXPECT_EQ(s.state->checksum, expect);
}

TEST(WavePlay, AtMostTwoSecondsWaitAndTheOldestAreDropped) {
    Sinked s;
    // The gate closes before Open, so not even the first packet can finish playing.
    s.state->SetGate(false);
    ASSERT_EQ(s.player->Open(1, 16, 8000), 1);
    // Three seconds while the device is stalled: 100 packets of 30 ms.
    for (uint32_t i = 0; i < 100; ++i) {
        auto b = Block(i, 480);
        ASSERT_EQ(s.player->Write(b.data(), 480), 1);
    }
    // Two seconds queued (66 packets) and at most one held by the stalled device.
    EXPECT_LE(s.player->LiveBytes(), 32000u + 480u);
    EXPECT_GE(s.player->LiveBytes(), 32000u - 480u);
    // Read while the device is still stalled, so the count cannot shrink and tells exactly how
    // many packets will be played once the gate opens.
    size_t live = s.player->LiveBuffers();
    s.state->SetGate(true);
    ASSERT_TRUE(s.state->WaitPlayed(uint64_t(live) * 480));
    // Each of the 100 packets was either dropped or kept: with 67 live, 33 were dropped.
    EXPECT_EQ(s.player->Dropped() + live, 100u);
    // The newest packet is the last one played.
    std::lock_guard<std::mutex> lock(s.state->mutex);
    auto last = Block(99, 480);
    ASSERT_GE(s.state->played.size(), 480u);
    EXPECT_TRUE(std::equal(last.begin(), last.end(), s.state->played.end() - 480));
}

TEST(WavePlay, CloseFreesEveryBufferAndReleaseWithoutCloseLeavesNoThread) {
    // Play threads of earlier tests may still be listed for a moment, and would spoil the counts
    // below.
    ASSERT_TRUE(SettlesAtMost(0));
    size_t before = 0;
    {
        Sinked s;
        s.state->SetGate(false);
        ASSERT_EQ(s.player->Open(1, 16, 8000), 1);
        // Open starts one thread, which must carry its name by the time Open returns.
        EXPECT_EQ(ThreadCount(), before + 1);
        for (uint32_t i = 0; i < 10; ++i) {
            auto b = Block(i, 480);
            s.player->Write(b.data(), 480);
        }
        // The gate is still shut, so Close has to get the play thread out of the stalled device
        // instead of waiting for the buffer to finish.
        EXPECT_EQ(s.player->Close(), 1);  // one buffer was in the stalled device
        EXPECT_EQ(s.player->LiveBuffers(), 0u);
        EXPECT_TRUE(SettlesAtMost(before));
        ASSERT_EQ(s.player->Open(1, 16, 8000), 1);  // open again after a close
        auto b = Block(0, 480);
        s.player->Write(b.data(), 480);
        s.player->Release();  // no Close first
        // Keeps the destructor from releasing the player again.
        s.player = nullptr;
    }
    EXPECT_TRUE(SettlesAtMost(before));
}

// Goes through the public factory, with no recording sink, so only return values can be checked.
// The packet is all zeros, which is silence in 16-bit PCM, so a machine with a real device stays
// quiet.
TEST(WavePlay, DefaultPlayerOpensWithoutASoundDevice) {
    IAudioPlayer* p = CreateAudioPlayer(nullptr);
    ASSERT_NE(p, nullptr);
    // A real device or the null device: either takes 8 kHz mono.
    EXPECT_EQ(p->Open(1, 16, 8000), 1);
    std::vector<uint8_t> b(480, 0);
    EXPECT_EQ(p->Write(b.data(), 480), 1);
    EXPECT_EQ(p->Close(), 1);
    p->Release();
}

}  // namespace
