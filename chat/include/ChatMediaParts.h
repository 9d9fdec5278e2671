#pragma once
// Calls, remote help and the sounds bring the media engine (cameras, microphones, codecs), the
// desktop host and viewer, the relay data channels and the sound output with them. Those live
// in a library of their own (libchatmsgmedia.so), loaded at the first call, ring, sound or
// remote-help session: the sign-in dialog maps none of them. The chat library and the IM
// module reach them through this table alone.
#include <functional>
#include <string>

class IAudioPlayer;
class IDataChannel;
class IDataChannelNotify;
class IVNCViewerDllNotify;
class IVNCViewerImpl;
class IWinVNCDllNotify;
class IWinVNCImpl;

namespace qzavengine {
class AudioCapture;
class AudioPlay;
class CmediaEngine;
class MediaBase;
class ViECapture;
class ViEPlay;
}  // namespace qzavengine

namespace waveplay {
class IRinger;
}

namespace chatmsg {

struct MediaParts {
    // The media engine: made (null when it cannot be), deleted, and its interfaces.
    qzavengine::CmediaEngine* (*createEngine)();
    bool (*deleteEngine)(qzavengine::CmediaEngine*& handle);
    qzavengine::MediaBase* (*mediaBase)(qzavengine::CmediaEngine* handle);
    qzavengine::ViECapture* (*vieCapture)(qzavengine::CmediaEngine* handle);
    qzavengine::ViEPlay* (*viePlay)(qzavengine::CmediaEngine* handle);
    qzavengine::AudioCapture* (*audioCapture)(qzavengine::CmediaEngine* handle);
    qzavengine::AudioPlay* (*audioPlay)(qzavengine::CmediaEngine* handle);
    void (*setCameraRefusalHandler)(std::function<void(const char* text)> handler);
    // Remote help: the desktop host, the viewer and a relay data channel.
    IWinVNCImpl* (*createHost)(IWinVNCDllNotify* notify);
    IVNCViewerImpl* (*createViewer)(IVNCViewerDllNotify* notify);
    IDataChannel* (*createDataChannel)(IDataChannelNotify& notify);
    // Sounds: the ringer of calls, whether the machine has an output, and a player of short
    // sounds whose outputs `makePlayer` makes (empty: the default); the returned call plays a
    // file and says whether it started.
    waveplay::IRinger& (*ringer)();
    bool (*hasSoundOutput)();
    std::function<bool(const std::string& path)> (*makeShot)(std::function<IAudioPlayer*()> makePlayer);
};

// The table, the library loaded at the first call (from any thread); null, and logged, when it
// cannot be.
const MediaParts* LoadMediaParts();
// The table when it was loaded already, else null; never loads it (what only stops a sound).
const MediaParts* LoadedMediaParts();

}  // namespace chatmsg
