// Two clients in processes of their own (the real host with the real IM module, offscreen)
// against the demo server in this process: both sign in through the sign-in dialog, each sees
// the other on-line in its store, a line from one is received and acknowledged by the other,
// and a client that signs out is seen off-line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <ctime>
#include <memory>

#include "DemoClient.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/DemoOrg.h"
#include "msgserver/ImService.h"
#include "msgserver/MsgServer.h"

namespace {

// One client process and its answers.
class ClientProcess {
public:
    bool Start(const QString& root, uint16_t c2n, const QString& account) {
        p.setProcessEnvironment(democlient::PrepareFolders(root, c2n, QZ_TEST_BIN));
        p.start(QZ_FIRSTLIGHT_CLIENT, {QZ_TEST_BIN, account, "pw-" + account});
        return p.waitForStarted();
    }
    // The next line that starts with prefix, within ms.
    QString WaitLine(const QString& prefix, int ms = 30000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            while (p.canReadLine()) {
                const QString line = QString::fromUtf8(p.readLine()).trimmed();
                if (line.startsWith(prefix)) return line;
            }
            if (p.state() == QProcess::NotRunning) return {};
            p.waitForReadyRead(50);
        }
        return {};
    }
    void Send(const QString& line) { p.write((line + "\n").toUtf8()); }
    // Asks the store for a user's presence until it is the wanted one.
    int WaitStatus(uint32_t userid, int wanted, int ms = 15000) {
        QElapsedTimer t;
        t.start();
        int got = -1;
        while (t.elapsed() < ms) {
            Send(QStringLiteral("status %1").arg(userid));
            const QString line = WaitLine(QStringLiteral("status %1 ").arg(userid), 5000);
            got = line.section(' ', 2).toInt();
            if (got == wanted || line.isEmpty()) return got;
            QThread::msleep(100);
        }
        return got;
    }
    ~ClientProcess() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    }
    QProcess p;
};

TEST(TwoClients, SignInSeeEachOtherExchangeALineAndSeeTheOtherLeave) {
    msgserver::DemoOrg demo;
    std::string error;
    ASSERT_TRUE(msgserver::LoadDemoOrg(QZ_DEMO_ORG_FILE, demo, error)) << error;
    msgserver::Server messaging;
    msgserver::ConnectionServer c2n;
    c2n.SetAnswer("127.0.0.1", messaging.Port(), static_cast<uint32_t>(std::time(nullptr)));
    msgserver::DemoServices services(messaging, demo);
    const uint32_t one = 10001, two = 10002;

    QTemporaryDir dir;
    ClientProcess a, b;
    ASSERT_TRUE(a.Start(dir.path() + "/a", c2n.Port(), "demo01"));
    ASSERT_EQ(a.WaitLine("signed-in"), QStringLiteral("signed-in %1").arg(one)) << a.p.readAllStandardError().toStdString();
    ASSERT_TRUE(b.Start(dir.path() + "/b", c2n.Port(), "demo02"));
    ASSERT_EQ(b.WaitLine("signed-in"), QStringLiteral("signed-in %1").arg(two)) << b.p.readAllStandardError().toStdString();

    // Presence in each store: the other on-line, a colleague of the file with the file's.
    EXPECT_EQ(b.WaitStatus(one, 0), 0);
    EXPECT_EQ(a.WaitStatus(two, 0), 0);
    EXPECT_EQ(a.WaitStatus(10012, 1), 1);  // hana: away

    // A line from demo01 reaches demo02, whose IM module acknowledges it to the server.
    a.Send(QStringLiteral("send %1 hello from demo01 /:01").arg(two));
    ASSERT_EQ(a.WaitLine("sent"), QStringLiteral("sent"));
    size_t conn = 0;
    ASSERT_TRUE(services.Service().ConnOf(two, conn));
    QElapsedTimer t;
    t.start();
    auto received = [&] {
        for (const CCmdPacket& p : messaging.Packets(conn))
            if (p.GetCmd() == "SEND_OK") return true;
        return false;
    };
    while (!received() && t.elapsed() < 15000) QThread::msleep(20);
    EXPECT_TRUE(received()) << "demo02 did not acknowledge the line";
    EXPECT_TRUE(services.Relay().WaitHeldCount(two, 0)) << "the line is still held for demo02";

    // demo02 signs out: demo01 sees it off-line.
    b.Send("quit");
    ASSERT_TRUE(b.p.waitForFinished(30000));
    EXPECT_EQ(b.p.exitCode(), 0);
    EXPECT_EQ(a.WaitStatus(two, 4), 4);
    a.Send("quit");
    ASSERT_TRUE(a.p.waitForFinished(30000));
    EXPECT_EQ(a.p.exitCode(), 0);
}

}  // namespace
