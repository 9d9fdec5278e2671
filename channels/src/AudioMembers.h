/*
 * Joins each audio member to the sides it serves: its owner through an interface and a notify, the
 * channel that supplies frames, and a link to the far end. A sender is a sink and a link at once,
 * so a frame from the channel is passed to the link within the same call. A receiver is no sink;
 * its frames come from the relay or the TCP link and go to the notify. Receivers and senders are
 * built first and connected by a separate call. State that several of these paths touch is atomic.
 */
#pragma once
// The members of the audio family. UDP members send single datagrams through the group's
// endpoint (no reliable-UDP session); TCP members run one netio link to a relay server.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Members.h"
#include "mcuchan/AudioChannel.h"
#include "mcuchan/MediaRelay.h"

namespace mcuchan {

// The values travel as the command byte, so both ends have to agree on them and they cannot be
// renumbered freely. An acknowledgement is its request plus one: 4 is answered by 5, 20 by 21.
// Frames and disconnects have none.
enum AudioCmd : uint8_t {
    kAudioConnect = 0,
    kAudioConnectAck = 1,
    kAudioFrame = 2,
    kAudioStart = 4,
    kAudioStartAck = 5,
    kAudioStop = 6,
    kAudioStopAck = 7,
    kAudioDisconnect = 8,
    kAudioSourceConnect = 18,
    kAudioSourceConnectAck = 19,
    kAudioSend = 20,
    kAudioSendAck = 21,
    kAudioNoSend = 22,
    kAudioNoSendAck = 23,
    kAudioSourceDisconnect = 24,
    kAudioSourceFrame = 25,
};
// Validation types that tell a relay server which role a new TCP link has; the two TCP
// constructors give them to their link bases.
inline constexpr uint32_t kValidateAudioSender = 2;
inline constexpr uint32_t kValidateAudioReceiver = 3;
// Frames of fewer bytes are never sent.
inline constexpr int kMinAudioFrame = 3;

inline std::string AudioDatagram(uint8_t cmd, std::initializer_list<uint32_t> words) {
    // The 0 is the datagram kind of the audio family, the same value that heads kAudioCmds.
    return Datagram(0, cmd, words);
}

extern const MediaCmds kAudioCmds;

// The UDP and peer-to-peer receivers: what the relay hands them.
class CAudioReceiverDgram : public IAudioReceiver, public CMediaReceiverLink {
public:
    // The link base is initialised before the members, so it has used `relay` by the time m_relay
    // takes the pointer over by move.
    CAudioReceiverDgram(std::shared_ptr<CLocalMCUAudio> relay, IAudioReceiverNotify& notify, uint32_t channelId,
                        uint32_t value)
        : CMediaReceiverLink(relay, kAudioCmds, channelId, value), m_relay(std::move(relay)), m_notify(notify) {}
    void Release() override;
    void SetActive(bool active) override { SetLinkActive(active); }
    bool IsActive() override { return IsLinkActive(); }
    bool IsDisconnected() override { return PollLink(); }
    void OnFrame(uint32_t sinkId, const char* frame, int len, uint32_t ip, uint16_t port);

protected:
    // Protected, so a delete through this type does not compile and owners have to go through
    // Release. It is virtual, so the `delete this` there destroys the derived class too.
    ~CAudioReceiverDgram() override = default;
    void OnLinked(uint32_t ip) override { m_notify.OnAudioReceiverNotifyConnected(ip); }
    // Shared ownership keeps the relay alive until Release has taken the receiver out of its
    // table.
    std::shared_ptr<CLocalMCUAudio> m_relay;
    // Not owned: it has to outlive the receiver, which may call it until Release is done.
    IAudioReceiverNotify& m_notify;
};

class CAudioReceiverUDP : public CAudioReceiverDgram {
public:
    using CAudioReceiverDgram::CAudioReceiverDgram;
    bool Connect(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0, uint32_t own1,
                 uint32_t own2, uint16_t ownPort);
};

class CAudioReceiverP2P : public CAudioReceiverDgram {
public:
    using CAudioReceiverDgram::CAudioReceiverDgram;
    bool Connect(uint32_t peerUserId);
};

class CAudioSenderUDP : public CAudioSink, public IAudioSender, public CMediaSenderLink {
public:
    CAudioSenderUDP(std::shared_ptr<CLocalMCUAudio> relay, CAudioChannel& channel, IAudioSenderNotify& notify);
    // The sender already sits in the channel when this is called. Frames that arrive before the
    // relay has linked it and told it to send are dropped, not kept for later.
    bool Connect(uint32_t relay0, uint32_t relay1, uint32_t relay2, uint16_t port) {
        return ConnectRelay(GetChannelID(), GetSinkID(), relay0, relay1, relay2, port);
    }
    void Release() override;
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    bool IsEnabled() override { return m_enabled; }
    bool IsDisconnected() override { return PollLink(); }
    uint32_t GetRelaySourceID() override { return RelaySourceID(); }
    uint32_t GetSentFrameCount() override { return m_sent; }
    int GetBufferingFrameCount() override { return 0; }

    bool IsSinkDisconnected() override { return IsDisconnected(); }
    // Active while it can send: linked, enabled and told to send.
    bool IsSinkActive() const override;
    void OnAudioChannelData(const char* data, int len) override;
    // Nothing is queued in this class. One active sender of this type therefore makes the
    // channel's backlog 0, whatever its TCP sinks have pending.
    int GetSinkBacklog() override { return 0; }

private:
    ~CAudioSenderUDP() override = default;
    void OnLinked(uint32_t ip) override { m_notify.OnAudioSenderNotifyConnected(ip); }

    std::shared_ptr<CLocalMCUAudio> m_relay;
    IAudioSenderNotify& m_notify;
    std::atomic<bool> m_enabled{true};
    // Counts frames handed to the link, not frames that arrived; after 4294967295 it starts again
    // at 0.
    std::atomic<uint32_t> m_sent{0};
};

// The sink a peer's receiver gets when it connects to this client.
class CAudioSinkUDP : public CAudioSink {
public:
    CAudioSinkUDP(std::shared_ptr<CLocalMCUAudio> relay, CAudioChannel& channel, uint32_t ip, uint16_t port,
                  uint32_t receiverId, uint32_t value);
    bool IsSinkDisconnected() override;
    void OnAudioChannelData(const char* data, int len) override;
    int GetSinkBacklog() override { return 0; }

    uint32_t ReceiverID() const { return m_receiver; }
    // Both parts have to match, so a receiver whose port changes from 5000 to 5001 is no longer
    // recognised as this sink's.
    bool From(uint32_t ip, uint16_t port) const { return ip == m_ip && port == m_port; }
    void SendConnectAck();
    void OnStart();
    void OnStop();
    // One-way: the sink then reports itself disconnected and drops frames, but it stays in the
    // channel's map until it is released.
    void Close() { m_closed = true; }

private:
    void Send(uint8_t cmd);
    std::shared_ptr<CLocalMCUAudio> m_relay;
    const uint32_t m_ip;
    const uint16_t m_port;
    const uint32_t m_receiver;
    std::atomic<uint32_t> m_time;
    // Command and both ids, the same for each frame. It is written only in the constructor, so
    // later reads need no lock.
    std::string m_prefix;
};

// ---- TCP ----

class CAudioReceiverTCP : public IAudioReceiver, public CMediaTcpReceiverLink {
public:
    CAudioReceiverTCP(IAudioReceiverNotify& notify, uint32_t channelId, uint32_t value)
        : CMediaTcpReceiverLink(kValidateAudioReceiver, channelId, value), m_notify(notify) {}
    void Release() override;
    void SetActive(bool active) override;
    bool IsActive() override { return m_active; }
    bool IsDisconnected() override;

private:
    ~CAudioReceiverTCP() override = default;
    void OnAccepted(uint32_t peerIp) override;
    void OnFrame(const char* data, int len) override { m_notify.OnAudioReceiverNotifyReceivedFrame(data, len); }
    // 0 asks for frames and 1 holds them back, the same meaning CAudioSenderTCP::OnControl gives
    // to these bytes.
    uint8_t StateByte() const { return m_active ? 0 : 1; }

    IAudioReceiverNotify& m_notify;
    std::atomic<bool> m_active{true};
};

class CAudioSenderTCP : public CAudioSink, public IAudioSender, public CMediaTcpSenderLink {
public:
    CAudioSenderTCP(std::shared_ptr<CLocalMCUAudio> relay, CAudioChannel& channel, IAudioSenderNotify& notify);
    bool Connect(uint32_t relay0, uint16_t port, int proxyType, const std::string& proxyHost, uint16_t proxyPort,
                 const std::string& proxyUser, const std::string& proxyPassword) {
        return ConnectRelay(GetChannelID(), relay0, port, proxyType, proxyHost, proxyPort, proxyUser, proxyPassword);
    }
    void Release() override;
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    bool IsEnabled() override { return m_enabled; }
    bool IsDisconnected() override;
    uint32_t GetRelaySourceID() override { return 0; }
    uint32_t GetSentFrameCount() override { return m_sent; }
    int GetBufferingFrameCount() override { return Pending(); }

    // Asks for the loss alone. IsDisconnected also drives the keep-alive, so a check made through
    // the sink interface does not add to the owner's polls.
    bool IsSinkDisconnected() override { return Lost(); }
    bool IsSinkActive() const override { return Validated() && !Lost() && m_enabled && m_send; }
    void OnAudioChannelData(const char* data, int len) override;
    int GetSinkBacklog() override { return Pending(); }

private:
    ~CAudioSenderTCP() override = default;
    void OnAccepted(uint32_t peerIp) override { m_notify.OnAudioSenderNotifyConnected(peerIp); }
    // A sender takes no audio from the relay; what steers it arrives through OnControl.
    void OnFrame(const char*, int) override {}
    void OnControl(uint8_t byte) override;

    std::shared_ptr<CLocalMCUAudio> m_relay;
    IAudioSenderNotify& m_notify;
    // m_send starts false, so even an accepted and enabled sender stays idle until a control byte
    // 0 comes in.
    std::atomic<bool> m_enabled{true}, m_send{false};
    std::atomic<uint32_t> m_sent{0};
};

}  // namespace mcuchan
