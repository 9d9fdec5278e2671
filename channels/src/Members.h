#pragma once
// Pieces every channel family's members share: word coding, relay choice, the polled clock,
// the queue and reliable-UDP session of UDP members, and the netio link of TCP members.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mcuchan/RelayLink.h"
#include "mcuchan/SCTPSession.h"
#include "netio/TcpClient.h"
#include "netio/TcpServer.h"
#include "qzbase/DataPacket.h"

namespace mcuchan {

inline constexpr uint32_t kSilenceMs = 180000;
inline constexpr int kKeepAlivePolls = 12;

inline void Put32(char* p, uint32_t v) {
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}
inline uint32_t Get32(const char* p) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

// A datagram: the kind, the sub-command, then the words (big-endian).
std::string Datagram(uint8_t kind, uint8_t cmd, std::initializer_list<uint32_t> words);
// The distinct nonzero addresses among three.
std::vector<uint32_t> Distinct(uint32_t a0, uint32_t a1, uint32_t a2);
// Milliseconds since `since` on the injectable clock; a clock that ran backwards resets
// `since` to now and gives 0.
uint32_t Elapsed(uint32_t& since);

// The relay choice of the receivers: through the own relay (to `own`, naming the peer's
// relay) unless it is missing or shares an address with the peer's, or `direct` is set;
// then to the peer's relay, naming nothing.
struct RelayChoice {
    bool toPeer = true;
    std::vector<uint32_t> targets;
    uint16_t port = 0;
};
RelayChoice ChooseRelay(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                        uint32_t own1, uint32_t own2, uint16_t ownPort, bool direct);

// Outgoing queue and reliable-UDP session of a UDP member.
class CUdpMember : public CSCTPSession {
public:
    CUdpMember(std::shared_ptr<CRelayLink> link, uint8_t kind) : m_link(std::move(link)), m_kind(kind) {}
    // When the session is idle the oldest message goes into it (with streaming, as soon as
    // the packets of the one before have all entered the window); then the session advances.
    bool PumpStep();
    int Backlog() { return m_queue.GetCount(); }
    int QueuedBytes() const { return m_bytes; }

protected:
    // File members move bulk data: a queued message follows the one before without waiting
    // for its last acknowledgements, acknowledgements go out once per run of arrivals (the
    // relay flushes them) and a step fills the window. Media members keep one message at a
    // time, so that their bounded queues still drop what is late.
    void SetBulk() {
        m_streaming = true;
        SetBatchedAcks(true);
        SetBurst(true);
    }
    // An acknowledgement moved the window: the next message may go in at once.
    void OnAcknowledged() override { PumpStep(); }
    void OnAcksWritten() override { m_link->FlushUdp(); }
    // Messages of one byte or less are not queued.
    void Queue(const char* data, int len);
    // Any message, also of one byte.
    void QueueMessage(const char* data, int len);
    // The oldest queued message goes (false when none); every queued message goes.
    bool DropOldest();
    void FlushQueue();
    // A frame into a bounded queue: a key frame empties a queue of more than `flushAbove`
    // first; over `maxFrames` or `maxBytes` the oldest go. True when the caps dropped frames.
    bool QueueBounded(const char* data, int len, bool key, int flushAbove, int maxFrames, int maxBytes);
    std::string Dgram(uint8_t cmd, std::initializer_list<uint32_t> words) const {
        return Datagram(m_kind, cmd, words);
    }
    // Prefix + packet to ip:port.
    void SendWithPrefix(const char* prefix, size_t prefixLen, const char* packet, int len, uint32_t ip, uint16_t port);
    void SendWithPrefix(const std::string& prefix, const char* packet, int len, uint32_t ip, uint16_t port) {
        SendWithPrefix(prefix.data(), prefix.size(), packet, len, ip, port);
    }
    void SendDgram(const std::string& d, uint32_t ip, uint16_t port) {
        m_link->SendUdp(d.data(), int(d.size()), ip, port);
    }

    // The far end once connected (receivers: the sink; senders: the relay), under m_lock.
    struct FarEnd {
        bool connected = false;
        uint32_t id = 0, ip = 0;
        uint16_t port = 0;
    };
    FarEnd Far();
    // Datagram `cmd` carrying the far end's id and one packet, or sent `times` times alone;
    // nothing before the connection.
    void SendPacket(uint8_t cmd, const char* packet, int len);
    void SendToFar(uint8_t cmd, int times);

    std::shared_ptr<CRelayLink> m_link;
    const uint8_t m_kind;
    CBufferPool m_queue;
    std::atomic<int> m_bytes{0};
    std::mutex m_pumpLock;
    std::mutex m_lock;
    FarEnd m_far;
    bool m_streaming = false;
};

// The link of a member that connects over datagrams to a far end that acknowledges it (the
// file and desktop receivers, the whiteboard clients). Through a relay the connect goes to
// each target on every poll until one of them answers; peer to peer it goes, once the path to
// the user is up, to the user's NAT address and to its local one when that differs. Once
// linked: a keep-alive every few polls, the far end lost after three minutes of silence, and
// only datagrams naming the far end's id from its address count.
class CDgramReceiverLink : public CUdpMember {
public:
    struct Rules {
        uint8_t connect, keepAlive;  // sub-commands
        int keepAliveEvery;          // polls once linked
        bool keepAliveAtOnce;        // the first keep-alive goes on linking
        uint32_t peerFailedMs;       // peer to peer: after the path failed
        uint32_t peerUnansweredMs;   // peer to peer: path up, no answer
    };

    uint32_t FarID();
    bool IsLinked();
    void OnConnectAck(uint32_t farId, uint32_t ip, uint16_t port);
    void OnKeepAliveAck(uint32_t farId, uint32_t ip, uint16_t port);
    // One reliable-UDP packet from the far end.
    void OnPacket(uint32_t farId, const char* packet, int len, uint32_t ip, uint16_t port);

protected:
    CDgramReceiverLink(std::shared_ptr<CRelayLink> link, uint8_t kind, const Rules& rules);
    ~CDgramReceiverLink() override = default;
    // Through a relay (false when none is named): the connect carries `ownId`, the channel and,
    // when it goes through the own relay, the peer's relay addresses (and its port with
    // `namesPort`; zeros in their place otherwise).
    bool AimAtRelay(uint32_t ownId, uint32_t channelId, uint32_t peer0, uint32_t peer1, uint32_t peer2,
                    uint16_t peerPort, uint32_t own0, uint32_t own1, uint32_t own2, uint16_t ownPort, bool direct,
                    bool namesPort);
    // Peer to peer with `user`: the connect carries `ownId` and the channel.
    void AimAtPeer(uint32_t ownId, uint32_t channelId, uint32_t user);
    // Starts the reliable-UDP session (false, and stopped, when it cannot); then the clock and
    // the first connect, or the call on the peer-to-peer path.
    bool StartLink();
    // The owner's poll: true once the far end is lost or never answered.
    bool PollLink();
    virtual void OnLinked(uint32_t ip) = 0;

    Rules m_rules;

private:
    // Before the acknowledgement: sends the connect; true once the attempt has timed out.
    bool PollConnecting();
    // Whether a first acknowledgement may come from ip:port.
    bool IsTarget(uint32_t ip, uint16_t port);

    bool m_peer = false, m_lost = false;
    uint32_t m_user = 0;
    uint32_t m_time = 0;
    uint32_t m_limit = 30000;
    int m_polls = 0;
    std::string m_connect;
    std::vector<uint32_t> m_targets;
    uint16_t m_targetPort = 0;
};

std::string ValidationHeader(uint32_t type, const std::string& data);

// A validated session of the group's TCP server handed to a member: answers the validation
// with `type` and the id, then carries frames (those of one byte are keep-alives and go no
// further); a one-byte keep-alive on every eleventh poll. The owner drops the session in its
// own destructor, before frames could reach a half-destroyed object.
class CTcpSessionLink : public ITcpSessionNotify {
public:
    CTcpSessionLink() = default;
    CTcpSessionLink(const CTcpSessionLink&) = delete;
    CTcpSessionLink& operator=(const CTcpSessionLink&) = delete;

protected:
    ~CTcpSessionLink() override = default;
    void TakeSession(ITcpSession* session, uint32_t type, uint32_t id);
    void DropSession();
    // True once the connection dropped.
    bool PollSession();
    // A frame of two bytes or more; restarts the keep-alive count.
    void WriteFrame(const char* data, int len);
    int SessionPending();
    virtual void OnSessionFrame(const char* data, int len) = 0;

private:
    bool OnTcpSessionNotifyReceivedFrame(const char* data, int len) override;
    std::mutex m_sessionLock;
    ITcpSession* m_session = nullptr;
    int m_polls = 0;
};

// A netio client carrying one validation and then frames.
class CTcpMemberLink : public ITcpClientNotify {
public:
    ~CTcpMemberLink() override;
    bool Open(uint32_t ip, uint16_t port, int proxyType, const std::string& proxyHost, uint16_t proxyPort,
              const std::string& proxyUser, const std::string& proxyPassword);
    void Close();
    bool Lost() const { return m_lost; }
    bool Validated() const { return m_validated; }
    // A frame of two bytes or more; restarts the keep-alive count.
    void Write(const char* data, int len);
    // A one-byte control frame.
    void WriteControl(uint8_t byte);
    // Drops the writes still queued.
    void DropPending();
    // The one-byte frame `byte` on every `every`-th call while no write is pending.
    void KeepAlive(int every = kKeepAlivePolls, uint8_t byte = 0);
    int Pending();

protected:
    virtual std::string Validation() = 0;
    // The answer to the validation; false refuses the connection.
    virtual bool Accept(const char* data, int len) = 0;
    virtual void OnAccepted(uint32_t peerIp) = 0;
    virtual void OnFrame(const char* data, int len) = 0;
    // A one-byte frame from the far end.
    virtual void OnControl(uint8_t) {}

private:
    void OnTcpClientNotifyConnected() override;
    void OnTcpClientNotifyDisconnected() override { m_lost = true; }
    bool OnTcpClientNotifyValidate(uint32_t type, const char* data, int len) override;
    bool OnTcpClientNotifyReceivedFrame(const char* data, int len) override;

    std::mutex m_lock;
    ITcpClient* m_client = nullptr;
    std::atomic<bool> m_lost{false}, m_validated{false};
    int m_polls = 0;
};

// The peer-to-peer TCP path to a user's local relay: the local address when both share a NAT
// address, else the NAT address when the user has UPnP or its NAT and local addresses are
// equal; the port is the user's local UDP port. Waiting while the user has no entry.
enum class P2PTcpOpen { kWaiting, kOpened, kRefused };
P2PTcpOpen OpenP2PTcp(CRelayLink& relay, uint32_t user, CTcpMemberLink& link);

}  // namespace mcuchan

namespace mcuchan {

// The sub-commands of one medium's receivers and senders.
struct MediaCmds {
    uint8_t kind;
    uint8_t connect, connectAck, start, startAck, stop, stopAck, disconnect;
    uint8_t sourceConnect, sourceConnectAck, send, sendAck, noSend, noSendAck, sourceDisconnect;
};

// A receiver's link to its sink over datagrams: the connect (to relay servers) or the wait
// for an acknowledgement from the peer (peer to peer), start or stop twice on every twelfth
// poll, the time-outs, and which datagrams count.
class CMediaReceiverLink {
public:
    CMediaReceiverLink(std::shared_ptr<CRelayLink> link, const MediaCmds& cmds, uint32_t channelId, uint32_t value);
    virtual ~CMediaReceiverLink();
    CMediaReceiverLink(const CMediaReceiverLink&) = delete;
    CMediaReceiverLink& operator=(const CMediaReceiverLink&) = delete;

    uint32_t GetReceiverID() const { return m_id; }
    uint32_t GetChannelID() const { return m_channel; }
    uint32_t GetSinkID();
    bool IsLinked();

    // Through a relay server (false when no relay is named), or waiting for the peer.
    bool ConnectRelay(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                      uint32_t own1, uint32_t own2, uint16_t ownPort);
    void ConnectPeer(uint32_t peerUserId);
    const std::string& ConnectDatagram() const { return m_connect; }

    // The poll: true once the far end is lost.
    bool PollLink();
    void SetLinkActive(bool active);
    bool IsLinkActive() const { return m_active; }

    void OnConnectAck(uint32_t sinkId, uint32_t ip, uint16_t port);
    void OnStateAck(uint32_t sinkId, uint32_t ip, uint16_t port) { FromSink(sinkId, ip, port); }
    // Whether a datagram naming `sinkId` came from the sink; refreshes the time when it did.
    bool FromSink(uint32_t sinkId, uint32_t ip, uint16_t port);
    // Datagram `cmd` with the sink id and `tail`, `times` times; nothing before the link.
    void SendToSink(uint8_t cmd, int times, const char* tail = nullptr, int tailLen = 0);

protected:
    virtual void OnLinked(uint32_t ip) = 0;
    void SendDgram(const std::string& d, uint32_t ip, uint16_t port) {
        m_link->SendUdp(d.data(), int(d.size()), ip, port);
    }

    std::shared_ptr<CRelayLink> m_link;
    const MediaCmds& m_cmds;

private:
    bool IsTarget(uint32_t ip, uint16_t port);
    void SendState(int times) { SendToSink(m_active ? m_cmds.start : m_cmds.stop, times); }

    const uint32_t m_channel, m_value, m_id;
    std::atomic<bool> m_active{true};
    std::mutex m_lock;
    struct {
        bool connected = false;
        uint32_t id = 0, ip = 0;
        uint16_t port = 0;
    } m_far;
    bool m_peer = false, m_lost = false;
    uint32_t m_user = 0;
    std::string m_connect;
    std::vector<uint32_t> m_targets;
    uint16_t m_targetPort = 0;
    uint32_t m_time = 0;
    int m_polls = 0;
};

// A UDP sender's link to a relay server: the source connect to each distinct address until
// one answers, send / do-not-send, the time-outs.
class CMediaSenderLink {
public:
    CMediaSenderLink(std::shared_ptr<CRelayLink> link, const MediaCmds& cmds) : m_link(std::move(link)), m_cmds(cmds) {}
    virtual ~CMediaSenderLink() = default;
    CMediaSenderLink(const CMediaSenderLink&) = delete;
    CMediaSenderLink& operator=(const CMediaSenderLink&) = delete;

    bool ConnectRelay(uint32_t channelId, uint32_t sourceId, uint32_t relay0, uint32_t relay1, uint32_t relay2,
                      uint16_t port);
    bool PollLink();
    uint32_t RelaySourceID();
    bool IsTold() const { return m_send; }
    // Linked, not lost and told to send.
    bool MaySend() const;

    void OnConnectAck(uint32_t relaySourceId, uint32_t ip, uint16_t port);
    void OnSend(uint32_t ip, uint16_t port);
    void OnNoSend(uint32_t ip, uint16_t port);
    // Whether a datagram came from the relay; refreshes the time when it did.
    bool FromRelay(uint32_t ip, uint16_t port);
    // Datagram `cmd` with the relay's source id and `tail`, `times` times; nothing before.
    void SendToRelay(uint8_t cmd, int times, const char* tail = nullptr, int tailLen = 0);

protected:
    virtual void OnLinked(uint32_t ip) = 0;

    std::shared_ptr<CRelayLink> m_link;
    const MediaCmds& m_cmds;

private:
    void SendConnect();
    mutable std::mutex m_lock;
    struct {
        bool connected = false;
        uint32_t id = 0, ip = 0;
        uint16_t port = 0;
    } m_far;
    std::atomic<bool> m_send{false};
    bool m_lost = false;
    uint32_t m_time = 0;
    std::string m_connect;
    std::vector<uint32_t> m_targets;
    uint16_t m_targetPort = 0;
};

// A media receiver's TCP link to relay address 0 of the chosen side: validation `type` with
// the channel, the peer's relay (or zeros) and the creator's value; the answer names the
// channel and the relay's sink id.
class CMediaTcpReceiverLink : public CTcpMemberLink {
public:
    CMediaTcpReceiverLink(uint32_t type, uint32_t channelId, uint32_t value)
        : m_type(type), m_channel(channelId), m_value(value) {}
    bool ConnectRelay(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                      uint32_t own1, uint32_t own2, uint16_t ownPort, int proxyType, const std::string& proxyHost,
                      uint16_t proxyPort, const std::string& proxyUser, const std::string& proxyPassword);
    uint32_t GetSinkID() const { return m_sink; }

protected:
    std::string Validation() override { return m_validation; }
    bool Accept(const char* data, int len) override;

private:
    const uint32_t m_type, m_channel, m_value;
    std::atomic<uint32_t> m_sink{0};
    std::string m_validation;
};

// A media sender's TCP link to relay address 0: validation `type` with the channel id,
// answered by the same id.
class CMediaTcpSenderLink : public CTcpMemberLink {
public:
    explicit CMediaTcpSenderLink(uint32_t type) : m_type(type) {}
    bool ConnectRelay(uint32_t channelId, uint32_t relay0, uint16_t port, int proxyType, const std::string& proxyHost,
                      uint16_t proxyPort, const std::string& proxyUser, const std::string& proxyPassword);

protected:
    std::string Validation() override;
    bool Accept(const char* data, int len) override { return data && len == 4 && Get32(data) == m_channel; }

private:
    const uint32_t m_type;
    uint32_t m_channel = 0;
};

// What a factory hands out: the member, or null (and the member released) when it could not
// connect.
template <class Member>
Member* Kept(Member* m, bool connected) {
    if (m && !connected) {
        m->Release();
        return nullptr;
    }
    return m;
}

}  // namespace mcuchan
