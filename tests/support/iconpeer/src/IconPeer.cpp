/*
 * Serves scripted replies over a Unix SOCK_SEQPACKET socket and logs the requests, so a test can
 * see what a client sent and how it copes with slow, held, missing or odd replies. An accept
 * thread starts one Serve thread per connection, which logs a request, picks the script for its
 * path or the default, and acts on it. m_lock guards the scripts, the log and the lists, while
 * m_changed announces new requests, releases and stopping. Descriptors stay open until Stop has
 * joined the threads.
 */
#include "iconpeer/IconPeer.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "qzcloud/IconPipeWire.h"

namespace wire = qzcloud::iconpipe;

namespace iconpeer {

CIconPeer::CIconPeer(std::string runtimeDir) : m_dir(std::move(runtimeDir) + "/qz") {}

CIconPeer::~CIconPeer() { Stop(); }

bool CIconPeer::Start() {
    ::mkdir(m_dir.c_str(), 0700);
    ::chmod(m_dir.c_str(), 0700);
    // A socket file left at this path by an earlier run would make bind fail, hence the unlink.
    const std::string path = SocketPath();
    ::unlink(path.c_str());
    sockaddr_un addr{};
    // The terminating NUL has to fit too, so a path exactly as long as sun_path is refused.
    if (path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    m_listen = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // chmod needs the file that bind creates, and it comes before listen so that no client can
    // connect until the mode is set.
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(m_listen, 16) != 0 || ::pipe(m_wake) != 0)
        return false;
    m_stopping = false;
    m_acceptor = std::thread([this] { Accept(); });
    return true;
}

void CIconPeer::Stop() {
    if (m_listen < 0) return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stopping = true;
        // shutdown wakes a Serve thread blocked in recv. Closing waits until the threads are
        // joined, so no number is reused under them.
        for (int fd : m_fds) ::shutdown(fd, SHUT_RDWR);
    }
    m_changed.notify_all();
    // The byte ends the poll in Accept. With the acceptor joined first, m_servers can no longer
    // grow while it is walked.
    if (::write(m_wake[1], "x", 1) < 0) {
    }
    m_acceptor.join();
    for (auto& t : m_servers) t.join();
    m_servers.clear();
    for (int fd : m_fds) ::close(fd);
    m_fds.clear();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_listen = m_wake[0] = m_wake[1] = -1;
    ::unlink(SocketPath().c_str());
}

void CIconPeer::SetDefault(const Script& s) {
    std::lock_guard<std::mutex> g(m_lock);
    m_default = s;
}

void CIconPeer::SetReply(const std::u16string& path, const Script& s) {
    std::lock_guard<std::mutex> g(m_lock);
    m_scripts[path] = s;
}

void CIconPeer::CloseAfter(int exchanges) {
    std::lock_guard<std::mutex> g(m_lock);
    m_closeAfter = exchanges;
}

void CIconPeer::Release() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        // A counter, not a flag: a held request waits for the count to differ from the one noted
        // on arrival. One logged at 2 goes at 3, while a request logged after that waits for 4.
        ++m_releases;
    }
    m_changed.notify_all();
}

std::vector<std::vector<uint8_t>> CIconPeer::Requests() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

std::vector<std::u16string> CIconPeer::Paths() {
    std::vector<std::u16string> out;
    for (const auto& r : Requests()) {
        std::u16string p;
        // The result is not looked at, so the list has one entry per request, at the same index as
        // in Requests().
        wire::ReadRequestPath(r.data(), r.size(), p);
        out.push_back(p);
    }
    return out;
}

size_t CIconPeer::RequestCount() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests.size();
}

bool CIconPeer::WaitForRequests(size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= n; });
}

void CIconPeer::Accept() {
    for (;;) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // After EINTR both revents are still 0, so the checks below lead back to a new poll.
        if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
        // Tested before the listener, so stopping wins over connections still queued.
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> g(m_lock);
        // Stop has already shut down the sockets in m_fds; one added now would leave its thread in
        // recv and Stop waiting on the join.
        if (m_stopping) {
            ::close(fd);
            return;
        }
        ++m_connections;
        m_fds.push_back(fd);
        m_servers.emplace_back([this, fd] { Serve(fd); });
    }
}

void CIconPeer::Serve(int fd) {
    int exchanges = 0;
    for (;;) {
        std::vector<uint8_t> buf(4096);
        // SOCK_SEQPACKET keeps message bounds, so one recv is one request; anything beyond 4096
        // bytes is cut off.
        const ssize_t got = ::recv(fd, buf.data(), buf.size(), 0);
        if (got <= 0) break;
        buf.resize(size_t(got));
        const int now = ++m_inFlight;
        // Raises the maximum without a lock. A failed exchange reloads `seen`: with now 3 and seen
        // 2, another thread storing 4 first makes seen 4 and ends the loop.
        for (int seen = m_maxInFlight.load(); now > seen && !m_maxInFlight.compare_exchange_weak(seen, now);) {
        }
        std::u16string path;
        wire::ReadRequestPath(buf.data(), buf.size(), path);
        Script s;
        int closeAfter;
        uint64_t releases;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Read under the same lock that logs the request, so a test that waits for the request
            // and then calls Release cannot be missed.
            releases = m_releases;
            m_requests.push_back(buf);
            auto it = m_scripts.find(path);
            s = it != m_scripts.end() ? it->second : m_default;
            closeAfter = m_closeAfter;
        }
        m_changed.notify_all();
        if (s.silent) {
            --m_inFlight;
            // Waits for the client to go or the peer to stop; never answers.
            std::unique_lock<std::mutex> g(m_lock);
            while (!m_stopping) {
                g.unlock();
                // The 50 ms limit lets the loop notice m_stopping even when the client does
                // nothing.
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 50);
                g.lock();
                if (p.revents & (POLLHUP | POLLERR)) break;
                if (p.revents & POLLIN) {
                    char c;
                    // Peeking tells a closed connection from a further request, which stays unread
                    // and unlogged.
                    if (::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) break;
                }
            }
            break;
        }
        if (s.held) {
            std::unique_lock<std::mutex> g(m_lock);
            m_changed.wait(g, [&] { return m_stopping || m_releases != releases; });
        }
        if (s.delayMs > 0) {
            std::unique_lock<std::mutex> g(m_lock);
            m_changed.wait_for(g, std::chrono::milliseconds(s.delayMs), [this] { return m_stopping; });
        }
        std::string reply = s.reply;
        if (!s.raw && reply.size() < wire::kReplySize) reply.resize(wire::kReplySize, '\0');
        // Lowered before the send, so a client that sends its next request right after the reply
        // is not counted as overlapping.
        --m_inFlight;
        if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != ssize_t(reply.size())) break;
        if (closeAfter > 0 && ++exchanges >= closeAfter) break;
    }
    ::shutdown(fd, SHUT_RDWR);
}

}  // namespace iconpeer
