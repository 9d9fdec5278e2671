/*
 * Plays notification wave files. PlayWave reads a file, ParseWave turns it into PCM, and an audio
 * player, created on first use and kept for later sounds, is opened with that format and given the
 * samples. SoundPlayer() returns the player set by SetSoundPlayer, which is not owned, or else the
 * built-in one.
 */
#include "setting/SoundPlayer.h"

#include <QFile>

#include "waveplay/AudioPlayer.h"
#include "waveplay/WaveFile.h"

namespace setting {

namespace {

ISoundPlayer* g_player = nullptr;

// The largest sound file read: notification sounds are short.
constexpr qint64 kMaxWaveBytes = 16 * 1024 * 1024;

}  // namespace

void SetSoundPlayer(ISoundPlayer* player) { g_player = player; }

ISoundPlayer& SoundPlayer() {
    static CWaveFilePlayer device;
    return g_player ? *g_player : device;
}

bool ParseWave(const QByteArray& bytes, tagWavePcm* out) {
    waveplay::WavePcm pcm;
    // On failure out is left untouched, so the caller must check the result before using it.
    if (!waveplay::ParseWave(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), &pcm))
        return false;
    out->channels = pcm.channels;
    out->bits = pcm.bits;
    out->rate = pcm.rate;
    // This constructor copies the samples, which is needed because pcm is destroyed on return.
    out->samples = QByteArray(reinterpret_cast<const char*>(pcm.samples.data()), qsizetype(pcm.samples.size()));
    return true;
}

CWaveFilePlayer::CWaveFilePlayer() = default;

CWaveFilePlayer::~CWaveFilePlayer() {
    if (m_player) m_player->Release();
}

void CWaveFilePlayer::PlayWave(const QString& path) {
    QFile f(path);
    // An unreadable or too large file just plays nothing; the size is checked before readAll so
    // that a huge file is never loaded.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxWaveBytes) return;
    tagWavePcm pcm;
    if (!ParseWave(f.readAll(), &pcm)) return;
    if (!m_player) m_player = CreateAudioPlayer(nullptr);
    if (!m_player || !m_player->Open(pcm.channels, pcm.bits, pcm.rate)) return;
    m_player->Write(reinterpret_cast<const uint8_t*>(pcm.samples.constData()), int(pcm.samples.size()));
}

}  // namespace setting
