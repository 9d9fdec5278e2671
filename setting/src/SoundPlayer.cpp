#include "setting/SoundPlayer.h"

#include <QFile>

#include <algorithm>
#include <cstring>

#include "waveplay/AudioPlayer.h"

namespace setting {

namespace {

ISoundPlayer* g_player = nullptr;

uint32_t Le32(const char* p) {
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}
uint16_t Le16(const char* p) { return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8); }

// The largest sound file read: notification sounds are short.
constexpr qint64 kMaxWaveBytes = 16 * 1024 * 1024;

}  // namespace

void SetSoundPlayer(ISoundPlayer* player) { g_player = player; }

ISoundPlayer& SoundPlayer() {
    static CWaveFilePlayer device;
    return g_player ? *g_player : device;
}

bool ParseWave(const QByteArray& bytes, tagWavePcm* out) {
    const char* d = bytes.constData();
    const qsizetype n = bytes.size();
    if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0) return false;
    bool haveFormat = false;
    qsizetype pos = 12;
    while (pos + 8 <= n) {
        const uint32_t size = Le32(d + pos + 4);
        const qsizetype body = pos + 8;
        if (size > uint32_t(n - body) && std::memcmp(d + pos, "data", 4) != 0) return false;
        const qsizetype avail = qsizetype(std::min<uint64_t>(size, uint64_t(n - body)));
        if (std::memcmp(d + pos, "fmt ", 4) == 0) {
            if (avail < 16) return false;
            if (Le16(d + body) != 1) return false;  // PCM only
            out->channels = Le16(d + body + 2);
            out->rate = int(Le32(d + body + 4));
            out->bits = Le16(d + body + 14);
            if ((out->channels != 1 && out->channels != 2) || (out->bits != 8 && out->bits != 16) ||
                out->rate < 1000 || out->rate > 192000)
                return false;
            haveFormat = true;
        } else if (std::memcmp(d + pos, "data", 4) == 0) {
            if (!haveFormat) return false;
            const int frame = out->channels * out->bits / 8;
            out->samples = QByteArray(d + body, avail - avail % frame);
            return !out->samples.isEmpty();
        }
        pos = body + avail + (avail & 1);
    }
    return false;
}

CWaveFilePlayer::CWaveFilePlayer() = default;

CWaveFilePlayer::~CWaveFilePlayer() {
    if (m_player) m_player->Release();
}

void CWaveFilePlayer::PlayWave(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxWaveBytes) return;
    tagWavePcm pcm;
    if (!ParseWave(f.readAll(), &pcm)) return;
    if (!m_player) m_player = CreateAudioPlayer(nullptr);
    if (!m_player || !m_player->Open(pcm.channels, pcm.bits, pcm.rate)) return;
    m_player->Write(reinterpret_cast<const uint8_t*>(pcm.samples.constData()), int(pcm.samples.size()));
}

}  // namespace setting
