// The synchronisation killed with SIGKILL at each named point of its local-file and journal
// steps and at random moments, then restarted until idle: nothing is lost, nothing is left.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <random>

#include "CloudFixture.h"
#include "SyncFixture.h"
#include "SyncTrees.h"
#include "qzcloud/SyncState.h"

using namespace synctest;
namespace fs = std::filesystem;

namespace {

// The full load (2,000 small files and 256 MiB) with QZ_SYNC_CRASH_FULL=1; a lighter one by default.
// QZ_SYNC_CRASH_LOGS=<folder> keeps each probe run's log there.
bool Full() { return std::getenv("QZ_SYNC_CRASH_FULL") != nullptr; }
int SmallFiles() { return Full() ? 2000 : 300; }
size_t BigBytes() { return (Full() ? size_t(256) : size_t(16)) << 20; }

class SyncCrash : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ::setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
        for (const char* d : {"/run", "/data", "/probe", "/local/Sync"}) fs::create_directories(base + d);
        files = std::make_unique<fileserver::FileServer>(store.path().toStdString());
        disk.AttachFileServer(files.get(), store.path().toStdString());
        disk.SetCapacity(1 << 20, 0, 1 << 12, "*");
        top = disk.AddFolder("Sync", 0, 1);
        port = host.Serve();
    }
    void TearDown() override {
        disk.AttachFileServer(nullptr, {});
        files.reset();
    }
    uint32_t ServerFile(const std::string& name, uint32_t folder, const std::string& bytes) {
        const std::string md5 = FileMd5Of(bytes, base + "/scratch");
        const uint32_t id = disk.AddFile(name, folder, bytes.size(), md5);
        disk.SetContent(id, bytes, md5);
        return id;
    }
    uint32_t Version(uint32_t id, const std::string& bytes) { return ServerVersion(disk, id, bytes, base + "/scratch"); }
    // One run of the probe: "IDLE", "KILLED" or what else it said; `killAfter` > 0 kills it then.
    // The files `recycle` are deleted into the recycle bin from the probe once it is in step.
    std::string Run(const std::string& fail, int killAfter = 0, const std::vector<uint32_t>& recycle = {}) {
        QElapsedTimer took;
        took.start();
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        if (!fail.empty()) env.insert("QZ_PROBE_FAIL", QString::fromStdString(fail));
        else env.remove("QZ_PROBE_FAIL");
        QStringList ids;
        for (uint32_t id : recycle) ids << QString::number(id);
        if (!ids.isEmpty()) env.insert("QZ_PROBE_RECYCLE", ids.join(','));
        else env.remove("QZ_PROBE_RECYCLE");
        p.setProcessEnvironment(env);
        p.start(QZ_SYNCPROBE, {QString::number(port), QString::fromStdString(base + "/probe/"),
                               QString::fromStdString(base + "/local"), QString::number(top),
                               QString::number(disk.Clock())});
        if (!p.waitForStarted(10000)) return "no start";
        auto dump = [&](const std::string& tag, const QByteArray& out, const QByteArray& err) {
            static int n = 0;
            if (const char* d = std::getenv("QZ_SYNC_CRASH_LOGS"))
                std::ofstream(std::string(d) + "/run-" + std::to_string(++n) + "-" + tag + ".log")
                    << out.toStdString() << "\n--- stderr\n" << err.toStdString() << "\n--- "
                    << took.elapsed() << " ms\n";
        };
        if (killAfter > 0 && !p.waitForFinished(killAfter)) {
            p.kill();
            p.waitForFinished(10000);
            dump("t" + std::to_string(killAfter), p.readAllStandardOutput(), p.readAllStandardError());
            return "KILLED";
        }
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished(10000);
            return "hung";
        }
        const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
        dump(fail.empty() ? "plain" : fail, out, err);
        if (p.exitStatus() == QProcess::CrashExit) return "KILLED";
        // The log goes to the output too: the verdict is its last line.
        const QList<QByteArray> lines = out.trimmed().split('\n');
        const std::string said = lines.isEmpty() ? std::string() : lines.back().trimmed().toStdString();
        if (said != "IDLE") std::fprintf(stderr, "%s", err.right(600).constData());
        return said + " (" + std::to_string(p.exitCode()) + ")";
    }
    // Restarted until a run ends in step.
    bool UntilIdle() {
        for (int i = 0; i < 6; ++i) {
            const std::string said = Run("");
            if (said == "IDLE (0)") return true;
            std::fprintf(stderr, "probe run %d: %s\n", i, said.c_str());
        }
        return false;
    }
    // The checks after every crash sequence: both sides equal, every content kept, no work
    // file or journal entry left, the trash only with what the server holds.
    void Check(const std::set<std::string>& kept) {
        const Tree local = LocalTree(root);
        const Tree server = ServerTree(disk, top);
        EXPECT_EQ(Differences(local, server), "");
        for (const auto& [path, sha] : local) EXPECT_EQ(path.find("~qzsync-"), std::string::npos) << path;
        std::set<std::string> have = ServerContents(disk);
        for (const auto& [path, sha] : local) have.insert(sha);
        for (const auto& sha : kept) EXPECT_TRUE(have.count(sha)) << "lost content " << sha;
        for (const auto& [path, sha] : LocalTree(base + "/data/Trash/files"))
            if (!sha.empty()) EXPECT_TRUE(ServerContents(disk).count(sha)) << path;
        CQZCloudDB db;
        QZ_Base::SetDatabaseKey("");
        ASSERT_TRUE(db.OpenDatabase(QZ_Base::Utf8ToUnicode(base + "/probe/")));
        CSyncStateStore state(&db);
        ASSERT_TRUE(state.Open());
        EXPECT_TRUE(state.JournalPending().empty());
    }
    void Write(const std::string& rel, const std::string& bytes) {
        fs::create_directories(fs::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel, std::ios::binary) << bytes;
    }

    QTemporaryDir dir;
    QTemporaryDir store;
    std::string base = dir.path().toStdString();
    std::string root = base + "/local/Sync";
    diskserver::DiskHost host{42, QString(dir.path() + "/host/").toStdU16String()};
    diskserver::DiskService& disk = host.Disk();
    std::unique_ptr<fileserver::FileServer> files;
    uint32_t top = 0;
    uint16_t port = 0;
};

}  // namespace

TEST_F(SyncCrash, KilledAtEachPointAndAtRandomItEndsInStepWithNothingLost) {
    std::set<std::string> kept;
    // The server's side: small files in a few folders and one large file.
    std::vector<uint32_t> small;
    uint32_t folders[4] = {top, disk.AddFolder("A", top), disk.AddFolder("B", top), 0};
    folders[3] = disk.AddFolder("C", folders[1]);
    for (int i = 0; i < SmallFiles(); ++i) {
        // The index also ends the file: the digest the disk compares (the window in the middle)
        // differs for every file, so no upload is taken for one the disk already holds.
        const std::string bytes =
            "server file " + std::to_string(i) + std::string(size_t(i % 97), 'x') + " " + std::to_string(i);
        small.push_back(ServerFile("s" + std::to_string(i) + ".txt", folders[i % 4], bytes));
        kept.insert(FileSha256Of(bytes));
    }
    std::string big(BigBytes(), '\0');
    std::mt19937 rng(83);
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = char(rng());
    ServerFile("big.bin", top, big);
    kept.insert(FileSha256Of(big));
    big.clear();
    big.shrink_to_fit();
    // The local side: files of its own, to go up.
    for (int i = 0; i < 40; ++i) {
        const std::string bytes = "local file " + std::to_string(i);
        Write((i % 2 ? "A/" : "") + std::string("l") + std::to_string(i) + ".txt", bytes);
        kept.insert(FileSha256Of(bytes));
    }

    // First downloads and uploads, each point hit a few times in.
    for (const char* fail : {"place-fresh:3", "placed-fresh:40", "place-fresh:20", "flush:1"})
        EXPECT_EQ(Run(fail), "KILLED") << fail;
    for (int ms : {150, 400, 900}) Run("", ms);
    ASSERT_TRUE(UntilIdle());
    {
        SCOPED_TRACE("first half");
        Check(kept);
    }

    // New versions over files in place, some also edited locally: the journal's steps.
    for (int i = 0; i < 30; ++i) {
        const std::string bytes = "second version " + std::to_string(i);
        Version(small[size_t(i)], bytes);
        kept.insert(FileSha256Of(bytes));
        if (i % 3 == 0) {
            const std::string rel = (i % 4 == 0 ? "" : i % 4 == 1 ? "A/" : i % 4 == 2 ? "B/" : "A/C/") +
                                    std::string("s") + std::to_string(i) + ".txt";
            const std::string mine = "edited here " + std::to_string(i);
            Write(rel, mine);
            kept.insert(FileSha256Of(mine));
        }
    }
    for (const char* fail : {"journal-added:2", "moved-aside:3", "replayed:1", "placed:4", "moved-aside:1",
                             "aside-settled:5", "placed:1", "replayed:1"})
        EXPECT_EQ(Run(fail), "KILLED") << fail;
    ASSERT_TRUE(UntilIdle());
    {
        SCOPED_TRACE("second half");
        Check(kept);
    }

    // Deletions into the recycle bin made here: clean files go to the trash, killed on the way.
    std::vector<uint32_t> recycled;
    for (int i = 0; i < 12; ++i) {
        const std::string bytes = "to the recycle bin " + std::to_string(i);
        recycled.push_back(ServerFile("r" + std::to_string(i) + ".txt", i % 2 ? folders[2] : top, bytes));
        kept.insert(FileSha256Of(bytes));
    }
    ASSERT_TRUE(UntilIdle());
    EXPECT_EQ(Run("trash:2", 0, {recycled.begin(), recycled.begin() + 6}), "KILLED");
    EXPECT_EQ(Run("trash:1", 0, {recycled.begin() + 6, recycled.end()}), "KILLED");
    ASSERT_TRUE(UntilIdle());
    EXPECT_FALSE(LocalTree(base + "/data/Trash/files").empty());
    Check(kept);
}
