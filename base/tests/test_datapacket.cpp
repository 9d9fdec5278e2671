/*
 * Covers the binary packet writer and reader and the small containers next to them. CDataOutPacket
 * appends to a buffer that grows as needed and remembers a failed growth until it is reset.
 * CDataInPacket walks over a buffer it does not copy, and gives zeros or empty strings when the
 * bytes run out. The rest checks how CDataBuffer reuses its block, how CBufferPool hands buffers
 * from one thread to another in order, and how CListPtr behaves when empty.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "qzbase/DataPacket.h"

namespace {
std::vector<unsigned char> Out(const CDataOutPacket& p) {
    auto* d = reinterpret_cast<const unsigned char*>(p.GetData());
    return {d, d + p.GetLength()};
}
}  // namespace

TEST(DataOutPacket, ByteOrderAndStrings) {
    CDataOutPacket p;
    // The stream operator writes the high byte first, while Write16 copies the value in the
    // machine's own order, which puts 0x34 first on a little-endian processor.
    p << static_cast<uint16_t>(0x1234);
    p.Write16(0x1234);
    EXPECT_EQ(Out(p), (std::vector<unsigned char>{0x12, 0x34, 0x34, 0x12}));
    p.Reset();
    // The count before a string includes its NUL, so "ab" is announced as 3.
    p << "ab";
    EXPECT_EQ(Out(p), (std::vector<unsigned char>{0, 0, 0, 3, 'a', 'b', 0}));
    p.Reset();
    // A std::string is cut at its first NUL, leaving "x" with count 2. The unsigned long takes
    // four bytes here, not eight.
    p << std::string("x\0y", 3) << true << static_cast<uint8_t>(7) << 0x01020304u << 0x05060708ul;
    EXPECT_EQ(Out(p), (std::vector<unsigned char>{0, 0, 0, 2, 'x', 0, 1, 7, 1, 2, 3, 4, 5, 6, 7, 8}));
    p.Reset();
    // Despite its name, this call adds four bytes.
    p.Write64(0x11223344u);
    EXPECT_EQ(p.GetLength(), 4);
}

TEST(DataOutPacket, GrowthRules) {
    // A WriteString of n bytes with exactly n + 4 bytes free must grow first.
    CDataOutPacket p(true, 10);
    // Four bytes of count, six of text and the NUL make 11.
    p.WriteString("abcdef", 6);  // needs 11 > 10
    EXPECT_EQ(p.GetLength(), 11);
    EXPECT_FALSE(p.IsFailed());
    CDataOutPacket q(true, 0);  // no initial buffer: the first write allocates
    for (int i = 0; i < 10000; ++i) q.Write32(static_cast<uint32_t>(i));
    ASSERT_EQ(q.GetLength(), 40000);
    uint32_t v;
    std::memcpy(&v, q.GetData() + 4 * 9999, 4);
    EXPECT_EQ(v, 9999u);
    // Skip and SetCursor leave room for a length filled later.
    CDataOutPacket r;
    // Skip returns the start of the reserved bytes, and SetCursor returns the position it leaves.
    // Both point into the buffer, so nothing written in between may make it grow. The cursor must
    // go back to end, because the length is measured up to it.
    char* hole = r.Skip(4);
    r.WriteData("xyz", 3);
    char* end = r.SetCursor(hole);
    r << 3u;
    r.SetCursor(end);
    EXPECT_EQ(Out(r), (std::vector<unsigned char>{0, 0, 0, 3, 'x', 'y', 'z'}));
}

TEST(DataOutPacket, FailedGrowthIsReported) {
    CDataOutPacket p(true, 8);
    p.Write32(1);
    p.Write32(2);
    EXPECT_FALSE(p.IsFailed());
    // The allocation function is shared by all packets, so it is put back right after the one
    // write that has to fail.
    auto saved = CDataOutPacket::s_realloc;
    CDataOutPacket::s_realloc = [](void*, size_t) -> void* { return nullptr; };
    p.WriteData("abc", 3);  // needs growth, which fails
    CDataOutPacket::s_realloc = saved;
    EXPECT_TRUE(p.IsFailed());
    // A failed growth also gives up the eight bytes already written.
    EXPECT_EQ(p.GetLength(), 0);
    p.Write8(9);  // later writes start a new buffer, but the failure stays visible
    EXPECT_TRUE(p.IsFailed());
    EXPECT_EQ(p.GetLength(), 1);
    p.Reset();
    EXPECT_FALSE(p.IsFailed());
}

TEST(DataInPacket, BoundedReads) {
    const char buf[] = {1, 2, 3};
    CDataInPacket in(buf, 3);
    // Four bytes are asked for and three are left, so the read gives 0 and consumes nothing.
    EXPECT_EQ(in.Read32(), 0u);
    EXPECT_EQ(in.GetLeft(), 3);
    uint16_t v = in.Read16();
    EXPECT_EQ(v, 0x0201);
    // Forward moves back towards the start, by no more than has been read: two bytes were
    // consumed, so asking for 10 gives 2 and the next byte read is the first one again.
    EXPECT_EQ(in.Forward(10), 2);
    uint8_t b;
    in >> b;
    EXPECT_EQ(b, 1);
    int n = 0;
    // The pointer leads into the original buffer, so it is valid no longer than that buffer.
    EXPECT_EQ(in.ReadData(n), buf + 1);
    EXPECT_EQ(n, 2);
    in.Read16();
    EXPECT_EQ(in.ReadData(n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(in.Read8(), 0);

    const char four[] = {0, 0, 0, 9, 'a', 'b', 'c', 'd'};
    CDataInPacket f(four, 8);
    f.Read32();
    EXPECT_EQ(f.Forward(10), 4);
}

TEST(DataInPacket, StringCases) {
    // A rejected string still uses up its four count bytes: seven bytes with a bad count leave 3.
    // With fewer than four bytes nothing is consumed.
    struct Case { std::vector<char> bytes; std::string expect; int leftAfter; };
    const Case cases[] = {
        {{0, 0, 0, 3, 'a', 'b', 0, 'z'}, "ab", 1},
        {{0, 0, 0, 0, 'a'}, "", 1},             // count 0
        {{0, 0, 0, 9, 'a', 'b', 0}, "", 3},     // count larger than what is left
        {{0, 0, 0, 2, 'a', 'b', 0}, "", 3},     // last byte not NUL
        {{0, 0, 0, 4, 'a', 0, 'b', 0}, "a", 0}, // text up to the first NUL
        {{0, 0}, "", 2},                        // no count at all
    };
    for (const auto& c : cases) {
        CDataInPacket in(c.bytes.data(), static_cast<int>(c.bytes.size()));
        // Given a value beforehand to show that a rejected string clears the target.
        std::string s = "old";
        in >> s;
        EXPECT_EQ(s, c.expect);
        EXPECT_EQ(in.GetLeft(), c.leftAfter);
        CDataInPacket in2(c.bytes.data(), static_cast<int>(c.bytes.size()));
        // The pointer form yields an empty string, not null, for the rejected cases.
        const char* p = nullptr;
        in2 >> p;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(p), c.expect);
    }
}

TEST(DataInPacket, CharArrayReadIsBounded) {
    CDataOutPacket out;
    out << "0123456789" << "ab";
    CDataInPacket in(out.GetData(), out.GetLength());
    // Room for four characters and the NUL. The fill bytes would show a missing terminator.
    char small[5];
    std::memset(small, 'X', sizeof small);
    in >> small;
    EXPECT_STREQ(small, "0123");  // cut to the array, whole string consumed
    char next[8];
    in >> next;
    EXPECT_STREQ(next, "ab");
}

TEST(DataBuffer, StoreAndReuse) {
    CDataBuffer b;
    EXPECT_TRUE(b.StoreData(nullptr, 5));
    EXPECT_EQ(b.GetLen(), 0);
    EXPECT_TRUE(b.StoreData("abcdef", 6));
    char* block = b.GetData();
    EXPECT_TRUE(b.StoreData("xy", 2));
    EXPECT_EQ(b.GetData(), block);  // reused
    EXPECT_EQ(std::string(b.GetData(), 2), "xy");
    // A negative length empties the buffer and still counts as success.
    EXPECT_TRUE(b.StoreData("abc", -1));
    EXPECT_EQ(b.GetLen(), 0);
}

namespace {
std::atomic<int> g_alive{0};
// Counts living objects. The pool deletes through CDataBuffer pointers, so the count falls only
// because the base destructor is virtual.
struct CountedBuffer : CDataBuffer {
    CountedBuffer() { ++g_alive; }
    ~CountedBuffer() override { --g_alive; }
};
}  // namespace

TEST(BufferPool, FifoFlushAndThreads) {
    CBufferPool pool;
    EXPECT_EQ(pool.GetDataBuffer(), nullptr);
    CDataBuffer* first = new CountedBuffer;
    // The pool owns what it is given until GetDataBuffer hands it out; from then on the caller
    // deletes it, as below. Flush deletes the two that remain.
    pool.SetDataBuffer(first);
    pool.SetDataBuffer(new CountedBuffer);
    pool.SetDataBuffer(new CountedBuffer);
    EXPECT_EQ(g_alive.load(), 3);
    CDataBuffer* got = pool.GetDataBuffer();
    EXPECT_EQ(got, first);
    delete got;
    pool.Flush();
    EXPECT_EQ(pool.GetCount(), 0);
    EXPECT_EQ(g_alive.load(), 0);

    constexpr int kPerThread = 5000;
    std::thread producer([&] {
        for (int i = 0; i < kPerThread; ++i) {
            auto* b = new CDataBuffer;
            // The bytes of i are copied into the buffer, so the loop may go on changing i.
            b->StoreData(&i, sizeof i);
            pool.SetDataBuffer(b);
        }
    });
    int expectNext = 0;
    while (expectNext < kPerThread) {
        CDataBuffer* b = pool.GetDataBuffer();
        // An empty pool returns null at once and does not wait, so the consumer gives up its turn
        // and tries again.
        if (!b) { std::this_thread::yield(); continue; }
        int v;
        std::memcpy(&v, b->GetData(), sizeof v);
        EXPECT_EQ(v, expectNext);
        ++expectNext;
        delete b;
    }
    producer.join();
}

TEST(ListPtr, Operations) {
    CListPtr l;
    // On an empty list the end accessors return null, and both pops and erasing end() do nothing.
    EXPECT_EQ(l.front(), nullptr);
    EXPECT_EQ(l.back(), nullptr);
    l.pop_front();
    l.pop_back();
    l.erase(l.end());
    int a, b, c, d;
    l.push_back(&b);
    l.push_front(&a);
    l.push_back(&d);
    // Inserts before the position found, which places c between b and d.
    l.insert(l.find(&d), &c);
    std::vector<void*> seen;
    for (auto it = l.begin(); it != l.end(); ++it) seen.push_back(*it);
    EXPECT_EQ(seen, (std::vector<void*>{&a, &b, &c, &d}));
    EXPECT_EQ(l.size(), 4u);
    int e;
    // Removing a pointer that is not in the list changes nothing.
    l.remove(&e);
    EXPECT_EQ(l.size(), 4u);
    l.remove(&b);
    EXPECT_EQ(l.find(&b), l.end());
    l.pop_back();
    EXPECT_EQ(l.back(), &c);
    // Drops the pointers without freeing their targets, which are local variables here.
    l.clear();
    EXPECT_EQ(l.size(), 0u);
    EXPECT_EQ(l.begin(), l.end());
}
