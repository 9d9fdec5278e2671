// The X capture source and injector on a private Xvfb server.
#include <gtest/gtest.h>

#include "Host.h"
#include "rctlfakes/RctlFakes.h"
#include "xvfb/XTestWindow.h"
#include "xvfb/Xvfb.h"

using namespace rctl;
using qztest::CHostChannels;
using qztest::CXTestWindow;
using qztest::CXvfb;

namespace {

// One 320 by 240 server is started for the whole suite and shared by its tests, so each test opens
// its own window and connections on it.
class HostOnX : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new CXvfb({{320, 240}}); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // A server that failed to start fails each test here, before its body can use the display.
    void SetUp() override { ASSERT_TRUE(server->Ok()) << server->Error(); }

    static CXvfb* server;
};
CXvfb* HostOnX::server = nullptr;

TEST_F(HostOnX, CaptureMatchesTheServersPicture) {
    CXTestWindow win(server->Display(), 30, 40, 100, 70);
    ASSERT_TRUE(win.Ok());
    win.Paint();
    for (bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "shared memory" : "XGetImage");
        // Resets the corner to black. Without it the second round would start with the green left
        // by the first, and the check for a change would pass on an old picture.
        win.Fill(0, 0, 10, 10, 0x000000);
        auto capture = CreateXCapture(server->Display().c_str(), shm);
        ASSERT_NE(capture, nullptr);
        Frame f;
        ASSERT_TRUE(capture->Grab(f));
        int w, h;
        std::vector<uint32_t> expected;
        ASSERT_TRUE(win.GrabRoot(w, h, expected));
        ASSERT_EQ(f.width, 320);
        ASSERT_EQ(f.height, 240);
        EXPECT_EQ(f.pixels, expected);
        // Window pixel (19, 15) is screen pixel (30 + 19, 40 + 15) = (49, 55), at index 55 * 320 +
        // 49 = 17649. It lies outside the 10 by 10 corner, so it still shows the painted pattern.
        EXPECT_EQ(f.pixels[size_t(40 + 15) * 320 + 30 + 19], CXTestWindow::PatternAt(19, 15));

        // A second grab sees a change (the shared segment is read again, not kept).
        win.Fill(0, 0, 10, 10, 0x00FF00);
        ASSERT_TRUE(capture->Grab(f));
        EXPECT_EQ(f.pixels[size_t(40) * 320 + 30], 0x00FF00u);
    }
}

TEST_F(HostOnX, InjectedClickReachesTheWindowUnderThePointer) {
    CXTestWindow win(server->Display(), 50, 60, 80, 50);
    ASSERT_TRUE(win.Ok());
    auto injector = CreateXInjector(server->Display().c_str());
    ASSERT_NE(injector, nullptr);
    // The motion uses screen coordinates (67, 83). The button events carry no position and act
    // where the pointer was left, which the window at (50, 60) reports as (17, 23).
    injector->Inject({InputEvent::Motion, 50 + 17, 60 + 23, 0, 0, false});
    injector->Inject({InputEvent::Button, 0, 0, 1, 0, true});
    injector->Inject({InputEvent::Button, 0, 0, 1, 0, false});
    const auto click = win.NextPress();
    ASSERT_TRUE(click.has_value());
    EXPECT_EQ(click->x, 17);
    EXPECT_EQ(click->y, 23);
    EXPECT_EQ(click->button, 1);
}

// The host with both X seams: a click sent while input is refused never
// arrives; the first press the window sees is the one sent after the gate
// opened.
TEST_F(HostOnX, HostClicksOnlyThroughAnOpenGate) {
    CXTestWindow win(server->Display(), 100, 100, 60, 60);
    ASSERT_TRUE(win.Ok());
    CHostChannels channels;
    IWinVNCImpl* host = CreateHost(&channels, CreateXCapture(server->Display().c_str()),
                                   CreateXInjector(server->Display().c_str()));
    ASSERT_NE(host, nullptr);
    auto click = [&](int x, int y) {
        // A press and then a release, each as a pointer message with the full button state.
        for (uint8_t buttons : {1, 0}) {
            const Bytes b = MakePointer(x, y, buttons);
            host->OnWmData(b.data(), int(b.size()));
        }
    };
    host->EnableInput(false);
    // This press would reach the window as (10, 10) and the later one as (40, 50), so the position
    // of the first press seen tells which of them got through.
    click(110, 110);
    host->EnableInput(true);
    click(140, 150);
    const auto first = win.NextPress();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->x, 40);
    EXPECT_EQ(first->y, 50);
    host->Release();
}

}  // namespace
