#pragma once
// The sound player: each Write becomes one buffer that the player's thread hands to the output
// device in order and frees once played.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The player, operations in slot order.
class IAudioPlayer {
public:
    // 0
    virtual ~IAudioPlayer() = default;
    // 1: closes the player when it is open, then deletes it.
    virtual void Release() = 0;
    // 2: closes, then opens the device for PCM in this format; 1, or 0 when the format is
    // refused or the device cannot be opened (the error is kept).
    virtual int Open(int channels, int bits, int rate) = 0;
    // 3: stops the thread, frees every buffer not yet played and closes the device; 1.
    virtual int Close() = 0;
    // 4: queues a copy of the bytes; 1, or 0 when the player is not open or the copy fails.
    virtual int Write(const uint8_t* data, int length) = 0;
};

// A player on the default output device, or on a null device where there is none.
IAudioPlayer* CreateAudioPlayer(void* unused);

namespace waveplay {

// Device error codes kept as the last error.
constexpr int kNoError = 0;
constexpr int kErrNoDevice = 2;
constexpr int kErrNoMemory = 7;
constexpr int kErrBadFormat = 32;

struct WaveFormat {
    uint16_t formatTag = 1;  // PCM
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t cbSize = 0;
};

// Block alignment = channels × bits / 8, average bytes per second = alignment × rate.
// False for a format no PCM device can take (no channels, bits not a whole number of bytes,
// no rate, or values that do not fit the record).
bool MakeFormat(int channels, int bits, int rate, WaveFormat* format);

// An output device. Play is called on the player's thread only.
class Device {
public:
    virtual ~Device() = default;
    // 0 when the device takes the format, else an error code.
    virtual int Query(const WaveFormat& format) = 0;
    virtual int Open(const WaveFormat& format) = 0;
    // Plays the bytes, returning once the device has taken them; an error code or 0.
    virtual int Play(const uint8_t* data, int length) = 0;
    // Makes a Play in progress return soon; called while the player closes.
    virtual void Abort() = 0;
    virtual void Close() = 0;
};

// PortAudio output; null when this machine has no output device.
std::unique_ptr<Device> CreatePortAudioDevice();
// Takes PCM 8 or 16 bits, 1 or 2 channels, 1,000 to 192,000 Hz, and discards what it plays.
std::unique_ptr<Device> CreateNullDevice();

class CAudioPlayer : public IAudioPlayer {
public:
    explicit CAudioPlayer(std::unique_ptr<Device> device);
    ~CAudioPlayer() override;
    void Release() override;
    int Open(int channels, int bits, int rate) override;
    int Close() override;
    int Write(const uint8_t* data, int length) override;

    int LastError() const;
    bool IsOpen() const;
    // Buffers written and not yet freed (queued or playing), and their bytes.
    size_t LiveBuffers() const;
    size_t LiveBytes() const;
    // Buffers dropped because more than two seconds were waiting.
    size_t Dropped() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// The output CreateAudioPlayer plays on from now on, and HasSoundOutput asks: make gives a
// device, or null where there is none. An empty function restores the sound device.
void SetOutputDevices(std::function<std::unique_ptr<Device>()> make);

// A player on a device of the caller's.
CAudioPlayer* CreatePlayer(std::unique_ptr<Device> device);

// A device for tests: records the formats it was opened with and what it played, and plays only
// while its gate is open, so a test paces playback.
class RecordingSink : public Device {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<WaveFormat> opened;
        std::vector<uint8_t> played;  // kept unless keepBytes is false
        uint64_t playedBytes = 0;
        uint64_t playCalls = 0;
        uint32_t checksum = 2166136261u;  // FNV-1a over every played byte
        bool keepBytes = true;
        bool gateOpen = true;
        bool refuseFormat = false;
        bool aborted = false;
        int closes = 0;

        void SetGate(bool open);
        // Waits (10 s at most) until this many bytes were played.
        bool WaitPlayed(uint64_t bytes);
    };

    explicit RecordingSink(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    int Query(const WaveFormat& format) override;
    int Open(const WaveFormat& format) override;
    int Play(const uint8_t* data, int length) override;
    void Abort() override;
    void Close() override;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace waveplay
