#pragma once
// The notification sounds: a WAV file handed to a player that plays it asynchronously.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class IAudioPlayer;

namespace setting {

class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    // Starts playing the file and returns at once; a file that cannot be played is silent.
    virtual void PlayWave(const QString& path) = 0;
};

// The player pages use; null restores the default (the sound device through waveplay).
void SetSoundPlayer(ISoundPlayer* player);
ISoundPlayer& SoundPlayer();

// The PCM samples of a RIFF/WAVE text (format 1, 8 or 16 bits, 1 or 2 channels).
struct tagWavePcm {
    int channels = 0;
    int bits = 0;
    int rate = 0;
    QByteArray samples;
};
bool ParseWave(const QByteArray& bytes, tagWavePcm* out);

// Plays WAV files on waveplay's player; a new file stops the one still playing.
class CWaveFilePlayer : public ISoundPlayer {
public:
    CWaveFilePlayer();
    ~CWaveFilePlayer() override;
    void PlayWave(const QString& path) override;

private:
    IAudioPlayer* m_player = nullptr;
};

}  // namespace setting
