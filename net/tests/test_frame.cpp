/*
 * Feeds byte streams to CFrame and checks what it delivers, what it holds back and what it
 * refuses. A stream is one header (type, data length, data) followed by frames (length, payload),
 * built here by Header and Frame. RecordingFrame turns each accepted delivery into a string, so a
 * test can compare the whole sequence, order included, with one list.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Frame.h"
#include "netio/TcpClient.h"

using netio::CFrame;

namespace {

// The four-byte field that types and lengths are made of. The string is sized first because
// WriteBE32 writes into it.
std::string Be32(uint32_t v) {
    std::string s(4, '\0');
    netio::WriteBE32(s.data(), v);
    return s;
}
std::string Header(uint32_t type, const std::string& data) { return Be32(type) + Be32(uint32_t(data.size())) + data; }
std::string Frame(const std::string& payload) { return Be32(uint32_t(payload.size())) + payload; }

// Records every delivery as text: "V<type>:<data>" or "F:<payload>".
class RecordingFrame : public CFrame {
public:
    std::vector<std::string> got;
    int refuseFrameAt = -1;  // index of the frame to refuse
    bool refuseHeader = false;
    int frames = 0;

    bool Feed(const std::string& s) { return Append(s.data(), int(s.size())); }

protected:
    bool OnFrame(const char* data, int len) override {
        // The counter also moves for a refused frame, so refuseFrameAt is a position in the
        // stream: 0 refuses the first frame, and -1 matches none. A refused frame is not recorded.
        if (frames++ == refuseFrameAt) return false;
        got.push_back("F:" + std::string(data, size_t(len)));
        return true;
    }
    bool OnValidate(uint32_t type, const char* data, int len) override {
        if (refuseHeader) return false;
        got.push_back("V" + std::to_string(type) + ":" + std::string(data, size_t(len)));
        return true;
    }
};

}  // namespace

TEST(Frame, RejectsEmptyInput) {
    // A null pointer, a zero length and a negative length each make Append return false.
    RecordingFrame f;
    EXPECT_FALSE(f.Append(nullptr, 4));
    EXPECT_FALSE(f.Append("x", 0));
    EXPECT_FALSE(f.Append("x", -1));
}

TEST(Frame, HeaderWithoutDataIsCompleteAfterEightBytes) {
    RecordingFrame f;
    const std::string h = Header(100, "");
    // Type and length take 8 bytes. Seven must deliver nothing, and the eighth completes the
    // header because no data follows.
    ASSERT_TRUE(f.Feed(h.substr(0, 7)));
    EXPECT_TRUE(f.got.empty());
    ASSERT_TRUE(f.Feed(h.substr(7)));
    EXPECT_EQ(f.got, std::vector<std::string>{"V100:"});
    EXPECT_TRUE(f.IsValidated());
}

TEST(Frame, HeaderAndFramesInOneBlockAreAllDelivered) {
    RecordingFrame f;
    ASSERT_TRUE(f.Feed(Header(9, "abcd") + Frame("one") + Frame("two")));
    EXPECT_EQ(f.got, (std::vector<std::string>{"V9:abcd", "F:one", "F:two"}));
}

TEST(Frame, LengthSplitAcrossReads) {
    RecordingFrame f;
    const std::string s = Header(1, "") + Frame("payload");
    ASSERT_TRUE(f.Feed(s.substr(0, 11)));  // header and 3 bytes of the length
    EXPECT_EQ(f.got.size(), 1u);
    ASSERT_TRUE(f.Feed(s.substr(11)));
    EXPECT_EQ(f.got.back(), "F:payload");
    EXPECT_EQ(f.got.size(), 2u);
}

TEST(Frame, HalfFrameIsKept) {
    RecordingFrame f;
    const std::string fourth = Frame(std::string(100, 'd'));
    // The fourth frame has 104 bytes with its length field. Its first 50 are that field and 46
    // bytes of payload, and the held count covers both.
    ASSERT_TRUE(f.Feed(Header(1, "") + Frame("a") + Frame("b") + Frame("c") + fourth.substr(0, 50)));
    EXPECT_EQ(f.got.size(), 4u);
    EXPECT_EQ(f.GetHeldBytes(), 50);
    ASSERT_TRUE(f.Feed(fourth.substr(50)));
    EXPECT_EQ(f.got.back(), "F:" + std::string(100, 'd'));
    EXPECT_EQ(f.GetHeldBytes(), 0);
}

TEST(Frame, EmptyFrameIsDeliveredWhenItsLengthIsComplete) {
    RecordingFrame f;
    // No payload byte will come to trigger the delivery, so the length field itself has to.
    ASSERT_TRUE(f.Feed(Header(1, "") + Frame("")));
    EXPECT_EQ(f.got, (std::vector<std::string>{"V1:", "F:"}));
}

TEST(Frame, LargestFrameIsDeliveredAndOneMoreByteCloses) {
    RecordingFrame f;
    const std::string big(netio::kMaxFrameLength, 'x');
    ASSERT_TRUE(f.Feed(Header(1, "") + Frame(big)));
    EXPECT_EQ(f.got.size(), 2u);
    // The 2 extra characters are the "F:" prefix of the record.
    EXPECT_EQ(f.got.back().size(), big.size() + 2);
    // Refused as soon as the length field is read, before any payload arrives.
    EXPECT_FALSE(f.Feed(Be32(netio::kMaxFrameLength + 1)));
    RecordingFrame g;
    ASSERT_TRUE(g.Feed(Header(1, "")));
    // As a signed 32-bit number this length would be -1, which a signed comparison with the bound
    // would let through.
    EXPECT_FALSE(g.Feed(Be32(0xFFFFFFFFu)));
}

TEST(Frame, ValidationDataIsBounded) {
    RecordingFrame ok;
    // Data of exactly the bound passes; one byte more is refused from the length field below, with
    // no data sent.
    ASSERT_TRUE(ok.Feed(Header(5, std::string(netio::kMaxValidateLength, 'v'))));
    EXPECT_EQ(ok.got.size(), 1u);
    RecordingFrame f;
    // A header announcing 4 GiB is refused from its first 8 bytes.
    EXPECT_FALSE(f.Feed(Be32(5) + Be32(0xFFFFFFFFu)));
    RecordingFrame g;
    EXPECT_FALSE(g.Feed(Be32(5) + Be32(netio::kMaxValidateLength + 1)));
}

TEST(Frame, RefusedUnitsStopTheParse) {
    RecordingFrame f;
    f.refuseFrameAt = 0;
    // Refusing "a" must make Append fail and keep "b" and "c" from being delivered, although they
    // are in the same block.
    EXPECT_FALSE(f.Feed(Header(1, "") + Frame("a") + Frame("b") + Frame("c")));
    EXPECT_EQ(f.got, std::vector<std::string>{"V1:"});

    RecordingFrame g;
    g.refuseHeader = true;
    EXPECT_FALSE(g.Feed(Header(1, "") + Frame("a")));
    EXPECT_TRUE(g.got.empty());
    // A refused header must not count as validated, and the frame behind it is not delivered.
    EXPECT_FALSE(g.IsValidated());
}

// Any split of one stream gives the same deliveries in the same order.
TEST(Frame, AnySplitYieldsTheSameDeliveries) {
    // The fixed seed makes a failing round come back on the next run of the same build.
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; ++round) {
        std::string stream = Header(rng() % 20, std::string(rng() % 40, 'h'));
        // The random type was not kept, so it is read back from the stream. At this point the
        // stream holds the header alone, so everything from byte 8 on is its data.
        std::vector<std::string> expected{"V" + std::to_string(netio::ReadBE32(stream.data())) + ":" +
                                          stream.substr(8)};
        const int frames = int(rng() % 12);
        for (int i = 0; i < frames; ++i) {
            // Mostly small frames, sometimes up to the bound.
            size_t len = rng() % 8 == 0 ? rng() % (netio::kMaxFrameLength + 1) : rng() % 300;
            std::string payload(len, '\0');
            // Random payload bytes can look like length fields, so the parser has to go by the
            // announced lengths.
            for (auto& c : payload) c = char(rng());
            stream += Frame(payload);
            expected.push_back("F:" + payload);
        }
        RecordingFrame f;
        size_t pos = 0;
        while (pos < stream.size()) {
            // About a quarter of the pieces have 1 to 7 bytes, less than the 8-byte start of a
            // header, so cuts often fall inside length fields. A piece is never empty, since
            // Append refuses that.
            size_t piece = rng() % 4 == 0 ? 1 + rng() % 7 : 1 + rng() % 65535;
            piece = std::min(piece, stream.size() - pos);
            ASSERT_TRUE(f.Feed(stream.substr(pos, piece)));
            pos += piece;
        }
        ASSERT_EQ(f.got, expected) << "round " << round;
        // The stream ends on a frame boundary, so nothing may be left over.
        EXPECT_EQ(f.GetHeldBytes(), 0);
    }
}
