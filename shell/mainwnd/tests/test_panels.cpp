/*
 * Tests the tab pages of the main window, the functions that sort tabs and judge their targets,
 * and the application bar. The first tests feed tables to functions that need no window. The later
 * ones go through a PanelHost fixture: SetTabs supplies the records, Page or Bar gives the control
 * under test, and a loading call, a click or a message makes and switches panels. Results come
 * from the control's records and buttons and from calls logged by fake plug-ins and modules.
 * Records go in before the control loads them, and visibility checks need the main window shown.
 */
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QToolButton>

#include "PanelFixture.h"
#include "qzbase/IniFile.h"

using namespace qzmaintest;
using qzmain::CTabPanelCtrl;

namespace {
std::vector<int> Ids(const std::vector<tagTabPanel>& list) {
    std::vector<int> ids;
    for (auto& r : list) ids.push_back(r.id);
    return ids;
}
}  // namespace

// Only neighbours of one kind are compared. With 3 and 7 in descending order the two swap and the
// ids read 1, 0; with a record of kind 2 between sort ids 1 and 5 nothing moves, though 5 is the
// larger. Sort ids 1, 2, 3 need repeated passes: one pass of neighbour swaps would give 2, 3, 1,
// while the last case expects 3, 2, 1.
TEST(TabPanelSort, SortsWithinKindsOnly) {
    struct Case {
        std::vector<std::pair<int, int>> kindSort;  // per record: kind, sort id (id = position)
        bool ascending;
        std::vector<int> ids;
    } cases[] = {
        {{{1, 3}, {1, 7}}, false, {1, 0}},
        {{{1, 7}, {1, 3}}, true, {1, 0}},
        {{{1, 3}, {2, 7}}, false, {0, 1}},            // kinds never swap
        {{{1, 1}, {2, 9}, {1, 5}}, false, {0, 1, 2}},  // not neighbours: stays
        {{{2, 1}, {2, 2}, {2, 3}}, false, {2, 1, 0}},
    };
    for (auto& c : cases) {
        std::vector<tagTabPanel> list;
        for (size_t i = 0; i < c.kindSort.size(); ++i) list.push_back(Tab(int(i), c.kindSort[i].first, u"x.dll", c.kindSort[i].second));
        CTabPanelCtrl::SortList(list, c.ascending);
        EXPECT_EQ(Ids(list), c.ids);
    }
}

TEST(TabPanelLayout, IndexOneIsFoundBeforeTen) {
    QString layout;
    // arg() fills both places of %1, so the layout reads *,0--t0*,1--t1 and so on up to *,11--t11.
    // Index 1 is the hard case: its digit also begins 10 and 11, and t1 begins t10, so both ends
    // of an entry have to match.
    for (int i = 0; i < 12; ++i) layout += QStringLiteral("*,%1--t%1").arg(i);
    EXPECT_EQ(CTabPanelCtrl::TargetOfIndex(layout, 1), QStringLiteral("t1"));
    EXPECT_EQ(CTabPanelCtrl::TargetOfIndex(layout, 10), QStringLiteral("t10"));
    EXPECT_EQ(CTabPanelCtrl::TargetOfIndex(layout, 11), QStringLiteral("t11"));
    EXPECT_EQ(CTabPanelCtrl::TargetOfIndex(layout, 12), QString());
}

// A target with a web scheme has to name a host; one without a scheme is taken relative to the
// program folder, with backslashes read as slashes. Two steps up from html lead out of /opt/qz to
// /opt/x.html, which is why html/../../x.html is refused although it begins inside.
TEST(TabPanelWeb, AddressesOfWebTabs) {
    const QString prog = QStringLiteral("/opt/qz");
    struct Case {
        const char* target;
        const char* url;  // empty: refused
    } cases[] = {
        {"http://portal.example.test/a", "http://portal.example.test/a"},
        {"https://portal.example.test/b?x=1", "https://portal.example.test/b?x=1"},
        {"html/start.html", "file:///opt/qz/html/start.html"},
        {"html\\start.html", "file:///opt/qz/html/start.html"},
        {"../etc/passwd", ""},
        {"html/../../x.html", ""},
        {"/etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"C:\\x.html", ""},
        {"http:///nohost", ""},
        {"", ""},
    };
    for (auto& c : cases) {
        auto url = qzmain::WebTabAddress(QString::fromUtf8(c.target), prog);
        EXPECT_EQ(url ? url->toString() : QString(), QString::fromUtf8(c.url)) << c.target;
    }
}

// The suffix .dll is required and dropped, letter case is folded, and what is left must be a known
// name without a folder part. An empty answer does not bar a tab for good: im.dll gives one here,
// yet a later test gets a window for its tab once LoadIMModule has run.
TEST(PluginTargets, OnlyKnownNamesOfTheProgramFolder) {
    struct Case {
        const char16_t* target;
        const char* name;
    } cases[] = {
        {u"docshelf.dll", "docshelf"}, {u"DOCSHELF.DLL", "docshelf"}, {u"Note.Dll", "note"},
        {u"contact.dll", "contact"},   {u"qzcloud.dll", "qzcloud"},   {u"sitemarks.dll", "sitemarks"},
        {u"webpane.dll", "webpane"},   {u"label.dll", "label"},       {u"im.dll", ""},
        {u"../x.dll", ""},             {u"/tmp/x.dll", ""},           {u"a/b.dll", ""},
        {u"zzz.dll", ""},              {u"setting.dll", ""},          {u"talkhub.dll", ""},
        {u"docshelf", ""},             {u"docshelf.so", ""},          {u"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(CQZApp::TargetLibraryName(c.target), c.name) << QString::fromStdU16String(c.target).toStdString();
}

class TabPanels : public PanelHost {};

TEST_F(TabPanels, NoLibraryOutsideTheKnownNamesIsLoaded) {
    const std::string root = prog.root.string();
    // The marker libraries stand where a refused target would lead if it were used as a path with
    // .dll turned into .so: x.so in the root for the absolute target, a/b.so below the program
    // folder. zzz.so and setting2.so lie in the program folder itself, so it is the name check
    // that keeps them out.
    prog.PlaceMarker(prog.root / "x.so");
    prog.PlaceMarker(prog.prog / "zzz.so");
    prog.PlaceMarker(prog.prog / "a" / "b.so");
    prog.PlaceMarker(prog.prog / "setting2.so");
    SetTabs({Tab(1, 1, u"docshelf.dll"), Tab(2, 1, u"DOCSHELF.DLL"), Tab(3, 1, u"../x.dll"),
             Tab(4, 1, QZ_Base::Utf8ToUnicode(root) + u"/x.dll"), Tab(5, 1, u"a/b.dll"), Tab(6, 1, u"zzz.dll"),
             Tab(7, 1, u"setting2.dll")});
    CTabPanelCtrl& page = Page(1);
    page.InitTab(false, true);
    EXPECT_FALSE(std::filesystem::exists(prog.marker));
    ASSERT_EQ(page.Records().size(), 7u);
    // Both spellings name the one document shelf: one panel (the second's once its tab shows).
    EXPECT_NE(page.Records()[0].window, nullptr);
    page.OnTabButton(1);
    EXPECT_EQ(page.Records()[0].window, page.Records()[1].window);
    for (size_t i = 2; i < 7; ++i) EXPECT_EQ(page.Records()[i].window, nullptr) << i;
}

TEST_F(TabPanels, VisibleZeroHidesEveryPanelAndTheWebPanel) {
    SetTabs({Tab(1, 1, u"docshelf.dll"), Tab(2, 1, u"sitemarks.dll")});
    CTabPanelCtrl& page = Page(1);
    // In Qt a widget counts as visible when its ancestors are shown too, so the main window and
    // the page are shown before the first isVisible() check.
    main->show();
    page.show();
    page.OnAppRefresh(true);
    ASSERT_NE(page.Records()[0].window, nullptr);
    EXPECT_TRUE(page.Records()[0].window->isVisible());
    page.OnTabButton(1);
    ASSERT_NE(page.Records()[1].window, nullptr);
    EXPECT_FALSE(page.Records()[0].window->isVisible());
    // The last argument is the visible flag: 0 hides the page's panels, 1 shows them. By now both
    // tabs have been shown once, so both records hold a window and the loop below can follow the
    // pointers.
    qzui::SendMessageTo(&page, 1026, 0, 0);
    EXPECT_FALSE(page.LastVisible());
    for (auto& r : page.Records()) EXPECT_FALSE(r.window->isVisible());
}

// A plug-in's panel (its library loaded, its window made) waits for its tab to be shown; the
// modules start with the page.
TEST_F(TabPanels, APluginPanelIsMadeWhenItsTabIsFirstShown) {
    main->show();
    SetTabs({Tab(1, 1, u"docshelf.dll"), Tab(2, 1, u"sitemarks.dll"), Tab(3, 1, u"note.dll")});
    CTabPanelCtrl& page = Page(1);
    page.show();
    page.InitTab(false, true);
    EXPECT_EQ(prog.Count("docshelf:GetPluginDef"), 1);
    EXPECT_EQ(prog.Count("sitemarks:GetPluginDef"), 0);
    EXPECT_EQ(page.Records()[1].window, nullptr);
    EXPECT_NE(page.Records()[2].window, nullptr);
    page.OnTabButton(1);
    EXPECT_EQ(prog.Count("sitemarks:GetPluginDef"), 1);
    ASSERT_NE(page.Records()[1].window, nullptr);
    EXPECT_TRUE(page.Records()[1].window->isVisible());
    EXPECT_FALSE(page.Records()[0].window->isVisible());
    // Going back and forth must reuse the window made before; a count of 2 below would mean the
    // plug-in was set up again.
    page.OnTabButton(0);
    page.OnTabButton(1);
    EXPECT_EQ(prog.Count("sitemarks:GetPluginDef"), 1);
}

TEST_F(TabPanels, ModuleOnTwoPagesIsStartedOnce) {
    SetTabs({Tab(1, 1, u"note.dll"), Tab(2, 2, u"note.dll")});
    CTabPanelCtrl& first = Page(1);
    CTabPanelCtrl& second = Page(2);
    first.InitTab(false, true);
    second.InitTab(false, true);
    std::vector<fakehub::Call> calls;
    app->Query("note", fakehub::kQueryCalls, nullptr, &calls);
    int starts = 0, inits = 0;
    for (auto& c : calls) {
        starts += c.op == "Start";
        inits += c.op == "Init";
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(inits, 1);
    ASSERT_NE(first.Records()[0].window, nullptr);
    // Both records point at one window. A page that destroyed it as its own would take it from the
    // other page as well.
    EXPECT_EQ(first.Records()[0].window, second.Records()[0].window);
}

TEST_F(TabPanels, RefreshAtEachShowingButNotForTheIMModule) {
    main->show();
    app->LoadIMModule();
    SetTabs({Tab(1, 2, u"docshelf.dll"), Tab(2, 2, u"im.dll")});
    CTabPanelCtrl& page = Page(2);
    page.show();
    page.InitTab(false, true);
    // How often loading refreshes the panel is left open, at least once; the later checks count
    // from this figure.
    const int afterInit = prog.Count("docshelf:RefreshWindow");
    EXPECT_GE(afterInit, 1);
    page.OnTabButton(1);
    ASSERT_NE(page.Records()[1].window, nullptr);
    EXPECT_TRUE(page.Records()[1].window->isVisible());
    EXPECT_EQ(prog.Count("docshelf:RefreshWindow"), afterInit);
    page.OnTabButton(0);
    // This click hits the tab that is already current and still refreshes it, hence 2 more calls
    // and not 1. The plug-in is not asked for its definition again.
    page.OnTabButton(0);
    EXPECT_EQ(prog.Count("docshelf:RefreshWindow"), afterInit + 2);
    EXPECT_EQ(prog.Count("docshelf:GetPluginDef"), 1);
}

// The panel starts 30 to the right of the control and is 33 narrower, 300 - 33 = 267. On a page of
// kind 1 it also leaves the top 31 free, where the search bar goes, and ends 1 above the bottom:
// 31 + 368 = 399 of 400. A leading 1 in the flags gives that strip to the panel, 1 + 398 = 399.
// Kinds 2 and 3 use the whole height, and the flag changes nothing for kind 3.
TEST_F(TabPanels, PanelSizes) {
    main->show();
    struct Case {
        int kind;
        const char16_t* flags;
        QRect expected;  // the control at (0, 100) 300 × 400 in a main window 300 wide
    } cases[] = {
        {1, u"000000", QRect(30, 100 + 31, 300 - 33, 400 - 32)},
        {1, u"100000", QRect(30, 100 + 1, 300 - 33, 400 - 2)},
        {2, u"000000", QRect(30, 100, 300 - 33, 400)},
        {3, u"100000", QRect(30, 100, 300 - 33, 400)},
    };
    for (auto& c : cases) {
        tagTabPanel t = Tab(1, c.kind, u"sitemarks.dll");
        t.flags = c.flags;
        tagTabPanel other = Tab(2, c.kind, u"docshelf.dll");
        SetTabs({t, other});
        CTabPanelCtrl& page = Page(c.kind);
        page.show();
        page.InitTab(false, true);
        page.SetPanelSize();
        ASSERT_NE(page.Records()[0].window, nullptr);
        EXPECT_EQ(page.Records()[0].window->geometry(), c.expected) << c.kind;
        EXPECT_EQ(page.Records()[1].window, nullptr) << c.kind;  // not shown yet: not made
        page.hide();
    }
}

TEST_F(TabPanels, EveryButtonReachesItsTabAndUsesAreCounted) {
    std::vector<tagTabPanel> tabs;
    for (int i = 0; i < 18; ++i) tabs.push_back(Tab(i + 1, 3, u"docshelf.dll", 0));
    SetTabs(tabs);
    // The click counts are kept in config.ini in this folder, so it is made before the first
    // click.
    std::filesystem::create_directories(QZ_Base::UnicodeToUtf8(UserFolder()));
    CTabPanelCtrl& page = Page(3);
    page.InitTab(false, true);
    ASSERT_EQ(page.Buttons().size(), 18u);
    EXPECT_EQ(qzui::GetDlgCtrlID(page.ButtonOfIndex(17)), 10005 + 17);
    page.ButtonOfIndex(17)->click();
    EXPECT_EQ(page.CurrentIndex(), 17);
    page.ButtonOfIndex(2)->click();
    page.ButtonOfIndex(2)->click();
    // Message 1036 clicks the current tab's own button.
    qzui::SendMessageTo(&page, 1036, 0, 0);
    // Index 2 was used three times, two clicks and one message, and index 17 once. The key ends in
    // the button's index, counted from 0, and not in the tab's id, which is one higher here.
    CAppCount count(QZ_Base::ResolvePath(UserFolder(), u"config.ini"));
    EXPECT_EQ(count.GetAppCount(u"INTEAPP_SNS_17"), 1);
    EXPECT_EQ(count.GetAppCount(u"INTEAPP_SNS_2"), 3);
}

TEST_F(TabPanels, AnEmptyIconEndsTheButtons) {
    std::vector<tagTabPanel> tabs{Tab(1, 2, u"docshelf.dll"), Tab(2, 2, u"sitemarks.dll"), Tab(3, 2, u"note.dll")};
    // The buttons stop at the first empty icon rather than skipping it: the third tab has an icon
    // and still gets no button, so the count is 1 and not 2.
    tabs[1].icon.clear();
    SetTabs(tabs);
    CTabPanelCtrl& page = Page(2);
    page.InitTab(false, true);
    EXPECT_EQ(page.Buttons().size(), 1u);
}

TEST_F(TabPanels, APanelWhoseLibraryDoesNotLoadKeepsItsTabAndSaysSo) {
    main->show();
    // The program folder of the test has no label.so.
    SetTabs({Tab(1, 1, u"docshelf.dll"), Tab(2, 1, u"label.dll", 0, 1, u"标记")});
    CTabPanelCtrl& page = Page(1);
    page.show();
    page.InitTab(false, true);
    ASSERT_EQ(page.Buttons().size(), 2u);
    EXPECT_EQ(page.Records()[1].window, nullptr);  // made when its tab is first shown
    page.OnTabButton(1);
    auto* said = qobject_cast<QLabel*>(page.Records()[1].window);
    ASSERT_NE(said, nullptr);
    EXPECT_TRUE(said->text().contains("label.so")) << said->text().toStdString();
    EXPECT_TRUE(said->text().contains(QString::fromUtf16(u"标记")));
    EXPECT_TRUE(said->isVisible());
    EXPECT_EQ(said->geometry(), QRect(30, 131, 267, 368));
    // Loaded again, the same words stand in: no second placeholder.
    page.InitTab(true, true);
    EXPECT_EQ(page.Records()[1].window, said);
}

TEST_F(TabPanels, ATabPictureMissingFromTheUserFolderComesFromTheProgramFolder) {
    std::filesystem::create_directories(prog.prog / "Res");
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((prog.prog / "Res" / "tab.png").string())));
    SetTabs({Tab(1, 1, u"docshelf.dll")});
    CTabPanelCtrl& page = Page(1);
    page.InitTab(false, true);
    ASSERT_EQ(page.Buttons().size(), 1u);
    EXPECT_FALSE(page.Buttons()[0]->icon().isNull());
}

// ---- application bar ----

class AppBar : public PanelHost {
protected:
    // Assigning the new bar destroys the previous one, so a reference from an earlier call must
    // not be used after the next. The loop over permissions therefore takes a fresh one in each
    // round.
    qzmain::CAddAppCtrl& Bar() {
        bar = std::make_unique<qzmain::CAddAppCtrl>(*app, main.get());
        return *bar;
    }
    int Received(const char* module, int id) {
        std::vector<fakehub::Call> calls;
        app->Query(module, fakehub::kQueryCalls, nullptr, &calls);
        int n = 0;
        for (auto& c : calls) n += c.op == "DealModuleMsg" && c.msgId == id;
        return n;
    }
};

TEST_F(AppBar, OneButtonPerNameAndTheRowByPermission) {
    for (int allowed : {0, 1}) {
        SetTabs({Tab(11, 4, u"note.dll", 0, 1, u"Notes"), Tab(12, 4, u"contact.dll", 0, 1, u"Notes"),
                 Tab(13, 4, u"qzcloud.dll", 0, 1, u"Disk")});
        auto& b = Bar();
        b.appsAllowed = allowed;
        b.LoadModule();
        EXPECT_EQ(b.CreateButtons(), 30);
        ASSERT_EQ(b.ButtonRecords().size(), 2u);
        // The second record of a name advances the row: the third sits two places on.
        EXPECT_EQ(b.ButtonRecords()[0].left, allowed ? 200 : 180);
        EXPECT_EQ(b.ButtonRecords()[0].right, allowed ? 220 : 200);
        // Places are 30 apart, so the third record starts at 200 + 60 = 260, or at 240 without the
        // permission, which moves the whole row 20 to the left.
        EXPECT_EQ(b.ButtonRecords()[1].left, (allowed ? 200 : 180) + 60);
        // The row stands above the bottom band (48 high), clear of its buttons.
        const QRect first = b.Buttons()[0]->geometry();
        // The main window is 600 high. QRect::bottom() is top + height - 1, so a button 18 high
        // ends at 600 + kRowTop + 17, and the next check holds as long as kRowTop is -65 or less.
        EXPECT_EQ(first, QRect(allowed ? 200 : 180, 600 + qzmain::CAddAppCtrl::kRowTop, 20, 18));
        EXPECT_LE(first.bottom(), 600 - 48);
        // The control id follows the record's index, not the button's: the second button belongs
        // to record 2, so its id is 10116.
        EXPECT_EQ(qzui::GetDlgCtrlID(b.Buttons()[1]), 10114 + 2);
        // A name that is no language key is the tooltip and the accessible name as it is.
        EXPECT_EQ(b.Buttons()[1]->toolTip(), QStringLiteral("Disk"));
        EXPECT_EQ(b.Buttons()[1]->accessibleName(), QStringLiteral("Disk"));
    }
}

TEST_F(AppBar, PictureFromTheUserFolderTheProgramOrTheFallback) {
    // A picture of the user folder, one the program ships, and one neither has.
    const auto place = [](const std::u16string& folder) {
        const QString path = QString::fromStdU16String(QZ_Base::ResolvePath(folder, u"Res/pic.png"));
        QDir().mkpath(QFileInfo(path).path());
        QImage(4, 4, QImage::Format_ARGB32).save(path);
        return path;
    };
    const QString own = place(QZ_Base::GetUserFilesPath());
    const QString shipped = QString::fromStdU16String(QZ_Base::ResolvePath(QZ_Base::GetAppPath(), u"Res/app.png"));
    QDir().mkpath(QFileInfo(shipped).path());
    QImage(4, 4, QImage::Format_ARGB32).save(shipped);
    std::vector<tagTabPanel> tabs{Tab(11, 4, u"note.dll", 0, 1, u"Own"), Tab(12, 4, u"contact.dll", 0, 1, u"Shipped"),
                                  Tab(13, 4, u"qzcloud.dll", 0, 1, u"Missing")};
    tabs[0].icon = u"Res/pic.png";
    tabs[1].icon = u"Res/app.png";
    tabs[2].icon = u"Res/none.png";
    SetTabs(tabs);
    auto& b = Bar();
    b.LoadModule();
    b.CreateButtons();
    ASSERT_EQ(b.ButtonRecords().size(), 3u);
    EXPECT_EQ(QFileInfo(b.ButtonRecords()[0].normal), QFileInfo(own));
    EXPECT_EQ(QFileInfo(b.ButtonRecords()[1].normal), QFileInfo(shipped));
    EXPECT_EQ(b.ButtonRecords()[2].normal,
              QString::fromStdU16String(QZ_Base::ResolvePath(QZ_Base::GetAppPath(), u"Res/Disk/wp.png")));
}

TEST_F(AppBar, OfflineOnceOnlineOnce) {
    SetTabs({Tab(11, 4, u"note.dll", 0, 1, u"Notes")});
    auto& b = Bar();
    b.LoadModule();
    ASSERT_NE(b.ModuleOfApp(11), nullptr);
    b.ModuleOfApp(11)->ShowWnd(main.get());
    // Four notices lead to two messages: the repeat of a state already announced is dropped, so
    // ids 1 and 2 arrive once each.
    b.NotifyOffline();
    b.NotifyOffline();
    b.NotifyOnline();
    b.NotifyOnline();
    EXPECT_EQ(Received("note", 1), 1);
    EXPECT_EQ(Received("note", 2), 1);
}

TEST_F(AppBar, ReloadAddsOnlyNewTargets) {
    SetTabs({Tab(11, 4, u"note.dll", 0, 1, u"Notes")});
    auto& b = Bar();
    b.LoadModule();
    b.CreateButtons();
    SetTabs({Tab(11, 4, u"note.dll", 0, 1, u"Notes"), Tab(12, 4, u"contact.dll", 0, 1, u"Contacts")});
    b.ReLoadModule();
    ASSERT_EQ(b.Records().size(), 2u);
    EXPECT_EQ(b.Buttons().size(), 2u);
    std::vector<fakehub::Call> calls;
    app->Query("note", fakehub::kQueryCalls, nullptr, &calls);
    int inits = 0;
    for (auto& c : calls) inits += c.op == "Init";
    EXPECT_EQ(inits, 1);
    EXPECT_NE(b.ModuleOfApp(12), nullptr);
    // A click reaches the bar with its own application.
    int clicked = 0;
    // click() emits before it returns, so the value can be checked at once. The signal carries the
    // application's id, 12, not the button's position.
    QObject::connect(&b, &qzmain::CAddAppCtrl::appClicked, [&clicked](int id) { clicked = id; });
    b.Buttons()[1]->click();
    EXPECT_EQ(clicked, 12);
}

namespace {
// Notes what a page asks of the web panel. The prefix of an entry, url or sns, keeps the two ways
// of opening apart. The window belongs to its parent widget, not to this object.
class FakeWeb : public qzmain::IWebPanel {
public:
    explicit FakeWeb(QWidget* parent) : window(new QWidget(parent)) { window->hide(); }
    QWidget* Window() override { return window; }
    void OpenUrl(const QString& a) override { opened.push_back("url " + a.toStdString()); }
    void OpenSnsUrl(const QString& a) override { opened.push_back("sns " + a.toStdString()); }
    void SetBarHidden(bool hidden) override { barHidden = hidden; }
    QWidget* window;
    std::vector<std::string> opened;
    bool barHidden = false;
};
}  // namespace

// Kind 3 opens through OpenSnsUrl with the bar hidden; kinds 1 and 2 open through OpenUrl and keep
// the bar. A refused address must reach neither.
TEST_F(TabPanels, WebTabsGoToTheWebPanel) {
    main->show();
    FakeWeb web(main.get());
    struct Case {
        int kind;
        const char16_t* target;
        const char* opened;  // empty: refused
        bool barHidden;
    } cases[] = {
        {3, u"https://sns.example.test/home", "sns https://sns.example.test/home", true},
        {2, u"http://portal.example.test/", "url http://portal.example.test/", false},
        {1, u"html/start.html", "url file:///opt/qz/html/start.html", false},
        {2, u"javascript:alert(1)", "", false},
        {2, u"../../etc/passwd", "", false},
        {2, u"file:///etc/passwd", "", false},
    };
    QZ_Base::SetAppPath(u"/opt/qz");
    for (auto& c : cases) {
        web.opened.clear();
        web.barHidden = false;
        // A fifth argument of 0 marks a web tab; the plug-in tabs above pass 1 or leave it out.
        SetTabs({Tab(1, c.kind, c.target, 0, 0)});
        CTabPanelCtrl& page = Page(c.kind);
        page.SetWebPanel(&web);
        page.show();
        page.InitTab(false, true);
        const std::string name = QString::fromStdU16String(c.target).toStdString();
        if (*c.opened) {
            ASSERT_FALSE(web.opened.empty()) << name;
            EXPECT_EQ(web.opened.back(), c.opened) << name;
            EXPECT_TRUE(web.window->isVisible()) << name;
        } else {
            EXPECT_TRUE(web.opened.empty()) << name;
            // Earlier rounds showed this same window, so a refusal has to end with it hidden, not
            // just without a new address.
            EXPECT_FALSE(web.window->isVisible()) << name;
        }
        EXPECT_EQ(web.barHidden, c.barHidden) << name;
        page.hide();
    }
}

// The main window's web panel is made by the first page it is to show: its window does not
// exist before, and the page still shows it.
TEST_F(TabPanels, AWebPanelMadeByItsFirstPageIsShown) {
    main->show();
    class MadeLate : public FakeWeb {
    public:
        explicit MadeLate(QWidget* parent) : FakeWeb(parent) {}
        // Gives null until SetBarHidden has been called, so the page has to ask again after that
        // call. A pointer kept from SetWebPanel would be null, and the window would stay hidden.
        QWidget* Window() override { return made ? window : nullptr; }
        void SetBarHidden(bool hidden) override {
            made = true;
            FakeWeb::SetBarHidden(hidden);
        }
        bool made = false;
    } web(main.get());
    SetTabs({Tab(1, 2, u"http://portal.example.test/", 0, 0)});
    CTabPanelCtrl& page = Page(2);
    page.SetWebPanel(&web);
    page.show();
    page.InitTab(false, true);
    ASSERT_FALSE(web.opened.empty());
    EXPECT_EQ(web.opened.back(), "url http://portal.example.test/");
    EXPECT_TRUE(web.window->isVisible());
    EXPECT_EQ(web.window->parentWidget(), main.get());
}

TEST_F(TabPanels, KnowledgePageSearchAndTagPanels) {
    main->show();
    int refreshed = 0;
    SetTabs({Tab(1, 1, u"docshelf.dll"), Tab(2, 1, u"ctagpanel")});
    CTabPanelCtrl& page = Page(1);
    // Two makers for the panels and a callback that refreshes the tag panel. They are handed over
    // before the page loads, because the panels are made then.
    page.SetKnowledgePanels({[](QWidget* p) { return new QWidget(p); }, [](QWidget* p) { return new QWidget(p); },
                             [&refreshed](QWidget*) { ++refreshed; }});
    page.show();
    page.InitTab(false, true);
    ASSERT_NE(page.SearchPanel(), nullptr);
    ASSERT_NE(page.TagPanel(), nullptr);
    EXPECT_EQ(qzui::GetDlgCtrlID(page.SearchPanel()), 1009);
    EXPECT_EQ(page.Records()[1].window, page.TagPanel());
    EXPECT_EQ(page.SearchPanel()->geometry(), QRect(30, 100, 267, 30));
    page.OnTabButton(1);
    EXPECT_TRUE(page.TagPanel()->isVisible());
    EXPECT_EQ(refreshed, 1);
    // The tag panel sits below the search bar: 100 + 30 and a gap of 1 give 131, and 400 - 32
    // leaves 368.
    EXPECT_EQ(page.TagPanel()->geometry(), QRect(30, 131, 267, 368));
    // The search bar takes the whole page, then gives it back on the next tab.
    qzui::SendMessageTo(&page, 1032, 0, 0);
    EXPECT_EQ(page.SearchPanel()->height(), 400);
    page.OnTabButton(0);
    EXPECT_EQ(page.SearchPanel()->height(), 30);
    qzui::SendMessageTo(&page, 1026, 0, 0);
    EXPECT_FALSE(page.SearchPanel()->isVisible());
    EXPECT_FALSE(page.TagPanel()->isVisible());
}

// A page hidden before it ever showed makes its buttons and panels when it first shows; a page
// with a module's tab makes them at once, for the module starts with its page.
TEST_F(TabPanels, AHiddenPageIsMadeWhenItFirstShowsUnlessAModuleStartsWithIt) {
    main->show();
    SetTabs({Tab(1, 1, u"docshelf.dll"), Tab(2, 1, u"ctagpanel"), Tab(3, 2, u"note.dll")});
    CTabPanelCtrl& knowledge = Page(1);
    int made = 0;
    knowledge.SetKnowledgePanels({[&made](QWidget* p) { return ++made, new QWidget(p); },
                                  [&made](QWidget* p) { return ++made, new QWidget(p); }, [](QWidget*) {}});
    CTabPanelCtrl& notes = Page(2);
    qzui::SendMessageTo(&knowledge, 1026, 0, 0);
    qzui::SendMessageTo(&notes, 1026, 0, 0);
    EXPECT_TRUE(knowledge.Records().empty());
    EXPECT_TRUE(knowledge.Buttons().empty());
    EXPECT_EQ(knowledge.SearchPanel(), nullptr);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(prog.Count("docshelf:GetPluginDef"), 0);
    ASSERT_EQ(notes.Records().size(), 1u);
    EXPECT_NE(notes.Records()[0].window, nullptr);
    EXPECT_FALSE(notes.Records()[0].window->isVisible());

    knowledge.show();
    qzui::SendMessageTo(&knowledge, 1026, 0, 1);
    ASSERT_EQ(knowledge.Records().size(), 2u);
    EXPECT_EQ(knowledge.Buttons().size(), 2u);
    // Both knowledge panels are made with the page, though the tag tab is not the one shown; they
    // do not wait for their tab as a plug-in does.
    EXPECT_EQ(made, 2);
    ASSERT_NE(knowledge.Records()[0].window, nullptr);
    EXPECT_TRUE(knowledge.Records()[0].window->isVisible());
    EXPECT_TRUE(knowledge.SearchPanel()->isVisible());
    // Hidden again, it keeps what it made.
    qzui::SendMessageTo(&knowledge, 1026, 0, 0);
    EXPECT_EQ(knowledge.Buttons().size(), 2u);
    EXPECT_FALSE(knowledge.Records()[0].window->isVisible());
    EXPECT_EQ(made, 2);
}
