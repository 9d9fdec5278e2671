#pragma once
// Whole clients in processes of their own (qz_firstlight_client: the real host and modules,
// offscreen) against the demo server of the test's process, each in its own folders.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "DemoClient.h"
#include "DemoServerFixture.h"
#include "secretsvc/SecretService.h"

// One client process and its answers.
class ClientProcess {
public:
    // The private session bus with a key store that every client of this test process uses
    // (a client keeps the keys of its stores there and does not start without one).
    static QString KeyStoreBus() {
        static const bool started = qztest::SecretService::Start();
        return started ? qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS") : QString();
    }
    bool Start(const QString& root, uint16_t c2n, const QString& account) {
        p.setProcessEnvironment(democlient::PrepareFolders(root, c2n, QZ_TEST_BIN, KeyStoreBus()));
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
    // Asks the store ("status") or the organisation tree ("tree") for a user's presence until
    // it is the wanted one.
    int WaitStatus(uint32_t userid, int wanted, int ms = 15000, const QString& word = QStringLiteral("status")) {
        QElapsedTimer t;
        t.start();
        int got = -1;
        while (t.elapsed() < ms) {
            Send(QStringLiteral("%1 %2").arg(word).arg(userid));
            const QString line = WaitLine(QStringLiteral("%1 %2 ").arg(word).arg(userid), 5000);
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

class ClientsFixture : public DemoServerFixture {
protected:
    // Starts the client of an account in its folder and waits for its main window.
    void SignIn(ClientProcess& c, const QString& account, uint32_t userid) {
        ASSERT_TRUE(c.Start(dir.path() + "/" + account, c2n.Port(), account));
        ASSERT_EQ(c.WaitLine("signed-in"), QStringLiteral("signed-in %1").arg(userid))
            << c.p.readAllStandardError().toStdString();
    }
    static void Quit(ClientProcess& c) {
        c.Send("quit");
        ASSERT_TRUE(c.p.waitForFinished(30000));
        EXPECT_EQ(c.p.exitCode(), 0);
    }
    static QString Decode(const QString& hex) { return QString::fromUtf8(QByteArray::fromHex(hex.toLatin1())); }
    // The answer to one command.
    static QString Ask(ClientProcess& c, const QString& command, const QString& prefix) {
        c.Send(command);
        return c.WaitLine(prefix, 15000);
    }
    // Asks until the answer is the wanted one (the client's own checks run on its timers).
    static QString AskUntil(ClientProcess& c, const QString& command, const QString& prefix, const QString& wanted) {
        QElapsedTimer t;
        t.start();
        QString got;
        while (t.elapsed() < 20000) {
            got = Ask(c, command, prefix);
            if (got == wanted || got.isEmpty()) return got;
            QThread::msleep(50);
        }
        return got;
    }

    QTemporaryDir dir;
};
