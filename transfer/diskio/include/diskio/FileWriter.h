#pragma once
// Writers: ask for blocks (u32 position, u32 length) and write each at its position into
// the work file, flushed, so that the resume count never runs ahead of the data. A block is
// taken only as the answer to the request in flight: its position must be the asked one,
// its length 1 to the asked length, the message's length less the header, and inside the
// announced size. Anything else, and a write that fails, writes nothing more and fails the
// writer; the position stays at the last good block.
#include <cstdint>
#include <memory>
#include <string>

#include "diskio/DiskIO.h"

namespace diskio {
class CBlockSink;

enum class WriteResult {
    kIgnored,   // the writer is not open
    kFailed,    // a bad block or a failed write: the transfer has failed
    kWritten,   // written; the next request has gone out when auto-continue is set
    kFinished,  // the last block is written and the file closed
};
}  // namespace diskio

class CFileWriter {
public:
    CFileWriter();
    CFileWriter(const CFileWriter&) = delete;
    CFileWriter& operator=(const CFileWriter&) = delete;

    // Opens the work file at the resume position when it holds at least that many bytes
    // (cut to it), else anew at 0. Sizes of 4 GiB and more are refused.
    virtual bool Connect(uint64_t size, const std::u16string& path, uint64_t position);
    virtual void ReleaseConnection();
    virtual void Run();
    virtual diskio::WriteResult PushReceivedData(const char* message, int length);
    virtual uint64_t GetFileLength();
    virtual std::u16string GetFileName();
    virtual bool IsFileWriteOpen();
    virtual void OnFileRecvSessionSendData(const char* message, int length) = 0;
    virtual void OnFileRecvSessionFinished() = 0;
    virtual void OnFileRecvSessionProgress(uint64_t position) = 0;
    virtual ~CFileWriter();

    bool CreateHugeFile(const std::u16string& path);
    bool OpenHugeFile(const std::u16string& path, uint64_t position);
    bool WriteHugeFile(const char* data, uint32_t n, uint64_t position);
    void CloseHugeFile();

    uint64_t GetPosition() const;
    bool IsFailed() const;
    void SetAutoContinue(bool on);
    // Requests kept in flight (default 1: the next block is asked for once the one before is
    // written). More keep a path busy while a block travels back; blocks still come in order
    // and each must answer the oldest request in flight. Run gives up the requests in flight
    // and asks again from the position.
    void SetRequestsAhead(unsigned n);
    // Length of every request (1 to 65,536; default 65,536): a path that cuts messages into
    // pieces asks for blocks whose message fills its pieces.
    void SetBlockSize(uint32_t n);

private:
    void AskAhead();
    std::unique_ptr<diskio::CBlockSink> m_sink;
};

class COffFileWriter {
public:
    COffFileWriter();
    COffFileWriter(const COffFileWriter&) = delete;
    COffFileWriter& operator=(const COffFileWriter&) = delete;

    // As CFileWriter::Connect; a nonzero high size word (a file of 4 GiB or more) is refused.
    virtual bool Connect(uint32_t size, uint32_t sizeHigh, const std::u16string& path, uint32_t position);
    virtual void ReleaseConnection();
    // Asks for (position, min(size - position, 65,536)); with nothing left the writer
    // finishes at once.
    virtual void PrepareDownload();
    // Position and count as given (they must match the block's header), or from the header
    // when count is 0.
    virtual diskio::WriteResult PushReceivedData(const char* message, int length, uint32_t position, uint32_t count);
    virtual std::u16string GetFileName();
    virtual uint32_t GetFileSize();
    virtual void OnOffRecvSendData(const char* message, int length, uint32_t position, uint32_t count) = 0;
    virtual void OnOffRecvProgress(uint64_t position) = 0;
    virtual void OnOffRecvFinished() = 0;
    virtual ~COffFileWriter();

    bool CreateHugeFile(const std::u16string& path);
    bool OpenHugeFile(const std::u16string& path, uint64_t position);
    bool WriteHugeFile(const char* data, uint32_t n, uint64_t position);
    void CloseHugeFile();

    uint32_t GetPosition() const;
    bool IsOpen() const;
    bool IsFailed() const;
    void SetAutoContinue(bool on);
    // Requests kept in flight once the first block has come (default 1); each asks for
    // min(what is left, 65,536) from where the one before ends, and its block must be exactly
    // that long. Blocks come in order and each must answer the oldest request in flight.
    void SetRequestsAhead(unsigned n);

private:
    std::unique_ptr<diskio::CBlockSink> m_sink;
};
