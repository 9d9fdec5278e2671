// The raw-deflate buffers against zlib itself.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "RawDeflate.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A fixed seed gives the same bytes on each run. Such data hardly compresses, which makes the
// output grow along with the input.
Bytes RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = static_cast<unsigned char>(rng());
    return b;
}

// Whole lines are appended until there is enough, then the end is cut to exactly n bytes. The
// repetition makes this compress to a small part of its size.
Bytes TextBytes(std::size_t n) {
    const std::string line = "The quick brown fox jumps over the lazy dog, line after line. ";
    Bytes b;
    while (b.size() < n) b.insert(b.end(), line.begin(), line.end());
    b.resize(n);
    return b;
}

// The inner call with a null buffer returns zlib's starting value.
unsigned long ZlibCrc(const Bytes& b) { return crc32(crc32(0L, Z_NULL, 0), b.data(), uInt(b.size())); }

// Compresses `in` in pieces of `piece` bytes into a buffer of `room` bytes.
Bytes Deflate(const Bytes& in, unsigned room, std::size_t piece, ctlkit::CZip& zip) {
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. Empty input
    // makes no Add call at all, and Finish alone must then give a valid stream. The result is
    // copied out, so it does not depend on zip afterwards.
    EXPECT_TRUE(zip.Begin(room));
    for (std::size_t at = 0; at < in.size(); at += piece)
        EXPECT_TRUE(zip.Add(in.data() + at, unsigned(std::min(piece, in.size() - at))));
    EXPECT_EQ(zip.Finish(), Z_OK);
    return Bytes(zip.GetBuffer(), zip.GetBuffer() + zip.GetCompressedSize());
}

// zlib's own raw inflate of a whole block.
Bytes ZlibInflate(const Bytes& in, std::size_t size) {
    // Zeroed allocator fields make zlib use its own allocation.
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
    // The spare byte lets a stream that unpacks to too much show up as a longer result, and it
    // keeps next_out from being null for empty data, which inflate would refuse.
    Bytes out(size + 1);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = uInt(in.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    inflateEnd(&s);
    return out;
}

// zlib's own raw deflate of a whole block.
Bytes ZlibDeflate(const Bytes& in) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size for these settings, so a single Z_FINISH call
    // completes the stream.
    Bytes out(deflateBound(&s, uLong(in.size())));
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = uInt(in.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// step may be larger than the space left in out: the reader gives at most what remains of the size
// passed to Open. A result of 0 means the end or an error and must stop the loop. Cutting out to
// what was read turns a short read into a mismatch for the caller.
Bytes ReadAll(ctlkit::CRawDeflateReader& r, std::size_t size, unsigned step) {
    Bytes out(size);
    std::size_t at = 0;
    while (at < size) {
        const unsigned n = r.Read(out.data() + at, step);
        if (n == 0) break;
        at += n;
    }
    out.resize(at);
    return out;
}

struct Case {
    const char* name;
    Bytes data;
};

std::vector<Case> Cases() {
    return {{"empty", {}}, {"one", {'x'}}, {"text", TextBytes(200000)}, {"random", RandomBytes(100000, 7)}};
}

TEST(RawDeflate, RoundTripsAndCrcMatchZlib) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        ctlkit::CZip zip;
        // Data that does not compress grows a little, so the room is the size plus 1 % plus 64:
        // 101064 bytes for the random case and 64 for the empty one.
        const Bytes packed = Deflate(c.data, unsigned(c.data.size() + c.data.size() / 100 + 64), 7000, zip);
        EXPECT_EQ(zip.GetCrc(), ZlibCrc(c.data));
        EXPECT_FALSE(zip.Overflowed());
        // Raw deflate: zlib reads it with window bits -15, without header or trailer.
        EXPECT_EQ(ZlibInflate(packed, c.data.size()), c.data);

        ctlkit::CRawDeflateReader reader;
        ASSERT_TRUE(reader.Open(packed.data(), unsigned(packed.size()), unsigned(c.data.size())));
        // Asking for 10 bytes more than the data takes it all in one call. For the empty case no
        // Read happens and the CRC must still equal zlib's value for no bytes.
        EXPECT_EQ(ReadAll(reader, c.data.size(), unsigned(c.data.size() + 10)), c.data);
        EXPECT_EQ(reader.GetCrc(), ZlibCrc(c.data));
        reader.Close();
    }
}

TEST(RawDeflate, ChunkedReadsEqualTheWhole) {
    for (const Bytes& data : {TextBytes(150000), RandomBytes(50000, 3)}) {
        const Bytes deflated = ZlibDeflate(data);
        // The steps run from single bytes to 40000, which does not divide 150000: three full
        // reads, then one of 30000. Data, CRC and the remaining count must not depend on the step.
        for (unsigned step : {1u, 100u, 4096u, 16384u, 40000u}) {
            SCOPED_TRACE(step);
            ctlkit::CRawDeflateReader reader;
            ASSERT_TRUE(reader.Open(deflated.data(), unsigned(deflated.size()), unsigned(data.size())));
            EXPECT_EQ(ReadAll(reader, data.size(), step), data);
            EXPECT_EQ(reader.GetCrc(), ZlibCrc(data));
            EXPECT_EQ(reader.Remaining(), 0u);
            unsigned char more[8];
            EXPECT_EQ(reader.Read(more, sizeof more), 0u);  // nothing left to give
        }
    }
}

TEST(RawDeflate, ReadAsksNothing) {
    const Bytes packed = ZlibDeflate(TextBytes(100));
    ctlkit::CRawDeflateReader reader;
    unsigned char out[200];
    EXPECT_EQ(reader.Read(out, sizeof out), 0u);  // not opened
    ASSERT_TRUE(reader.Open(packed.data(), unsigned(packed.size()), 100));
    // A null buffer or a zero length must use nothing up: the last read still gets all 100 bytes.
    EXPECT_EQ(reader.Read(nullptr, 10), 0u);
    EXPECT_EQ(reader.Read(out, 0), 0u);
    EXPECT_EQ(reader.Read(out, sizeof out), 100u);  // limited to the size expected
}

TEST(RawDeflate, DamagedOrShortStreamReadsZero) {
    const Bytes data = RandomBytes(60000, 11);
    const Bytes packed = ZlibDeflate(data);
    Bytes damaged = packed;
    damaged[0] = 0xff;  // block type 3 is reserved
    // Half of the stream is intact and could be unpacked, yet a read that asks for all the data
    // returns 0 and no partial count.
    Bytes shortened(packed.begin(), packed.begin() + packed.size() / 2);
    for (const Bytes* in : {&damaged, &shortened}) {
        ctlkit::CRawDeflateReader reader;
        ASSERT_TRUE(reader.Open(in->data(), unsigned(in->size()), unsigned(data.size())));
        Bytes out(data.size());
        EXPECT_EQ(reader.Read(out.data(), unsigned(out.size())), 0u);
    }
}

// Random data outgrows 1000 bytes while it is being added, so Add itself reports the full buffer.
// The size stops at the room given, and Finish cannot succeed after that.
TEST(RawDeflate, SmallBufferMakesAddFalse) {
    const Bytes data = RandomBytes(200000, 5);
    ctlkit::CZip zip;
    ASSERT_TRUE(zip.Begin(1000));
    EXPECT_FALSE(zip.Add(data.data(), unsigned(data.size())));
    EXPECT_TRUE(zip.Overflowed());
    EXPECT_NE(zip.Finish(), Z_OK);
    EXPECT_EQ(zip.GetCompressedSize(), 1000u);

    // Without Begin there is no stream to work on: Add refuses and Finish returns an error code.
    ctlkit::CZip unbegun;
    EXPECT_FALSE(unbegun.Add(data.data(), 10));
    EXPECT_EQ(unbegun.Finish(), Z_STREAM_ERROR);
}

// Text compresses into deflate's internal buffers during Add, so the output fills only while
// finishing: that is reported, and what was written stays a prefix of the real stream.
TEST(RawDeflate, BufferFillingDuringFinishIsReported) {
    const Bytes data = TextBytes(100000);
    ctlkit::CZip whole;
    // Added in one piece, as in the two runs below, so that all three produce the same stream and
    // can be compared byte by byte.
    const Bytes full = Deflate(data, 200000, data.size(), whole);
    ASSERT_GT(full.size(), 40u);

    ctlkit::CZip zip;
    const unsigned room = unsigned(full.size() - 10);
    ASSERT_TRUE(zip.Begin(room));
    ASSERT_TRUE(zip.Add(data.data(), unsigned(data.size())));
    ASSERT_LT(zip.GetCompressedSize(), room);  // nothing filled before finishing
    EXPECT_EQ(zip.Finish(), Z_BUF_ERROR);
    EXPECT_TRUE(zip.Overflowed());
    EXPECT_EQ(zip.GetCompressedSize(), room);
    EXPECT_TRUE(std::equal(zip.GetBuffer(), zip.GetBuffer() + room, full.begin()));

    // An exact fit is no overflow.
    ctlkit::CZip exact;
    // The boundary case: room for exactly the last byte must end in Z_OK, where 10 bytes less gave
    // Z_BUF_ERROR.
    ASSERT_TRUE(exact.Begin(unsigned(full.size())));
    ASSERT_TRUE(exact.Add(data.data(), unsigned(data.size())));
    EXPECT_EQ(exact.Finish(), Z_OK);
    EXPECT_EQ(exact.GetCompressedSize(), full.size());
}

TEST(RawDeflate, BeginAgainStartsFresh) {
    const Bytes a = TextBytes(5000), b = RandomBytes(3000, 9);
    ctlkit::CZip zip;
    ASSERT_TRUE(zip.Begin(100000));
    ASSERT_TRUE(zip.Add(a.data(), unsigned(a.size())));  // left unfinished
    // Deflate calls Begin on the same object. Anything left of the first stream would spoil both
    // the CRC and the unpacked bytes.
    const Bytes packed = Deflate(b, 100000, b.size(), zip);
    EXPECT_EQ(zip.GetCrc(), ZlibCrc(b));
    EXPECT_EQ(ZlibInflate(packed, b.size()), b);
}

}  // namespace
