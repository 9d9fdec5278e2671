#include "mcurelay/WBRelayServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "mcurelay/Rudp.h"

namespace mcurelay {

namespace {

constexpr uint8_t kKind = 4;
enum : uint8_t { kConnect = 36, kConnectAck, kDisconnect, kKeepAlive, kKeepAliveAck, kToServer, kToClient };
constexpr uint32_t kValidation = 9;
constexpr uint32_t kFrameCap = 16u << 20;

uint32_t Get32(const char* p) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}
void Put32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(char(v >> (8 * i)));
}
std::string Dgram(uint8_t cmd, std::initializer_list<uint32_t> words) {
    std::string d{char(kKind), char(cmd)};
    for (uint32_t w : words) Put32(d, w);
    return d;
}

}  // namespace

// One participant of a board: a UDP client with the relay's reliable-UDP end, or a TCP link.
struct WBRelayServer::Member {
    uint32_t channel = 0;
    bool udp = true;
    uint32_t clientId = 0;  // the client's session id
    uint32_t relayId = 0;   // the relay's server session id
    uint32_t ip = 0;
    uint16_t port = 0;
    int fd = -1;
    std::string in, out;
    bool gone = false;
    RudpEnd session;

    std::string Prefix() const { return Dgram(kToClient, {clientId, relayId}); }
};

WBRelayServer::WBRelayServer() {
    if (BindUdpAndTcp(m_udp, m_tcp, m_port)) {
        fcntl(m_udp, F_SETFL, O_NONBLOCK);
        m_thread = std::thread([this] { Run(); });
    }
}

WBRelayServer::~WBRelayServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    for (auto& m : m_members)
        if (m->fd >= 0) close(m->fd);
    for (auto& [fd, b] : m_pendingTcp) close(fd);
    if (m_udp >= 0) close(m_udp);
    if (m_tcp >= 0) close(m_tcp);
}

void WBRelayServer::SetLoss(double share, uint32_t seed) {
    std::lock_guard<std::mutex> g(m_lock);
    m_dice = {share, seed};
}

int WBRelayServer::Members(uint32_t channel) {
    std::lock_guard<std::mutex> g(m_lock);
    int n = 0;
    for (auto& m : m_members) n += !m->gone && m->channel == channel;
    return n;
}

int WBRelayServer::UdpMembers(uint32_t channel) {
    std::lock_guard<std::mutex> g(m_lock);
    int n = 0;
    for (auto& m : m_members) n += !m->gone && m->udp && m->channel == channel;
    return n;
}

std::vector<std::pair<uint32_t, std::string>> WBRelayServer::Joins() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_joins;
}

std::vector<std::string> WBRelayServer::Connects() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_connects;
}

void WBRelayServer::SendUdp(const std::string& d, uint32_t ip, uint16_t port) {
    if (m_dice.Drop()) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    sendto(m_udp, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

void WBRelayServer::SendSession(Member& m, bool resend) {
    for (auto& p : m.session.Due(resend)) SendUdp(m.Prefix() + p, m.ip, m.port);
}

void WBRelayServer::Forward(Member& from, const std::string& message) {
    if (message.size() <= 1) return;  // keep-alives
    ++m_in;
    for (auto& m : m_members) {
        if (m.get() == &from || m->gone || m->channel != from.channel) continue;
        ++m_out;
        if (m->udp) {
            m->session.Queue(message);
            SendSession(*m, false);
        } else {
            Put32(m->out, uint32_t(message.size()));
            m->out += message;
        }
    }
}

void WBRelayServer::OnDatagram(const std::string& d, uint32_t ip, uint16_t port) {
    if (d.size() < 2 || uint8_t(d[0]) != kKind) return;
    const uint8_t cmd = uint8_t(d[1]);
    const char* p = d.data() + 2;
    const size_t n = d.size() - 2;
    // A member only answers to its own server session id from its own address.
    auto find = [&](uint32_t relayId) -> Member* {
        for (auto& m : m_members)
            if (!m->gone && m->udp && m->relayId == relayId && m->ip == ip && m->port == port) return m.get();
        return nullptr;
    };
    switch (cmd) {
        case kConnect: {
            if (n != 22) return;  // the relay-server form only
            const uint32_t client = Get32(p), channel = Get32(p + 4);
            Member* member = nullptr;
            for (auto& m : m_members)
                if (!m->gone && m->udp && m->clientId == client && m->channel == channel && m->ip == ip &&
                    m->port == port)
                    member = m.get();
            if (!member) {
                auto m = std::make_unique<Member>();
                m->channel = channel;
                m->clientId = client;
                m->relayId = ++m_nextId;
                m->ip = ip;
                m->port = port;
                m_joins.push_back({channel, "udp"});
                m_connects.push_back(d);
                m_members.push_back(std::move(m));
                member = m_members.back().get();
            }
            SendUdp(Dgram(kConnectAck, {member->clientId, member->relayId}), ip, port);
            return;
        }
        case kDisconnect: {
            if (n != 4) return;
            if (Member* m = find(Get32(p))) m->gone = true;
            return;
        }
        case kKeepAlive: {
            if (n != 4) return;
            if (Member* m = find(Get32(p))) SendUdp(Dgram(kKeepAliveAck, {m->clientId, m->relayId}), ip, port);
            return;
        }
        case kToServer: {
            if (n < 4 + 12) return;
            Member* m = find(Get32(p));
            if (!m) return;
            std::vector<std::string> done;
            const std::string ack = m->session.OnPacket(p + 4, n - 4, done);
            if (!ack.empty()) SendUdp(m->Prefix() + ack, ip, port);
            SendSession(*m, false);  // an acknowledgement may open the window
            for (auto& msg : done) Forward(*m, msg);
            return;
        }
        default:
            return;
    }
}

void WBRelayServer::CloseTcp(int fd) {
    close(fd);
    for (auto& m : m_members)
        if (m->fd == fd) {
            m->fd = -1;
            m->gone = true;
        }
}

void WBRelayServer::OnTcpReadable(int fd) {
    char buf[65536];
    const ssize_t r = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    auto pending = m_pendingTcp.find(fd);
    if (r <= 0) {
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (pending != m_pendingTcp.end()) {
            close(fd);
            m_pendingTcp.erase(pending);
        } else {
            CloseTcp(fd);
        }
        return;
    }
    Member* member = nullptr;
    if (pending != m_pendingTcp.end()) {
        std::string& b = pending->second;
        b.append(buf, size_t(r));
        if (b.size() < 8) return;
        const uint32_t type = Get32(b.data()), len = Get32(b.data() + 4);
        if (type != kValidation || len != 18) {  // the relay-server form only
            close(fd);
            m_pendingTcp.erase(pending);
            return;
        }
        if (b.size() < 8 + len) return;
        auto m = std::make_unique<Member>();
        m->udp = false;
        m->fd = fd;
        m->channel = Get32(b.data() + 8);
        m->relayId = ++m_nextId;
        m->in = b.substr(8 + len);
        Put32(m->out, kValidation);
        Put32(m->out, 4);
        Put32(m->out, m->channel);
        m_joins.push_back({m->channel, "tcp"});
        m_connects.push_back(b.substr(8, len));
        m_pendingTcp.erase(pending);
        m_members.push_back(std::move(m));
        member = m_members.back().get();
    } else {
        for (auto& m : m_members)
            if (m->fd == fd) member = m.get();
        if (!member) return;
        member->in.append(buf, size_t(r));
    }
    if (!TakeFrames(member->in, kFrameCap, [&](const std::string& f) { Forward(*member, f); })) CloseTcp(fd);
}

void WBRelayServer::Run() {
    auto lastResend = std::chrono::steady_clock::now();
    while (!m_stop) {
        std::vector<pollfd> fds = {{m_udp, POLLIN, 0}, {m_tcp, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_dropTcp.exchange(false))
                for (auto& m : m_members)
                    if (m->fd >= 0) CloseTcp(m->fd);
            for (auto it = m_members.begin(); it != m_members.end();)
                if ((*it)->gone && (*it)->fd < 0)
                    it = m_members.erase(it);
                else
                    ++it;
            for (auto& [fd, b] : m_pendingTcp) fds.push_back({fd, POLLIN, 0});
            for (auto& m : m_members)
                if (m->fd >= 0) fds.push_back({m->fd, short(POLLIN | (m->out.empty() ? 0 : POLLOUT)), 0});
        }
        if (poll(fds.data(), fds.size(), 5) < 0) continue;
        std::lock_guard<std::mutex> g(m_lock);
        if (fds[1].revents & POLLIN)
            if (const int c = AcceptNonBlocking(m_tcp); c >= 0) m_pendingTcp[c];
        if (fds[0].revents & POLLIN) ReceiveDatagrams(m_udp, m_dice, [&](const std::string& d, uint32_t ip, uint16_t port) {
            OnDatagram(d, ip, port);
        });
        for (size_t i = 2; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) OnTcpReadable(fds[i].fd);
        for (auto& m : m_members) WriteSome(m->fd, m->out);
        const auto now = std::chrono::steady_clock::now();
        if (now - lastResend > std::chrono::milliseconds(50)) {
            lastResend = now;
            for (auto& m : m_members)
                if (m->udp && !m->gone) SendSession(*m, true);
        }
    }
}

}  // namespace mcurelay
