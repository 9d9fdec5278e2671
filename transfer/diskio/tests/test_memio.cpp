/*
 * Exercises the in-memory transfer classes, the byte array and the file-name helpers without a
 * network. Small recording subclasses store each outgoing message, and the tests play the far end
 * by pushing requests or blocks in by hand. A reader answers a request with a block; a writer
 * takes a block and then asks for the next position, so every push must follow the state left by
 * the previous one.
 */
#include <gtest/gtest.h>

#include "DiskTestSupport.h"
#include "diskio/FileName.h"
#include "diskio/MemIO.h"

using namespace disktest;

namespace {

// Keeps every message whole, header included, so a test can compare it byte for byte with what
// Block builds.
class MemPair : public CMemReader {
public:
    std::vector<std::string> sent;
    int finished = 0;
    void OnMemSendFinished() override { ++finished; }
    void OnMemSendData(const char* m, int n) override { sent.emplace_back(m, n); }
    void OnMemSendProgress(uint32_t) override {}
};

class MemSink : public CMemWriter {
public:
    std::vector<std::string> requests;
    int finished = 0;
    void OnMemRecvSendData(const char* m, int n) override { requests.emplace_back(m, n); }
    void OnMemRecvFinished() override { ++finished; }
    void OnMemRecvProgress(uint32_t) override {}
    bool Give(const std::string& b) { return PushReceivedData(b.data(), static_cast<int>(b.size())); }
};

TEST(MemReader, ServesTheAskedPosition) {
    const std::string data = Pattern(100);
    MemPair r;
    EXPECT_FALSE(r.Connect(nullptr, 10));
    EXPECT_FALSE(r.Connect(data.data(), 0));
    ASSERT_TRUE(r.Connect(data.data(), 100));
    const std::string q = Req(40, 30);
    ASSERT_TRUE(r.PushReceivedData(q.data(), 8));
    // All 30 bytes come back although 60, a multiple of 30, lies inside the range. The file reader
    // would cut such a block there; the memory reader does not.
    EXPECT_EQ(r.sent.back(), Block(40, 30, data.substr(40, 30)));
    const std::string q2 = Req(90, 65536);
    ASSERT_TRUE(r.PushReceivedData(q2.data(), 8));
    // Only 10 bytes remain after position 90, so the length in the header shrinks to 10. Reaching
    // the end also reports the finish.
    EXPECT_EQ(r.sent.back(), Block(90, 10, data.substr(90)));
    EXPECT_EQ(r.finished, 1);
    const std::string q3 = Req(0, 0);
    EXPECT_FALSE(r.PushReceivedData(q3.data(), 8));
    const std::string end = Req(100, 1);
    EXPECT_FALSE(r.PushReceivedData(end.data(), 8));
    EXPECT_FALSE(r.IsReady());
}

TEST(MemWriter, BlocksMustLandInsideTheBuffer) {
    const std::string data = Pattern(70000);
    MemSink w;
    ASSERT_TRUE(w.Connect(70000));
    w.Run();
    ASSERT_EQ(w.requests.back(), Req(0, 65536));
    EXPECT_TRUE(w.Give(Block(0, 65536, data.substr(0, 65536))));
    // The request keeps its full size although only 4464 of the 70000 bytes are left, so the
    // request alone does not bound the next block.
    ASSERT_EQ(w.requests.back(), Req(65536, 65536));
    // 65536 + 5000 = 70536: the block fits the request but not the 70000-byte buffer.
    EXPECT_FALSE(w.Give(Block(65536, 5000, std::string(5000, 'x'))));  // past the buffer
    EXPECT_FALSE(w.IsMemWriterReady());

    MemSink good;
    ASSERT_TRUE(good.Connect(70000));
    good.Run();
    EXPECT_FALSE(good.Give(Block(1, 10, "0123456789")));  // not the asked position
    MemSink whole;
    ASSERT_TRUE(whole.Connect(70000));
    whole.Run();
    ASSERT_TRUE(whole.Give(Block(0, 65536, data.substr(0, 65536))));
    ASSERT_TRUE(whole.Give(Block(65536, 4464, data.substr(65536))));
    EXPECT_EQ(whole.finished, 1);
    EXPECT_EQ(std::string(whole.GetMemData(), whole.GetMemLength()), data);
}

TEST(CharArrayTest, OwnsItsBytes) {
    CharArray a;
    EXPECT_FALSE(a.CreateArray(0));
    EXPECT_FALSE(a.CreateArray(-3));
    ASSERT_TRUE(a.CreateArray(16));
    EXPECT_EQ(a.Length(), 16);
    EXPECT_EQ(a.Data()[15], 0);
    a.DelArray();
    EXPECT_EQ(a.Data(), nullptr);
}

TEST(FileNames, LastComponent) {
    // Either slash separates, and trailing separators are skipped before the last component is
    // taken; a name made of separators alone gives an empty result.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"C:/dir/sub/", u"sub"}, {u"a\\b\\c.txt", u"c.txt"}, {u"name.bin", u"name.bin"},
        {u"/x/y//", u"y"},       {u"", u""},                  {u"\\", u""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(AfxGetFilePathName(in), out) << QZ_Base::UnicodeToUtf8(in);
}

TEST(FileNames, ReceivedNamesBecomePlainOrAreRefused) {
    const struct {
        std::u16string in;
        bool ok;
        std::u16string out;
    } cases[] = {
        {u"a/b/", true, u"b"},
        {u"..\\..\\x", true, u"x"},
        {u"report.doc", true, u"report.doc"},
        {u"", false, u""},
        {u".", false, u""},
        {u"..", false, u""},
        {u"dir/..", false, u""},
        {std::u16string(u"a\0b", 3), false, u""},
        {u"tab\there", false, u""},
        {std::u16string(256, u'n'), false, u""},
        {std::u16string(255, u'n'), true, std::u16string(255, u'n')},
    };
    for (const auto& c : cases) {
        // Starts non-empty so that the comparison below proves a refusal clears the output rather
        // than leaving the old name.
        std::u16string name = u"stale";
        EXPECT_EQ(diskio::MakePlainFileName(c.in, name), c.ok) << QZ_Base::UnicodeToUtf8(c.in);
        EXPECT_EQ(name, c.out);
    }
}

}  // namespace
