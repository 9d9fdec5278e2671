/*
 * Runs the capture object against a pushed source, where the test decides when bytes arrive, and
 * once against the real default device. The recorder collects buffers on the capture thread while
 * the test thread waits for a count before it compares. Each capture object is released before its
 * recorder goes out of scope, since the capture thread calls into the recorder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <portaudio.h>

#include "micgrab/AudioCapture.h"

namespace {

class Recorder : public IAudioCaptureCallback {
public:
    void OnAudioCaptureData(const uint8_t* data, int length) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sizes.push_back(length);
        m_bytes.insert(m_bytes.end(), data, data + length);
        m_cv.notify_all();
    }
    // Gives up with false after ten seconds, so a capture that delivers nothing fails the test
    // instead of hanging it.
    bool WaitBuffers(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_sizes.size() >= n; });
    }
    // Returns a copy, since the capture thread may append as soon as the lock is gone.
    std::vector<int> Sizes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sizes;
    }
    std::vector<uint8_t> Bytes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<int> m_sizes;
    std::vector<uint8_t> m_bytes;
};

// Values wrap after 255, so lost or swapped bytes show up in a comparison.
std::vector<uint8_t> Ramp(size_t n, uint8_t start) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(start + i);
    return v;
}

TEST(MicGrab, DeliversWholeBuffersInOrderAsTheSourceIsPaced) {
    auto source = std::make_shared<micgrab::PushSource>();
    Recorder rec;
    IAudioCapture* cap = micgrab::CreateAudioCapture(nullptr, source);
    ASSERT_NE(cap, nullptr);
    cap->SetCallback(&rec);
    ASSERT_TRUE(cap->Open(1, 16, 8000, 480));

    auto first = Ramp(1000, 0);
    // 1000 bytes make two buffers of 480 and leave 40.
    source->Push(first.data(), 1000);
    ASSERT_TRUE(rec.WaitBuffers(2));
    EXPECT_EQ(rec.Sizes(), (std::vector<int>{480, 480}));
    // The 40 bytes left wait for the rest of their buffer.
    auto second = Ramp(440, 232);
    // The ramp goes on at 232 because 1000 modulo 256 is 232, and 40 + 440 fills the third buffer
    // exactly.
    source->Push(second.data(), 440);
    ASSERT_TRUE(rec.WaitBuffers(3));
    auto got = rec.Bytes();
    std::vector<uint8_t> want = first;
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(got, want);
    cap->Release();
}

TEST(MicGrab, StopEndsCallbacksAndOpenStartsAgain) {
    auto source = std::make_shared<micgrab::PushSource>();
    Recorder rec;
    IAudioCapture* cap = micgrab::CreateAudioCapture(&rec, source);
    ASSERT_TRUE(cap->Open(1, 16, 8000, 480));
    auto buf = Ramp(480, 1);
    source->Push(buf.data(), 480);
    ASSERT_TRUE(rec.WaitBuffers(1));
    cap->Stop();
    // No thread reads after Stop, so these bytes stay pending until the second Open picks them up.
    source->Push(buf.data(), 480);
    EXPECT_EQ(rec.Sizes().size(), 1u);
    EXPECT_EQ(source->Pending(), 480u);

    ASSERT_TRUE(cap->Open(1, 16, 8000, 480));
    EXPECT_EQ(source->StartCount(), 2);
    ASSERT_TRUE(rec.WaitBuffers(2));
    cap->Release();  // stops a running capture itself
}

TEST(MicGrab, OpenFailsWithoutADeviceOrWithBadArguments) {
    auto source = std::make_shared<micgrab::PushSource>();
    Recorder rec;
    IAudioCapture* cap = micgrab::CreateAudioCapture(&rec, source);
    EXPECT_FALSE(cap->Open(1, 16, 8000, 0));
    EXPECT_FALSE(cap->Open(0, 16, 8000, 480));
    EXPECT_FALSE(cap->Open(1, 12, 8000, 480));
    // The arguments are now valid, so the refusal comes from the source's Start.
    source->SetPresent(false);
    EXPECT_FALSE(cap->Open(1, 16, 8000, 480));
    cap->Release();
}

TEST(MicGrab, DefaultDeviceReportsFailureWhenThereIsNone) {
    Recorder rec;
    IAudioCapture* cap = CreateAudioCapture(&rec);
    ASSERT_NE(cap, nullptr);
    ASSERT_EQ(Pa_Initialize(), paNoError);
    bool haveInput = Pa_GetDefaultInputDevice() != paNoDevice;
    Pa_Terminate();
    bool opened = cap->Open(1, 16, 8000, 480);
    // With a device present the result is left open, as the stream may still fail to start.
    if (!haveInput) {
        EXPECT_FALSE(opened);
    }
    // Has to be harmless when Open failed and no thread exists.
    cap->Stop();
    cap->Release();
}

}  // namespace
