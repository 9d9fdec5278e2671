#include "mcurelay/RelayServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "netio/UdpSegments.h"

namespace mcurelay {

namespace {

uint32_t Get32(const char* p) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

}  // namespace

namespace {
constexpr int kSlots = 16;
constexpr size_t kSlotSize = 65536;
constexpr int kSendBatch = 64;
constexpr int kMaxSegments = 60;
constexpr size_t kMaxSegmentedBytes = 63 * 1024;
constexpr size_t kControl = netio::kSegmentControlSize;
}  // namespace

RelayServerBase::RelayServerBase() {
    if (BindUdpAndTcp(m_udp, m_tcp, m_port)) {
        fcntl(m_udp, F_SETFL, O_NONBLOCK);
        const int one = 1;
        setsockopt(m_udp, IPPROTO_UDP, netio::kUdpGroOption, &one, sizeof one);
    }
    m_slots.resize(kSlots * kSlotSize);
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
    if (m_outUsed == m_outbox.size()) m_outbox.emplace_back();
    Out& o = m_outbox[m_outUsed++];
    o.bytes.assign(d);
    o.ip = ip;
    o.port = port;
}

void RelayServerBase::FlushOutbox() {
    mmsghdr msgs[kSendBatch];
    std::vector<iovec> pieces(m_outUsed);
    sockaddr_in to[kSendBatch];
    char controls[kSendBatch][kControl];
    size_t counts[kSendBatch];
    size_t q = 0;
    while (q < m_outUsed) {
        int n = 0;
        size_t at = q;
        while (at < m_outUsed && n < kSendBatch) {
            const Out& first = m_outbox[at];
            size_t k = 1, bytes = first.bytes.size();
            while (m_segmented && at + k < m_outUsed && int(k) < kMaxSegments) {
                const Out& next = m_outbox[at + k];
                if (next.ip != first.ip || next.port != first.port || next.bytes.size() > first.bytes.size() ||
                    bytes + next.bytes.size() > kMaxSegmentedBytes)
                    break;
                bytes += next.bytes.size();
                ++k;
                if (next.bytes.size() < first.bytes.size()) break;
            }
            to[n] = netio::Ipv4Address(first.ip, first.port);
            for (size_t i = 0; i < k; ++i)
                pieces[at + i] = {const_cast<char*>(m_outbox[at + i].bytes.data()), m_outbox[at + i].bytes.size()};
            msgs[n] = {};
            msgs[n].msg_hdr.msg_name = &to[n];
            msgs[n].msg_hdr.msg_namelen = sizeof to[n];
            msgs[n].msg_hdr.msg_iov = &pieces[at];
            msgs[n].msg_hdr.msg_iovlen = k;
            if (k > 1) netio::SetSegmentSize(msgs[n].msg_hdr, controls[n], uint16_t(first.bytes.size()));
            counts[n++] = k;
            at += k;
        }
        const int sent = sendmmsg(m_udp, msgs, unsigned(n), MSG_NOSIGNAL);
        if (sent <= 0 && counts[0] > 1 && m_segmented) {
            m_segmented = false;  // the system does not segment: plain datagrams
            continue;
        }
        // What the system would not take is dropped, as a lost datagram.
        const int done = sent > 0 ? sent : 1;
        for (int i = 0; i < done; ++i) q += counts[i];
    }
    m_outUsed = 0;
}

void RelayServerBase::ReceiveBatch() {
    mmsghdr msgs[kSlots];
    iovec iovs[kSlots];
    sockaddr_in from[kSlots];
    char controls[kSlots][kControl];
    for (int round = 0; round < 16; ++round) {
        for (int i = 0; i < kSlots; ++i) {
            iovs[i] = {m_slots.data() + size_t(i) * kSlotSize, kSlotSize};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_name = &from[i];
            msgs[i].msg_hdr.msg_namelen = sizeof from[i];
            msgs[i].msg_hdr.msg_iov = &iovs[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
            msgs[i].msg_hdr.msg_control = controls[i];
            msgs[i].msg_hdr.msg_controllen = kControl;
        }
        const int n = recvmmsg(m_udp, msgs, kSlots, MSG_DONTWAIT, nullptr);
        if (n <= 0) return;
        for (int i = 0; i < n; ++i) {
            size_t segment = netio::SegmentSizeOf(msgs[i].msg_hdr);
            const char* data = m_slots.data() + size_t(i) * kSlotSize;
            const size_t len = msgs[i].msg_len;
            if (segment == 0) segment = len;
            const uint32_t ip = ntohl(from[i].sin_addr.s_addr);
            const uint16_t port = ntohs(from[i].sin_port);
            for (size_t off = 0; off < len; off += segment) {
                if (m_dice.Drop()) continue;
                m_datagram.assign(data + off, std::min(segment, len - off));
                OnDatagram(m_datagram, ip, port);
            }
        }
        if (n < kSlots) return;
    }
}

void RelayServerBase::OnTcpReadable(int fd) {
    m_tcpBuf.resize(256 * 1024);
    char* buf = m_tcpBuf.data();
    const ssize_t r = recv(fd, buf, m_tcpBuf.size(), MSG_DONTWAIT);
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
            FlushOutbox();
        }
        if (poll(fds.data(), fds.size(), 5) < 0) continue;
        std::lock_guard<std::mutex> g(m_lock);
        if (fds[1].revents & POLLIN)
            if (const int c = AcceptNonBlocking(m_tcp); c >= 0) m_pending[c];
        if (fds[0].revents & POLLIN) ReceiveBatch();
        for (size_t i = 2; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) OnTcpReadable(fds[i].fd);
        const auto now = std::chrono::steady_clock::now();
        const bool resend = now - lastResend > std::chrono::milliseconds(50);
        if (resend) lastResend = now;
        AfterPoll(resend);
        FlushOutbox();
    }
}

}  // namespace mcurelay
