#pragma once
// A memory block served and filled in the block messages of the readers and writers.
#include <cstdint>
#include <vector>

class CMemReader {
public:
    virtual ~CMemReader();
    CMemReader() = default;
    CMemReader(const CMemReader&) = delete;
    CMemReader& operator=(const CMemReader&) = delete;

    // Copies the block; false for null or empty data.
    virtual bool Connect(const char* data, uint32_t length);
    virtual void ReleaseConnection();
    // Serves min(asked length, what is left) bytes from the asked position. A request at or
    // past the end clears the ready flag; a length of 0 or over 65,536 is refused.
    virtual bool PushReceivedData(const char* message, int length);
    virtual uint32_t GetMemLength();
    virtual const char* GetMemData();
    virtual void OnMemSendFinished() = 0;
    virtual void OnMemSendData(const char* message, int length) = 0;
    virtual void OnMemSendProgress(uint32_t position) = 0;

    bool IsReady() const { return m_ready; }

private:
    std::vector<char> m_data;
    bool m_ready = false;
    uint32_t m_position = 0;
};

class CMemWriter {
public:
    virtual ~CMemWriter();
    CMemWriter() = default;
    CMemWriter(const CMemWriter&) = delete;
    CMemWriter& operator=(const CMemWriter&) = delete;

    virtual bool Connect(uint32_t length);
    virtual void ReleaseConnection();
    virtual void Run();
    // A block must be the answer to the request in flight and land inside the buffer;
    // anything else is refused (false) and clears the ready flag.
    virtual bool PushReceivedData(const char* message, int length);
    virtual uint32_t GetMemLength();
    virtual const char* GetMemData();
    virtual bool IsMemWriterReady();
    virtual void OnMemRecvSendData(const char* message, int length) = 0;
    virtual void OnMemRecvFinished() = 0;
    virtual void OnMemRecvProgress(uint32_t position) = 0;

private:
    std::vector<char> m_data;
    bool m_ready = false;
    uint32_t m_position = 0;
    bool m_asked = false;
};

// A length and an owned byte array.
class CharArray {
public:
    CharArray() = default;
    ~CharArray() { DelArray(); }
    CharArray(const CharArray&) = delete;
    CharArray& operator=(const CharArray&) = delete;

    // n bytes, zeroed; false for n of 0 or less or no memory (the array is then empty).
    bool CreateArray(int n);
    void DelArray();
    char* Data() const { return m_data; }
    int Length() const { return m_len; }

private:
    int m_len = 0;
    char* m_data = nullptr;
};
