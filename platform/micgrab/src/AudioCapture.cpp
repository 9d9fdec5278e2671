/*
 * Delivers microphone PCM to a callback in buffers of one fixed size. Open starts the source and
 * then a thread whose Run loop gathers blocking reads until a buffer is full and hands it over
 * under the object's mutex. Stop raises a flag, stops the source so that a waiting read ends, and
 * joins the thread. The source is either PortAudio's default input or a queue that its owner
 * fills, and both report the end of delivery by returning 0 from Read.
 */
#include "micgrab/AudioCapture.h"

#include <atomic>
#include <cstring>
#include <thread>

#include <portaudio.h>

namespace micgrab {
namespace {

class CaptureObject final : public IAudioCapture {
public:
    CaptureObject(IAudioCaptureCallback* callback, std::shared_ptr<Source> source)
        : m_callback(callback), m_source(std::move(source)) {}
    ~CaptureObject() override { Stop(); }

    void Release() override { delete this; }

    void SetCallback(IAudioCaptureCallback* callback) override {
        // Run holds this mutex during a callback, so once this returns the old callback is no
        // longer in use. For the same reason it must not be called from inside the callback.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callback = callback;
    }

    bool Open(int channels, int bits, int rate, int bufferBytes) override {
        // A thread whose loop has ended by itself is still joinable, and assigning to a joinable
        // std::thread ends the program, so it is joined first.
        Stop();
        // Checked before the source is touched: 1 to 8 channels, 16 bits only, and a buffer of 1
        // to 1048576 bytes.
        if (!m_source || channels < 1 || channels > 8 || bits != 16 || rate <= 0 ||
            bufferBytes <= 0 || bufferBytes > (1 << 20))
            return false;
        if (!m_source->Start(channels, bits, rate)) return false;
        // Must be cleared before the thread starts, or Run would leave at once.
        m_stop = false;
        m_thread = std::thread([this, bufferBytes] { Run(bufferBytes); });
        return true;
    }

    void Stop() override {
        // Never opened or already stopped, so the destructor may follow an explicit Stop.
        if (!m_thread.joinable()) return;
        m_stop = true;
        m_source->Stop();
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();  // asked from its own callback: the loop ends after it
            return;
        }
        m_thread.join();
    }

private:
    // Reads may be short: for 480-byte mono buffers the device source returns 320 bytes, then the
    // 160 still missing, and only then does the callback run. A buffer that is partly filled when
    // capture ends is dropped.
    void Run(int bufferBytes) {
        std::vector<uint8_t> buffer(static_cast<size_t>(bufferBytes));
        int filled = 0;
        while (!m_stop) {
            int n = m_source->Read(buffer.data() + filled, bufferBytes - filled);
            if (n <= 0) break;
            filled += n;
            if (filled < bufferBytes) continue;
            filled = 0;
            std::lock_guard<std::mutex> lock(m_mutex);
            // Stop may have come while this thread read or waited for the lock.
            if (m_stop) break;
            if (m_callback) m_callback->OnAudioCaptureData(buffer.data(), bufferBytes);
        }
    }

    std::mutex m_mutex;
    IAudioCaptureCallback* m_callback;
    std::shared_ptr<Source> m_source;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Blocking reads from the default input device.
class DeviceSource final : public Source {
public:
    ~DeviceSource() override { Close(); }

    bool Start(int channels, int bits, int rate) override {
        Close();
        if (bits != 16) return false;
        if (Pa_Initialize() != paNoError) return false;
        m_initialised = true;
        // A failure from here on goes through Close, so that Pa_Terminate matches the
        // Pa_Initialize above. The null stream callback selects blocking reads.
        if (Pa_GetDefaultInputDevice() == paNoDevice ||
            Pa_OpenDefaultStream(&m_stream, channels, 0, paInt16, rate, paFramesPerBufferUnspecified,
                                 nullptr, nullptr) != paNoError ||
            Pa_StartStream(m_stream) != paNoError) {
            Close();
            return false;
        }
        m_frameBytes = channels * 2;
        m_stopped = false;
        return true;
    }

    int Read(uint8_t* data, int length) override {
        int frames = length / m_frameBytes;
        if (m_stopped || !m_stream || frames <= 0) return 0;
        // Short reads keep Stop responsive.
        if (frames > 160) frames = 160;
        // Blocks until all the frames are there: 160 frames at 8000 Hz take 20 ms.
        PaError err = Pa_ReadStream(m_stream, data, static_cast<unsigned long>(frames));
        // An overflow means that earlier input was lost; the frames just read are still delivered.
        if (err != paNoError && err != paInputOverflowed) return 0;
        return m_stopped ? 0 : frames * m_frameBytes;
    }

    // Only raises the flag, because the capture thread may be inside Pa_ReadStream; the stream is
    // closed by the next Start or the destructor.
    void Stop() override { m_stopped = true; }

private:
    // Leaves the stream null and the flag down, so a repeated call does nothing.
    void Close() {
        if (m_stream) {
            Pa_AbortStream(m_stream);
            Pa_CloseStream(m_stream);
            m_stream = nullptr;
        }
        if (m_initialised) Pa_Terminate();
        m_initialised = false;
    }

    PaStream* m_stream = nullptr;
    bool m_initialised = false;
    int m_frameBytes = 2;
    std::atomic<bool> m_stopped{true};
};

}  // namespace

std::shared_ptr<Source> CreateDeviceSource() { return std::make_shared<DeviceSource>(); }

IAudioCapture* CreateAudioCapture(IAudioCaptureCallback* callback, std::shared_ptr<Source> source) {
    // Null when there is no memory for the object.
    return new (std::nothrow) CaptureObject(callback, std::move(source));
}

// The format is ignored, and bytes still queued from before are kept for the new run.
bool PushSource::Start(int, int, int) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_present) return false;
    m_running = true;
    ++m_starts;
    return true;
}

int PushSource::Read(uint8_t* data, int length) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return !m_running || !m_bytes.empty(); });
    // Being stopped comes before queued bytes, which stay in the queue for the next Start.
    if (!m_running) return 0;
    int n = 0;
    while (n < length && !m_bytes.empty()) {
        data[n++] = m_bytes.front();
        m_bytes.pop_front();
    }
    m_cv.notify_all();
    return n;
}

void PushSource::Stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_cv.notify_all();
}

void PushSource::Push(const uint8_t* data, int length) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytes.insert(m_bytes.end(), data, data + length);
    m_cv.notify_all();
}

void PushSource::Push(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    // Samples are queued in the byte order of this machine, two bytes each.
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    Push(bytes.data(), static_cast<int>(bytes.size()));
}

void PushSource::SetPresent(bool present) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_present = present;
}

size_t PushSource::Pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes.size();
}

int PushSource::StartCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_starts;
}

}  // namespace micgrab

IAudioCapture* CreateAudioCapture(IAudioCaptureCallback* callback) {
    return micgrab::CreateAudioCapture(callback, micgrab::CreateDeviceSource());
}
