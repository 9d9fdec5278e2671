#include "BlockSink.h"

#include <algorithm>

#include "diskio/BlockFormat.h"
#include "diskio/FileName.h"

namespace diskio {

bool CBlockSink::Create(const std::u16string& path) {
    m_io.Close();
    return m_io.Open(path, "w+b");
}

bool CBlockSink::OpenAt(const std::u16string& path, uint64_t pos) {
    m_io.Close();
    if (!m_io.Open(path, "r+b")) return false;
    if (m_io.Seek64(pos, SEEK_SET) != 0) {
        m_io.Close();
        return false;
    }
    return true;
}

bool CBlockSink::WriteAt(const char* data, uint32_t n, uint64_t pos) {
    if (m_io.Seek64(pos, SEEK_SET) != 0) return false;
    return m_io.Write(data, n) == n;
}

void CBlockSink::Close() {
    m_io.Close();
    open = false;
    m_asked = false;
}

bool CBlockSink::Connect(uint64_t total, const std::u16string& path, uint64_t resume) {
    Close();
    failed = false;
    if (total > kMaxFileSize) return false;
    size = total;
    bool resumed = false;
    if (resume <= total && OpenAt(path, resume)) {
        // A work file shorter than the count cannot be trusted; a longer one is cut to it,
        // so that the result has exactly the announced size.
        const int64_t have = m_io.GetSize64();
        if (have >= 0 && static_cast<uint64_t>(have) >= resume &&
            (static_cast<uint64_t>(have) == resume || m_io.Truncate(resume)))
            resumed = true;
        else
            m_io.Close();
    }
    if (!resumed) {
        if (!Create(path)) return false;
        resume = 0;
    }
    position = resume;
    open = true;
    name = AfxGetFilePathName(path);
    return true;
}

std::vector<char> CBlockSink::NextRequest(uint32_t limit, uint32_t& pos, uint32_t& len) {
    pos = static_cast<uint32_t>(position);
    len = std::min<uint32_t>(kBlockSize, limit);
    m_asked = true;
    m_askedPos = pos;
    m_askedLen = len;
    return MakeRequest(pos, len);
}

bool CBlockSink::Fail() {
    failed = true;
    Close();
    return false;
}

WriteResult CBlockSink::Accept(const char* message, int length, uint32_t argPos, uint32_t argCount) {
    if (!open) return WriteResult::kIgnored;
    uint32_t pos = 0, n = 0;
    if (!ReadHeader(message, length, pos, n)) return Fail(), WriteResult::kFailed;
    if (argCount != 0 && (argPos != pos || argCount != n)) return Fail(), WriteResult::kFailed;
    const bool fits = n > 0 && static_cast<uint64_t>(n) == static_cast<uint64_t>(length - kHeaderSize) &&
                      m_asked && pos == m_askedPos && n <= m_askedLen && uint64_t(pos) + n <= size;
    if (!fits) return Fail(), WriteResult::kFailed;
    if (!WriteAt(message + kHeaderSize, n, pos)) return Fail(), WriteResult::kFailed;
    m_asked = false;
    position = uint64_t(pos) + n;
    if (position >= size) {
        Close();
        return WriteResult::kFinished;
    }
    return WriteResult::kWritten;
}

}  // namespace diskio
