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
    // When the session is idle the oldest message goes into it; then the session advances.
    bool PumpStep();
    int Backlog() { return m_queue.GetCount(); }

protected:
    // Messages of one byte or less are not queued.
    void Queue(const char* data, int len);
    // Any message, also of one byte.
    void QueueMessage(const char* data, int len);
    std::string Dgram(uint8_t cmd, std::initializer_list<uint32_t> words) const {
        return Datagram(m_kind, cmd, words);
    }
    // Prefix + packet to ip:port.
    void SendWithPrefix(const std::string& prefix, const char* packet, int len, uint32_t ip, uint16_t port);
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
    std::mutex m_lock;
    FarEnd m_far;
};

std::string ValidationHeader(uint32_t type, const std::string& data);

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

}  // namespace mcuchan
