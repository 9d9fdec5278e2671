/*
 * Holds the socket helpers that the relay servers build on, and three UDP ends: one that answers
 * address requests, one that passes datagrams between two ports with loss, and a bare socket. The
 * first two each run a thread that polls for up to 20 ms at a time, so it soon notices a stop, and
 * their destructors join it before closing the sockets it uses. Addresses and ports are kept in
 * host order and converted at the socket calls.
 */
#include "mcurelay/McuRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>

namespace mcurelay {

namespace {

sockaddr_in Addr(uint32_t ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return a;
}

// Port 0 lets the system choose, and getsockname then tells which port was bound. On failure the
// socket is closed, got is left alone and -1 comes back.
int BindUdp(uint16_t port, uint16_t& got, uint32_t ip = Loopback()) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a = Addr(ip, port);
    socklen_t n = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        close(fd);
        return -1;
    }
    got = ntohs(a.sin_port);
    return fd;
}

// Does not wait: false means that nothing was there or the read failed. An empty datagram is a
// success with empty bytes.
bool RecvFrom(int fd, Datagram& d) {
    char buf[65536];
    sockaddr_in from{};
    socklen_t n = sizeof from;
    const ssize_t r = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &n);
    if (r < 0) return false;
    d.bytes.assign(buf, static_cast<size_t>(r));
    d.ip = ntohl(from.sin_addr.s_addr);
    d.port = ntohs(from.sin_port);
    return true;
}

void SendFd(int fd, const std::string& b, uint32_t ip, uint16_t port) {
    sockaddr_in a = Addr(ip, port);
    sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

}  // namespace

bool BindUdpAndTcp(int& udp, int& tcp, uint16_t& port) {
    // UDP and TCP on one number: take a free UDP port, then listen on it for TCP.
    udp = tcp = -1;
    // The two protocols have separate port spaces, so a free UDP port may be taken for TCP. If UDP
    // gets 40000 and the TCP bind to 40000 fails, the next turn closes that UDP socket and tries
    // another port.
    for (int attempt = 0; attempt < 20 && tcp < 0; ++attempt) {
        if (udp >= 0) close(udp);
        udp = BindUdp(0, port);
        if (udp < 0) return false;
        int t = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(t, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = Addr(Loopback(), port);
        if (bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(t, 16) == 0)
            tcp = t;
        else
            close(t);
    }
    if (tcp < 0) {
        if (udp >= 0) close(udp);
        udp = -1;
        return false;
    }
    int big = 8 << 20;
    setsockopt(udp, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    return true;
}

void ReceiveDatagrams(int udp, LossDice& dice, const std::function<void(const std::string&, uint32_t, uint16_t)>& f) {
    // Bounded, so a steady stream cannot keep the caller from its other work; the rest stay queued
    // in the socket. Datagrams the dice drop count towards the 256.
    for (int i = 0; i < 256; ++i) {
        Datagram d;
        if (!RecvFrom(udp, d)) return;
        if (!dice.Drop()) f(d.bytes, d.ip, d.port);
    }
}

int AcceptNonBlocking(int listener) {
    const int c = accept(listener, nullptr, nullptr);
    if (c >= 0) {
        fcntl(c, F_SETFL, O_NONBLOCK);
        // Requests are small frames: none waits for the answer to the one before.
        const int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return c;
}

void WriteSome(int fd, std::string& out) {
    if (fd < 0 || out.empty()) return;
    // May take part of the buffer; the rest stays in out for the next call, as does everything on
    // an error. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    const ssize_t w = send(fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w > 0) out.erase(0, size_t(w));
}

// Cuts frames of a 4-byte big-endian length and a body off the front, leaving an incomplete one
// for the next read. Given 00 00 00 02, two bytes and 00 00 00 05, f gets the two bytes and the
// last four stay. A length over cap returns false, after the frames before it were handed on. f
// must not change in, as off points into it.
bool TakeFrames(std::string& in, uint32_t cap, const std::function<void(const std::string&)>& f) {
    size_t off = 0;
    bool ok = true;
    while (in.size() - off >= 4) {
        const auto* u = reinterpret_cast<const uint8_t*>(in.data() + off);
        const uint32_t len = (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
        if (len > cap) {
            ok = false;
            break;
        }
        if (in.size() - off - 4 < len) break;
        const std::string frame = in.substr(off + 4, len);
        off += 4 + len;
        f(frame);
    }
    in.erase(0, off);
    return ok;
}

// ---- RelayPeer ----

RelayPeer::RelayPeer() {
    if (BindUdpAndTcp(m_udp, m_tcp, m_port)) m_thread = std::thread([this] { Run(); });
}

RelayPeer::~RelayPeer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_udp >= 0) close(m_udp);
    if (m_tcp >= 0) close(m_tcp);
}

void RelayPeer::ScriptAnswer(std::optional<std::pair<uint32_t, uint16_t>> answer) {
    std::lock_guard<std::mutex> g(m_lock);
    m_script = answer;
}

void RelayPeer::SetSilent(bool silent) {
    std::lock_guard<std::mutex> g(m_lock);
    m_silent = silent;
}

bool RelayPeer::WaitForCount(size_t n, int ms) {
    std::unique_lock<std::mutex> g(m_lock);
    // The condition is tested before the first wait too, so datagrams that came earlier count.
    return m_cond.wait_for(g, std::chrono::milliseconds(ms), [&] { return m_got.size() >= n; });
}

std::vector<Datagram> RelayPeer::Received() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_got;
}

size_t RelayPeer::RequestCount() {
    std::lock_guard<std::mutex> g(m_lock);
    size_t n = 0;
    for (auto& d : m_got) n += d.bytes == std::string(1, '\x07');
    return n;
}

void RelayPeer::SendTo(const std::string& bytes, uint32_t ip, uint16_t port) { SendFd(m_udp, bytes, ip, port); }

void RelayPeer::Run() {
    std::vector<int> conns;
    while (!m_stop) {
        pollfd fds[2] = {{m_udp, POLLIN, 0}, {m_tcp, POLLIN, 0}};
        if (poll(fds, 2, 20) <= 0) continue;
        if (fds[1].revents & POLLIN) {
            int c = accept(m_tcp, nullptr, nullptr);
            if (c >= 0) {
                conns.push_back(c);
                ++m_accepted;
            }
        }
        Datagram d;
        while ((fds[0].revents & POLLIN) && RecvFrom(m_udp, d)) {
            std::optional<std::string> answer;
            {
                std::lock_guard<std::mutex> g(m_lock);
                if (!m_silent && d.bytes == std::string(1, '\x07')) {
                    const uint32_t ip = m_script ? m_script->first : d.ip;
                    const uint16_t port = m_script ? m_script->second : d.port;
                    std::string a(7, '\0');
                    a[0] = 7;
                    for (int i = 0; i < 4; ++i) a[1 + i] = static_cast<char>(ip >> (24 - 8 * i));
                    a[5] = static_cast<char>(port >> 8);
                    a[6] = static_cast<char>(port);
                    answer = a;
                }
                m_got.push_back(d);
            }
            // Called without the lock, so a woken waiter can take it at once. The answer is sent
            // after this, so WaitForCount may return before it is on its way.
            m_cond.notify_all();
            if (answer) SendFd(m_udp, *answer, d.ip, d.port);
        }
    }
    for (int c : conns) close(c);
}

// ---- NatShim ----

NatShim::NatShim(uint32_t targetIp, uint16_t targetPort, double dropShare, uint32_t seed, uint32_t outsideIp)
    : m_targetIp(targetIp), m_targetPort(targetPort), m_drop(dropShare), m_seed(seed) {
    m_inside = BindUdp(0, m_insidePort);
    m_outside = BindUdp(0, m_outsidePort, outsideIp);
    if (Ok()) m_thread = std::thread([this] { Run(); });
}

NatShim::~NatShim() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_inside >= 0) close(m_inside);
    if (m_outside >= 0) close(m_outside);
}

void NatShim::Run() {
    std::mt19937 rng(m_seed);
    std::uniform_real_distribution<double> u(0, 1);
    uint32_t lastIp = 0;
    uint16_t lastPort = 0;
    while (!m_stop) {
        pollfd fds[2] = {{m_inside, POLLIN, 0}, {m_outside, POLLIN, 0}};
        if (poll(fds, 2, 20) <= 0) continue;
        Datagram d;
        while ((fds[0].revents & POLLIN) && RecvFrom(m_inside, d)) {
            // Remembered even if this datagram is then dropped; what arrives outside goes to
            // whoever sent last from inside.
            lastIp = d.ip;
            lastPort = d.port;
            if (u(rng) < m_drop) {
                ++m_dropped;
                continue;
            }
            SendFd(m_outside, d.bytes, m_targetIp, m_targetPort);
            ++m_forwarded;
        }
        while ((fds[1].revents & POLLIN) && RecvFrom(m_outside, d)) {
            // Until something has come from inside there is no address to pass this to, so it
            // counts as dropped and no random number is drawn.
            if (!lastPort || u(rng) < m_drop) {
                ++m_dropped;
                continue;
            }
            SendFd(m_inside, d.bytes, lastIp, lastPort);
            ++m_forwarded;
        }
    }
}

// ---- RawSocket ----

RawSocket::RawSocket() { m_fd = BindUdp(0, m_port); }

RawSocket::~RawSocket() {
    if (m_fd >= 0) close(m_fd);
}

void RawSocket::SendTo(const std::string& bytes, uint32_t ip, uint16_t port) { SendFd(m_fd, bytes, ip, port); }

std::optional<Datagram> RawSocket::Receive(int ms) {
    pollfd p{m_fd, POLLIN, 0};
    // A socket that could not be bound leaves m_fd negative, which poll skips, so the call waits
    // out ms and returns nothing.
    if (poll(&p, 1, ms) <= 0) return std::nullopt;
    Datagram d;
    if (!RecvFrom(m_fd, d)) return std::nullopt;
    return d;
}

}  // namespace mcurelay
