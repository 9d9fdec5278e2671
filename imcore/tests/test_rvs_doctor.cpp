// The knowledge assistant: the scene-list download against a loopback knowledge base (its
// retries, time stamps and the set published whole), the desktop scan's rules, the window's
// drag strip, lookups and menu, and the X11 scanner on a private X server.
#include <QTest>

#include <QMimeData>
#include <xcb/xcb.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include "DesktopScanner.h"
#include "DlgRvsDisplay.h"
#include "ImStoreFixture.h"
#include "RvsDoctorWnd.h"
#include "SceneList.h"
#include "TalkhubTestSupport.h"
#include "httppeers/HttpPeers.h"
#include "qzui/controls/CustomMenu.h"
#include "srvlink/DBManager.h"
#include "xvfb/Xvfb.h"

using namespace talkhub;
using namespace talkhub::history;
using qz::testpeers::HttpMessage;
using qz::testpeers::HttpReply;
using qz::testpeers::LoopbackHttpServer;

namespace {

// Checks the knowledge assistant from the downloaded page to the scene it picks. SceneStore gives
// each test a copied structure store already holding scene S00 and stamp 100, plus a loopback
// server with scripted replies; DoctorWindow adds a window whose desktop is a table and whose host
// calls are recorded. The download runs on a thread of its own, so a test joins it before reading
// the results, and a window test must also process events before the new scenes count. The last
// test runs the real scanner on windows made by a second X client.
const char kPage[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<scenelist update_time="200">
  <scene code="S02" name="合同" caption="Contract;Offer" url="https://crm.loopback/deals" appname="crm.exe"/>
  <scene code="S01" name="Invoices" caption="Invoice" url="" appname="Calc.EXE"/>
  <scene code="S03" name="no match texts"/>
</scenelist>)";

class SceneStore : public ::testing::Test {
protected:
    void SetUp() override {
        thtest::App();
        path = folder.Path() + "/structural.db";
        // copy_file fails when the target exists, so a test that calls SetUp again must remove the
        // old file first.
        std::filesystem::copy_file(std::string(QZ_TEMPLATE_DB_DIR) + "/structural.db", path);
        store = CDBManager::GetInstance();
        ASSERT_TRUE(store->ConnectStructDb(path));
        tagRvsScene old;
        old.scenecode = u"S00", old.scenename = u"kept", old.captionmatch = u"Old";
        ASSERT_TRUE(store->UpdateRvsScene(old));
        // Stamp() reads the same pair 2, 1. The value 100 lies below the page's 200, so that page
        // counts as new, while a page stamped 100 does not.
        ASSERT_TRUE(store->UpdateTimeStamp(2, 1, 100));
    }
    void TearDown() override { thtest::ResetGlobals(); }

    // The server answers the replies in turn, the last one again when they run out.
    void Serve(std::vector<std::string> bodies) {
        // The replies are captured by value because the handler runs long after Serve has
        // returned.
        server.SetHandler([this, bodies](const HttpMessage& m) {
            requests.push_back(m.target);
            ++hits;
            HttpReply r;
            // The target is pushed first, so the size is at least 1. With three replies the fifth
            // request gives min(5, 3) - 1 = 2, the last one. An empty list would wrap the index
            // round, so pass at least one reply.
            const size_t i = std::min(requests.size(), bodies.size()) - 1;
            // The text "404" stands for a status and is not sent as a body.
            if (bodies[i] == "404") r.status = 404;
            else r.body = bodies[i];
            return r;
        });
    }
    // The codes keep the order in which the store returns them, and the expected lists compare
    // that order too: S01 before S02, although the page names S02 first.
    std::vector<std::u16string> StoredCodes() {
        std::vector<tagRvsScene> scenes;
        store->SelectRvsSceneList(scenes);
        std::vector<std::u16string> codes;
        for (const auto& s : scenes) codes.push_back(s.scenecode);
        return codes;
    }
    unsigned long Stamp() {
        // Starting from 0 makes a read that finds nothing differ from both 100 and 200.
        unsigned long t = 0;
        store->GetTimeStamp(2, 1, &t);
        return t;
    }

    imstore::TempFolder folder;
    std::string path;
    CDBManager* store = nullptr;
    LoopbackHttpServer server;
    std::vector<std::string> requests;  // written on the server's thread, read after Join
    std::atomic<size_t> hits{0};
};

TEST(ScenePage, ReadThroughItsPaths) {
    const auto page = ReadScenePage(kPage);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->updateTime, 200u);
    ASSERT_EQ(page->scenes.size(), 3u);
    EXPECT_EQ(page->scenes[0].scenename, u"合同");
    EXPECT_EQ(page->scenes[0].captionmatch, u"Contract;Offer");
    EXPECT_EQ(page->scenes[1].appnamematch, u"Calc.EXE");
    // An attribute left out of the page reads as empty text and does not reject the scene.
    EXPECT_EQ(page->scenes[2].urlmatch, u"");
    struct Case {
        const char* xml;
        bool parsed;
        std::optional<uint32_t> stamp;
        size_t scenes;
    };
    // A page that cannot be parsed gives no result at all, while a bad or absent stamp leaves only
    // updateTime empty and keeps the scenes. Under another root element neither the stamp nor the
    // scenes are found.
    for (const Case& c : std::vector<Case>{
             {"", false, {}, 0},
             {"<html><body>login", false, {}, 0},
             {"<scenelist><scene code='a'/></scenelist>", true, {}, 1},
             {"<scenelist update_time='x12'/>", true, {}, 0},
             {"<scenelist update_time='99999999999'/>", true, {}, 0},  // beyond the store's stamp
             {"<other update_time='5'><scene code='a'/></other>", true, {}, 0},
         }) {
        const auto p = ReadScenePage(c.xml);
        ASSERT_EQ(bool(p), c.parsed) << c.xml;
        if (!p) continue;
        EXPECT_EQ(p->updateTime, c.stamp) << c.xml;
        EXPECT_EQ(p->scenes.size(), c.scenes) << c.xml;
    }
}

TEST_F(SceneStore, RetriesStampsAndPublishes) {
    ASSERT_TRUE(server.Start());
    struct Case {
        const char* name;
        std::vector<std::string> bodies;
        size_t requests, pauses;
        std::vector<std::u16string> stored;
        unsigned long stamp;
    };
    // The first "200" in the page is the stamp itself, so this changes nothing else.
    const std::string same = std::string(kPage).replace(std::string(kPage).find("200"), 3, "100");
    // 18 is the length of the attribute with its leading space, so the root element stays well
    // formed.
    const std::string noStamp = std::string(kPage).replace(std::string(kPage).find(" update_time=\"200\""), 18, "");
    // The first failure is retried at once; a pause follows the second and the third. Two failures
    // and a good page thus give one pause, three failures give two.
    for (const Case& c : std::vector<Case>{
             {"bad twice then good", {"404", "<broken", kPage}, 3, 1, {u"S00", u"S01", u"S02", u"S03"}, 200},
             {"three bad", {"404"}, 3, 2, {u"S00"}, 100},
             {"update_time equal", {same}, 1, 0, {u"S00"}, 100},
             {"update_time absent", {noStamp}, 1, 0, {u"S00"}, 100},
         }) {
        // The framework has already run SetUp once, so even the first row begins by taking that
        // store down.
        TearDown();  // a fresh store per case
        std::filesystem::remove(path);
        SetUp();
        // The handler picks its reply by the size of this list, so it must be empty before each
        // row for the first reply to come first.
        requests.clear();
        Serve(c.bodies);
        std::atomic<int> pauses = 0;
        SceneSetPtr published;
        {
            CSceneListLoader loader([&](std::chrono::milliseconds ms) {
                EXPECT_EQ(ms.count(), 2500);
                ++pauses;
            });
            loader.Start(server.Url("/scenes"), store, [&](SceneSetPtr set) { published = set; });
            // The handler's list and the published set are plain variables filled during the
            // download; they may be read only after this.
            loader.Join();
        }
        EXPECT_EQ(requests.size(), c.requests) << c.name;
        EXPECT_EQ(pauses.load(), int(c.pauses)) << c.name;
        EXPECT_EQ(StoredCodes(), c.stored) << c.name;
        EXPECT_EQ(Stamp(), c.stamp) << c.name;
        ASSERT_TRUE(published) << c.name;  // the maps are rebuilt from the store in every case
        // With an equal or absent stamp the set holds the single stored scene, not the three of
        // the page.
        EXPECT_EQ(published->scenes.size(), c.stored.size()) << c.name;
    }
}

// The second request goes out without a pause, so seeing two hits means the loader is at or just
// before its first 2.5 s wait. Stop must end that wait and prevent a third request.
TEST_F(SceneStore, StopCutsThePauseShort) {
    ASSERT_TRUE(server.Start());
    Serve({"404"});
    const auto started = std::chrono::steady_clock::now();
    {
        CSceneListLoader loader;  // its own clock: 2.5 s per pause unless stopped
        loader.Start(server.Url("/scenes"), store, {});
        while (hits < 2) std::this_thread::yield();
        loader.Stop();
    }
    // Measured after the loader is destroyed, so the time its destructor takes counts too. The
    // limit of 2 s is shorter than a single pause.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
    EXPECT_LE(hits.load(), 2u);
}

TEST(DesktopRules, FrontWindowsAndPrograms) {
    const QString longCaption(300, u'x');
    const std::vector<tagTopWindow> desk = {
        {1, "Menu bar", true, false, true, 0},  // kept on top: skipped
        {2, "Hidden", false, false, false, 0},
        {3, "Minimised", true, true, false, 0},
        {4, "", true, false, false, 0},
        {5, longCaption, true, false, false, 0},
        {6, "Editor", true, false, false, 0},
        {9, "Assistant", true, false, true, 0},  // the stop mark
        {7, "Behind", true, false, false, 0},
    };
    // Windows 1 to 4 drop out as topmost, hidden, minimised and without caption; 5 and 6 stay.
    // Window 9 is topmost as well, yet it must end the walk rather than be skipped, or 7 would be
    // added.
    const auto front = FrontWindows(desk, 9);
    ASSERT_EQ(front.size(), 2u);
    EXPECT_EQ(front[0].id, 5u);
    EXPECT_EQ(front[0].caption.size(), kCaptionLength);
    EXPECT_EQ(front[1].id, 6u);
    // Now 9 is skipped like any topmost window, which leaves 5, 6 and 7.
    EXPECT_EQ(FrontWindows(desk, 0).size(), 3u);  // no stop mark: to the end
    EXPECT_EQ(ProgramFromExePath("/usr/lib/Office/Calc.EXE"), "calc.exe");
    // Linux adds " (deleted)" to the link of a running program whose file was removed or replaced;
    // the suffix must go or the name would match no scene.
    EXPECT_EQ(ProgramFromExePath("/opt/crm/crm (deleted)"), "crm");
    EXPECT_EQ(ProgramFromExePath("crm"), "crm");
}

// The desktop as a test lays it out.
class TableDesktop : public IDesktopScanner {
public:
    std::vector<tagTopWindow> windows;
    std::map<uint64_t, QString> programs;
    std::vector<tagBrowserPage> pages;
    std::vector<tagTopWindow> TopLevelWindows() override { return windows; }
    // An id without an entry gives an empty program name, so such a window is judged by its
    // caption alone.
    QString ProgramOf(const tagTopWindow& w) override { return programs[w.id]; }
    bool GetIeList(std::vector<tagBrowserPage>& out) override {
        out = pages;
        return !pages.empty();
    }
};

// Inherits the prepared store, so a new window starts with S00 before anything is downloaded.
class DoctorWindow : public SceneStore {
protected:
    std::unique_ptr<CRvsDoctorWnd> Make(TableDesktop*& desk) {
        auto scanner = std::make_unique<TableDesktop>();
        // The window takes ownership of the scanner below; the test keeps this plain pointer to
        // change the desktop, and it is valid only while the window lives.
        desk = scanner.get();
        tagDoctorHost host;
        // Evaluated when the window asks, so the server may be started after Make is called. The
        // final slash is cut off.
        host.knowledgeBase = [this] { return QString::fromStdString(server.Url("/")).chopped(1); };
        host.store = store;
        host.setShown = [this](int v) { shown.push_back(v); };
        host.showMain = [this] { ++mains; };
        host.exitApp = [this] { ++exits; };
        // A fixed work area keeps the expected positions independent of the real screen.
        host.workArea = [] { return QRect(0, 0, 1600, 900); };
        return std::make_unique<CRvsDoctorWnd>(host, std::move(scanner), [](std::chrono::milliseconds) {});
    }
    std::vector<int> shown;
    int mains = 0, exits = 0;
};

TEST_F(DoctorWindow, ShownLoadsTheListAndLooksUpTheFrontWindow) {
    ASSERT_TRUE(server.Start());
    Serve({kPage});
    TableDesktop* desk = nullptr;
    auto wnd = Make(desk);
    EXPECT_TRUE(wnd->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(wnd->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_NEAR(wnd->windowOpacity(), 180 / 255.0, 0.01);
    wnd->setGeometry(1200, 80, 93, 23);
    const SceneSetPtr before = wnd->Scenes();
    wnd->show();  // starts the download
    // Waits for the download thread alone; its result is still queued for the UI thread, as the
    // unchanged set below shows.
    wnd->Join();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("method=rvservice2Qz"), std::string::npos);
    EXPECT_EQ(wnd->Scenes(), before);  // not before the UI thread takes it
    QCoreApplication::processEvents();
    // The stored S00 and the three scenes of the page.
    ASSERT_EQ(wnd->Scenes()->scenes.size(), 4u);
    EXPECT_FALSE(wnd->mask().isEmpty());

    // The front window and its program decide; topmost ones and the assistant's own stop mark.
    // (ids far from the offscreen platform's own window numbers)
    desk->windows = {{1001, "Panel", true, false, true, 0}, {1002, "Invoice 7 - Calc", true, false, false, 0},
                     {1003, "Offer Contract", true, false, false, 0}};
    // The page writes this program as Calc.EXE; the match ignores case. Caption and program both
    // speak for S01.
    desk->programs[1002] = "calc.exe";
    EXPECT_EQ(wnd->GetLocalScene(), "S01");
    // Takes out window 1002, so 1003 comes to the front, and its caption holds both pieces of S02.
    desk->windows.erase(desk->windows.begin() + 1);
    EXPECT_EQ(wnd->GetLocalScene(), "S02");
    // A browser page: its address and the front caption.
    desk->pages = {{"Deals", "browser", "Deals", "http://crm.loopback/deals/9", 1003}};
    EXPECT_EQ(wnd->GetLocalScene(), "S02");
    desk->windows.clear();
    desk->pages.clear();
    EXPECT_EQ(wnd->GetLocalScene(), "");
    wnd->Stop();
}

TEST_F(DoctorWindow, DragStripMovesAndAClickOpensTheDisplayBeside) {
    // The strip covers x from 0 to 21 of the 93 pixels; 22 is the first column that counts as a
    // click.
    for (const auto& [x, inStrip] : std::vector<std::pair<int, bool>>{{0, true}, {21, true}, {22, false}, {92, false}, {93, false}})
        EXPECT_EQ(InDoctorDragStrip(QPoint(x, 10), QSize(93, 23)), inStrip) << x;
    EXPECT_FALSE(InDoctorDragStrip(QPoint(5, 30), QSize(93, 23)));

    ASSERT_TRUE(server.Start());
    Serve({kPage});
    TableDesktop* desk = nullptr;
    auto wnd = Make(desk);
    wnd->setGeometry(1200, 80, 93, 23);
    wnd->show();
    wnd->Join();
    // Without this the lookup would still use the stored S00 and the caption would match nothing.
    QCoreApplication::processEvents();
    desk->windows = {{1003, "Offer Contract", true, false, false, 0}};

    // The strip: the window follows the mouse, no lookup.
    QTest::mousePress(wnd.get(), Qt::LeftButton, {}, QPoint(10, 10));
    // Built by hand to set the global position: pressed at (10, 10) inside the window and moved to
    // (1110, 190), the window must land at (1100, 180).
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(1110, 190), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(wnd.get(), &move);
    QTest::mouseRelease(wnd.get(), Qt::LeftButton, {}, QPoint(10, 10));
    QCoreApplication::processEvents();
    EXPECT_EQ(wnd->pos(), QPoint(1100, 180));
    EXPECT_EQ(wnd->Display(), nullptr);

    // Elsewhere: pressed, then the lookup opens the display at the assistant's quarter.
    QTest::mousePress(wnd.get(), Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_TRUE(wnd->Pressed());
    QTest::mouseRelease(wnd.get(), Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_FALSE(wnd->Pressed());
    QPointer<CDlgRvsDisplay> display = wnd->Display();
    ASSERT_TRUE(display);
    EXPECT_TRUE(display->isVisible());
    EXPECT_TRUE(display->windowTitle().contains(QString::fromUtf8("合同"))) << display->windowTitle().toStdString();
    EXPECT_EQ(display->geometry(), PlaceBesideAssistant(wnd->geometry(), display->geometry(), QRect(0, 0, 1600, 900)));
    // The assistant's centre lies in the top right quarter, so the display goes below with right
    // edges aligned. QRect's bottom right is the last pixel inside, here (1192, 202), so the
    // display's corner is (1192, 203).
    EXPECT_EQ(display->geometry().topRight(), wnd->geometry().bottomRight() + QPoint(0, 1));

    // Dragging while the display shows carries it along; a click only places it again.
    wnd->move(1000, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(display->geometry().topRight(), wnd->geometry().bottomRight() + QPoint(0, 1));
    // Moved away on purpose, so that the check below shows the window being placed again and not
    // just left where it was.
    display->move(0, 0);
    wnd->StartRvsScene("again");
    EXPECT_EQ(wnd->Display(), display.data());
    EXPECT_EQ(display->geometry().topRight(), wnd->geometry().bottomRight() + QPoint(0, 1));
    wnd->Stop();
}

TEST_F(DoctorWindow, DropsAndMenu) {
    TableDesktop* desk = nullptr;
    auto wnd = Make(desk);  // no server: the list stays as stored

    QMimeData text, image;
    text.setText(QString::fromUtf8("报销 流程"));
    image.setImageData(QImage(4, 4, QImage::Format_RGB32));
    EXPECT_FALSE(CRvsDoctorWnd::CanDrop(&image));
    EXPECT_FALSE(wnd->Drop(&image));
    EXPECT_EQ(wnd->Display(), nullptr);
    EXPECT_TRUE(CRvsDoctorWnd::CanDrop(&text));
    EXPECT_TRUE(wnd->Drop(&text));
    ASSERT_TRUE(wnd->Display());
    EXPECT_TRUE(wnd->Display()->isVisible());

    auto menu = wnd->MakeMenu();
    // The actions belong to the menu, so the menu must be held as long as this list is used.
    const QList<QAction*> items = menu->GetSafeHmenu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->data().toInt(), CRvsDoctorWnd::ID_HIDE);
    EXPECT_EQ(items[1]->data().toInt(), CRvsDoctorWnd::ID_SHOWMAIN);
    EXPECT_EQ(items[2]->data().toInt(), CRvsDoctorWnd::ID_EXITAPP);
    wnd->show();
    wnd->OnCommand(CRvsDoctorWnd::ID_HIDE);
    EXPECT_FALSE(wnd->isVisible());
    // Exactly one report: hiding tells the host 0, while the show() before it reports nothing.
    EXPECT_EQ(shown, std::vector<int>{0});
    wnd->OnCommand(CRvsDoctorWnd::ID_SHOWMAIN);
    wnd->OnCommand(CRvsDoctorWnd::ID_EXITAPP);
    EXPECT_EQ(mains, 1);
    EXPECT_EQ(exits, 1);
    wnd->Stop();
}

// Top-level windows made straight on the X server, with the properties a client sets.
struct XWindows {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    explicit XWindows(const std::string& display) {
        c = xcb_connect(display.c_str(), nullptr);
        // The screen data belongs to the connection and is valid until it is closed.
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    }
    ~XWindows() { xcb_disconnect(c); }
    xcb_atom_t Atom(const char* name) {
        // The 0 asks the server to create the atom if it does not exist yet. The reply is
        // allocated by xcb and must be freed by the caller.
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
        const xcb_atom_t a = r->atom;
        free(r);
        return a;
    }
    // New windows are stacked on top, so the order of the calls is the stacking from back to
    // front.
    xcb_window_t Make(const std::string& caption, bool map, bool above = false) {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8,
                            caption.size(), caption.data());
        // The test's own process id lets the scanner find a real program for the window.
        const uint32_t pid = getpid();
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (above) {
            const xcb_atom_t state = Atom("_NET_WM_STATE_ABOVE");
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &state);
        }
        if (map) xcb_map_window(c, w);
        xcb_aux_sync();
        return w;
    }
    // The server handles one connection's requests in order, so a reply here means all earlier
    // ones are done. The scanner uses another connection and could otherwise miss a window.
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
};

TEST(X11Desktop, RootStackingWithoutAWindowManager) {
    qztest::CXvfb xvfb;
    if (!xvfb.Ok()) GTEST_SKIP() << xvfb.Error();
    XWindows x(xvfb.Display());
    const xcb_window_t back = x.Make("Back window", true);
    const xcb_window_t hidden = x.Make("Never mapped", false);
    const xcb_window_t self = x.Make("Assistant", true);
    const xcb_window_t front = x.Make("Invoice 前", true);
    const xcb_window_t panel = x.Make("Panel", true, true);
    auto scanner = MakeX11DesktopScanner(xvfb.Display().c_str());
    ASSERT_TRUE(scanner);
    const auto all = scanner->TopLevelWindows();
    // At least, not exactly, five: the list includes the unmapped window and may hold others of
    // the server.
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(all[0].id, panel);  // front first
    EXPECT_TRUE(all[0].topmost);
    const auto seen = FrontWindows(all, self);
    // The panel is skipped as topmost and the assistant ends the walk, so the back window is not
    // reached.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, front);
    EXPECT_EQ(seen[0].caption, QString::fromUtf8("Invoice 前"));
    EXPECT_EQ(seen[0].pid, uint32_t(getpid()));
    EXPECT_EQ(scanner->ProgramOf(seen[0]), "talkhub_core_tests");
    const auto behind = FrontWindows(all, 0);
    EXPECT_TRUE(std::none_of(behind.begin(), behind.end(), [&](const tagTopWindow& w) { return w.id == hidden; }));
    EXPECT_EQ(behind.back().id, back);
    // Starts with one entry to show that the call empties the list even when it returns false.
    std::vector<tagBrowserPage> pages(1);
    EXPECT_FALSE(scanner->GetIeList(pages));
    EXPECT_TRUE(pages.empty());
}

}  // namespace
