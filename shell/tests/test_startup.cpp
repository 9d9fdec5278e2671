/*
 * Tests start-up at two levels. Within the test process it runs single steps of CQZApp on prepared
 * files and checks the parameters, the configuration, the registry and the log. Across processes
 * it starts a probe program and follows the lines it prints, which are also the points of
 * synchronisation: a test waits for one stage before it causes the next. CommonDocs has to write
 * the common configuration before a probe starts, since that leads the probe to the test's user
 * folder. Sign-on lines reach a probe over its local socket.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include "ImStoreFixture.h"
#include "ShellFixture.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzbase/Registry.h"
#include "qzbase/ToolPaths.h"
#include "qzplatform/DataProtection.h"
#include "secretsvc/SecretService.h"

using namespace shelltest;

namespace {
// Holds folders but no CQZApp: tests first put their files in place, then create an app, and a
// second app in the same test stands for the next start.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    std::string Conf() { return ReadFile(folders.user / "conf/config.ini"); }
    Folders folders;
};

std::string LogText(const Folders& f) { return ReadFile(f.user / "log/qz.log"); }
}  // namespace

TEST_F(StartUp, CommandLineTable) {
    // Captures the log over the whole table, so the checks after the loop cover every case in it.
    imstore::LogCapture log;
    // The program's own path in command-line form. A line with only this, or with blanks after it,
    // counts as having no arguments and gives false.
    const std::u16string self = CQZApp::JoinCommandLine({QCoreApplication::applicationFilePath()});
    // The user must come before the token: "SSOTOKEN:tok user:bob" gives true but takes neither.
    // Blanks and tabs between the two are dropped from the name, while the token runs to the end
    // of the line, so "SSOTOKEN:abc def" keeps its space. An empty name, as in "user:SSOTOKEN:z",
    // still lets the token through.
    struct Case {
        std::u16string text;
        bool result;
        std::u16string user, token;
        bool restart;
    } cases[] = {
        {u"user:bob SSOTOKEN:tok-123", true, u"bob", u"tok-123", false},
        {u"user:bob \t SSOTOKEN:t", true, u"bob", u"t", false},
        {u"SSOTOKEN:tok user:bob", true, u"", u"", false},
        {u"  RESTART_CHANGE_USER ", true, u"", u"", true},
        {u"--x RESTART_CHANGE_USER", true, u"", u"", true},
        {self, false, u"", u"", false},
        {self + u"   ", false, u"", u"", false},
        {self + u" user:ann SSOTOKEN:abc def", true, u"ann", u"abc def", false},
        {u"user:SSOTOKEN:z", true, u"", u"z", false},
        {u"", false, u"", u"", false},
    };
    for (const Case& c : cases) {
        CQZApp app;
        EXPECT_EQ(app.InitCommandLine(c.text), c.result);
        std::u16string user;
        app.Paramter().Query(QZ_PARAM_ACCOUNT, nullptr, &user);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(app.m_ssoToken, c.token);
        EXPECT_EQ(app.m_restartChangeUser, c.restart);
    }
    EXPECT_TRUE(log.Contains("Change user to Login"));
    EXPECT_FALSE(log.Contains("tok-123"));
    EXPECT_FALSE(log.Contains("abc def"));
}

TEST_F(StartUp, TheTokenIsWipedFromArgumentMemory) {
    // The arguments are writable arrays because WipeToken overwrites them in place.
    char a0[] = "qz", a1[] = "user:bob", a2[] = "SSOTOKEN:secret", a3[] = "more";
    char* argv[] = {a0, a1, a2, a3, nullptr};
    // A token may hold spaces and so go on in the next argument. Everything after "SSOTOKEN:" is
    // replaced letter by letter: "secret" becomes six x and "more" becomes four, while the lengths
    // stay the same.
    CQZApp::WipeToken(4, argv);
    EXPECT_STREQ(a1, "user:bob");
    EXPECT_STREQ(a2, "SSOTOKEN:xxxxxx");
    EXPECT_STREQ(a3, "xxxx");
}

TEST_F(StartUp, LegacySettingsAreImportedOnceAndDefaultsHold) {
    WriteFile(folders.user / "Account/im_cfg.ini", "[Setting]\nServerIP=old.example.test\nServerPort=6000\nProxyType=1\n");
    {
        CQZApp app;
        // The import comes before InitConfig, because it puts the old values into the
        // configuration that InitConfig then reads.
        app.ImportLegacySettings();
        app.InitConfig();
        EXPECT_EQ(app.m_server.address, u"old.example.test");
        EXPECT_EQ(app.m_server.port, 6000);
        // The old file names neither an interval nor a proxy port, so this and the values below
        // are defaults.
        EXPECT_EQ(app.m_server.reconnectInterval, 30);
        EXPECT_EQ(app.m_server.proxyPort, u"80");
        EXPECT_TRUE(app.m_autoHideTodoWnd);
        EXPECT_FALSE(app.m_allowMulti);
        EXPECT_TRUE(app.m_autoTop && app.m_autoHide && app.m_showTray);
        EXPECT_EQ(app.m_isExit, 0);
    }
    std::string conf = Conf();
    EXPECT_NE(conf.find("DataMTType=1"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((folders.user / "conf/config.ini").c_str(), &st), 0);
    // Only the owner may read or write the configuration.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Second start: ServerIP is set, nothing is copied again.
    WriteFile(folders.user / "Account/im_cfg.ini", "[Setting]\nServerIP=newer.example.test\n");
    CQZApp again;
    again.ImportLegacySettings();
    again.InitConfig();
    EXPECT_EQ(again.m_server.address, u"old.example.test");
    // The whole file is compared, so a second start may not rewrite it with other content either.
    EXPECT_EQ(Conf(), conf);
}

TEST_F(StartUp, ConfigWithoutFilesGivesDefaults) {
    CQZApp app;
    app.ImportLegacySettings();
    app.InitConfig();
    EXPECT_EQ(app.m_server.address, u"");
    EXPECT_EQ(app.m_server.port, 5200);
    EXPECT_NE(Conf().find("ServerPort=5200"), std::string::npos) << "the old file's defaults";
    tagServerInfo server;
    app.Paramter().Query(QZ_PARAM_SERVER, nullptr, &server);
    // The server settings are also published as a parameter, and the default port has to arrive
    // there as well.
    EXPECT_EQ(server.port, 5200);
    // The defaults count as the import: an old file found later is not read, although the
    // server's address is still empty.
    const std::string conf = Conf();
    WriteFile(folders.user / "Account/im_cfg.ini", "[Setting]\nServerIP=late.example.test\n");
    CQZApp again;
    again.ImportLegacySettings();
    again.InitConfig();
    EXPECT_EQ(again.m_server.address, u"");
    EXPECT_EQ(Conf(), conf);
}

TEST_F(StartUp, TheOfficeAndDictionaryPathsAreReadAtStart) {
    // The tool paths belong to the whole process, so they are kept here and put back at the end
    // for the tests that follow.
    const QZ_Base::tagToolPaths saved = QZ_Base::GetToolPaths();
    WriteFile(folders.user / "conf/config.ini", "[Setting]\nServerIP=a\nOfficeFolder=/opt/office/program\n"
                                                "DictFolder=/opt/dict/\n");
    CQZApp app;
    app.InitConfig();
    const QZ_Base::tagToolPaths read = QZ_Base::GetToolPaths();
    EXPECT_EQ(read.officeFolder, u"/opt/office/program");
    EXPECT_EQ(read.officeProgram, u"/usr/bin/soffice") << "not set: the default";
    EXPECT_EQ(read.dictFolder, u"/opt/dict/");
    QZ_Base::SetToolPaths(saved);
}

TEST_F(StartUp, AProxyPasswordInTheClearIsKeptProtected) {
    // Protecting the password needs a key from the secret service, so it must be running before
    // InitConfig.
    ASSERT_TRUE(qztest::SecretService::Start());
    imstore::LogCapture log;
    WriteFile(folders.user / "conf/config.ini", "[Setting]\nServerIP=a\nProxyPassword=pr0xy\n");
    CQZApp app;
    app.InitConfig();
    // The start that finds the password in the clear can already use it, and the same InitConfig
    // has rewritten the file by the time it is read below.
    EXPECT_EQ(app.m_server.proxyPassword, u"pr0xy");
    std::string conf = Conf();
    EXPECT_EQ(conf.find("pr0xy"), std::string::npos);
    CQZApp again;
    again.InitConfig();
    // This app sees only the protected form in the file and must get the same password back from
    // it.
    EXPECT_EQ(again.m_server.proxyPassword, u"pr0xy");
    EXPECT_TRUE(log.Contains("Init or Read Config File Success"));
    EXPECT_FALSE(log.Contains("pr0xy"));
}

TEST_F(StartUp, UserPathMoveRunsTheDialogOnlyWhenAsked) {
    // This file is outside the user folder and is shared by the tests, so its text is kept and
    // written back at the end.
    std::filesystem::path com = std::filesystem::path(QZ_Base::UnicodeToUtf8(QZ_Base::GetComConfigPath()));
    std::string saved = ReadFile(com);
    std::string newPath = (folders.root / "moved").string();
    // The dialog is shown only when IsUpdatePath is 1 and the two paths differ. The new path is
    // taken over only when the dialog then reports success, so the third case shows it and still
    // keeps the old path.
    struct Case {
        std::string update, from, to;
        bool dialogResult;
        bool shown, moved;
    } cases[] = {
        {"1", folders.user.string(), folders.user.string(), true, false, false},
        {"0", folders.user.string(), newPath, true, false, false},
        {"1", folders.user.string(), newPath, false, true, false},
        {"1", folders.user.string(), newPath, true, true, true},
    };
    for (const Case& c : cases) {
        WriteFile(com, "[Config]\nUserPath=" + c.from + "\nNewUserPath=" + c.to + "\nIsUpdatePath=" + c.update + "\n");
        CQZApp app;
        bool shown = false;
        // The hook stands in for the dialog, so the test sees the paths it would get and chooses
        // its result.
        app.Hooks().runMoveData = [&](const std::u16string& from, const std::u16string& to) {
            shown = true;
            EXPECT_EQ(QZ_Base::UnicodeToUtf8(from), c.from);
            EXPECT_EQ(QZ_Base::UnicodeToUtf8(to), c.to);
            return c.dialogResult;
        };
        app.CheckUserPathMove();
        EXPECT_EQ(shown, c.shown);
        CIniFile ini(QZ_Base::GetComConfigPath());
        EXPECT_EQ(QZ_Base::UnicodeToUtf8(ini.GetStringKeyValue(u"UserPath", u"Config")), c.moved ? c.to : c.from);
        EXPECT_EQ(QZ_Base::GetUserFilesPath(), QZ_Base::Utf8ToUnicode(c.moved ? c.to : folders.user.string()));
        // The user path is process-wide and the last case has changed it, so each round ends by
        // setting it back.
        QZ_Base::SetUserFilesPath(U16(folders.user));
    }
    WriteFile(com, saved);
}

TEST_F(StartUp, RegistryAndTheSchemeHandler) {
    // The folder name has a space in it, which makes the quotes around the program in the open
    // command matter.
    QZ_Base::SetAppPath(U16(folders.root / "prog dir"));
    CQZApp app;
    app.InitRegidit();
    // The application path is put back before the checks, so that an assertion which leaves the
    // test early cannot leave it set.
    QZ_Base::SetAppPath(u"");
    using QZ_Base::RegRoot;
    std::string prog = (folders.root / "prog dir").string();
    // An empty name reads the default value of a key.
    struct Case {
        RegRoot root;
        std::u16string key, name;
        std::string want;
    } cases[] = {
        {RegRoot::CurrentUser, u"Software\\QZ", u"AppPath", prog + "/"},
        {RegRoot::CurrentUser, u"Software\\QZ", u"Setup", prog + "/qz"},
        {RegRoot::ClassesRoot, u"Velmora", u"", "VelmoraProtocol"},
        {RegRoot::ClassesRoot, u"Velmora", u"URL Protocol", prog + "/CaptureDoc"},
        {RegRoot::ClassesRoot, u"Velmora\\DefaultIcon", u"", prog + "/CaptureDoc,1"},
        {RegRoot::ClassesRoot, u"Velmora\\shell\\open\\command", u"", "\"" + prog + "/CaptureDoc\" \"%1\""},
    };
    for (const Case& c : cases) {
        std::u16string v;
        ASSERT_TRUE(QZ_Base::RegGetString(c.root, c.key, c.name, v)) << c.want;
        EXPECT_EQ(QZ_Base::UnicodeToUtf8(v), c.want);
    }
    // No value is expected in this key itself; it exists as the parent of open\command.
    EXPECT_TRUE(QZ_Base::RegKeyExists(RegRoot::ClassesRoot, u"Velmora\\shell"));
    std::u16string v;
    EXPECT_FALSE(QZ_Base::RegGetString(RegRoot::ClassesRoot, u"Velmora", u"missing", v));
    EXPECT_TRUE(std::filesystem::exists(folders.root / "config/QZ/registry.ini"));
    std::string entry = ReadFile(folders.root / "data/applications/qz-velmora.desktop");
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/velmora;"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"" + prog + "/CaptureDoc\" %u"), std::string::npos);
    EXPECT_NE(ReadFile(folders.root / "config/mimeapps.list").find("x-scheme-handler/velmora=qz-velmora.desktop"),
              std::string::npos);
    // Written at every start: a second run leaves one copy of each key.
    app.InitRegidit();
    std::string reg = ReadFile(folders.root / "config/QZ/registry.ini");
    // The first and the last occurrence are at the same place, so the section is not there twice.
    EXPECT_EQ(reg.find("[HKEY_CLASSES_ROOT\\Velmora\\shell]"), reg.rfind("[HKEY_CLASSES_ROOT\\Velmora\\shell]"));
}

// Two real processes: the start-up sequence of the probe program with a stand-in window.
namespace {
// Runs the probe program as a child process and reads its output line by line. A test steers it by
// writing "quit" or by killing it.
class Probe {
public:
    // The child gets a copy of the environment as it is at this moment, so variables that a test
    // wants passed on must be set before the Probe is constructed.
    Probe(const Folders& f, QStringList args = {}, bool keyStore = true) {
        // The stores' keys come from the private secret store; without one the bus is a dead end.
        if (keyStore) {
            // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor
            // does not allow.
            EXPECT_TRUE(qztest::SecretService::Start());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!keyStore) env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qz-test-bus");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Matches the folder into which CommonDocs writes ComConfig.ini.
        env.insert("QZ_COMMON_DOCS", QString::fromStdString((f.root / "common").string()));
        m_p.setProcessEnvironment(env);
        m_p.start(QZ_PROBE, args);
    }
    ~Probe() {
        // A test that fails early leaves its probe running, so it is ended here and waited for.
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished();
        }
    }
    // Waits for one line of output.
    std::string Line() {
        // Output can arrive in pieces, so this waits until a whole line is there. An empty string
        // means that nothing came for 20 seconds or that the process has ended.
        while (!m_p.canReadLine())
            if (!m_p.waitForReadyRead(20000)) return {};
        return m_p.readLine().trimmed().toStdString();
    }
    void Quit() { m_p.write("quit\n"); }
    // Ends the process without any chance to tidy up, and returns after it is gone.
    void Kill() {
        m_p.kill();
        m_p.waitForFinished(20000);
    }
    // Answers -1 for a process that crashed or was killed, which keeps that apart from its own
    // exit codes.
    int Exit() {
        m_p.waitForFinished(20000);
        return m_p.exitStatus() == QProcess::NormalExit ? m_p.exitCode() : -1;
    }

private:
    QProcess m_p;
};

// Without a text for config.ini that file is not written, and the probe starts without one from
// here.
void CommonDocs(const Folders& f, const std::string& configIni = {}) {
    WriteFile(f.root / "common/QZ Files/ComConfig.ini", "[Config]\nUserPath=" + f.user.string() + "\n");
    if (!configIni.empty()) WriteFile(f.user / "conf/config.ini", configIni);
}
}  // namespace

TEST_F(StartUp, ASecondInstanceBringsTheFirstForwardAndEnds) {
    CommonDocs(folders);
    Probe first(folders);
    // The first must be up before the second is started, otherwise either could become the running
    // instance.
    ASSERT_EQ(first.Line(), "running");
    Probe second(folders);
    EXPECT_EQ(second.Line(), "refused");
    EXPECT_EQ(second.Exit(), 0);
    // The refused start has reached the first one, which reports being brought forward.
    EXPECT_EQ(first.Line(), "activated");
    first.Quit();
    EXPECT_EQ(first.Line(), "ended");
    EXPECT_EQ(first.Exit(), 0);
    // Gone: the next one runs.
    Probe third(folders);
    EXPECT_EQ(third.Line(), "running");
    third.Quit();
    EXPECT_EQ(third.Line(), "ended");
}

// An instance that was killed holds nothing: the next start runs at once.
TEST_F(StartUp, AKilledInstanceLeavesNoLockBehind) {
    CommonDocs(folders);
    {
        Probe killed(folders);
        ASSERT_EQ(killed.Line(), "running");
        killed.Kill();
    }
    Probe next(folders);
    EXPECT_EQ(next.Line(), "running");
    next.Quit();
    EXPECT_EQ(next.Line(), "ended");
}

TEST_F(StartUp, TheTokenIsGoneFromTheRunningProcessCommandLine) {
    CommonDocs(folders);
    Probe p(folders, {"user:bob", "SSOTOKEN:s3cr3t"});
    EXPECT_EQ(p.Line(), "running");
    p.Quit();
    EXPECT_EQ(p.Line(), "ended");
    std::string text = LogText(folders);
    // Shows first that the log read here is really the probe's; only then does the absence of the
    // token mean something.
    EXPECT_NE(text.find("CQZApp::InitConfig"), std::string::npos) << "the probe logged into its user folder";
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
}

TEST_F(StartUp, MultipleInstancesWhenAllowed) {
    // InitMulti=1 lifts the single-instance rule, so the two may start together and neither waits
    // for the other.
    CommonDocs(folders, "[Config]\nInitMulti=1\n");
    Probe a(folders), b(folders);
    EXPECT_EQ(a.Line(), "running");
    EXPECT_EQ(b.Line(), "running");
    a.Quit();
    b.Quit();
    EXPECT_EQ(a.Line(), "ended");
    EXPECT_EQ(b.Line(), "ended");
}

TEST_F(StartUp, ARestartTakesTheInstanceOverOnceTheOldOneEnds) {
    CommonDocs(folders);
    Probe old(folders);
    ASSERT_EQ(old.Line(), "running");
    // The restarted process runs next to the old one and brings it forward, but does not own the
    // instance yet. It prints "taken" when the old one has ended, and from then on it is the one
    // that refuses later starts and gets activated.
    Probe restarted(folders, {"RESTART_CHANGE_USER"});
    EXPECT_EQ(restarted.Line(), "running");
    EXPECT_EQ(old.Line(), "activated");
    old.Quit();
    EXPECT_EQ(old.Line(), "ended");
    EXPECT_EQ(restarted.Line(), "taken");
    Probe later(folders);
    EXPECT_EQ(later.Line(), "refused");
    EXPECT_EQ(restarted.Line(), "activated");
    restarted.Quit();
    EXPECT_EQ(restarted.Line(), "ended");
}

// The link handler's sign-on hand-over: the token reaches a started client only over the
// single-instance socket, never its command line.
namespace {
// Plays the link handler: a client of the socket on which the running instance listens. Each
// object holds one connection.
class HandOver {
public:
    // Connects (the probe may not listen yet) and sends one line; the answer line or "".
    std::string Send(const QByteArray& line) {
        if (!Connect()) return "not connected";
        m_s.write(line);
        m_s.flush();
        while (!m_s.canReadLine())
            if (!m_s.waitForReadyRead(3000)) return {};
        return m_s.readLine().trimmed().toStdString();
    }
    // Sends bytes and waits for the client to close the connection; false when it does not.
    bool SendAndSeeClosed(const QByteArray& bytes) {
        if (!Connect()) return false;
        m_s.write(bytes);
        m_s.flush();
        // The state is looked at first, because waitForDisconnected gives false on a socket that
        // is already closed.
        return m_s.state() == QLocalSocket::UnconnectedState || m_s.waitForDisconnected(5000);
    }

private:
    bool Connect() {
        // The socket name carries the user's id, for example qz-1000 for user 1000, so each user
        // has an instance of their own.
        const QString path = QString::fromStdU16String(QZ_Base::GetRuntimeDir()) + QStringLiteral("/qz-%1").arg(::getuid());
        // Tries up to 200 times, with at most 100 ms to connect and 50 ms of sleep each, so it
        // gives up after about 30 seconds.
        for (int i = 0; i < 200 && m_s.state() != QLocalSocket::ConnectedState; ++i) {
            m_s.connectToServer(path);
            if (!m_s.waitForConnected(100)) QThread::msleep(50);
        }
        return m_s.state() == QLocalSocket::ConnectedState;
    }
    QLocalSocket m_s;
};
}  // namespace

TEST_F(StartUp, AHandedOverSignOnBecomesTheCommandLineUserAndToken) {
    CommonDocs(folders);
    Probe p(folders, {"--sso-handover"});
    // A line past the bound, with or without its end, only closes its connection.
    for (const QByteArray& tooLong : {QByteArray(CQZApp::kMaxInstanceLine + 1, 'x'),
                                      "sso user:Bob SSOTOKEN:" + QByteArray(CQZApp::kMaxInstanceLine, 't') + "\n"}) {
        // The first input has no line end and is one byte too long; the second is well formed
        // apart from its length. After both, the probe must still be waiting for a sign-on.
        HandOver flood;
        EXPECT_TRUE(flood.SendAndSeeClosed(tooLong));
    }
    HandOver h;
    EXPECT_EQ(h.Send("sso user:Bob SSOTOKEN:TokEn-1\n"), "ok");
    // The name and the token arrive with their letter case unchanged, and "running" is printed
    // only after the hand-over.
    EXPECT_EQ(p.Line(), "sso Bob TokEn-1");
    EXPECT_EQ(p.Line(), "running");
    // Once taken, a later line only brings the window forward.
    HandOver again;
    // The empty answer shows that this sign-on was not taken.
    EXPECT_EQ(again.Send("sso user:Eve SSOTOKEN:other\n"), "");
    EXPECT_EQ(p.Line(), "activated");
    p.Quit();
    EXPECT_EQ(p.Line(), "ended");
    EXPECT_EQ(LogText(folders).find("TokEn-1"), std::string::npos);
}

TEST_F(StartUp, WithoutAHandOverStartUpGoesOnAndLaterLinesActivate) {
    CommonDocs(folders);
    // Set before the Probe copies the environment and removed right after, so that only this probe
    // waits as little as 50 ms.
    qputenv("QZ_PROBE_SSO_WAIT_MS", "50");
    Probe p(folders, {"--sso-handover"});
    qunsetenv("QZ_PROBE_SSO_WAIT_MS");
    EXPECT_EQ(p.Line(), "running");
    HandOver h;
    // The wait is over by now, so the line is not answered with "ok" and the sign-on is not used.
    EXPECT_EQ(h.Send("sso user:Bob SSOTOKEN:late\n"), "");
    EXPECT_EQ(p.Line(), "activated");
    p.Quit();
    EXPECT_EQ(p.Line(), "ended");
}

// The first start makes the user-data folder's store key, sealed in Account/store.key, with
// the folders made private whatever the umask; later starts read it; without a secret store
// the person is told and start-up ends with nothing made.
TEST_F(StartUp, TheStoreKeyIsMadeAtTheFirstStartAndReadLater) {
    CommonDocs(folders);
    // With a umask of 0, which the probes inherit, no permission bits are removed for them, so the
    // modes checked below must come from the program itself.
    const mode_t saved = ::umask(0);
    std::string first;
    // The first run makes the key and the second has to find the same text in the file.
    for (int run = 0; run < 2; ++run) {
        Probe p(folders);
        EXPECT_EQ(p.Line(), "running");
        p.Quit();
        EXPECT_EQ(p.Line(), "ended");
        const std::string key = ReadFile(folders.user / "Account/store.key");
        EXPECT_TRUE(qzplat::CDataProtection::IsSealedForm(QString::fromStdString(key).trimmed()));
        if (run == 0) {
            first = key;
        }
        EXPECT_EQ(key, first) << "read, not made again";
    }
    ::umask(saved);
    struct stat st {};
    ASSERT_EQ(::stat((folders.user / "Account/store.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The empty name stands for the user folder itself.
    for (const char* folder : {"", "Account", "conf", "db", "log", "file_cache"}) {
        ASSERT_EQ(::stat((folders.user / folder).c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

TEST_F(StartUp, WithoutASecretStoreThePersonIsToldAndStartUpEnds) {
    CommonDocs(folders);
    Probe p(folders, {}, false);
    const std::string told = p.Line();
    // rfind with position 0 can match only at the start, so this is a check for the prefix.
    EXPECT_EQ(told.rfind("told ", 0), 0u) << told;
    EXPECT_NE(told.find("Secret Service"), std::string::npos) << told;
    // "ended" follows directly, with no "running" in between, and the exit code is still 0.
    EXPECT_EQ(p.Line(), "ended");
    EXPECT_EQ(p.Exit(), 0);
    EXPECT_FALSE(std::filesystem::exists(folders.user / "Account/store.key"));
    EXPECT_NE(LogText(folders).find("no key for the local data"), std::string::npos);
}

TEST(SsoPayload, OnlyTheSignOnFormIsTaken) {
    // The payload must begin with the user, have a token and stay on one line. The last case has
    // 16 + 4096 = 4112 characters and is too long. A refused payload leaves the token empty.
    struct Case {
        std::u16string payload;
        bool taken;
    } cases[] = {
        {u"user:bob SSOTOKEN:t", true},
        {u"--config=/x SSOTOKEN:t", false},
        {u"user:bob SSOTOKEN:t\nRESTART_CHANGE_USER", false},
        {u"user:bob", false},
        {u"user:b SSOTOKEN:" + std::u16string(4096, u'x'), false},
    };
    for (const auto& c : cases) {
        CQZApp app;
        EXPECT_EQ(app.TakeSsoPayload(c.payload), c.taken);
        EXPECT_EQ(app.m_ssoToken.empty(), !c.taken);
        // The third case carries the restart word on its second line, and that must have no
        // effect.
        EXPECT_FALSE(app.m_restartChangeUser);
    }
}

// The shell library makes room for the process's descriptors as it loads (while the process has
// one thread): the table is already that large, and opening that many more never grows it.
TEST(StartUpDescriptors, TheTableHasItsRoomFromTheStart) {
    // Reads the number of descriptor slots that the kernel has allocated for this process, or -1
    // when it cannot be found.
    auto tableSize = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("FDSize:")) return line.mid(7).trimmed().toInt();
        return -1;
    };
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The room expected is the soft limit, but at most 1024.
    const int room = int(std::min<rlim_t>(limit.rlim_cur, 1024));
    const int before = tableSize();
    EXPECT_GE(before, room);
    std::vector<int> opened;
    // Opens up to 200 descriptors but keeps 64 below the room for those already open: with a room
    // of 256 it stops at 192.
    for (int i = 0; i < 200 && int(opened.size()) + 64 < room; ++i) opened.push_back(::open("/dev/null", O_RDONLY));
    // The kernel enlarges the table when a descriptor no longer fits, so an unchanged size means
    // that it did not have to grow.
    EXPECT_EQ(tableSize(), before);
    for (int fd : opened) ::close(fd);
}
