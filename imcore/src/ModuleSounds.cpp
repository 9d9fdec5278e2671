/*
 * Plays single sounds and a looping ring through the media parts, which are loaded when first
 * needed. Play and Loop both pass through Output, which asks once whether the machine has sound
 * output and keeps the answer. The constructor with arguments replaces the player, the ringer and
 * that check; failures are logged, not returned.
 */
#include "talkhub/ModuleSounds.h"

#include "ChatMediaParts.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "talkhub/TalkhubModule.h"
#include "waveplay/WaveFile.h"

namespace talkhub {

CModuleSounds::CModuleSounds() = default;

CModuleSounds::CModuleSounds(std::function<IAudioPlayer*()> makePlayer, waveplay::IRinger& ringer,
                             std::function<bool()> hasOutput)
    : m_defaults(false), m_makePlayer(std::move(makePlayer)), m_ringer(&ringer), m_hasOutput(std::move(hasOutput)) {}

CModuleSounds::~CModuleSounds() = default;

bool CModuleSounds::Output() {
    // Below zero means not asked yet; afterwards it is 0 or 1, so the notice is logged once. With
    // no m_hasOutput function, output counts as present.
    if (m_output < 0) {
        if (m_defaults) {
            const chatmsg::MediaParts* media = chatmsg::LoadMediaParts();
            m_output = media && media->hasSoundOutput() ? 1 : 0;
        } else {
            m_output = !m_hasOutput || m_hasOutput() ? 1 : 0;
        }
        if (!m_output) TalkhubLog().notice("CModuleSounds: no sound output on this machine, sounds are not played");
    }
    return m_output == 1;
}

void CModuleSounds::Play(const std::u16string& file) {
    if (file.empty() || !Output()) return;
    if (!m_play) {
        // Needed even with a given m_makePlayer, since makeShot builds the play function from it.
        // A failed load is tried again at the next call.
        const chatmsg::MediaParts* media = chatmsg::LoadMediaParts();
        if (media) m_play = media->makeShot(m_makePlayer);
    }
    if (!m_play || !m_play(QZ_Base::UnicodeToUtf8(file)))
        TalkhubLog().error("CModuleSounds: the sound %s cannot be played", QZ_Base::UnicodeToUtf8(file).c_str());
}

void CModuleSounds::Loop(const std::u16string& file) {
    if (file.empty()) return;
    TalkhubLog().info("CModuleSounds: the ring %s", QZ_Base::UnicodeToUtf8(file).c_str());
    if (!Output()) return;
    if (!m_ringer) {
        const chatmsg::MediaParts* media = chatmsg::LoadMediaParts();
        if (media) m_ringer = &media->ringer();
    }
    if (!m_ringer || !m_ringer->Loop(QZ_Base::UnicodeToUtf8(file)))
        TalkhubLog().error("CModuleSounds: the ring %s cannot be played", QZ_Base::UnicodeToUtf8(file).c_str());
}

// The process's ringer may ring for the call window too; while the output was never loaded,
// nothing rings.
void CModuleSounds::Stop() {
    waveplay::IRinger* ringer = m_ringer;
    // m_ringer is unset before the first successful Loop, so the ringer is looked up here without
    // loading anything.
    if (!ringer && m_defaults)
        if (const chatmsg::MediaParts* media = chatmsg::LoadedMediaParts()) ringer = &media->ringer();
    if (ringer) ringer->Stop();
}

}  // namespace talkhub
