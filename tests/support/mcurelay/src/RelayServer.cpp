#include "mcurelay/RelayServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace mcurelay {

namespace {

uint32_t Get32(const char* p) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

}  // namespace

RelayServerBase::RelayServerBase() {
    if (BindUdpAndTcp(m_udp, m_tcp, m_port)) fcntl(m_udp, F_SETFL, O_NONBLOCK);
}

RelayServerBase::~RelayServerBase() {
    Halt();
    for (auto& [fd, b] : m_pending) close(fd);
    if (m_udp >= 0) close(m_udp);
    if (m_tcp >= 0) close(m_tcp);
}

void RelayServerBase::Launch() {
    if (Ok()) m_thread = std::thread([this] { Run(); });
}

void RelayServerBase::Halt() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void RelayServerBase::SetLoss(double share, uint32_t seed) {
    std::lock_guard<std::mutex> g(m_lock);
    m_dice = {share, seed};
}

void RelayServerBase::SendUdp(const std::string& d, uint32_t ip, uint16_t port) {
    if (m_dice.Drop()) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    sendto(m_udp, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

void RelayServerBase::OnTcpReadable(int fd) {
    char buf[65536];
    const ssize_t r = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    auto pending = m_pending.find(fd);
    if (r <= 0) {
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (pending != m_pending.end()) {
            close(fd);
            m_pending.erase(pending);
        } else {
            OnTcpClosed(fd);
        }
        return;
    }
    if (pending == m_pending.end()) {
        OnTcpBytes(fd, buf, size_t(r));
        return;
    }
    std::string& b = pending->second;
    b.append(buf, size_t(r));
    if (b.size() < 8) return;
    const uint32_t type = Get32(b.data()), len = Get32(b.data() + 4);
    if (len > 64 || !Acceptable(type, len)) {
        close(fd);
        m_pending.erase(pending);
        return;
    }
    if (b.size() < 8 + len) return;
    const std::string data = b.substr(8, len), rest = b.substr(8 + len);
    m_pending.erase(pending);
    OnValidated(fd, type, data, rest);
}

void RelayServerBase::Run() {
    auto lastResend = std::chrono::steady_clock::now();
    while (!m_stop) {
        std::vector<pollfd> fds = {{m_udp, POLLIN, 0}, {m_tcp, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> g(m_lock);
            for (auto& [fd, b] : m_pending) fds.push_back({fd, POLLIN, 0});
            Sweep(fds);
        }
        if (poll(fds.data(), fds.size(), 5) < 0) continue;
        std::lock_guard<std::mutex> g(m_lock);
        if (fds[1].revents & POLLIN)
            if (const int c = AcceptNonBlocking(m_tcp); c >= 0) m_pending[c];
        if (fds[0].revents & POLLIN)
            ReceiveDatagrams(m_udp, m_dice, [&](const std::string& d, uint32_t ip, uint16_t port) { OnDatagram(d, ip, port); });
        for (size_t i = 2; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) OnTcpReadable(fds[i].fd);
        const auto now = std::chrono::steady_clock::now();
        const bool resend = now - lastResend > std::chrono::milliseconds(50);
        if (resend) lastResend = now;
        AfterPoll(resend);
    }
}

}  // namespace mcurelay
