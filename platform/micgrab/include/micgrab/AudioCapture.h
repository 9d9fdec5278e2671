#pragma once
// The microphone. A capture object reads 16-bit PCM from its source on a thread of its own
// and hands it to its callback in buffers of the size given to Open.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// Receives each captured buffer, on the capture object's thread.
class IAudioCaptureCallback {
public:
    virtual void OnAudioCaptureData(const uint8_t* data, int length) = 0;

protected:
    ~IAudioCaptureCallback() = default;
};

// The capture object, operations in slot order.
class IAudioCapture {
public:
    // 0
    virtual ~IAudioCapture() = default;
    // 1: stops capture and frees the object.
    virtual void Release() = 0;
    // 2: where later buffers go.
    virtual void SetCallback(IAudioCaptureCallback* callback) = 0;
    // 3: opens the source and starts capture in buffers of `bufferBytes`; false when the source
    // has no such device or the arguments make no sense.
    virtual bool Open(int channels, int bits, int rate, int bufferBytes) = 0;
    // 4: stops capture; once it returns no further callback runs. Open may start it again.
    virtual void Stop() = 0;
};

// A capture object on the default input device.
IAudioCapture* CreateAudioCapture(IAudioCaptureCallback* callback);

namespace micgrab {

// Where captured bytes come from.
class Source {
public:
    virtual ~Source() = default;
    // Starts delivery in this format; false when there is no such device.
    virtual bool Start(int channels, int bits, int rate) = 0;
    // Fills up to `length` bytes, blocking until some are there; 0 once stopped.
    virtual int Read(uint8_t* data, int length) = 0;
    // Ends delivery and wakes a blocked Read.
    virtual void Stop() = 0;
};

// The default input device through PortAudio.
std::shared_ptr<Source> CreateDeviceSource();

// A capture object on a source of the caller's.
IAudioCapture* CreateAudioCapture(IAudioCaptureCallback* callback, std::shared_ptr<Source> source);

// A source fed by its owner (synthetic signals in tests): bytes pushed are read in order, so
// the owner paces capture. Start fails while `SetPresent(false)`.
class PushSource : public Source {
public:
    bool Start(int channels, int bits, int rate) override;
    int Read(uint8_t* data, int length) override;
    void Stop() override;

    void Push(const uint8_t* data, int length);
    void Push(const std::vector<int16_t>& samples);
    void SetPresent(bool present);
    // Bytes pushed and not yet read.
    size_t Pending() const;
    int StartCount() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<uint8_t> m_bytes;
    bool m_running = false;
    bool m_present = true;
    int m_starts = 0;
};

}  // namespace micgrab
