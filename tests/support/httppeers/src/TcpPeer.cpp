/*
 * Provides blocking socket helpers and two loopback TCP servers for tests to connect to. TcpPeer
 * listens on a port the kernel picks, runs one accept thread and gives each connection a worker
 * thread that calls Serve. Its m_lock guards the open descriptors and the worker list, so that
 * Stop can wake blocked workers by shutting their sockets down before it joins them.
 * StalledListener accepts nothing: it fills its own queue with one connection so that later
 * connects hang.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "SocketIo.h"
#include "httppeers/HttpPeers.h"

namespace qz::testpeers {

// send may take only part of the data, so the view shrinks by what went out until it is empty.
// MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE could
// end the test process.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Appends whatever one recv delivers and keeps what the buffer already held. An orderly close and
// a socket error both return false.
bool ReadSome(int fd, std::string& buffer) {
    char chunk[16384];
    for (;;) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }
}

// The buffer may end up longer than `count`, since ReadSome takes what has arrived; the surplus
// belongs to whatever the caller parses next.
bool ReadAtLeast(int fd, std::string& buffer, size_t count) {
    while (buffer.size() < count)
        if (!ReadSome(fd, buffer)) return false;
    return true;
}

// Returns the offset just past the delimiter. With "A: b\r\n\r\nxy" and "\r\n\r\n" the match is at
// 4 and the result 8, where "xy" starts. The limit is tested only after a failed search, so the
// buffer can pass it by up to one chunk.
size_t ReadUntil(int fd, std::string& buffer, std::string_view delimiter, size_t limit) {
    for (;;) {
        size_t at = buffer.find(delimiter);
        if (at != std::string::npos) return at + delimiter.size();
        if (buffer.size() > limit || !ReadSome(fd, buffer)) return std::string::npos;
    }
}

int ConnectTcp(const std::string& numericHost, uint16_t port) {
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    // Only numeric addresses work; a host name fails both parses and gives -1.
    if (inet_pton(AF_INET, numericHost.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, numericHost.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        return -1;
    }
    // ss_family shares its place with sin_family and sin6_family, so it holds whichever branch
    // above was taken.
    int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Copies bytes both ways until either side ends or fails, then shuts both down. The descriptors
// stay open for the caller to close.
void Relay(int a, int b) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char chunk[16384];
    bool open = true;
    while (open) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2 && open; ++i) {
            // POLLHUP and POLLERR must lead to recv as well, which then reports the end; skipping
            // them would make poll return at once forever.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
            if (n <= 0 || !WriteAll(fds[1 - i].fd, std::string_view(chunk, static_cast<size_t>(n)))) open = false;
        }
    }
    ::shutdown(a, SHUT_RDWR);
    ::shutdown(b, SHUT_RDWR);
}

TcpPeer::~TcpPeer() { Stop(); }

bool TcpPeer::Start() {
    if (m_listen >= 0) return true;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Set before listen, because accepted sockets inherit the size and the window scale is agreed
    // during the handshake.
    if (int size = ReceiveBufferSize(); size > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still 0 here, which lets the kernel choose a free port; getsockname reads the
    // choice back for m_port.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return false;
    }
    m_listen = fd;
    m_port = ntohs(address.sin_port);
    m_stopping = false;
    m_acceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

// The order matters: the acceptor is joined first so no new worker can appear, then the open
// sockets are shut down, then the workers are joined. The listening descriptor is closed last,
// when no thread can still be using its number.
void TcpPeer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_listen < 0) return;
        m_stopping = true;
        ::shutdown(m_listen, SHUT_RDWR);
    }
    m_stopped.notify_all();
    if (m_acceptor.joinable()) m_acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (int fd : m_open) ::shutdown(fd, SHUT_RDWR);
        // The threads are joined outside the lock, because each one takes m_lock in Unregister
        // before it ends.
        workers.swap(m_workers);
    }
    for (std::thread& t : workers) t.join();
    ::close(m_listen);
    m_listen = -1;
}

void TcpPeer::WaitForStop() {
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate also covers a Stop that came before this wait began.
    m_stopped.wait(lock, [this] { return m_stopping; });
}

bool TcpPeer::Register(int fd) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Once stopping, Stop may already have walked m_open, so a descriptor added now might never be
    // woken.
    if (m_stopping) return false;
    m_open.insert(fd);
    return true;
}

void TcpPeer::Unregister(int fd) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_open.erase(fd);
}

void TcpPeer::AcceptLoop() {
    for (;;) {
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // ECONNABORTED concerns one client that gave up while queued. Other errors, including
            // the one caused by Stop's shutdown, end the loop.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopping) {
            ::close(fd);
            return;
        }
        // The descriptor and its thread are added under one lock, so Stop sees both or neither.
        m_open.insert(fd);
        m_workers.emplace_back([this, fd] {
            Serve(fd);
            // Unregistered before the close: a closed number can be reused, and Stop would then
            // shut down an unrelated socket.
            Unregister(fd);
            ::close(fd);
        });
    }
}

StalledListener::~StalledListener() {
    if (m_filler >= 0) ::close(m_filler);
    if (m_listen >= 0) ::close(m_listen);
}

bool StalledListener::Start() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // A backlog of 0 holds one connection; once the filler sits in it, later SYNs are dropped.
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 0) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    // The kernel completes this handshake without an accept, so the connection stays in the queue
    // for as long as m_filler is open.
    m_filler = ConnectTcp("127.0.0.1", m_port);
    return m_filler >= 0;
}

}  // namespace qz::testpeers
