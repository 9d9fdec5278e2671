/*
 * Tests the capture mostly against pattern sources instead of real cameras, so that the test
 * decides through Emit how many pictures exist. Frames collects what the worker thread delivers
 * and lets the test thread wait for a count, both under its mutex. The tests cover the index and
 * size rules of Start, scaling, an empty device list and the choice between an installed source
 * and the machine's devices.
 */
#include <gtest/gtest.h>

#include <camgrab/VideoCapture.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace {

// Keeps every picture delivered.
class Frames : public IVideoCallback {
public:
    void OnVideoFrame(uint32_t device, const uint8_t* data, uint32_t length, uint32_t width,
                      uint32_t height) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The capture reuses its buffer after the call, so the bytes are copied.
        m_frames.push_back({device, width, height, std::vector<uint8_t>(data, data + length)});
        m_cv.notify_all();
    }
    struct Frame {
        uint32_t device, width, height;
        std::vector<uint8_t> bytes;
    };
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The limit turns a missing picture into a failed test rather than a hang.
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_frames.size() >= n; });
    }
    std::vector<Frame> All() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Frame> m_frames;
};

// A camera that gives pictures of its own size, whatever is asked.
class FixedSizeSource : public camgrab::PatternSource {
public:
    bool Read(camgrab::Picture& p) override {
        // The base call still waits for Emit and heeds Stop; only its picture is replaced.
        if (!PatternSource::Read(p)) return false;
        p = Frame(3, 640, 480);
        return true;
    }
};

TEST(Camgrab, PatternCameraDeliversPicturesOfTheAskedSizeOnlyWhilePaced) {
    auto pattern = std::make_shared<camgrab::PatternSource>(2);
    Frames frames;
    IVideoCapture* cam = camgrab::CreateVideoCapture(&frames, pattern);
    EXPECT_EQ(cam->GetDeviceCount(), 2);
    EXPECT_STREQ(cam->GetDeviceName(1), "Test pattern 2");
    EXPECT_EQ(cam->GetDeviceName(2), nullptr);
    EXPECT_EQ(cam->GetDeviceName(-1), nullptr);
    // Index 5 is past the two cameras, while -1 further down picks the first one.
    EXPECT_EQ(cam->Start(5, 320, 240, 15, 1, &frames), 0);
    EXPECT_EQ(cam->Start(7, 321, 240, 15, 1, &frames), 0);  // odd sizes are no I420
    ASSERT_NE(cam->Start(-1, 320, 240, 15, 1, &frames), 0);
    EXPECT_EQ(pattern->Width(), 320);
    ASSERT_TRUE(pattern->Emit(3));
    ASSERT_TRUE(frames.WaitFor(3));
    auto all = frames.All();
    for (auto& f : all) {
        EXPECT_EQ(f.bytes.size(), 115200u);
        EXPECT_EQ(f.width, 320u);
        EXPECT_EQ(f.height, 240u);
    }
    // Moving bars: consecutive pictures differ.
    EXPECT_NE(all[0].bytes, all[1].bytes);
    // The refused Starts returned before reaching the source, so no picture number was used up.
    EXPECT_EQ(all[0].bytes, camgrab::PatternSource::Frame(0, 320, 240).bytes);
    cam->Stop();
    EXPECT_FALSE(pattern->Running());
    EXPECT_FALSE(pattern->Emit(1));
    // Stop has joined the worker, so the count can't grow any more.
    EXPECT_EQ(frames.All().size(), 3u);
    cam->Release();
}

TEST(Camgrab, PicturesOfAnotherSizeAreScaledToTheAskedOne) {
    auto source = std::make_shared<FixedSizeSource>();
    Frames frames;
    IVideoCapture* cam = camgrab::CreateVideoCapture(&frames, source);
    ASSERT_NE(cam->Start(0, 320, 240, 15, 1, &frames), 0);
    source->Emit(1);
    ASSERT_TRUE(frames.WaitFor(1));
    auto f = frames.All()[0];
    EXPECT_EQ(f.bytes.size(), 115200u);
    // Frame depends on nothing but its number and size, so drawing picture 3 again gives the same
    // input.
    EXPECT_EQ(f.bytes, camgrab::ScaleI420(camgrab::PatternSource::Frame(3, 640, 480), 320, 240));
    // Halving by nearest sample takes every second sample of every second row.
    auto big = camgrab::PatternSource::Frame(3, 640, 480);
    EXPECT_EQ(f.bytes[10 * 320 + 7], big.bytes[20 * 640 + 14]);
    cam->Release();  // stops too
}

TEST(Camgrab, NoCameraMeansCountZeroAndNoStart) {
    auto none = std::make_shared<camgrab::PatternSource>(0);
    Frames frames;
    IVideoCapture* cam = camgrab::CreateVideoCapture(&frames, none);
    EXPECT_EQ(cam->GetDeviceCount(), 0);
    // The empty list is refused before -1 could be turned into index 0.
    EXPECT_EQ(cam->Start(-1, 320, 240, 15, 1, &frames), 0);
    cam->Release();
}

TEST(Camgrab, InstalledSourceReplacesTheDevices) {
    auto pattern = std::make_shared<camgrab::PatternSource>(3);
    camgrab::InstallSource(pattern);
    IVideoCapture* cam = CreateVideoCapture(nullptr);
    EXPECT_EQ(cam->GetDeviceCount(), 3);
    cam->Release();
    // The installed source is global to the process and would otherwise reach later tests.
    camgrab::InstallSource(nullptr);
    // The machine's cameras: none where no device node exists.
    cam = CreateVideoCapture(nullptr);
    bool anyNode = false;
    for (int i = 0; i < 64; ++i) anyNode |= std::filesystem::exists("/dev/video" + std::to_string(i));
    // Where nodes exist the count depends on the machine, so only its sign is checked.
    if (!anyNode) {
        EXPECT_EQ(cam->GetDeviceCount(), 0);
    }
    EXPECT_GE(cam->GetDeviceCount(), 0);
    cam->Release();
}

}  // namespace
