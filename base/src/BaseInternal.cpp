#include "BaseInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "qzbase/JobQueue.h"
#include "qzbase/QZText.h"

namespace QZ_Base::detail {

std::string Narrow(std::u16string_view path) { return UnicodeToUtf8(path); }
std::u16string Widen(std::string_view path) { return Utf8ToUnicode(path); }

namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

int32_t ParseLeadingInt(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    uint32_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) value = value * 10u + static_cast<uint32_t>(s[i] - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

bool ReadWholeFile(const std::string& path, std::string& content, struct stat* read) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    content.clear();
    if (read) {
        if (::fstat(fd, read) != 0) {
            ::close(fd);
            return false;
        }
        if (S_ISREG(read->st_mode)) content.reserve(static_cast<size_t>(read->st_size));
    }
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        content.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

namespace {

// Closes descriptors on a thread of its own. The last reference to a replaced file frees its
// blocks, and on a file system that discards freed blocks that waits for the device (a few
// milliseconds each time on a busy machine): the writer of a setting does not wait for it.
// The queue stays until the process ends (a setting may still be written by an exit handler).
void CloseLater(int fd) {
    static CJobQueue& closer = *new CJobQueue;
    closer.Post([fd] { ::close(fd); });
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view content, struct stat* written) {
    static std::atomic<unsigned> counter{0};
    std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // Settings are the user's alone, whatever the umask.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    const char* p = content.data();
    size_t left = content.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && written && ::fstat(fd, written) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    // The file replaced stays open until the rename is done; it is let go elsewhere.
    int previous = ok ? ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
    struct stat old {};
    if (previous >= 0 && (::fstat(previous, &old) != 0 || !S_ISREG(old.st_mode))) {
        ::close(previous);
        previous = -1;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (previous >= 0) {
        if (ok) CloseLater(previous);
        else ::close(previous);
    }
    if (!ok) {
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
    }
    return ok;
}

}  // namespace QZ_Base::detail
