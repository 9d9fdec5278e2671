// What the viewer does with bad picture-channel messages: drops them and keeps its picture,
// and ends (notification 0) only when the compressed stream itself is corrupt.
#include <gtest/gtest.h>
#include <zlib.h>

#include "Viewer.h"
#include "ViewerPeers.h"

using namespace rctl;
using qztest::CViewerChannels;

namespace {

// A host of the test's own, writing any tile payload on a stream in step with the viewer's.
class RawHost {
public:
    RawHost() { deflateInit(&m_z, Z_BEST_SPEED); }
    ~RawHost() { deflateEnd(&m_z); }
    Bytes Screen(int w, int h) {
        deflateReset(&m_z);
        return MakeScreenInfo(w, h);
    }
    Bytes Tile(int x, int y, int w, int h, int q, const Bytes& raw) {
        Bytes out = {kTile, kVersion, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y),
                     uint8_t(w), uint8_t(h), uint8_t(q)};
        m_z.next_in = const_cast<uint8_t*>(raw.data());
        m_z.avail_in = uInt(raw.size());
        size_t used = out.size();
        do {
            out.resize(used + 65536);
            m_z.next_out = out.data() + used;
            m_z.avail_out = 65536;
            deflate(&m_z, Z_SYNC_FLUSH);
            used = out.size() - m_z.avail_out;
        } while (m_z.avail_out == 0);
        out.resize(used);
        return out;
    }
    // A w x h tile of one colour at high quality.
    Bytes Solid(int x, int y, int w, int h, uint32_t rgb) {
        Bytes raw;
        for (int i = 0; i < w * h; ++i)
            raw.insert(raw.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
        return Tile(x, y, w, h, kQualityHigh, raw);
    }

private:
    z_stream m_z{};
};

class ViewerBadInput : public ::testing::Test {
protected:
    ViewerBadInput() {
        viewer = static_cast<CViewer*>(CreateVNCViewerImpl(&channels));
        Feed(host.Screen(128, 64));
        Feed(host.Solid(0, 0, 64, 64, 0x102030));
        Feed(host.Solid(64, 0, 64, 64, 0x405060));
        Feed(MakeUpdateEnd(2));
        before = Picture();
        channels.Clear();
    }
    ~ViewerBadInput() override { viewer->Release(); }

    void Feed(const Bytes& b) { viewer->OnRefreshData(b.data(), int(b.size())); }
    std::vector<uint32_t> Picture() {
        int w, h;
        return viewer->Picture(w, h);
    }
    // The full flag of the request the viewer sends at the end of the next update.
    bool NextRequestFull() {
        channels.Clear();
        Feed(MakeUpdateEnd(0));
        const auto sent = channels.refresh.All();
        EXPECT_EQ(sent.size(), 1u);
        const auto full = ParseUpdateRequest(sent.at(0).data(), sent.at(0).size());
        EXPECT_TRUE(full.has_value());
        return full.value_or(false);
    }

    CViewerChannels channels;
    CViewer* viewer = nullptr;
    RawHost host;
    std::vector<uint32_t> before;
};

TEST_F(ViewerBadInput, MalformedMessagesLeaveThePictureAlone) {
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(before.size(), 128u * 64);
    EXPECT_EQ(before[0], 0x102030u);
    EXPECT_EQ(before[127], 0x405060u);

    const Bytes tile = host.Solid(0, 0, 8, 8, 0xFFFFFF);  // never fed: only cut up below
    auto cut = [](Bytes b, size_t n) { b.resize(n); return b; };
    auto with = [](Bytes b, size_t at, uint8_t v) { b[at] = v; return b; };
    const Bytes bad[] = {
        {},
        {kScreenInfo},
        cut(MakeScreenInfo(10, 10), 5),
        with(MakeScreenInfo(10, 10), 1, kVersion + 1),
        MakeScreenInfo(kMaxScreenSide + 1, 10),  // oversized screens
        MakeScreenInfo(kMaxScreenSide, kMaxScreenSide),
        MakeScreenInfo(10, 0),
        {0x7E, kVersion, 1, 2, 3},                // unknown type
        cut(tile, 5),                             // no room for the tile's header
        Bytes(kMaxMessage + 1, kTile),            // oversized message
    };
    for (const Bytes& b : bad) {
        Feed(b);
        EXPECT_EQ(Picture(), before);
    }
    EXPECT_EQ(channels.Closed(), 0);
    EXPECT_TRUE(channels.refresh.All().empty()) << "a bad message asks for nothing";
}

TEST_F(ViewerBadInput, RefusedTilesKeepTheStreamInStep) {
    // Each refused tile is read to its end, so the next good tile still decodes.
    const Bytes refused[] = {
        host.Solid(100, 0, 64, 64, 0xFFFFFF),                       // outside the screen
        host.Solid(0, 60, 8, 8, 0xFFFFFF),                           // crosses its bottom edge
        host.Tile(0, 0, 4, 4, kQualityHigh, Bytes(64 * 64 * 3, 7)),  // inflates past its size
        host.Tile(0, 0, 0, 4, kQualityHigh, Bytes(12, 7)),           // no width
        host.Tile(0, 0, 4, 4, 3, Bytes(16 * 4, 7)),                  // no such quality
        host.Tile(0, 0, 65, 1, kQualityHigh, Bytes(65 * 3, 7)),      // wider than a tile
    };
    for (const Bytes& b : refused) {
        Feed(b);
        EXPECT_EQ(Picture(), before);
    }
    Feed(host.Solid(0, 0, 2, 2, 0xABCDEF));
    EXPECT_EQ(Picture()[0], 0xABCDEFu);
    EXPECT_EQ(Picture()[128 + 1], 0xABCDEFu);
    EXPECT_EQ(channels.Closed(), 0);
    EXPECT_FALSE(NextRequestFull());
}

TEST_F(ViewerBadInput, BombsAndCutTilesAreDroppedAndTheWholeScreenAskedFor) {
    struct Case {
        const char* name;
        std::function<Bytes()> make;
    } cases[] = {
        // Under 64 KiB on the wire, tens of megabytes inflated.
        {"bomb", [&] { return host.Tile(0, 0, 64, 64, kQualityHigh, Bytes(12u << 20, 0)); }},
        {"cut", [&] {
             Bytes b = host.Solid(0, 0, 64, 64, 0xFFFFFF);
             b.resize(b.size() / 2);
             return b;
         }},
        {"wrong version", [&] {
             Bytes b = host.Solid(0, 0, 64, 64, 0xFFFFFF);
             b[1] = kVersion + 1;
             return b;
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes b = c.make();
        ASSERT_LE(b.size(), kMaxMessage);
        Feed(b);
        EXPECT_EQ(Picture(), before);
        // The stream is out of step: further tiles are not read, and the viewer asks for all.
        Feed(host.Solid(0, 0, 2, 2, 0xABCDEF));
        EXPECT_EQ(Picture(), before);
        EXPECT_TRUE(NextRequestFull());
        // A new screen starts a new stream, and the viewer is back in step.
        Feed(host.Screen(128, 64));
        Feed(host.Solid(0, 0, 2, 2, 0x0000FF));
        EXPECT_EQ(Picture()[0], 0x0000FFu);
        Feed(host.Solid(0, 0, 2, 2, 0x102030));
        EXPECT_FALSE(NextRequestFull());
        EXPECT_EQ(channels.Closed(), 0);
    }
}

TEST_F(ViewerBadInput, CorruptStreamEndsTheViewer) {
    Bytes garbage = {kTile, kVersion, 0, 0, 0, 0, 4, 4, kQualityHigh};
    garbage.insert(garbage.end(), 40, 0xFF);
    Feed(garbage);
    EXPECT_EQ(Picture(), before);
    EXPECT_EQ(channels.Closed(), 1);
    // Nothing more is read, and notification 0 comes once.
    Feed(host.Screen(128, 64));
    Feed(host.Solid(0, 0, 2, 2, 0xABCDEF));
    Feed(garbage);
    EXPECT_EQ(Picture(), before);
    EXPECT_EQ(channels.Closed(), 1);
}

}  // namespace
