/*
 * Covers the small record on disk that lets an interrupted receive continue. A writer is given the
 * save path and two numbers identifying the file before Connect, which yields the stored count
 * only if the record matches them, else 0. Progress updates the count, a release keeps the record
 * for a later writer, and a finish removes it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "DiskTestSupport.h"
#include "diskio/ResumeRecord.h"

using namespace disktest;

namespace {

// Builds the expected record: three little-endian 32-bit numbers, then a zero-filled path field of
// 272 - 12 = 260 bytes. The path must not exceed 260 bytes, or the replace would make the record
// longer.
std::string RecordBytes(uint32_t count, uint32_t w1, uint32_t w2, const std::string& path) {
    std::string r(272, '\0');
    diskio::PutLE32(&r[0], count);
    diskio::PutLE32(&r[4], w1);
    diskio::PutLE32(&r[8], w2);
    r.replace(12, path.size(), path);
    return r;
}

TEST(ResumeRecord, NewRecordIsWrittenLittleEndian) {
    TempDir dir;
    COffFileBKWriter bk;
    bk.SetBkSavePath(u"/save/a.bin", 0x01020304, 0x0A0B0C0D);
    // Preset to a non-zero value, so the 0 checked after Connect must have been written by it.
    uint32_t bytes = 99;
    ASSERT_TRUE(bk.Connect(dir.U("a.bin.temp"), bytes));
    EXPECT_EQ(bytes, 0u);
    bk.OnProgress(70000);
    bk.ReleaseConnection();
    // Compares the whole record, so the unused rest of the path field must be zero too.
    EXPECT_EQ(ReadFile(dir.File("a.bin.temp")), RecordBytes(70000, 0x01020304, 0x0A0B0C0D, "/save/a.bin"));
}

struct RecordCase {
    const char* name;
    std::string stored;  // the record on disk before Connect
    std::u16string savePath;
    uint32_t w1, w2;
    uint32_t expect;
};

TEST(ResumeRecord, CountOnlyForTheSameFile) {
    TempDir dir;
    // Each case below departs from this record in one respect. The path field needs a terminating
    // zero, so 259 bytes is the longest path that can match.
    const std::string good = RecordBytes(70000, 100000, 55, "/save/a.bin");
    const std::string longPath(300, 'p');
    const RecordCase cases[] = {
        {"matching record", good, u"/save/a.bin", 100000, 55, 70000},
        {"other size", good, u"/save/a.bin", 100001, 55, 0},
        {"other time", good, u"/save/a.bin", 100000, 56, 0},
        {"other save path", good, u"/save/b.bin", 100000, 55, 0},
        {"short record", good.substr(0, 100), u"/save/a.bin", 100000, 55, 0},
        {"unterminated path field", RecordBytes(70000, 100000, 55, std::string(260, 'q')),
         QZ_Base::Utf8ToUnicode(std::string(260, 'q')), 100000, 55, 0},
        // A save path too long for the field is never resumed, not even when the record holds
        // the part that fits.
        {"save path too long", RecordBytes(70000, 100000, 55, longPath.substr(0, 259)),
         QZ_Base::Utf8ToUnicode(longPath), 100000, 55, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each case, because Connect replaces a record that does not match.
        WriteFile(dir.File("r.temp"), c.stored);
        CFileBKWriter bk;
        bk.SetBkSavePath(c.savePath, c.w1, c.w2);
        EXPECT_EQ(bk.Connect(dir.U("r.temp")), c.expect);
        // A rejected record is no failure: the count is 0, but the writer is open with a new
        // record.
        EXPECT_TRUE(bk.IsOpen());
        bk.ReleaseConnections();
        // The record now names this file, with the count it resumed.
        const std::string now = ReadFile(dir.File("r.temp"));
        ASSERT_EQ(now.size(), 272u);
        EXPECT_EQ(diskio::GetLE32(&now[0]), c.expect);
        EXPECT_EQ(diskio::GetLE32(&now[4]), c.w1);
        EXPECT_EQ(diskio::GetLE32(&now[8]), c.w2);
    }
}

TEST(ResumeRecord, FinishLeavesNoRecordAndReleaseKeepsIt) {
    TempDir dir;
    COffFileBKWriter bk;
    bk.SetBkSavePath(u"/s", 1, 2);
    uint32_t n = 0;
    ASSERT_TRUE(bk.Connect(dir.U("f.temp"), n));
    bk.OnProgress(5);
    bk.OnFinish();
    EXPECT_FALSE(std::filesystem::exists(dir.File("f.temp")));

    CFileBKWriter keep;
    keep.SetBkSavePath(u"/s", 1, 2);
    keep.Connect(dir.U("k.temp"));
    keep.OnProgress(9);
    keep.ReleaseConnections();
    EXPECT_TRUE(std::filesystem::exists(dir.File("k.temp")));
    // A separate writer with the same path and numbers finds the 9, which shows that the count
    // came from disk and not from memory.
    CFileBKWriter again;
    again.SetBkSavePath(u"/s", 1, 2);
    EXPECT_EQ(again.Connect(dir.U("k.temp")), 9u);
}

TEST(ResumeRecord, UnwritableRecordYieldsZero) {
    TempDir dir;
    COffFileBKWriter bk;
    bk.SetBkSavePath(u"/s", 1, 2);
    // Not 0 at the start, so the check below shows that a failed Connect resets the count as well.
    // The folders in the path do not exist and are not created.
    uint32_t n = 7;
    EXPECT_FALSE(bk.Connect(dir.U("missing/dir/x.temp"), n));
    EXPECT_EQ(n, 0u);
}

}  // namespace
