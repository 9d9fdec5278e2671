#pragma once
// A C runtime file behind a lock. Every operation takes the lock.
#include <cstdint>
#include <cstdio>
#include <string>

#include "qzbase/CritSec.h"

class CDiskIO {
public:
    CDiskIO() = default;
    virtual ~CDiskIO();
    CDiskIO(const CDiskIO&) = delete;
    CDiskIO& operator=(const CDiskIO&) = delete;

    // mode is a C runtime mode text ("rb", "r+b", "w+b"); false when a file is open already.
    bool Open(const std::u16string& path, const char* mode);
    void Close();
    bool IsOpen();
    // Writes and flushes; the count written, 0 when closed or when the data did not reach
    // the file.
    uint32_t Write(const void* data, uint32_t n);
    // Writes at `position` without moving the stream's position; the count written.
    uint32_t WriteAt(const void* data, uint32_t n, uint64_t position);
    uint32_t Read(void* buffer, uint32_t n);
    // 0 on success, -1 when closed or on error. origin: SEEK_SET, SEEK_CUR, SEEK_END.
    int Seek(uint32_t offset, int origin);
    int Seek64(uint64_t offset, int origin);
    // Low 32 bits of the position; 0 when closed or on error.
    uint32_t GetCurPos();
    // Low 32 bits of the size; leaves the position at the start.
    uint32_t GetSize();
    // The whole size (-1 when closed); the position stays.
    int64_t GetSize64();
    // Cuts or extends the file to n bytes.
    bool Truncate(uint64_t n);

private:
    CCritSec m_lock;
    FILE* m_file = nullptr;
};
