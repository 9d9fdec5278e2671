#pragma once
// The module's sounds on waveplay: a file played once (a new line, a group line, the reminder)
// on a player of its own, and the ring looped on the process's ringer, the one the call window
// rings with. Where the machine has no sound output nothing plays, and that is logged once.
#include <functional>
#include <memory>
#include <string>

#include "talkhub/ImReceive.h"

class IAudioPlayer;

namespace waveplay {
class CWaveShot;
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

    std::unique_ptr<waveplay::CWaveShot> m_shot;
    waveplay::IRinger& m_ringer;
    std::function<bool()> m_hasOutput;
    int m_output = -1;  // not asked yet
};

}  // namespace talkhub
