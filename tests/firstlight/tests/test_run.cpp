// tools/run as a newcomer uses it, in processes of its own: the demo server and a client
// signed in as demo01, a second client as demo02 beside it, the server kept while one client
// runs and stopped with the last. Offscreen, without the build step.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

namespace {

// Each test has a temporary directory of its own, which serves as HOME and holds the run
// directory. The script leaves its log, process id and ports there, and the helpers read those
// files to follow a server the test did not start itself.
class ToolsRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        run = dir.path() + "/run";
    }
    void TearDown() override {
        // A test that stopped early may leave clients running. They are asked to end and given
        // time, so that the script can stop its server before the directory goes.
        for (QProcess* p : {&first, &second})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                p->waitForFinished(20000);
            }
    }
    void Start(QProcess& p, const QStringList& args, bool display = true) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform set just above is removed too, since it would count as a display.
        if (!display)
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) e.remove(name);
        e.insert("QZ_RUN_NO_BUILD", "1");
        e.insert("QZ_BUILD_DIR", QZ_BUILD_DIR);
        e.insert("QZ_RUN_DIR", run);
        e.insert("HOME", dir.path());
        // A value from the developer's own environment must not reach the client under test.
        e.remove("QZ_COMMON_DOCS");
        p.setProcessEnvironment(e);
        // Error messages are read together with normal output, so the refusal checks need not know
        // which of the two the script used.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QZ_RUN_SCRIPT, args);
        ASSERT_TRUE(p.waitForStarted());
    }
    QString ServerLog() {
        QFile f(run + "/server.log");
        // Until the server has made its log this gives an empty string, which lets WaitLog poll
        // from the start.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool WaitLog(const QString& text, int ms = 60000) {
        QElapsedTimer t;
        t.start();
        while (!ServerLog().contains(text) && t.elapsed() < ms) QThread::msleep(50);
        return ServerLog().contains(text);
    }
    qint64 ServerPid() {
        QFile f(run + "/server.pid");
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }

    // Members are destroyed in reverse order, so the processes go before the directory they work
    // in.
    QTemporaryDir dir;
    QString run;
    QProcess first, second;
};

TEST_F(ToolsRun, StartsTheDemoServerAndSignedInClientsAndStopsTheServerWithTheLast) {
    Start(first, {});
    ASSERT_TRUE(WaitLog("signed in demo01 10001")) << ServerLog().toStdString() << first.readAll().toStdString();
    // The client downloads the organisation once it is signed in.
    EXPECT_TRUE(WaitLog("organisation for 10001")) << ServerLog().toStdString();
    const qint64 server = ServerPid();
    // A missing or unreadable file gives 0, and kill with 0 would address the test's own process
    // group instead of the server.
    ASSERT_GT(server, 0);
    // Its ports are where the client's configuration reads them.
    QFile ports(run + "/ports");
    ASSERT_TRUE(ports.open(QIODevice::ReadOnly));
    // The first line holds a name, a space and the port: from "name 4000" everything after the
    // first space is kept and the line end trimmed.
    const QString c2n = QString::fromUtf8(ports.readLine()).section(' ', 1).trimmed();
    QFile config(run + "/demo01/data/conf/config.ini");
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(config.readAll());
    EXPECT_TRUE(text.contains("ServerIP=127.0.0.1")) << text.toStdString();
    EXPECT_TRUE(text.contains("ServerPort=" + c2n)) << text.toStdString();

    Start(second, {"--second"});
    ASSERT_TRUE(WaitLog("signed in demo02 10002")) << ServerLog().toStdString() << second.readAll().toStdString();
    // The same process id shows that the second client joined the running server and did not start
    // another.
    EXPECT_EQ(ServerPid(), server);

    // The first client goes; the server stays for the second, which sees demo01 go off-line.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_TRUE(WaitLog("off-line 10001")) << ServerLog().toStdString();
    // Signal 0 delivers nothing and only tells whether the process exists.
    EXPECT_EQ(::kill(pid_t(server), 0), 0);
    second.terminate();
    ASSERT_TRUE(second.waitForFinished(30000));
    QElapsedTimer t;
    t.start();
    while (::kill(pid_t(server), 0) == 0 && t.elapsed() < 10000) QThread::msleep(20);
    EXPECT_NE(::kill(pid_t(server), 0), 0) << "the demo server outlived its last client";
    EXPECT_FALSE(QFile::exists(run + "/server.pid"));
}

TEST_F(ToolsRun, RefusesBadArgumentsASecondClientWithoutAServerAndNoDisplay) {
    // The server cases cover a missing port, a port above 65535 and a character not allowed in a
    // host name. The last one is refused because this run directory has no server.
    struct Case {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--server", "nohost"}, "needs HOST:PORT"},
        {{"--server", "host:99999"}, "needs HOST:PORT"},
        {{"--server", "a;b:80"}, "is not a host name"},
        {{"--bogus"}, "unknown argument"},
        {{"--second"}, "no demo server is running"},
    };
    // Without a display nothing is started.
    QProcess p;
    Start(p, {}, false);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.readAll().contains("xvfb-run tools/run"));
    EXPECT_FALSE(QFile::exists(run + "/server.pid"));
    for (const Case& c : cases) {
        QProcess p;
        // These runs do have a display, so a refusal comes from the arguments. Both the exit code
        // and the message are checked, as a failure for another reason would also give a non-zero
        // code.
        Start(p, c.args);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_NE(p.exitCode(), 0) << c.args.join(' ').toStdString();
        EXPECT_TRUE(p.readAll().contains(c.says)) << c.args.join(' ').toStdString();
    }
}

}  // namespace
