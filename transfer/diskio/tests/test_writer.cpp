#include <gtest/gtest.h>

#include <filesystem>

#include "DiskTestSupport.h"

using namespace disktest;
using diskio::WriteResult;

namespace {

TEST(FileWriter, WritesAFileBlockByBlock) {
    TempDir dir;
    const std::string content = Pattern(100000);
    RecordingWriter w;
    ASSERT_TRUE(w.Connect(content.size(), dir.U("out.tmp"), 0));
    EXPECT_TRUE(w.IsFileWriteOpen());
    EXPECT_EQ(w.GetFileName(), u"out.tmp");
    w.Run();
    ASSERT_EQ(w.requests.size(), 1u);
    EXPECT_EQ(w.requests[0], std::make_pair(0u, 65536u));
    EXPECT_EQ(w.Give(Block(0, 65536, content.substr(0, 65536))), WriteResult::kWritten);
    ASSERT_EQ(w.requests.size(), 2u);
    EXPECT_EQ(w.requests[1], std::make_pair(65536u, 65536u));
    EXPECT_EQ(w.Give(Block(65536, 34464, content.substr(65536))), WriteResult::kFinished);
    EXPECT_EQ(w.finished, 1);
    EXPECT_EQ(w.requests.size(), 2u);
    EXPECT_FALSE(w.IsFileWriteOpen());
    EXPECT_EQ(w.progress, (std::vector<uint64_t>{65536, 100000}));
    EXPECT_EQ(ReadFile(dir.File("out.tmp")), content);
    // Once closed, blocks are ignored.
    EXPECT_EQ(w.Give(Block(0, 1, "x")), WriteResult::kIgnored);
}

TEST(OffFileWriter, AsksForWhatIsLeftAndAcceptsShortBlocks) {
    TempDir dir;
    const std::string content = Pattern(40000);
    RecordingOffWriter w;
    ASSERT_TRUE(w.Connect(40000, 0, dir.U("o.tmp"), 0));
    w.PrepareDownload();
    ASSERT_EQ(w.requests.back(), std::make_pair(0u, 40000u));
    // A reader ends blocks at multiples of the request: shorter blocks are fine.
    EXPECT_EQ(w.Give(Block(0, 30000, content.substr(0, 30000))), WriteResult::kWritten);
    EXPECT_EQ(w.requests.back(), std::make_pair(30000u, 10000u));
    EXPECT_EQ(w.Give(Block(30000, 10000, content.substr(30000)), 30000, 10000), WriteResult::kFinished);
    EXPECT_EQ(w.finished, 1);
    EXPECT_EQ(ReadFile(dir.File("o.tmp")), content);
}

TEST(OffFileWriter, NothingLeftFinishesAtOnce) {
    TempDir dir;
    RecordingOffWriter empty;
    ASSERT_TRUE(empty.Connect(0, 0, dir.U("e.tmp"), 0));
    empty.PrepareDownload();
    EXPECT_TRUE(empty.requests.empty());
    EXPECT_EQ(empty.finished, 1);
    EXPECT_TRUE(std::filesystem::exists(dir.File("e.tmp")));
}

struct ResumeCase {
    const char* name;
    size_t existing;  // bytes in the work file; SIZE_MAX: no file
    uint32_t resume;
    uint32_t expectPos;
};

TEST(OffFileWriter, ResumeOnlyWhatTheWorkFileHolds) {
    TempDir dir;
    const std::string content = Pattern(100000);
    const ResumeCase cases[] = {
        {"matching work file", 70000, 70000, 70000},
        {"longer work file is cut", 90000, 70000, 70000},
        {"shorter work file starts again", 50000, 70000, 0},
        {"no work file", SIZE_MAX, 70000, 0},
        {"resume beyond the size", 100000, 100001, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.File("r.tmp"));
        if (c.existing != SIZE_MAX) WriteFile(dir.File("r.tmp"), content.substr(0, c.existing));
        RecordingOffWriter w;
        ASSERT_TRUE(w.Connect(100000, 0, dir.U("r.tmp"), c.resume));
        EXPECT_EQ(w.GetPosition(), c.expectPos);
        EXPECT_EQ(std::filesystem::file_size(dir.File("r.tmp")), c.expectPos);
        w.PrepareDownload();
        EXPECT_EQ(w.requests.back(), std::make_pair(c.expectPos, std::min(100000u - c.expectPos, 65536u)));
        // Finish it: the result has exactly the announced size and content.
        while (w.finished == 0) {
            auto [pos, len] = w.requests.back();
            const uint32_t n = std::min<uint32_t>(len, 100000 - pos);
            ASSERT_NE(w.Give(Block(pos, n, content.substr(pos, n))), WriteResult::kFailed);
        }
        EXPECT_EQ(ReadFile(dir.File("r.tmp")), content);
    }
}

struct BadBlock {
    const char* name;
    std::string block;
    uint32_t argPos, argCount;
};

// The writer has asked for (65536, 34464) of a 100,000-byte file.
TEST(OffFileWriter, BadBlocksWriteNothingAndFail) {
    TempDir dir;
    const std::string content = Pattern(100000);
    const std::string data = content.substr(65536);
    const BadBlock cases[] = {
        {"position not asked", Block(65537, 34463, data.substr(1)), 0, 0},
        {"position before the asked one", Block(0, 1000, data.substr(0, 1000)), 0, 0},
        {"length over the request", Block(65536, 34465, data + "x"), 0, 0},
        {"length is not message - 8", Block(65536, 34464, data.substr(0, 1000)), 0, 0},
        {"length 0", Block(65536, 0, ""), 0, 0},
        {"short header", std::string("\0\0\1\0\0", 5), 0, 0},
        {"arguments differ from the header", Block(65536, 34464, data), 65536, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir.File("b.tmp"), content.substr(0, 65536));
        RecordingOffWriter w;
        ASSERT_TRUE(w.Connect(100000, 0, dir.U("b.tmp"), 65536));
        w.PrepareDownload();
        ASSERT_EQ(w.requests.back(), std::make_pair(65536u, 34464u));
        EXPECT_EQ(w.Give(c.block, c.argPos, c.argCount), WriteResult::kFailed);
        EXPECT_TRUE(w.IsFailed());
        EXPECT_TRUE(w.progress.empty());
        EXPECT_EQ(w.GetPosition(), 65536u);
        EXPECT_EQ(w.requests.size(), 1u);
        EXPECT_EQ(ReadFile(dir.File("b.tmp")), content.substr(0, 65536));
        // A good block after the failure is not taken.
        EXPECT_EQ(w.Give(Block(65536, 34464, data)), WriteResult::kIgnored);
    }
}

TEST(FileWriter, BlockPastTheSizeFails) {
    TempDir dir;
    const std::string content = Pattern(100000);
    WriteFile(dir.File("p.tmp"), content.substr(0, 65536));
    RecordingWriter w;
    ASSERT_TRUE(w.Connect(100000, dir.U("p.tmp"), 65536));
    w.Run();
    ASSERT_EQ(w.requests.back(), std::make_pair(65536u, 65536u));  // within the request...
    EXPECT_EQ(w.Give(Block(65536, 34465, content.substr(65536) + "y")), WriteResult::kFailed);  // ...past the size
    EXPECT_EQ(ReadFile(dir.File("p.tmp")), content.substr(0, 65536));
}

TEST(FileWriter, BlockWithoutRequestFails) {
    TempDir dir;
    RecordingWriter w;
    ASSERT_TRUE(w.Connect(10, dir.U("n.tmp"), 0));
    EXPECT_EQ(w.Give(Block(0, 10, "0123456789")), WriteResult::kFailed);
    EXPECT_EQ(std::filesystem::file_size(dir.File("n.tmp")), 0u);
}

TEST(FileWriter, FailedWriteStopsAtTheLastGoodCount) {
    TempDir dir;
    std::filesystem::create_symlink("/dev/full", dir.File("full.tmp"));
    RecordingOffWriter w;
    ASSERT_TRUE(w.Connect(1000, 0, dir.U("full.tmp"), 0));
    w.PrepareDownload();
    EXPECT_EQ(w.Give(Block(0, 1000, Pattern(1000))), WriteResult::kFailed);
    EXPECT_TRUE(w.IsFailed());
    EXPECT_EQ(w.GetPosition(), 0u);
    EXPECT_TRUE(w.progress.empty());
    EXPECT_EQ(w.finished, 0);
}

TEST(FileWriter, SizesOf4GiBAndMoreAreRefused) {
    TempDir dir;
    RecordingWriter w;
    EXPECT_FALSE(w.Connect(0x100000001ull, dir.U("h.tmp"), 0));
    RecordingOffWriter off;
    EXPECT_FALSE(off.Connect(1, 1, dir.U("h.tmp"), 0));
    EXPECT_FALSE(off.IsOpen());
}

TEST(OffFileWriter, WritesTheLastBlockOfTheLargestFile) {
    TempDir dir;
    const uint64_t largest = 0xFFFFFFFFull;
    if (!SparseFile(dir.File("max.tmp"), 0xFFFF0000ull)) GTEST_SKIP() << "no sparse files here";
    RecordingOffWriter w;
    ASSERT_TRUE(w.Connect(0xFFFFFFFFu, 0, dir.U("max.tmp"), 0xFFFF0000u));
    w.PrepareDownload();
    ASSERT_EQ(w.requests.back(), std::make_pair(0xFFFF0000u, 65535u));
    EXPECT_EQ(w.Give(Block(0xFFFF0000u, 65535, std::string(65535, 'z'))), WriteResult::kFinished);
    EXPECT_EQ(std::filesystem::file_size(dir.File("max.tmp")), largest);
}

TEST(HugeFile, CreateOpenWriteClose) {
    TempDir dir;
    RecordingWriter w;
    EXPECT_FALSE(w.OpenHugeFile(dir.U("x"), 0));
    ASSERT_TRUE(w.CreateHugeFile(dir.U("x")));
    EXPECT_TRUE(w.WriteHugeFile("abc", 3, 5));
    w.CloseHugeFile();
    EXPECT_FALSE(w.WriteHugeFile("abc", 3, 0));
    ASSERT_TRUE(w.OpenHugeFile(dir.U("x"), 2));
    w.CloseHugeFile();
    EXPECT_EQ(ReadFile(dir.File("x")), std::string("\0\0\0\0\0abc", 8));
}

// ---- requests kept in flight ----

using Request = std::pair<uint32_t, uint32_t>;

// The block a reader sends for a request: up to the next multiple of the asked length.
std::string Answer(const std::string& content, Request r) {
    const uint32_t end = std::min<uint32_t>(r.first + r.second - r.first % r.second, uint32_t(content.size()));
    return Block(r.first, end - r.first, content.substr(r.first, end - r.first));
}

TEST(FileWriterAhead, KeepsRequestsInFlightAndTakesBlocksInOrder) {
    TempDir dir;
    const std::string content = Pattern(5 * 65536 + 1000);
    RecordingWriter w;
    w.SetRequestsAhead(3);
    ASSERT_TRUE(w.Connect(content.size(), dir.U("a.tmp"), 0));
    w.Run();
    EXPECT_EQ(w.requests, (std::vector<Request>{{0, 65536}, {65536, 65536}, {131072, 65536}}));
    // Each block answers the oldest request; one more goes out while the file is not covered.
    for (size_t i = 0; i < w.requests.size(); ++i) {
        ASSERT_EQ(w.Give(Answer(content, w.requests[i])), i + 1 < 6 ? WriteResult::kWritten : WriteResult::kFinished)
            << i;
    }
    EXPECT_EQ(w.requests.size(), 6u);
    EXPECT_EQ(w.requests.back(), (Request{5 * 65536, 65536}));
    EXPECT_EQ(w.finished, 1);
    EXPECT_EQ(ReadFile(dir.File("a.tmp")), content);
}

// Answers the requests from `from` on, oldest first, until the writer finishes.
void AnswerInOrder(RecordingWriter& w, const std::string& content, size_t from) {
    for (size_t i = from; w.finished == 0 && i < w.requests.size(); ++i)
        ASSERT_NE(w.Give(Answer(content, w.requests[i])), WriteResult::kFailed) << i;
    EXPECT_EQ(w.finished, 1);
}

TEST(FileWriterAhead, AResumeOffABlockBoundaryAsksUpToTheBoundaryFirst) {
    TempDir dir;
    const std::string content = Pattern(4 * 65536);
    WriteFile(dir.File("r.tmp"), content.substr(0, 70000));
    RecordingWriter w;
    w.SetRequestsAhead(3);
    ASSERT_TRUE(w.Connect(content.size(), dir.U("r.tmp"), 70000));
    w.Run();
    // The first block ends at 131072; the next requests start there, on block boundaries.
    ASSERT_EQ(w.requests, (std::vector<Request>{{70000, 65536}, {131072, 65536}, {196608, 65536}}));
    AnswerInOrder(w, content, 0);
    EXPECT_EQ(w.requests.size(), 3u);
    EXPECT_EQ(ReadFile(dir.File("r.tmp")), content);
}

// A block size below 64 KiB: every request asks for it, later ones start on its multiples,
// and blocks that cross page boundaries land where they belong (with a resume off a boundary,
// one by one and with requests ahead).
TEST(FileWriterAhead, ASmallerBlockSizeAsksForItsMultiples) {
    const uint32_t block = 65528;
    const std::string content = Pattern(3 * block + 5000, 4);
    struct Case {
        const char* name;
        unsigned ahead;
        uint32_t resume;
        std::vector<Request> first;
    };
    const Case cases[] = {
        {"one by one", 1, 0, {{0, block}}},
        {"ahead", 3, 0, {{0, block}, {block, block}, {2 * block, block}}},
        {"ahead from a resume", 2, 70000, {{70000, block}, {2 * block, block}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.resume) WriteFile(dir.File("b.tmp"), content.substr(0, c.resume));
        RecordingWriter w;
        w.SetRequestsAhead(c.ahead);
        w.SetBlockSize(block);
        ASSERT_TRUE(w.Connect(content.size(), dir.U("b.tmp"), c.resume));
        w.Run();
        ASSERT_EQ(w.requests, c.first);
        AnswerInOrder(w, content, 0);
        for (const Request& r : w.requests) EXPECT_EQ(r.second, block);
        EXPECT_EQ(ReadFile(dir.File("b.tmp")), content);
    }
}

// Run again while requests are in flight (a path change): it asks again from the position,
// and the blocks of the requests it gave up are dropped unwritten, up to as many as there
// were; a block nobody asked for beyond that fails the writer.
TEST(FileWriterAhead, BlocksOfRequestsGivenUpAreDroppedWithinBounds) {
    TempDir dir;
    const std::string content = Pattern(8 * 65536);
    for (bool oneTooMany : {false, true}) {
        SCOPED_TRACE(oneTooMany);
        RecordingWriter w;
        w.SetRequestsAhead(2);
        ASSERT_TRUE(w.Connect(content.size(), dir.U("g.tmp"), 0));
        w.Run();
        ASSERT_EQ(w.Give(Answer(content, {0, 65536})), WriteResult::kWritten);
        // In flight now: 65536 and 131072. Asked again from 65536.
        w.Run();
        EXPECT_EQ(w.requests.back(), (Request{131072, 65536}));
        // Late answers of the two given up, and of two an earlier receive left (the bound a
        // fresh writer starts with).
        EXPECT_EQ(w.Give(Answer(content, {131072, 65536})), WriteResult::kIgnored);
        EXPECT_EQ(w.Give(Answer(content, {65536 * 6, 65536})), WriteResult::kIgnored);
        EXPECT_EQ(w.Give(Answer(content, {65536 * 7, 65536})), WriteResult::kIgnored);
        if (oneTooMany) {
            EXPECT_EQ(w.Give(Answer(content, {65536 * 5, 65536})), WriteResult::kIgnored);
            EXPECT_EQ(w.Give(Answer(content, {65536 * 4, 65536})), WriteResult::kFailed);
            EXPECT_TRUE(w.IsFailed());
            EXPECT_EQ(w.GetPosition(), 65536u);
            continue;
        }
        AnswerInOrder(w, content, 3);  // the requests of the second Run on
        EXPECT_EQ(ReadFile(dir.File("g.tmp")), content);
        // A malformed block at the front still fails at once.
        RecordingWriter bad;
        bad.SetRequestsAhead(2);
        ASSERT_TRUE(bad.Connect(content.size(), dir.U("b.tmp"), 0));
        bad.Run();
        EXPECT_EQ(bad.Give(Block(0, 65536, content.substr(0, 100))), WriteResult::kFailed);
    }
}

// A block shorter than foreseen leaves a gap before the requests after it: they are given up
// and the writer asks again from where the block ended.
TEST(FileWriterAhead, AShortBlockAsksAgainFromItsEnd) {
    TempDir dir;
    const std::string content = Pattern(4 * 65536);
    RecordingWriter w;
    w.SetRequestsAhead(2);
    ASSERT_TRUE(w.Connect(content.size(), dir.U("s.tmp"), 0));
    w.Run();
    ASSERT_EQ(w.Give(Block(0, 1000, content.substr(0, 1000))), WriteResult::kWritten);
    ASSERT_EQ(w.requests, (std::vector<Request>{{0, 65536}, {65536, 65536}, {1000, 65536}, {65536, 65536}}));
    // The answer to the first (65536, 65536) comes before the one to (1000, 65536): dropped.
    EXPECT_EQ(w.Give(Answer(content, {65536, 65536})), WriteResult::kIgnored);
    AnswerInOrder(w, content, 2);
    EXPECT_EQ(ReadFile(dir.File("s.tmp")), content);
}

}  // namespace
