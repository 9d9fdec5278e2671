#pragma once
// The "DropVideoData" drag block: people dragged out of an organisation tree into a chat
// window. Only ids travel, never an address:
//   byte 0        1 (the block's version)
//   bytes 1..4    the entry count n, little-endian
//   then n times  type (4 bytes: 0 a user, 1 a department) and id (4 bytes), little-endian
// A reader refuses a block that is short, longer than its count says, counts more than
// kDropVideoMaxEntries entries or carries an unknown type. The receiver reads the user
// records from the store (DropVideoMembers).
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "srvlink/DBManager.h"
#include "srvlink/DBOrgRecords.h"

inline constexpr const char* kDropVideoDataMime = "DropVideoData";
inline constexpr uint8_t kDropVideoVersion = 1;
inline constexpr uint32_t kDropVideoMaxEntries = 10000;
inline constexpr uint32_t kDropVideoUser = 0;
inline constexpr uint32_t kDropVideoDepart = 1;

struct DropVideoEntry {
    uint32_t type = kDropVideoUser;
    uint32_t id = 0;
    bool operator==(const DropVideoEntry&) const = default;
};

namespace dropvideo_detail {
inline void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline uint32_t GetU32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
}  // namespace dropvideo_detail

// The block of the entries; empty when there are none or too many.
inline std::string EncodeDropVideoData(const std::vector<DropVideoEntry>& entries) {
    if (entries.empty() || entries.size() > kDropVideoMaxEntries) return {};
    std::string out;
    out.reserve(5 + entries.size() * 8);
    out.push_back(static_cast<char>(kDropVideoVersion));
    dropvideo_detail::PutU32(out, static_cast<uint32_t>(entries.size()));
    for (const DropVideoEntry& e : entries) {
        dropvideo_detail::PutU32(out, e.type);
        dropvideo_detail::PutU32(out, e.id);
    }
    return out;
}

// Reads a block; false (and no entries) for anything but a well-formed one.
inline bool DecodeDropVideoData(const void* data, size_t size, std::vector<DropVideoEntry>& entries) {
    entries.clear();
    if (!data || size < 5) return false;
    const auto* p = static_cast<const unsigned char*>(data);
    if (p[0] != kDropVideoVersion) return false;
    const uint32_t count = dropvideo_detail::GetU32(p + 1);
    if (count == 0 || count > kDropVideoMaxEntries) return false;
    if (size != 5 + size_t(count) * 8) return false;
    std::vector<DropVideoEntry> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* q = p + 5 + size_t(i) * 8;
        DropVideoEntry e{dropvideo_detail::GetU32(q), dropvideo_detail::GetU32(q + 4)};
        if (e.type != kDropVideoUser && e.type != kDropVideoDepart) return false;
        out.push_back(e);
    }
    entries = std::move(out);
    return true;
}

// The participant list of the entries: group id 0, role 2; a user entry with the user's
// record from the store (an id the store lacks keeps a default record with that id), a
// department entry with an empty record.
inline void DropVideoMembers(const std::vector<DropVideoEntry>& entries, std::list<tagGROUP_MEMBER_ITEM>& members,
                             CDBManager* store) {
    members.clear();
    for (const DropVideoEntry& e : entries) {
        tagGROUP_MEMBER_ITEM item;
        item.groupid = 0;
        item.userrole = GROUP_MEMBER_NORMAL;
        item.type = e.type;
        item.userid = e.id;
        if (e.type == kDropVideoUser) {
            if (!store || !store->GetUserInfo(e.id, item.userinfo, true)) item.userinfo = tagUserInfo{};
            item.userinfo.userid = e.id;
        }
        members.push_back(std::move(item));
    }
}
