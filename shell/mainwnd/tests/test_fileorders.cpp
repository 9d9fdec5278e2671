// File orders over real folders on the real store, and the documents folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>

#include "KbFixture.h"
#include "ShellFixture.h"
#include "qzbase/QZText.h"
#include "qzmain/FileOrders.h"

using namespace qzmain;

namespace {

std::u16string U(const QString& s) { return s.toStdU16String(); }

void MakeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("data");
}

// Runs the event loop in slices of up to 5 ms until the predicate holds or time is up. The
// predicate is evaluated once more for the result, so it must be free of side effects and still
// true on the second call.
template <class Pred>
bool WaitFor(Pred pred, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

// The hold flag keeps the worker inside its first order while the test calls Run again and appends
// a third order. Without it the worker could finish early, and both checks would depend on timing.
TEST(FileOrderQueue, OrdersInOrderAndASecondRunStartsNoWorker) {
    shelltest::App();
    std::mutex lock;
    std::vector<std::u16string> done;
    std::atomic<bool> hold{true};
    CFileOrderQueue queue(
        [&](const tagFolderJob& j) {
            while (hold) std::this_thread::yield();
            // Guards the write on the worker; the test itself reads done only after Running() has
            // turned false.
            std::lock_guard<std::mutex> g(lock);
            done.push_back(j.source);
            return true;
        },
        std::chrono::milliseconds(0));
    // The fields in order are copy, monitor, source and target: this one copies /a to /t, the next
    // one moves /b, and a monitor order has no target.
    queue.Append({true, false, u"/a", u"/t"});
    queue.Append({false, false, u"/b", u"/t"});
    EXPECT_TRUE(queue.Run());
    EXPECT_FALSE(queue.Run()) << "1064 during a run starts no second worker";
    queue.Append({false, true, u"/c", u""});  // picked up by the running worker
    // Released only after /c is queued, so all three orders belong to one run.
    hold = false;
    ASSERT_TRUE(WaitFor([&] { return !queue.Running(); }));
    EXPECT_EQ(done, (std::vector<std::u16string>{u"/a", u"/b", u"/c"}));
    EXPECT_EQ(queue.Pending(), 0u);
    // Once ended, the next 1064 starts a worker again.
    queue.Append({true, false, u"/d", u"/t"});
    EXPECT_TRUE(queue.Run());
    ASSERT_TRUE(WaitFor([&] { return !queue.Running(); }));
    EXPECT_EQ(done.back(), u"/d");
}

// With a pause of an hour between orders, the second one cannot start by itself during the test.
// Stop has to break into the pause, join the worker and leave /b undone.
TEST(FileOrderQueue, StopEndsThePauseAndJoins) {
    int performed = 0;
    CFileOrderQueue queue([&](const tagFolderJob&) { return ++performed, true; }, std::chrono::hours(1));
    queue.Append({true, false, u"/a", u"/t"});
    queue.Append({true, false, u"/b", u"/t"});
    queue.Run();
    // One order left means the worker has taken /a, while /b waits behind the pause.
    ASSERT_TRUE(WaitFor([&] { return queue.Pending() == 1; }));
    QElapsedTimer t;
    t.start();
    queue.Stop();
    EXPECT_LT(t.elapsed(), 5000);
    // A plain int is enough: it is read after Stop has joined the thread that counts.
    EXPECT_EQ(performed, 1);
    EXPECT_FALSE(queue.Run()) << "nothing starts after the stop";
}

// Gives each test a store, a library with an inbox, and a source folder outside it that has a
// nested file. env is declared before lib, which is built on it, so it is destroyed after it.
class FolderJobs : public ::testing::Test {
protected:
    void SetUp() override {
        shelltest::App();
        env = std::make_unique<kbfixture::StoreEnv>();
        lib = std::make_unique<kbfixture::Library>(*env, "lib", std::vector<std::string>{"keep.txt", "inbox/"});
        src = QDir(drops.path()).filePath(QStringLiteral("project"));
        MakeFile(src + QStringLiteral("/a.txt"));
        MakeFile(src + QStringLiteral("/deep/b.txt"));
        // RunFolderJob receives only the job and no store, so the store is fetched here before a
        // test runs one.
        env->Store();
    }
    QString Inbox() const { return QString::fromStdString(lib->Path("inbox")); }
    std::unique_ptr<kbfixture::StoreEnv> env;
    std::unique_ptr<kbfixture::Library> lib;
    QTemporaryDir drops;
    QString src;
};

TEST_F(FolderJobs, CopyCutAndMonitor) {
    // The source folder arrives as a whole under its own name: project becomes inbox/project, with
    // deep/b.txt below it.
    ASSERT_TRUE(RunFolderJob({true, false, U(src), U(Inbox())}));
    EXPECT_TRUE(QFileInfo::exists(Inbox() + QStringLiteral("/project/deep/b.txt")));
    EXPECT_TRUE(QFileInfo::exists(src + QStringLiteral("/a.txt"))) << "a copy keeps the source";

    const QString other = QDir(drops.path()).filePath(QStringLiteral("other"));
    MakeFile(other + QStringLiteral("/c.txt"));
    ASSERT_TRUE(RunFolderJob({false, false, U(other), U(Inbox())}));
    EXPECT_TRUE(QFileInfo::exists(Inbox() + QStringLiteral("/other/c.txt")));
    EXPECT_FALSE(QFileInfo::exists(other)) << "a cut takes the source away";

    CDBProcess& store = *env->Store();
    // Asked before the monitor order, so the later true is known to come from that order and not
    // from the earlier copy into inbox.
    EXPECT_FALSE(store.IsFolderInMonitorPath(U(src)));
    // A monitor order leaves the folder where it is, so its target is empty.
    ASSERT_TRUE(RunFolderJob({false, true, U(src), std::u16string()}));
    // The store's list of monitored folders follows on its counter worker.
    EXPECT_TRUE(WaitFor([&] { return store.IsFolderInMonitorPath(U(src)); }));
    // A non-empty ID for the nested file shows that the folder's contents were recorded down to
    // the sub-folder, and not only the folder itself.
    EXPECT_NE(store.GetDocIDFromURL(U(src + QStringLiteral("/deep/b.txt"))), u"");

    // A source gone before its turn is dropped.
    EXPECT_FALSE(RunFolderJob({true, false, U(drops.path() + QStringLiteral("/gone")), U(Inbox())}));
    EXPECT_FALSE(QFileInfo::exists(Inbox() + QStringLiteral("/gone")));
}

TEST_F(FolderJobs, TheDocumentsFolderIsMadeMonitoredAndComesBack) {
    QTemporaryDir user;
    CDBProcess& store = *env->Store();
    const std::u16string folder = MonitorDocumentsFolder(store, U(user.path()));
    const QString expect = QDir(user.path()).filePath(QStringLiteral("QZ Documents"));
    EXPECT_EQ(QString::fromStdU16String(folder), expect);
    EXPECT_TRUE(QFileInfo(expect).isDir());
    EXPECT_TRUE(WaitFor([&] { return store.IsFolderInMonitorPath(folder); }));

    // Deleted on disk: made again, still monitored, one record.
    ASSERT_TRUE(QDir(expect).removeRecursively());
    EXPECT_EQ(MonitorDocumentsFolder(store, U(user.path())), folder);
    EXPECT_TRUE(QFileInfo(expect).isDir());
    EXPECT_TRUE(WaitFor([&] { return store.IsFolderInMonitorPath(folder); }));
    // Counts the rows after two calls with the same user folder: the second call must reuse the
    // record although the folder had been deleted in between.
    EXPECT_EQ(env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Folder WHERE FolderName = 'QZ Documents';"), 1);

    // The worker hands the folder over on the receiver's thread.
    QObject receiver;
    std::u16string got;
    bool onUi = false;
    {
        CDocumentsFolderWorker worker(&receiver, [this] { return env->Store(); }, U(user.path()),
                                      [&](const std::u16string& f) {
                                          got = f;
                                          onUi = QThread::currentThread() == receiver.thread();
                                      });
        // got and onUi are shared without a lock, which holds only because the callback runs on
        // this same thread. onUi records whether it did.
        ASSERT_TRUE(WaitFor([&] { return !got.empty(); }));
    }
    EXPECT_EQ(got, folder);
    EXPECT_TRUE(onUi);
}

}  // namespace
