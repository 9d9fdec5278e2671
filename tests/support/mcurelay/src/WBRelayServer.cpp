#include "mcurelay/WBRelayServer.h"

#include <unistd.h>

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

WBRelayServer::WBRelayServer() { Launch(); }

WBRelayServer::~WBRelayServer() {
    Halt();
    for (auto& m : m_members)
        if (m->fd >= 0) close(m->fd);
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

void WBRelayServer::OnTcpClosed(int fd) {
    CloseLink(m_members, fd);
}

bool WBRelayServer::Acceptable(uint32_t type, uint32_t len) { return type == kValidation && len == 18; }

void WBRelayServer::OnValidated(int fd, uint32_t, const std::string& data, const std::string& rest) {
    auto m = std::make_unique<Member>();
    m->udp = false;
    m->fd = fd;
    m->channel = Get32(data.data());
    m->relayId = ++m_nextId;
    Put32(m->out, kValidation);
    Put32(m->out, 4);
    Put32(m->out, m->channel);
    m_joins.push_back({m->channel, "tcp"});
    m_connects.push_back(data);
    m_members.push_back(std::move(m));
    OnTcpBytes(fd, rest.data(), rest.size());
}

void WBRelayServer::OnTcpBytes(int fd, const char* data, size_t n) {
    for (auto& m : m_members)
        if (m->fd == fd) {
            m->in.append(data, n);
            if (!TakeFrames(m->in, kFrameCap, [&](const std::string& f) { Forward(*m, f); })) OnTcpClosed(fd);
            return;
        }
}

void WBRelayServer::Sweep(std::vector<pollfd>& fds) {
    if (m_dropTcp.exchange(false))
        for (auto& m : m_members)
            if (m->fd >= 0) OnTcpClosed(m->fd);
    SweepMembers(m_members, fds);
}

void WBRelayServer::AfterPoll(bool resendDue) {
    for (auto& m : m_members) WriteSome(m->fd, m->out);
    if (resendDue)
        for (auto& m : m_members)
            if (m->udp && !m->gone) SendSession(*m, true);
}

}  // namespace mcurelay
