// The drag block of dragged people: coded and read back, and every malformed block refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "srvlink/DropVideoData.h"

using srvlink::DropItem;

TEST(DropVideoData, RoundTripsUsersAndDepartments) {
    const std::vector<DropItem> items{{0, 7}, {1, 0x01020304}, {0, 0xFFFFFFFF}};
    const std::string block = srvlink::EncodeDropVideoData(items);
    ASSERT_EQ(block.size(), 5u + 3 * 8);
    EXPECT_EQ(uint8_t(block[0]), 1);
    EXPECT_EQ(block.substr(1, 4), std::string("\x03\x00\x00\x00", 4));  // little-endian count
    EXPECT_EQ(block.substr(17, 4), std::string("\x04\x03\x02\x01", 4));
    std::vector<DropItem> out;
    ASSERT_TRUE(srvlink::DecodeDropVideoData(block.data(), block.size(), out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].type, 1u);
    EXPECT_EQ(out[1].id, 0x01020304u);
    EXPECT_EQ(out[2].id, 0xFFFFFFFFu);
    ASSERT_TRUE(srvlink::DecodeDropVideoData(srvlink::EncodeDropVideoData({}).data(), 5, out));
    EXPECT_TRUE(out.empty());
}

TEST(DropVideoData, MalformedBlocksAreRefused) {
    const std::string good = srvlink::EncodeDropVideoData({{0, 7}, {1, 9}});
    std::string badMark = good, badType = good, hugeCount = good;
    badMark[0] = 2;
    badType[5] = 2;
    hugeCount.replace(1, 4, std::string("\xFF\xFF\xFF\x7F", 4));
    const struct {
        const char* name;
        std::string block;
    } cases[] = {
        {"empty", ""},
        {"mark only", std::string(1, '\x01')},
        {"another mark", badMark},
        {"cut in a pair", good.substr(0, good.size() - 3)},
        {"bytes after the pairs", good + "x"},
        {"a count over the bound", hugeCount},
        {"an unknown type", badType},
        // The old form: a mark and a pointer of this process.
        {"mark and an address", std::string("\x01\x10\x20\x30\x40\x50\x60\x70\x00", 9)},
    };
    for (const auto& c : cases) {
        std::vector<DropItem> out{{0, 1}};
        EXPECT_FALSE(srvlink::DecodeDropVideoData(c.block.data(), c.block.size(), out)) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
    }
    std::vector<DropItem> out;
    EXPECT_FALSE(srvlink::DecodeDropVideoData(nullptr, 5, out));
}
