/*
 * Serves blocks of a regular file out of a read-only mapping that moves along it. Open fixes the
 * size that later bounds rely on and maps the first view. Serve then works out how much a request
 * gets, has Cover bring those bytes into view and copies them behind the block header. The
 * descriptor stays open between requests because moving the view needs it.
 */
#include "MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "diskio/BlockFormat.h"
#include "diskio/FileName.h"
#include "qzbase/QZText.h"

namespace diskio {

bool CMappedFile::Open(const std::u16string& path) {
    Close();
    const std::string p = QZ_Base::UnicodeToUtf8(path);
    if (p.empty()) return false;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // m_fd is not set yet, so Close would not release this descriptor; the failure path does it
    // itself.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = static_cast<uint64_t>(st.st_size);
    m_name = AfxGetFilePathName(path);
    m_position = 0;
    m_state = 0;
    // Mapping one byte now makes an unmappable file fail here and not at the first request. An
    // empty file is left out, since mmap rejects a length of zero.
    if (m_size > 0 && !Cover(0, 1)) {
        Close();
        return false;
    }
    return true;
}

void CMappedFile::Unmap() {
    if (m_view) munmap(const_cast<char*>(m_view), m_viewLen);
    m_view = nullptr;
    m_viewStart = m_viewLen = 0;
}

void CMappedFile::Close() {
    Unmap();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// The caller keeps the range within m_size. With 4096-byte pages, 200 bytes starting 100 below the
// 8 MiB mark do not fit the view from 0, so the new view starts at 8 MiB - 4096.
bool CMappedFile::Cover(uint64_t position, uint32_t length) {
    const uint64_t end = position + length;
    if (m_view && position >= m_viewStart && end <= m_viewStart + m_viewLen) return true;
    Unmap();
    // The view boundary below the position; a block that crosses it gets a view from the
    // page that holds its start.
    uint64_t start = position - position % kViewSize;
    if (start + kViewSize < end) {
        const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        // mmap takes only offsets that are multiples of the page size.
        start = position - position % page;
    }
    const uint64_t len = std::min(kViewSize, m_size - start);
    void* v = mmap(nullptr, len, PROT_READ, MAP_SHARED, m_fd, static_cast<off_t>(start));
    if (v == MAP_FAILED) return false;
    m_view = static_cast<const char*>(v);
    m_viewStart = start;
    m_viewLen = len;
    return end <= start + len;
}

CMappedFile::Result CMappedFile::Serve(uint32_t position, uint32_t length, std::vector<char>& message,
                                       uint32_t& blockLen) {
    blockLen = 0;
    if (!IsOpen() || position >= m_size) {
        Close();
        return Result::kEnd;
    }
    if (length == 0 || length > kBlockSize) return Result::kRefused;
    // Position 10 with length 16 gives 6 bytes, so that the next request starts on a multiple of
    // 16.
    uint64_t n = length - position % length;
    n = std::min<uint64_t>(n, m_size - position);
    if (!Cover(position, static_cast<uint32_t>(n))) {
        Close();
        return Result::kRefused;
    }
    blockLen = static_cast<uint32_t>(n);
    message.resize(kHeaderSize + n);
    PutLE32(message.data(), position);
    PutLE32(message.data() + 4, blockLen);
    std::memcpy(message.data() + kHeaderSize, m_view + (position - m_viewStart), n);
    m_position = position + n;
    // The file stays open after its last block, so that block can be asked for again.
    if (m_position == m_size) {
        m_state = 7;
        return Result::kFinished;
    }
    return Result::kServed;
}

}  // namespace diskio
