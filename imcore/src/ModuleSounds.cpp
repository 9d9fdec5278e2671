#include "talkhub/ModuleSounds.h"

#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "talkhub/TalkhubModule.h"
#include "waveplay/AudioPlayer.h"
#include "waveplay/WaveFile.h"

namespace talkhub {

CModuleSounds::CModuleSounds()
    : CModuleSounds([] { return CreateAudioPlayer(nullptr); }, waveplay::Ringer(), waveplay::HasSoundOutput) {}

CModuleSounds::CModuleSounds(std::function<IAudioPlayer*()> makePlayer, waveplay::IRinger& ringer,
                             std::function<bool()> hasOutput)
    : m_shot(std::make_unique<waveplay::CWaveShot>(std::move(makePlayer))),
      m_ringer(ringer),
      m_hasOutput(std::move(hasOutput)) {}

CModuleSounds::~CModuleSounds() = default;

bool CModuleSounds::Output() {
    if (m_output < 0) {
        m_output = !m_hasOutput || m_hasOutput() ? 1 : 0;
        if (!m_output) TalkhubLog().notice("CModuleSounds: no sound output on this machine, sounds are not played");
    }
    return m_output == 1;
}

void CModuleSounds::Play(const std::u16string& file) {
    if (file.empty() || !Output()) return;
    if (!m_shot->Play(QZ_Base::UnicodeToUtf8(file)))
        TalkhubLog().error("CModuleSounds: the sound %s cannot be played", QZ_Base::UnicodeToUtf8(file).c_str());
}

void CModuleSounds::Loop(const std::u16string& file) {
    if (file.empty()) return;
    TalkhubLog().info("CModuleSounds: the ring %s", QZ_Base::UnicodeToUtf8(file).c_str());
    if (!Output()) return;
    if (!m_ringer.Loop(QZ_Base::UnicodeToUtf8(file)))
        TalkhubLog().error("CModuleSounds: the ring %s cannot be played", QZ_Base::UnicodeToUtf8(file).c_str());
}

void CModuleSounds::Stop() { m_ringer.Stop(); }

}  // namespace talkhub
