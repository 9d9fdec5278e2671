// The compression flag and the persistent deflate/inflate streams of a link.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>

#include "Zip.h"

namespace {

struct Out {
    std::unique_ptr<char[]> data;
    int len = 0;
    std::string str() const { return std::string(data.get(), len); }
};

std::string ZipOf(CZip& zip, const std::string& in) {
    unsigned char* out = nullptr;
    unsigned long n = zip.ZipData(reinterpret_cast<const unsigned char*>(in.data()), in.size(), &out);
    std::string s(reinterpret_cast<char*>(out), n);
    delete[] out;
    return s;
}

Out UnzipOf(CUnZip& unzip, const std::string& frame) {
    char* out = nullptr;
    Out o;
    o.len = unzip.UnzipData(frame.data(), static_cast<int>(frame.size()), &out);
    o.data.reset(out);
    return o;
}

// A peer's deflater with sync flush, independent of CZip.
class PeerDeflater {
public:
    PeerDeflater() { deflateInit(&m_s, 6); }
    ~PeerDeflater() { deflateEnd(&m_s); }
    std::string Frame(const std::string& in) {
        std::string out(1, '\1');
        unsigned char chunk[4096];
        m_s.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(in.data()));
        m_s.avail_in = static_cast<uInt>(in.size());
        do {
            m_s.next_out = chunk;
            m_s.avail_out = sizeof chunk;
            deflate(&m_s, Z_SYNC_FLUSH);
            out.append(reinterpret_cast<char*>(chunk), sizeof chunk - m_s.avail_out);
        } while (m_s.avail_out == 0);
        return out;
    }

private:
    z_stream m_s{};
};

std::string Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

}  // namespace

TEST(Zip, PlainFormAndSmallInputs) {
    CZip zip;
    EXPECT_EQ(ZipOf(zip, ""), "");
    EXPECT_EQ(ZipOf(zip, "abc"), std::string("\0abc", 4));
    zip.EnableCompress(true);
    const std::string sixteen(16, 'a');
    EXPECT_EQ(ZipOf(zip, sixteen), std::string(1, '\0') + sixteen);  // 16 bytes or fewer: plain
    EXPECT_EQ(ZipOf(zip, std::string(17, 'a'))[0], 1);
}

TEST(Zip, DecodesFlagsTable) {
    struct Case {
        const char* name;
        std::string frame;
        int len;
        std::string body;
    } cases[] = {
        {"empty", "", 0, ""},
        {"flag alone", std::string(1, '\0'), 0, ""},
        {"plain", std::string("\0hello", 6), 5, "hello"},
        {"flag 2", std::string("\2hello", 6), 0, ""},
        {"flag 255", std::string("\xffhello", 6), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUnZip unzip;
        Out o = UnzipOf(unzip, c.frame);
        EXPECT_EQ(o.len, c.len);
        EXPECT_EQ(o.str(), c.body);
    }
}

TEST(Zip, DeflatedFramesShareOneStreamInOrder) {
    CZip zip;
    zip.EnableCompress(true);
    const std::string text = std::string(500, 'x') + "first";
    const std::string a = ZipOf(zip, text);
    const std::string plain = ZipOf(zip, "short");
    const std::string b = ZipOf(zip, text);  // refers back to the first frame
    ASSERT_EQ(a[0], 1);
    ASSERT_EQ(b[0], 1);
    EXPECT_LT(b.size(), a.size());

    CUnZip unzip;
    EXPECT_EQ(UnzipOf(unzip, a).str(), text);
    EXPECT_EQ(UnzipOf(unzip, plain).str(), "short");  // plain frames leave the stream alone
    EXPECT_EQ(UnzipOf(unzip, b).str(), text);

    // Out of order, or on a fresh stream, the second frame cannot be read: the link ends.
    CUnZip fresh;
    EXPECT_EQ(UnzipOf(fresh, b).len, CUnZip::kStreamError);
    // And nothing deflated is trusted afterwards, while plain frames still pass.
    EXPECT_EQ(UnzipOf(fresh, a).len, CUnZip::kStreamError);
    EXPECT_EQ(UnzipOf(fresh, plain).str(), "short");
}

// Input that does not compress still goes out whole and deflated: falling back to the
// plain form after the stream took the input would leave the peer out of step.
TEST(Zip, IncompressibleInputKeepsThePeerInStep) {
    CZip zip;
    zip.EnableCompress(true);
    z_stream peer{};
    inflateInit(&peer);
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const std::string in = Random(seed == 1 ? 66000 : 700 * seed, seed);
        const std::string frame = ZipOf(zip, in);
        ASSERT_EQ(frame[0], 1);
        std::string out(in.size() + 64, '\0');
        peer.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(frame.data() + 1));
        peer.avail_in = static_cast<uInt>(frame.size() - 1);
        peer.next_out = reinterpret_cast<unsigned char*>(out.data());
        peer.avail_out = static_cast<uInt>(out.size());
        ASSERT_EQ(inflate(&peer, Z_SYNC_FLUSH), Z_OK);
        EXPECT_EQ(peer.avail_in, 0u);
        out.resize(out.size() - peer.avail_out);
        EXPECT_EQ(out, in);
    }
    inflateEnd(&peer);
}

TEST(Zip, InflatesFramesFromAnotherDeflater) {
    PeerDeflater peer;
    CUnZip unzip;
    // Grows past the first room (twice the frame) many times over.
    const std::string big(900000, 'k');
    const std::string f1 = peer.Frame(big);
    ASSERT_LT(f1.size(), 66560u);
    EXPECT_EQ(UnzipOf(unzip, f1).str(), big);
    const std::string f2 = peer.Frame("<xns=XNS_IM>");
    EXPECT_EQ(UnzipOf(unzip, f2).str(), "<xns=XNS_IM>");
}

TEST(Zip, ADecompressionBombEndsTheStream) {
    PeerDeflater peer;
    CUnZip unzip;
    const std::string bomb(CUnZip::kMaxOutput + 1, '\0');
    const std::string frame = peer.Frame(bomb);
    ASSERT_LT(frame.size(), 66560u);
    EXPECT_EQ(UnzipOf(unzip, frame).len, CUnZip::kStreamError);
    EXPECT_EQ(UnzipOf(unzip, peer.Frame("after")).len, CUnZip::kStreamError);
}

TEST(Zip, GarbageAfterFlagOneIsAStreamError) {
    CUnZip unzip;
    EXPECT_EQ(UnzipOf(unzip, std::string("\x01not deflate", 12)).len, CUnZip::kStreamError);
}
