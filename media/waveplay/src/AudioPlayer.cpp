/*
 * Plays PCM through a queue and one worker thread per open player. Write copies the caller's bytes
 * into the queue under the mutex; the thread takes them out in order and hands them to a Device
 * with the mutex released, so a slow device does not hold up writers. Open and Close take
 * closeMutex first and mutex second, and Open closes whatever was open before. The devices are a
 * PortAudio stream, one that discards and one that records for tests, and a process-wide factory
 * can replace the choice made for new players.
 */
#include "waveplay/AudioPlayer.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <limits>
#include <new>
#include <thread>

#include <portaudio.h>
#include <pthread.h>

namespace waveplay {

// The limits keep the derived values within their fields: 64 channels of 4 bytes give an alignment
// of 256, and at 1000000 Hz 256000000 bytes per second, which fits 32 bits. Stereo 16-bit at 44100
// Hz gives 4 and 176400. The record is written only on success.
bool MakeFormat(int channels, int bits, int rate, WaveFormat* format) {
    if (channels < 1 || channels > 64 || bits < 8 || bits > 32 || bits % 8 != 0 || rate < 1 ||
        rate > 1000000)
        return false;
    WaveFormat f;
    f.channels = static_cast<uint16_t>(channels);
    f.samplesPerSec = static_cast<uint32_t>(rate);
    f.bitsPerSample = static_cast<uint16_t>(bits);
    f.blockAlign = static_cast<uint16_t>(channels * (bits / 8));
    f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
    *format = f;
    return true;
}

namespace {

class NullDevice final : public Device {
public:
    int Query(const WaveFormat& f) override {
        bool ok = f.formatTag == 1 && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
                  f.channels >= 1 && f.channels <= 2 && f.samplesPerSec >= 1000 &&
                  f.samplesPerSec <= 192000;
        return ok ? kNoError : kErrBadFormat;
    }
    int Open(const WaveFormat& f) override { return Query(f); }
    int Play(const uint8_t*, int) override { return kNoError; }
    void Abort() override {}
    void Close() override {}
};

class PortAudioDevice final : public Device {
public:
    PortAudioDevice() { m_initialised = Pa_Initialize() == paNoError; }
    // The stream must be closed before Pa_Terminate. PortAudio counts initialisations, so only a
    // successful Pa_Initialize is paired with a terminate.
    ~PortAudioDevice() override {
        Close();
        if (m_initialised) Pa_Terminate();
    }
    bool Present() const { return m_initialised && Pa_GetDefaultOutputDevice() != paNoDevice; }

    int Query(const WaveFormat& f) override {
        PaStreamParameters p;
        if (!Params(f, &p)) return kErrBadFormat;
        return Pa_IsFormatSupported(nullptr, &p, f.samplesPerSec) == paFormatIsSupported
                   ? kNoError
                   : kErrBadFormat;
    }

    int Open(const WaveFormat& f) override {
        Close();
        PaStreamParameters p;
        if (!Params(f, &p)) return kErrBadFormat;
        // With no callback given, the stream is in blocking mode, which is what lets Play use
        // Pa_WriteStream.
        if (Pa_OpenStream(&m_stream, nullptr, &p, f.samplesPerSec, paFramesPerBufferUnspecified,
                          paNoFlag, nullptr, nullptr) != paNoError) {
            m_stream = nullptr;
            return kErrNoDevice;
        }
        if (Pa_StartStream(m_stream) != paNoError) {
            Close();
            return kErrNoDevice;
        }
        m_frameBytes = f.blockAlign;
        m_chunkFrames = f.samplesPerSec / 50;  // 20 ms, so an abort is seen soon
        m_abort = false;
        return kNoError;
    }

    int Play(const uint8_t* data, int length) override {
        if (!m_stream) return kErrNoDevice;
        // Only whole frames are played; a trailing part of a frame is ignored.
        unsigned long frames = static_cast<unsigned long>(length) / m_frameBytes;
        while (frames > 0 && !m_abort) {
            unsigned long n = frames < m_chunkFrames ? frames : m_chunkFrames;
            PaError err = Pa_WriteStream(m_stream, data, n);
            // An underflow reports a gap before this write; the data was still taken, so playing
            // goes on.
            if (err != paNoError && err != paOutputUnderflowed) return kErrNoDevice;
            data += n * m_frameBytes;
            frames -= n;
        }
        return kNoError;
    }

    // Stays set until the next Open, so a Play that begins just after the abort also returns
    // without writing.
    void Abort() override { m_abort = true; }

    void Close() override {
        if (!m_stream) return;
        // Abort rather than stop, so sound still buffered is dropped instead of waited for.
        Pa_AbortStream(m_stream);
        Pa_CloseStream(m_stream);
        m_stream = nullptr;
    }

private:
    static bool Params(const WaveFormat& f, PaStreamParameters* p) {
        PaDeviceIndex dev = Pa_GetDefaultOutputDevice();
        if (dev == paNoDevice || f.formatTag != 1) return false;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(dev);
        std::memset(p, 0, sizeof(*p));
        p->device = dev;
        p->channelCount = f.channels;
        // MakeFormat lets 24 bits through, but no sample format is chosen for it here, so Query
        // refuses it.
        if (f.bitsPerSample == 8)
            p->sampleFormat = paUInt8;
        else if (f.bitsPerSample == 16)
            p->sampleFormat = paInt16;
        else if (f.bitsPerSample == 32)
            p->sampleFormat = paInt32;
        else
            return false;
        p->suggestedLatency = info ? info->defaultHighOutputLatency : 0.1;
        return true;
    }

    bool m_initialised = false;
    PaStream* m_stream = nullptr;
    unsigned long m_frameBytes = 2;
    unsigned long m_chunkFrames = 160;
    std::atomic<bool> m_abort{false};
};

struct Buffer {
    uint8_t* bytes;
    int length;
};

}  // namespace

std::unique_ptr<Device> CreatePortAudioDevice() {
    auto dev = std::make_unique<PortAudioDevice>();
    if (!dev->Present()) return nullptr;
    return dev;
}

std::unique_ptr<Device> CreateNullDevice() { return std::make_unique<NullDevice>(); }

// mutex guards the queue, the counters and the flags; device is used outside it, by the worker in
// Play and by the holder of closeMutex. queuedBytes covers waiting buffers only, while the live
// counts include the one being played. deviceOpen is kept apart from open because Write must be
// refused from the start of a close, before the device itself is shut.
struct CAudioPlayer::Impl {
    std::unique_ptr<Device> device;
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::deque<Buffer> queue;
    size_t queuedBytes = 0;
    size_t liveBuffers = 0;
    size_t liveBytes = 0;
    size_t dropped = 0;
    size_t limitBytes = 0;
    bool open = false;
    bool deviceOpen = false;
    bool stop = false;
    int lastError = kNoError;
    std::thread thread;
    std::mutex closeMutex;  // one Open or Close at a time

    void FreeBuffer(const Buffer& b) {
        delete[] b.bytes;
        --liveBuffers;
        liveBytes -= static_cast<size_t>(b.length);
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cv.wait(lock, [&] { return stop || !queue.empty(); });
            if (stop) return;
            Buffer b = queue.front();
            queue.pop_front();
            queuedBytes -= static_cast<size_t>(b.length);
            // Play may block for the whole buffer, so the mutex is released. b is already off the
            // queue, so neither Write nor a close can free it meanwhile.
            lock.unlock();
            int err = device->Play(b.bytes, b.length);
            lock.lock();
            if (err != kNoError) lastError = err;
            FreeBuffer(b);
        }
    }

    // The caller must hold closeMutex but not mutex. With nothing open it only resets the state,
    // so Open and the destructor call it without asking.
    int CloseLocked() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = false;
            stop = true;
            cv.notify_all();
        }
        if (thread.joinable()) {
            // stop is set before the abort: once Play returns, the worker sees the flag and leaves
            // instead of taking the next buffer. Joining with mutex held would deadlock, as the
            // worker needs it after Play.
            device->Abort();
            thread.join();
        }
        bool wasOpen;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const Buffer& b : queue) FreeBuffer(b);
            queue.clear();
            queuedBytes = 0;
            wasOpen = deviceOpen;
            deviceOpen = false;
            // Cleared for the thread the next Open starts, which would otherwise leave at once.
            stop = false;
        }
        // The thread is gone and closeMutex keeps Open out: the device is ours alone.
        if (wasOpen) device->Close();
        return 1;
    }
};

CAudioPlayer::CAudioPlayer(std::unique_ptr<Device> device) : m(std::make_unique<Impl>()) {
    m->device = device ? std::move(device) : CreateNullDevice();
}

CAudioPlayer::~CAudioPlayer() {
    std::lock_guard<std::mutex> guard(m->closeMutex);
    m->CloseLocked();
}

void CAudioPlayer::Release() { delete this; }

int CAudioPlayer::Open(int channels, int bits, int rate) {
    std::lock_guard<std::mutex> guard(m->closeMutex);
    m->CloseLocked();
    WaveFormat format;
    int err = MakeFormat(channels, bits, rate, &format) ? m->device->Query(format) : kErrBadFormat;
    if (err == kNoError) err = m->device->Open(format);
    std::lock_guard<std::mutex> lock(m->mutex);
    if (err != kNoError) {
        m->lastError = err;
        return 0;
    }
    m->deviceOpen = true;
    // Two seconds of sound: 16-bit mono at 8000 Hz makes 16000 bytes a second and a limit of
    // 32000. With 320-byte writes, 100 may wait and the next one drops the oldest. The loop in
    // Write spares the newest buffer, so a single write longer than two seconds is not dropped for
    // its own length.
    m->limitBytes = 2 * static_cast<size_t>(format.avgBytesPerSec);
    m->open = true;
    // The mutex is still held, so the worker waits at the top of Run until Open returns.
    m->thread = std::thread([this] { m->Run(); });
    pthread_setname_np(m->thread.native_handle(), "waveplay");
    return 1;
}

int CAudioPlayer::Close() {
    std::lock_guard<std::mutex> guard(m->closeMutex);
    return m->CloseLocked();
}

int CAudioPlayer::Write(const uint8_t* data, int length) {
    if (!data || length <= 0) return 0;
    std::lock_guard<std::mutex> lock(m->mutex);
    if (!m->open) return 0;
    uint8_t* copy = new (std::nothrow) uint8_t[static_cast<size_t>(length)];
    if (!copy) {
        m->lastError = kErrNoMemory;
        return 0;
    }
    std::memcpy(copy, data, static_cast<size_t>(length));
    m->queue.push_back(Buffer{copy, length});
    m->queuedBytes += static_cast<size_t>(length);
    ++m->liveBuffers;
    m->liveBytes += static_cast<size_t>(length);
    // At most two seconds wait to be played: a faster peer loses its oldest audio.
    while (m->queuedBytes > m->limitBytes && m->queue.size() > 1) {
        Buffer old = m->queue.front();
        m->queue.pop_front();
        m->queuedBytes -= static_cast<size_t>(old.length);
        m->FreeBuffer(old);
        ++m->dropped;
    }
    m->cv.notify_all();
    return 1;
}

int CAudioPlayer::LastError() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->lastError;
}

bool CAudioPlayer::IsOpen() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->open;
}

size_t CAudioPlayer::LiveBuffers() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->liveBuffers;
}

size_t CAudioPlayer::LiveBytes() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->liveBytes;
}

size_t CAudioPlayer::Dropped() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->dropped;
}

CAudioPlayer* CreatePlayer(std::unique_ptr<Device> device) {
    return new (std::nothrow) CAudioPlayer(std::move(device));
}

void RecordingSink::State::SetGate(bool open) {
    std::lock_guard<std::mutex> lock(mutex);
    gateOpen = open;
    cv.notify_all();
}

// The target counts from the sink's first Play, since reopening does not reset playedBytes.
bool RecordingSink::State::WaitPlayed(uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return playedBytes >= bytes; });
}

int RecordingSink::Query(const WaveFormat& f) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->refuseFormat || f.formatTag != 1 || f.channels == 0 || f.bitsPerSample == 0)
        return kErrBadFormat;
    return kNoError;
}

int RecordingSink::Open(const WaveFormat& f) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->opened.push_back(f);
    m_state->aborted = false;
    return kNoError;
}

int RecordingSink::Play(const uint8_t* data, int length) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    // Abort has to end this wait too, or closing a player whose gate is shut would hang in the
    // join. An aborted buffer is neither recorded nor counted.
    m_state->cv.wait(lock, [&] { return m_state->gateOpen || m_state->aborted; });
    if (m_state->aborted) return kNoError;
    if (m_state->keepBytes) m_state->played.insert(m_state->played.end(), data, data + length);
    for (int i = 0; i < length; ++i) {
        // The checksum runs on across calls, so it depends on the byte sequence but not on how it
        // was cut into writes.
        m_state->checksum ^= data[i];
        m_state->checksum *= 16777619u;
    }
    m_state->playedBytes += static_cast<uint64_t>(length);
    ++m_state->playCalls;
    m_state->cv.notify_all();
    return kNoError;
}

void RecordingSink::Abort() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->aborted = true;
    m_state->cv.notify_all();
}

void RecordingSink::Close() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    ++m_state->closes;
}

}  // namespace waveplay

namespace waveplay {

namespace {
std::mutex g_outputLock;
std::function<std::unique_ptr<Device>()> g_output;
}  // namespace

void SetOutputDevices(std::function<std::unique_ptr<Device>()> make) {
    std::lock_guard<std::mutex> lock(g_outputLock);
    g_output = std::move(make);
}

// The device of the output set, or of the machine.
std::unique_ptr<Device> OutputDevice(bool* chosen) {
    // make runs with this lock held, so it must not itself call SetOutputDevices or
    // CreateAudioPlayer.
    std::lock_guard<std::mutex> lock(g_outputLock);
    *chosen = bool(g_output);
    return g_output ? g_output() : nullptr;
}

}  // namespace waveplay

IAudioPlayer* CreateAudioPlayer(void*) {
    bool chosen = false;
    std::unique_ptr<waveplay::Device> device = waveplay::OutputDevice(&chosen);
    // chosen separates no factory from a factory that gave null: the first tries the sound device,
    // the second goes straight to the discarding one.
    if (!chosen) device = waveplay::CreatePortAudioDevice();
    if (!device) device = waveplay::CreateNullDevice();
    return waveplay::CreatePlayer(std::move(device));
}
