/*
 * Passes the packets of one namespace from a front server to a server behind it and brings the
 * answers back. The front's handler calls Forward, which opens a TCP link per client connection on
 * first use and writes the packet there, while the link's reader thread pushes what comes back to
 * the same client. m_links maps connection numbers to links under m_lock; a link leaves it when a
 * send fails, the client closes or the relay is destroyed.
 */
#include "msgserver/NamespaceRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

namespace msgserver {

namespace {

// MSG_NOSIGNAL turns a broken link into a false return, which Forward needs for its retry, instead
// of a SIGPIPE that would by default end the process.
bool WriteAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

bool ReadAll(int fd, char* buf, size_t len) {
    size_t at = 0;
    while (at < len) {
        const ssize_t n = ::recv(fd, buf + at, len - at, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

constexpr uint32_t kMaxFrame = 66560;

}  // namespace

struct NamespaceRelay::Link {
    int fd = -1;
    std::mutex write;
    std::thread reader;
    ~Link() {
        // The order matters: shutdown wakes a reader blocked in recv, join waits for it, and only
        // then is the descriptor closed, so its number cannot be reused under the reader.
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        if (reader.joinable()) reader.join();
        if (fd >= 0) ::close(fd);
    }
};

NamespaceRelay::NamespaceRelay(Server& front, std::string xns, std::string host, uint16_t port)
    : m_front(front), m_xns(std::move(xns)), m_host(std::move(host)), m_port(port) {
    // The empty cmd takes the whole namespace. Both callbacks hold this and stay registered, so
    // the front must deliver nothing more once the relay is gone.
    m_front.On(m_xns, "", [this](Session& s, const CCmdPacket& p) { Forward(s.Id(), p); });
    m_front.OnClosed([this](size_t conn) { Closed(conn); });
}

NamespaceRelay::~NamespaceRelay() {
    std::map<size_t, std::shared_ptr<Link>> links;
    {
        std::lock_guard<std::mutex> g(m_lock);
        links.swap(m_links);
    }
}

size_t NamespaceRelay::Links() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_links.size();
}

std::shared_ptr<NamespaceRelay::Link> NamespaceRelay::Open(size_t conn) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    if (::inet_pton(AF_INET, m_host.c_str(), &to.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return nullptr;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto link = std::make_shared<Link>();
    // From here the link owns the descriptor, so a failed header write closes it through the
    // destructor.
    link->fd = fd;
    if (!WriteAll(fd, ValidationHeader(100))) return nullptr;
    // What the back server sends on the link goes to the client, until either side ends it.
    link->reader = std::thread([this, fd, conn] {
        char head[8];
        if (!ReadAll(fd, head, 8)) return;
        std::string skip(ReadBe32(head + 4), '\0');
        if (skip.size() > kMaxFrame || !ReadAll(fd, skip.data(), skip.size())) return;
        for (;;) {
            char len[4];
            if (!ReadAll(fd, len, 4)) return;
            const uint32_t n = ReadBe32(len);
            if (n > kMaxFrame) return;
            std::string payload(n, '\0');
            if (!ReadAll(fd, payload.data(), n)) return;
            // A keep-alive, or a frame this link never asked to be deflated.
            if (n <= 1 || payload[0] != 0) continue;
            m_front.Push(conn, CCmdPacket(payload.data() + 1, int(n - 1)));
        }
    });
    return link;
}

void NamespaceRelay::Forward(size_t conn, const CCmdPacket& packet) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_links.find(conn);
        if (it != m_links.end()) link = it->second;
    }
    const std::string frame = Frame(std::string(1, '\0') + PacketBytes(packet));
    // The first round may use a link that has died since; the second opens a new one. Sent means
    // that the system took the bytes, not that the server behind has read them.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!link) {
            link = Open(conn);
            if (!link) {
                std::fprintf(stderr, "relay: %s: the server behind at %s:%u does not answer\n", m_xns.c_str(),
                             m_host.c_str(), unsigned(m_port));
                return;
            }
            std::lock_guard<std::mutex> g(m_lock);
            m_links[conn] = link;
        }
        bool sent = false;
        {
            std::lock_guard<std::mutex> g(link->write);
            sent = WriteAll(link->fd, frame);
        }
        if (sent) return;
        // The back server went away: once more on a new link.
        std::shared_ptr<Link> gone;
        {
            std::lock_guard<std::mutex> g(m_lock);
            auto it = m_links.find(conn);
            if (it != m_links.end() && it->second == link) {
                // Held in gone so that the destructor, which joins the reader, runs after the lock
                // is released.
                gone = it->second;
                m_links.erase(it);
            }
        }
        link.reset();
    }
}

// Runs on the front's server thread and waits there for the reader to end. The reader's Push only
// posts to that thread and does not wait for it, so the two do not block each other.
void NamespaceRelay::Closed(size_t conn) {
    std::shared_ptr<Link> gone;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_links.find(conn);
        if (it == m_links.end()) return;
        gone = it->second;
        m_links.erase(it);
    }
}

}  // namespace msgserver
