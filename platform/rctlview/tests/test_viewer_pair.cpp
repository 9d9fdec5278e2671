// A host and a viewer joined by an in-memory pair of channels over a synthetic screen.
#include <gtest/gtest.h>

#include <QTest>

#include <thread>

#include "Viewer.h"
#include "ViewerPeers.h"
#include "rctlfakes/RctlFakes.h"

using namespace rctl;
using qztest::CHostChannels;
using qztest::CRecordingInjector;
using qztest::CSyntheticScreen;
using qztest::CViewerChannels;
using qztest::WaitUntil;

namespace {

// Joins a real host and a real viewer through in-memory channels, with a synthetic 300x200 screen
// at one end and an input recorder at the other. Screen changes travel from host to viewer and are
// compared as pixels; mouse and key events sent to the window travel back and are compared as
// recorded events. Results that need the other side are awaited with WaitUntil, which runs the Qt
// event loop, or with the recorder's WaitFor. The tests after the fixture's own use a viewer
// without a host.
class ViewerPair : public ::testing::Test {
protected:
    ViewerPair() : screen(300, 200) {
        HostOptions opts;
        opts.minInterval = std::chrono::milliseconds(0);
        host = CreateHost(&hostSide, screen.Source(), rec.Injector(), opts);
        // The viewer sends its first request while it is being created, so the host and these two
        // hooks have to be in place before that.
        viewerSide.onRefresh = [this](const uint8_t* d, int n) { host->OnRefreshData(d, n); };
        viewerSide.onWm = [this](const uint8_t* d, int n) { host->OnWmData(d, n); };
        viewer = static_cast<CViewer*>(CreateVNCViewerImpl(&viewerSide));
        // Needs the viewer pointer, so it is set after creation, but before the host starts
        // sending.
        hostSide.onRefresh = [this](const uint8_t* d, int n) { viewer->OnRefreshData(d, n); };
        host->StartSend();
    }
    ~ViewerPair() override {
        // The host goes first because its channel calls into the viewer.
        host->Release();
        viewer->Release();
    }

    // The screen as the viewer should show it at a level.
    std::vector<uint32_t> Expected(int level) {
        const Frame f = screen.Snapshot();
        std::vector<uint32_t> out(f.pixels.size());
        uint8_t packed[3];
        for (size_t i = 0; i < out.size(); ++i) {
            // Packing and unpacking gives the same colour loss as the wire format, so the
            // comparison can be exact at lossy levels too.
            PackPixel(f.pixels[i], level, packed);
            out[i] = UnpackPixel(packed, level);
        }
        return out;
    }
    bool Shows(const std::vector<uint32_t>& expected) {
        int w, h;
        return viewer->Picture(w, h) == expected;
    }

    CSyntheticScreen screen;
    CHostChannels hostSide;
    CViewerChannels viewerSide;
    CRecordingInjector rec;
    IWinVNCImpl* host = nullptr;
    CViewer* viewer = nullptr;
};

TEST_F(ViewerPair, PictureFollowsTheScreenAtEachLevel) {
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Shows(Expected(kQualityNormal)); }));
    // level, largest error of a colour channel at that depth
    for (auto [level, bound] : {std::pair{kQualityLow, 63}, {kQualityHigh, 0}, {kQualityNormal, 7}}) {
        SCOPED_TRACE(int(level));
        viewer->SetQualityLevel(level);
        // The colour differs from round to round, so each level has a real change to send.
        screen.Fill(10, 10, 100, 30, 0x3366CC + level);
        const auto expected = Expected(level);
        ASSERT_TRUE(WaitUntil([&] { return Shows(expected); }));
        const Frame f = screen.Snapshot();
        // The viewer already matches expected exactly; this measures how far that picture is from
        // the true screen.
        int worst = 0;
        for (size_t i = 0; i < f.pixels.size(); ++i)
            for (int s : {0, 8, 16})
                worst = std::max(
                    worst, std::abs(int(f.pixels[i] >> s & 0xFF) - int(expected[i] >> s & 0xFF)));
        EXPECT_LE(worst, bound);
    }
    const Frame f = screen.Snapshot();
    // Nothing on the screen changes from here on: the exact pixels have to come from the level
    // change alone.
    viewer->SetQualityLevel(kQualityHigh);
    ASSERT_TRUE(WaitUntil([&] { return Shows(f.pixels); })) << "lossless at the high level";
    viewer->SetQualityLevel(9);  // no such level: nothing is asked
    EXPECT_TRUE(WaitUntil([&] { return Shows(f.pixels); }));
}

TEST_F(ViewerPair, WindowPaintsThePictureScaledToFit) {
    screen.Fill(0, 0, 150, 200, 0xFF0000);
    screen.Fill(150, 0, 150, 200, 0x0000FF);
    // The high level is lossless, so the painted colours can be compared exactly.
    viewer->SetQualityLevel(kQualityHigh);
    ASSERT_TRUE(WaitUntil([&] { return Shows(screen.Snapshot().pixels); }));
    CViewWidget* w = viewer->Widget();
    w->resize(600, 600);
    ASSERT_TRUE(WaitUntil([&] { return w->size() == QSize(600, 600); }));
    // 300x200 doubles to 600x400, which leaves bars of 100 above and below.
    EXPECT_EQ(w->PictureRect(), QRect(0, 100, 600, 400));
    const QImage shot = w->grab().toImage();
    // Window point (150, 300) is picture point (75, 100), in the red half; x = 450 is picture
    // column 225, in the blue one.
    EXPECT_EQ(shot.pixelColor(150, 300), QColor(0xFF, 0, 0));
    EXPECT_EQ(shot.pixelColor(450, 300), QColor(0, 0, 0xFF));
    EXPECT_EQ(shot.pixelColor(300, 50), QColor(0, 0, 0)) << "the rest is black";
}

TEST_F(ViewerPair, PointerAndKeysReachTheHostOnlyWhenAllowed) {
    ASSERT_TRUE(WaitUntil([&] { return Shows(Expected(kQualityNormal)); }));
    CViewWidget* w = viewer->Widget();
    w->resize(600, 400);  // twice the screen
    ASSERT_TRUE(WaitUntil([&] { return w->size() == QSize(600, 400); }));
    // The host's gate is opened first, so during the view-only part the viewer is the one holding
    // input back.
    host->EnableInput(true);

    viewer->SetViewOnly(true);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::keyClick(w, Qt::Key_A);
    EXPECT_TRUE(viewerSide.wm.All().empty()) << "view only sends nothing";

    viewer->SetViewOnly(false);
    // At twice the size, (200, 120) is (100, 60) on the host.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(200, 120));
    QTest::keyClick(w, Qt::Key_Return);
    QTest::keyClick(w, Qt::Key_B, Qt::ShiftModifier);
    // A click is two pointer messages, and the host makes a motion and a button event of each.
    const std::vector<InputEvent> expected = {
        {InputEvent::Motion, 100, 60, 0, 0, false},  // press
        {InputEvent::Button, 0, 0, 1, 0, true},
        {InputEvent::Motion, 100, 60, 0, 0, false},  // release
        {InputEvent::Button, 0, 0, 1, 0, false},
        {InputEvent::Key, 0, 0, 0, 0xFF0D, true},
        {InputEvent::Key, 0, 0, 0, 0xFF0D, false},
        {InputEvent::Key, 0, 0, 0, 0xFFE1, true},  // Shift, then the unshifted letter
        {InputEvent::Key, 0, 0, 0, 'b', true},
        {InputEvent::Key, 0, 0, 0, 'b', false},
        {InputEvent::Key, 0, 0, 0, 0xFFE1, false},
    };
    ASSERT_TRUE(rec.WaitFor(expected.size()));
    EXPECT_EQ(rec.Events(), expected);

    // With the host's gate closed the viewer still sends, and nothing is injected.
    host->EnableInput(false);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 10));
    host->EnableInput(true);
    QTest::mouseClick(w, Qt::RightButton, {}, QPoint(20, 20));
    // Four more events are the right click alone: motion and press, motion and release.
    ASSERT_TRUE(rec.WaitFor(expected.size() + 4));
    // (20, 20) halves to (10, 10). The refused left click would have shown up here as (5, 5), so
    // it was dropped and not merely delayed.
    EXPECT_EQ(rec.Events().at(expected.size()), (InputEvent{InputEvent::Motion, 10, 10, 0, 0, false}));
    EXPECT_EQ(rec.Events().at(expected.size() + 1), (InputEvent{InputEvent::Button, 0, 0, 3, 0, true}));
}

TEST_F(ViewerPair, KeysAndButtonsHeldWhenTheWindowLosesFocusAreLetGo) {
    ASSERT_TRUE(WaitUntil([&] { return Shows(Expected(kQualityNormal)); }));
    CViewWidget* w = viewer->Widget();
    host->EnableInput(true);
    QTest::keyPress(w, Qt::Key_Control);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
    // Three events: Control down, the motion, the left button down.
    ASSERT_TRUE(rec.WaitFor(3));
    QFocusEvent out(QEvent::FocusOut);
    // Delivered straight to the widget, so its handler has run on return and no real change of
    // focus is needed.
    QCoreApplication::sendEvent(w, &out);
    ASSERT_TRUE(rec.WaitFor(6));
    const auto events = rec.Events();
    // Keys are let go before buttons. Event 4 is the motion that comes with the button message,
    // which puts the button's release at 5.
    EXPECT_EQ(events[3], (InputEvent{InputEvent::Key, 0, 0, 0, 0xFFE3, false}));
    EXPECT_EQ(events[5], (InputEvent{InputEvent::Button, 0, 0, 1, 0, false}));
}

TEST_F(ViewerPair, WindowOperationsAndClosing) {
    CViewWidget* w = viewer->Widget();
    viewer->SetTitle(u"Schirm von Anna – 屏幕");
    // On the UI thread the viewer's window calls run at once, so no event loop is needed before
    // checking.
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Schirm von Anna – 屏幕"));
    viewer->SetFullScreen(true);
    EXPECT_FALSE(w->windowState() & Qt::WindowFullScreen) << "applied only by the next call";
    viewer->ApplyFullScreen();
    EXPECT_TRUE(w->windowState() & Qt::WindowFullScreen);
    viewer->SetFullScreen(false);
    viewer->ApplyFullScreen();
    EXPECT_FALSE(w->windowState() & Qt::WindowFullScreen);

    // Calls from another thread reach the window through the event loop.
    std::thread([&] { viewer->SetTitle(u"other"); }).join();
    // The thread has already ended by now: its call only queued the title and did not wait for the
    // UI thread.
    EXPECT_TRUE(WaitUntil([&] { return w->windowTitle() == "other"; }));

    EXPECT_EQ(viewerSide.Closed(), 0);
    w->close();
    // close() runs the close handler before it returns, so the notification has been counted
    // already.
    EXPECT_EQ(viewerSide.Closed(), 1);
}

TEST(ViewerFactory, NeedsANotifyAndTheUiThread) {
    EXPECT_EQ(CreateVNCViewerImpl(nullptr), nullptr);
    CViewerChannels channels;
    // Starts as non-null, so that the null checked below must have come from the call.
    IVNCViewerImpl* fromWorker = reinterpret_cast<IVNCViewerImpl*>(1);
    std::thread([&] { fromWorker = CreateVNCViewerImpl(&channels); }).join();
    EXPECT_EQ(fromWorker, nullptr);
    IVNCViewerImpl* v = CreateVNCViewerImpl(&channels);
    ASSERT_NE(v, nullptr);
    // It asks for the whole screen at once.
    ASSERT_EQ(channels.refresh.All().size(), 1u);
    EXPECT_EQ(channels.refresh.All()[0], MakeUpdateRequest(true));
    v->Release();
}

}  // namespace

namespace {

// Bytes and the release on a channel's thread: the window goes later, on the UI thread, and
// what was queued for it meanwhile does not touch the freed viewer.
TEST(ViewerThreads, ReleasedOnAnotherThreadWhileUpdatesAreQueued) {
    CViewerChannels channels;
    IVNCViewerImpl* v = CreateVNCViewerImpl(&channels);
    ASSERT_NE(v, nullptr);
    // Becomes null when the widget is destroyed, which makes the deletion visible without touching
    // the freed window.
    QPointer<QWidget> window = static_cast<CViewer*>(v)->Widget();
    // The main thread waits in join() and handles no events, so the resize, one repaint, the title
    // and the full-screen call are still queued when the viewer is freed. The tile adds no second
    // repaint, as one is already waiting.
    std::thread([&] {
        CTileEncoder enc;
        std::vector<uint32_t> px(64 * 64, 0x808080);
        Bytes msg = MakeScreenInfo(64, 64);
        v->OnRefreshData(msg.data(), int(msg.size()));
        enc.Encode(px.data(), 64, 0, 0, 64, 64, kQualityNormal, msg);
        v->OnRefreshData(msg.data(), int(msg.size()));
        v->SetTitle(u"late");
        v->ApplyFullScreen();
        v->Release();
    }).join();
    // Running the event loop delivers the queued calls and then the deletion.
    EXPECT_TRUE(WaitUntil([&] { return window.isNull(); }));
    // Release is the owner's own doing and does not count as the user closing the window.
    EXPECT_EQ(channels.Closed(), 0);
}

}  // namespace
