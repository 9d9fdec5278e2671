// Remote help on a private X server with both real libraries: the supporter's viewer shows the
// requester's screen, and its clicks reach a real X window only while control is handed over.

#include <QTest>

#include "RemoteHelpSupport.h"
#include "Viewer.h"
#include "xvfb/XTestWindow.h"
#include "xvfb/Xvfb.h"

using namespace chattest;

namespace {

// The real host, counting what reaches it on the input channel.
class CountingHost : public IWinVNCImpl {
public:
    CountingHost(IWinVNCImpl* host, std::atomic<int>& wm) : m_host(host), m_wm(wm) {}
    void Release() override {
        m_host->Release();
        delete this;
    }
    void StartSend() override { m_host->StartSend(); }
    void OnRefreshData(const uint8_t* d, int n) override { m_host->OnRefreshData(d, n); }
    void OnWmData(const uint8_t* d, int n) override {
        m_host->OnWmData(d, n);
        ++m_wm;
    }
    void EnableInput(bool allow) override { m_host->EnableInput(allow); }
    void SetOption10(int v) override { m_host->SetOption10(v); }
    void SetOption12(int v) override { m_host->SetOption12(v); }
    void SetQualityLevel(int l) override { m_host->SetQualityLevel(l); }

private:
    IWinVNCImpl* m_host;
    std::atomic<int>& m_wm;
};

TEST_F(RemoteHelpFixture, TheScreenAndTheClicksOnARealDisplay) {
    qztest::CXvfb server({{320, 240}});
    ASSERT_TRUE(server.Ok()) << server.Error();
    qztest::CXTestWindow win(server.Display(), 100, 80, 120, 90);
    ASSERT_TRUE(win.Ok());
    win.Paint();
    rctl::CViewer* viewer = nullptr;
    chatmsg::DesktopFactories f;
    const std::string display = server.Display();
    std::atomic<int> wmMessages{0};
    f.host = [display, &wmMessages](IWinVNCDllNotify* n) -> IWinVNCImpl* {
        IWinVNCImpl* host =
            rctl::CreateHost(n, rctl::CreateXCapture(display.c_str()), rctl::CreateXInjector(display.c_str()));
        return host ? new CountingHost(host, wmMessages) : nullptr;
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


    // The viewer shows the screen one to one; a click there is a click at the same place of
    // the screen. Each click waits until the requester's host has both of its messages.
    rctl::CViewWidget* widget = viewer->Widget();
    widget->resize(w, h);
    ASSERT_TRUE(PumpRoute([&] { return widget->PictureRect() == QRect(0, 0, w, h); }));
    const auto click = [&](QPoint at) {
        const int before = wmMessages;
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
        return PumpRoute([&] { return wmMessages >= before + 2; });
    };
    const auto handOver = [&] {
        const size_t before = Traced("A:1/25");
        requester->RemoteHelpPane()->OnButton(CDlgRemoteHelp::IDC_OK);
        return PumpRoute([&] { return State(requester) == 6 && Traced("A:1/25") > before; });
    };

    // State 4: a supporter that works its viewer anyway reaches nothing.
    supporter->DesktopRecvSession()->SetViewOnly(false);
    ASSERT_TRUE(click({110, 90}));
    // State 6: the click arrives, and it is the first one to.
    ASSERT_TRUE(handOver());
    ASSERT_TRUE(click({160, 140}));
    auto press = win.NextPress();
    ASSERT_TRUE(press.has_value());
    EXPECT_EQ(press->x, 60) << "the click of state 4 arrived";
    EXPECT_EQ(press->y, 60);
    EXPECT_EQ(press->button, 1);
    // Taken back (and the supporter never hears of it): state 4 again, nothing arrives.
    deliver = false;
    requester->RemoteHelpPane()->OnButton(CDlgRemoteHelp::IDC_OK);
    ASSERT_EQ(State(requester), 4);
    ASSERT_TRUE(click({130, 100}));
    deliver = true;
    ASSERT_TRUE(handOver());
    ASSERT_TRUE(click({180, 150}));
    press = win.NextPress();
    ASSERT_TRUE(press.has_value());
    EXPECT_EQ(press->x, 80) << "the click after control was taken back arrived";
    EXPECT_EQ(press->y, 70);

    requester->RemoteHelpPane()->OnButton(CDlgRemoteHelp::IDC_CANCEL);
    EXPECT_TRUE(PumpRoute([&] { return !supporter->DesktopRecvSession(); }));
}

}  // namespace
