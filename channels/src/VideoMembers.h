/*
 * Declares the receivers, senders and sinks of video, one set for datagrams and one for TCP.
 * Receivers report to a notify object and push back their active state and key frame requests.
 * Senders are themselves sinks of a channel, so they get frames the same way as CVideoSinkUDP,
 * which serves a single remote receiver. Receivers and senders are ended with Release, which
 * deletes the object, and their destructors are not public for that reason.
 */
#pragma once
// The members of the video family. UDP members carry frames over a reliable-UDP session of
// their own through the group's endpoint; TCP members run one netio link to a relay server.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Members.h"
#include "mcuchan/MediaRelay.h"
#include "mcuchan/VideoChannel.h"

namespace mcuchan {

// These values go out in the datagrams, so both ends must agree on them and existing ones cannot
// be renumbered alone.
enum VideoCmd : uint8_t {
    kVideoConnect = 9,
    kVideoConnectAck = 10,
    kVideoStart = 11,
    kVideoStartAck = 12,
    kVideoStop = 13,
    kVideoStopAck = 14,
    kVideoFrame = 15,
    kVideoReceiverPacket = 16,
    kVideoDisconnect = 17,
    kVideoSourceConnect = 27,
    kVideoSourceConnectAck = 28,
    kVideoSend = 29,
    kVideoSendAck = 30,
    kVideoNoSend = 31,
    kVideoNoSendAck = 32,
    kVideoSourcePacket = 33,
    kVideoRelayPacket = 34,
    kVideoSourceDisconnect = 35,
};
// Each TCP role passes its own value to its link base, which keeps senders and receivers apart.
inline constexpr uint32_t kValidateVideoSender = 7;
inline constexpr uint32_t kValidateVideoReceiver = 8;
// Frames of this many bytes or fewer are never sent.
inline constexpr int kMaxShortVideoFrame = 3;
// Control bytes on the TCP link: CVideoReceiverTCP writes them and CVideoSenderTCP::OnControl acts
// on them, ignoring other values.
inline constexpr uint8_t kVideoWantsVideo = 4, kVideoWantsNone = 5, kVideoKeyFrame = 6;

extern const MediaCmds kVideoCmds;

// The window AdjustReceiveWindow gives: ×1.25 up or ×0.5 down, the fraction dropped, the low
// 8 bits kept, then held within 16..160.
unsigned AdjustedWindow(unsigned window, bool up);


// The UDP and peer-to-peer receivers: what the relay hands them.
class CVideoReceiverDgram : public IVideoReceiver, public CMediaReceiverLink, public CSCTPSession {
public:
    // The base takes a copy of relay before the member moves from it, because bases are built
    // before members whatever the order written here.
    CVideoReceiverDgram(std::shared_ptr<CLocalMCUVideo> relay, IVideoReceiverNotify& notify, uint32_t channelId,
                        uint32_t value)
        : CMediaReceiverLink(relay, kVideoCmds, channelId, value), m_relay(std::move(relay)), m_notify(notify) {}
    void Release() override;
    void SetActive(bool active) override { SetLinkActive(active); }
    bool IsActive() override { return IsLinkActive(); }
    bool IsDisconnected() override { return PollLink(); }
    void RequestKeyFrame() override;
    // Each call starts from the present window, so repeated calls add up: 64 goes up to 80, then
    // to 100.
    void AdjustReceiveWindow(bool up) override { SetReceiveWindow(AdjustedWindow(GetReceiveWindow(), up)); }

    // Packets that do not match the connected sink's id, address and port are dropped without
    // notice.
    void OnFramePacket(uint32_t sinkId, const char* packet, int len, uint32_t ip, uint16_t port);
    bool PumpStep();

protected:
    ~CVideoReceiverDgram() override = default;
    void OnLinked(uint32_t ip) override { m_notify.OnVideoReceiverNotifyConnected(ip); }
    void OnMessage(const char* data, int len) override;
    void WriteToWire(const char* data, int len) override { SendToSink(kVideoReceiverPacket, 1, data, len); }

    std::shared_ptr<CLocalMCUVideo> m_relay;
    IVideoReceiverNotify& m_notify;
    // Keeps two calls of PumpStep from running Pump at the same time, as RequestKeyFrame pumps on
    // its caller's thread.
    std::mutex m_pumpLock;
};

// Reaches the sink by address. Connect takes the peer's addresses and this side's own, and fails
// if the session cannot start or ConnectRelay refuses.
class CVideoReceiverUDP : public CVideoReceiverDgram {
public:
    using CVideoReceiverDgram::CVideoReceiverDgram;
    bool Connect(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0, uint32_t own1,
                 uint32_t own2, uint16_t ownPort);
};

// Reaches the sink by user id instead of by address; after Connect it behaves like the UDP
// receiver.
class CVideoReceiverP2P : public CVideoReceiverDgram {
public:
    using CVideoReceiverDgram::CVideoReceiverDgram;
    bool Connect(uint32_t peerUserId);
};

// Uploads one channel's frames to a relay. As a sink it takes frames from the channel, and as a
// link it learns from the relay whether frames are wanted.
class CVideoSenderUDP : public CVideoSink, public IVideoSender, public CMediaSenderLink, public CUdpMember {
public:
    CVideoSenderUDP(std::shared_ptr<CLocalMCUVideo> relay, CVideoChannel& channel, IVideoSenderNotify& notify);
    bool Connect(uint32_t relay0, uint32_t relay1, uint32_t relay2, uint16_t port);
    void Release() override;
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    bool IsEnabled() override { return m_enabled; }
    bool IsDisconnected() override { return PollLink(); }
    uint32_t GetRelaySourceID() override { return RelaySourceID(); }

    // This is the same poll the owner makes through IsDisconnected, so a call from either side
    // advances the link.
    bool IsSinkDisconnected() override { return IsDisconnected(); }
    // Both ends have a say: the local switch must be on and the relay must permit sending.
    // Otherwise frames are dropped before they are queued.
    bool IsSinkActive() const override { return m_enabled && MaySend(); }
    void OnVideoChannelData(const char* data, int len) override;
    int GetSinkBacklog() override { return Backlog(); }

    void OnRelayPacket(const char* packet, int len, uint32_t ip, uint16_t port);

private:
    ~CVideoSenderUDP() override;
    void OnLinked(uint32_t ip) override { m_notify.OnVideoSenderNotifyConnected(ip); }
    void OnMessage(const char* data, int len) override;
    void WriteToWire(const char* data, int len) override { SendToRelay(kVideoSourcePacket, 1, data, len); }

    std::shared_ptr<CLocalMCUVideo> m_relay;
    IVideoSenderNotify& m_notify;
    std::atomic<bool> m_enabled{true};
};

// The sink a peer's receiver gets when it connects to this client.
class CVideoSinkUDP : public CVideoSink, public CUdpMember {
public:
    CVideoSinkUDP(std::shared_ptr<CLocalMCUVideo> relay, CVideoChannel& channel, uint32_t ip, uint16_t port,
                  uint32_t receiverId, uint32_t value);
    // Public, unlike the senders' destructors, as this class has no Release of its own.
    ~CVideoSinkUDP() override;
    bool IsSinkDisconnected() override;
    void OnVideoChannelData(const char* data, int len) override;
    int GetSinkBacklog() override { return Backlog(); }

    uint32_t ReceiverID() const { return m_receiver; }
    // Address and port must both match, so two receivers behind one address are told apart by
    // port.
    bool From(uint32_t ip, uint16_t port) const { return ip == m_ip && port == m_port; }
    void SendConnectAck();
    void OnStart();
    void OnStop();
    void OnPacket(const char* packet, int len);

private:
    void OnMessage(const char* data, int len) override;
    void WriteToWire(const char* data, int len) override;
    void Answer(uint8_t cmd);

    const uint32_t m_ip;
    const uint16_t m_port;
    const uint32_t m_receiver;
    // Time of the last start, stop or packet from the receiver. IsSinkDisconnected reports the
    // sink gone once more than kSilenceMs has passed since then.
    std::atomic<uint32_t> m_time;
    std::string m_prefix;
};

// ---- TCP ----

class CVideoReceiverTCP : public IVideoReceiver, public CMediaTcpReceiverLink {
public:
    CVideoReceiverTCP(IVideoReceiverNotify& notify, uint32_t channelId, uint32_t value)
        : CMediaTcpReceiverLink(kValidateVideoReceiver, channelId, value), m_notify(notify) {}
    void Release() override;
    void SetActive(bool active) override;
    bool IsActive() override { return m_active; }
    bool IsDisconnected() override;
    void RequestKeyFrame() override { WriteControl(kVideoKeyFrame); }
    // Does nothing: this receiver has no window of its own to set over TCP.
    void AdjustReceiveWindow(bool) override {}

private:
    ~CVideoReceiverTCP() override = default;
    void OnAccepted(uint32_t peerIp) override;
    void OnFrame(const char* data, int len) override { m_notify.OnVideoReceiverNotifyReceivedFrame(data, len); }
    uint8_t StateByte() const { return m_active ? kVideoWantsVideo : kVideoWantsNone; }

    IVideoReceiverNotify& m_notify;
    // True from the start, so a new receiver asks for video as soon as the link is accepted.
    std::atomic<bool> m_active{true};
};

// Uploads one channel's frames over a TCP link, which may run through a proxy. It adds its own
// frame number and drops waiting frames when the link is slow.
class CVideoSenderTCP : public CVideoSink, public IVideoSender, public CMediaTcpSenderLink {
public:
    CVideoSenderTCP(std::shared_ptr<CLocalMCUVideo> relay, CVideoChannel& channel, IVideoSenderNotify& notify);
    bool Connect(uint32_t relay0, uint16_t port, int proxyType, const std::string& proxyHost, uint16_t proxyPort,
                 const std::string& proxyUser, const std::string& proxyPassword) {
        return ConnectRelay(GetChannelID(), relay0, port, proxyType, proxyHost, proxyPort, proxyUser, proxyPassword);
    }
    void Release() override;
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    bool IsEnabled() override { return m_enabled; }
    bool IsDisconnected() override;
    // Zero, as this link keeps no relay source id.
    uint32_t GetRelaySourceID() override { return 0; }

    // Checks Lost rather than IsDisconnected, so asking about the sink does not count as a
    // keep-alive poll.
    bool IsSinkDisconnected() override { return Lost(); }
    // Frames flow only once the link is validated and still up, the user has it enabled and the
    // relay has asked for video.
    bool IsSinkActive() const override { return Validated() && !Lost() && m_enabled && m_send; }
    void OnVideoChannelData(const char* data, int len) override;
    int GetSinkBacklog() override { return Pending(); }

private:
    ~CVideoSenderTCP() override = default;
    void OnAccepted(uint32_t peerIp) override { m_notify.OnVideoSenderNotifyConnected(peerIp); }
    void OnFrame(const char*, int) override {}
    void OnControl(uint8_t byte) override;

    std::shared_ptr<CLocalMCUVideo> m_relay;
    IVideoSenderNotify& m_notify;
    // m_send starts false, so nothing is uploaded until kVideoWantsVideo arrives; m_enabled is the
    // local switch and does not depend on it.
    std::atomic<bool> m_enabled{true}, m_send{false};
    uint16_t m_frameNo = 0;
};

}  // namespace mcuchan
