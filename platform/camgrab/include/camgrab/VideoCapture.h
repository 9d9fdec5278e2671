#pragma once
// The camera. A capture object delivers I420 pictures of the asked size, on a thread of its
// own, to its callback. Cameras come from a source: V4L2 devices through libv4l2 by default,
// or a source of the caller's (the test-pattern camera).
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Receives each picture: (device index, bytes, length, width, height). The bytes are valid
// only during the call.
class IVideoCallback {
public:
    virtual void OnVideoFrame(uint32_t device, const uint8_t* data, uint32_t length, uint32_t width,
                              uint32_t height) = 0;

protected:
    ~IVideoCallback() = default;
};

// The capture object, operations in slot order.
class IVideoCapture {
public:
    // 0: the number of cameras.
    virtual int GetDeviceCount() = 0;
    // 1: the device's name as UTF-8 text; null for an index out of range. Valid while the
    // object lives.
    virtual const char* GetDeviceName(int index) = 0;
    // 2: starts capture on `index` (-1: the first camera); nonzero when it started.
    virtual int Start(int index, int width, int height, int fps, int mode, IVideoCallback* callback) = 0;
    // 3: stops capture; once it returns no further callback runs.
    virtual void Stop() = 0;
    // 4: stops capture and frees the object.
    virtual void Release() = 0;

protected:
    virtual ~IVideoCapture() = default;
};

// A capture object on the machine's cameras (or the source installed below).
IVideoCapture* CreateVideoCapture(IVideoCallback* callback);

namespace camgrab {

// A picture in I420 with its size.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

// Where pictures come from.
class Source {
public:
    virtual ~Source() = default;
    virtual std::vector<std::string> Devices() = 0;
    // Starts delivery of `index` near this size; false when there is no such camera.
    virtual bool Start(int index, int width, int height, int fps) = 0;
    // The next picture, blocking until there is one; false once stopped.
    virtual bool Read(Picture& picture) = 0;
    // Ends delivery and wakes a blocked Read.
    virtual void Stop() = 0;
};

// The V4L2 cameras (/dev/video*) through libv4l2.
std::shared_ptr<Source> CreateDeviceSource();

// A capture object on a source of the caller's.
IVideoCapture* CreateVideoCapture(IVideoCallback* callback, std::shared_ptr<Source> source);

// The source CreateVideoCapture(callback) uses from now on; null restores the devices.
void InstallSource(std::shared_ptr<Source> source);

// Scales an I420 picture to the given size (nearest sample).
std::vector<uint8_t> ScaleI420(const Picture& in, int width, int height);

// A test-pattern camera: vertical bars that move one step per frame. Frames are made only when
// its owner asks for them (Emit), so the owner paces capture.
class PatternSource : public Source {
public:
    explicit PatternSource(int cameras = 1) : m_cameras(cameras) {}
    std::vector<std::string> Devices() override;
    bool Start(int index, int width, int height, int fps) override;
    bool Read(Picture& picture) override;
    void Stop() override;

    void SetCameras(int count);
    // Makes `count` more frames; false when not capturing.
    bool Emit(int count = 1);
    // The picture of frame `n` at this size.
    static Picture Frame(int n, int width, int height);
    // Frames made and not yet read.
    size_t Pending() const;
    bool Running() const;
    int StartCount() const;
    // The size asked for by the last Start.
    int Width() const;
    int Height() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_cameras;
    int m_width = 0, m_height = 0;
    int m_next = 0;
    size_t m_pending = 0;
    bool m_running = false;
    int m_starts = 0;
};

}  // namespace camgrab
