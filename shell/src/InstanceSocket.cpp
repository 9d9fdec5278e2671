/*
 * Carries bytes between instances of the program over a Unix stream socket, on non-blocking
 * descriptors. The server binds a path and wraps each accepted descriptor in a link for its
 * callback; the other end gets its link from a timed connect. Qt notifiers drive accepting and
 * reading from the event loop, whereas connecting and writing hold the calling thread until done
 * or out of time. A link owns its descriptor, and -1 marks it closed, which also ends the read and
 * write loops.
 */
#include "InstanceSocket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <cstring>

namespace {

bool Address(const QString& path, sockaddr_un& address) {
    const QByteArray bytes = path.toLocal8Bit();
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // Strictly shorter than sun_path, so a zero byte from the memset ends the name: with Linux's
    // 108 bytes, 107 fit and 108 are refused.
    if (bytes.isEmpty() || size_t(bytes.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

// Waits for `events` on `fd` for what is left of `waitMs` since `clock` started.
bool WaitFor(int fd, short events, int waitMs, const QElapsedTimer& clock) {
    for (;;) {
        // Worked out anew after an interrupted poll, so signals cannot stretch the limit: with
        // waitMs 2000 and 1500 gone, the next poll gets 500.
        const qint64 left = waitMs - clock.elapsed();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

}  // namespace

CInstanceLink::CInstanceLink(int fd, QObject* parent) : QObject(parent), m_fd(fd) {
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
}

CInstanceLink::~CInstanceLink() { Abort(); }

std::unique_ptr<CInstanceLink> CInstanceLink::Connect(const QString& path, int waitMs) {
    sockaddr_un address;
    if (!Address(path, address)) return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    QElapsedTimer clock;
    clock.start();
    // A full backlog refuses with EAGAIN: tried again while there is time.
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
        if (errno == EINTR) continue;
        if (errno == EAGAIN && clock.elapsed() < waitMs) {
            ::usleep(10000);
            continue;
        }
        if (errno == EINPROGRESS && WaitFor(fd, POLLOUT, waitMs, clock)) {
            int error = 0;
            socklen_t len = sizeof error;
            // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) break;
        }
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<CInstanceLink>(fd);
}

uid_t CInstanceLink::PeerUid() const {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // A failed lookup gives a value no real user has, so comparing it with getuid() turns the
    // connection away.
    if (m_fd < 0 || ::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return uid_t(-1);
    return cred.uid;
}

// One clock covers the whole write, not each wait. On false, the first part of the bytes may
// already have gone out, so sending them again could repeat it.
bool CInstanceLink::Write(const QByteArray& bytes, int waitMs) {
    QElapsedTimer clock;
    clock.start();
    qsizetype done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(m_fd, POLLOUT, waitMs, clock)) return false;
        } else {
            return false;
        }
    }
    return m_fd >= 0;
}

void CInstanceLink::Abort() {
    if (m_fd < 0) return;
    // The notifier goes before the descriptor, so it never watches a number the kernel may hand
    // out again.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
}

bool CInstanceLink::ReadAvailable() {
    char chunk[4096];
    while (m_fd >= 0) {
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            m_in.append(chunk, qsizetype(n));
            // The reader decides how much it takes; it is told after each chunk.
            if (onData) onData();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;  // the peer's end, or an error
    }
    return false;
}

void CInstanceLink::OnReadable() {
    if (ReadAvailable() || m_closedSeen) return;
    m_closedSeen = true;
    Abort();
    if (onClosed) onClosed();
}

CInstanceServer::~CInstanceServer() {
    delete m_notifier;
    if (m_fd >= 0) ::close(m_fd);
}

bool CInstanceServer::Listen(const QString& path) {
    sockaddr_un address;
    if (IsListening() || !Address(path, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    ::unlink(address.sun_path);
    // bind fails when the path exists, hence the unlink before it. The members are set only after
    // both calls succeed, so a failed Listen can be tried again.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnAcceptable(); });
    return true;
}

void CInstanceServer::OnAcceptable() {
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // A peer that gave up while queued costs only its own connection; an empty queue
            // (EAGAIN) ends the loop below.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        auto link = std::make_unique<CInstanceLink>(fd);
        if (onConnection) onConnection(std::move(link));
    }
}
