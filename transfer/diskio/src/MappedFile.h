#pragma once
// The file of a reader: its descriptor, its size and one read-only view that moves to
// cover each block asked for.
#include <cstdint>
#include <string>
#include <vector>

namespace diskio {

class CMappedFile {
public:
    static constexpr uint64_t kViewSize = 8u << 20;

    enum class Result {
        kServed,    // a block was built
        kFinished,  // a block was built and it was the last one
        kEnd,       // closed, or the position is at or past the end: the reader closes
        kRefused,   // a bad request; nothing was built
    };

    ~CMappedFile() { Close(); }
    bool Open(const std::u16string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    uint64_t Size() const { return m_size; }
    const std::u16string& Name() const { return m_name; }
    int State() const { return m_state; }

    // Builds the block message for the request into `message`; blockLen gets its length.
    Result Serve(uint32_t position, uint32_t length, std::vector<char>& message, uint32_t& blockLen);
    uint64_t Position() const { return m_position; }

private:
    bool Cover(uint64_t position, uint32_t length);
    void Unmap();

    int m_fd = -1;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
    std::u16string m_name;
    int m_state = 0;
    const char* m_view = nullptr;
    uint64_t m_viewStart = 0;
    uint64_t m_viewLen = 0;
};

}  // namespace diskio
