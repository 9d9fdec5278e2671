// The network dialog: the global settings file with its defaults, the proxy and server checks,
// the connection test against loopback peers, and the protected proxy password.
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "secretsvc/SecretService.h"
#include "SettingTestSupport.h"
#include "netpeers/NetPeers.h"
#include "qzbase/IniFile.h"
#include "setting/DlgNetwork.h"

namespace {

using namespace setting;
using settingtest::Pump;
using settingtest::ReadFile;
using settingtest::WriteFile;

// Tests look for these exact characters in the settings file and the logs, so the text has to be
// one that would not turn up there by chance.
constexpr char kPassword[] = "pr0xy-s3cret";

// Fixture for the dialog tests. Store() prepares the settings file, Make() builds a dialog that
// reads it, and Stored() reads back what OK wrote. m_host records the messages the dialog sends
// and m_state counts the rereads, so a test can tell a silent save from an announced one.
class NetDialog : public settingtest::Folders {
protected:
    // One secret service serves the whole suite and has to run before a dialog first stores or
    // reads a password.
    static void SetUpTestSuite() { ASSERT_TRUE(qztest::SecretService::Start()); }
    // The dialog goes first, while the host, the state and the folders it was built with are still
    // there.
    void TearDown() override {
        m_dlg.reset();
        Folders::TearDown();
    }
    QString ConfigPath() const { return m_user + QStringLiteral("/conf/config.ini"); }
    void Store(const QByteArray& text) { WriteFile(ConfigPath(), "[Setting]\n" + text); }
    QString Stored(const char16_t* key) const {
        return QString::fromStdU16String(
            CIniFile(ConfigPath().toStdU16String()).GetStringKeyValue(key, u"Setting", u"<none>"));
    }
    // Each call replaces the dialog of the previous one, so references and widgets taken from that
    // one are dead afterwards. The settings are read anew, which lets a test check what a reopened
    // dialog shows.
    CDlgNetwork& Make() {
        m_dlg = std::make_unique<CDlgNetwork>(&m_host, &m_state);
        m_dlg->Create();
        return *m_dlg;
    }
    QLineEdit* Edit(int id) { return m_dlg->Edit(id); }
    // Waits for the dialog's test result (a message box), 10 s at most.
    bool WaitForBox() {
        QElapsedTimer t;
        t.start();
        while (m_prompter.keys.empty() && t.elapsed() < 10000) QTest::qWait(5);
        return !m_prompter.keys.empty();
    }

    tagSettingsBlock m_state;
    settingtest::RecordingHost m_host;
    std::unique_ptr<CDlgNetwork> m_dlg;
};

TEST_F(NetDialog, NoSettingsFileShowsTheDefaults) {
    CDlgNetwork& d = Make();
    EXPECT_EQ(Edit(CDlgNetwork::IDC_SERVER)->text(), QString());
    EXPECT_EQ(Edit(CDlgNetwork::IDC_SERVERPORT)->text(), QStringLiteral("5200"));
    EXPECT_EQ(Edit(CDlgNetwork::IDC_INTERVAL)->text(), QStringLiteral("30"));
    EXPECT_EQ(Edit(CDlgNetwork::IDC_INTERVAL)->maxLength(), 3);
    EXPECT_EQ(d.ProxyTypeList()->currentIndex(), 0);
    EXPECT_EQ(d.ProxyTypeList()->itemText(3), QStringLiteral("HTTP Tunnel"));
    EXPECT_TRUE(d.Radio(0, 2)->isChecked());  // audio AUTO
    EXPECT_TRUE(d.Radio(1, 2)->isChecked());  // video AUTO
    EXPECT_TRUE(d.Radio(2, 0)->isChecked());  // data TCP
    // With no proxy chosen, the four proxy fields are disabled.
    for (int id : {CDlgNetwork::IDC_PROXY, CDlgNetwork::IDC_PROXYPORT, CDlgNetwork::IDC_ACCOUNT, CDlgNetwork::IDC_PASSWORD})
        EXPECT_FALSE(Edit(id)->isEnabled()) << id;
    // Filling the fields with defaults must not count as an edit by the user.
    EXPECT_FALSE(d.IsChanged());
}

// Types 1 and 2 need an address and a port from 1 to 65534: 0 and 65535 are both refused. Types 0
// and 3 do not use the fields, so even port 99999 passes there.
TEST_F(NetDialog, ProxyTypesEnableTheProxyFieldsAndChecksRefuseIncompleteOnes) {
    struct Case {
        int type;
        const char* address;
        const char* port;
        bool accepted;
    } cases[] = {
        {1, "proxy.test", "65535", false}, {1, "proxy.test", "65534", true}, {1, "", "8080", false},
        {2, "proxy.test", "0", false},     {2, "proxy.test", "1", true},     {3, "", "", true},
        {0, "", "99999", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.address << ":" << c.port);
        // Each case starts without a file. The type is then not carried over from the case before,
        // and a file found afterwards can only come from this OK.
        QFile::remove(ConfigPath());
        m_prompter.keys.clear();
        CDlgNetwork& d = Make();
        d.ProxyTypeList()->setCurrentIndex(c.type);
        EXPECT_EQ(Edit(CDlgNetwork::IDC_PROXY)->isEnabled(), c.type == 1 || c.type == 2);
        // The text is set for all types, since setText() also works on a disabled field; that is
        // how the unused but invalid values get in.
        Edit(CDlgNetwork::IDC_PROXY)->setText(QString::fromUtf8(c.address));
        Edit(CDlgNetwork::IDC_PROXYPORT)->setText(QString::fromUtf8(c.port));
        d.OnOK();
        if (c.accepted) {
            EXPECT_TRUE(m_prompter.keys.empty());
            EXPECT_EQ(d.result(), IDOK);
            EXPECT_EQ(Stored(u"ProxyType"), QString::number(c.type));
        } else {
            EXPECT_EQ(m_prompter.keys, std::vector<std::string>{"setting.network.proxyparaerror"});
            // A refused OK writes nothing at all, not even the values that were valid.
            EXPECT_FALSE(QFile::exists(ConfigPath()));
        }
    }
}

TEST_F(NetDialog, TheTunnelKeepsTheStoredProxyValuesAndTestsDirectly) {
    // The file holds complete proxy values from an earlier setup. They must survive a save with
    // the tunnel type, which does not use them.
    Store("ProxyType=3\nProxyServerIP=old.proxy\nProxyPort=3128\nProxyAccount=bob\n");
    netpeers::FrameServer server;
    CDlgNetwork& d = Make();
    EXPECT_EQ(d.ProxyTypeList()->currentIndex(), 3);
    EXPECT_FALSE(Edit(CDlgNetwork::IDC_PROXY)->isEnabled());
    Edit(CDlgNetwork::IDC_SERVER)->setText(QStringLiteral("127.0.0.1"));
    Edit(CDlgNetwork::IDC_SERVERPORT)->setText(QString::number(server.Port()));
    // Puts a different text into the disabled field, so the check after OK can tell a kept value
    // from one copied out of the field.
    Edit(CDlgNetwork::IDC_PROXY)->setText(QStringLiteral("ignored"));
    d.OnTest();
    ASSERT_TRUE(WaitForBox());
    EXPECT_EQ(m_prompter.keys, std::vector<std::string>{"setting.network.connectok"});
    // The loopback server itself sees the connection, so the test did not go through the stored
    // proxy.
    EXPECT_TRUE(server.WaitConnections(1));
    d.OnOK();
    EXPECT_EQ(Stored(u"ProxyType"), QStringLiteral("3"));
    EXPECT_EQ(Stored(u"ProxyServerIP"), QStringLiteral("old.proxy"));
    EXPECT_EQ(Stored(u"ProxyPort"), QStringLiteral("3128"));
    EXPECT_EQ(Stored(u"ProxyAccount"), QStringLiteral("bob"));
}

TEST_F(NetDialog, OkAfterTheIntervalOnlyWritesButTellsTheHostNothing) {
    CDlgNetwork& d = Make();
    Edit(CDlgNetwork::IDC_INTERVAL)->setText(QStringLiteral("45"));
    d.OnOK();
    EXPECT_EQ(Stored(u"ReconnectInterval"), QStringLiteral("45"));
    // The reconnect interval alone is no reason to notify the host, but the settings are reread
    // all the same.
    EXPECT_EQ(m_host.Count(WM_SETTING_CHANGED), 0u);
    EXPECT_EQ(m_state.domainReread, 1);
}

TEST_F(NetDialog, OkAfterTheServerWritesEveryKeyAndTellsTheHost) {
    // No button stands for code 7, so the audio group opens with nothing checked. The save has to
    // keep the number instead of replacing it with a default.
    Store("AudioMTType=7\n");
    CDlgNetwork& d = Make();
    EXPECT_FALSE(d.Radio(0, 0)->isChecked() || d.Radio(0, 1)->isChecked() || d.Radio(0, 2)->isChecked());
    Edit(CDlgNetwork::IDC_SERVER)->setText(QStringLiteral("im.example.test"));
    d.Radio(1, 1)->click();  // video UDP
    EXPECT_FALSE(d.Radio(1, 2)->isChecked());
    d.OnOK();
    EXPECT_EQ(d.result(), IDOK);
    const char16_t* keys[] = {u"ServerIP",      u"ServerPort",   u"ReconnectInterval", u"ProxyType",
                              u"ProxyServerIP", u"ProxyPort",    u"ProxyAccount",      u"ProxyPassword",
                              u"AudioMTType",   u"VideoMTType",  u"DataMTType"};
    for (const char16_t* k : keys) EXPECT_NE(Stored(k), QStringLiteral("<none>")) << QString::fromStdU16String(k).toStdString();
    EXPECT_EQ(Stored(u"ServerIP"), QStringLiteral("im.example.test"));
    EXPECT_EQ(Stored(u"AudioMTType"), QStringLiteral("7"));  // an unknown code is kept
    // The stored code is not the button's index: the UDP button has index 1 and is stored as 0,
    // the TCP button has index 0 and is stored as 1.
    EXPECT_EQ(Stored(u"VideoMTType"), QStringLiteral("0"));
    EXPECT_EQ(Stored(u"DataMTType"), QStringLiteral("1"));
    EXPECT_EQ(m_state.domainReread, 1);
    ASSERT_EQ(m_host.changes.size(), 1u);
    tagSettingChange expected;
    // A change of the server sets this one flag; the comparison covers the whole array, so any
    // additional flag would fail the test.
    expected.flags[5] = 1;
    EXPECT_EQ(m_host.changes[0].flags, expected.flags);
    EXPECT_TRUE(QDir(m_user + QStringLiteral("/Account")).exists());
}

TEST_F(NetDialog, EnterInAnyFieldActsAsOk) {
    for (int id : {CDlgNetwork::IDC_SERVER, CDlgNetwork::IDC_INTERVAL, CDlgNetwork::IDC_PASSWORD}) {
        SCOPED_TRACE(id);
        // The file is removed in each round, so its presence after the key press shows that this
        // field's Enter did the save.
        QFile::remove(ConfigPath());
        CDlgNetwork& d = Make();
        d.show();
        Pump();
        QTest::keyClick(Edit(id), Qt::Key_Return);
        EXPECT_EQ(d.result(), IDOK);
        EXPECT_TRUE(QFile::exists(ConfigPath()));
    }
}

// The checks run inside OnTest(), before any connection starts, so the message is already recorded
// when the call returns and no wait is needed. The port limits are those of the proxy: 0, 65535
// and an empty text are all refused.
TEST_F(NetDialog, ServerFieldsAreCheckedBeforeATest) {
    struct Case {
        const char* server;
        const char* port;
    } cases[] = {{"", "5200"}, {"127.0.0.1", "0"}, {"127.0.0.1", "65535"}, {"127.0.0.1", ""}};
    for (const Case& c : cases) {
        m_prompter.keys.clear();
        CDlgNetwork& d = Make();
        Edit(CDlgNetwork::IDC_SERVER)->setText(QString::fromUtf8(c.server));
        Edit(CDlgNetwork::IDC_SERVERPORT)->setText(QString::fromUtf8(c.port));
        d.OnTest();
        EXPECT_EQ(m_prompter.keys, std::vector<std::string>{"setting.network.serverparaerror"}) << c.server << ":" << c.port;
        EXPECT_FALSE(d.IsTesting());
    }
    // An incomplete proxy stops the test as well.
    m_prompter.keys.clear();
    CDlgNetwork& d = Make();
    Edit(CDlgNetwork::IDC_SERVER)->setText(QStringLiteral("127.0.0.1"));
    // The server values are valid here, so the refusal can only come from the proxy with its empty
    // address.
    d.ProxyTypeList()->setCurrentIndex(2);
    Edit(CDlgNetwork::IDC_PROXY)->setText(QString());
    d.OnTest();
    EXPECT_EQ(m_prompter.keys, std::vector<std::string>{"setting.network.proxyparaerror"});
    EXPECT_FALSE(d.IsTesting());
}

TEST_F(NetDialog, ARefusedPortFailsAndTheTestCanBeRepeated) {
    netpeers::RefusedPort refused;
    CDlgNetwork& d = Make();
    Edit(CDlgNetwork::IDC_SERVER)->setText(QStringLiteral("127.0.0.1"));
    Edit(CDlgNetwork::IDC_SERVERPORT)->setText(QString::number(refused.Port()));
    // The second round shows that a failed test leaves nothing behind: the button is enabled again
    // and a new attempt gets its own result.
    for (int round = 0; round < 2; ++round) {
        // Without this the second wait would end at once on the first round's message.
        m_prompter.keys.clear();
        d.OnTest();
        ASSERT_TRUE(WaitForBox());
        EXPECT_EQ(m_prompter.keys, std::vector<std::string>{"setting.network.connectfailed"});
        EXPECT_TRUE(d.TestButton()->isEnabled());
        EXPECT_FALSE(d.IsTesting());
    }
}

TEST_F(NetDialog, ATestWhileOneWaitsDoesNothingAndClosingEndsIt) {
    // This peer leaves the attempt without a result, which holds the dialog in its testing state
    // for as long as the test needs.
    netpeers::HangingPort hanging;
    CDlgNetwork& d = Make();
    Edit(CDlgNetwork::IDC_SERVER)->setText(QStringLiteral("127.0.0.1"));
    Edit(CDlgNetwork::IDC_SERVERPORT)->setText(QString::number(hanging.Port()));
    d.OnTest();
    ASSERT_TRUE(d.IsTesting());
    EXPECT_FALSE(d.TestButton()->isEnabled());
    // The button is disabled, so the slot is called directly. The running attempt must go on, with
    // no second one and no message.
    d.OnTest();
    QTest::qWait(50);
    EXPECT_TRUE(d.IsTesting());
    EXPECT_TRUE(m_prompter.keys.empty());
    // Closed mid-test: the client goes with the dialog and nothing reports later.
    m_dlg.reset();
    // Gives a late result time to arrive. The prompter outlives the dialog, so a report sent after
    // the close would be recorded and found by the last check.
    QTest::qWait(50);
    Pump();
    EXPECT_TRUE(m_prompter.keys.empty());
}

TEST_F(NetDialog, TheProxyPasswordIsStoredProtectedAndReadBack) {
    CDlgNetwork& d = Make();
    d.ProxyTypeList()->setCurrentIndex(1);
    Edit(CDlgNetwork::IDC_PROXY)->setText(QStringLiteral("proxy.test"));
    Edit(CDlgNetwork::IDC_PROXYPORT)->setText(QStringLiteral("8080"));
    Edit(CDlgNetwork::IDC_PASSWORD)->setText(QString::fromLatin1(kPassword));
    d.OnOK();
    EXPECT_TRUE(m_prompter.keys.empty());
    // Two checks belong together: the clear text is absent from the whole file, and the stored
    // value is not empty, so the password was protected and not simply dropped.
    EXPECT_FALSE(ReadFile(ConfigPath()).contains(kPassword));
    EXPECT_FALSE(Stored(u"ProxyPassword").isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(ConfigPath().toLocal8Bit().constData(), &st), 0);
    // Only the owner may read and write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A new dialog reads the file from scratch, so the text it shows must have been recovered from
    // the protected form and not kept in memory.
    Make();
    EXPECT_EQ(Edit(CDlgNetwork::IDC_PASSWORD)->text(), QString::fromLatin1(kPassword));
    // Never in a log.
    const QString logs = QDir(qEnvironmentVariable("QZ_COMMON_DOCS")).filePath(QStringLiteral("../user/log"));
    for (QDirIterator it(logs, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        EXPECT_FALSE(ReadFile(it.next()).contains(kPassword)) << it.filePath().toStdString();
}

TEST_F(NetDialog, APlainPasswordStoredEarlierIsReadThenProtected) {
    // The proxy values form a complete type 2 setup, so OK passes its checks without any edit. The
    // file is then opened up to mode 0644 to show that the save tightens the mode of an existing
    // file too.
    Store(QByteArray("ProxyType=2\nProxyServerIP=proxy.test\nProxyPort=1080\nProxyPassword=") + kPassword + "\n");
    ::chmod(ConfigPath().toLocal8Bit().constData(), 0644);
    CDlgNetwork& d = Make();
    EXPECT_EQ(Edit(CDlgNetwork::IDC_PASSWORD)->text(), QString::fromLatin1(kPassword));
    // No field was edited. The OK alone is enough to turn the clear text into the protected form.
    d.OnOK();
    EXPECT_FALSE(ReadFile(ConfigPath()).contains(kPassword));
    // Reads through the loader, which returns the password in clear again, so the conversion has
    // lost nothing.
    EXPECT_EQ(LoadNetValues(ConfigPath().toStdU16String()).proxyPassword, QString::fromLatin1(kPassword));
    struct stat st {};
    ASSERT_EQ(::stat(ConfigPath().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Without a Secret Service the password is not stored at all and the user is told; in a
// process of its own, since a process keeps its session-bus connection.
TEST(NetDialogNoStore, NothingIsWrittenInTheClear) {
    // In this style the child starts the test program afresh and runs only this test, instead of
    // continuing from a fork of the current process. It therefore inherits no bus connection that
    // an earlier test has opened.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations failing in the child would not reach the parent, so all conditions are folded
    // into the exit code. It is 0 only if the file was written, does not contain the password, has
    // the password key with an empty value, and the user got exactly the one message about the
    // missing store. The bus is cut off before the dialog exists, and the dialog's inner scope
    // ends before the prompter it reports to is taken away.
    EXPECT_EXIT(
        {
            qztest::SecretService::UseNoBus();
            QTemporaryDir root;
            QZ_Base::SetUserFilesPath(root.path().toStdU16String());
            settingtest::RecordingPrompter prompter;
            SetPrompter(&prompter);
            bool ok;
            {
                CDlgNetwork d(nullptr, nullptr);
                d.Create();
                d.ProxyTypeList()->setCurrentIndex(1);
                d.Edit(CDlgNetwork::IDC_PROXY)->setText(QStringLiteral("proxy.test"));
                d.Edit(CDlgNetwork::IDC_PROXYPORT)->setText(QStringLiteral("8080"));
                d.Edit(CDlgNetwork::IDC_PASSWORD)->setText(QString::fromLatin1(kPassword));
                d.OnOK();
                const QString path = root.filePath(QStringLiteral("conf/config.ini"));
                const QByteArray file = ReadFile(path);
                ok = !file.isEmpty() && !file.contains(kPassword) && file.contains("ProxyPassword=") &&
                     CIniFile(path.toStdU16String()).GetStringKeyValue(u"ProxyPassword", u"Setting", u"x").empty() &&
                     prompter.keys == std::vector<std::string>{"setting.network.nosecretstore"};
            }
            SetPrompter(nullptr);
            std::_Exit(ok ? 0 : 1);  // the application object of the child is not torn down
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
