#pragma once
// WAV files: their PCM read from a RIFF/WAVE text, and the process's one looped sound (the
// rings of calls), played over and over on the sound output until stopped.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IAudioPlayer;

namespace waveplay {

struct WavePcm {
    int channels = 0;
    int bits = 0;
    int rate = 0;
    std::vector<uint8_t> samples;
};

// Format 1 (PCM), 8 or 16 bits, 1 or 2 channels, 1,000 to 192,000 Hz; false for anything else,
// a truncated chunk or no samples. A data chunk longer than the text keeps what is there.
bool ParseWave(const uint8_t* bytes, size_t length, WavePcm* out);
// The file read and parsed; files over 16 MiB are refused.
bool ReadWaveFile(const std::string& path, WavePcm* out);
// A RIFF/WAVE text of 16-bit PCM.
std::vector<uint8_t> MakeWave(int channels, int rate, const std::vector<int16_t>& samples);

// A sound played over and over; a new Loop replaces the one playing, Stop stops whatever plays.
class IRinger {
public:
    virtual ~IRinger() = default;
    // False when the file cannot be played (nothing plays then).
    virtual bool Loop(const std::string& path) = 0;
    virtual void Stop() = 0;
};

// Plays on a player made when the first sound starts (the default output unless given).
class CWaveLooper : public IRinger {
public:
    CWaveLooper();
    explicit CWaveLooper(std::function<IAudioPlayer*()> makePlayer);
    ~CWaveLooper() override;
    bool Loop(const std::string& path) override;
    void Stop() override;
    bool IsPlaying() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// A sound played once; a new sound replaces the one still playing. The player is made when the
// first sound starts (the default output unless given).
class CWaveShot {
public:
    CWaveShot();
    explicit CWaveShot(std::function<IAudioPlayer*()> makePlayer);
    ~CWaveShot();
    CWaveShot(const CWaveShot&) = delete;
    CWaveShot& operator=(const CWaveShot&) = delete;
    // False when the file cannot be played (nothing plays then).
    bool Play(const std::string& path);

private:
    std::function<IAudioPlayer*()> m_make;
    IAudioPlayer* m_player = nullptr;
    std::mutex m_lock;
};

// Whether this machine has a sound output device (asked once).
bool HasSoundOutput();

// The process's ringer; SetRinger(nullptr) restores the default (a CWaveLooper).
IRinger& Ringer();
void SetRinger(IRinger* ringer);

}  // namespace waveplay
