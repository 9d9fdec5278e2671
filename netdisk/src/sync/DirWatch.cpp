/*
 * Watches directory trees through inotify and turns the kernel's records into numbered events: 0
 * folder made, 1 file made, 2 gone, 3 folder renamed, 4 file renamed, 5 file written. Starting
 * opens the source, arms a watch on the directories below the roots and only then launches the
 * thread, which polls, reads, decodes and notifies listeners. m_run serialises start and stop,
 * while m_lock guards only the list of roots. The maps of watches, held moves and starved roots
 * have no lock: the thread has them to itself until it is joined.
 */
#include "qzcloud/DirWatch.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "qzbase/QZText.h"
#include "qzcloud/SyncState.h"
#include "service/CloudLog.h"

using QZ_Base::UnicodeToUtf8;
using QZ_Base::Utf8ToUnicode;

namespace {

CAppLog& Log() { return CloudLog(); }

// IN_CLOSE_WRITE reports a file once its writer closes it, not at each write. IN_ONLYDIR and
// IN_DONT_FOLLOW make the add fail if the path has become a file or a link since it was checked.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF |
                           IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through untouched.
std::string Lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool TempName(const std::string& path) {
    const std::string low = Lower(path);
    auto ends = [&](const char* t) {
        const std::string tail = t;
        return low.size() >= tail.size() && low.compare(low.size() - tail.size(), tail.size(), tail) == 0;
    };
    return ends(".tmp") || ends(".temp");
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True for strict descendants only. The slash test keeps "/a/bc" from counting as under "/a/b",
// and the directory itself does not count, so callers compare for equality as well.
bool Under(const std::string& path, const std::string& dir) {
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

class CKernelWatchSource : public IWatchSource {
public:
    ~CKernelWatchSource() override { Close(); }
    // Closing first lets a source be opened again without leaking the earlier descriptor.
    int Open() override {
        Close();
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        return m_fd;
    }
    void Close() override {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int Add(const std::string& dir, uint32_t mask) override { return ::inotify_add_watch(m_fd, dir.c_str(), mask); }
    void Remove(int wd) override { ::inotify_rm_watch(m_fd, wd); }
    ssize_t Read(char* buf, size_t len) override { return ::read(m_fd, buf, len); }

private:
    int m_fd = -1;
};

}  // namespace

std::unique_ptr<IWatchSource> MakeKernelWatchSource() { return std::make_unique<CKernelWatchSource>(); }

// For a rename the temporary ending is tested on the new name alone: "a.tmp" to "a.txt", a usual
// way of saving, is reported, while "a.txt" to "a.tmp" is not.
bool WatchFiltered(const std::string& first, const std::string& second) {
    if (second.empty() && TempName(first)) return true;
    if (!second.empty() && TempName(second)) return true;
    const std::string name = NameOf(first);
    return !name.empty() && name[0] == '~';
}

CDirWatchImpl::CDirWatchImpl() : m_source(MakeKernelWatchSource()) {}

void CDirWatchImpl::SetSource(std::unique_ptr<IWatchSource> source) {
    if (!m_started && source) m_source = std::move(source);
}

CDirWatchImpl::~CDirWatchImpl() { Stop(); }

bool CDirWatchImpl::AddWatch(const std::u16string& root) {
    std::string path = UnicodeToUtf8(root);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const tagLocalStat st = StatLocal(path);
    if (!st.directory || st.link) return false;
    {
        // The lock must end before Restart, because starting calls Roots, which takes m_lock
        // again, and std::mutex is not recursive.
        std::lock_guard<std::mutex> g(m_lock);
        if (std::find(m_roots.begin(), m_roots.end(), path) != m_roots.end()) return false;
        m_roots.push_back(path);
    }
    Restart();
    return true;
}

// Does nothing while stopped, since the next Start reads the roots anyway. Holding m_run over both
// halves keeps another Start or Stop from slipping in between.
void CDirWatchImpl::Restart() {
    std::lock_guard<std::mutex> g(m_run);
    if (!m_started) return;
    StopLocked();
    StartLocked();
}

bool CDirWatchImpl::RemoveWatch(const std::u16string& root) {
    std::string path = UnicodeToUtf8(root);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = std::find(m_roots.begin(), m_roots.end(), path);
        if (it == m_roots.end()) return false;
        m_roots.erase(it);
    }
    Restart();
    return true;
}

std::vector<std::string> CDirWatchImpl::Roots() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_roots;
}

bool CDirWatchImpl::Start() {
    std::lock_guard<std::mutex> g(m_run);
    return StartLocked();
}

bool CDirWatchImpl::Stop() {
    std::lock_guard<std::mutex> g(m_run);
    return StopLocked();
}

bool CDirWatchImpl::StartLocked() {
    if (!m_started) {
        m_fd = m_source->Open();
        m_stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // Both descriptors are needed, one for events and one to wake the thread. If either fails,
        // the other is closed and both fields go back to -1.
        if (m_fd < 0 || m_stopFd < 0) {
            Log().error("  监控事件创建失败，监控线程退出!");
            m_source->Close();
            if (m_stopFd >= 0) ::close(m_stopFd);
            m_fd = m_stopFd = -1;
            return false;
        }
        // Watches are set before the thread runs, so nothing made after Start is missed.
        m_starved.clear();
        m_starvedAt = std::chrono::steady_clock::now();
        // With report false, what already lies in the tree raises no events.
        for (const auto& root : Roots()) ArmTree(root, root, false);
        m_started = true;
        m_thread = std::thread([this] { Run(); });
    }
    Log().debug("文件监控线程启动成功");
    return true;
}

// The order matters: wake the thread, join it, and only then close the descriptors it polls and
// clear the maps it uses. It also works when nothing was started.
bool CDirWatchImpl::StopLocked() {
    if (m_stopFd >= 0) {
        // An eventfd takes an 8-byte integer, and a non-zero count makes it readable, which ends
        // the poll in Run.
        const uint64_t one = 1;
        (void)!::write(m_stopFd, &one, sizeof one);
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) m_source->Close();
    if (m_stopFd >= 0) ::close(m_stopFd);
    m_fd = m_stopFd = -1;
    m_watches.clear();
    m_starved.clear();
    m_moved.clear();
    if (m_started) Log().debug("文件监控线程关闭成功");
    m_started = false;
    return true;
}

bool CDirWatchImpl::Arm(const std::string& dir, const std::string& root) {
    const int wd = m_source->Add(dir, kMask);
    if (wd < 0) {
        // ENOSPC means the user's inotify watch limit is reached. The set's insert result limits
        // the log to one line per root, however many directories fail.
        if (errno == ENOSPC && m_starved.insert(root).second)
            Log().error("  watch limit reached, path=%s; the root gets a timed pass", LoggedName(dir).c_str());
        return false;
    }
    // The kernel gives the same descriptor for a directory already watched, so arming it again
    // just overwrites its path and root.
    m_watches[wd] = {dir, root};
    return true;
}

void CDirWatchImpl::ArmTree(const std::string& dir, const std::string& root, bool report) {
    if (!Arm(dir, root)) return;
    // Watched first, then read: what is made meanwhile is seen by the one or the other.
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::pair<std::string, tagLocalStat>> entries;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        entries.emplace_back(dir + "/" + name, StatLocal(dir + "/" + name));
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [path, st] : entries) {
        // Skipping links keeps the walk inside the tree and free of cycles.
        if (st.link) continue;
        // A folder is raised before its contents. An entry may be raised here and again from its
        // own kernel record, so listeners must bear a repeated creation.
        if (report && (st.directory || st.regular)) Raise(st.directory ? 0 : 1, path);
        if (st.directory) ArmTree(path, root, report);
    }
}

void CDirWatchImpl::DropTree(const std::string& dir) {
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        if (it->second.first == dir || Under(it->second.first, dir)) {
            // Removal makes the kernel queue an IN_IGNORED record. Its descriptor is no longer in
            // the map by then, so HandleRead passes over it.
            m_source->Remove(it->first);
            it = m_watches.erase(it);
        } else {
            ++it;
        }
    }
}

void CDirWatchImpl::Raise(int code, const std::string& first, const std::string& second) {
    if (WatchFiltered(first, second)) return;
    // The event lives on this stack frame, so the pointer is good only until Raise returns.
    tagWatchEvent e;
    e.path.SetLocal(Utf8ToUnicode(first));
    if (!second.empty()) e.second.SetLocal(Utf8ToUnicode(second));
    e.code = code;
    m_listeners.Notify(&e);
}

void CDirWatchImpl::Expire(bool all) {
    // A half that left and found no partner within a read moved out of the tree.
    for (auto it = m_moved.begin(); it != m_moved.end();) {
        // A half stored when none was held is not aged by its own read: the next read makes its
        // age 1 and keeps it, the one after makes it 2 and raises the deletion. If others were
        // held, it ages in its own read too, yet still gets one whole further read.
        if (all || ++it->second.age > 1) {
            // The watches follow the directory itself, so without this they would go on reporting
            // under the old path from wherever it went.
            if (it->second.directory) DropTree(it->second.path);
            Raise(2, it->second.path);
            it = m_moved.erase(it);
        } else {
            ++it;
        }
    }
}

void CDirWatchImpl::ExpireAt(const std::string& path, uint32_t cookie) {
    // The two halves of a rename come together: a later event at the name that left means
    // it left the tree, and that comes first.
    for (auto it = m_moved.begin(); it != m_moved.end();) {
        // Example: "a.txt" is moved out and a new "a.txt" is created. The deletion is raised here
        // first, so that listeners do not see it after the creation and take the new file for
        // gone.
        if (it->first != cookie && it->second.path == path) {
            if (it->second.directory) DropTree(it->second.path);
            Raise(2, it->second.path);
            it = m_moved.erase(it);
        } else {
            ++it;
        }
    }
}

void CDirWatchImpl::HandleRead(const char* buf, size_t len) {
    for (size_t at = 0; at + sizeof(inotify_event) <= len;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        // Records vary in length, as the name follows the header. Stepping on before any check
        // lets each continue below go straight to the next record.
        at += sizeof(inotify_event) + ev->len;
        // An overflow record carries descriptor -1, so it must be handled before the lookup, which
        // would discard it.
        if (ev->mask & IN_Q_OVERFLOW) {
            Log().error("  watch queue overflowed, every root gets a pass");
            for (const auto& root : Roots())
                if (m_pass) m_pass(root);
            continue;
        }
        auto w = m_watches.find(ev->wd);
        if (w == m_watches.end()) continue;
        // Copies, because DropTree and ArmTree change the map these strings live in.
        const std::string dir = w->second.first, root = w->second.second;
        if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
            // For a directory below the root nothing is done here: the watch on its parent reports
            // the same deletion or move by name.
            if (dir == root) {
                // A lost root is never a deletion of what the server holds.
                Log().error("  %s：监控线程异常", LoggedName(root).c_str());
                DropTree(root);
                // The list of roots is shared with the threads that add and remove them. Once
                // erased, the root is not armed again by a later restart.
                std::lock_guard<std::mutex> g(m_lock);
                std::erase(m_roots, root);
            }
            continue;
        }
        // The kernel has dropped the watch itself, as it does when the directory is deleted.
        // Forgetting the entry keeps the map to live descriptors.
        if (ev->mask & IN_IGNORED) {
            m_watches.erase(ev->wd);
            continue;
        }
        if (ev->len == 0) continue;
        const std::string path = dir + "/" + ev->name;
        const bool isDir = (ev->mask & IN_ISDIR) != 0;
        if (!m_moved.empty()) ExpireAt(path, (ev->mask & IN_MOVED_TO) ? ev->cookie : 0);
        if (ev->mask & IN_CREATE) {
            if (isDir) {
                Log().debug("监控到添加了新目录:%s", LoggedName(path).c_str());
                Raise(0, path);
                // Entries made inside before the watch was set give no record of their own. With
                // "a/b" made in one go, "b" may be found only by this listing.
                ArmTree(path, root, true);
            } else {
                const tagLocalStat st = StatLocal(path);
                if (st.link) continue;
                Log().debug("监控到添加了新文件:%s", LoggedName(path).c_str());
                Raise(1, path);
            }
        } else if (ev->mask & IN_DELETE) {
            Log().debug("监控到删除了目录或文件:%s", LoggedName(path).c_str());
            Raise(2, path);
        } else if (ev->mask & IN_CLOSE_WRITE) {
            Log().debug("监控到修改了文件:%s", LoggedName(path).c_str());
            Raise(5, path);
        } else if (ev->mask & IN_MOVED_FROM) {
            // Nothing is raised yet: the matching IN_MOVED_TO turns this into a rename, and expiry
            // turns it into a deletion.
            m_moved[ev->cookie] = {path, isDir, 0};
        } else if (ev->mask & IN_MOVED_TO) {
            auto from = m_moved.find(ev->cookie);
            if (from == m_moved.end()) {
                // Moved in from outside: new to the tree.
                Raise(isDir ? 0 : 1, path);
                if (isDir) ArmTree(path, root, true);
                continue;
            }
            const std::string old = from->second.path;
            m_moved.erase(from);
            if (isDir) {
                // The watches below keep their descriptors; their paths move.
                for (auto& [wd, entry] : m_watches) {
                    // Example: old "/r/a" and path "/r/b" turn "/r/a/x" into "/r/b" plus "/x".
                    if (entry.first == old) entry.first = path;
                    else if (Under(entry.first, old)) entry.first = path + entry.first.substr(old.size());
                }
                Log().debug("监控到重命名了目录:%s-->%s", LoggedName(old).c_str(), LoggedName(path).c_str());
                Raise(3, old, path);
            } else {
                Log().debug("监控到重命名了文件:%s-->%s", LoggedName(old).c_str(), LoggedName(path).c_str());
                Raise(4, old, path);
            }
        }
    }
}

int CDirWatchImpl::PollTimeout() const {
    // An unpaired move waits for at most one more read, or a quiet 50 ms.
    int ms = m_moved.empty() ? -1 : 50;
    if (!m_starved.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_starvedAt + m_starvedEvery - std::chrono::steady_clock::now());
        // Overdue gives 0, so the poll returns at once. The cap of 60000 ms is applied before the
        // cast, so the value fits an int, and a longer wait is simply taken in several polls.
        const int due = int(std::max<int64_t>(0, std::min<int64_t>(left.count(), 60000)));
        ms = ms < 0 ? due : std::min(ms, due);
    }
    return ms;
}

void CDirWatchImpl::PassStarved() {
    if (m_starved.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < m_starvedAt + m_starvedEvery) return;
    m_starvedAt = now;
    const auto roots = Roots();
    // A root may have been lost since it was noted as starved, so each is checked against the
    // current list before its pass.
    for (const auto& root : m_starved)
        if (m_pass && std::find(roots.begin(), roots.end(), root) != roots.end()) m_pass(root);
}

void CDirWatchImpl::Run() {
    std::vector<char> buf(65536);
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, PollTimeout());
        // A signal can interrupt poll, which must not end the thread.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (fds[1].revents & POLLIN)) break;
        // Runs ahead of the timeout branch, because on a quiet tree the timeout is what brings the
        // thread here when a pass falls due.
        PassStarved();
        if (n == 0) {
            Expire(true);
            continue;
        }
        const ssize_t got = m_source->Read(buf.data(), buf.size());
        if (got <= 0) continue;
        // Taken before the records are handled, so that a half arriving in this read does not by
        // itself start the ageing.
        const bool hadMoves = !m_moved.empty();
        HandleRead(buf.data(), size_t(got));
        if (hadMoves) Expire(false);
    }
}
