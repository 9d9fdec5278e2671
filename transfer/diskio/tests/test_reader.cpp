/*
 * Checks how the file readers turn a position and a length into a block. Each test writes a file
 * with known content, connects a recording reader to it, asks, and compares the recorded block
 * with the same range of the content. Connect has to succeed before a request can be served. Some
 * refused requests leave the reader open, while one at or past the end closes it.
 */
#include <gtest/gtest.h>

#include "DiskTestSupport.h"

using namespace disktest;

namespace {

struct ReaderCase {
    const char* name;
    size_t fileSize;
    uint32_t pos, len;
    uint32_t expectLen;  // 0: nothing served
    bool finished;
};

// A block has min(len - pos % len, fileSize - pos) bytes. Position 10 with length 100 gives 100 -
// 10 = 90; position 65536 of 100,000 with length 65536 gives the remaining 34464, which also
// finishes the transfer.
TEST(FileReader, ServesBlocksToTheNextMultipleOfTheRequest) {
    TempDir dir;
    const ReaderCase cases[] = {
        {"first block of 100,000", 100000, 0, 65536, 65536, false},
        {"second block ends the file", 100000, 65536, 65536, 34464, true},
        {"block ends at next multiple", 100000, 1000, 65536, 64536, false},
        {"short request", 100000, 10, 100, 90, false},
        {"request at the end", 100000, 100000, 65536, 0, false},
        {"request past the end", 100000, 200000, 65536, 0, false},
        {"zero-length file", 0, 0, 65536, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = Pattern(c.fileSize);
        WriteFile(dir.File("f"), content);
        RecordingReader r;
        ASSERT_TRUE(r.Connect(dir.U("f")));
        EXPECT_EQ(r.GetFileLength(), c.fileSize);
        EXPECT_EQ(r.GetFileName(), u"f");
        const bool served = r.Ask(c.pos, c.len);
        if (c.expectLen == 0) {
            EXPECT_FALSE(served);
            EXPECT_TRUE(r.sent.empty());
            EXPECT_FALSE(r.IsOpen());  // a request at or past the end closes the reader
            continue;
        }
        ASSERT_EQ(r.sent.size(), 1u);
        EXPECT_EQ(r.sent[0].pos, c.pos);
        EXPECT_EQ(r.sent[0].len, c.expectLen);
        EXPECT_EQ(r.sent[0].data, content.substr(c.pos, c.expectLen));
        // Progress is the absolute end of the block in the file, not the number of bytes just
        // sent.
        EXPECT_EQ(r.progress.back(), c.pos + c.expectLen);
        EXPECT_EQ(r.finished, c.finished ? 1 : 0);
        EXPECT_EQ(r.GetState() == CFileReader::kStateFinished, c.finished);
    }
}

TEST(FileReader, RefusesBadRequestsAndStaysOpen) {
    TempDir dir;
    WriteFile(dir.File("f"), Pattern(5000));
    RecordingReader r;
    ASSERT_TRUE(r.Connect(dir.U("f")));
    EXPECT_FALSE(r.Ask(0, 0));          // would divide by zero
    EXPECT_FALSE(r.Ask(0, 65537));      // over the block size
    // The length is passed explicitly because the text starts with zero bytes; 5 bytes cannot hold
    // the 8-byte position and length.
    EXPECT_FALSE(r.PushReceivedData("\0\0\0\0\1", 5));  // short header
    EXPECT_FALSE(r.PushReceivedData(nullptr, 8));
    EXPECT_TRUE(r.sent.empty());
    EXPECT_TRUE(r.IsOpen());
    // The same reader still serves the whole 5000-byte file, so the refusals above did it no harm.
    EXPECT_TRUE(r.Ask(0, 65536));
    EXPECT_EQ(r.finished, 1);
}

TEST(FileReader, MissingAndSpecialFilesFail) {
    TempDir dir;
    RecordingReader r;
    EXPECT_FALSE(r.Connect(dir.U("missing")));
    EXPECT_FALSE(r.Connect(u""));
    EXPECT_FALSE(r.Connect(u"/dev/zero"));  // not a regular file
    // With no successful Connect behind it, even a well-formed request is refused.
    EXPECT_FALSE(r.Ask(0, 10));
}

// Requests anywhere in a file of several views: each block carries the file's bytes at its
// stated position, across view boundaries and backwards.
TEST(FileReader, RandomRequestsAcrossViews) {
    TempDir dir;
    const size_t size = 20u << 20;
    const std::string content = Pattern(size, 11);
    WriteFile(dir.File("big"), content);
    RecordingReader r;
    ASSERT_TRUE(r.Connect(dir.U("big")));
    // The fixed seed makes the sequence of requests the same on each run.
    std::mt19937 rng(5);
    const uint32_t boundary = 8u << 20;
    // The first two blocks cross the 8 MiB boundary: 8388598 % 1000 = 598, so 402 bytes are sent,
    // 10 before it and 392 after. The third ends exactly on the 16 MiB boundary, with 500 bytes.
    // The last takes the final byte of the file, and the requests after it must still be served.
    std::vector<std::pair<uint32_t, uint32_t>> asks = {
        {boundary - 10, 1000}, {boundary - 1, 3}, {2 * boundary - 500, 65536}, {0, 1}, {static_cast<uint32_t>(size - 1), 7}};
    for (int i = 0; i < 300; ++i)
        asks.emplace_back(static_cast<uint32_t>(rng() % size), 1 + rng() % 65536);
    for (auto [pos, len] : asks) {
        ASSERT_TRUE(r.Ask(pos, len)) << pos << " " << len;
        const Sent& s = r.sent.back();
        ASSERT_EQ(s.pos, pos);
        const uint64_t expect = std::min<uint64_t>(len - pos % len, size - pos);
        ASSERT_EQ(s.len, expect);
        ASSERT_EQ(s.data, content.substr(pos, s.len)) << pos << " " << len;
    }
}

TEST(FileReader, LargestFileServesItsLastBlockAndLargerAreRefused) {
    TempDir dir;
    const uint64_t largest = 0xFFFFFFFFull;
    if (!SparseFile(dir.File("max"), largest)) GTEST_SKIP() << "no sparse files here";
    RecordingReader r;
    ASSERT_TRUE(r.Connect(dir.U("max")));
    // The next multiple of 65536 would be 2^32, which does not fit in 32 bits. The end of the file
    // limits the block to 65535 bytes instead.
    ASSERT_TRUE(r.Ask(0xFFFF0000u, 65536));
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.sent[0].len, 65535u);
    EXPECT_EQ(r.sent[0].data, std::string(65535, '\0'));
    EXPECT_EQ(r.finished, 1);

    // The size is 0x100000001, whose low 32 bits are 1. Cut to 32 bits it would pass for a
    // one-byte file, so the refusal must look at the full size.
    ASSERT_TRUE(SparseFile(dir.File("over"), largest + 2));
    RecordingReader big;
    EXPECT_FALSE(big.Connect(dir.U("over")));
    RecordingOffReader off;
    EXPECT_FALSE(off.Connect(dir.U("over")));
}

TEST(OffFileReader, TakesPositionAndCountFromArgumentsOrMessage) {
    TempDir dir;
    const std::string content = Pattern(70000);
    WriteFile(dir.File("f"), content);
    RecordingOffReader r;
    ASSERT_TRUE(r.Connect(dir.U("f")));
    const std::string m = Req(100, 200);
    // With both arguments 0, the message supplies position 100 and length 200; the block stops at
    // 200, the next multiple, and so has 100 bytes.
    ASSERT_TRUE(r.PushSendData(m.data(), 8, 0, 0));  // from the message
    ASSERT_TRUE(r.PushSendData(m.data(), 8, 65536, 65536));  // the arguments win
    EXPECT_FALSE(r.PushSendData(nullptr, 0, 0, 0));
    ASSERT_EQ(r.sent.size(), 2u);
    EXPECT_EQ(r.sent[0].pos, 100u);
    EXPECT_EQ(r.sent[0].len, 100u);
    EXPECT_EQ(r.sent[0].data, content.substr(100, 100));
    EXPECT_EQ(r.sent[1].len, 70000u - 65536u);
    EXPECT_EQ(r.finished, 1);
    EXPECT_EQ(r.GetFileSize(), 70000u);
}

}  // namespace
