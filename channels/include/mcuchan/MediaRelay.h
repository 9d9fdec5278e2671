#pragma once
// The audio and video relays of a local relay group: the registry of the group's channels of
// each medium, the sinks made for peers' receivers that connect to this client directly, and
// this process's own UDP and peer-to-peer receivers and UDP senders. Each routes the
// datagrams of its kind (0 audio, 1 video) by the ids in them.
#include <cstdint>
#include <memory>

#include "mcuchan/AudioChannel.h"
#include "mcuchan/MediaTables.h"
#include "mcuchan/RelayLink.h"
#include "mcuchan/VideoChannel.h"

namespace mcuchan {
class CAudioReceiverDgram;
class CAudioSenderUDP;
class CAudioSenderTCP;
class CVideoReceiverDgram;
class CVideoSenderUDP;
class CVideoSenderTCP;
}  // namespace mcuchan

class CLocalMCUAudio : public mcuchan::CRelayLink,
                       public mcuchan::MediaTables<CAudioChannel, CAudioSink, mcuchan::CAudioReceiverDgram,
                                                   mcuchan::CAudioSenderUDP> {
public:
    explicit CLocalMCUAudio(CLocalMCUManager* manager) : CRelayLink(manager) {}
    ~CLocalMCUAudio() override = default;

    // The audio relay of `group` (null: the default group); null when it is gone.
    static std::shared_ptr<CLocalMCUAudio> GetInstance(CLocalMCUManager* group = nullptr);

    virtual void AddAudioChannel(CAudioChannel* channel);
    virtual void RemoveAudioChannel(uint32_t channelId);
    virtual void ReleaseAudioChannels();
    virtual void AddAudioSink(uint32_t sinkId, CAudioSink* sink);
    virtual void RemoveAudioSink(uint32_t sinkId);
    virtual void CheckAudioSinks();
    virtual void ReleaseAudioSinks();
    virtual void RemoveAudioSinksOfChannel(uint32_t channelId);
    virtual void AddAudioReceiver(mcuchan::CAudioReceiverDgram* receiver);
    virtual void RemoveAudioReceiver(uint32_t receiverId);
    virtual void ReleaseAll();
    virtual void OnTimer();

    // A datagram of kind 0 after its kind byte, from ip:port.
    void OnUdpClientNotifyReceivedFrame(const char* data, int len, uint32_t ip, uint16_t port);
    // The sender on the registered channel (entered in the sender table), or null.
    mcuchan::CAudioSenderUDP* CreateAudioSenderUDP(IAudioSenderNotify& notify, uint32_t channelId);
    mcuchan::CAudioSenderTCP* CreateAudioSenderTCP(IAudioSenderNotify& notify, uint32_t channelId);
    void RemoveAudioSender(uint32_t sourceId) { EraseSender(sourceId); }

    std::shared_ptr<CLocalMCUAudio> Self() { return m_self.lock(); }
    void SetSelf(const std::shared_ptr<CLocalMCUAudio>& self) { m_self = self; }

private:
    void OnSinkConnect(const char* d, uint32_t ip, uint16_t port);
    std::weak_ptr<CLocalMCUAudio> m_self;
};

class CLocalMCUVideo : public mcuchan::CRelayLink,
                       public mcuchan::MediaTables<CVideoChannel, CVideoSink, mcuchan::CVideoReceiverDgram,
                                                   mcuchan::CVideoSenderUDP> {
public:
    explicit CLocalMCUVideo(CLocalMCUManager* manager) : CRelayLink(manager) {}
    ~CLocalMCUVideo() override = default;

    static std::shared_ptr<CLocalMCUVideo> GetInstance(CLocalMCUManager* group = nullptr);

    virtual void AddVideoChannel(CVideoChannel* channel);
    virtual void RemoveVideoChannel(uint32_t channelId);
    virtual void ReleaseVideoChannels();
    virtual void AddVideoSink(uint32_t sinkId, CVideoSink* sink);
    virtual void RemoveVideoSink(uint32_t sinkId);
    virtual void CheckVideoSinks();
    virtual void ReleaseVideoSinks();
    virtual void RemoveVideoSinksOfChannel(uint32_t channelId);
    virtual void AddVideoReceiver(mcuchan::CVideoReceiverDgram* receiver);
    virtual void RemoveVideoReceiver(uint32_t receiverId);
    virtual void OnTimer();
    virtual void ReleaseAll();

    void OnUdpClientNotifyReceivedFrame(const char* data, int len, uint32_t ip, uint16_t port);
    mcuchan::CVideoSenderUDP* CreateVideoSenderUDP(IVideoSenderNotify& notify, uint32_t channelId);
    mcuchan::CVideoSenderTCP* CreateVideoSenderTCP(IVideoSenderNotify& notify, uint32_t channelId);
    void RemoveVideoSender(uint32_t sourceId) { EraseSender(sourceId); }
    // One pump step for every UDP sink, own receiver and sender; whether any step sent.
    bool Pump();

    std::shared_ptr<CLocalMCUVideo> Self() { return m_self.lock(); }
    void SetSelf(const std::shared_ptr<CLocalMCUVideo>& self) { m_self = self; }

private:
    void OnSinkConnect(const char* d, uint32_t ip, uint16_t port);
    std::weak_ptr<CLocalMCUVideo> m_self;
};
