/*
 * Wraps one C stdio stream, with the object's lock taken in every call that touches it. Open has
 * to succeed first; on a closed object the other calls report 0, -1 or false. Read, Write and the
 * seeks share the stream's position, while WriteAt goes to the descriptor underneath and leaves
 * that position alone. Calls that work on the descriptor flush the stream first, so that file and
 * buffer agree.
 */
#include "diskio/DiskIO.h"

#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include "qzbase/QZText.h"

CDiskIO::~CDiskIO() { Close(); }

bool CDiskIO::Open(const std::u16string& path, const char* mode) {
    CAutoLock lock(&m_lock);
    // An open object is not switched to another file: the caller has to call Close before it opens
    // again.
    if (m_file || !mode) return false;
    const std::string p = QZ_Base::UnicodeToUtf8(path);
    if (p.empty()) return false;
    m_file = std::fopen(p.c_str(), mode);
    return m_file != nullptr;
}

void CDiskIO::Close() {
    CAutoLock lock(&m_lock);
    if (!m_file) return;
    std::fclose(m_file);
    m_file = nullptr;
}

bool CDiskIO::IsOpen() {
    CAutoLock lock(&m_lock);
    return m_file != nullptr;
}

uint32_t CDiskIO::Write(const void* data, uint32_t n) {
    CAutoLock lock(&m_lock);
    if (!m_file || !data) return 0;
    const size_t written = std::fwrite(data, 1, n, m_file);
    // Flushed on each write, so a full disk shows up here and not at Close; the result is then 0
    // even if fwrite took the bytes.
    if (std::fflush(m_file) != 0) return 0;
    return static_cast<uint32_t>(written);
}

uint32_t CDiskIO::WriteAt(const void* data, uint32_t n, uint64_t position) {
    CAutoLock lock(&m_lock);
    if (!m_file || !data) return 0;
    // Nothing of the stream may be pending; the bytes then go to the file in one call,
    // without the stream's buffer cutting and reading around them.
    if (std::fflush(m_file) != 0) return 0;
    const int fd = fileno(m_file);
    const char* p = static_cast<const char*>(data);
    uint32_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd, p + done, n - done, static_cast<off_t>(position + done));
        // A signal came before anything was written: the same piece is tried again.
        if (w < 0 && errno == EINTR) continue;
        // Ends with a short count, which the caller has to compare with n.
        if (w <= 0) break;
        done += static_cast<uint32_t>(w);
    }
    return done;
}

uint32_t CDiskIO::Read(void* buffer, uint32_t n) {
    CAutoLock lock(&m_lock);
    if (!m_file || !buffer) return 0;
    return static_cast<uint32_t>(std::fread(buffer, 1, n, m_file));
}

int CDiskIO::Seek(uint32_t offset, int origin) { return Seek64(offset, origin); }

int CDiskIO::Seek64(uint64_t offset, int origin) {
    CAutoLock lock(&m_lock);
    if (!m_file) return -1;
    return fseeko(m_file, static_cast<off_t>(offset), origin) == 0 ? 0 : -1;
}

uint32_t CDiskIO::GetCurPos() {
    CAutoLock lock(&m_lock);
    if (!m_file) return 0;
    const off_t pos = ftello(m_file);
    return pos < 0 ? 0 : static_cast<uint32_t>(pos);
}

uint32_t CDiskIO::GetSize() {
    CAutoLock lock(&m_lock);
    // GetSize64 takes m_lock again while it is held here, so the lock has to be recursive.
    const int64_t size = GetSize64();
    if (size < 0) return 0;
    // Unlike GetSize64, this moves the stream back to the start of the file.
    fseeko(m_file, 0, SEEK_SET);
    return static_cast<uint32_t>(size);
}

int64_t CDiskIO::GetSize64() {
    CAutoLock lock(&m_lock);
    if (!m_file) return -1;
    std::fflush(m_file);
    struct stat st {};
    if (fstat(fileno(m_file), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool CDiskIO::Truncate(uint64_t n) {
    CAutoLock lock(&m_lock);
    if (!m_file) return false;
    if (std::fflush(m_file) != 0) return false;
    return ftruncate(fileno(m_file), static_cast<off_t>(n)) == 0;
}
