// The host's picture path driven step by step: what each capture sends and when.
#include <gtest/gtest.h>

#include <cstring>

#include "Host.h"
#include "rctlfakes/RctlFakes.h"

using namespace rctl;
using qztest::CHostChannels;
using qztest::CSyntheticScreen;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

struct Tile {
    int x, y, w, h, quality;
};

// What the messages of one update boil down to: the screen size if it was sent, the tiles in
// order, and whether the end marker came.
struct Update {
    bool screen = false;
    int width = 0, height = 0;
    std::vector<Tile> tiles;
    bool ended = false;
};

// Reads the wire bytes directly: byte 0 is the type, and positions and sizes of the screen are
// 16-bit with the high byte first, so 0 and 200 give 200. A tile's own width and height take one
// byte each.
Update Summarise(const std::vector<Bytes>& msgs) {
    Update u;
    for (auto& m : msgs) {
        if (m[0] == kScreenInfo) {
            u.screen = true;
            u.width = m[2] << 8 | m[3];
            u.height = m[4] << 8 | m[5];
        } else if (m[0] == kTile) {
            u.tiles.push_back({m[2] << 8 | m[3], m[4] << 8 | m[5], m[6], m[7], m[8]});
        } else if (m[0] == kUpdateEnd) {
            u.ended = true;
            // The end message carries the number of tiles. It is compared with all tiles gathered
            // so far, so the messages passed in must belong to a single update; the tests call
            // Take between updates for this reason.
            EXPECT_EQ(size_t(m[2] << 8 | m[3]), u.tiles.size());
        }
    }
    return u;
}

// Drives the host without threads or an injector. Time is passed in as offsets from t0, so no test
// has to sleep. The 200 by 130 screen needs 4 columns and 3 rows of 64-pixel tiles, 12 in all.
class HostUpdates : public ::testing::Test {
protected:
    HostUpdates() : screen(200, 130) {
        HostOptions opts;
        opts.minInterval = milliseconds(50);
        host = new CHost(&channels, screen.Source(), nullptr, opts, /*runThreads=*/false);
    }
    // The destructor of CHost is private, so Release is the way to end it.
    ~HostUpdates() override { host->Release(); }

    void Request(bool full = false) {
        const Bytes r = MakeUpdateRequest(full);
        host->OnRefreshData(r.data(), int(r.size()));
    }
    // Feeds everything sent so far to a viewer's decoder.
    void Decode() {
        for (auto& m : channels.refresh.All()) {
            const auto r = decoder.Feed(m.data(), m.size());
            // A failed ASSERT leaves only this helper; the calling test goes on.
            ASSERT_NE(r, CPictureDecoder::Result::Dropped);
            ASSERT_NE(r, CPictureDecoder::Result::Broken);
        }
    }
    // Largest difference of a colour channel between the decoded picture and the screen.
    int MaxError() {
        const Frame f = screen.Snapshot();
        EXPECT_EQ(decoder.Width(), f.width);
        EXPECT_EQ(decoder.Height(), f.height);
        int worst = 0;
        for (size_t i = 0; i < f.pixels.size(); ++i)
            for (int shift : {0, 8, 16}) {
                // Takes one 8-bit channel at a time, since comparing whole pixels would let a
                // small error in red outweigh a large one in blue.
                const int a = int(f.pixels[i] >> shift & 0xFF), b = int(decoder.Pixels()[i] >> shift & 0xFF);
                worst = std::max(worst, std::abs(a - b));
            }
        return worst;
    }

    CSyntheticScreen screen;
    CHostChannels channels;
    CHost* host;
    CPictureDecoder decoder;
    Clock::time_point t0 = Clock::now();
};

TEST_F(HostUpdates, FirstUpdateIsFullThenOnlyChangedTilesAndOnlyWhenAsked) {
    Request();
    EXPECT_EQ(host->CaptureStep(t0), 0) << "nothing before the host is started";
    EXPECT_TRUE(channels.refresh.All().empty());

    host->StartSend();
    // 200 / 64 and 130 / 64 round up to 4 and 3. The last column starts at 192 and is 8 wide, the
    // last row starts at 128 and is 2 high.
    EXPECT_EQ(host->CaptureStep(t0), 4 * 3);
    Update first = Summarise(channels.refresh.All());
    EXPECT_TRUE(first.screen);
    EXPECT_EQ(first.width, 200);
    EXPECT_EQ(first.height, 130);
    ASSERT_EQ(first.tiles.size(), 12u);
    EXPECT_TRUE(first.ended);
    EXPECT_EQ(first.tiles.back().w, 200 - 192);  // edge tiles are cut to the screen
    EXPECT_EQ(first.tiles.back().h, 130 - 128);
    Decode();
    channels.refresh.Take();

    // A change without a request sends nothing, however long one waits.
    screen.Fill(70, 10, 20, 10, 0x123456);
    EXPECT_EQ(host->CaptureStep(t0 + milliseconds(1000)), 0);
    EXPECT_TRUE(channels.refresh.All().empty());

    Request();
    // Same instant as the step before. That one must not have counted as a capture, or the 50 ms
    // interval would hold this one back.
    EXPECT_EQ(host->CaptureStep(t0 + milliseconds(1000)), 1);
    Update second = Summarise(channels.refresh.All());
    EXPECT_FALSE(second.screen);
    ASSERT_EQ(second.tiles.size(), 1u);
    // The filled area spans x 70 to 89 and y 10 to 19, which lies wholly in the second tile of the
    // first row.
    EXPECT_EQ(second.tiles[0].x, 64);
    EXPECT_EQ(second.tiles[0].y, 0);
    EXPECT_TRUE(second.ended);
    Decode();
    EXPECT_LE(MaxError(), 8);  // the default level has 5 or 6 bits a channel
    channels.refresh.Take();

    // An open request with nothing changed stays open until something changes.
    Request();
    EXPECT_EQ(host->CaptureStep(t0 + milliseconds(2000)), 0);
    EXPECT_TRUE(channels.refresh.All().empty());
    screen.Fill(0, 100, 1, 1, 0xFFFFFF);
    // No new request is made here: the one left open at 2000 ms is what gets answered.
    EXPECT_EQ(host->CaptureStep(t0 + milliseconds(2100)), 1);
}

TEST_F(HostUpdates, CapturesAtMostTwentyTimesASecond) {
    host->StartSend();
    int grabs = 0;
    Clock::time_point last{};
    for (int step = 0; step < 100; ++step) {
        const auto now = t0 + milliseconds(step * 7);
        // Changes a pixel at each step so that a capture finds something to send.
        screen.Fill(0, 0, 1, 1, uint32_t(step));
        Request();
        const int before = screen.Grabs();
        host->CaptureStep(now);
        // The grab counter is watched because the result of CaptureStep counts tiles, not
        // captures.
        if (screen.Grabs() != before) {
            // The first capture has no earlier one to measure from, so only later ones are
            // checked.
            if (grabs++) {
                EXPECT_GE(now - last, milliseconds(50));
            }
            last = now;
        }
    }
    // Steps are 7 ms apart, so the first one at least 50 ms after a capture comes at 56 ms.
    // Captures at 0, 56 and so on up to 672 ms make 13.
    EXPECT_GE(grabs, 13);  // 700 ms at one capture per 50 ms
}

TEST_F(HostUpdates, PictureFollowsTheScreenAtEveryLevel) {
    // level, largest error a channel may have at that depth
    const std::pair<int, int> levels[] = {{kQualityHigh, 0}, {kQualityNormal, 8}, {kQualityLow, 64}};
    host->StartSend();
    int step = 0;
    for (auto [level, bound] : levels) {
        SCOPED_TRACE(level);
        host->SetQualityLevel(level);
        Request();
        // Each round is 100 ms after the last, past the 50 ms interval. The screen itself does not
        // change between rounds, so after the first one it is the new level alone that brings all
        // 12 tiles.
        ASSERT_EQ(host->CaptureStep(t0 + milliseconds(100 * ++step)), 12) << "a new level resends all";
        for (auto& t : Summarise(channels.refresh.All()).tiles) EXPECT_EQ(t.quality, level);
        Decode();
        channels.refresh.Take();
        if (bound == 0) {
            const Frame f = screen.Snapshot();
            // The high level must be exact, so all four bytes of each pixel are compared.
            EXPECT_EQ(0, std::memcmp(f.pixels.data(), decoder.Pixels(), f.pixels.size() * 4));
        }
        EXPECT_LT(MaxError(), bound + 1);
    }
}

TEST_F(HostUpdates, FullRequestAndNewScreenSizeResendEverything) {
    host->StartSend();
    host->CaptureStep(t0);
    channels.refresh.Take();

    Request(/*full=*/true);
    // Nothing on the screen has changed, so an ordinary request would send no tiles here.
    ASSERT_EQ(host->CaptureStep(t0 + milliseconds(100)), 12);
    EXPECT_TRUE(Summarise(channels.refresh.Take()).screen);

    screen.Resize(64, 65);
    Request();
    // An ordinary request is enough after a resize. 64 by 65 makes one column and two rows, the
    // second a single pixel high.
    ASSERT_EQ(host->CaptureStep(t0 + milliseconds(200)), 2);
    Update u = Summarise(channels.refresh.All());
    EXPECT_TRUE(u.screen);
    EXPECT_EQ(u.width, 64);
    EXPECT_EQ(u.height, 65);
    Decode();
    EXPECT_LE(MaxError(), 8);
}

TEST_F(HostUpdates, ScreensWiderThanAViewerTakesAreSentClipped) {
    screen.Resize(kMaxScreenSide + 100, 3);
    host->StartSend();
    // Three pixels of height make one row of tiles. The 100 extra columns are more than a tile
    // wide, so sending them would raise the count.
    ASSERT_EQ(host->CaptureStep(t0), kMaxScreenSide / kTileSize);
    const Update u = Summarise(channels.refresh.All());
    EXPECT_EQ(u.width, kMaxScreenSide);
    EXPECT_EQ(u.height, 3);
    for (auto& m : channels.refresh.All())
        EXPECT_NE(decoder.Feed(m.data(), m.size()), CPictureDecoder::Result::Dropped);
}

TEST_F(HostUpdates, MalformedRequestsAskForNothing) {
    host->StartSend();
    host->CaptureStep(t0);
    channels.refresh.Take();
    // The well-formed request is three bytes: type, version and a flag of 0 or 1. These break the
    // length, the version, the flag's range or the type.
    const Bytes bad[] = {
        {},
        {kUpdateRequest},
        {kUpdateRequest, kVersion},
        {kUpdateRequest, kVersion, 2},
        {kUpdateRequest, kVersion, 0, 0},
        {kUpdateRequest, kVersion + 1, 0},
        {kPointer, kVersion, 0},
        {kScreenInfo, kVersion, 0, 1, 0, 1},
    };
    // Gives the host something to send, so that a bad request taken as good would show up as a
    // tile; on an unchanged screen the 0 below would prove nothing.
    screen.Fill(0, 0, 10, 10, 0xFF);
    for (auto& b : bad) host->OnRefreshData(b.data(), int(b.size()));
    host->OnRefreshData(nullptr, 3);
    EXPECT_EQ(host->CaptureStep(t0 + milliseconds(500)), 0);
    EXPECT_TRUE(channels.refresh.All().empty());
}

}  // namespace
