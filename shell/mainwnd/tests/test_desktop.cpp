// The main window's desktop behaviours: hot keys, notices, edge docking and the small
// handlers.
#include <gtest/gtest.h>

#include <QTest>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "LogSecrets.h"
#include "MainFixture.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZSystem.h"
#include "qzbase/QZText.h"
#include "qzmain/EdgeDock.h"
#include "qzplatform/HiddenWindow.h"
#include "skin/TaskbarNotifier.h"

using namespace qzmaintest;
using qzmain::DockRect;
using qzmain::DockState;

namespace {

// Takes hot-key registrations and refuses or grants them.
struct RecordingRegistrar : QZ_Base::IHotKeyRegistrar {
    struct Reg {
        int id;
        uint32_t modifiers, key;
    };
    // The request is recorded before the answer is chosen, so refused attempts appear in regs too.
    // With grant at its default of false every key is refused.
    int Register(uintptr_t, int id, uint32_t modifiers, uint32_t key) override {
        std::lock_guard<std::mutex> g(lock);
        regs.push_back({id, modifiers, key});
        return grant ? 1 : 0;
    }
    int Unregister(uintptr_t, int id) override {
        std::lock_guard<std::mutex> g(lock);
        unregs.push_back(id);
        return 1;
    }
    std::mutex lock;
    std::vector<Reg> regs;
    std::vector<int> unregs;
    bool grant = false;
};

class Desktop : public MainFixture {
protected:
    void SetUp() override {
        MainFixture::SetUp();
        QZ_Base::SetHotKeyRegistrar(&registrar);
        // Set after the base SetUp and before a test calls Open(), so the window is built with it.
        // The kept pointers do not own the notifiers; they let a test count how many were made.
        env.notifierMade = [this](QWidget* n) {
            auto* notifier = static_cast<CTaskbarNotifier*>(n);
            notifier->SetManualTimers(true);
            notifiers.push_back(notifier);
        };
    }
    void TearDown() override {
        // The window is destroyed while the registrar is still installed. Only then is the global
        // pointer cleared, which must happen before the registrar, a member of this fixture, goes
        // away.
        MainFixture::TearDown();
        QZ_Base::SetHotKeyRegistrar(nullptr);
    }
    // The file name is appended without a separator, so the folder is expected to end in one.
    std::u16string UserConfig() {
        std::u16string folder;
        app->Paramter().Query(QZ_PARAM_USERFOLDER, nullptr, &folder);
        return folder + u"config.ini";
    }
    RecordingRegistrar registrar;
    std::vector<CTaskbarNotifier*> notifiers;
};

tagNotifier Notice(int kind, const QString& text) {
    tagNotifier r;
    r.nType = kind;
    r.strTitle = QStringLiteral("title");
    r.strText = text;
    r.dwStayTime = 3000;
    return r;
}

}  // namespace

// Opening the window already attempts the registrations, so regs is filled before the test does
// anything itself. Visibility is sampled after those refusals and must survive a second round with
// no registrar at all.
TEST_F(Desktop, RefusedHotKeysLeaveTheWindowAsItWas) {
    auto& w = Open();
    ASSERT_TRUE(w.SignedIn());
    // The three keys were asked for with their defaults (Alt+Z, Alt+X, Alt+A) and refused.
    ASSERT_EQ(registrar.regs.size(), 3u);
    EXPECT_EQ(registrar.regs[0].id, 1888);
    EXPECT_EQ(registrar.regs[0].modifiers, QZ_Base::kHotKeyAlt);
    EXPECT_EQ(registrar.regs[0].key, 90u);
    EXPECT_EQ(registrar.regs[1].key, 88u);
    EXPECT_EQ(registrar.regs[2].key, 65u);
    const bool shown = w.isVisible();
    // Without any registrar registration fails the same way.
    QZ_Base::SetHotKeyRegistrar(nullptr);
    w.InitRegHotKey();
    EXPECT_EQ(w.isVisible(), shown);
    EXPECT_TRUE(w.SignedIn());
}

TEST_F(Desktop, OnlyEmptyHotKeysTakeTheirDefaults) {
    auto& w = Open();
    tagServerInfo server;
    server.address = u"127.0.0.1";
    app->Paramter().Set(QZ_PARAM_SERVER, nullptr, &server);
    const std::u16string path = UserConfig();
    // "config.ini" is ten characters, so a longer path shows that a folder was really returned.
    // The same ten are cut off on the next line to get the folder to create.
    ASSERT_GT(path.size(), 10u);
    std::filesystem::create_directories(QZ_Base::UnicodeToUtf8(path.substr(0, path.size() - 10)));
    {
        // This writer is gone before InitRegHotKey() runs, and a new object reads the file
        // afterwards, so the checks do not rest on values held in this one.
        CIniFile ini(path);
        // The stored text ends in the key's decimal code: 011090 comes back below as key 90 with
        // Control and Shift, and is left as it is in the file.
        ini.SetStringKey(u"011090", u"ShowWindowKey", u"Setting");  // Ctrl+Shift+Z
        // The entry exists but is blank, and a blank entry is replaced: the default is both
        // registered and written back to the file.
        ini.SetStringKey(u"", u"FetchMsgKey", u"Setting");
        ini.SetStringKey(u"", u"SelScrKey", u"Setting");
    }
    // Drops the three refused attempts made during Open(), so that the count of three below
    // belongs to this call. The unregistrations are not cleared, which is why they are only
    // checked for a minimum.
    registrar.regs.clear();
    registrar.grant = true;
    w.InitRegHotKey();
    // Every id is let go first.
    EXPECT_GE(registrar.unregs.size(), 3u);
    CIniFile ini(path);
    EXPECT_EQ(ini.GetStringKeyValue(u"ShowWindowKey", u"Setting", u""), u"011090");
    EXPECT_EQ(ini.GetStringKeyValue(u"FetchMsgKey", u"Setting", u""), u"100188");
    EXPECT_EQ(ini.GetStringKeyValue(u"SelScrKey", u"Setting", u""), u"100165");
    ASSERT_EQ(registrar.regs.size(), 3u);
    EXPECT_EQ(registrar.regs[0].modifiers, QZ_Base::kHotKeyControl | QZ_Base::kHotKeyShift);
    EXPECT_EQ(registrar.regs[0].key, 90u);
    // A settings change with the hot-key flag registers them again.
    registrar.regs.clear();
    tagSettingChange change;
    change.flags[6] = 1;
    w.OnAppRefresh(&change);
    EXPECT_EQ(registrar.regs.size(), 3u);
}

TEST_F(Desktop, DeliveredHotKeys) {
    auto& w = Open();
    // Visibility is sampled only once timer 100 has stopped, so that a change during start-up is
    // not taken for the hot key's work.
    shelltest::PumpUntil([&] { return !w.IsTimerActive(100); }, 2000);
    const bool shown = w.isVisible();
    // The show key toggles the window.
    QCoreApplication::sendEvent(&w, new qzplat::CMessageEvent(qzmain::WM_QZ_HOTKEY, 1888, 0));
    EXPECT_NE(w.isVisible(), shown);
    // The fetch key without waiting messages toggles it back.
    const int fetch = CountIM(QZ_IM_FETCHMSG);
    // The two toggles cancel out: after 1888 and then 1889 the window is back at the sampled
    // visibility.
    w.OnWindowMessage(qzmain::WM_QZ_HOTKEY, 1889, 0);
    EXPECT_EQ(w.isVisible(), shown);
    // While the tray flashes it asks for the waiting message (3127) and leaves the window.
    tagStatusBlock rec{0, 2};
    w.OnWindowMessage(qzmain::WM_QZ_TRAY, 1, reinterpret_cast<intptr_t>(&rec));
    w.OnWindowMessage(qzmain::WM_QZ_HOTKEY, 1889, 0);
    // The request reaches the IM module through its message queue, so events are pumped until the
    // count moves. The equality after it then also rules out a second request by that time.
    shelltest::PumpUntil([&] { return CountIM(QZ_IM_FETCHMSG) > fetch; }, 2000);
    EXPECT_EQ(CountIM(QZ_IM_FETCHMSG), fetch + 1);
    EXPECT_EQ(w.isVisible(), shown);
}

TEST_F(Desktop, NoticesOneAtATime) {
    auto& w = Open();
    // Notice and reminder titles are the user's own: none reaches a log file.
    logsecrets::EveryLevel every({"qz"});
    tagNotifier first = Notice(5, QStringLiteral("first notice"));
    first.strTitle = QStringLiteral("Reminder-Title-Q1");
    EXPECT_EQ(w.OnWindowMessage(qzmain::WM_QZ_NOTICE, 0, reinterpret_cast<intptr_t>(&first)), 1);
    ASSERT_NE(w.Notifier(), nullptr);
    EXPECT_TRUE(w.Notifier()->IsShow());
    EXPECT_TRUE(w.Notifier()->m_wndRichEdit.toPlainText().contains(QStringLiteral("first notice")));
    // 3000 is the stay time that Notice() put in the record; it has to reach the slide unchanged.
    EXPECT_EQ(w.Notifier()->Slide().stayTime, 3000u);
    // Another that is not kind 7 is dropped while one shows.
    tagNotifier second = Notice(5, QStringLiteral("second"));
    second.strTitle = QStringLiteral("Notice-Title-Q2");
    // Dropped means neither shown nor kept: the call returns false and the queue stays at 0,
    // whereas a notice of kind 7 would be accepted and wait its turn.
    EXPECT_FALSE(w.ShowNotifierRecord(second));
    EXPECT_EQ(w.QueuedNotices(), 0u);
    EXPECT_FALSE(w.Notifier()->m_wndRichEdit.toPlainText().contains(QStringLiteral("second")));
    EXPECT_EQ(notifiers.size(), 1u);
    tagNotifier app = Notice(3, QStringLiteral("app"));
    app.strTitle = QStringLiteral("App-Title-Q3");
    w.ShowAppNotifier(app);
    // Each route has a title of its own, so a finding tells which one logged it: the notice shown,
    // the one dropped, or the application notice.
    EXPECT_EQ(logsecrets::Findings(logsecrets::ReadLogFolder(logsecrets::LogFolder()),
                                   {"Reminder-Title-Q1", "Notice-Title-Q2", "App-Title-Q3"}),
              std::vector<std::string>{});
}

// The first of three notices shows at once and the other two wait, so the queue holds 2. Each hide
// followed by a tick takes one off, giving 1 and then 0, and a last tick with nothing left ends
// the timer.
TEST_F(Desktop, KindSevenNoticesQueueAndShowInTurn) {
    auto& w = Open();
    for (const char* text : {"seven one", "seven two", "seven three"})
        EXPECT_TRUE(w.ShowNotifierRecord(Notice(7, QString::fromLatin1(text))));
    CTaskbarNotifier* n = w.Notifier();
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->m_wndRichEdit.toPlainText().contains(QStringLiteral("seven one")));
    EXPECT_EQ(w.QueuedNotices(), 2u);
    EXPECT_TRUE(w.IsTimerActive(qzmain::TIMER_NOTICES));
    // A tick while the first still shows changes nothing.
    w.OnTimer(qzmain::TIMER_NOTICES);
    EXPECT_EQ(w.QueuedNotices(), 2u);
    // Each tick after the notice has gone shows exactly the next one.
    const char* expected[] = {"seven two", "seven three"};
    for (const char* text : expected) {
        // The notifier runs on manual timers, so the test ends each notice itself before it sends
        // the tick.
        n->Hide();
        w.OnTimer(qzmain::TIMER_NOTICES);
        EXPECT_TRUE(n->IsShow());
        EXPECT_TRUE(n->m_wndRichEdit.toPlainText().contains(QString::fromLatin1(text)));
        EXPECT_FALSE(n->m_wndRichEdit.toPlainText().contains(QStringLiteral("seven one")));
    }
    EXPECT_EQ(w.QueuedNotices(), 0u);
    n->Hide();
    w.OnTimer(qzmain::TIMER_NOTICES);
    EXPECT_FALSE(w.IsTimerActive(qzmain::TIMER_NOTICES));
    EXPECT_FALSE(n->IsShow());
}

TEST_F(Desktop, ApplicationNoticeStaysWithoutAutoHide) {
    auto& w = Open();
    tagNotifier r = Notice(1, QStringLiteral("application notice"));
    // The notice of the first pass is not hidden, so the second pass also shows that an
    // application notice is accepted while another is up and takes the new stay time.
    for (bool autoHide : {true, false}) {
        app->m_autoHideTodoWnd = autoHide;
        w.OnWindowMessage(QZ_WND_APPNOTICE, 1, reinterpret_cast<intptr_t>(&r));
        ASSERT_NE(w.AppNotifier(), nullptr);
        EXPECT_TRUE(w.AppNotifier()->IsShow());
        // The record's own 3000 is overridden either way. Without auto-hide the stay is 20,000
        // times longer, which in practice leaves the notice up until it is closed.
        EXPECT_EQ(w.AppNotifier()->Slide().stayTime, autoHide ? 10000u : 200000000u);
        EXPECT_TRUE(w.AppNotifier()->m_wndRichEdit.toPlainText().contains(QStringLiteral("application notice")));
    }
    // The two notifiers are apart.
    EXPECT_EQ(w.Notifier(), nullptr);
}

// ---- docking ----

namespace {
const QSize kScreen(1280, 1024);
// The expected rectangles below follow from these values and the 1280 by 1024 screen: a side dock
// ends at 1024 - 30 = 994, and a hidden window leaves 2 in view. The saved height is not set here
// and keeps its initial value.
DockState Fresh() {
    DockState s;
    s.taskbarHeight = 30;
    s.edgeX = 2;
    s.edgeY = 2;
    return s;
}
}  // namespace

TEST(EdgeDock, SnappingAndHeights) {
    // Top: moved to the edge, neither stretched nor the saved height touched.
    DockState s = Fresh();
    DockRect r{100, 300, 375, 900};
    EXPECT_FALSE(qzmain::DockFixMoving(s, {200, 10}, kScreen, r));
    // The height of 600 is kept: the top goes to minus edgeY, which is -2, and the bottom to -2 +
    // 600 = 598.
    EXPECT_EQ(r, (DockRect{100, -2, 375, 598}));
    EXPECT_EQ(s.side, DockState::Top);
    EXPECT_FALSE(s.stretched);
    // 500 is what a fresh state starts with; the window's own 600 would appear here if docking at
    // the top saved it.
    EXPECT_EQ(s.savedHeight, 500);

    // Left, then straight to the right: the first saved height stays.
    s = Fresh();
    r = {100, 300, 375, 900};
    qzmain::DockFixMoving(s, {5, 400}, kScreen, r);
    // The width of 275 is kept with the left edge at 0, while the height grows from 600 to 996,
    // from -2 down to 994.
    EXPECT_EQ(r, (DockRect{0, -2, 275, 994}));
    EXPECT_EQ(s.side, DockState::Left);
    EXPECT_EQ(s.savedHeight, 600);
    // The rectangle is already stretched to 996 here. Saving the height again would lose the 600
    // that undocking must restore. The new left edge is 1280 - 275 = 1005.
    qzmain::DockFixMoving(s, {1270, 400}, kScreen, r);
    EXPECT_EQ(r, (DockRect{1005, -2, 1280, 994}));
    EXPECT_EQ(s.side, DockState::Right);
    EXPECT_EQ(s.savedHeight, 600);
    EXPECT_TRUE(s.stretched);

    // Away from every edge: the saved height comes back at the dragged place.
    r = {500, 300, 775, 1296};
    EXPECT_FALSE(qzmain::DockFixMoving(s, {600, 310}, kScreen, r));
    // Only the bottom changes: the dragged top of 300 plus the saved 600 gives 900.
    EXPECT_EQ(r, (DockRect{500, 300, 775, 900}));
    EXPECT_EQ(s.side, DockState::None);
    EXPECT_FALSE(s.stretched);

    // Undocking while a show runs asks for the hover timer to go.
    s = Fresh();
    s.side = DockState::Top;
    s.showInProgress = true;
    r = {500, 300, 775, 900};
    EXPECT_TRUE(qzmain::DockFixMoving(s, {600, 310}, kScreen, r));
    EXPECT_FALSE(s.showInProgress);
}

TEST(EdgeDock, HideAndShowSteps) {
    // A hidden rectangle keeps its size and leaves 2 pixels on screen. At the left the right edge
    // becomes 2 and the left edge 2 - 275 = -273; at the right the left edge becomes 1280 - 2 =
    // 1278; at the top the bottom becomes 2 and the top 2 - 600 = -598.
    const struct {
        int side;
        DockRect docked, hidden;
    } cases[] = {
        {DockState::Top, {100, -2, 375, 598}, {100, -598, 375, 2}},
        {DockState::Left, {0, -2, 275, 994}, {-273, -2, 2, 994}},
        {DockState::Right, {1005, -2, 1280, 994}, {1278, -2, 1553, 994}},
    };
    for (const auto& c : cases) {
        DockState s = Fresh();
        s.side = c.side;
        DockRect r = c.docked;
        // The three flags are visible, auto-hide on and pop-up showing, in that order; the
        // refusals further down flip them one at a time.
        ASSERT_TRUE(qzmain::DockHideStep(s, kScreen, r, true, true, false)) << c.side;
        EXPECT_EQ(r, c.hidden) << c.side;
        EXPECT_TRUE(s.stepDone);
        // The hide step leaves this set. Clearing it makes the check below prove that the show
        // step sets it too.
        s.stepDone = false;
        ASSERT_TRUE(qzmain::DockShowStep(s, kScreen, r));
        EXPECT_EQ(r, c.docked) << c.side;
        EXPECT_TRUE(s.stepDone);
    }
    // Nothing slides with auto-hide off, while the pop-up shows, when invisible or undocked.
    DockState s = Fresh();
    s.side = DockState::Left;
    DockRect r{0, -2, 275, 994};
    EXPECT_FALSE(qzmain::DockHideStep(s, kScreen, r, true, false, false));
    EXPECT_FALSE(qzmain::DockHideStep(s, kScreen, r, true, true, true));
    EXPECT_FALSE(qzmain::DockHideStep(s, kScreen, r, false, true, false));
    EXPECT_EQ(r, (DockRect{0, -2, 275, 994}));
    s.side = DockState::None;
    EXPECT_FALSE(qzmain::DockHideStep(s, kScreen, r, true, true, false));
    EXPECT_FALSE(qzmain::DockShowStep(s, kScreen, r));
}

TEST(EdgeDock, HoverTest) {
    const QRect window(0, -2, 275, 996);
    // A docked window in the normal layout starts a show once.
    DockState s = Fresh();
    s.side = DockState::Left;
    s.direction = 1;
    EXPECT_TRUE(qzmain::DockHoverStartsShow(s, 0, {1, 300}, 1280, window, false));
    EXPECT_TRUE(s.showInProgress);
    // Direction 0 stands for showing and 1 for hiding, so starting a show has to turn the 1 set
    // above into 0.
    EXPECT_EQ(s.direction, 0);
    // The input is the same as before; the show already in progress is what keeps a second one
    // from starting.
    EXPECT_FALSE(qzmain::DockHoverStartsShow(s, 0, {1, 300}, 1280, window, false));
    EXPECT_EQ(s.restore, window);
    // The pop-up showing stops it without recording anything.
    s = Fresh();
    s.side = DockState::Left;
    EXPECT_FALSE(qzmain::DockHoverStartsShow(s, 0, {1, 300}, 1280, window, true));
    EXPECT_FALSE(s.restore.isValid());
    // Another layout only records the restore rectangle.
    EXPECT_FALSE(qzmain::DockHoverStartsShow(s, 2, {1, 300}, 1280, window, false));
    EXPECT_FALSE(s.showInProgress);
    EXPECT_EQ(s.restore, window);
    // The cursor leaving the window and its margin turns to hiding.
    s.showInProgress = true;
    const DockRect r = DockRect::From(window);
    // The window's right edge is at 275. A cursor at 290 is 15 beyond it and still counts as
    // inside, while 300 is 25 beyond and counts as gone, so the margin ends between the two.
    EXPECT_FALSE(qzmain::DockCursorLeft(s, {290, 300}, r));
    EXPECT_TRUE(s.showInProgress);
    EXPECT_TRUE(qzmain::DockCursorLeft(s, {300, 300}, r));
    EXPECT_FALSE(s.showInProgress);
    EXPECT_EQ(s.direction, 1);
}

TEST_F(Desktop, DockedWindowSteps) {
    auto& w = Open();
    ASSERT_TRUE(w.DockingAvailable());
    w.show();
    app->m_autoHide = true;
    QRect r = w.geometry();
    // FixMoving() only corrects the rectangle it is given and records the side; the window itself
    // moves with setGeometry() below.
    w.FixMoving(r, QPoint(5, 400));
    EXPECT_EQ(w.Dock().side, DockState::Left);
    w.setGeometry(r);
    w.Dock().direction = 1;
    w.DoHide();
    // QRect::right() is the last pixel inside, one less than the edge. A strip of 2 pixels at x =
    // 0 and 1 therefore gives 1.
    EXPECT_LT(w.geometry().right(), 2);
    EXPECT_TRUE(w.isVisible());
    // The finished hide is cleared and the direction turned by hand, because no hover test runs
    // here to start the show.
    w.Dock().stepDone = false;
    w.Dock().direction = 0;
    w.DoShow();
    EXPECT_EQ(w.geometry().left(), 0);
    EXPECT_FALSE(w.IsMainWndOutDestop());
    // Always on top follows the setting.
    for (bool top : {false, true}) {
        app->m_autoTop = top;
        w.OnWindowMessage(qzmain::WM_QZ_SETWINDOWTOP, 0, 0);
        EXPECT_EQ(bool(w.windowFlags() & Qt::WindowStaysOnTopHint), top);
        // Qt hides a widget when its window flags change, so the handler has to show it again;
        // this check catches a window that vanishes with the setting.
        EXPECT_TRUE(w.isVisible());
    }
}

// The window's layout applies the always-on-top setting: a new window stands on top by
// default, and a changed setting is followed at the next layout.
TEST_F(Desktop, LayoutAppliesAlwaysOnTop) {
    auto& w = Open();
    w.show();
    // The first pass asks for the state a new window already has; the next two are real changes,
    // one in each direction.
    for (bool top : {true, false, true}) {
        app->m_autoTop = top;
        w.SetLayout();
        const auto onTop = [&] { return bool(w.windowFlags() & Qt::WindowStaysOnTopHint); };
        // Events are run for up to two seconds, so the flag may also change after SetLayout() has
        // returned.
        EXPECT_TRUE(QTest::qWaitFor([&] { return onTop() == top; }, 2000)) << top;
        EXPECT_TRUE(w.isVisible());
    }
}

// ---- small handlers ----

TEST_F(Desktop, PresenceHandOffs) {
    auto& w = Open();
    // Starts the timer that going offline must stop. Without the assertion that it runs, the later
    // check for a stopped timer would prove nothing.
    w.OnSignedIn();
    ASSERT_TRUE(w.IsTimerActive(qzmain::TIMER_SSO));
    w.SetStatus(QZ_STATUS_OFFLINE);
    EXPECT_EQ(w.Presence(), QZ_STATUS_OFFLINE);
    int status = -1;
    app->Paramter().Query(QZ_PARAM_STATUS, nullptr, &status);
    EXPECT_EQ(status, QZ_STATUS_OFFLINE);
    // SetStatus() changes the presence and the stored parameter at once, but the application bar
    // may hear of it later, so this waits for it.
    shelltest::PumpUntil([&] { return w.AppBar().OfflineNotified(); }, 2000);
    EXPECT_TRUE(w.AppBar().OfflineNotified());
    EXPECT_FALSE(w.IsTimerActive(qzmain::TIMER_SSO));
    w.OnWentOnline();
    EXPECT_FALSE(w.AppBar().OfflineNotified());
}

TEST_F(Desktop, MiniNewsOffAndEmptyCommunityAddressOpenNothing) {
    auto& w = Open();
    SetPermission(std::string(60, '0'));
    EXPECT_FALSE(w.IsMiniNewsOn());
    // The command and the timer are two ways to the same window, and neither may open it while the
    // permission string is all zeros.
    w.OnCommand(10071, 0);
    w.OnTimer(qzmain::TIMER_MININEWS);
    EXPECT_EQ(w.MiniNewsWindow(), nullptr);
    int32_t rect[4] = {0, 0, 400, 300};
    QString texts[2] = {QStringLiteral("title"), QString()};
    // The rectangle travels in wParam and the two texts in lParam, as addresses of locals; that
    // works because the handler is called directly. With the second text empty no window is made.
    w.OnWindowMessage(2136, reinterpret_cast<uintptr_t>(rect), reinterpret_cast<intptr_t>(texts));
    EXPECT_EQ(w.SnsWindow(), nullptr);
    // The other queries' answers before any permission is given.
    EXPECT_FALSE(w.IsRvsShown());
    EXPECT_FALSE(w.CanBeInvisible());
    int kind = 0, blog = -1;
    app->Paramter().Query(QZ_PARAM_MICROBLOG, &kind, &blog);
    // The value starts at -1, so the right is expected unless the query really returns 0.
    EXPECT_EQ(w.HasRight1035(), blog != 0);
}

TEST_F(Desktop, DocEditWindowIsMadeOnce) {
    auto& w = Open();
    QWidget* editor = w.CreateDocEditWindow();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(qzui::GetDlgCtrlID(editor), 104);
    EXPECT_EQ(editor->parentWidget(), &w);
    // The second call returns the same widget, not another child. Its Qt parent, the main window,
    // deletes it, so the test must not.
    EXPECT_EQ(w.CreateDocEditWindow(), editor);
}

TEST(SelfRegistration, CallsTheExportAndGoesOnWithout) {
    // Loading a library that is already loaded yields the same copy, so the counter read through
    // this handle is the one that the registration raises.
    void* lib = dlopen(QZ_FAKE_SELFREG, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    auto* calls = static_cast<int*>(dlsym(lib, "qz_fake_registered"));
    ASSERT_NE(calls, nullptr);
    const int before = *calls;
    // A library without the export, one that is missing, then one with it.
    const std::vector<std::u16string> paths = {QString::fromUtf8(QZ_FAKE_NOREG).toStdU16String(),
                                               u"/nonexistent/textpull.so",
                                               QString::fromUtf8(QZ_FAKE_SELFREG).toStdU16String()};
    // The usable library comes last, so the two failures before it must not end the loop. The
    // result counts only libraries whose export was called, hence 1 out of 3.
    EXPECT_EQ(qzmain::CDlgQZ::RegisterSelfRegisterLibraries(paths), 1);
    EXPECT_EQ(*calls, before + 1);
    // Both stay loaded.
    EXPECT_NE(dlopen(QZ_FAKE_NOREG, RTLD_NOW | RTLD_NOLOAD), nullptr);
    dlclose(lib);
}

TEST(DefaultBrowser, FromTheDesktopsHandlerOfWebPages) {
    shelltest::Folders folders;
    const std::filesystem::path bin = folders.root / "bin", apps = folders.root / "data" / "applications",
                                config = folders.root / "config";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(config);
    const std::filesystem::path program = bin / "FakeBrowser";
    std::ofstream(program) << "#!/bin/sh\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // The machine's own handlers stay out of it.
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS"), configDirs = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((folders.root / "sysdata").string()));
    qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString((folders.root / "sysconfig").string()));
    QString path;
    // No handler yet.
    EXPECT_EQ(qzmain::CDlgQZ::GetDefaultBrowser(&path), QString());
    EXPECT_TRUE(path.isEmpty());
    std::ofstream(apps / "fakebrowser.desktop") << "[Desktop Entry]\nType=Application\nName=Fake\nExec="
                                                 << program.string() << " %u\nMimeType=text/html;\n";
    // Each file is written through a temporary stream that closes at the end of its statement, so
    // both are complete before the lookup. The desktop entry declares that it handles web pages,
    // and this list makes it the default.
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\ntext/html=fakebrowser.desktop\n";
    // The name comes back in lower case without the .desktop ending, while the path keeps the
    // program's own spelling and loses the %u argument.
    EXPECT_EQ(qzmain::CDlgQZ::GetDefaultBrowser(&path), QStringLiteral("fakebrowser"));
    EXPECT_EQ(path, QString::fromStdString(program.string()));
    qputenv("XDG_DATA_DIRS", dataDirs);
    qputenv("XDG_CONFIG_DIRS", configDirs);
}

TEST_F(Desktop, HandCursorOverTheFaceButtonOnly) {
    auto& w = Open();
    w.show();
    ASSERT_NE(w.FaceButton(), nullptr);
    w.FaceButton()->show();
    // HandCursorAt() takes screen coordinates, so both points are mapped from widget coordinates:
    // the middle of the button, and a spot 5 pixels above the window's lower edge.
    const QPoint face = w.FaceButton()->mapToGlobal(w.FaceButton()->rect().center());
    EXPECT_TRUE(w.HandCursorAt(face));
    EXPECT_FALSE(w.HandCursorAt(w.mapToGlobal(QPoint(w.width() / 2, w.height() - 5))));
}
