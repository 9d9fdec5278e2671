#include "MediaEngineImpl.h"
#include "RelayStreams.h"

#include <cstring>
#include <mutex>
#include <new>

#ifdef QZ_AVENGINE_VIDSHOW
#include <vidshow/VideoPlay.h>
#endif

#include "avengine/MediaPacket.h"

namespace qzavengine {

CAppLog& EngineLog() {
    static CAppLog log;
    return log;
}

namespace {
// The engine's log category, bound when the library loads.
__attribute__((constructor)) void BindEngineLog() { EngineLog().inilog("avengine"); }

MediaEngineImpl* Impl(CmediaEngine* handle) { return static_cast<MediaEngineImpl*>(handle); }

std::mutex& RefusalLock() {
    static std::mutex m;
    return m;
}
std::function<void(const char*)>& RefusalHandler() {
    static std::function<void(const char*)> h;
    return h;
}

void ReportCameraRefusal() {
    static const char kText[] = "无法连接摄像机";
    std::function<void(const char*)> handler;
    {
        std::lock_guard<std::mutex> lock(RefusalLock());
        handler = RefusalHandler();
    }
    EngineLog().error("VideoCaptureImpl::StartCapture the camera refused to start");
    if (handler) handler(kText);
}

IVideoPlay* DefaultVideoPlay() {
#ifdef QZ_AVENGINE_VIDSHOW
    return CreateVideoPlay();
#else
    return nullptr;
#endif
}
}  // namespace

void SetCameraRefusalHandler(std::function<void(const char* text)> handler) {
    std::lock_guard<std::mutex> lock(RefusalLock());
    RefusalHandler() = std::move(handler);
}

// ---- handle ----

CmediaEngine* CmediaEngine::Create() {
    EngineParts parts;
    parts.streams = &RelayStreamFactory();
    return CreateEngine(parts);
}

CmediaEngine* CreateEngine(const EngineParts& parts) {
    return new (std::nothrow) MediaEngineImpl(parts);
}

bool CmediaEngine::Delete(CmediaEngine*& handle) {
    if (!handle) return false;
    MediaEngineImpl* e = Impl(handle);
    if (e->AnyUse()) return false;
    delete e;
    handle = nullptr;
    return true;
}

namespace {
// One more use of a part, seen as its interface.
template <class Part>
Part* Take(CmediaEngine* handle) {
    if (!handle) return nullptr;
    Part* part = Impl(handle);
    part->AddUse();
    return part;
}
}  // namespace

MediaBase* MediaBase::GetInterface(CmediaEngine* handle) { return Take<MediaBaseImpl>(handle); }
AudioCapture* AudioCapture::GetInterface(CmediaEngine* handle) { return Take<AudioCaptureImpl>(handle); }
AudioPlay* AudioPlay::GetInterface(CmediaEngine* handle) { return Take<AudioplayImpl>(handle); }
ViECapture* ViECapture::GetInterface(CmediaEngine* handle) { return Take<VideoCaptureImpl>(handle); }
ViEPlay* ViEPlay::GetInterface(CmediaEngine* handle) { return Take<VideoPlayImpl>(handle); }

MediaEngineImpl::MediaEngineImpl(const EngineParts& parts)
    : MediaBaseImpl(parts.streams),
      VideoCaptureImpl(parts.makeVideoCapture ? parts.makeVideoCapture
                                              : std::function<IVideoCapture*(IVideoCallback*)>(
                                                    [](IVideoCallback* cb) { return CreateVideoCapture(cb); })),
      VideoPlayImpl(parts.makeVideoPlay ? parts.makeVideoPlay : std::function<IVideoPlay*()>(DefaultVideoPlay)),
      AudioplayImpl(parts.makePlayer ? parts.makePlayer
                                     : std::function<IAudioPlayer*()>([] { return CreateAudioPlayer(nullptr); })),
      AudioCaptureImpl(parts.makeCapture ? parts.makeCapture
                                         : std::function<IAudioCapture*(IAudioCaptureCallback*)>(
                                               [](IAudioCaptureCallback* cb) { return CreateAudioCapture(cb); })) {
    AttachCaptures(this, this);
}

MediaEngineImpl::~MediaEngineImpl() {
    // Nothing may reach a part that is already gone: the camera and the microphone first, then
    // the channel, then the speaker and the video windows.
    VideoCaptureImpl::StopCapture();
    AudioCaptureImpl::StopCapture();
    DropStreams();
    ClosePlayer();
    ReleaseAll();
}

bool MediaEngineImpl::AnyUse() {
    return MediaBaseImpl::Uses() > 0 || VideoCaptureImpl::Uses() > 0 || VideoPlayImpl::Uses() > 0 ||
           AudioCaptureImpl::Uses() > 0 || AudioplayImpl::Uses() > 0;
}

// ---- media channel ----

void MediaBaseImpl::AttachCaptures(VideoCaptureImpl* video, AudioCaptureImpl* audio) {
    m_ownVideo = video;
    m_ownAudio = audio;
}

MediaBaseImpl::~MediaBaseImpl() { DropStreams(); }

int MediaBaseImpl::Release() {
    return DropUse([this] { FreeMedia(); });
}

void MediaBaseImpl::FreeMedia() {
    CAutoLock lock(&m_mediaLock);
    m_echo.reset();
    m_echoRef.reset();
}

std::vector<uint8_t> MediaBaseImpl::EchoReference() {
    CAutoLock lock(&m_mediaLock);
    if (!m_echoRef) return {};
    return std::vector<uint8_t>(m_echoRef.get(), m_echoRef.get() + kEchoRefBytes);
}

int MediaBaseImpl::Init() {
    m_initialised = true;
    m_sendVideo = false;
    m_sendAudio = false;
    m_receiving = false;
    DropStreams();
    {
        CAutoLock lock(&m_mediaLock);
        m_echo.reset(new (std::nothrow) EchoCanceller());
        m_echoRef.reset(new (std::nothrow) uint8_t[kEchoRefBytes]());
        if (!m_echo || !m_echo->Valid())
            EngineLog().error("MediaBaseImpl::Init echo canceller could not be set up");
    }
    // The decoder first, primed from a local encoder, then the encoder.
    {
        CAutoLock lock(&m_videoDecodeLock);
        if (!m_videoDecoder.Init(kVideoWidth, kVideoHeight))
            EngineLog().error("MediaBaseImpl::Init the video decoder could not be set up");
    }
    {
        CAutoLock lock(&m_videoEncodeLock);
        if (!m_videoEncoder.Init(kVideoWidth, kVideoHeight))
            EngineLog().error("MediaBaseImpl::Init the video encoder could not be set up");
    }
    if (m_ownVideo) m_ownVideo->AddObserver(this);
    if (m_ownAudio) m_ownAudio->AddObserver(this);
    return 0;
}

void MediaBaseImpl::DropStreams() {
    MediaStream *creater, *participant;
    {
        // Once the lock is had no send runs on them; destroying waits for their deliveries,
        // which may call back into the engine, so it happens outside the lock.
        CAutoLock lock(&m_streamLock);
        creater = m_creater;
        participant = m_participant;
        m_creater = m_participant = nullptr;
    }
    if (m_factory) {
        if (creater) m_factory->Destroy(creater);
        if (participant) m_factory->Destroy(participant);
    }
}

int MediaBaseImpl::CreateChannel(const tagMcuServerAddr& server, const tagHostParamInfo&) {
    if (!m_initialised) return -1;
    if (!m_factory) return 1;
    MediaStream* old;
    {
        CAutoLock lock(&m_streamLock);
        old = m_creater;
        m_creater = nullptr;
    }
    if (old) m_factory->Destroy(old);
    MediaStream* fresh = m_factory->CreateCreater(m_createrNotify);
    if (!fresh) return 1;
    {
        CAutoLock lock(&m_streamLock);
        m_creater = fresh;
    }
    fresh->Open(server, tagHostParamInfo{}, 0);
    return 1;
}

int MediaBaseImpl::JoinChannel(const tagMcuServerAddr& server, const tagHostParamInfo&, uint32_t channelId) {
    CAutoLock lock(&m_streamLock);
    if (!m_participant && m_factory) m_participant = m_factory->CreateParticipant(m_participantNotify);
    if (!m_participant) return 0;
    m_participant->Open(server, tagHostParamInfo{}, channelId);
    return 0;
}

float MediaBaseImpl::GetRecvRate() {
    CAutoLock lock(&m_streamLock);
    MediaStream* s = m_creater ? m_creater : m_participant;
    return s ? s->GetRecvRate() : 0.0f;
}

int MediaBaseImpl::DeleteChannel() {
    if (!m_initialised) return -1;
    DropStreams();
    return 0;
}

int MediaBaseImpl::StartSending(std::atomic<bool>& flag) {
    if (flag.exchange(true)) return -1;
    CAutoLock lock(&m_streamLock);
    MediaStream* s = m_creater ? m_creater : m_participant;
    if (s) s->Start();
    return 1;
}

int MediaBaseImpl::StartSendVideo() { return StartSending(m_sendVideo); }
int MediaBaseImpl::StartSendAudio() { return StartSending(m_sendAudio); }

int MediaBaseImpl::StopSendVideo() {
    m_sendVideo = false;
    return 1;
}

int MediaBaseImpl::StopSendAudio() {
    m_sendAudio = false;
    return 1;
}

int MediaBaseImpl::StartReceive() {
    m_receiving = true;
    return 0;
}

int MediaBaseImpl::StopReceive() {
    m_receiving = false;
    return 0;
}

int MediaBaseImpl::AddChannelObserver(ChannelObserver* observer) {
    m_channelObservers.Add(observer);
    return 0;
}

int MediaBaseImpl::RemoveChannelObserver(ChannelObserver* observer) {
    m_channelObservers.Remove(observer);
    return 0;
}

void MediaBaseImpl::Raise(uint32_t type, uint32_t channelId, uintptr_t value) {
    ChannelEvent ev;
    ev.type = type;
    ev.channelId = channelId;
    ev.value = value;
    m_channelObservers.Notify(&ev);
}

void MediaBaseImpl::OnOpened(bool creater, uint32_t channelId, uint8_t result) {
    CAutoLock lock(&m_channelObservers.Lock());
    Raise(creater ? MEDIA_EVENT_CREATED : MEDIA_EVENT_JOINED, channelId, result & 0xFF);
}

void MediaBaseImpl::OnClosed(uint32_t channelId, int32_t errorCode) {
    CAutoLock lock(&m_channelObservers.Lock());
    Raise(MEDIA_EVENT_CLOSED, channelId, static_cast<uint32_t>(errorCode));
}

void MediaBaseImpl::SendPacket(const std::vector<char>& bytes) {
    if (bytes.empty()) return;
    CAutoLock lock(&m_streamLock);
    MediaStream* s = m_creater ? m_creater : m_participant;
    if (s) s->SendData(bytes.data(), static_cast<int>(bytes.size()));
}

// ---- audio path ----

// ---- video path ----

bool MediaBaseImpl::OnCaptureFrame(const MediaBuffer* frame) {
    if (!frame) return false;
    if (!m_sendVideo || !frame->data) return true;
    // Only pictures of the coder's size are coded; others would be read past their end.
    if (frame->length != static_cast<uint32_t>(kVideoFrameBytes)) return true;
    std::vector<uint8_t> coded;
    {
        CAutoLock lock(&m_videoEncodeLock);
        if (!m_videoEncoder.Encode(frame->data, static_cast<int>(frame->length), coded)) return true;
    }
    SendPacket(CMediaPacket::Build(CMediaPacket::kVideo, coded.data(), static_cast<int>(coded.size())));
    return true;
}

void MediaBaseImpl::ReceiveVideo(uint32_t channelId, const uint8_t* block, int length) {
    std::unique_ptr<uint8_t[]> picture(new (std::nothrow) uint8_t[kVideoPictureBytes]);
    if (!picture) return;
    int width = 0, height = 0, bytes = 0;
    {
        CAutoLock lock(&m_videoDecodeLock);
        bytes = m_videoDecoder.Decode(block, length, picture.get(), kVideoPictureBytes, &width, &height);
    }
    if (bytes <= 0) return;
    MediaBuffer buffer;
    buffer.data = picture.get();
    buffer.length = static_cast<uint32_t>(bytes);
    Raise(MEDIA_EVENT_VIDEO, channelId, reinterpret_cast<uintptr_t>(&buffer));
}

// ---- audio path ----

bool MediaBaseImpl::OnCaptureData(const MediaBuffer* data) {
    if (!data) return false;
    if (!m_sendAudio || !data->data) return true;
    // A capture is taken in steps of 30 ms; a shorter last step is padded with silence.
    for (uint32_t offset = 0; offset < data->length; offset += kCaptureStepBytes) {
        uint32_t step = std::min<uint32_t>(kCaptureStepBytes, data->length - offset);
        int16_t captured[kWorkBytes / 2] = {};
        int16_t cleaned[kWorkBytes / 2] = {};
        uint8_t coded[kAudioBlockBytes] = {};
        std::memcpy(captured, data->data + offset, step);
        {
            CAutoLock lock(&m_mediaLock);
            if (!m_echoRef) return true;  // media freed: nothing more is coded
            if (m_echo && m_echo->Valid()) {
                int16_t played[kDspFrameSamples];
                std::memcpy(played, m_echoRef.get(), sizeof(played));
                m_echo->Process(captured, played, cleaned);
            }
            for (int f = 0; f < 3; ++f)
                m_encoder.Encode(cleaned + f * kG729FrameSamples, coded + f * kG729FrameBytes);
        }
        SendPacket(CMediaPacket::Build(CMediaPacket::kAudio, coded, kAudioBlockBytes));
    }
    return true;
}

void MediaBaseImpl::OnData(uint32_t channelId, const char* data, int length) {
    if (!m_receiving) return;
    CAutoLock lock(&m_channelObservers.Lock());
    if (!data || length <= 0) return;
    CMediaPacket packet(data, length);
    uint32_t type = 0;
    const uint8_t* block = nullptr;
    int blockLength = 0;
    if (!packet.Read(&type, &block, &blockLength)) return;
    if (type == CMediaPacket::kVideo) {
        ReceiveVideo(channelId, block, blockLength);
        return;
    }
    if (type != CMediaPacket::kAudio) return;
    // Three whole frames, as every sender codes them.
    if (blockLength != kAudioBlockBytes) return;
    uint8_t decoded[kEchoRefBytes] = {};
    {
        CAutoLock media(&m_mediaLock);
        if (!m_echoRef) return;
        for (int f = 0; f < 3; ++f) {
            int16_t pcm[kG729FrameSamples];
            m_decoder.Decode(block + f * kG729FrameBytes, pcm);
            std::memcpy(decoded + f * kG729FrameSamples * 2, pcm, sizeof(pcm));
        }
        std::memcpy(m_echoRef.get(), decoded, kEchoRefBytes);
    }
    MediaBuffer buffer;
    buffer.data = decoded;
    buffer.length = kDecodedBytes;
    Raise(MEDIA_EVENT_AUDIO, channelId, reinterpret_cast<uintptr_t>(&buffer));
}

// ---- camera ----

void* VideoCaptureImpl::CreateDevice() {
    CAutoLock lock(&m_cameraLock);
    if (!m_camera) m_camera = m_makeCapture ? m_makeCapture(this) : nullptr;
    m_device = -1;
    m_fps = 15;
    return m_camera;
}

int VideoCaptureImpl::Release() {
    return DropUse([] {});
}

int VideoCaptureImpl::GetDeviceCount() {
    CAutoLock lock(&m_cameraLock);
    return m_camera ? m_camera->GetDeviceCount() : -1;
}

const char* VideoCaptureImpl::GetDeviceName(int index) {
    CAutoLock lock(&m_cameraLock);
    if (!m_camera) return nullptr;
    const char* name = m_camera->GetDeviceName(index);
    if (!name) return nullptr;
    m_name = name;
    return m_name.c_str();
}

int VideoCaptureImpl::SetDevice(int index) {
    CAutoLock lock(&m_cameraLock);
    int count = m_camera ? m_camera->GetDeviceCount() : -1;
    if (index < 0 || index >= count) return -1;
    m_device = index;
    return 1;
}

int VideoCaptureImpl::StartCapture(int width, int height) {
    bool refused;
    {
        CAutoLock lock(&m_cameraLock);
        if (!m_camera) {
            m_camera = m_makeCapture ? m_makeCapture(this) : nullptr;
            if (!m_camera) return -1;
        }
        refused = m_camera->Start(m_device, width, height, m_fps, 1, this) == 0;
    }
    if (refused) {
        ReportCameraRefusal();
        return -1;
    }
    return 1;
}

int VideoCaptureImpl::StopCapture() {
    IVideoCapture* camera;
    {
        CAutoLock lock(&m_cameraLock);
        camera = m_camera;
        m_camera = nullptr;
    }
    // Outside the lock: stopping waits for the camera's thread, which may be delivering.
    if (camera) {
        camera->Stop();
        camera->Release();
    }
    return 1;
}

int VideoCaptureImpl::AddObserver(ViECaptureObserver* observer) {
    m_observers.Add(observer);
    return 1;
}

int VideoCaptureImpl::RemoveObserver(ViECaptureObserver* observer) {
    m_observers.Remove(observer);
    return 1;
}

void VideoCaptureImpl::OnVideoFrame(uint32_t device, const uint8_t* data, uint32_t length, uint32_t width,
                                    uint32_t height) {
    if (!data || length == 0) return;
    CaptureFrame frame;
    frame.device = device;
    frame.data = data;
    frame.length = length;
    frame.width = width;
    frame.height = height;
    m_observers.Notify(&frame);
}

// ---- video windows ----

int VideoPlayImpl::Release() {
    return DropUse([] {});
}

bool VideoPlayImpl::CreatePlayWnd(void* window, int width, int height, int flags) {
    CAutoLock lock(&m_playLock);
    if (m_players.count(window)) return false;
    IVideoPlay* player = m_makePlay ? m_makePlay() : nullptr;
    if (!player) return false;
    if (!player->Init(window, width, height, flags)) {
        player->Release();
        return false;
    }
    m_players[window] = player;
    return true;
}

bool VideoPlayImpl::ReleasePlayWnd(void* window) {
    CAutoLock lock(&m_playLock);
    auto it = m_players.find(window);
    if (it == m_players.end()) return false;
    it->second->Release();
    m_players.erase(it);
    return true;
}

bool VideoPlayImpl::ShowFrame(void* window, const uint8_t* data, int length) {
    CAutoLock lock(&m_playLock);
    auto it = m_players.find(window);
    if (it == m_players.end()) return false;
    it->second->Show(data, length);
    return true;
}

void VideoPlayImpl::ReleaseAll() {
    CAutoLock lock(&m_playLock);
    for (auto& [window, player] : m_players) player->Release();
    m_players.clear();
}

// ---- speaker ----

int AudioplayImpl::OpenAudioDev() {
    CAutoLock lock(&m_playLock);
    if (m_open) return 0;
    if (!m_player) m_player = m_makePlayer ? m_makePlayer() : nullptr;
    if (m_player && !m_player->Open(1, 16, 8000))
        EngineLog().error("AudioplayImpl::OpenAudioDev the device refused 8 kHz mono");
    m_open = true;
    return 1;
}

void AudioplayImpl::ClosePlayer() {
    CAutoLock lock(&m_playLock);
    m_open = false;
    if (!m_player) return;
    EngineLog().notice("AudioplayImpl::CloseAudioDev()");
    m_player->Close();
    EngineLog().notice("AudioplayImpl::Release()");
    m_player->Release();
    m_player = nullptr;
}

int AudioplayImpl::Release() {
    return DropUse([this] { ClosePlayer(); });
}

bool AudioplayImpl::SetFormat(int channels, int bits, int rate) {
    CAutoLock lock(&m_playLock);
    m_channels = channels;
    m_bits = bits;
    m_rate = rate;
    return true;
}

bool AudioplayImpl::PlayData(const uint8_t* data, int length) {
    CAutoLock lock(&m_playLock);
    if (!m_open) return false;
    if (m_player) m_player->Write(data, length);
    return true;
}

// ---- microphone ----

int AudioCaptureImpl::Release() {
    return DropUse([this] { StopCapture(); });
}

int AudioCaptureImpl::StartCapture() {
    CAutoLock lock(&m_captureLock);
    if (m_capture) return 1;
    IAudioCapture* cap = m_makeCapture ? m_makeCapture(this) : nullptr;
    if (!cap) return 0;
    cap->SetCallback(this);
    if (!cap->Open(1, 16, 8000, kCaptureStepBytes)) {
        EngineLog().error("AudioCaptureImpl::StartCapture no microphone");
        cap->Release();
        return 0;
    }
    m_capture = cap;
    return 1;
}

int AudioCaptureImpl::StopCapture() {
    IAudioCapture* cap;
    {
        CAutoLock lock(&m_captureLock);
        cap = m_capture;
        m_capture = nullptr;
    }
    if (cap) {
        cap->Stop();
        cap->Release();
    }
    return 1;
}

int AudioCaptureImpl::AddObserver(AudioCaptureObserver* observer) {
    m_observers.Add(observer);
    return 1;
}

int AudioCaptureImpl::RemoveObserver(AudioCaptureObserver* observer) {
    m_observers.Remove(observer);
    return 1;
}

void AudioCaptureImpl::OnAudioCaptureData(const uint8_t* data, int length) {
    if (!data || length <= 0) return;
    MediaBuffer buffer;
    buffer.data = data;
    buffer.length = static_cast<uint32_t>(length);
    m_observers.Notify(&buffer);
}

}  // namespace qzavengine
