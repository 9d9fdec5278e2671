#pragma once
// Readers: a local file served in blocks on request, through read-only views of 8 MiB that
// follow the asked position. Requests ask for 1 to 65,536 bytes; a block ends at the next
// multiple of the requested length or at the end of the file. Files of 4 GiB and more are
// refused at Connect (positions are 32-bit on the wire).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace diskio {
class CMappedFile;
}

class CFileReader {
public:
    // State once the whole file has been served.
    static constexpr int kStateFinished = 7;

    CFileReader();
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;

    virtual bool Connect(const std::u16string& path);
    virtual void ReleaseConnection();
    // One request (u32 position, u32 length). False when it is refused (bad length, short
    // message, no view) or when the reader is closed or the position is at or past the end
    // (the reader then closes).
    virtual bool PushReceivedData(const char* message, int length);
    virtual uint64_t GetFileLength();
    virtual std::u16string GetFileName();
    virtual void OnFileSendSessionFinished() = 0;
    virtual void OnFileSendSessionSendData(const char* message, int length) = 0;
    virtual void OnFileSendSessionProgress(uint64_t position) = 0;
    virtual ~CFileReader();

    int GetState() const;
    bool IsOpen() const;

private:
    std::unique_ptr<diskio::CMappedFile> m_file;
    std::vector<char> m_block;  // the message of the last block served
};

class COffFileReader {
public:
    static constexpr int kStateFinished = 7;

    COffFileReader();
    COffFileReader(const COffFileReader&) = delete;
    COffFileReader& operator=(const COffFileReader&) = delete;

    virtual bool Connect(const std::u16string& path);
    virtual void ReleaseConnection();
    // One request: position and count as given, or from the message when count is 0.
    virtual bool PushSendData(const char* message, int length, uint32_t position, uint32_t count);
    virtual uint64_t GetFileSize();
    virtual std::u16string GetFileName();
    virtual void OnOffSendData(const char* message, int length, uint32_t position, uint32_t count) = 0;
    virtual void OnOffSendProgress(uint64_t position) = 0;
    virtual void OnOffSendFinished() = 0;
    virtual ~COffFileReader();

    int GetState() const;
    bool IsOpen() const;

private:
    std::unique_ptr<diskio::CMappedFile> m_file;
    std::vector<char> m_block;  // the message of the last block served
};
