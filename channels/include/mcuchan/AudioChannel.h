#pragma once
// The audio family: live audio frames from one speaking end to its listeners, through a media
// relay server or straight to a peer's local relay. Audio datagrams (kind 0) are sent once,
// without the reliable-UDP layer: a lost frame is lost. Every receiver tells its sink whether
// it wants audio; a relay server tells every sender whether anybody listens.
//
// The peer-to-peer receivers send no connect of their own: they wait for a connect
// acknowledgement addressed to their id from the peer's address as the peer-to-peer path
// knows it. How the far end learns of them is not settled here.
//
// Channel and member ids come from the library's random id source. Addresses are host-order
// IPv4 numbers. Factories return null on failure; `group` names the local relay group (null:
// the default one).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "mcuchan/SinkMap.h"

class CLocalMCUManager;
class CLocalMCUAudio;

class IAudioReceiverNotify {
public:
    // A frame arrived; on a network thread.
    virtual void OnAudioReceiverNotifyReceivedFrame(const char* data, int len) = 0;
    // The far end accepted the receiver.
    virtual void OnAudioReceiverNotifyConnected(uint32_t peerAddress) = 0;

protected:
    virtual ~IAudioReceiverNotify() = default;
};

class IAudioReceiver {
public:
    virtual void Release() = 0;
    // Stores the flag and tells the far end at once.
    virtual void SetActive(bool active) = 0;
    virtual bool IsActive() = 0;
    virtual bool IsDisconnected() = 0;

protected:
    virtual ~IAudioReceiver() = default;
};

class IAudioSenderNotify {
public:
    virtual void OnAudioSenderNotifyConnected(uint32_t relayAddress) = 0;

protected:
    virtual ~IAudioSenderNotify() = default;
};

class IAudioSender {
public:
    virtual void Release() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() = 0;
    virtual bool IsDisconnected() = 0;
    // The relay's source id (0 over TCP).
    virtual uint32_t GetRelaySourceID() = 0;
    virtual uint32_t GetSentFrameCount() = 0;
    // Writes pending over TCP; 0 over UDP.
    virtual int GetBufferingFrameCount() = 0;

protected:
    virtual ~IAudioSender() = default;
};

class CAudioChannel;

// Base of sinks and senders. Each concrete member joins its channel under its own id as the
// last step of its construction (Join), so the channel never hands a frame to a member that
// is still being built.
class CAudioSink {
public:
    CAudioSink(CAudioChannel& channel, uint32_t value);
    virtual ~CAudioSink();
    CAudioSink(const CAudioSink&) = delete;
    CAudioSink& operator=(const CAudioSink&) = delete;

    // Leaves the channel (once).
    virtual void ReleaseSink();
    virtual bool IsSinkActive() const { return m_active; }
    virtual uint32_t GetSinkID() const { return m_id; }
    virtual uint32_t GetChannelID() const;
    virtual bool IsSinkDisconnected() = 0;
    // A frame from the channel, to go out.
    virtual void OnAudioChannelData(const char* data, int len) = 0;
    virtual int GetSinkBacklog() = 0;
    virtual uint32_t GetCreationValue() const { return m_value; }

protected:
    void Join();
    CAudioChannel& Channel() { return m_channel; }
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_closed{false};

private:
    CAudioChannel& m_channel;
    const uint32_t m_id;
    const uint32_t m_value;
    bool m_joined = false;
};

// The distribution point a speaking end writes its frames into. Made by the owner; it
// registers with the group's audio relay at once. The owner calls ReleaseConnections and
// then deletes it, unless the group was released first: the relay then releases and deletes
// the channels still registered, and the owner must not touch them again.
class CAudioChannel {
public:
    static constexpr int kMaxBacklog = 8192;

    explicit CAudioChannel(uint32_t channelId = 0, CLocalMCUManager* group = nullptr);
    virtual ~CAudioChannel();
    CAudioChannel(const CAudioChannel&) = delete;
    CAudioChannel& operator=(const CAudioChannel&) = delete;

    // The relay forgets the channel and drops the sinks it made for it.
    virtual void ReleaseConnections();
    // Dirty and without sinks.
    virtual bool IsEmpty();
    virtual void AddAudioSink(uint32_t sinkId, CAudioSink* sink);
    virtual void RemoveAudioSink(uint32_t sinkId);
    virtual bool HasActiveSink();
    // One frame to every sink.
    virtual void OnAudioChannelData(const char* data, int len);
    virtual uint32_t GetAudioChannelID() const { return m_id; }
    virtual int GetAudioSinkCount();
    virtual bool IsDirty() const { return m_sinks.IsDirty(); }
    // The smallest backlog among the active sinks (0 without one).
    virtual int GetBufferingFrameCount();

private:
    uint32_t m_id;
    std::shared_ptr<CLocalMCUAudio> m_relay;
    mcuchan::SinkMap<CAudioSink> m_sinks;
    bool m_released = false;
};

IAudioReceiver* CreateAudioReceiverP2P(IAudioReceiverNotify& notify, uint32_t channelId, uint32_t peerUserId,
                                       CLocalMCUManager* group = nullptr);
IAudioReceiver* CreateAudioReceiverTCP(IAudioReceiverNotify& notify, uint32_t channelId, uint32_t peer0,
                                       uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                       uint32_t own1, uint32_t own2, uint16_t ownPort, uint32_t value,
                                       int proxyType, const std::string& proxyHost, uint16_t proxyPort,
                                       const std::string& proxyUser, const std::string& proxyPassword,
                                       CLocalMCUManager* group = nullptr);
IAudioReceiver* CreateAudioReceiverUDP(IAudioReceiverNotify& notify, uint32_t channelId, uint32_t peer0,
                                       uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                       uint32_t own1, uint32_t own2, uint16_t ownPort, uint32_t value,
                                       CLocalMCUManager* group = nullptr);
// The channel must be registered with the group's audio relay.
IAudioSender* CreateAudioSenderTCP(IAudioSenderNotify& notify, uint32_t channelId, uint32_t relay0,
                                   uint32_t relay1, uint32_t relay2, uint16_t relayPort, int proxyType,
                                   const std::string& proxyHost, uint16_t proxyPort, const std::string& proxyUser,
                                   const std::string& proxyPassword, CLocalMCUManager* group = nullptr);
IAudioSender* CreateAudioSenderUDP(IAudioSenderNotify& notify, uint32_t channelId, uint32_t relay0,
                                   uint32_t relay1, uint32_t relay2, uint16_t relayPort,
                                   CLocalMCUManager* group = nullptr);
