#pragma once
// The work file of a writer and the request it has in flight.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "diskio/BlockFormat.h"
#include "diskio/DiskIO.h"
#include "diskio/FileWriter.h"

namespace diskio {

class CBlockSink {
public:
    bool Connect(uint64_t size, const std::u16string& path, uint64_t position);
    void Close();
    bool Create(const std::u16string& path);
    bool OpenAt(const std::u16string& path, uint64_t position);
    bool WriteAt(const char* data, uint32_t n, uint64_t position);

    // The next request for up to `limit` bytes, remembered as the one in flight.
    std::vector<char> NextRequest(uint32_t limit, uint32_t& position, uint32_t& length);
    // Requests of `blockSize` bytes until `ahead` are in flight (each after the end of the
    // block the one before will bring) or the file is covered; each goes to `send` with its
    // position and length. With `exact` a request asks for no more than the file has left and
    // its block is expected to be just as long (a server's answer); otherwise a block ends at
    // the next multiple of the asked length (a reader's answer).
    using SendRequest = std::function<void(const std::vector<char>&, uint32_t, uint32_t)>;
    void FillRequests(uint32_t blockSize, bool exact, const SendRequest& send);
    // The requests in flight are given up (a path change asks again from the position): their
    // blocks, should they still come, are dropped unwritten.
    void AbandonRequests();
    // Up to n blocks that answer no request of this writer may come first (those an earlier
    // receive of the same channel left on their way): dropped.
    void ExpectLateBlocks(size_t n) { m_stale += n; }
    // Checks and writes one block; argCount 0 takes position and length from the header.
    WriteResult Accept(const char* message, int length, uint32_t argPosition, uint32_t argCount);

    bool open = false;
    bool failed = false;
    bool autoContinue = true;
    // Requests kept in flight (FillRequests); 1 asks for each block after the one before.
    unsigned ahead = 1;
    // Length a reader is asked for (at most kBlockSize).
    uint32_t blockSize = kBlockSize;
    uint64_t size = 0;
    uint64_t position = 0;
    std::u16string name;

private:
    bool Fail();

    struct Asked {
        uint32_t pos, len;
        uint64_t end;  // where the block that answers it ends
    };
    void Ask(uint32_t pos, uint32_t len, bool exact);

    CDiskIO m_io;
    std::deque<Asked> m_asked;  // in flight, in order
    // With requests kept ahead: blocks that answer no request in flight (those of requests
    // given up, and those an earlier receive of the same channel left on their way) that may
    // still come and are dropped; one more fails the writer.
    size_t m_stale = 0;
};

}  // namespace diskio
