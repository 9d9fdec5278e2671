/*
 * Drives the main window through the calls its menus, timers and message senders make, and reads
 * the effect from outside: addresses opened, calls logged by the program libraries, and the state
 * of buttons and menus. The menu table and the modal flag are checked without a window. The window
 * tests usually put their data into the application's parameters first and then trigger the step
 * that reads them. Several call counts run on through a test, so they are compared with a value
 * taken just before the action.
 */
#include <QDesktopServices>
#include <QFile>
#include <QMenu>
#include <QUrl>

#include "PanelFixture.h"
#include "qzbase/IniFile.h"
#include "qzmain/PluginDialog.h"
#include "qzmain/ShellDialogs.h"
#include "qzmain/WebPanel.h"
#include "qzmain/WebWindows.h"
#include "qzui/QZSkin.h"
#include <QApplication>
#include <QTimer>
#include <filesystem>
#include "qzbase/QZText.h"

using namespace qzmaintest;

namespace {
// Takes the addresses the desktop would open.
class UrlReceiver : public QObject {
    Q_OBJECT
public:
    std::vector<QString> urls;
public slots:
    // The desktop services call this by the name given to setUrlHandler, so it has to stay a slot
    // called handle that takes a QUrl.
    void handle(const QUrl& url) { urls.push_back(url.toString()); }
};

std::vector<int> Commands(const std::vector<qzmain::MenuItem>& items) {
    std::vector<int> out;
    for (auto& i : items) out.push_back(i.command);
    return out;
}
}  // namespace

// Three flags each remove items: oem takes out 10086 and 10087, portal takes out 10092, and
// without allowed 10085 is missing. Only a shown value of 1 gives the hide wording; 0 and 2 both
// give the show wording.
TEST(MainMenu, ItemsByOemPortalAndPermission) {
    struct Case {
        bool oem, portal, allowed;
        int shown;
        std::vector<int> commands;
        const char* knowledgeKey;
    } cases[] = {
        {false, false, true, 1, {10083, 10086, 10087, 0, 10088, 10089, 10090, 0, 10092, 10085, 10084, 10091}, "qz.menu.hidervs"},
        {false, false, true, 0, {10083, 10086, 10087, 0, 10088, 10089, 10090, 0, 10092, 10085, 10084, 10091}, "qz.menu.showrvs"},
        {true, false, false, 0, {10083, 0, 10088, 10089, 10090, 0, 10092, 10084, 10091}, nullptr},
        {false, true, false, 1, {10083, 10086, 10087, 0, 10088, 10089, 10090, 0, 10084, 10091}, nullptr},
        {true, true, true, 2, {10083, 0, 10088, 10089, 10090, 0, 10085, 10084, 10091}, "qz.menu.showrvs"},
    };
    for (auto& c : cases) {
        auto items = qzmain::MainMenu(c.oem, c.portal, c.allowed, c.shown);
        EXPECT_EQ(Commands(items), c.commands);
        for (auto& i : items)
            if (i.command == 10085) EXPECT_EQ(i.key, QString::fromLatin1(c.knowledgeKey));
    }
}

// Adds the program libraries to the main window fixture, with helpers that fill in what the server
// would deliver: the application index and the counts on its buttons.
class MainPanels : public MainFixture {
protected:
    void SetUp() override {
        MainFixture::SetUp();
        prog = std::make_unique<ProgramFolder>(folders.root);
    }
    // For tests that open applications: it sets a server address and makes the account's folder,
    // because the use counters are read back from Config.ini there.
    qzmain::CDlgQZ& OpenSigned() {
        auto& w = Open();
        tagServerInfo server;
        server.address = u"127.0.0.1";
        app->Paramter().Set(QZ_PARAM_SERVER, nullptr, &server);
        // The account's folder, where the counters go.
        std::filesystem::create_directories(QZ_Base::UnicodeToUtf8(UserFolderOf(*app)));
        return w;
    }
    // The base goes down first; only then are the IM library and the program folder released.
    void TearDown() override {
        MainFixture::TearDown();
        prog->ReleaseIM();
        prog.reset();
    }
    void SetIndex(const std::vector<std::pair<int, std::string>>& apps) {
        std::vector<tagEnterpriseNotice> list;
        for (auto& [id, url] : apps) {
            tagEnterpriseNotice n;
            n.app_id = uint32_t(id);
            n.app_name = "app" + std::to_string(id);
            n.app_url = url;
            list.push_back(n);
        }
        app->Paramter().Set(QZ_PARAM_APPINDEX, nullptr, &list);
    }
    // The pair lives only for the length of this call, so a count that cannot be shown yet has to
    // be taken over by value.
    void Count(qzmain::CDlgQZ& w, int id, int count) {
        tagStatusBlock pair{id, count};
        w.OnWindowMessage(QZ_WND_APPINDEX, 0, reinterpret_cast<intptr_t>(&pair));
    }
    std::unique_ptr<ProgramFolder> prog;
};

// Follows one count from its arrival before any button exists, through the retry, to the button's
// text. The index holds a blank record in the middle to show which numbers still count it.
TEST_F(MainPanels, IndexCountsAndPlaces) {
    auto& w = Open();
    ASSERT_TRUE(w.SignedIn());
    SetIndex({{5, "https://a.example.test/5"}, {0, ""}, {7, "https://a.example.test/7"}});
    // Reported before the buttons exist: retried two seconds later.
    Count(w, 7, 250);
    EXPECT_TRUE(w.IsTimerActive(qzmain::TIMER_APPCOUNT));
    w.BuildAppIndexItems();
    ASSERT_EQ(w.AppIndexItems().size(), 3u);
    EXPECT_EQ(w.AppIndexButton(0), nullptr);
    ASSERT_NE(w.AppIndexButton(7), nullptr);
    // The id-0 record keeps its place: the third item's id and first place skip it.
    EXPECT_EQ(qzui::GetDlgCtrlID(w.AppIndexButton(7)), 10103 + 2);
    EXPECT_EQ(w.AppIndexItems()[2].left, w.width() - 105 - 77);
    EXPECT_EQ(w.AppIndexButton(7)->text(), QStringLiteral("0"));
    // The timer's handler is called by hand instead of waiting two seconds. The 250 reported
    // earlier appears now, capped at 99.
    w.OnTimer(qzmain::TIMER_APPCOUNT);
    EXPECT_EQ(w.AppIndexButton(7)->text(), QStringLiteral("99"));
    Count(w, 5, 0);
    EXPECT_EQ(w.AppIndexButton(5)->text(), QStringLiteral("0"));
    Count(w, 5, 42);
    EXPECT_EQ(w.AppIndexButton(5)->text(), QStringLiteral("42"));
    // After a resize the buttons close up.
    w.show();
    w.resize(w.width() + 10, w.height());
    QCoreApplication::processEvents();
    // Measured from the width after the resize, so the ten added pixels are already included.
    EXPECT_EQ(w.AppIndexButton(7)->geometry(), QRect(w.width() - 73 - 70, 74, 30, 16));
}

// Ids 101 to 111 belong to addresses 1 to 11, so the last button must open number 11. Its
// position, index 10, is the first with two digits.
TEST_F(MainPanels, TheEleventhApplicationOpensItsOwnAddress) {
    auto& w = OpenSigned();
    std::vector<std::pair<int, std::string>> apps;
    for (int i = 1; i <= 11; ++i) apps.emplace_back(100 + i, "https://apps.example.test/" + std::to_string(i));
    SetIndex(apps);
    w.BuildAppIndexItems();
    // Drops addresses opened while the window was being set up, so the count below is that of the
    // click alone.
    opened.clear();
    ASSERT_NE(w.AppIndexButton(111), nullptr);
    w.AppIndexButton(111)->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QStringLiteral("https://apps.example.test/11"));
    CAppCount count(QZ_Base::ResolvePath(UserFolderOf(*app), u"Config.ini"));
    // The click is also counted in the account's Config.ini, under the application's own id.
    EXPECT_EQ(count.GetAppCount(u"APP_111"), 1);
}

// Two records of the same kind: the first holds an https address, the second a library name. What
// the record contains decides whether an address is opened.
TEST_F(MainPanels, AppBarRecordOfHttpsOpensAsAddress) {
    auto& w = OpenSigned();
    std::vector<tagTabPanel> tabs{Tab(21, 4, u"https://bar.example.test/app", 0, 0, u"Web"), Tab(22, 4, u"note.dll", 0, 1, u"Notes")};
    app->Paramter().Set(QZ_PARAM_TABLIST, nullptr, &tabs);
    w.AppBar().ReLoadModule();
    opened.clear();
    w.OnAppBarClicked(21);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QStringLiteral("https://bar.example.test/app"));
    w.OnAppBarClicked(22);
    // Still one: the click on the library record opened no address.
    EXPECT_EQ(opened.size(), 1u);
    CAppCount count(QZ_Base::ResolvePath(UserFolderOf(*app), u"Config.ini"));
    EXPECT_EQ(count.GetAppCount(u"APPCOUNT_2"), 1);
}

// The tab list arrives after the window is open, and OnPermissionsChanged has to build the new
// button and make room for it. The second call at the end must not add the button again.
TEST_F(MainPanels, PermissionsBringTheApplicationsOfANewTabListAboveTheBottomBand) {
    auto& w = OpenSigned();
    ASSERT_TRUE(w.AppBar().Buttons().empty());
    std::vector<tagTabPanel> tabs{Tab(22, 4, u"note.dll", 0, 1, u"Notes")};
    app->Paramter().Set(QZ_PARAM_TABLIST, nullptr, &tabs);
    w.OnPermissionsChanged();
    ASSERT_EQ(w.AppBar().Buttons().size(), 1u);
    const QRect button = w.AppBar().Buttons()[0]->geometry();
    EXPECT_EQ(button.bottom(), w.height() + qzmain::CAddAppCtrl::kRowTop + 17);
    // Clear of the bottom bar's buttons and of the page's panel.
    for (PngButton* b : w.BottomButtons()) EXPECT_FALSE(b->geometry().intersects(button));
    // Hidden panels are left out, since an overlap with them covers nothing.
    for (QWidget* panel : w.findChildren<qzmain::CTabPanelCtrl*>())
        if (panel->isVisible()) EXPECT_FALSE(panel->geometry().intersects(button)) << panel->geometry().bottom();
    w.OnPermissionsChanged();
    EXPECT_EQ(w.AppBar().Buttons().size(), 1u);
}

TEST_F(MainPanels, AddressesOpenSignedOnAndNetworkPathsAsSmb) {
    // Replaces the fixture's recorder with the real desktop call, so that the handlers registered
    // below see what would be opened.
    env.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    UrlReceiver receiver;
    // Handlers are registered for the whole process, so they are removed again before receiver
    // goes out of scope.
    for (const char* s : {"http", "https", "smb"}) QDesktopServices::setUrlHandler(QString::fromLatin1(s), &receiver, "handle");
    auto& w = Open();
    tagSsoInfo sso;
    sso.domain = "example.test";
    sso.host = "*";
    sso.cookie = "ticket=secret";
    sso.forwardhtml = "https://sso.example.test/forward";
    // The largest value the field can hold, so the sign-on data does not count as expired.
    sso.expiry = ~0ull;
    app->Paramter().Set(QZ_PARAM_SSOINFO, nullptr, &sso);
    EXPECT_TRUE(w.OpenUrl(QStringLiteral("https://app.example.test/page")));
    EXPECT_FALSE(w.OpenUrl(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(w.OpenUrl(QStringLiteral("file:///etc/passwd")));
    EXPECT_EQ(w.OpenPath(u"\\\\server\\share\\dir"), 1);
    EXPECT_EQ(w.OpenPath(u""), 0);
    for (const char* s : {"http", "https", "smb"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(s));
    // Five requests, two results: the script address, the local file and the empty path never
    // reach the desktop.
    ASSERT_EQ(receiver.urls.size(), 2u);
    // The page itself is not opened directly; the request goes to the forwarding page with the
    // ticket in the query.
    EXPECT_TRUE(receiver.urls[0].startsWith(QStringLiteral("https://sso.example.test/forward?ticket=secret"))) << receiver.urls[0].toStdString();
    // The two leading backslashes make it a network path, and the remaining ones become slashes.
    EXPECT_EQ(receiver.urls[1], QStringLiteral("smb://server/share/dir"));
}

// Starts a real process on a small script that writes down how many arguments it got and the first
// of them.
TEST_F(MainPanels, BrowserProgramGetsTheAddressAsOneArgument) {
    env.launcher = qzmain::ProcessLauncher();
    auto& w = Open();
    const std::string out = (folders.root / "args.txt").string();
    const std::string script = (folders.root / "browser.sh").string();
    {
        std::ofstream f(script);
        // The output is written under another name and renamed when complete, so once the file
        // exists the reader finds both lines in it.
        f << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out << ".part'\nmv '" << out << ".part' '" << out << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Contains a space, both kinds of quotes and a semicolon, each of which a shell would act on.
    // One argument with identical text shows that none of them was interpreted.
    const QString address = QStringLiteral("https://a.example.test/x?q=a b&t=\"c\" 'd';touch /tmp/qz-x");
    EXPECT_FALSE(w.OpenUrlInIE(QString(), QString::fromStdString(script)));
    EXPECT_TRUE(w.OpenUrlInIE(address, QString::fromStdString(script)));
    ASSERT_TRUE(shelltest::PumpUntil([&] { return std::filesystem::exists(out); }));
    std::ifstream in(out);
    std::string count, arg;
    std::getline(in, count);
    std::getline(in, arg);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(QString::fromStdString(arg), address);
    EXPECT_TRUE(qzmain::CDlgQZ::GetIEPath().isEmpty());
}

// Sends command numbers straight to the window. The help address is written to the user's
// configuration beforehand, as the command looks it up there.
TEST_F(MainPanels, MenuCommandsAndHelp) {
    auto& w = Open();
    {
        std::filesystem::create_directories(folders.user / "conf");
        CIniFile conf(QZ_Base::ResolvePath(QZ_Base::GetUserFilesPath(), u"conf/config.ini"));
        conf.SetStringKey(u"https://help.example.test/qz", u"HelpUrl", u"Config");
    }
    opened.clear();
    w.OnCommand(10087, 0);
    w.OnCommand(57670, 0);
    // Both help commands open something; only the first address is compared.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QStringLiteral("https://help.example.test/qz"));
    const int menu = CountIM(QZ_IM_MENU), flag = CountIM(QZ_IM_MENU_FLAG);
    w.OnCommand(10092, 0);
    w.OnCommand(10085, 0);
    // 10092 raises the menu count and 10085 the flag count, each by one.
    EXPECT_EQ(CountIM(QZ_IM_MENU), menu + 1);
    EXPECT_EQ(CountIM(QZ_IM_MENU_FLAG), flag + 1);
    QMenu* popup = w.ShowMainMenu();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->actions().size(), qsizetype(w.CurrentMainMenu().size()));
    popup->close();
}

// Each of the five calls leaves one line in the library's log, in the order they were made, so an
// argument can be traced to the command that caused it.
TEST_F(MainPanels, SettingsLibraryGetsItsArguments) {
    auto& w = Open();
    w.OnCommand(105, 0);
    w.OnCommand(10067, 0);  // the bottom bar's settings button: the face's action
    w.OnCommand(10089, 0);
    w.OnWindowMessage(QZ_WND_SETTINGS, 1, 3);
    w.OnWindowMessage(1449, 0, 0);
    const auto log = prog->Log();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "setting:DoModal 1,1,2,0,0,1,1,1");
    EXPECT_EQ(log[1], log[0]);
    EXPECT_EQ(log[2], "setting:DoModal 1,1,2,1,0,1,1,1");
    // The fourth and fifth numbers are the message's two parameters, 1 and 3; command 10089 gives
    // 1 and 0 in the same places.
    EXPECT_EQ(log[3], "setting:DoModal 1,1,2,1,3,1,1,1");
    EXPECT_EQ(log[4], "setting:NetDoModal 1,1");
}

// The scope object raises the flag when built and lowers it when destroyed. The exception shows
// that this also works when the dialog does not return normally.
TEST(PluginDialog, TheModalFlagIsClearedOnEveryWayOut) {
    // The flag lives in the skin, so one is created if no earlier test has done so.
    if (!skin::SkinExp::GetSkin()) skin::SkinExp::GetInstance()->CreateSkin();
    skin::CSkin* s = skin::SkinExp::GetSkin();
    ASSERT_NE(s, nullptr);
    try {
        qzmain::CPluginDialogScope modal;
        EXPECT_EQ(s->m_nModalDlg, 1);
        throw std::runtime_error("dialog failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(s->m_nModalDlg, 0);
}

// Each row sets some flags of a change record and lists who must be told. Flag 2 reaches the user
// settings, 5 and 15 the others, and 0 with 7 both and the tray as well.
TEST_F(MainPanels, ChangeRecords) {
    struct Case {
        std::vector<int> flags;
        int user, other;
        bool trayTouched;
    } cases[] = {
        {{2}, 1, 0, false},
        {{5}, 0, 1, false},
        {{0, 7}, 1, 1, true},
        {{15}, 0, 1, false},
    };
    auto& w = Open();
    for (auto& c : cases) {
        const int user = CountIM(QZ_IM_SETTINGS_USER), other = CountIM(QZ_IM_SETTINGS_OTHER);
        const int settings = CountIM(QZ_BROADCAST_SETTINGS);
        const size_t icons = tray.icons.size();
        tagSettingChange change;
        for (int f : c.flags) change.flags[size_t(f)] = 1;
        // As the settings dialogs send it: the record's address first.
        w.OnWindowMessage(qzmain::WM_QZ_SETTINGS_CHANGED, reinterpret_cast<uintptr_t>(&change), 0);
        EXPECT_EQ(CountIM(QZ_IM_SETTINGS_USER) - user, c.user);
        EXPECT_EQ(CountIM(QZ_IM_SETTINGS_OTHER) - other, c.other);
        // One broadcast per record, even for the row that sets two flags.
        EXPECT_EQ(CountIM(QZ_BROADCAST_SETTINGS) - settings, 1);
        EXPECT_EQ(tray.icons.size() != icons, c.trayTouched);
    }
    // The record second, as the window's own callers give it.
    const int other = CountIM(QZ_IM_SETTINGS_OTHER);
    tagSettingChange change;
    change.flags[5] = 1;
    w.OnWindowMessage(qzmain::WM_QZ_SETTINGS_CHANGED, 0, reinterpret_cast<intptr_t>(&change));
    EXPECT_EQ(CountIM(QZ_IM_SETTINGS_OTHER) - other, 1);
    // No record in either parameter: the window has to return without reading through the null
    // pointer.
    w.OnWindowMessage(qzmain::WM_QZ_SETTINGS_CHANGED, 0, 0);
}

// Every flag is set, so anything the window would pass on after sign-in has its cause here; the
// zero counts show that it holds all of it back.
TEST_F(MainPanels, BeforeSignInOnlyTheSettingsAreReread) {
    env.logon = StandInLogon(QRect(), true);
    auto& w = Open();
    ASSERT_FALSE(w.SignedIn());
    // The IM library is loaded by hand, so that a zero count means nothing was sent to it.
    app->LoadIMModule();
    tagSettingChange change;
    change.flags.fill(1);
    w.OnAppRefresh(&change);
    EXPECT_EQ(CountIM(QZ_IM_SETTINGS_USER), 0);
    EXPECT_EQ(CountIM(QZ_IM_SETTINGS_OTHER), 0);
    EXPECT_EQ(CountIM(QZ_BROADCAST_SETTINGS), 0);
}

TEST_F(MainPanels, TheCurrentSkinChosenAgainDoesNothing) {
    int chosen = 0;
    // The dialog is replaced by a function that returns chosen, captured by reference so that each
    // step can change the answer.
    env.runSkinDialog = [&chosen](QWidget*, CQZApp&) { return chosen; };
    auto& w = Open();
    // Puts the current skin into chosen, so the first answer is the skin already in use.
    app->Paramter().Query(QZ_PARAM_SKIN, nullptr, &chosen);
    const int before = CountIM(QZ_BROADCAST_SKINCHANGED);
    w.OnCommand(10072, 0);
    EXPECT_EQ(prog->Count("setting:ChangeSkin"), 0);
    EXPECT_EQ(CountIM(QZ_BROADCAST_SKINCHANGED), before);
    chosen = -1;  // cancelled
    w.OnCommand(10072, 0);
    EXPECT_EQ(prog->Count("setting:ChangeSkin"), 0);
    // Called directly, without the dialog and its comparison, the change goes through: one library
    // call and one broadcast.
    w.ChangeSkin();
    EXPECT_EQ(prog->Count("setting:ChangeSkin"), 1);
    EXPECT_EQ(CountIM(QZ_BROADCAST_SKINCHANGED), before + 1);
}

// Each status is set twice in a row, and the module must hear only the two changes: message 1 for
// going offline and message 2 for coming back.
TEST_F(MainPanels, BarModulesHearOfflineOnceAndOnlineOnce) {
    auto& w = Open();
    std::vector<tagTabPanel> tabs{Tab(22, 4, u"note.dll", 0, 1, u"Notes")};
    app->Paramter().Set(QZ_PARAM_TABLIST, nullptr, &tabs);
    w.AppBar().ReLoadModule();
    ASSERT_NE(w.AppBar().ModuleOfApp(22), nullptr);
    w.AppBar().ModuleOfApp(22)->ShowWnd(&w);
    for (int status : {4, 4, 0, 0}) {
        app->Paramter().Set(QZ_PARAM_STATUS, nullptr, &status);
        QCoreApplication::processEvents();
    }
    std::vector<fakehub::Call> calls;
    app->Query("note", fakehub::kQueryCalls, nullptr, &calls);
    int off = 0, on = 0;
    for (auto& c : calls) {
        // A true comparison adds 1, so the loop counts the matching calls.
        off += c.op == "DealModuleMsg" && c.msgId == 1;
        on += c.op == "DealModuleMsg" && c.msgId == 2;
    }
    EXPECT_EQ(off, 1);
    EXPECT_EQ(on, 1);
}

TEST_F(MainPanels, APostedChangeRecordIsTakenAndFreed) {
    auto& w = Open();
    const int before = CountIM(QZ_IM_SETTINGS_USER);
    // Allocated on the heap because the message is handled after the post returns. With the first
    // parameter 1 the window owns the record and frees it, so the test must not delete it.
    auto* change = new tagSettingChange;
    change->flags[2] = 1;
    qzui::PostMessageTo(&w, qzmain::WM_QZ_SETTINGS_CHANGED, 1, reinterpret_cast<intptr_t>(change));
    QCoreApplication::processEvents();
    EXPECT_EQ(CountIM(QZ_IM_SETTINGS_USER), before + 1);
}

#include "test_mainmenu.moc"

// The same feedback window is used for both commands, first without and then with a product
// address, so the second command must read the configuration again.
TEST_F(MainPanels, FeedbackWindowOnceAndTheAboutBox) {
    auto& w = OpenSigned();
    // The window's own web panel (and with it the web engine) waits for a page to show.
    EXPECT_EQ(w.OwnWebPanel(), nullptr);
    // Without a product address the window says there is none.
    w.OnCommand(10083, 0);
    auto* dlg = qobject_cast<qzmain::CDlgFeedBack*>(w.FeedBackDialog());
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_NE(dlg->Web(), nullptr);
    EXPECT_EQ(dlg->Web()->ShownMessage(), CQZSkin::GetInstance()->GetLangTextInfo(QStringLiteral("qz.feedbackdlg.noaddress")));
    {
        const std::u16string path = QZ_Base::UserFilePath(u"conf/config.ini");
        std::filesystem::create_directories(std::filesystem::path(QZ_Base::UnicodeToUtf8(path)).parent_path());
        CIniFile conf(path);
        conf.SetStringKey(u"http://127.0.0.1:9/", u"ProductUrl", u"Config");
    }
    // The stored address ends in a slash and is returned without it, so the path appended later
    // does not begin with two.
    EXPECT_EQ(qzmain::ReadProductInfo().url, QStringLiteral("http://127.0.0.1:9"));
    w.OnCommand(10083, 0);
    EXPECT_EQ(w.FeedBackDialog(), dlg);
    EXPECT_EQ(dlg->Web()->FeedBackUrl(), QStringLiteral("http://127.0.0.1:9/Help/FeedBack.aspx"));
    dlg->hide();

    QString shown;
    // Queued before the command because the about box blocks in its own event loop. The timer
    // fires inside that loop, notes the class and rejects the box; without the rejection OnCommand
    // would not return.
    QTimer::singleShot(0, [&shown] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            shown = QString::fromLatin1(m->metaObject()->className());
            static_cast<QDialog*>(m)->reject();
        }
    });
    w.OnCommand(10086, 0);
    // If no modal window came up, shown stays empty and the comparison fails.
    EXPECT_EQ(shown, QStringLiteral("qzmain::CDlgAbout"));
}
