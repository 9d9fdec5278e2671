/*
 * Declares five parts that one object inherits together: the channel side, camera capture, video
 * windows, audio playback and microphone capture. The channel side observes both captures, so
 * pictures and sound reach it through OnCaptureFrame and OnCaptureData; what the streams report
 * comes back through two small notifier objects into OnOpened, OnClosed and OnData. These calls
 * can come on different threads, so the shared state is split over several locks, with atomic
 * flags for what is switched on. AttachCaptures links the channel side to its sibling captures and
 * has to run before Init.
 */
#pragma once
// The one object behind an engine handle: five parts, each with its own use count and lock.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <camgrab/VideoCapture.h>
#include <micgrab/AudioCapture.h>
#include <qzbase/AppLog.h>
#include <qzbase/CritSec.h>
#include <waveplay/AudioPlayer.h>

class IVideoPlay;

#include "Delegate.h"
#include "EchoCanceller.h"
#include "G729Codec.h"
#include "TheoraCoder.h"
#include "avengine/MediaEngine.h"
#include "avengine/MediaStream.h"

namespace qzavengine {

CAppLog& EngineLog();

// Sizes of the audio path: 30 ms packets of three G.729 frames.
constexpr int kCaptureStepBytes = 480;  // 240 samples
constexpr int kWorkBytes = 1000;
constexpr int kEchoRefBytes = 2000;
// G.729 codes 10 ms of speech, 80 samples, into 10 bytes, so three frames make 30 bytes.
constexpr int kAudioBlockBytes = 30;
// The same 30 ms once decoded: 240 samples of 2 bytes are 480 bytes, sixteen times the coded
// block.
constexpr int kDecodedBytes = 480;

class MediaRefCount {
public:
    int AddUse() {
        CAutoLock lock(&m_refLock);
        return ++m_refCount;
    }
    // The uses left, -1 when there were none; `atZero` runs under the lock when the last goes.
    template <class F>
    int DropUse(F atZero) {
        // The lock is held through `atZero`, so an AddUse from another thread waits until the
        // teardown is over. `atZero` must therefore not wait for a thread that needs this count.
        CAutoLock lock(&m_refLock);
        // A surplus release leaves the count at zero and does not run the teardown again. From one
        // use, the first call runs `atZero` and returns 0, the next returns -1.
        if (m_refCount <= 0) return -1;
        if (--m_refCount == 0) atZero();
        return m_refCount;
    }
    int Uses() {
        // The answer is a snapshot: another thread may change the count as soon as the lock is
        // dropped.
        CAutoLock lock(&m_refLock);
        return m_refCount;
    }

private:
    int32_t m_refCount = 0;
    CCritSec m_refLock;
};

// MediaBaseImpl holds only pointers to these two, so their names are enough until they are defined
// below.
class AudioCaptureImpl;
class VideoCaptureImpl;

class MediaBaseImpl : public MediaBase, public ViECaptureObserver, public AudioCaptureObserver,
                      public MediaRefCount {
public:
    // The factory is kept as a bare pointer, so it must stay alive for as long as this object may
    // use it.
    explicit MediaBaseImpl(MediaStreamFactory* streams) : m_factory(streams) {}
    // The engine's own camera and microphone, which Init registers with.
    void AttachCaptures(VideoCaptureImpl* video, AudioCaptureImpl* audio);
    ~MediaBaseImpl() override;

    int Release() override;
    int Init() override;
    int CreateChannel(const tagMcuServerAddr& server, const tagHostParamInfo& hostParams) override;
    int JoinChannel(const tagMcuServerAddr& server, const tagHostParamInfo& hostParams,
                    uint32_t channelId) override;
    float GetRecvRate() override;
    int DeleteChannel() override;
    int StartSendVideo() override;
    int StartSendAudio() override;
    int StopSendVideo() override;
    int StopSendAudio() override;
    int StartReceive() override;
    int StopReceive() override;
    int Unused12(int, int) override { return 0; }
    int Unused13(int, int) override { return 0; }
    int AddChannelObserver(ChannelObserver* observer) override;
    int RemoveChannelObserver(ChannelObserver* observer) override;

    bool OnCaptureFrame(const MediaBuffer* frame) override;
    bool OnCaptureData(const MediaBuffer* data) override;

    // Stream notifications (creater and participant sides).
    void OnOpened(bool creater, uint32_t channelId, uint8_t result);
    void OnClosed(uint32_t channelId, int32_t errorCode);
    void OnData(uint32_t channelId, const char* data, int length);

    // Ends the channel for good (engine teardown).
    void DropStreams();
    // A copy of the echo reference; empty once the media state is freed.
    std::vector<uint8_t> EchoReference();

private:
    // Turns a stream's callbacks into calls on the engine. The two streams report through separate
    // instances because only `creater` tells OnOpened which side opened; closing and data are
    // handled alike for both.
    struct StreamNotify final : MediaStreamNotify {
        StreamNotify(MediaBaseImpl& e, bool c) : engine(e), creater(c) {}
        void OnStreamOpened(uint32_t id, uint8_t result) override { engine.OnOpened(creater, id, result); }
        void OnStreamClosed(uint32_t id, int32_t err) override { engine.OnClosed(id, err); }
        void OnStreamData(uint32_t id, const char* d, int n) override { engine.OnData(id, d, n); }
        MediaBaseImpl& engine;
        bool creater;
    };

    void Raise(uint32_t type, uint32_t channelId, uintptr_t value);
    void ReceiveVideo(uint32_t channelId, const uint8_t* block, int length);
    // Takes the flag by reference, so that one body can serve both audio and video sending.
    int StartSending(std::atomic<bool>& flag);
    void SendPacket(const std::vector<char>& bytes);
    void FreeMedia();

    MediaStreamFactory* m_factory;
    VideoCaptureImpl* m_ownVideo = nullptr;
    AudioCaptureImpl* m_ownAudio = nullptr;

    // Atomic, so that capture and channel threads can test them without taking a lock. A flag
    // alone does not keep the streams or the media state alive; that needs the locks below.
    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_sendVideo{false};
    std::atomic<bool> m_sendAudio{false};
    std::atomic<bool> m_receiving{false};

    // The streams; guards their making, use and destruction.
    CCritSec m_streamLock;
    // Bare pointers, which member destruction does not free. A relay stream keeps a reference to
    // its notifier below, so it has to be destroyed before this object's members are.
    MediaStream* m_creater = nullptr;
    MediaStream* m_participant = nullptr;
    StreamNotify m_createrNotify{*this, true};
    StreamNotify m_participantNotify{*this, false};

    // Capture, receive, the echo reference and their freeing share this lock.
    CCritSec m_mediaLock;
    // Both are null while the media state is not there, so test them only with m_mediaLock held; a
    // test made outside it could be followed by the freeing.
    std::unique_ptr<EchoCanceller> m_echo;
    std::unique_ptr<uint8_t[]> m_echoRef;
    G729Encoder m_encoder;
    G729Decoder m_decoder;

    ObserverList<ChannelObserver, ChannelEvent> m_channelObservers{&ChannelObserver::OnChannelEvent};

    // The video coders; each has its own lock (encoding on the camera's thread, decoding on
    // the channel's).
    CCritSec m_videoEncodeLock;
    // The lock also keeps Init and Clear from replacing the libtheora state while a picture is
    // being encoded.
    TheoraEncoder m_videoEncoder;
    CCritSec m_videoDecodeLock;
    TheoraDecoder m_videoDecoder;
};

class VideoCaptureImpl : public ViECapture, public IVideoCallback, public MediaRefCount {
public:
    explicit VideoCaptureImpl(std::function<IVideoCapture*(IVideoCallback*)> makeCapture)
        : m_makeCapture(std::move(makeCapture)) {}
    // Stops the camera while the observer list still exists. Inside a destructor the call binds to
    // this class's own StopCapture, not to an override further down.
    ~VideoCaptureImpl() override { StopCapture(); }
    void* CreateDevice() override;
    int Release() override;
    int GetDeviceCount() override;
    const char* GetDeviceName(int index) override;
    int SetDevice(int index) override;
    int StartCapture(int width, int height) override;
    int StopCapture() override;
    int AddObserver(ViECaptureObserver* observer) override;
    int RemoveObserver(ViECaptureObserver* observer) override;
    void OnVideoFrame(uint32_t device, const uint8_t* data, uint32_t length, uint32_t width,
                      uint32_t height) override;

private:
    std::function<IVideoCapture*(IVideoCallback*)> m_makeCapture;
    CCritSec m_cameraLock;  // the camera pointer, the device index and the name kept
    IVideoCapture* m_camera = nullptr;
    int m_device = -1;
    int m_fps = 15;
    std::string m_name;
    ObserverList<ViECaptureObserver, MediaBuffer> m_observers{&ViECaptureObserver::OnCaptureFrame};
};

class VideoPlayImpl : public ViEPlay, public MediaRefCount {
public:
    explicit VideoPlayImpl(std::function<IVideoPlay*()> makePlay) : m_makePlay(std::move(makePlay)) {}
    ~VideoPlayImpl() override { ReleaseAll(); }
    int Release() override;
    bool CreatePlayWnd(void* window, int width, int height, int flags) override;
    bool ReleasePlayWnd(void* window) override;
    bool ShowFrame(void* window, const uint8_t* data, int length) override;
    bool Unused4(int, int) override { return false; }
    void ReleaseAll();

private:
    std::function<IVideoPlay*()> m_makePlay;
    CCritSec m_playLock;  // the window map
    // Keyed by window, so a window has at most one player. A player is given up through its
    // Release, which may delete it, and must not be deleted directly.
    std::map<void*, IVideoPlay*> m_players;
};

class AudioplayImpl : public AudioPlay, public MediaRefCount {
public:
    explicit AudioplayImpl(std::function<IAudioPlayer*()> makePlayer) : m_makePlayer(std::move(makePlayer)) {}
    ~AudioplayImpl() override { ClosePlayer(); }
    int OpenAudioDev() override;
    int Release() override;
    bool SetFormat(int channels, int bits, int rate) override;
    bool PlayData(const uint8_t* data, int length) override;
    void ClosePlayer();

private:
    std::function<IAudioPlayer*()> m_makePlayer;
    CCritSec m_playLock;  // the player pointer and the open mark
    IAudioPlayer* m_player = nullptr;
    bool m_open = false;
    // The defaults fit the decoded audio: 30 ms at 8000 Hz is 240 samples, and at 16 bits in one
    // channel that is the 480 bytes of kDecodedBytes.
    int m_channels = 1, m_bits = 16, m_rate = 8000;
};

class AudioCaptureImpl : public AudioCapture, public IAudioCaptureCallback, public MediaRefCount {
public:
    explicit AudioCaptureImpl(std::function<IAudioCapture*(IAudioCaptureCallback*)> makeCapture)
        : m_makeCapture(std::move(makeCapture)) {}
    ~AudioCaptureImpl() override { StopCapture(); }
    // Makes nothing and answers 0; the microphone object comes from m_makeCapture.
    int CreateDevice() override { return 0; }
    int Release() override;
    int StartCapture() override;
    int StopCapture() override;
    int AddObserver(AudioCaptureObserver* observer) override;
    int RemoveObserver(AudioCaptureObserver* observer) override;
    void OnAudioCaptureData(const uint8_t* data, int length) override;

private:
    std::function<IAudioCapture*(IAudioCaptureCallback*)> m_makeCapture;
    CCritSec m_captureLock;  // the microphone pointer
    IAudioCapture* m_capture = nullptr;
    ObserverList<AudioCaptureObserver, MediaBuffer> m_observers{&AudioCaptureObserver::OnCaptureData};
};

// The order of the bases matters: they are destroyed in reverse, so both captures stop in their
// destructors before MediaBaseImpl, which observes them, goes away. MediaRefCount is inherited
// five times, not virtually, so the counts stay separate, and a call to AddUse, DropUse or Release
// from here has to name the part it means.
class MediaEngineImpl final : public CmediaEngine, public MediaBaseImpl, public VideoCaptureImpl,
                              public VideoPlayImpl, public AudioplayImpl, public AudioCaptureImpl {
public:
    explicit MediaEngineImpl(const EngineParts& parts);
    ~MediaEngineImpl();
    bool AnyUse();
};

}  // namespace qzavengine
