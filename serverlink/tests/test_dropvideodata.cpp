// The drag block of people: round trip, refused blocks, and the participant list from the store.
#include <gtest/gtest.h>

#include <cstring>

#include "OrgTestSupport.h"
#include "srvlink/DropVideoData.h"

namespace {

// Builds a block by hand, independent of the encoder: a version byte, a four-byte count, then type
// and id of each pair. The count is a parameter of its own so that it can disagree with the pairs.
// Block(1, 1, {{0, 5}}) gives 1 + 4 + 8 = 13 bytes.
std::string Block(uint8_t version, uint32_t count, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    std::string out(1, static_cast<char>(version));
    auto put = [&](uint32_t v) {
        // Shifts by 0, 8, 16 and 24, so 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(count);
    for (auto [t, id] : pairs) put(t), put(id);
    return out;
}

using srvlink::DropItem;

TEST(DropVideoData, RoundTripIsLittleEndianIds) {
    const std::vector<DropItem> entries{{0, 0x01020304u}, {1, 7}};
    const std::string block = srvlink::EncodeDropVideoData(entries);
    ASSERT_EQ(block.size(), 5u + 2 * 8);
    // Compared with the hand-built bytes, because a round trip alone would accept any layout the
    // two functions share.
    EXPECT_EQ(block, Block(1, 2, {{0, 0x01020304u}, {1, 7}}));
    // Five header bytes and four type bytes come first, so index 9 is the first byte of the id.
    EXPECT_EQ(static_cast<unsigned char>(block[5 + 4]), 0x04);  // lowest byte first
    std::vector<DropItem> back;
    ASSERT_TRUE(srvlink::DecodeDropVideoData(block.data(), block.size(), back));
    ASSERT_EQ(back.size(), entries.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].type, entries[i].type);
        EXPECT_EQ(back[i].id, entries[i].id);
    }
    EXPECT_STREQ(srvlink::kDropVideoDataFormat, "DropVideoData");
}

TEST(DropVideoData, BadBlocksAreRefused) {
    const std::string good = Block(1, 1, {{0, 5}});
    // The cut blocks derive from the 13-byte good one: 4 bytes stop inside the count, 12 inside
    // the last id, and 14 leave one byte over.
    struct Case {
        const char* what;
        std::string block;
    } cases[] = {
        {"empty", ""},
        {"version only", std::string(1, '\1')},
        {"short count", good.substr(0, 4)},
        {"short entry", good.substr(0, good.size() - 1)},
        {"trailing byte", good + "x"},
        {"other version", Block(2, 1, {{0, 5}})},
        {"old address form", Block(1, 0x12345678u, {})},
        {"count beyond data", Block(1, 3, {{0, 1}, {0, 2}})},
        {"oversized count", Block(1, srvlink::kMaxDropItems + 1, {})},
        {"unknown type", Block(1, 2, {{0, 1}, {2, 9}})},
    };
    for (const Case& c : cases) {
        // Starts with one entry, since a refused block must also empty the caller's list.
        std::vector<DropItem> out{{0, 1}};
        EXPECT_FALSE(srvlink::DecodeDropVideoData(c.block.data(), c.block.size(), out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
    std::vector<DropItem> out;
    EXPECT_FALSE(srvlink::DecodeDropVideoData(nullptr, 5, out));
    // The bound itself is read; an empty list is a block of its own.
    const std::string full = srvlink::EncodeDropVideoData(std::vector<DropItem>(srvlink::kMaxDropItems));
    EXPECT_TRUE(srvlink::DecodeDropVideoData(full.data(), full.size(), out));
    EXPECT_EQ(out.size(), srvlink::kMaxDropItems);
    const std::string none = srvlink::EncodeDropVideoData({});
    // The list still holds the full set from the previous decode, so finding it empty shows that
    // success replaces the old contents.
    EXPECT_TRUE(srvlink::DecodeDropVideoData(none.data(), none.size(), out));
    EXPECT_TRUE(out.empty());
}

TEST(DropVideoData, MembersComeFromTheStore) {
    orgtest::StoreOnFreshFiles env;
    ASSERT_TRUE(env.ok);
    ASSERT_TRUE(env.AddDepart(orgtest::StoreOnFreshFiles::DepartRow(1, 0).Name("Company")));
    ASSERT_TRUE(env.AddUser(orgtest::StoreOnFreshFiles::UserRow(10, "alice", "Alice Berg")));
    std::list<tagGROUP_MEMBER_ITEM> members;
    srvlink::DropMembers({{0, 10}, {1, 1}, {0, 99}}, members, env.store);
    // An entry without a user record is not dropped: three go in and three come out, in the same
    // order.
    ASSERT_EQ(members.size(), 3u);
    auto it = members.begin();
    EXPECT_EQ(it->type, 0u);
    EXPECT_EQ(it->userid, 10u);
    EXPECT_EQ(it->groupid, 0u);
    EXPECT_EQ(it->userrole, GROUP_MEMBER_NORMAL);
    EXPECT_EQ(it->userinfo.realname, "Alice Berg");
    ++it;
    EXPECT_EQ(it->type, 1u);
    EXPECT_EQ(it->userid, 1u);
    // An entry of type 1 keeps its id in the member, while the nested user record stays at its
    // defaults.
    EXPECT_EQ(it->userinfo.userid, 0u);
    EXPECT_TRUE(it->userinfo.realname.empty());
    ++it;  // unknown to the store: a default record with the id
    EXPECT_EQ(it->userinfo.userid, 99u);
    EXPECT_TRUE(it->userinfo.account.empty());
}

}  // namespace
