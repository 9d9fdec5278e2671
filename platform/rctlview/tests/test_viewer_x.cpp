// Host and viewer on a private Xvfb server: the picture is the X screen, and clicks reach a
// real X window only while the host allows input.
#include <gtest/gtest.h>

#include <QTest>

#include "Viewer.h"
#include "ViewerPeers.h"
#include "rctlfakes/RctlFakes.h"
#include "xvfb/XTestWindow.h"
#include "xvfb/Xvfb.h"

using namespace rctl;
using qztest::CHostChannels;
using qztest::CViewerChannels;
using qztest::CXTestWindow;
using qztest::CXvfb;
using qztest::WaitUntil;

namespace {

// Wires a host and a viewer back to back through plain callbacks, with no network between them,
// then checks the two directions in turn. First the viewer's picture has to equal a grab of the X
// root, then two clicks are sent and the position of the first one to arrive tells whether the
// gate held.
TEST(ViewerOnX, ShowsTheXScreenAndClicksThroughTheGate) {
    CXvfb server({{320, 240}});
    ASSERT_TRUE(server.Ok()) << server.Error();
    CXTestWindow win(server.Display(), 100, 80, 120, 90);
    ASSERT_TRUE(win.Ok());
    win.Paint();

    CHostChannels hostSide;
    CViewerChannels viewerSide;
    IWinVNCImpl* host = CreateHost(&hostSide, CreateXCapture(server.Display().c_str()),
                                   CreateXInjector(server.Display().c_str()));
    ASSERT_NE(host, nullptr);
    viewerSide.onRefresh = [&](const uint8_t* d, int n) { host->OnRefreshData(d, n); };
    viewerSide.onWm = [&](const uint8_t* d, int n) { host->OnWmData(d, n); };
    auto* viewer = static_cast<CViewer*>(CreateVNCViewerImpl(&viewerSide));
    hostSide.onRefresh = [&](const uint8_t* d, int n) { viewer->OnRefreshData(d, n); };
    // The exact comparison with the root grab needs this level: the two lower ones drop colour
    // bits.
    viewer->SetQualityLevel(kQualityHigh);
    host->StartSend();

    int w, h;
    std::vector<uint32_t> root;
    ASSERT_TRUE(win.GrabRoot(w, h, root));
    // Pixel (40, 30) of a window placed at (100, 80) is screen pixel (140, 110), so this proves
    // the window is painted before the viewer is compared.
    EXPECT_EQ(root[size_t(80 + 30) * w + 100 + 40], CXTestWindow::PatternAt(40, 30));
    ASSERT_TRUE(WaitUntil([&] {
        int vw, vh;
        return viewer->Picture(vw, vh) == root && vw == w && vh == h;
    }));

    CViewWidget* widget = viewer->Widget();
    widget->resize(320, 240);
    // With the picture at 1:1 from the corner, widget points are screen points.
    ASSERT_TRUE(WaitUntil([&] { return widget->PictureRect() == QRect(0, 0, 320, 240); }));
    host->EnableInput(false);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(110, 90));
    host->EnableInput(true);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(160, 140));
    // Screen (110, 90) would be (10, 10) in the window and (160, 140) is (60, 60), so a leaked
    // first click would show up here.
    const auto press = win.NextPress();
    ASSERT_TRUE(press.has_value());
    EXPECT_EQ(press->x, 60) << "the refused click never arrived";
    EXPECT_EQ(press->y, 60);
    EXPECT_EQ(press->button, 1);

    host->Release();
    viewer->Release();
}

}  // namespace
