#pragma once
// The block messages of every transfer path: a request (u32 position, u32 length) and a
// block (u32 position, u32 length, then the data). Both words are little-endian.
#include <cstdint>
#include <cstring>
#include <vector>

namespace diskio {

// Largest block a request may ask for.
inline constexpr uint32_t kBlockSize = 65536;
inline constexpr int kHeaderSize = 8;
// Largest file the block protocol covers: positions are 32-bit.
inline constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

inline void PutLE32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline uint32_t GetLE32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}

// The two header words; false when the message is shorter than a header.
inline bool ReadHeader(const char* message, int length, uint32_t& position, uint32_t& count) {
    if (!message || length < kHeaderSize) return false;
    position = GetLE32(message);
    count = GetLE32(message + 4);
    return true;
}

inline std::vector<char> MakeRequest(uint32_t position, uint32_t length) {
    std::vector<char> m(kHeaderSize);
    PutLE32(m.data(), position);
    PutLE32(m.data() + 4, length);
    return m;
}

}  // namespace diskio
