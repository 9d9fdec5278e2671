// The pipe endpoint on a local stream socket.
#include "global/RvNamePipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "global/DBProcess.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

namespace {

// Asks the kernel for the peer's user id, so the answer does not depend on anything the peer
// sends. A failed query counts as another user.
bool SameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    // The path and its closing zero must both fit in sun_path, hence >= and the size() + 1 copied
    // below. An empty path is refused, which is how a failed SocketPath ends up as a failed call.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A connection to the socket at path; -1 when nobody listens there.
int Dial(const std::string& path) {
    sockaddr_un addr{};
    if (!FillAddress(path, addr)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Resets the descriptor to -1, so a second call on the same variable does nothing.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

CRvNamePipe::CRvNamePipe() = default;

// CloseNamePipe skips its work when m_stop is already set, so the worker is stopped once more
// here: destroying a std::thread that is still joinable ends the process.
CRvNamePipe::~CRvNamePipe() {
    CloseNamePipe();
    StopWorker();
}

// Keeps only what follows the last slash or backslash, so \\.\pipe\demo becomes demo inside the
// runtime folder. Names that would mean a folder, and a missing runtime folder, give an empty
// path.
std::string CRvNamePipe::SocketPath(const std::u16string& name) {
    std::u16string last = name;
    const size_t cut = last.find_last_of(u"\\/");
    if (cut != std::u16string::npos) last = last.substr(cut + 1);
    if (last.empty() || last == u"." || last == u"..") return {};
    const std::u16string dir = QZ_Base::GetRuntimeDir();
    if (dir.empty()) return {};
    return QZ_Base::UnicodeToUtf8(dir) + "/" + QZ_Base::UnicodeToUtf8(last);
}

void CRvNamePipe::Sleep(int ms) {
    // When m_sleep is set it replaces the real wait and receives the milliseconds.
    if (m_sleep)
        m_sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void CRvNamePipe::BindLog(const char* category) {
    // The first category stays for the object's life, even if it later changes between server and
    // client.
    if (m_logBound) return;
    m_log.inilog(category);
    m_logBound = true;
}

size_t CRvNamePipe::QueuedBlocks() const {
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_queue.size();
}

// Waits until fd can be read or the pipe is closed; false on close or time-out.
bool CRvNamePipe::WaitReadable(int fd, int timeoutMs) {
    // The wake pipe is always polled first. With fd = -1 it is the only entry, which turns the
    // call into a sleep that closing can cut short.
    pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
    const int n = ::poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
    if (n <= 0 || (fds[0].revents & POLLIN) || m_stop.load()) return false;
    // Any event counts, hang-up and error included, so that the following read can report the end
    // of the connection.
    return fd >= 0 && fds[1].revents != 0;
}

bool CRvNamePipe::CreateNamePipe(const std::u16string& name) {
    BindLog("rvnamepipe");
    const std::string text = QZ_Base::UnicodeToUtf8(name);
    m_log.debug("CreateNamePipe %s", text.c_str());
    m_server = true;
    if (m_hNamePipe >= 0) {
        m_log.error("CRvNamePipe::CreateNamePipe() 创建命名管道 %s 失败,管道已经存在！！！", text.c_str());
        return false;
    }
    StopWorker();
    m_stop = false;
    const std::string path = SocketPath(name);
    sockaddr_un addr{};
    if (!FillAddress(path, addr)) {
        m_log.error("CRvNamePipe::CreateNamePipe() 创建命名管道失败(%s) ErrorID = %d\n", text.c_str(), EINVAL);
        return false;
    }
    // One instance: a live listener keeps the name; a socket file nobody answers is stale.
    const int probe = Dial(path);
    if (probe >= 0) {
        ::close(probe);
        m_log.error("CRvNamePipe::CreateNamePipe() 创建命名管道失败(%s) ErrorID = %d\n", text.c_str(), EADDRINUSE);
        return false;
    }
    struct stat st{};
    // lstat does not follow links, so a symbolic link at the path is not taken for a socket. Only
    // a socket file is removed; anything else stays and the call fails.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || ::unlink(path.c_str()) != 0) {
            m_log.error("CRvNamePipe::CreateNamePipe() 创建命名管道失败(%s) ErrorID = %d\n", text.c_str(), EEXIST);
            return false;
        }
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The mask gives the socket file mode 0600 from the moment bind creates it. It applies to the
    // whole process, so it is put back straight after.
    const mode_t old = ::umask(0177);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 1) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        const int err = errno;
        CloseFd(fd);
        m_log.error("CRvNamePipe::CreateNamePipe() 创建命名管道失败(%s) ErrorID = %d\n", text.c_str(), err);
        return false;
    }
    // The worker reads m_hNamePipe and clears m_running when it ends, so both are set before the
    // thread starts.
    m_hNamePipe = fd;
    m_path = path;
    m_running = true;
    m_worker = std::thread([this] { SerWaitConnectProc(); });
    m_log.notice("创建命名管道%s成功", text.c_str());
    return true;
}

void CRvNamePipe::SerWaitConnectProc() {
    m_log.debug("管道服务器等待客户端连接");
    // Serves one client at a time: the next accept comes only after QZReadProc has returned for
    // the current one.
    while (!m_stop.load() && WaitReadable(m_hNamePipe, -1)) {
        int client = ::accept4(m_hNamePipe, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (!SameUser(client)) {
            ::close(client);
            continue;
        }
        m_log.debug("服务器管道有客户管道连接");
        m_client = client;
        m_connected = 1;
        const int r = QZReadProc(client);
        {
            // SendToPipe holds the same lock while it uses m_client, so the descriptor cannot be
            // closed, and its number reused, in the middle of a send.
            std::lock_guard<std::mutex> lock(m_sendLock);
            m_client = -1;
            ::close(client);
        }
        if (r == 1) {
            m_log.debug("服务器管道退出");
            break;
        }
        m_connected = 0;
        m_log.debug("服务器管道失去连接，将重新等待连接");
    }
    m_running = false;
}

// Returns 1 when the pipe is being stopped and 0 when a server's client has gone, which sends
// SerWaitConnectProc back to accept.
int CRvNamePipe::QZReadProc(int fd) {
    m_log.debug("读取管道数据");
    std::vector<uint8_t> buffer(kBlockSize, 0);
    while (!m_stop.load()) {
        if (!WaitReadable(fd, -1)) break;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            std::lock_guard<std::mutex> lock(m_queueLock);
            // Each read is queued as a whole block of kBlockSize bytes and its length is not kept.
            // After a 10-byte read, the bytes from index 10 on are zero. Clearing the buffer
            // afterwards keeps a long read from showing through behind a shorter one.
            m_queue.push_back(buffer);
            std::fill(buffer.begin(), buffer.end(), 0);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (m_server) return 0;
        // A client waits a little and reads again.
        WaitReadable(-1, 100);
    }
    m_log.debug("停止读取管道数据");
    return 1;
}

bool CRvNamePipe::ConnectToPipe(const std::u16string& name, bool once) {
    BindLog("qznamepipe");
    if (m_hNamePipe < 0) StopWorker();
    m_stop = false;
    m_server = false;
    m_name = name;
    const std::string text = QZ_Base::UnicodeToUtf8(name);
    m_log.debug("CRvNamePipe::ConnectToPipe(%s)", text.c_str());
    if (m_hNamePipe >= 0) {
        m_log.error("CRvNamePipe::ConnectToPipe()连接管道%s失败, 管道已经连接！", text.c_str());
        return false;
    }
    const std::string path = SocketPath(name);
    int fd = -1;
    // At most nine tries with a second between them, so about eight seconds of waiting. With once
    // set, a single failed try goes straight to the error below.
    for (int wait = 1; wait <= 9; ++wait) {
        fd = Dial(path);
        if (fd >= 0) {
            m_log.debug("连接管道成功");
            break;
        }
        if (once) break;
        if (wait == 9) {
            m_log.error("CRvNamePipe::ConnectToPipe()连接管道超时失败，Error ID：%d", errno);
            return false;
        }
        Sleep(1000);
    }
    if (fd < 0 || !SameUser(fd)) {
        const int err = fd < 0 ? errno : EPERM;
        CloseFd(fd);
        m_log.error("CRvNamePipe::ConnectToPipe()连接管道 创建文件失败，Error ID：%d", err);
        return false;
    }
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        CloseFd(fd);
        return false;
    }
    m_hNamePipe = fd;
    m_connected = 1;
    m_log.notice("连接管道成功");
    m_running = true;
    // The worker gets its own copy of fd and does not read m_hNamePipe.
    m_worker = std::thread([this, fd] {
        QZReadProc(fd);
        m_running = false;
    });
    return true;
}

bool CRvNamePipe::SendToPipe(const void* data, int32_t count) {
    m_log.info("sendtopipe %d bytes", count);
    std::lock_guard<std::mutex> lock(m_sendLock);
    // Only a client reconnects, with one try, so a send does not sit through the long wait. A
    // server without a client has m_client = -1 and fails below.
    if (m_hNamePipe < 0 && !m_server) {
        m_log.info("管道没有连接，重连接管道 (%s)", QZ_Base::UnicodeToUtf8(m_name).c_str());
        ConnectToPipe(m_name, true);
    }
    const int fd = m_server ? m_client.load() : m_hNamePipe;
    if (fd < 0 || count < 0 || (count > 0 && !data)) {
        m_log.error("CRvNamePipe::SendToPipe() m_hNamePipe == INVALID_HANDLE_VALUE !!!");
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    int32_t written = 0;
    // A send may take only part of the data. With count = 10 and 4 bytes taken, the loop sleeps
    // 100 ms and then offers the other 6. The 300 rounds limit the sleeping to about 30 seconds; a
    // count of 0 succeeds without sending.
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (written == count) return true;
        // MSG_NOSIGNAL turns a vanished peer into an error return, which ends the loop, instead of
        // a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, bytes + written, size_t(count - written), MSG_NOSIGNAL);
        if (n > 0) written += int32_t(n);
        if (n < 0 && errno != EINTR && errno != EAGAIN) break;
        if (written < count) Sleep(100);
    }
    // The last round may have completed the data after its own check at the top.
    if (written == count) return true;
    m_log.error("CRvNamePipe::SendToPipe() Time Out!!! ");
    return false;
}

// Takes the oldest block and does not wait. dest needs room for kBlockSize bytes whatever length
// holds on entry, since length is only written.
bool CRvNamePipe::ReciveFromPipe(void* dest, int32_t& length) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (m_queue.empty() || !dest) return false;
    std::memcpy(dest, m_queue.front().data(), kBlockSize);
    length = kBlockSize;
    m_queue.pop_front();
    return true;
}

bool CRvNamePipe::StopWorker() {
    // The byte is never read back, so every later WaitReadable also returns false and the worker
    // leaves both of its loops.
    if (m_wake[1] >= 0) {
        const char b = 1;
        (void)!::write(m_wake[1], &b, 1);
    }
    // Join before closing: the worker still polls m_wake[0] until it ends. For the same reason the
    // worker itself must not call this.
    if (m_worker.joinable()) m_worker.join();
    CloseFd(m_wake[0]);
    CloseFd(m_wake[1]);
    return true;
}

bool CRvNamePipe::CloseNamePipe() {
    // m_stop makes a repeated close skip the teardown. The worker is stopped before the descriptor
    // is closed, because it may be polling it.
    if (!m_stop.load()) {
        if (m_logBound) m_log.debug("关闭管道");
        m_stop = true;
        m_connected = 0;
        // The worker wakes at once instead of being given a second to notice.
        StopWorker();
        if (m_hNamePipe >= 0) {
            ::shutdown(m_hNamePipe, SHUT_RDWR);
            CloseFd(m_hNamePipe);
            // m_path is set only once CreateNamePipe has succeeded, so a failed server never
            // removes a socket file that belongs to another listener.
            if (m_server && !m_path.empty()) ::unlink(m_path.c_str());
        }
        m_path.clear();
    }
    // Blocks not yet fetched are dropped, on a repeated close too.
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.clear();
    return true;
}

// ---- the store's pipe hooks

bool CDBProcess::QZSendPipeString(const std::u16string&) { return false; }
void CDBProcess::QZProcessPipeData(const std::u16string&) {}
void CDBProcess::RVSendPipeString(const std::u16string&) {}
bool CDBProcess::CreateRVReadPipe() { return true; }
void CDBProcess::QZConnectRVPipe() {}
void CDBProcess::QZReConnectRVPipe() { QZConnectRVPipe(); }
void CDBProcess::QZNotifyRV(int) {}
void CDBProcess::ChangeRVDBState(bool) {}
