#pragma once
// The media engine of calls: one handle, five interfaces counted per interface, and the
// observers through which it reports channel events, decoded media and captured media.
//
// Usual order of a call window: take the interfaces, Init, AddChannelObserver, CreateChannel
// (caller) or JoinChannel (callee); after the event StartReceive, StartSendAudio; at the end the
// stops, DeleteChannel, Release of every interface, Delete.
#include <cstdint>
#include <functional>

#include <xferlib/XferRecords.h>

namespace qzavengine {

enum MediaEventType : uint32_t {
    MEDIA_EVENT_JOINED = 0,   // value 1 joined, 0 failed
    MEDIA_EVENT_CREATED = 1,  // value 1 created, 0 failed
    MEDIA_EVENT_CLOSED = 2,   // value the error code
    MEDIA_EVENT_VIDEO = 3,    // value a MediaBuffer* with the picture
    MEDIA_EVENT_AUDIO = 4,    // value a MediaBuffer* with 480 bytes of 16-bit PCM
};

// Bytes valid only during the notification that carries them.
struct MediaBuffer {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

struct ChannelEvent {
    uint32_t type = 0;
    uint32_t channelId = 0;
    uintptr_t value = 0;

    const MediaBuffer* Buffer() const { return reinterpret_cast<const MediaBuffer*>(value); }
};

// Observers return false to keep the observers added after them from seeing the event.
class ChannelObserver {
public:
    virtual bool OnChannelEvent(const ChannelEvent* event) = 0;
    virtual ~ChannelObserver() = default;
};

// A captured camera picture (I420) as the camera gave it.
struct CaptureFrame : MediaBuffer {
    uint32_t device = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Observers receive a CaptureFrame.
class ViECaptureObserver {
public:
    virtual bool OnCaptureFrame(const MediaBuffer* frame) = 0;
    virtual ~ViECaptureObserver() = default;
};

class AudioCaptureObserver {
public:
    virtual bool OnCaptureData(const MediaBuffer* data) = 0;
    virtual ~AudioCaptureObserver() = default;
};

// The opaque handle.
class CmediaEngine {
public:
    // Null when the engine cannot be made.
    static CmediaEngine* Create();
    // False, changing nothing, for a null handle or while any interface is still held;
    // otherwise destroys the engine and clears the handle.
    static bool Delete(CmediaEngine*& handle);

protected:
    CmediaEngine() = default;
    ~CmediaEngine() = default;
};

// Every GetInterface that returns an interface adds a use that its Release drops. Release
// returns the uses left, or -1 when there were none.

// The media channel.
class MediaBase {
public:
    static MediaBase* GetInterface(CmediaEngine* handle);

    virtual int Release() = 0;
    // Sets up the audio and video coders and registers the engine as the first capture
    // observer; 0.
    virtual int Init() = 0;
    // -1 before Init; else makes a fresh creater stream and connects it; 1. The outcome comes as
    // MEDIA_EVENT_CREATED. The host parameters are not used.
    virtual int CreateChannel(const tagMcuServerAddr& server, const tagHostParamInfo& hostParams) = 0;
    // Joins channel `channelId`; 0. The outcome comes as MEDIA_EVENT_JOINED.
    virtual int JoinChannel(const tagMcuServerAddr& server, const tagHostParamInfo& hostParams,
                            uint32_t channelId) = 0;
    // KiB/s received on the active stream; 0 without one.
    virtual float GetRecvRate() = 0;
    // -1 before Init; else drops both streams; 0.
    virtual int DeleteChannel() = 0;
    // -1 when already on; else 1 (the stream is started once for both).
    virtual int StartSendVideo() = 0;
    virtual int StartSendAudio() = 0;
    virtual int StopSendVideo() = 0;
    virtual int StopSendAudio() = 0;
    virtual int StartReceive() = 0;
    virtual int StopReceive() = 0;
    // Two operations that take two values and do nothing.
    virtual int Unused12(int a, int b) = 0;
    virtual int Unused13(int a, int b) = 0;
    virtual int AddChannelObserver(ChannelObserver* observer) = 0;
    // Returns once no delivery to the observer runs; it is not called again. From inside its own
    // notification the removal takes effect after that delivery.
    virtual int RemoveChannelObserver(ChannelObserver* observer) = 0;
    virtual ~MediaBase() = default;
};

// The microphone.
class AudioCapture {
public:
    static AudioCapture* GetInterface(CmediaEngine* handle);

    virtual int CreateDevice() = 0;
    virtual int Release() = 0;
    // 1 when capturing (or already); 0 when there is no microphone.
    virtual int StartCapture() = 0;
    virtual int StopCapture() = 0;
    virtual int AddObserver(AudioCaptureObserver* observer) = 0;
    virtual int RemoveObserver(AudioCaptureObserver* observer) = 0;
    virtual ~AudioCapture() = default;
};

// The speaker.
class AudioPlay {
public:
    static AudioPlay* GetInterface(CmediaEngine* handle);

    // 1 the first time (the device is opened for 8 kHz 16-bit mono), 0 when already open.
    virtual int OpenAudioDev() = 0;
    virtual int Release() = 0;
    // Stored only; the device is always opened for 1 channel, 16 bits, 8000 Hz.
    virtual bool SetFormat(int channels, int bits, int rate) = 0;
    // False when the device is not open.
    virtual bool PlayData(const uint8_t* data, int length) = 0;
    virtual ~AudioPlay() = default;
};

// Shows the text of a camera that refused to start (a message box in the UI); until one is
// set the refusal is only logged. Runs on the thread that called StartCapture.
void SetCameraRefusalHandler(std::function<void(const char* text)> handler);

// The camera. The device index starts at -1 (the first camera) and the frame rate at 15.
class ViECapture {
public:
    static ViECapture* GetInterface(CmediaEngine* handle);

    // Makes the camera object; null on failure.
    virtual void* CreateDevice() = 0;
    virtual int Release() = 0;
    // -1 without a camera object.
    virtual int GetDeviceCount() = 0;
    // UTF-8; null without a camera object or for an index out of range.
    virtual const char* GetDeviceName(int index) = 0;
    // -1, keeping the previous choice, for an index outside 0 … count - 1; else 1.
    virtual int SetDevice(int index) = 0;
    // Makes the camera object when there is none; 1 when capture started, else -1 (a refusal
    // goes to the refusal handler). Frames of width × height go to the observers.
    virtual int StartCapture(int width, int height) = 0;
    // Stops and frees the camera object; 1.
    virtual int StopCapture() = 0;
    virtual int AddObserver(ViECaptureObserver* observer) = 0;
    virtual int RemoveObserver(ViECaptureObserver* observer) = 0;
    virtual ~ViECapture() = default;
};

// Video windows, keyed by the window (a QWidget*) each player draws into.
class ViEPlay {
public:
    static ViEPlay* GetInterface(CmediaEngine* handle);

    virtual int Release() = 0;
    // False when the window has a player already (that player stays).
    virtual bool CreatePlayWnd(void* window, int width, int height, int flags) = 0;
    virtual bool ReleasePlayWnd(void* window) = 0;
    // False when the window has no player; any thread.
    virtual bool ShowFrame(void* window, const uint8_t* data, int length) = 0;
    virtual bool Unused4(int a, int b) = 0;
    virtual ~ViEPlay() = default;
};

}  // namespace qzavengine
