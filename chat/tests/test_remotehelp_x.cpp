// Remote help on a private X server with both real libraries: the supporter's viewer shows the
// requester's screen.

#include "RemoteHelpSupport.h"
#include "Viewer.h"
#include "xvfb/XTestWindow.h"
#include "xvfb/Xvfb.h"

using namespace chattest;

namespace {

TEST_F(RemoteHelpFixture, TheScreenOnARealDisplay) {
    qztest::CXvfb server({{320, 240}});
    ASSERT_TRUE(server.Ok()) << server.Error();
    qztest::CXTestWindow win(server.Display(), 100, 80, 120, 90);
    ASSERT_TRUE(win.Ok());
    win.Paint();
    rctl::CViewer* viewer = nullptr;
    chatmsg::DesktopFactories f;
    const std::string display = server.Display();
    f.host = [display](IWinVNCDllNotify* n) {
        return rctl::CreateHost(n, rctl::CreateXCapture(display.c_str()), rctl::CreateXInjector(display.c_str()));
    };
    f.viewer = [&viewer](IVNCViewerDllNotify* n) {
        viewer = static_cast<rctl::CViewer*>(CreateVNCViewerImpl(n));
        return viewer;
    };
    chatmsg::SetDesktopFactories(f);
    OpenBoth();
    // The sessions end before the X server does, whatever happens.
    struct Ender {
        CDlgMsg* a;
        CDlgMsg* b;
        ~Ender() {
            a->HangupDesktopCall(false);
            b->HangupDesktopCall(false);
        }
    } ender{requester, supporter};
    Connect();
    ASSERT_TRUE(viewer);
    // Full colour, once the input channel (which carries the request) stands.
    ASSERT_TRUE(PumpRoute([&] { return supporter->DesktopRecvSession()->WmChannel().IsConnected(); }));
    viewer->SetQualityLevel(rctl::kQualityHigh);

    int w = 0, h = 0;
    std::vector<uint32_t> root;
    ASSERT_TRUE(win.GrabRoot(w, h, root));
    ASSERT_TRUE(PumpRoute([&] {
        int vw = 0, vh = 0;
        return viewer->Picture(vw, vh) == root && vw == w && vh == h;
    }, 15000));

    requester->RemoteHelpPane()->OnButton(CDlgRemoteHelp::IDC_CANCEL);
    EXPECT_TRUE(PumpRoute([&] { return !supporter->DesktopRecvSession(); }));
}

}  // namespace
