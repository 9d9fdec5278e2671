/*
 * Receives a file block by block: a writer sends a request, passes the answering block to its
 * CBlockSink for checking and writing, and asks on until the announced size is reached. The sink
 * holds the file, the position and the requests in flight; the writers turn its results into
 * callbacks. After Connect, CFileWriter is started by Run and COffFileWriter by PrepareDownload.
 * The HugeFile methods use the sink's file directly, past the request checks.
 */
#include "diskio/FileWriter.h"

#include <algorithm>

#include "BlockSink.h"
#include "diskio/BlockFormat.h"

using diskio::CBlockSink;
using diskio::WriteResult;

// ---- CFileWriter ----

CFileWriter::CFileWriter() : m_sink(std::make_unique<CBlockSink>()) {}
CFileWriter::~CFileWriter() = default;

bool CFileWriter::Connect(uint64_t size, const std::u16string& path, uint64_t position) {
    // The sink's Connect resets its count of late blocks, so the allowance is added after it.
    // SetRequestsAhead has to come before Connect for this to take effect.
    if (!m_sink->Connect(size, path, position)) return false;
    // A channel carries the blocks of an earlier receive's requests still on their way.
    if (m_sink->ahead > 1) m_sink->ExpectLateBlocks(m_sink->ahead);
    return true;
}
// Size, position, name and the failed flag outlast the close and can still be read.
void CFileWriter::ReleaseConnection() { m_sink->Close(); }
uint64_t CFileWriter::GetFileLength() { return m_sink->size; }
std::u16string CFileWriter::GetFileName() { return m_sink->name; }
bool CFileWriter::IsFileWriteOpen() { return m_sink->open; }
uint64_t CFileWriter::GetPosition() const { return m_sink->position; }
bool CFileWriter::IsFailed() const { return m_sink->failed; }
void CFileWriter::SetAutoContinue(bool on) { m_sink->autoContinue = on; }

void CFileWriter::SetRequestsAhead(unsigned n) { m_sink->ahead = n < 1 ? 1 : n; }

// Zero must not get through, since FillRequests divides by this length; a CMappedFile refuses one
// above kBlockSize.
void CFileWriter::SetBlockSize(uint32_t n) { m_sink->blockSize = std::clamp<uint32_t>(n, 1, diskio::kBlockSize); }

void CFileWriter::AskAhead() {
    // After a resume at 30 with length 100 in a file of 250 bytes and three requests ahead, these
    // go out for 30, 100 and 200: the first is expected to bring just 70 bytes, up to the
    // multiple.
    m_sink->FillRequests(m_sink->blockSize, false, [this](const std::vector<char>& req, uint32_t, uint32_t) {
        OnFileRecvSessionSendData(req.data(), static_cast<int>(req.size()));
    });
}

void CFileWriter::Run() {
    if (!m_sink->open) return;
    m_sink->autoContinue = true;
    if (m_sink->ahead > 1) {
        // On a second Run the old requests may still be answered. A block that fits the renewed
        // first request is taken, and its duplicate is later dropped against the stale count.
        m_sink->AbandonRequests();
        AskAhead();
        return;
    }
    uint32_t pos = 0, len = 0;
    const std::vector<char> req = m_sink->NextRequest(m_sink->blockSize, pos, len);
    OnFileRecvSessionSendData(req.data(), static_cast<int>(req.size()));
}

WriteResult CFileWriter::PushReceivedData(const char* message, int length) {
    const WriteResult r = m_sink->Accept(message, length, 0, 0);
    // An ignored block triggers no callback, and neither does a failed one; after a failure the
    // sink is already closed.
    if (r != WriteResult::kWritten && r != WriteResult::kFinished) return r;
    // On kFinished the sink has closed itself, but its position stays valid.
    OnFileRecvSessionProgress(m_sink->position);
    if (r == WriteResult::kFinished) {
        OnFileRecvSessionFinished();
    } else if (m_sink->autoContinue && m_sink->ahead > 1) {
        // An accepted block frees one place, so usually one request follows. After a block shorter
        // than foreseen all are given up, and asking starts afresh from the new position.
        AskAhead();
    } else if (m_sink->autoContinue) {
        uint32_t pos = 0, len = 0;
        const std::vector<char> req = m_sink->NextRequest(m_sink->blockSize, pos, len);
        OnFileRecvSessionSendData(req.data(), static_cast<int>(req.size()));
    }
    return r;
}

// Create and Open of this group replace the file the sink holds but leave its size, position and
// open flag as they are, so they do not start a receive.
bool CFileWriter::CreateHugeFile(const std::u16string& path) { return m_sink->Create(path); }
// The file has to exist: opening does not create it.
bool CFileWriter::OpenHugeFile(const std::u16string& path, uint64_t position) { return m_sink->OpenAt(path, position); }
bool CFileWriter::WriteHugeFile(const char* data, uint32_t n, uint64_t position) {
    return m_sink->WriteAt(data, n, position);
}
void CFileWriter::CloseHugeFile() { m_sink->Close(); }

// ---- COffFileWriter ----

COffFileWriter::COffFileWriter() : m_sink(std::make_unique<CBlockSink>()) {}
COffFileWriter::~COffFileWriter() = default;

bool COffFileWriter::Connect(uint32_t size, uint32_t sizeHigh, const std::u16string& path, uint32_t position) {
    // Sizes beyond 32 bits are refused, and whatever an earlier Connect left open is closed, as
    // the sink's own Connect would do.
    if (sizeHigh != 0) {
        m_sink->Close();
        return false;
    }
    return m_sink->Connect(size, path, position);
}
void COffFileWriter::ReleaseConnection() { m_sink->Close(); }
std::u16string COffFileWriter::GetFileName() { return m_sink->name; }
// The size came in through Connect as 32 bits, so the cast loses nothing.
uint32_t COffFileWriter::GetFileSize() { return static_cast<uint32_t>(m_sink->size); }
uint32_t COffFileWriter::GetPosition() const { return static_cast<uint32_t>(m_sink->position); }
bool COffFileWriter::IsOpen() const { return m_sink->open; }
bool COffFileWriter::IsFailed() const { return m_sink->failed; }
void COffFileWriter::SetAutoContinue(bool on) { m_sink->autoContinue = on; }

void COffFileWriter::PrepareDownload() {
    if (!m_sink->open) return;
    m_sink->autoContinue = true;
    // A request at the end of the file would bring no block, so the finish has to be reported from
    // here.
    if (m_sink->position >= m_sink->size) {
        // Nothing left to ask for (an empty file, or a resume that has every byte).
        m_sink->Close();
        OnOffRecvProgress(m_sink->position);
        OnOffRecvFinished();
        return;
    }
    uint32_t pos = 0, len = 0;
    const std::vector<char> req =
        m_sink->NextRequest(static_cast<uint32_t>(m_sink->size - m_sink->position), pos, len);
    // The answer may be shorter than asked. With a single request in flight that does no harm: the
    // next one starts at the position actually reached.
    OnOffRecvSendData(req.data(), static_cast<int>(req.size()), pos, len);
}

void COffFileWriter::SetRequestsAhead(unsigned n) { m_sink->ahead = n < 1 ? 1 : n; }

WriteResult COffFileWriter::PushReceivedData(const char* message, int length, uint32_t position, uint32_t count) {
    // A nonzero count has to agree with the block's header, position included, or the writer
    // fails.
    const WriteResult r = m_sink->Accept(message, length, position, count);
    if (r != WriteResult::kWritten && r != WriteResult::kFinished) return r;
    OnOffRecvProgress(m_sink->position);
    if (r == WriteResult::kFinished) {
        OnOffRecvFinished();
    } else if (m_sink->autoContinue && m_sink->ahead > 1) {
        // The first block answered: the rest go in flight, each asking for what is left.
        m_sink->FillRequests(diskio::kBlockSize, true, [this](const std::vector<char>& req, uint32_t pos, uint32_t n) {
            OnOffRecvSendData(req.data(), static_cast<int>(req.size()), pos, n);
        });
    } else if (m_sink->autoContinue) {
        uint32_t pos = 0, len = 0;
        const std::vector<char> req =
            m_sink->NextRequest(static_cast<uint32_t>(m_sink->size - m_sink->position), pos, len);
        OnOffRecvSendData(req.data(), static_cast<int>(req.size()), pos, len);
    }
    return r;
}

bool COffFileWriter::CreateHugeFile(const std::u16string& path) { return m_sink->Create(path); }
bool COffFileWriter::OpenHugeFile(const std::u16string& path, uint64_t position) {
    return m_sink->OpenAt(path, position);
}
bool COffFileWriter::WriteHugeFile(const char* data, uint32_t n, uint64_t position) {
    return m_sink->WriteAt(data, n, position);
}
void COffFileWriter::CloseHugeFile() { m_sink->Close(); }
