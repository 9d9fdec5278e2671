// Moving the previous run's logs aside and zipping them after a crash.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "BaseInternal.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPartSuffix = ".part";

// The archive thread; joined before the process ends so that no archive is cut off.
class ArchiveThread {
public:
    ~ArchiveThread() { Join(); }
    void Start(fs::path logDir, fs::path bakDir) {
        Join();
        std::lock_guard<std::mutex> g(m_lock);
        m_thread = std::thread([logDir, bakDir] { WriteArchive(logDir, bakDir); });
    }
    void Join() {
        std::thread t;
        {
            std::lock_guard<std::mutex> g(m_lock);
            t = std::move(m_thread);
        }
        if (t.joinable()) t.join();
    }

private:
    static void WriteArchive(const fs::path& logDir, const fs::path& bakDir);
    std::mutex m_lock;
    std::thread m_thread;
};

ArchiveThread& Archiver() {
    static ArchiveThread thread;
    return thread;
}

// Written under a temporary name and renamed when complete.
void ArchiveThread::WriteArchive(const fs::path& logDir, const fs::path& bakDir) {
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "log-%Y-%m-%d %H-%M-%S.qzp", &local);
    const fs::path target = logDir / name;
    const std::string part = target.string() + kPartSuffix;

    int zerr = 0;
    zip_t* za = zip_open(part.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!za) {
        QZ_Base::detail::BaseLog().error("Error: BackupLog() zip_open failed (%d)", zerr);
        return;
    }
    bool ok = true;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(bakDir, ec), end; ok && !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string entry = it->path().lexically_relative(bakDir).generic_string();
        zip_source_t* src = zip_source_file(za, it->path().c_str(), 0, -1);
        if (!src || zip_file_add(za, entry.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (src) zip_source_free(src);
            ok = false;
        }
    }
    if (ok && ec) ok = false;
    if (!ok || zip_close(za) != 0) {
        QZ_Base::detail::BaseLog().error("Error: BackupLog() zip: %s", zip_strerror(za));
        zip_discard(za);
        ::unlink(part.c_str());
        return;
    }
    if (::rename(part.c_str(), target.c_str()) != 0) {
        QZ_Base::detail::BaseLog().error("Error: BackupLog() ErrorID = %d\n", errno);
        ::unlink(part.c_str());
    }
}

// Every process that logs into a folder holds a shared lock on it; the logs are moved
// only by a process that gets it alone, as files still written by another process stay.
bool LockLogFolderAlone(const fs::path& logDir, int& fd) {
    static std::mutex lock;
    static int held = -1;
    std::lock_guard<std::mutex> g(lock);
    if (held >= 0) ::close(held);
    held = ::open((logDir / ".qzlog.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    fd = held;
    if (held < 0) return true;  // cannot tell: act as the only process
    if (::flock(held, LOCK_EX | LOCK_NB) == 0) return true;
    ::flock(held, LOCK_SH);
    return false;
}

bool EndsWithNoCase(const std::string& name, const char* tail) {
    return name.size() >= 3 && QZ_Base::detail::EqualsNoCase(std::string_view(name).substr(name.size() - 3), tail);
}

}  // namespace

void CLogInit::BackupLog() {
    const std::u16string user = QZ_Base::GetUserFilesPath();
    const fs::path logDir = QZ_Base::detail::Narrow(QZ_Base::ResolvePath(user, u"log"));
    const fs::path bakDir = QZ_Base::detail::Narrow(QZ_Base::ResolvePath(user, u"log/bak"));
    std::error_code ec;
    fs::create_directories(bakDir, ec);
    if (ec) {
        QZ_Base::detail::BaseLog().error("Error: BackupLog() ErrorID = %d\n", ec.value());
        return;
    }
    int lockFd = -1;
    if (!LockLogFolderAlone(logDir, lockFd)) return;

    for (fs::directory_iterator it(bakDir, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec)) fs::remove(it->path(), ec);

    std::vector<fs::path> files;
    for (fs::directory_iterator it(logDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_directory(fileEc)) files.push_back(it->path());
    }
    bool dump = false;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        std::error_code fileEc;
        if (name.size() > 9 && name.compare(name.size() - 9, 9, std::string(".qzp") + kPartSuffix) == 0) {
            fs::remove(file, fileEc);  // left by a run that was cut off
            continue;
        }
        bool isDump = EndsWithNoCase(name, "dmp");
        if (!isDump && !EndsWithNoCase(name, "log") && !EndsWithNoCase(name, "txt")) continue;
        // An empty log holds nothing to keep: it stays, and its appender opens it again
        // instead of making a new file (most of a run's logs stay empty).
        if (fs::file_size(file, fileEc) == 0 && !fileEc) continue;
        if (::rename(file.c_str(), (bakDir / name).c_str()) == 0 && isDump) dump = true;
    }
    if (lockFd >= 0) ::flock(lockFd, LOCK_SH);
    if (dump) Archiver().Start(logDir, bakDir);
}

void CLogInit::WaitForBackup() { Archiver().Join(); }
