/*
 * Round-trips text through CZip and CUnZip and checks the frames between them. A frame is one flag
 * byte, 0 for raw or 1 for deflated, followed by the payload. Deflated frames from one sender
 * continue a single zlib stream, so each sender is paired with its own CUnZip and frames are
 * decoded in the order they were made. PeerStream builds such frames with plain zlib, to check the
 * decoder against a stream CZip did not write.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <memory>
#include <string>

#include "XferTestSupport.h"
#include "xferlib/Zip.h"

using xferlib::CUnZip;
using xferlib::CZip;

namespace {

// ZipData hands back an array the caller must delete[]. The copy goes by length, since frames may
// hold zero bytes.
std::string Frame(CZip& z, const std::string& in) {
    unsigned char* out = nullptr;
    const unsigned long n = z.ZipData(reinterpret_cast<const unsigned char*>(in.data()), in.size(), &out);
    std::string f(reinterpret_cast<char*>(out), n);
    delete[] out;
    return f;
}

// Returns UnzipData's own result, so tests can tell 0 from kStreamError; out is emptied unless the
// result is positive.
int Decode(CUnZip& u, const std::string& frame, std::string& out) {
    char* buf = nullptr;
    const int n = u.UnzipData(frame.data(), static_cast<int>(frame.size()), &buf);
    out = n > 0 ? std::string(buf, n) : std::string();
    delete[] buf;
    return n;
}

// Deflated frames as another end writes them: one stream at level 6, sync-flushed.
class PeerStream {
public:
    PeerStream() { deflateInit(&m_z, 6); }
    ~PeerStream() { deflateEnd(&m_z); }
    std::string Frame(const std::string& in) {
        std::string out(1, '\1');
        unsigned char chunk[4096];
        m_z.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(in.data()));
        m_z.avail_in = static_cast<uInt>(in.size());
        // A full chunk may mean more output is pending, so deflate runs again until it leaves room
        // in the chunk.
        do {
            m_z.next_out = chunk;
            m_z.avail_out = sizeof chunk;
            deflate(&m_z, Z_SYNC_FLUSH);
            out.append(reinterpret_cast<char*>(chunk), sizeof chunk - m_z.avail_out);
        } while (m_z.avail_out == 0);
        return out;
    }

private:
    // Zeroed so that deflateInit finds null allocator fields and uses zlib's defaults.
    z_stream m_z{};
};

TEST(BlockCompression, SmallPacketsGoRawLargerOnesDeflated) {
    CZip z;
    CUnZip u;
    const std::string p16(16, 'a'), p17(17, 'a');
    const std::string f16 = Frame(z, p16), f17 = Frame(z, p17);
    EXPECT_EQ(f16[0], 0);
    EXPECT_EQ(f16.substr(1), p16);
    EXPECT_EQ(f17[0], 1);
    std::string out;
    EXPECT_EQ(Decode(u, f16, out), 16);
    EXPECT_EQ(out, p16);
    EXPECT_EQ(Decode(u, f17, out), 17);
    EXPECT_EQ(out, p17);
    // Empty input yields no frame at all, not even a flag byte.
    EXPECT_EQ(Frame(z, ""), "");

    CZip off;
    off.EnableCompress(false);
    for (size_t n : {1u, 17u, 5000u}) EXPECT_EQ(Frame(off, std::string(n, 'b'))[0], 0);
}

TEST(BlockCompression, DeflatedFramesDecodeOnlyInOrder) {
    CZip z;
    const std::string a = xfertest::Pattern(3000, 1) + std::string(3000, 'k');
    const std::string b = a + "tail refers back to the first frame";
    // fa must be made first: b repeats a, so fb is mostly references into the window a left
    // behind.
    const std::string fa = Frame(z, a), fb = Frame(z, b);
    ASSERT_EQ(fb[0], 1);
    ASSERT_LT(fb.size(), b.size() / 2);  // it refers back to the first frame
    CUnZip inOrder;
    std::string out;
    EXPECT_EQ(Decode(inOrder, fa, out), static_cast<int>(a.size()));
    EXPECT_EQ(Decode(inOrder, fb, out), static_cast<int>(b.size()));
    EXPECT_EQ(out, b);
    CUnZip reversed;
    EXPECT_EQ(Decode(reversed, fb, out), CUnZip::kStreamError);
    // The broken stream is not trusted again.
    EXPECT_EQ(Decode(reversed, fa, out), CUnZip::kStreamError);
    // Raw frames still pass.
    EXPECT_EQ(Decode(reversed, std::string("\0raw", 4), out), 3);
}

TEST(BlockCompression, OddFramesAndTheServersOwnStream) {
    CUnZip u;
    std::string out;
    EXPECT_EQ(Decode(u, std::string("\2abc", 4), out), 0);  // flag 2
    // The explicit length keeps the zero flag byte, which would otherwise end the literal.
    EXPECT_EQ(Decode(u, std::string("\0", 1), out), 0);
    EXPECT_EQ(Decode(u, "", out), 0);
    // The server's stream at its own level; the second frame inflates to far more than
    // twice its length.
    PeerStream peer;
    const std::string p1 = "<xns=XNS_FILE><cmd=DOWNLOAD_DATA>" + xfertest::Pattern(20000, 9);
    const std::string p2(60000, 'z');
    const std::string f1 = peer.Frame(p1), f2 = peer.Frame(p2);
    ASSERT_GT(p2.size(), 2 * f2.size());
    // The same u took the odd frames above, so this also shows they left its stream usable.
    EXPECT_EQ(Decode(u, f1, out), static_cast<int>(p1.size()));
    EXPECT_EQ(out, p1);
    EXPECT_EQ(Decode(u, f2, out), static_cast<int>(p2.size()));
    EXPECT_EQ(out, p2);
}

TEST(BlockCompression, ABombEndsTheStream) {
    PeerStream peer;
    // 4u << 20 is 4,194,304 zero bytes, which deflate to under 10,000.
    const std::string bomb = peer.Frame(std::string(4u << 20, '\0'));
    ASSERT_LT(bomb.size(), 10000u);
    CUnZip u;
    std::string out;
    EXPECT_EQ(Decode(u, bomb, out), CUnZip::kStreamError);
    EXPECT_EQ(Decode(u, peer.Frame("after the bomb: more than sixteen"), out), CUnZip::kStreamError);
    // Just under the cap is fine.
    PeerStream ok;
    CUnZip u2;
    EXPECT_EQ(Decode(u2, ok.Frame(std::string(CUnZip::kMaxOutput - 1, '\0')), out), CUnZip::kMaxOutput - 1);
}

TEST(BlockCompression, ZipIntoACallersBuffer) {
    CZip z;
    const std::string in(5000, 'q');
    unsigned char buf[8192];
    // Goes in as the buffer's capacity and comes back as the bytes written, or 0 on failure.
    unsigned long cap = sizeof buf;
    EXPECT_EQ(z.Zip(reinterpret_cast<const unsigned char*>(in.data()), in.size(), buf, &cap), Z_OK);
    EXPECT_GT(cap, 0u);
    unsigned char tiny[2];
    unsigned long small = sizeof tiny;
    CZip z2;
    EXPECT_NE(z2.Zip(reinterpret_cast<const unsigned char*>(in.data()), in.size(), tiny, &small), Z_OK);
    EXPECT_EQ(small, 0u);
    // Zip already fed z's stream; without the reset the next frame would continue it, and a new
    // inflater lacks that beginning.
    z.ResetZip();
    // A fresh stream after the reset decodes with a fresh inflater.
    CUnZip u;
    std::string out;
    EXPECT_EQ(Decode(u, Frame(z, in), out), 5000);
}

}  // namespace
