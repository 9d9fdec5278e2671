// The main window over the host and the test IM module.
#include <QDir>

#include <algorithm>
#include <QProcess>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QPointer>
#include <QMimeData>
#include <QTest>

#include "secretsvc/SecretService.h"
#include "fileview/FileViewMsg.h"
#include "MainFixture.h"
#include "httppeers/HttpPeers.h"
#include "qzbase/IniFile.h"
#include "qzshell/DlgLogon.h"
#include "qzshell/YRB.h"
#include "qzmain/DropFileWindows.h"
#include "qzmain/FileOrders.h"
#include "qzmain/PageSaveWindows.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/PngButton.h"

using namespace qzmaintest;

namespace {
// A permission string with the given permissions granted.
std::string Perms(std::initializer_list<int> ids) {
    static const std::map<int, int> pos = {{1058, 2}, {1073, 17}, {1077, 23}, {1081, 27}};
    std::string s(37, '0');
    for (int id : ids) s[size_t(pos.at(id))] = '1';
    return s;
}
// A module that keeps the domain of each sign-on renewal broadcast as it arrives.
class RenewalProbe final : public IQZModule {
public:
    int Init() override { return 0; }
    const char* GetName(char*) override { return "probe"; }
    int ShowWnd(QWidget*) override { return 0; }
    QWidget* GetWnd() override { return nullptr; }
    int Start() override { return 0; }
    bool PreTranslateMessage(QObject*, QEvent*) override { return false; }
    int Query(int, void*, void*) override { return 0; }
    int Set(int, void*, void*) override { return 0; }
    int DealModuleMsg(tagModuleMsg* msg) override {
        if (msg->msgId == QZ_BROADCAST_SSORENEW && msg->param2)
            domains.push_back(reinterpret_cast<const char16_t*>(msg->param2));
        return 1;
    }
    int PostModuleMsg(tagModuleMsg* msg) override { return DealModuleMsg(msg); }
    int Stop() override { return 0; }
    int Close() override { return 0; }
    std::vector<std::u16string> domains;
};
}  // namespace

TEST_F(MainFixture, SignedInShowsPageOneOnlineIconAndSsoTimer) {
    auto& w = Open();
    ASSERT_TRUE(w.SignedIn());
    EXPECT_EQ(w.CurrentPage(), 1);
    EXPECT_TRUE(w.IsTimerActive(qzmain::TIMER_SSO));
    EXPECT_TRUE(tray.added);
    EXPECT_EQ(tray.icons.front(), 139);
    // Presence 0 from the IM module: its tray timer sets icon 149.
    shelltest::PumpUntil([&] { return w.Presence() == 0; }, 3000);
    EXPECT_EQ(tray.icons.back(), 149);
    EXPECT_EQ(w.Presence(), 0);
    EXPECT_EQ(CountIM(QZ_IM_LOGIN), 1);
    EXPECT_FALSE(w.geometry().isEmpty());
}

// Another start of the program asks the running one to come forward: a minimised main window
// comes back, not only raised while it stays minimised.
TEST_F(MainFixture, ActivateBringsBackAMinimisedWindow) {
    auto& w = Open();
    ASSERT_TRUE(w.SignedIn());
    w.show();
    w.showMinimized();
    shelltest::PumpUntil([&] { return w.isMinimized(); }, 2000);
    ASSERT_TRUE(w.isMinimized());
    w.Activate();
    shelltest::PumpUntil([&] { return !w.isMinimized(); }, 2000);
    EXPECT_FALSE(w.isMinimized());
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainFixture, CancelledSignInEndsWithNoIcon) {
    env.logon = StandInLogon(QRect(), true);
    auto& w = Open();
    shelltest::PumpUntil([&] { return w.result() == IDCANCEL; }, 2000);
    EXPECT_TRUE(w.LogonCancelled());
    EXPECT_EQ(w.result(), IDCANCEL);
    EXPECT_FALSE(tray.added);
    EXPECT_FALSE(w.SignedIn());
}

TEST_F(MainFixture, CancelledSignInNeverShowsTheMainWindow) {
    env.logon = StandInLogon(QRect(), true);
    dlg = std::make_unique<qzmain::CDlgQZ>(*app, env);
    app->SetMainWindow(dlg.get());
    bool shown = false;
    struct ShowSpy : QObject {
        bool* s;
        explicit ShowSpy(bool* b) : s(b) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Show) *s = true;
            return false;
        }
    } spy(&shown);
    dlg->installEventFilter(&spy);
    EXPECT_EQ(dlg->RunModal(), IDCANCEL);
    EXPECT_FALSE(shown);
    dlg->removeEventFilter(&spy);
}

TEST_F(MainFixture, ShowTrayOffAddsNoIcon) {
    app->m_showTray = false;
    Open();
    EXPECT_FALSE(tray.added);
    EXPECT_TRUE(tray.icons.empty());
}

TEST_F(MainFixture, UpdateHandOff) {
    const auto conf = folders.user / "conf";
    std::filesystem::create_directories(folders.user / "Update" / "x");
    shelltest::WriteFile(folders.user / "Update" / "QZUpdate", "#!/bin/sh\n");
    std::filesystem::permissions(folders.user / "Update" / "QZUpdate", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(conf);
    shelltest::WriteFile(conf / "config.ini", "[Config]\r\nIsFirstStart=1\r\n");
    bool signInBeforeDelete = false;
    auto inner = env.logon;
    env.logon = [&, inner](QWidget* o, CQZApp& a) {
        signInBeforeDelete = std::filesystem::exists(folders.user / "Update");
        return inner(o, a);
    };
    Open();
    EXPECT_TRUE(signInBeforeDelete);  // the dialog is not held up
    shelltest::PumpUntil([&] { return !std::filesystem::exists(folders.user / "Update"); }, 2000);
    EXPECT_FALSE(std::filesystem::exists(folders.user / "Update"));
    CIniFile ini(shelltest::U16(conf / "config.ini"));
    EXPECT_EQ(ini.GetStringKeyValue(u"IsFirstStart", u"Config", u""), u"0");
    // "IsUpdate" missing: the updater starts.
    ASSERT_EQ(launcher->started.size(), 1u);
    EXPECT_TRUE(launcher->started[0].contains(QStringLiteral("Update/QZUpdate")));
}

TEST_F(MainFixture, IsUpdateZeroStartsNoUpdater) {
    std::filesystem::create_directories(folders.user / "conf");
    shelltest::WriteFile(folders.user / "conf" / "config.ini", "[Config]\r\nIsUpdate=0\r\n");
    Open();
    EXPECT_TRUE(launcher->started.empty());
}

TEST_F(MainFixture, PresenceCommandsAndOnlineWatch) {
    auto& w = Open();
    const int before = CountIM(QZ_IM_STATUS_REQUEST);
    w.OnCommand(32779, 0);  // away
    EXPECT_EQ(CountIM(QZ_IM_STATUS_REQUEST), before + 1);
    EXPECT_EQ(w.Presence(), 1);
    w.OnCommand(32780, 0);  // away to busy: no watch
    EXPECT_FALSE(w.OnlineWatchRunning());
    EXPECT_EQ(app->LoginState().State(), 0);
    w.OnCommand(33002, 0);  // offline
    EXPECT_EQ(w.Presence(), 4);
    // The presence switch sets the sign-in state and its finished flag.
    EXPECT_EQ(app->LoginState().State(), 1);
    EXPECT_TRUE(app->LoginState().Finished());
    int stored = -1;
    app->Paramter().Query(QZ_PARAM_STATUS, nullptr, &stored);
    EXPECT_EQ(stored, 4);
    // Offline to online: the watch reports 2025 once the host is signed in again.
    MessageCounter ok(&w, qzmain::WM_QZ_ONLINE_OK);
    app->LoginState().SetFinished(false);
    w.OnCommand(32781, 0);
    EXPECT_TRUE(w.OnlineWatchRunning());
    app->LoginState().SetState(0);
    app->LoginState().SetIMSignedIn(true);
    app->LoginState().SetFinished(true);
    shelltest::PumpUntil([&] { return ok.count > 0; }, 3000);
    EXPECT_EQ(ok.count, 1);
    EXPECT_FALSE(w.OnlineWatchRunning());
}

TEST_F(MainFixture, TrayFlashAndToggle) {
    auto& w = Open();
    shelltest::PumpUntil([&] { return !w.IsTimerActive(100); }, 2000);
    tagStatusBlock rec{0, 2};  // a work-group message
    w.OnWindowMessage(qzmain::WM_QZ_TRAY, 1, reinterpret_cast<intptr_t>(&rec));
    EXPECT_EQ(w.CurTrayTimer(), 111);
    tray.icons.clear();
    for (int i = 0; i < 4; ++i) w.ImTimer(111);
    // Flashing: the kind's icon and the blank frame by turns.
    ASSERT_EQ(tray.icons.size(), 4u);
    EXPECT_NE(tray.icons[0], tray.icons[1]);
    EXPECT_EQ(tray.icons[0], tray.icons[2]);
    EXPECT_TRUE((tray.icons[0] == 257) != (tray.icons[1] == 257));
    EXPECT_TRUE(tray.icons[0] == 143 || tray.icons[1] == 143);
    // With a message waiting, activation asks for it; without, it toggles the window.
    const int fetch = CountIM(QZ_IM_FETCHMSG);
    EXPECT_TRUE(w.PostMessageShowMsg(QZ_IM_FETCHMSG));
    shelltest::PumpUntil([&] { return CountIM(QZ_IM_FETCHMSG) > fetch; }, 2000);
    EXPECT_EQ(CountIM(QZ_IM_FETCHMSG), fetch + 1);
    w.KillCurTimer();
    w.show();
    EXPECT_FALSE(w.PostMessageShowMsg(QZ_IM_FETCHMSG));
    EXPECT_FALSE(w.isVisible());
}

TEST_F(MainFixture, SsoUpkeep) {
    auto& w = Open();
    for (const char* d : {"a.example", "b.example"}) {
        tagSsoInfo e;
        e.domain = d;
        e.host = "*";
        e.expiry = 500;
        app->Paramter().Set(QZ_PARAM_SSOINFO, nullptr, &e);
    }
    tagSsoInfo portal;
    portal.domain = "portal.example";
    portal.host = "*";
    portal.kind = 1;
    portal.expiry = 500;
    app->Paramter().Set(QZ_PARAM_SSOINFO, nullptr, &portal);
    tagSsoInfo fresh;
    fresh.domain = "c.example";
    fresh.host = "*";
    fresh.expiry = 5000;
    app->Paramter().Set(QZ_PARAM_SSOINFO, nullptr, &fresh);

    MessageCounter portalAgain(&w, qzmain::WM_QZ_PORTAL_AGAIN);
    RenewalProbe probe;
    app->RegisterModule(&probe);
    const int before = CountIM(QZ_BROADCAST_SSORENEW);
    w.OnTimer(qzmain::TIMER_SSO);
    w.OnTimer(qzmain::TIMER_SSO);
    shelltest::PumpUntil([] { return false; }, 30);
    EXPECT_EQ(CountIM(QZ_BROADCAST_SSORENEW), before + 2);
    EXPECT_EQ(portalAgain.count, 1);
    // Each broadcast carries its own domain at the time it is made.
    std::sort(probe.domains.begin(), probe.domains.end());
    EXPECT_EQ(probe.domains, (std::vector<std::u16string>{u"a.example", u"b.example"}));
    app->UnregisterModule(&probe);
    std::vector<tagSsoInfo> list;
    app->Paramter().Query(QZ_PARAM_SSOINFO, nullptr, &list);
    for (auto& e : list) EXPECT_EQ(e.renew, e.domain == "c.example" ? 0 : 1) << e.domain;
}

TEST_F(MainFixture, SignatureEdit) {
    qz::testpeers::LoopbackHttpServer portal;
    ASSERT_TRUE(portal.Start());
    env.http = qzmain::DefaultMainEnv(QString()).http;
    auto& w = Open();
    // One edit of the signature, left with a key.
    const auto edit = [&w](const QString& text, int key) {
        w.BeginSignatureEdit();
        w.SignatureEdit()->setText(text);
        w.SignatureKey(key);
    };
    const auto setOnline = [this](int on) { app->Paramter().Set(QZ_PARAM_ONLINE, nullptr, &on); };
    CCmdPacket reply;
    reply.PutAttrib("userpermission", Perms({1073, 1077}));
    reply.PutAttrib("defultpermission", Perms({1073, 1077}));
    reply.PutAttrib("bsns", "1");
    reply.PutAttrib("snsurl", portal.Url("/sns"));
    app->Paramter().Set(QZ_PARAM_LOGINREPLY, nullptr, &reply);
    tagUserInfo user;
    user.realname = "Alice";
    user.signature = "R&&D";
    app->Paramter().Set(QZ_PARAM_USERINFO, nullptr, &user);
    setOnline(1);

    // Unchanged: nothing is sent.
    const int settings = CountIM(QZ_IM_SETTINGS_USER);
    w.BeginSignatureEdit();
    EXPECT_EQ(w.SignatureEdit()->text(), QStringLiteral("R&D"));
    w.SignatureKey(Qt::Key_Return);
    EXPECT_EQ(CountIM(QZ_IM_SETTINGS_USER), settings);

    // Escape keeps the old signature.
    edit(QStringLiteral("new one"), Qt::Key_Escape);
    w.OnChangeSignature();
    EXPECT_EQ(CountIM(QZ_IM_SETTINGS_USER), settings);

    // Offline: told, nothing stored.
    setOnline(0);
    edit(QStringLiteral("offline try"), Qt::Key_Return);
    ASSERT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(CountIM(QZ_IM_SETTINGS_USER), settings);

    // Characters that cannot be used: told, nothing stored.
    setOnline(1);
    edit(QStringLiteral("a|b"), Qt::Key_Return);
    ASSERT_EQ(prompter->messages.size(), 2u);
    EXPECT_TRUE(prompter->messages[1].startsWith(QStringLiteral("illegalCharacters.do.waining")) ||
                prompter->messages[1].contains(QStringLiteral("\n\r\n\r")));
    EXPECT_EQ(CountIM(QZ_IM_SETTINGS_USER), settings);

    // Saved: stored raw, announced, posted encoded after the sign-on request.
    edit(QStringLiteral("Tea & cake"), Qt::Key_Return);
    tagUserInfo stored;
    app->Paramter().Query(QZ_PARAM_USERINFO, nullptr, &stored);
    EXPECT_EQ(stored.signature, "Tea & cake");
    EXPECT_EQ(CountIM(QZ_IM_SETTINGS_USER), settings + 1);
    EXPECT_EQ(w.SignatureLabel().text(), QStringLiteral("Tea & cake"));
    w.JoinWorkers();
    const auto got = portal.Requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].method, "GET");  // signs the session on first
    EXPECT_EQ(got[1].method, "POST");
    EXPECT_EQ(got[1].target, "/sns/index.php?app=home&mod=index&act=doQZWeibo");
    EXPECT_EQ(got[1].body, "content=Tea+%26+cake");
    portal.Stop();

    // Keys typed into the edit reach it: Esc keeps the old signature, Enter saves (the window
    // swallows them only where no control takes them).
    w.show();
    w.BeginSignatureEdit();
    w.SignatureEdit()->setText(QStringLiteral("dropped"));
    QTest::keyClick(w.SignatureEdit(), Qt::Key_Escape);
    EXPECT_FALSE(w.SignatureEdit()->isVisible());
    EXPECT_EQ(w.SignatureLabel().text(), QStringLiteral("Tea & cake"));
    w.BeginSignatureEdit();
    w.SignatureEdit()->setText(QStringLiteral("typed"));
    QTest::keyClick(w.SignatureEdit(), Qt::Key_Return);
    EXPECT_FALSE(w.SignatureEdit()->isVisible());
    EXPECT_EQ(w.SignatureLabel().text(), QStringLiteral("typed"));
    EXPECT_EQ(CountIM(QZ_IM_SETTINGS_USER), settings + 2);
    w.JoinWorkers();
}

TEST_F(MainFixture, SignatureNeedsPermission1073) {
    auto& w = Open();
    SetPermission(Perms({}));
    w.BeginSignatureEdit();
    EXPECT_FALSE(w.SignatureEdit()->isVisible());
}

TEST_F(MainFixture, CloseExitAndChangeOfUser) {
    auto& w = Open();
    app->m_isExit = 2;
    w.show();
    w.OnBnClickedSysClose();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(prompter->confirms, 0);
    app->m_isExit = 0;
    prompter->closeOk = false;
    w.OnBnClickedSysClose();
    EXPECT_EQ(prompter->confirms, 1);
    shelltest::PumpUntil([] { return false; }, 20);
    EXPECT_EQ(w.result(), 0);

    // Change of user: No does nothing.
    prompter->answer = 0;
    w.ChangeUser();
    EXPECT_TRUE(launcher->started.empty());
    // Yes starts this program with the switch, removes the icon and ends.
    prompter->answer = 1;
    launcher->started.clear();
    w.ChangeUser();
    ASSERT_EQ(launcher->started.size(), 1u);
    EXPECT_TRUE(launcher->started[0].endsWith(QStringLiteral(" -RESTART_CHANGE_USER")));
    EXPECT_FALSE(tray.added);
    shelltest::PumpUntil([&] { return w.result() == IDOK; }, 2000);
    EXPECT_EQ(w.result(), IDOK);
}

TEST_F(MainFixture, ExitCommandExitsWhateverIsExit) {
    auto& w = Open();
    app->m_isExit = 2;
    w.OnCommand(qzmain::CMD_EXIT, 0);
    shelltest::PumpUntil([&] { return w.result() == IDOK; }, 2000);
    EXPECT_EQ(w.result(), IDOK);
    EXPECT_EQ(prompter->confirms, 0);
}

TEST_F(MainFixture, LayoutMessagesAndAddresses) {
    // The editor records what it is asked to open.
    struct Editor : QWidget {
        using QWidget::QWidget;
        QStringList files;
        bool event(QEvent* e) override {
            if (const auto* open = fileview::AsFileOpen(e)) {
                files << open->info.DocID + u'|' + open->info.FileName + u'|' + open->info.FilePath;
                return true;
            }
            return QWidget::event(e);
        }
    };
    Editor* editor = nullptr;
    env.makeEditor = [&editor](QWidget* parent) { return editor = new Editor(parent); };
    auto& w = Open();
    w.OnQZLayoutChange(2);
    EXPECT_EQ(w.LayoutMode(), 0);  // editor unused
    w.OnQZLayoutChange(4);
    EXPECT_EQ(w.LayoutMode(), 0);
    EXPECT_EQ(w.OnDocEditLoadFile(QStringLiteral("/d/Plan.DOCX"), 0), -1);
    ASSERT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(w.OnDocEditLoadFile(QStringLiteral("/d/notes.txt"), 0), 0);
    EXPECT_TRUE(w.EditorInUse());
    ASSERT_NE(editor, nullptr);
    shelltest::PumpUntil([&] { return !editor->files.isEmpty(); }, 1000);
    EXPECT_EQ(editor->files, QStringList{QStringLiteral("|notes.txt|/d/notes.txt")});
    EXPECT_EQ(w.LayoutMode(), 4);
    // The editor shows beside the panel.
    EXPECT_TRUE(editor->isVisibleTo(&w));
    EXPECT_EQ(editor->geometry().left(), 275);
    EXPECT_GT(editor->width(), 0);
    // The shelf's and the information window's request posted to the main window reaches the
    // editor with its three texts.
    editor->files.clear();
    QCoreApplication::postEvent(&w, new fileview::CFileOpenEvent({QStringLiteral("42"), QStringLiteral("a.txt"),
                                                                  QStringLiteral("/lib/a.txt")}));
    shelltest::PumpUntil([&] { return !editor->files.isEmpty(); }, 5000);
    EXPECT_EQ(editor->files, QStringList{QStringLiteral("42|a.txt|/lib/a.txt")});
    w.OnQZLayoutChange(1);
    EXPECT_EQ(w.LayoutMode(), 1);
    EXPECT_EQ(w.OnWindowMessage(qzmain::WM_QZ_SAVESELECTION, 0, reinterpret_cast<intptr_t>(&w)), 255);

    for (const char* a : {"https://intra.example/x", "mailto:bob@example.com", "file:///etc/passwd", "javascript:alert(1)",
                          "ftp://files.example/a"}) {
        std::u16string s = QString::fromLatin1(a).toStdU16String();
        w.OnWindowMessage(QZ_WND_OPENPATH, 0, reinterpret_cast<intptr_t>(&s));
    }
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], QStringLiteral("https://intra.example/x"));
    EXPECT_EQ(opened[2], QStringLiteral("ftp://files.example/a"));
    opened.resize(2);
    // Editors and views reach the window registered with the framework.
    ASSERT_EQ(qzui::GetMainWindow(), &w);
    qzui::PostTextTo(qzui::GetMainWindow(), qzui::WM_OPENURL, QStringLiteral("http://wiki.example/p"));
    qzui::PostTextTo(qzui::GetMainWindow(), qzui::WM_OPENURL, QStringLiteral("smb://share/x"));
    shelltest::PumpUntil([&] { return opened.size() >= 3; }, 1000);
    shelltest::PumpUntil([] { return false; }, 20);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[2], QStringLiteral("http://wiki.example/p"));
    opened.resize(2);
    w.OnWindowMessage(qzmain::WM_QZ_NOTIFIER_CLICK, 0, reinterpret_cast<intptr_t>(new QString("file:///tmp/x")));
    EXPECT_EQ(opened.size(), 2u);
}

namespace {
// The program in a folder of its own, its user data there too, its keys in the private
// secret store unless `keyStore` is false, the test modules unless `env` names others
// ("NAME=value" each); what it printed, and on `err` what it wrote to its error output.
QByteArray RunProgram(const QTemporaryDir& dir, bool keyStore, const QStringList& env = {}, QByteArray* err = nullptr) {
    if (keyStore) {
        EXPECT_TRUE(qztest::SecretService::Start());
    }
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("QZ_MODULE_DIR", QZ_FAKE_MODULE_DIR);
    e.insert("HOME", dir.path());
    e.insert("XDG_RUNTIME_DIR", dir.path());
    e.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    e.insert("XDG_DATA_HOME", dir.path() + "/data");
    e.insert("QZ_COMMON_DOCS", dir.path() + "/docs");
    e.insert("QZ_QUIT_WHEN_SHOWN", "1");
    if (!keyStore) e.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qz-test-bus");
    for (const QString& pair : env) e.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    QDir().mkpath(dir.path() + "/docs/QZ Files");
    QFile com(dir.path() + "/docs/QZ Files/ComConfig.ini");
    EXPECT_TRUE(com.open(QIODevice::WriteOnly));
    com.write("[Config]\nUserPath=" + dir.path().toUtf8() + "/user\n");
    com.close();
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(QZ_TEST_BIN "/qz"), {});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    const QByteArray errors = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 0) << errors.toStdString();
    if (err) *err = errors;
    return p.readAllStandardOutput();
}
}  // namespace

TEST(QzProgram, ShowsTheSignInDialogAndEndsCleanlyOnCancel) {
    QTemporaryDir dir;
    EXPECT_TRUE(RunProgram(dir, true).contains("shown CDlgLogon"));
    EXPECT_TRUE(QFile::exists(dir.path() + "/user/Account/store.key")) << "the local data's key, made at the first start";
}

// The sign-in needs no web view: the program maps the web engine (and the Quick and QML
// libraries it brings) only once its main window makes its web windows.
TEST(QzProgram, StartsWithoutTheWebEngine) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(QZ_TEST_BIN "/qz")});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QByteArray libs = ldd.readAllStandardOutput();
    ASSERT_TRUE(libs.contains("libqzmain.so")) << libs.toStdString();
    EXPECT_FALSE(libs.contains("WebEngine")) << libs.toStdString();
    EXPECT_FALSE(libs.contains("libQt6Quick")) << libs.toStdString();
    EXPECT_FALSE(libs.contains("libqzweb.so")) << libs.toStdString();
    EXPECT_TRUE(QFile::exists(QStringLiteral(QZ_TEST_BIN "/libqzmainweb.so")));
}

// The loader's list of what the program with its own modules loads up to its sign-in dialog
// and the IM module it loads once that dialog is on the screen, on a later start (the first
// one made the user's folders); empty when the dialog was not shown.
static QByteArray LoadedUpToTheDialog() {
    QTemporaryDir dir;
    const QStringList ownModules = {QStringLiteral("QZ_MODULE_DIR="), QStringLiteral("QZ_QUIT_WHEN_SHOWN=2")};
    if (!RunProgram(dir, true, ownModules).contains("shown CDlgLogon")) return {};
    QByteArray loaded;
    if (!RunProgram(dir, true, ownModules + QStringList{QStringLiteral("LD_DEBUG=files")}, &loaded)
             .contains("shown CDlgLogon"))
        return {};
    return loaded;
}

// With the modules it ships with (the IM module and the chat library among them) the program
// shows its sign-in dialog without loading any library that makes web views: those are
// loaded with the first web view.
TEST(QzProgram, ShowsTheSignInDialogWithoutLoadingTheWebEngine) {
    const QByteArray loaded = LoadedUpToTheDialog();
    ASSERT_FALSE(loaded.isEmpty());
    ASSERT_TRUE(loaded.contains("/talkhub.so")) << "the IM module is loaded with the dialog on the screen";
    ASSERT_TRUE(loaded.contains("/libchatmsg.so"));
    for (const char* lib : {"WebEngine", "libQt6Quick", "libQt6Qml", "libqzweb.so", "libchatmsgweb.so",
                            "libtalkhubweb.so", "libqzmainweb.so"})
        EXPECT_FALSE(loaded.contains(lib)) << lib;
    for (const char* lib : {"libchatmsgweb.so", "libtalkhubweb.so"})
        EXPECT_TRUE(QFile::exists(QStringLiteral(QZ_TEST_BIN "/") + lib)) << lib;
}

// Nothing before the sign-in dialog makes a web request: libcurl and the libraries it brings
// are loaded with the first one. The pictures it reads are read by their suffix's reader, so
// no image plug-in is loaded to guess a format.
TEST(QzProgram, ShowsTheSignInDialogWithoutLoadingLibcurlOrImagePlugins) {
    const QByteArray loaded = LoadedUpToTheDialog();
    ASSERT_FALSE(loaded.isEmpty());
    ASSERT_TRUE(loaded.contains("/libqzbase.so")) << "the log names what is loaded";
    for (const char* lib : {"libcurl", "libnghttp2", "libssh2", "libldap", "librtmp", "/imageformats/"})
        EXPECT_FALSE(loaded.contains(lib)) << lib;
}

// Calls, remote help and the sounds come from a library loaded at the first of them: the
// media engine with its cameras, microphones and codecs, the desktop host and viewer and the
// sound output are not loaded before the dialog. So do the office tabs' printing and preview
// (poppler with its image and font libraries, and the print support), and the main window's
// parts (knowledge panels, office editor and framer, page archives).
TEST(QzProgram, ShowsTheSignInDialogWithoutLoadingCallsRemoteHelpOrSoundOutput) {
    const QByteArray loaded = LoadedUpToTheDialog();
    ASSERT_FALSE(loaded.isEmpty());
    ASSERT_TRUE(loaded.contains("/libchatmsg.so")) << "the log names what is loaded";
    for (const char* lib : {"libchatmsgmedia.so", "libqzavengine.so", "libcamgrab.so", "libmicgrab.so", "libvidshow.so",
                            "librctlhost.so", "librctlview.so", "libwaveplay.so", "libportaudio", "libasound",
                            "libjack", "libtheora", "libspeexdsp", "libbcg729", "libv4l2", "libXtst",
                            "libdocframerprint.so", "libpoppler", "libQt6PrintSupport", "libopenjp2", "liblcms2",
                            "libnss3", "libqzmainparts.so", "libdocframer.so", "libkbpanels.so", "libdocedit.so",
                            "libmht.so"})
        EXPECT_FALSE(loaded.contains(lib)) << lib;
    for (const char* lib : {"libchatmsgmedia.so", "libdocframerprint.so", "libqzmainparts.so"})
        EXPECT_TRUE(QFile::exists(QStringLiteral(QZ_TEST_BIN "/") + lib)) << lib;
}

TEST(QzProgram, WithoutASecretStoreTellsThePersonAndEnds) {
    QTemporaryDir dir;
    EXPECT_TRUE(RunProgram(dir, false).contains("shown QMessageBox"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/user/Account/store.key"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/user/Account/pass.db"));
}

TEST_F(MainFixture, TrayMenuPopsUpAndItsExitEnds) {
    auto& w = Open();
    w.OnWindowMessage(qzmain::WM_QZ_TRAYCALLBACK, 1, 0x205);
    QMenu* menu = w.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    EXPECT_EQ(texts.size(), int(w.CurrentTrayMenu().size()) - 2);
    menu->actions().back()->trigger();
    shelltest::PumpUntil([&] { return w.result() == IDOK; }, 2000);
    EXPECT_EQ(w.result(), IDOK);
}

// The portal sign-on again from the main window, against a loopback portal.
class PortalRelogin : public MainFixture {
protected:
    void SetUp() override {
        MainFixture::SetUp();
        env.portal = &yrb;
        yrb.SetRetryDelay(std::chrono::milliseconds(0));
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override {
        yrb.Join();
        server.Stop();
        MainFixture::TearDown();
    }
    void Portal(bool accept) {
        server.SetHandler([accept](const qz::testpeers::HttpMessage&) {
            qz::testpeers::HttpReply r;
            if (accept) r.headers.push_back({"Set-Cookie", "LtpaToken=tok; Path=/"});
            r.body = accept ? "welcome" : "login failed";
            return r;
        });
        tagYrbLoginInfo info;
        info.loginurl = server.Url("/login");
        info.username = "user";
        info.password = "pwd";
        info.cookie = "LtpaToken";
        info.failure = "login failed";
        info.hostname = "*";
        app->m_portalLogin = info;
        std::u16string account = u"alice", password = u"pw";
        app->Paramter().Set(QZ_PARAM_ACCOUNT, nullptr, &account);
        app->Paramter().Set(QZ_PARAM_PASSWORD, nullptr, &password);
    }
    CYRB yrb;
    qz::testpeers::LoopbackHttpServer server;
};

TEST_F(PortalRelogin, FailureIsToldOnce) {
    auto& w = Open();
    Portal(false);
    ASSERT_TRUE(w.StartPortalRelogin());
    shelltest::PumpUntil([&] { return !w.OnlineWatchRunning() && !prompter->messages.empty(); }, 5000);
    ASSERT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(prompter->messages[0], QStringLiteral("logon.yrbfailed"));
}

TEST_F(PortalRelogin, SuccessSignsInThroughTheIMModule) {
    auto& w = Open();
    Portal(true);
    const int logins = CountIM(QZ_IM_LOGIN);
    MessageCounter ok(&w, qzmain::WM_QZ_ONLINE_OK, 1);
    ASSERT_TRUE(w.StartPortalRelogin());
    shelltest::PumpUntil([&] { return ok.count > 0; }, 5000);
    EXPECT_EQ(ok.count, 1);
    EXPECT_EQ(CountIM(QZ_IM_LOGIN), logins + 1);
    EXPECT_TRUE(prompter->messages.empty());
}

// The program's own sign-in step: the sign-in dialog over the test IM module.
class RealSignIn : public MainFixture {
protected:
    // Types an account and a password into the sign-in dialog once it runs and signs in;
    // `script` is what the IM module does.
    void UseDialog(const std::string& script, bool* sawFailure = nullptr) {
        env.logon = [this, script, sawFailure](QWidget* owner, CQZApp& host) {
            std::string s = script;
            host.Set(QZ_IM_MODULE_NAME, fakehub::kSetScript, nullptr, &s);
            tagServerInfo server;
            server.address = u"127.0.0.1";
            server.port = 5200;
            host.Paramter().Set(QZ_PARAM_SERVER, nullptr, &server);
            QTimer::singleShot(20, owner, [owner, sawFailure] {
                auto* dlg = owner->findChild<CDlgLogon*>();
                if (!dlg) return;
                CDlgLogon::Hooks hooks;
                hooks.warn = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
                dlg->SetHooks(hooks);
                dlg->AccountBox()->setEditText(QStringLiteral("alice"));
                dlg->PasswordEdit()->setText(QStringLiteral("secret"));
                dlg->OnBnClickedBlogon();
                if (!sawFailure) return;
                // A refused sign-in: the dialog says so; then the user closes it.
                auto* poll = new QTimer(dlg);
                QObject::connect(poll, &QTimer::timeout, dlg, [dlg, sawFailure] {
                    if (dlg->StatusText() != QStringLiteral("logon.qzfailed") &&
                        !dlg->StatusText().contains(CQZSkin::GetInstance()->GetLangTextInfo(QStringLiteral("logon.qzfailed"))))
                        return;
                    *sawFailure = true;
                    dlg->reject();
                });
                poll->start(10);
            });
            return qzmain::DefaultLogonStep()(owner, host);
        };
    }
};

TEST_F(RealSignIn, ReachesTheMainWindow) {
    UseDialog("");
    auto& w = Open();
    EXPECT_TRUE(w.SignedIn());
    EXPECT_EQ(w.CurrentPage(), 1);
    EXPECT_EQ(CountIM(QZ_IM_LOGIN), 1);
}

TEST_F(RealSignIn, TheDownloadNoticeReachesTheDialog) {
    UseDialog("download");
    QString seen;
    auto inner = env.logon;
    env.logon = [&, inner](QWidget* owner, CQZApp& host) {
        auto* poll = new QTimer(owner);
        QObject::connect(poll, &QTimer::timeout, owner, [owner, &seen] {
            if (auto* d = owner->findChild<CDlgLogon*>()) {
                const QString t = d->StatusText();
                if (t.contains(QStringLiteral("begindownloaddepart")) ||
                    t == CQZSkin::GetInstance()->GetLangTextInfo(QStringLiteral("logon.begindownloaddepart")))
                    seen = t;
            }
        });
        poll->start(1);
        auto out = inner(owner, host);
        delete poll;
        return out;
    };
    auto& w = Open();
    EXPECT_TRUE(w.SignedIn());
    EXPECT_FALSE(seen.isEmpty());
}

TEST_F(RealSignIn, WrongPasswordShowsTheFailureAndCancelEnds) {
    bool failed = false;
    UseDialog("failure,refused", &failed);
    auto& w = Open();
    EXPECT_TRUE(failed);
    // The IM module's notice with the server's reason was shown.
    ASSERT_NE(w.Notifier(), nullptr);
    EXPECT_TRUE(w.Notifier()->m_wndRichEdit.toPlainText().contains(QStringLiteral("the password is wrong")));
    EXPECT_FALSE(w.SignedIn());
    shelltest::PumpUntil([&] { return w.result() == IDCANCEL; }, 2000);
    EXPECT_EQ(w.result(), IDCANCEL);
    EXPECT_FALSE(tray.added);
}

// With the default skin: the page buttons and what the panels are told.
class SkinnedWindow : public MainFixture {
protected:
    void SetUp() override {
        MainFixture::SetUp();
        CQZSkin* skin = CQZSkin::GetInstance();
        skin->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
        skin->LoadSkin();
    }
    void TearDown() override {
        MainFixture::TearDown();
        CQZSkin::UnLoadSkin();
    }
};

// The IM module's two counts stand on the first two bottom-bar buttons, beside their pictures
// and clear of the other buttons, and those are the buttons whose clicks show the waiting lines.
TEST_F(SkinnedWindow, TheCountsStandOnTheButtonsThatShowTheWaitingLines) {
    qzmain::CDlgQZ& w = Open();
    w.show();
    QCoreApplication::processEvents();
    auto* unread = qobject_cast<PngButton*>(qzui::GetDlgItem(&w, 10064));
    auto* offline = qobject_cast<PngButton*>(qzui::GetDlgItem(&w, 10065));
    ASSERT_NE(unread, nullptr);
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(unread->text(), QStringLiteral("0"));
    w.ShowIMAppIndexCount(tagStatusBlock{0, 250});
    w.ShowIMAppIndexCount(tagStatusBlock{1, 3});
    EXPECT_EQ(unread->text(), QStringLiteral("99"));
    EXPECT_EQ(offline->text(), QStringLiteral("3"));
    EXPECT_EQ(offline->accessibleDescription(), QStringLiteral("3")) << "a screen reader tells the count";
    const std::shared_ptr<QFont> font = CQZSkin::GetInstance()->GetLangFontInfo(1, 1);
    const QFontMetrics metrics(font ? *font : w.font());
    for (PngButton* b : {unread, offline}) {
        EXPECT_GE(b->width(), b->GetImageSize().width() + 3 + metrics.horizontalAdvance(QStringLiteral("99")));
        for (PngButton* other : w.findChildren<PngButton*>())
            if (other != b && other->isVisible() && other->y() == b->y())
                EXPECT_FALSE(other->geometry().intersects(b->geometry())) << qzui::GetDlgCtrlID(other);
    }
    const int shown = CountIM(QZ_IM_BOTTOM_COUNT0), offlineShown = CountIM(QZ_IM_BOTTOM_COUNT1);
    unread->click();
    offline->click();
    shelltest::PumpUntil([&] { return CountIM(QZ_IM_BOTTOM_COUNT1) > offlineShown; }, 2000);
    EXPECT_EQ(CountIM(QZ_IM_BOTTOM_COUNT0), shown + 1);
    EXPECT_EQ(CountIM(QZ_IM_BOTTOM_COUNT1), offlineShown + 1);
    // Nothing waiting: the click asks for nothing.
    w.ShowIMAppIndexCount(tagStatusBlock{0, 0});
    unread->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(CountIM(QZ_IM_BOTTOM_COUNT0), shown + 1);
}

// The presence in the header's status label opens the status menu; an entry changes it.
TEST_F(SkinnedWindow, StatusLabelOpensThePresenceMenu) {
    auto& w = Open();
    w.show();
    QTest::mouseClick(&w.StatusLabel(), Qt::LeftButton);
    QMenu* menu = w.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    const auto items = w.CurrentStatusMenu();
    ASSERT_EQ(menu->actions().size(), int(items.size()));
    ASSERT_GE(items.size(), 4u);
    const QString busy = CQZSkin::GetInstance()->GetLangTextInfo(QStringLiteral("state.busy"));
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == busy) chosen = a;
    ASSERT_NE(chosen, nullptr) << busy.toStdString();
    const int before = CountIM(QZ_IM_STATUS_REQUEST);
    chosen->trigger();
    EXPECT_EQ(CountIM(QZ_IM_STATUS_REQUEST), before + 1);
    EXPECT_EQ(w.Presence(), 2);
    EXPECT_EQ(w.StatusLabel().GetLabel(), QStringLiteral("[") + busy + QStringLiteral("]"));
}

// Drags over the header: text and files open their windows, which 1062 and 1064 take down.
TEST_F(SkinnedWindow, TextAndFilesOverTheHeaderOpenTheirWindows) {
    qzmain::CDlgQZ& w = Open();
    w.show();
    QCoreApplication::processEvents();
    ASSERT_NE(w.PageSave(), nullptr);
    const QRect frame = w.frameGeometry();
    const QPoint header = frame.topLeft() + QPoint(frame.width() / 2, 12);
    const QPoint page = frame.topLeft() + QPoint(frame.width() / 2, frame.height() - 40);

    QMimeData text;
    text.setText(QStringLiteral("dragged words"));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QDir::tempPath())});
    QMimeData other;
    other.setData(QStringLiteral("application/x-other"), "x");

    // Below the header nothing opens; other data opens nothing anywhere.
    EXPECT_EQ(w.OnDragOver(&text, page), 0);
    EXPECT_EQ(w.OnDragOver(&files, page), 0);
    EXPECT_EQ(w.OnDragOver(&other, header), 0);
    EXPECT_EQ(w.PageSave()->DropSave(), nullptr);
    EXPECT_EQ(w.DropFiles(), nullptr);

    EXPECT_EQ(w.OnDragOver(&text, header), 1);
    QPointer<qzmain::CDropSaveDlg> drop = w.PageSave()->DropSave();
    ASSERT_FALSE(drop.isNull());
    EXPECT_EQ(drop->pos(), frame.topLeft() + QPoint(-230, -20));
    EXPECT_EQ(w.OnDragOver(&text, header), 1);
    EXPECT_EQ(w.PageSave()->DropSave(), drop.data()) << "one window at a time";

    EXPECT_EQ(w.OnDragOver(&files, header), 1);
    QPointer<qzmain::CSaveDropFileDlg> dropped = w.DropFiles();
    ASSERT_FALSE(dropped.isNull());
    EXPECT_EQ(dropped->pos(), frame.topLeft() + QPoint(-25, -5));

    EXPECT_EQ(w.OnWindowMessage(qzmain::CDropSaveDlg::kMsgDone, 0, 0), 1);
    EXPECT_EQ(w.PageSave()->DropSave(), nullptr);
    dropped->OnCancel();
    ASSERT_TRUE(shelltest::PumpUntil([&] { return w.DropFiles() == nullptr; }, 5000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(drop.isNull());
    EXPECT_TRUE(dropped.isNull());
    EXPECT_EQ(w.FileOrders()->Pending(), 0u) << "nothing was handed over";
}

// The main window's own controls wait for the sign-in dialog to be on the screen: none while
// that dialog is made, all once it shows, and the sign-in makes none again.
TEST_F(SkinnedWindow, ControlsAreMadeOnceTheSignInDialogShows) {
    size_t atStart = 99, afterShown = 0;
    CQZTabbtn* firstTab = nullptr;
    const qzmain::LogonStep signIn = StandInLogon();
    env.logon = [&](QWidget* owner, CQZApp& host) {
        auto* w = static_cast<qzmain::CDlgQZ*>(owner);
        atStart = w->BottomButtons().size();
        EXPECT_EQ(w->PageButtons()[0], nullptr);
        host.SignInDialogShown();
        afterShown = w->BottomButtons().size();
        firstTab = w->PageButtons()[0];
        EXPECT_FALSE(w->isVisible()) << "made, not shown";
        return signIn(owner, host);
    };
    auto& w = Open();
    ASSERT_TRUE(w.SignedIn());
    EXPECT_EQ(atStart, 0u);
    EXPECT_GT(afterShown, 0u);
    ASSERT_NE(firstTab, nullptr);
    EXPECT_EQ(w.PageButtons()[0], firstTab);
    EXPECT_EQ(w.BottomButtons().size(), afterShown);
}

TEST_F(SkinnedWindow, PagesAndTheirPanels) {
    auto& w = Open();
    auto buttons = w.PageButtons();
    ASSERT_NE(buttons[0], nullptr);
    ASSERT_NE(buttons[2], nullptr);
    // Without the micro-blog (1035 kind 0) the third page's button is hidden.
    EXPECT_FALSE(buttons[2]->isVisible());
    EXPECT_EQ(w.CurrentPage(), 1);
    // Page 1 is the current one: its button is 12 wider than page 0's resting width.
    const int width0 = buttons[0]->width(), width1 = buttons[1]->width();
    w.OnCommand(qzmain::CMD_PAGE_FIRST + 0, 0);
    EXPECT_EQ(w.CurrentPage(), 0);
    EXPECT_EQ(buttons[0]->width(), width0 + 12);
    EXPECT_EQ(buttons[1]->width(), width1 - 12);
    EXPECT_TRUE(w.TabPanel(0)->isVisibleTo(&w));
    shelltest::PumpUntil([] { return false; }, 30);
    // Back to page 1: page 0's panel is told (0, 0), page 1's (0, 1), once each.
    struct Shown : QObject {
        std::vector<intptr_t> l;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == qzplat::CMessageEvent::TypeFor(qzmain::WM_QZ_SETTINGS_CHANGED))
                l.push_back(static_cast<qzplat::CMessageEvent*>(e)->lParam);
            return false;
        }
    } panel0, panel1;
    w.TabPanel(0)->installEventFilter(&panel0);
    w.TabPanel(1)->installEventFilter(&panel1);
    w.OnCommand(qzmain::CMD_PAGE_FIRST + 1, 0);
    w.OnCommand(qzmain::CMD_PAGE_FIRST + 1, 0);  // already current: nothing
    shelltest::PumpUntil([] { return false; }, 30);
    EXPECT_EQ(panel0.l, std::vector<intptr_t>{0});
    EXPECT_EQ(panel1.l, std::vector<intptr_t>{1});
    EXPECT_EQ(buttons[0]->width(), width0);
    EXPECT_EQ(buttons[1]->width(), width1);
    w.TabPanel(0)->removeEventFilter(&panel0);
    w.TabPanel(1)->removeEventFilter(&panel1);
    // Page 2 without its permission shows no panel.
    w.OnCommand(qzmain::CMD_PAGE_FIRST + 2, 0);
    EXPECT_FALSE(w.TabPanel(2)->isVisibleTo(&w));
    EXPECT_FALSE(w.TabPanel(1)->isVisibleTo(&w));
}
