#pragma once
// The drag block of people dragged out of an organisation tree, under the MIME format
// "DropVideoData": byte 0 is 1, then a 32-bit count and that many (type, id) pairs of two
// 32-bit values, all little-endian. Type 0 is a user, 1 a department. Header only; no Qt.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace srvlink {

inline constexpr const char* kDropVideoDataFormat = "DropVideoData";
inline constexpr uint8_t kDropVideoDataMark = 1;
// More entries than a drag of one tree can hold are refused.
inline constexpr uint32_t kMaxDropItems = 100000;

struct DropItem {
    uint32_t type = 0;  // 0 user, 1 department
    uint32_t id = 0;
};

inline std::string EncodeDropVideoData(const std::vector<DropItem>& items) {
    std::string out;
    out.reserve(5 + items.size() * 8);
    out.push_back(char(kDropVideoDataMark));
    const auto put = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    };
    put(uint32_t(items.size()));
    for (const DropItem& d : items) {
        put(d.type);
        put(d.id);
    }
    return out;
}

// False for a block that is not exactly one well-formed list (wrong mark, short or long
// block, a count over the bound, an unknown type).
inline bool DecodeDropVideoData(const char* data, size_t size, std::vector<DropItem>& items) {
    items.clear();
    if (!data || size < 5 || uint8_t(data[0]) != kDropVideoDataMark) return false;
    const auto get = [data](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(data[at + i])) << (8 * i);
        return v;
    };
    const uint32_t count = get(1);
    if (count > kMaxDropItems || size != 5 + size_t(count) * 8) return false;
    items.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        DropItem d{get(5 + size_t(i) * 8), get(9 + size_t(i) * 8)};
        if (d.type > 1) {
            items.clear();
            return false;
        }
        items.push_back(d);
    }
    return true;
}

}  // namespace srvlink
