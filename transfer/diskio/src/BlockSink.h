#pragma once
// The work file of a writer and the request it has in flight.
#include <cstdint>
#include <string>
#include <vector>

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
    // Checks and writes one block; argCount 0 takes position and length from the header.
    WriteResult Accept(const char* message, int length, uint32_t argPosition, uint32_t argCount);

    bool open = false;
    bool failed = false;
    bool autoContinue = true;
    uint64_t size = 0;
    uint64_t position = 0;
    std::u16string name;

private:
    bool Fail();

    CDiskIO m_io;
    bool m_asked = false;
    uint32_t m_askedPos = 0;
    uint32_t m_askedLen = 0;
};

}  // namespace diskio
