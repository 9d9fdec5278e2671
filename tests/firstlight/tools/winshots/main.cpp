// qz_winshots_demo <output folder> <program folder>: the client as tools/run starts it, against
// the demo messaging server, drawn offscreen: the sign-in dialog with a demo account typed in,
// then, after the sign-in click, the signed-in main window once the organisation is in, with
// the organisation tree's top departments opened, and a one-to-one window with a line of its
// own (a face, a picture, a link) and the other's answer.
// The server runs in this process; the client runs in a second process of this program with
// its folders in a temporary folder (the base library settles them when it loads).
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <atomic>
#include <thread>
#include <cstdio>
#include <ctime>

#include "../DemoChat.h"
#include "../DemoClient.h"
#include "secretsvc/SecretService.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/DemoOrg.h"
#include "msgserver/ImService.h"
#include "msgserver/MsgServer.h"
#include "qzbase/QZPath.h"
#include "qzmain/DlgQZ.h"
#include "qzshell/DlgLogon.h"
#include "qzshell/QZApp.h"
#include "qzui/MultiTree.h"

namespace {

bool Save(QWidget* w, const QString& out, const char* name) {
    QCoreApplication::processEvents();
    const QString path = out + u'/' + QString::fromLatin1(name) + QStringLiteral(".png");
    if (!w->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Drives the client: types the demo account into the sign-in dialog, draws it, clicks sign-in;
// draws the main window once the server has sent the organisation (the marker file) and the
// window had a moment to take it in, then ends the program.
class Driver : public QObject {
public:
    Driver(QString out, QString marker) : m_out(std::move(out)), m_marker(std::move(marker)) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Show) return false;
        if (auto* logon = qobject_cast<CDlgLogon*>(watched); logon && !m_logon) {
            m_logon = true;
            QTimer::singleShot(300, logon, [this, logon] {
                logon->AccountBox()->setEditText(QStringLiteral("demo01"));
                logon->PasswordEdit()->setText(QStringLiteral("pw-demo01"));
                m_ok = Save(logon, m_out, "logon_demo") && m_ok;
                logon->LogonButton()->click();
            });
        } else if (auto* main = qobject_cast<qzmain::CDlgQZ*>(watched); main && !m_main) {
            m_main = true;
            auto* poll = new QTimer(main);
            auto* waited = new QElapsedTimer;
            waited->start();
            QObject::connect(poll, &QTimer::timeout, main, [this, main, poll, waited] {
                if (!QFile::exists(m_marker) && waited->elapsed() < 20000) return;
                if (!QFile::exists(m_marker)) std::fprintf(stderr, "the organisation did not arrive\n"), m_ok = false;
                poll->stop();
                delete waited;
                // The messaging page shows the IM module's pane once the enterprise index has
                // brought the tab list.
                auto* shown = new QTimer(main);
                auto* since = new QElapsedTimer;
                since->start();
                QObject::connect(shown, &QTimer::timeout, main, [this, main, shown, since] {
                    CMultiTree* tree = nullptr;
                    for (CMultiTree* t : main->findChildren<CMultiTree*>())
                        if (t->isVisible() && t->topLevelItemCount() > 0) tree = t;
                    if (!tree && since->elapsed() < 20000) return;
                    shown->stop();
                    delete since;
                    if (!tree) std::fprintf(stderr, "the organisation tree was not shown\n"), m_ok = false;
                    // The organisation tree opened one level: a click on each top department,
                    // as a person opens it.
                    if (tree)
                        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                            const QPoint at = tree->visualItemRect(tree->topLevelItem(i)).center();
                            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                                QMouseEvent click(type, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                  Qt::NoModifier);
                                QCoreApplication::sendEvent(tree->viewport(), &click);
                            }
                        }
                    QTimer::singleShot(500, main, [this, main] {
                        m_ok = Save(main, m_out, "mainwindow_demo") && m_ok;
                        Chat(main);
                    });
                });
                shown->start(50);
            });
            poll->start(50);
        }
        return false;
    }
    bool Ok() const { return m_ok && m_logon && m_main && m_chat; }
    CQZApp* app = nullptr;

private:
    // Opens the window with the second demo user, says a line and draws the window with the
    // answer.
    void Chat(QDialog* main) {
        if (!democlient::OpenChat(app, kSecond)) return End(main, "no chat manager");
        auto* poll = new QTimer(main);
        auto* waited = new QElapsedTimer;
        waited->start();
        QObject::connect(poll, &QTimer::timeout, main, [this, main, poll, waited] {
            CDlgMsg* dlg = democlient::ChatWindow(app, kSecond);
            if (!dlg && waited->elapsed() < 20000) return;
            poll->stop();
            delete waited;
            if (!dlg) return End(main, "the chat window did not open");
            dlg->resize(560, 480);
            if (democlient::SayLine(*dlg, QStringLiteral("Thanks, I will read it before the meeting.")) != 1)
                return End(main, "the line was not sent");
            // Drawn once the answer is in (or after a while without it).
            auto* answer = new QTimer(main);
            auto* since = new QElapsedTimer;
            since->start();
            QObject::connect(answer, &QTimer::timeout, main, [this, main, dlg, answer, since] {
                const bool in = dlg->View().Viewer().document()->toPlainText().contains(QStringLiteral("/plan"));
                if (!in && since->elapsed() < 20000) return;
                answer->stop();
                delete since;
                if (!in) std::fprintf(stderr, "the answer did not arrive\n"), m_ok = false;
                QTimer::singleShot(300, main, [this, main, dlg] {
                    m_chat = Save(dlg, m_out, "chatwindow_demo");
                    End(main, nullptr);
                });
            });
            answer->start(50);
        });
        poll->start(50);
    }
    void End(QDialog* main, const char* error) {
        if (error) std::fprintf(stderr, "%s\n", error), m_ok = false;
        main->done(QDialog::Accepted);
    }

    static constexpr uint32_t kSecond = 10002;
    QString m_out, m_marker;
    bool m_logon = false, m_main = false, m_chat = false, m_ok = true;
};

int RunClient(int argc, char** argv) {
    QApplication qapp(argc, argv);
    Driver driver(QString::fromLocal8Bit(argv[1]), qEnvironmentVariable("QZ_DEMOSHOT_MARKER"));
    if (!democlient::RunClient(QDir::cleanPath(QString::fromLocal8Bit(argv[2])), driver, driver.app)) return 1;
    return driver.Ok() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> <program folder>\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsSet("QZ_DEMOSHOT_CLIENT")) return RunClient(argc, argv);

    // The client keeps its store keys in a key store: a private one on a bus of its own.
    if (!qztest::SecretService::Start()) {
        std::fprintf(stderr, "no key store could be started (gnome-keyring-daemon, dbus-daemon)\n");
        return 1;
    }
    QCoreApplication core(argc, argv);
    msgserver::DemoOrg demo;
    std::string error;
    if (!msgserver::LoadDemoOrg(QZ_DEMO_ORG_FILE, demo, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    QTemporaryDir dir;
    if (qEnvironmentVariableIsSet("QZ_KEEP_TEST_DIR")) {
        dir.setAutoRemove(false);
        std::printf("client folders in %s\n", qPrintable(dir.path()));
    }
    const QString root = dir.path();
    const QString marker = root + "/organisation-sent";
    msgserver::Server::Options options;
    options.keepTraffic = false;
    msgserver::Server messaging(options);
    msgserver::ConnectionServer c2n;
    c2n.SetAnswer("127.0.0.1", messaging.Port(), static_cast<uint32_t>(std::time(nullptr)));
    const uint32_t first = demo.org.users.front().info.userid;
    msgserver::DemoServices services(messaging, demo, [marker, first](const std::string& line) {
        if (line.rfind("organisation for " + std::to_string(first) + ":", 0) == 0) democlient::WriteText(marker, "1");
    });

    // The second demo user answers the first one's line.
    const tagUserInfo& second = demo.org.users.at(1).info;
    CCmdPacket waiting("XNS_IM", "MESSAGE", second.userid, first);
    waiting.PutAttrib("username", second.realname);
    waiting.PutAttribUC("sex", second.sex);
    waiting.PutAttrib("fontface", "Sans");
    waiting.PutAttribUL("fontsize", 10);
    waiting.PutAttribUL("fontcolor", 0);
    waiting.PutAttribUL("fontflag", 0);
    waiting.PutAttrib("msg", "Good. The plan for the meeting is at http://127.0.0.1/plan");
    waiting.PutAttribUL("time", static_cast<uint32_t>(std::time(nullptr)));
    std::thread answer([&] {
        if (services.Relay().WaitHeldCount(second.userid, 1, std::chrono::seconds(90)))
            services.Service().PushTo(first, waiting);
    });

    QDir().mkpath(QString::fromLocal8Bit(argv[1]));
    QProcessEnvironment e = democlient::PrepareFolders(root, c2n.Port(), QString::fromLocal8Bit(argv[2]),
                                                          qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    e.insert("QZ_DEMOSHOT_CLIENT", "1");
    e.insert("QZ_DEMOSHOT_MARKER", marker);
    QProcess client;
    client.setProcessEnvironment(e);
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(QCoreApplication::applicationFilePath(), {QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])});
    const bool finished = client.waitForFinished(90000);
    if (!finished) {
        client.kill();
        client.waitForFinished();
    }
    services.Relay().Leave(CCmdPacket("XNS_IM", "MESSAGE", first, second.userid));  // ends the wait
    answer.join();
    if (!finished) {
        std::fprintf(stderr, "the client did not finish\n");
        return 1;
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        std::fprintf(stderr, "the client failed (%d)\n", client.exitCode());
        return 1;
    }
    std::printf("3 windows written to %s\n", argv[1]);
    return 0;
}
