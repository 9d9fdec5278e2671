#pragma once
// How the engine reaches the other side of a call: a stream that opens a channel on a relay
// (created by the caller, joined by the callee) and passes opaque byte blocks. The engine's
// devices can be given too; CmediaEngine::Create uses relay data channels, the microphone and
// the sound player.
#include <cstdint>
#include <functional>

#include <xferlib/XferRecords.h>

#include "avengine/MediaEngine.h"

class IAudioCapture;
class IAudioCaptureCallback;
class IAudioPlayer;
class IVideoCallback;
class IVideoCapture;
class IVideoPlay;

namespace qzavengine {

// Called on the stream's own threads; never after the factory's Destroy of the stream returned.
class MediaStreamNotify {
public:
    // The channel was created (creater) or joined (participant): result 1, or 0 on failure.
    virtual void OnStreamOpened(uint32_t channelId, uint8_t result) = 0;
    virtual void OnStreamClosed(uint32_t channelId, int32_t errorCode) = 0;
    virtual void OnStreamData(uint32_t channelId, const char* data, int length) = 0;

protected:
    ~MediaStreamNotify() = default;
};

class MediaStream {
public:
    virtual ~MediaStream() = default;
    // Creater: connect and create a channel (channelId unused); participant: join channelId.
    // False when it fails at once (no event follows).
    virtual bool Open(const tagMcuServerAddr& server, const tagHostParamInfo& hostParams,
                      uint32_t channelId) = 0;
    // Starts the channel once; later calls do nothing.
    virtual void Start() = 0;
    // Sends while started; the bytes are the caller's.
    virtual void SendData(const char* data, int length) = 0;
    virtual uint32_t GetChannelID() = 0;
    virtual float GetRecvRate() = 0;
    virtual float GetSendRate() = 0;
};

class MediaStreamFactory {
public:
    virtual MediaStream* CreateCreater(MediaStreamNotify& notify) = 0;
    virtual MediaStream* CreateParticipant(MediaStreamNotify& notify) = 0;
    virtual void Destroy(MediaStream* stream) = 0;

protected:
    ~MediaStreamFactory() = default;
};

struct EngineParts {
    // Null: no stream can be made, channel operations raise no events.
    MediaStreamFactory* streams = nullptr;
    // Empty: the default microphone and sound player.
    std::function<IAudioCapture*(IAudioCaptureCallback*)> makeCapture;
    std::function<IAudioPlayer*()> makePlayer;
    // Empty: the machine's cameras and the video display.
    std::function<IVideoCapture*(IVideoCallback*)> makeVideoCapture;
    std::function<IVideoPlay*()> makeVideoPlay;
};

// Streams over relay data channels; the factory of CmediaEngine::Create.
MediaStreamFactory& RelayStreamFactory();

// An engine on these parts, deleted with CmediaEngine::Delete. The factory outlives it.
CmediaEngine* CreateEngine(const EngineParts& parts);

}  // namespace qzavengine
