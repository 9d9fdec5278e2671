#pragma once
// The video family: encoded frames from one camera to its viewers, through a media relay
// server or straight to a peer's local relay. UDP members carry frames over reliable-UDP
// sessions (kind 1 datagrams); a viewer can ask for a key frame, and the request travels
// back to the owner of the camera.
//
// A frame is: byte 0 the key-frame flag, bytes 1-2 a frame number (big-endian), then the
// coded data; frames of 3 bytes or fewer are never sent.
//
// Queues: a key frame empties a queue of more than 10 frames; besides, a queue never holds
// more than kMaxQueuedFrames frames or kMaxQueuedBytes bytes: over that the oldest frames go
// and a key frame is asked for (a sink raises its request, a sender calls its notify).
//
// AdjustReceiveWindow keeps the wire's five-bit window field, so the peer sees little of it.
// The peer-to-peer receivers send no connect of their own, as in the audio family.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "mcuchan/SinkMap.h"

class CLocalMCUManager;
class CLocalMCUVideo;

namespace mcuchan {
inline constexpr int kKeyFrameFlushAbove = 10;
inline constexpr int kMaxQueuedFrames = 64;
inline constexpr int kMaxQueuedBytes = 4 * 1024 * 1024;
}  // namespace mcuchan

class IVideoReceiverNotify {
public:
    virtual void OnVideoReceiverNotifyReceivedFrame(const char* data, int len) = 0;
    virtual void OnVideoReceiverNotifyConnected(uint32_t peerAddress) = 0;

protected:
    virtual ~IVideoReceiverNotify() = default;
};

class IVideoReceiver {
public:
    virtual void Release() = 0;
    virtual void SetActive(bool active) = 0;
    virtual bool IsActive() = 0;
    virtual bool IsDisconnected() = 0;
    virtual void RequestKeyFrame() = 0;
    virtual void AdjustReceiveWindow(bool up) = 0;

protected:
    virtual ~IVideoReceiver() = default;
};

class IVideoSenderNotify {
public:
    virtual void OnVideoSenderNotifyConnected(uint32_t relayAddress) = 0;
    virtual void OnVideoSenderNotifyKeyFrameWanted() = 0;

protected:
    virtual ~IVideoSenderNotify() = default;
};

class IVideoSender {
public:
    virtual void Release() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() = 0;
    virtual bool IsDisconnected() = 0;
    // The relay's source id (0 over TCP).
    virtual uint32_t GetRelaySourceID() = 0;

protected:
    virtual ~IVideoSender() = default;
};

class CVideoChannel;

// Base of sinks and senders. Each concrete member joins its channel under its own id as the
// last step of its construction (Join), so the channel never hands a frame to a member that
// is still being built.
class CVideoSink {
public:
    CVideoSink(CVideoChannel& channel, uint32_t value);
    virtual ~CVideoSink();
    CVideoSink(const CVideoSink&) = delete;
    CVideoSink& operator=(const CVideoSink&) = delete;

    virtual void ReleaseSink();
    virtual bool IsSinkActive() const { return m_active; }
    // Returns the key-frame request and clears it.
    virtual bool TakeKeyFrameRequest() { return m_keyFrame.exchange(false); }
    virtual bool IsSinkDisconnected() = 0;
    virtual uint32_t GetChannelID() const;
    virtual uint32_t GetSinkID() const { return m_id; }
    virtual void OnVideoChannelData(const char* data, int len) = 0;
    virtual int GetSinkBacklog() = 0;
    virtual uint32_t GetCreationValue() const { return m_value; }

protected:
    void Join();
    CVideoChannel& Channel() { return m_channel; }
    void RaiseKeyFrameRequest() { m_keyFrame = true; }
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_closed{false};

private:
    CVideoChannel& m_channel;
    const uint32_t m_id;
    const uint32_t m_value;
    std::atomic<bool> m_keyFrame{false};
    bool m_joined = false;
};

// The distribution point a camera end writes its frames into; registers with the group's
// video relay when made. Ownership as for CAudioChannel.
class CVideoChannel {
public:
    static constexpr int kMaxBacklog = 8192;

    explicit CVideoChannel(uint32_t channelId = 0, CLocalMCUManager* group = nullptr);
    virtual ~CVideoChannel();
    CVideoChannel(const CVideoChannel&) = delete;
    CVideoChannel& operator=(const CVideoChannel&) = delete;

    virtual void ReleaseConnections();
    virtual bool IsEmpty();
    virtual void AddVideoSink(uint32_t sinkId, CVideoSink* sink);
    virtual void RemoveVideoSink(uint32_t sinkId);
    virtual bool HasActiveSink();
    // Asks the sinks in turn; the first with a request has it cleared.
    virtual bool IsKeyFrameWanted();
    virtual void OnVideoChannelData(const char* data, int len);
    virtual uint32_t GetVideoChannelID() const { return m_id; }
    virtual int GetVideoSinkCount();
    virtual bool IsDirty() const { return m_sinks.IsDirty(); }
    virtual int GetBufferingFrameCount();

private:
    uint32_t m_id;
    std::shared_ptr<CLocalMCUVideo> m_relay;
    mcuchan::SinkMap<CVideoSink> m_sinks;
    bool m_released = false;
};

IVideoReceiver* CreateVideoReceiverP2P(IVideoReceiverNotify& notify, uint32_t channelId, uint32_t peerUserId,
                                       CLocalMCUManager* group = nullptr);
IVideoReceiver* CreateVideoReceiverTCP(IVideoReceiverNotify& notify, uint32_t channelId, uint32_t peer0,
                                       uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                       uint32_t own1, uint32_t own2, uint16_t ownPort, uint32_t value,
                                       int proxyType, const std::string& proxyHost, uint16_t proxyPort,
                                       const std::string& proxyUser, const std::string& proxyPassword,
                                       CLocalMCUManager* group = nullptr);
IVideoReceiver* CreateVideoReceiverUDP(IVideoReceiverNotify& notify, uint32_t channelId, uint32_t peer0,
                                       uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                       uint32_t own1, uint32_t own2, uint16_t ownPort, uint32_t value,
                                       CLocalMCUManager* group = nullptr);
IVideoSender* CreateVideoSenderTCP(IVideoSenderNotify& notify, uint32_t channelId, uint32_t relay0,
                                   uint32_t relay1, uint32_t relay2, uint16_t relayPort, int proxyType,
                                   const std::string& proxyHost, uint16_t proxyPort, const std::string& proxyUser,
                                   const std::string& proxyPassword, CLocalMCUManager* group = nullptr);
IVideoSender* CreateVideoSenderUDP(IVideoSenderNotify& notify, uint32_t channelId, uint32_t relay0,
                                   uint32_t relay1, uint32_t relay2, uint16_t relayPort,
                                   CLocalMCUManager* group = nullptr);
