// The table through which the chat library and the IM module reach calls, remote help and
// the sounds.
#include <memory>

#include "ChatMediaParts.h"
#include "avengine/MediaEngine.h"
#include "datachan/DataChannel.h"
#include "rctlhost/RctlHost.h"
#include "rctlview/RctlView.h"
#include "waveplay/WaveFile.h"

namespace chatmsg {
namespace {

using namespace qzavengine;

// The entries are matched to the fields of MediaParts by position, so the struct and this list
// must be reordered together.
const MediaParts kParts = {
    &CmediaEngine::Create,
    &CmediaEngine::Delete,
    &MediaBase::GetInterface,
    &ViECapture::GetInterface,
    &ViEPlay::GetInterface,
    &AudioCapture::GetInterface,
    &AudioPlay::GetInterface,
    &SetCameraRefusalHandler,
    &CreateWinVNCImpl,
    &CreateVNCViewerImpl,
    &CreateDataChannel,
    &waveplay::Ringer,
    &waveplay::HasSoundOutput,
    [](std::function<IAudioPlayer*()> makePlayer) -> std::function<bool(const std::string&)> {
        // std::function needs a copyable target, so the player sits in a shared_ptr: copies of the
        // returned function play through one CWaveShot, which lives until the last copy is gone.
        auto shot = std::make_shared<waveplay::CWaveShot>(std::move(makePlayer));
        return [shot](const std::string& path) { return shot->Play(path); };
    },
};

}  // namespace
}  // namespace chatmsg

// C linkage keeps the symbol unmangled, because the loader finds it by the string
// "chatmsg_MediaParts".
extern "C" __attribute__((visibility("default"))) const chatmsg::MediaParts* chatmsg_MediaParts() {
    return &chatmsg::kParts;
}
