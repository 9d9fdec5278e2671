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

bool CBlockSink::WriteAt(const char* data, uint32_t n, uint64_t pos) { return m_io.WriteAt(data, n, pos) == n; }

void CBlockSink::Close() {
    m_io.Close();
    open = false;
    m_asked.clear();
    m_stale = 0;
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
    m_stale = 0;
    name = AfxGetFilePathName(path);
    return true;
}

void CBlockSink::Ask(uint32_t pos, uint32_t len, bool exact) {
    // A reader ends a block at the next multiple of the asked length, or at the end of the file.
    const uint64_t end = std::min<uint64_t>(uint64_t(pos) + len - (exact || !len ? 0 : pos % len), size);
    m_asked.push_back({pos, len, end});
}

std::vector<char> CBlockSink::NextRequest(uint32_t limit, uint32_t& pos, uint32_t& len) {
    pos = static_cast<uint32_t>(position);
    len = std::min<uint32_t>(kBlockSize, limit);
    m_asked.clear();
    Ask(pos, len, false);
    return MakeRequest(pos, len);
}

void CBlockSink::FillRequests(uint32_t blockSize, bool exact, const SendRequest& send) {
    const unsigned depth = std::max(1u, ahead);
    while (m_asked.size() < depth) {
        const uint64_t next = m_asked.empty() ? position : m_asked.back().end;
        if (next >= size) break;
        // Later requests of a reader follow only from a block boundary: each then brings a
        // whole block.
        if (!exact && !m_asked.empty() && next % blockSize != 0) break;
        const uint32_t pos = static_cast<uint32_t>(next);
        const uint32_t len = exact ? static_cast<uint32_t>(std::min<uint64_t>(blockSize, size - next)) : blockSize;
        Ask(pos, len, exact);
        send(MakeRequest(pos, len), pos, len);
    }
}

void CBlockSink::AbandonRequests() {
    m_stale += m_asked.size();
    m_asked.clear();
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
    const bool whole = n > 0 && static_cast<uint64_t>(n) == static_cast<uint64_t>(length - kHeaderSize);
    const bool fits = whole && !m_asked.empty() && pos == m_asked.front().pos && n <= m_asked.front().len &&
                      uint64_t(pos) + n <= size;
    if (!fits) {
        // A well-formed block that answers no request in flight, while such blocks may still
        // come: dropped unwritten.
        const bool late = whole && (m_asked.empty() || pos != m_asked.front().pos) && n <= kBlockSize &&
                          uint64_t(pos) + n <= size;
        if (late && m_stale > 0) {
            --m_stale;
            return WriteResult::kIgnored;
        }
        return Fail(), WriteResult::kFailed;
    }
    if (!WriteAt(message + kHeaderSize, n, pos)) return Fail(), WriteResult::kFailed;
    const uint64_t expected = m_asked.front().end;
    m_asked.pop_front();
    position = uint64_t(pos) + n;
    // A block shorter than foreseen: the requests after it start at the wrong place.
    if (position != expected) AbandonRequests();
    if (position >= size) {
        Close();
        return WriteResult::kFinished;
    }
    return WriteResult::kWritten;
}

}  // namespace diskio
