/*
 * Answers, over a local Unix socket, which sync icon state a path has, and tells a shell notifier
 * when that state changes. The state lives in three containers, the roots, the updating paths and
 * the locked paths, each under its own mutex. The Mark calls edit the last two and pass the
 * changed paths to Notify once their locks are released. Start makes the socket and a thread
 * running Poll, which answers requests through GetState; Stop wakes that thread, joins it and
 * removes the socket. Code that needs both mark locks takes m_lockedLock before m_updatingLock.
 */
#include "qzcloud/FileIconServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "service/CloudLog.h"

namespace wire = qzcloud::iconpipe;
using QZ_Base::UnicodeToUtf8;

namespace {

CAppLog& Log() { return CloudLog(); }

// An absolute path with no empty, "." or ".." component.
bool IsPlainAbsolute(const std::u16string& p) {
    if (p.empty() || p[0] != u'/') return false;
    size_t at = 1;
    while (at < p.size()) {
        size_t end = p.find(u'/', at);
        if (end == std::u16string::npos) end = p.size();
        const std::u16string_view part(p.data() + at, end - at);
        if (part.empty() || part == u"." || part == u"..") return false;
        // An embedded NUL would cut the path short at c_str(), so lstat would look at a different
        // item from the one marked.
        if (part.find(u'\0') != std::u16string_view::npos) return false;
        at = end + 1;
    }
    return true;
}

std::u16string Parent(const std::u16string& p) {
    const size_t at = p.rfind(u'/');
    // The parent of "/a" is "/" rather than an empty string, and "/" is its own parent, so a climb
    // must test for "/" to end.
    if (at == std::u16string::npos || at == 0) return u"/";
    return p.substr(0, at);
}

}  // namespace

CFileIconServer::CFileIconServer() = default;

CFileIconServer::~CFileIconServer() { Stop(); }

std::u16string CFileIconServer::Normalise(const std::u16string& path) {
    // Trailing slashes go so that "/d/a/" and "/d/a" share one key; "/" itself is kept.
    std::u16string p = path;
    while (p.size() > 1 && p.back() == u'/') p.pop_back();
    return p;
}

bool CFileIconServer::Within(const std::u16string& path, const std::u16string& root) {
    if (root == u"/") return !path.empty() && path[0] == u'/';
    // The character after the prefix must be a slash: "/a/b" is within "/a", but "/ab" is not,
    // since its character at index 2 is 'b'.
    return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == u'/');
}

void CFileIconServer::Notify(const std::vector<std::u16string>& changed) {
    IShellNotifier* n = m_notifier.load();
    if (!n) return;
    for (const auto& p : changed) n->ItemChanged(p);
}

bool CFileIconServer::AddRoot(const std::u16string& path) {
    const std::u16string p = Normalise(path);
    bool added;
    {
        std::lock_guard<std::mutex> g(m_rootLock);
        added = m_roots.insert(p).second;
    }
    if (added) Notify({p});
    return added;
}

bool CFileIconServer::RemoveRoot(const std::u16string& path) {
    const std::u16string p = Normalise(path);
    {
        std::lock_guard<std::mutex> g(m_rootLock);
        m_roots.erase(p);
    }
    // Notifies and reports success even when the path was not a root.
    Notify({p});
    return true;
}

// The caller holds m_rootLock.
bool CFileIconServer::InRootLocked(const std::u16string& p) {
    for (const auto& r : m_roots)
        if (Within(p, r)) return true;
    return false;
}

bool CFileIconServer::IsInRoot(const std::u16string& path) {
    const std::u16string p = Normalise(path);
    std::lock_guard<std::mutex> g(m_rootLock);
    return InRootLocked(p);
}

int CFileIconServer::GetState(const std::u16string& path) {
    const std::u16string p = Normalise(path);
    // A marked path outside every root still reports kNone, so removing a root hides its marks
    // without erasing them.
    if (!IsInRoot(p)) return wire::kNone;
    {
        std::lock_guard<std::mutex> g(m_updatingLock);
        // Updating is looked up before locked, with one lock held at a time.
        if (m_updating.count(p)) return wire::kUpdating;
    }
    {
        std::lock_guard<std::mutex> g(m_lockedLock);
        if (m_locked.count(p)) return wire::kLocked;
    }
    return wire::kSynced;
}

bool CFileIconServer::MarkUpdating(const std::u16string& path) {
    std::u16string p = Normalise(path);
    if (!IsPlainAbsolute(p)) return false;
    std::vector<std::u16string> changed;
    bool ok = false;
    // The item and then each folder above it up to its root, while each is newly marked.
    for (;;) {
        struct stat st {};
        // A missing item ends the climb; if it is the first one, nothing is marked and the result
        // is false. lstat does not follow links, so a link to a folder is recorded as a
        // non-folder.
        if (::lstat(UnicodeToUtf8(p).c_str(), &st) != 0) break;
        ok = true;
        bool inserted;
        {
            // Both locks are held so that the move from locked to updating is one step for the
            // other Mark calls.
            std::lock_guard<std::mutex> gl(m_lockedLock);
            m_locked.erase(p);
            std::lock_guard<std::mutex> gu(m_updatingLock);
            inserted = m_updating.emplace(p, S_ISDIR(st.st_mode)).second;
        }
        // An item already marked still counts as success, but gives no notice and stops the climb.
        if (!inserted) break;
        changed.push_back(p);
        if (p == u"/") break;
        const std::u16string parent = Parent(p);
        // With root "/d", marking "/d/a/f" also marks "/d/a" and "/d", then stops because "/" is
        // outside the root.
        if (!IsInRoot(parent)) break;
        p = parent;
    }
    Notify(changed);
    return ok;
}

bool CFileIconServer::MarkDone(const std::u16string& path) {
    const std::u16string p = Normalise(path);
    std::vector<std::u16string> changed;
    {
        std::lock_guard<std::mutex> gl(m_lockedLock);
        // A locked path is simply released; Prune is needed only when an updating mark goes, as
        // that may leave folders with nothing below them.
        if (m_locked.erase(p)) {
            changed.push_back(p);
        } else {
            std::lock_guard<std::mutex> gu(m_updatingLock);
            if (m_updating.erase(p)) {
                changed.push_back(p);
                Prune(changed);
            }
        }
    }
    Notify(changed);
    return true;
}

bool CFileIconServer::MarkLocked(const std::u16string& path) {
    const std::u16string p = Normalise(path);
    std::vector<std::u16string> changed;
    struct stat st {};
    const bool dir = ::lstat(UnicodeToUtf8(p).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    {
        std::lock_guard<std::mutex> gl(m_lockedLock);
        std::lock_guard<std::mutex> gu(m_updatingLock);
        m_updating.erase(p);
        // Locking a path again adds no notice for it, though folders cleared by Prune are still
        // reported.
        if (m_locked.emplace(p, dir).second) changed.push_back(p);
        Prune(changed);
    }
    Notify(changed);
    return true;
}

// Deeper paths sort after their folders, so one backward walk also clears a folder whose
// last marked sub-folder it has just removed.
void CFileIconServer::Prune(std::vector<std::u16string>& changed) {
    // The caller holds m_updatingLock. Cleared folders are appended to the list so that the caller
    // can notify after unlocking.
    for (auto it = m_updating.end(); it != m_updating.begin();) {
        --it;
        // File marks stay until MarkDone or MarkLocked takes them away.
        if (!it->second) continue;
        const std::u16string below = it->first == u"/" ? u"/" : it->first + u"/";
        // The search starts at the folder name plus a slash because siblings can sort in between:
        // '-' comes before '/', so "/a-b" lies between "/a" and "/a/x" and would otherwise hide
        // the child.
        auto next = m_updating.lower_bound(below);
        if (next != m_updating.end() && next->first != it->first && Within(next->first, it->first)) continue;
        changed.push_back(it->first);
        // erase returns the following entry, so the decrement at the top of the loop moves on to
        // the one before the erased folder.
        it = m_updating.erase(it);
    }
}

// ---- the socket ----

bool CFileIconServer::Start() {
    std::lock_guard<std::mutex> g(m_startLock);
    if (m_started) return true;
    const std::u16string dir = QZ_Base::GetRuntimeDir();
    if (dir.empty()) return false;
    const std::string path = UnicodeToUtf8(dir) + "/" + wire::kPipeName;
    sockaddr_un addr{};
    // An equal length is refused too, since the copy below includes the terminating NUL.
    if (path.size() >= sizeof addr.sun_path) {
        Log().error("icon pipe path too long: %s", path.c_str());
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A stale socket of ours goes; a live server or anything else under that name stays.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        bool live = false;
        if (S_ISSOCK(st.st_mode)) {
            const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            // A connection succeeds only if something is listening; a socket file left by a dead
            // process refuses it.
            live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            if (probe >= 0) ::close(probe);
        }
        if (live || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid() || ::unlink(path.c_str()) != 0) {
            Log().error("icon pipe: %s is in use or in the way", path.c_str());
            return false;
        }
    }
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // The mask makes bind create the socket as 0600 from the start. It applies to the whole
    // process, so it is restored straight after.
    const mode_t old = ::umask(0177);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        Log().error("icon pipe: cannot listen on %s (%d)", path.c_str(), errno);
        ::close(fd);
        // Only a name this call has bound is removed; after a failed bind it may belong to another
        // socket.
        if (bound) ::unlink(path.c_str());
        return false;
    }
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    // Set before the thread starts, because Poll reads both descriptors at once.
    m_listen = fd;
    m_socketPath = path;
    try {
        m_thread = std::thread([this] { Poll(); });
    } catch (...) {
        ::close(m_listen);
        ::close(m_wake);
        m_listen = m_wake = -1;
        ::unlink(path.c_str());
        return false;
    }
    Log().debug("图标变更管道服务线程启动功");
    m_started = true;
    return true;
}

bool CFileIconServer::Stop() {
    std::lock_guard<std::mutex> g(m_startLock);
    if (!m_started) return true;
    const uint64_t one = 1;
    if (::write(m_wake, &one, sizeof one) < 0) Log().error("icon pipe: wake failed (%d)", errno);
    // The descriptors may be closed only after the join, as Poll uses them until it returns.
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listen);
    ::close(m_wake);
    m_listen = m_wake = -1;
    ::unlink(m_socketPath.c_str());
    m_socketPath.clear();
    Log().debug("图标变更管道服务线程关闭成功");
    m_started = false;
    return true;
}

void CFileIconServer::Poll() {
    // Slot 0 is the wake descriptor, slot 1 the listener, and clients start at slot 2.
    std::vector<pollfd> fds{{m_wake, POLLIN, 0}, {m_listen, POLLIN, 0}};
    auto drop = [&](size_t i) {
        ::close(fds[i].fd);
        fds.erase(fds.begin() + long(i));
        --m_clients;
    };
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Checked first, so a stop takes precedence over waiting requests.
        if (fds[0].revents) break;
        // Walking backward lets drop erase an entry while shifting only those already handled:
        // with five entries the order is 4, 3, 2.
        for (size_t i = fds.size(); i-- > 2;) {
            const short ev = fds[i].revents;
            if (!ev) continue;
            // Input is tested before hang-up, so a request sent just before the client closed is
            // still read.
            if (ev & POLLIN) {
                uint8_t buf[wire::kRequestSize];
                // MSG_TRUNC returns the message's full length even when it exceeds the buffer,
                // which is how an oversized request is noticed. One message is read per round;
                // poll reports any others again.
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, MSG_TRUNC);
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                // End of stream, an error, or a message longer than a request.
                if (n <= 0 || size_t(n) > wire::kRequestSize) {
                    drop(i);
                    continue;
                }
                std::u16string path;
                // A request that cannot be parsed gets a kNone reply and keeps its connection.
                const int state = wire::ReadRequestPath(buf, size_t(n), path) ? GetState(path) : wire::kNone;
                uint8_t reply[wire::kReplySize];
                wire::MakeReply(state, reply);
                // The socket does not block, so a client that leaves its replies unread is dropped
                // instead of stalling the others. MSG_NOSIGNAL turns a closed peer into an error
                // rather than SIGPIPE.
                if (::send(fds[i].fd, reply, sizeof reply, MSG_NOSIGNAL) != ssize_t(sizeof reply)) drop(i);
            } else {
                drop(i);
            }
        }
        // New clients are added after the client walk, so they are first looked at in the next
        // round.
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c < 0) break;
                ucred cred{};
                socklen_t len = sizeof cred;
                // Only processes running under the same user id are served.
                const bool same = ::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
                if (!same || m_clients.load() >= kMaxClients) {
                    ::close(c);
                    continue;
                }
                fds.push_back({c, POLLIN, 0});
                ++m_clients;
            }
        }
    }
    // Clients are closed here; the wake and listening descriptors are left to Stop.
    for (size_t i = fds.size(); i-- > 2;) drop(i);
}
