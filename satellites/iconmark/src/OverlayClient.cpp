/*
 * Asks the network-disk server for the state of one path over a local packet socket and remembers
 * the last answer for a short time. Ask builds the request, connects if needed, tries the
 * one-entry cache and only then exchanges packets. One mutex is held through all of this after the
 * request is built, so threads take turns on the single connection, and methods ending in Locked
 * expect their caller to hold it. A failed exchange closes the socket, and the next question opens
 * a new one.
 */
#include "iconmark/OverlayClient.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "qzcloud/IconPipeWire.h"

namespace wire = qzcloud::iconpipe;

namespace iconmark {
namespace {

uint64_t SteadyNow() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Splits milliseconds into seconds and microseconds: 2,500 becomes 2 s and 500,000 µs.
bool SetTimeout(int fd, int option, uint64_t ms) {
    timeval tv{time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)};
    if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1000;  // zero would mean no limit
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

}  // namespace

// lstat doesn't follow links, so a link to a private folder is refused as well. Any group or other
// bit fails the mask: 0755 & 077 leaves 055, while 0700 leaves 0.
bool FolderIsPrivate(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

COverlayClient::COverlayClient() : m_clock(SteadyNow) {}

COverlayClient::~COverlayClient() {
    std::lock_guard<std::mutex> g(m_lock);
    CloseLocked();
}

COverlayClient& COverlayClient::Instance() {
    static COverlayClient client;
    return client;
}

// This clock only ages the cache; the time-outs use SteadyNow whatever is set here. An empty clock
// brings back the default.
void COverlayClient::SetClock(SteadyClock clock) {
    std::lock_guard<std::mutex> g(m_lock);
    m_clock = clock ? std::move(clock) : SteadyClock(SteadyNow);
}

void COverlayClient::SetTimeoutMs(int ms) {
    std::lock_guard<std::mutex> g(m_lock);
    m_timeoutMs = ms > 0 ? ms : kDefaultTimeoutMs;
    if (m_fd >= 0 && !SetTimeout(m_fd, SO_SNDTIMEO, uint64_t(m_timeoutMs))) CloseLocked();
    // What is left of a time-out is at least 1 ms, so 0 matches no value and the next exchange
    // must set the receive limit afresh.
    m_receiveLimitMs = 0;
}

bool COverlayClient::Connected() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_fd >= 0;
}

void COverlayClient::Disconnect() {
    std::lock_guard<std::mutex> g(m_lock);
    CloseLocked();
}

void COverlayClient::CloseLocked() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool COverlayClient::ConnectLocked() {
    // With a socket already open the loop is skipped and the result is true.
    for (int attempt = 0; m_fd < 0 && attempt < 2; ++attempt) {
        // A socket in a folder that is not ours alone could answer anything.
        if (!FolderIsPrivate(wire::RuntimeFolder())) return false;
        const std::string path = wire::PipePath();
        sockaddr_un addr{};
        // The copy below includes the ending NUL, so the path must be shorter than sun_path.
        if (path.size() >= sizeof addr.sun_path) return false;
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            // Connected without waiting; the exchanges block, bounded by the time-out.
            if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
                !SetTimeout(fd, SO_SNDTIMEO, uint64_t(m_timeoutMs))) {
                ::close(fd);
                return false;
            }
            m_fd = fd;
            m_receiveLimitMs = 0;
            break;
        }
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        // The listener's queue is full: give it a moment before the second try.
        if (error == EAGAIN && attempt == 0) {
            const timespec pause{0, long(kBusyWaitMs) * 1000000L};
            ::nanosleep(&pause, nullptr);
        } else if (error != EAGAIN) {
            return false;
        }
    }
    return m_fd >= 0;
}

bool COverlayClient::ExchangeLocked(const uint8_t* request, size_t size, int& state) {
    const uint64_t start = SteadyNow();
    // MSG_NOSIGNAL turns a closed peer into an error here; otherwise SIGPIPE could end the host
    // process.
    ssize_t sent;
    do sent = ::send(m_fd, request, size, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent != ssize_t(size)) return false;
    // What is left of the time-out waits for the reply.
    const uint64_t spent = SteadyNow() - start;
    if (spent >= uint64_t(m_timeoutMs)) return false;
    // Sending and receiving share one time-out: with 200 ms set and 5 ms spent sending, the reply
    // gets 195 ms.
    const uint64_t left = uint64_t(m_timeoutMs) - spent;
    if (left != m_receiveLimitMs) {
        if (!SetTimeout(m_fd, SO_RCVTIMEO, left)) return false;
        m_receiveLimitMs = left;
    }
    // MSG_TRUNC gives a longer reply's whole length, so an oversized reply shows.
    uint8_t reply[wire::kReplySize] = {};
    ssize_t got;
    do got = ::recv(m_fd, reply, sizeof reply, MSG_TRUNC);
    while (got < 0 && errno == EINTR);
    if (got <= 0 || size_t(got) > wire::kReplySize) return false;  // time-out, closed, or too long
    const int value = wire::ParseReply(reply, sizeof reply);
    // An unknown number counts as no state, but the exchange still succeeds and the connection
    // stays.
    state = (value == wire::kUpdating || value == wire::kLocked || value == wire::kSynced) ? value : 0;
    return true;
}

// True with state 0 means there is no overlay to show, also for a path that can't be sent; false
// means that connecting or the exchange failed.
bool COverlayClient::Ask(const std::u16string& path, int& state) {
    state = 0;
    uint8_t request[wire::kRequestSize];
    // A longer path cut to fit would name another item.
    if (!wire::MakeRequest(path, request, 0)) return true;
    std::lock_guard<std::mutex> g(m_lock);
    // Comes before the cache, so a remembered answer is given only while the server can be
    // reached.
    if (!ConnectLocked()) return false;
    const uint64_t now = m_clock();
    // The subtraction is unsigned: if the clock steps back, the difference wraps to a huge value
    // and the path is asked again.
    if (m_cached && now - m_cacheTime < kCacheMs && path == m_cachePath) {
        state = m_cacheState;
        return true;
    }
    // Stored as 0 before the exchange, so a failure is remembered too and a stuck server costs one
    // time-out per path and cache period, not one per handler.
    m_cached = true;
    m_cachePath = path;
    m_cacheTime = now;
    m_cacheState = 0;
    int answer = 0;
    if (!ExchangeLocked(request, sizeof request, answer)) {
        // A late reply on this socket would be taken as the answer to the next question.
        CloseLocked();
        return false;
    }
    m_cacheState = answer;
    state = answer;
    return true;
}

}  // namespace iconmark
