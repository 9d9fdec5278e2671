#pragma once
// The module's sounds on waveplay: a file played once (a new line, a group line, the reminder)
// on a player of its own, and the ring looped on the process's ringer, the one the call window
// rings with. Where the machine has no sound output nothing plays, and that is logged once.
// The sound output comes from the chat library's media table, loaded at the first sound.
#include <functional>
#include <string>

#include "talkhub/ImReceive.h"

class IAudioPlayer;

namespace waveplay {
class IRinger;
}  // namespace waveplay

namespace talkhub {

class CModuleSounds : public ISoundPlayer {
public:
    // The sound output and the process's ringer.
    CModuleSounds();
    // Players that makePlayer gives and this ringer; hasOutput tells whether anything may play.
    CModuleSounds(std::function<IAudioPlayer*()> makePlayer, waveplay::IRinger& ringer,
                  std::function<bool()> hasOutput);
    ~CModuleSounds() override;

    void Play(const std::u16string& file) override;
    void Loop(const std::u16string& file) override;
    void Stop() override;

private:
    bool Output();

    bool m_defaults = true;  // the output, the ringer and the question from the media table
    std::function<IAudioPlayer*()> m_makePlayer;
    std::function<bool(const std::string&)> m_play;  // made at the first sound
    waveplay::IRinger* m_ringer = nullptr;           // the process's, taken at the first ring
    std::function<bool()> m_hasOutput;
    int m_output = -1;  // not asked yet
};

}  // namespace talkhub
