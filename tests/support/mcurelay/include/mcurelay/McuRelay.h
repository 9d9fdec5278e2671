#pragma once
// Relay test peers on 127.0.0.1.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mcurelay {

// Loopback addresses as host-order numbers.
constexpr uint32_t Loopback(uint8_t last = 1) { return 0x7F000000u | last; }

// A UDP socket and a TCP listener on one free port number of 127.0.0.1 (the UDP socket with
// a large receive buffer); false when none was found.
bool BindUdpAndTcp(int& udp, int& tcp, uint16_t& port);

// A seeded share of drops.
struct LossDice {
    double share = 0;
    uint32_t rng = 7;
    bool Drop() {
        if (share <= 0) return false;
        rng = rng * 1103515245u + 12345u;
        return double((rng >> 8) & 0xFFFF) / 65536.0 < share;
    }
};

// Up to 256 waiting datagrams of `udp`, each handed to `f` (bytes, ip, port) unless `dice` drops it.
void ReceiveDatagrams(int udp, LossDice& dice, const std::function<void(const std::string&, uint32_t, uint16_t)>& f);
// A connection waiting on `listener`, made non-blocking; -1 when none.
int AcceptNonBlocking(int listener);
// Writes what the socket takes of `out` and drops it from `out`.
void WriteSome(int fd, std::string& out);
// Hands each whole length-prefixed frame at the front of `in` to `f` and drops them; false
// (nothing more handed) at a length over `cap`.
bool TakeFrames(std::string& in, uint32_t cap, const std::function<void(const std::string&)>& f);

struct Datagram {
    std::string bytes;
    uint32_t ip;
    uint16_t port;
};

// A media relay's rendezvous side: UDP and TCP on one port. The one-byte request {7} is
// answered with {7, address, port} (big-endian): the address it came from, or a scripted one.
// Every datagram is recorded.
class RelayPeer {
public:
    RelayPeer();
    ~RelayPeer();
    RelayPeer(const RelayPeer&) = delete;
    RelayPeer& operator=(const RelayPeer&) = delete;

    uint16_t Port() const { return m_port; }
    bool Ok() const { return m_udp >= 0 && m_tcp >= 0; }
    // Answer with this address instead of the one seen; nullopt restores that.
    void ScriptAnswer(std::optional<std::pair<uint32_t, uint16_t>> answer);
    // Stop answering (requests are still recorded).
    void SetSilent(bool silent);
    // Waits (up to `ms` of real time) until at least `n` datagrams were recorded.
    bool WaitForCount(size_t n, int ms = 5000);
    std::vector<Datagram> Received();
    size_t RequestCount();
    void SendTo(const std::string& bytes, uint32_t ip, uint16_t port);
    int TcpAccepted() const { return m_accepted.load(); }

private:
    void Run();
    int m_udp = -1, m_tcp = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::vector<Datagram> m_got;
    std::optional<std::pair<uint32_t, uint16_t>> m_script;
    bool m_silent = false;
    std::thread m_thread;
};

// A NAT router in miniature: datagrams to its inside port go on to `target` from its
// outside port; datagrams to the outside port go back to the last inside sender from the
// inside port. A seeded share of each direction is dropped. The inside port is on
// 127.0.0.1, the outside one on `outsideIp` (another loopback address stands for the
// router's public one).
class NatShim {
public:
    NatShim(uint32_t targetIp, uint16_t targetPort, double dropShare, uint32_t seed,
            uint32_t outsideIp = Loopback());
    ~NatShim();
    NatShim(const NatShim&) = delete;
    NatShim& operator=(const NatShim&) = delete;
    uint16_t InsidePort() const { return m_insidePort; }
    uint16_t OutsidePort() const { return m_outsidePort; }
    bool Ok() const { return m_inside >= 0 && m_outside >= 0; }
    uint64_t Forwarded() const { return m_forwarded.load(); }
    uint64_t Dropped() const { return m_dropped.load(); }

private:
    void Run();
    int m_inside = -1, m_outside = -1;
    uint16_t m_insidePort = 0, m_outsidePort = 0;
    uint32_t m_targetIp;
    uint16_t m_targetPort;
    double m_drop;
    uint32_t m_seed;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_forwarded{0}, m_dropped{0};
    std::thread m_thread;
};

// A bare UDP socket on 127.0.0.1 that records what it receives.
class RawSocket {
public:
    RawSocket();
    ~RawSocket();
    uint16_t Port() const { return m_port; }
    void SendTo(const std::string& bytes, uint32_t ip, uint16_t port);
    // Waits (up to `ms` of real time) for the next datagram.
    std::optional<Datagram> Receive(int ms = 5000);

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

}  // namespace mcurelay
