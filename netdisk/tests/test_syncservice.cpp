// The synchronisation service's cycle and the transfer queue, against the loopback disk server.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "SyncFixture.h"

using namespace synctest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Results {
    std::mutex lock;
    std::vector<std::pair<int, std::string>> seen;  // code, path or key
    int onCaller = 0;  // results (2, 3) reported on the thread that made the results
    std::thread::id caller = std::this_thread::get_id();
    bool On(tagCloudNotify* n) {
        std::lock_guard<std::mutex> g(lock);
        if ((n->code == 2 || n->code == 3) && std::this_thread::get_id() == caller) ++onCaller;
        std::string what;
        if (n->code == 0 || n->code == 1) what = std::to_string(reinterpret_cast<uintptr_t>(n->item));
        else if (n->code == 8 || n->code == 9) what = static_cast<const char*>(n->item);
        else if (n->extra) what = reinterpret_cast<const char*>(n->extra);
        seen.emplace_back(n->code, what);
        return true;
    }
    int Count(int code) {
        std::lock_guard<std::mutex> g(lock);
        return int(std::count_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == code; }));
    }
};

}  // namespace

class SyncService : public SyncTest {
protected:
    // A clock that stands still until moved; it outlives the test body, since the transfer
    // thread may still read it until the fixture ends.
    std::atomic<Clock::time_point> stillNow{Clock::now()};
    void StillClock() {
        sync.TransCtl().SetClock([this] { return stillNow.load(); });
    }
    void SetUp() override {
        SyncTest::SetUp();
        sync.TransCtl().Listeners().Add(CDelegate<Results, tagCloudNotify>(&results, &Results::On));
    }
    tagCloudDownloadInfo Down(const std::string& name, const std::string& bytes) {
        const uint32_t id = ServerFile(name, top, bytes);
        tagCloudDownloadInfo d;
        d.id = id;
        d.name = name;
        d.size = bytes.size();
        d.extra = Local(name);
        d.path = SyncWorkPath(d.extra, id);
        return d;
    }
    // A file the server lists but has no content for.
    tagCloudDownloadInfo Gone(const std::string& name) {
        tagCloudDownloadInfo d;
        d.id = disk.AddFile(name, top, 4, "0123456789abcdef0123456789abcdef");
        d.name = name;
        d.size = 4;
        d.extra = Local(name);
        d.path = SyncWorkPath(d.extra, d.id);
        return d;
    }
    Results results;
};

TEST_F(SyncService, WithoutFoldersACycleRunsNoPassAndWatchingNeverStarts) {
    db.SetFolderPath(top, u"");
    ServerFile("a.txt", top, "server");
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(sync.Cycles(), 1);
    EXPECT_FALSE(sync.Watching());
    EXPECT_EQ(disk.Seen("DOWNLOAD_FILE_REQ"), 0u);
    EXPECT_TRUE(Names().empty());
}

TEST_F(SyncService, AFolderWithNothingToDoIsDoneAtOnceAndAMissingFolderSkipsOnlyItself) {
    // A folder listed before ours whose local folder is missing.
    const uint32_t gone = disk.AddFolder("Gone", 0, 1);
    CatchUp();
    ASSERT_LT(gone, top + 1000);
    db.SetFolderPath(gone, QZ_Base::Utf8ToUnicode(base + "/nowhere"));
    ASSERT_TRUE(Cycle());
    EXPECT_TRUE(UntilWatching());
    ServerFile("a.txt", top, "server words");
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(ReadAll(Local("a.txt")), "server words");
    EXPECT_FALSE(fs::exists(base + "/nowhere"));
}

TEST_F(SyncService, UploadLimitsAcceptExactFitsAndLockTheRest) {
    sync.SetLimits(100, 250);
    tagSyncBatch batch;
    batch.key = 9;
    const std::pair<const char*, size_t> files[] = {{"a", 100}, {"b", 101}, {"c", 100}, {"d", 0}, {"e", 50}, {"f", 1}};
    for (const auto& [name, size] : files) {
        Write(name, std::string(size, 'x'));
        tagCloudAddFileInfo up;
        up.name = up.addFileName = name;
        up.path = Local(name);
        up.size = size;
        batch.uploads.push_back(up);
    }
    sync.IconServer().AddRoot(QZ_Base::Utf8ToUnicode(root));
    sync.HandOverBatch(batch);
    // a, c and e fill the capacity exactly; b is above the single-file limit, d is empty, f
    // no longer fits.
    std::string states;
    for (const auto& [name, size] : files)
        states += std::to_string(sync.IconServer().GetState(QZ_Base::Utf8ToUnicode(Local(name))));
    EXPECT_EQ(states, "232323");

    tagCloudAddFileInfo one;
    one.name = one.addFileName = "a";
    one.path = Local("a");
    one.parentId = top;
    EXPECT_TRUE(sync.CheckUploadLimit(one));
    EXPECT_EQ(one.size, 100u);
    one.path = Local("b");
    EXPECT_FALSE(sync.CheckUploadLimit(one));
    one.path = Local("d");
    EXPECT_FALSE(sync.CheckUploadLimit(one));
    EXPECT_EQ(sync.IconServer().GetState(QZ_Base::Utf8ToUnicode(Local("d"))), 3);
}

TEST_F(SyncService, LogoutBeforeTheFirstListDoesNothingAndBeingBackOnlineResumes) {
    CFileSyncApp fresh;
    fresh.OnLogout();
    EXPECT_TRUE(fresh.Running());
    EXPECT_FALSE(fresh.OnOnline());
    // Signed out (message 1), then back (message 2).
    fresh.SetFlags(true, true);
    fresh.OnLogout();
    EXPECT_FALSE(fresh.Running());
    EXPECT_TRUE(fresh.OnOnline());
    EXPECT_TRUE(fresh.Running());
    EXPECT_FALSE(fresh.OnOnline());
}

TEST_F(SyncService, StartingMidCycleReturnsAtOnceAndStartsOverAndShutdownIsBounded) {
    fs::create_directories(Local("made"));
    disk.Silence("NEW_DOCUMENT");
    sync.Context().folderWait = std::chrono::seconds(30);
    sync.StartSynThread();
    ASSERT_TRUE(PumpUntil([&] { return disk.Seen("NEW_DOCUMENT") == 1; }));
    auto t0 = Clock::now();
    sync.StartSynThread();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(20));
    // The waiting pass left; the new cycle reads the list again and asks again.
    ASSERT_TRUE(PumpUntil([&] { return disk.Seen("NEW_DOCUMENT") == 2; }));
    EXPECT_EQ(sync.Cycles(), 0);
    t0 = Clock::now();
    EXPECT_TRUE(sync.Shutdown(std::chrono::seconds(2)));
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
}

TEST_F(SyncService, EqualKeysMergeAndReportTheirEndOnce) {
    CatchUp();
    tagSyncBatch one, two;
    one.key = two.key = 7;
    one.downloads.push_back(Down("a.txt", "first"));
    CatchUp();
    two.downloads.push_back(Down("b.txt", "second"));
    CatchUp();
    sync.TransCtl().AddSynFiletran(one);
    sync.TransCtl().AddSynFiletran(two);
    EXPECT_EQ(sync.TransCtl().BatchCount(), 1u);
    sync.TransCtl().StartSynFileTran();
    ASSERT_TRUE(PumpUntil([&] { return results.Count(0) + results.Count(1) > 0; }));
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(results.Count(2), 2);
    EXPECT_EQ(results.Count(0), 1);
    EXPECT_EQ(results.Count(8), 2);
    EXPECT_EQ(ReadAll(Local("a.txt")), "first");
    EXPECT_EQ(ReadAll(Local("b.txt")), "second");
    EXPECT_EQ(sync.TransCtl().BatchCount(), 0u);  // emptied batches go

    // A result for a path of no batch.
    sync.TransCtl().OnFiletranOk(5, "/nowhere/x");
    sync.TransCtl().OnXferlibFailed(5, "/nowhere/y");
    EXPECT_EQ(results.Count(6), 1);
    EXPECT_EQ(results.Count(7), 1);
}

TEST_F(SyncService, AtMostTheLimitAtOnceAndStopEndsWithin100ms) {
    constexpr int kLimit = CFileTransCtl::kMaxInFlight;
    tagSyncBatch batch;
    batch.key = 3;
    for (int i = 0; i < kLimit + 6; ++i) batch.downloads.push_back(Down("f" + std::to_string(i), Pattern(20000, i)));
    CatchUp();
    disk.Silence("DOWNLOAD_FILE_REQ");
    sync.TransCtl().AddSynFiletran(batch);
    sync.TransCtl().StartSynFileTran();
    ASSERT_TRUE(PumpUntil([&] { return disk.Seen("DOWNLOAD_FILE_REQ") == size_t(kLimit); }));
    PumpUntil([] { return false; }, 30);
    EXPECT_EQ(disk.Seen("DOWNLOAD_FILE_REQ"), size_t(kLimit));
    const auto t0 = Clock::now();
    sync.TransCtl().StopSynFileTran();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(100));
    PumpUntil([] { return false; }, 30);
    EXPECT_EQ(disk.Seen("DOWNLOAD_FILE_REQ"), size_t(kLimit));

    // Granted again: the rest go, never more than the limit at once.
    disk.Silence("DOWNLOAD_FILE_REQ", false);
    sync.TransCtl().SetGrantTimeout(std::chrono::milliseconds(0));
    sync.TransCtl().CheckGrants();  // those asked into silence fail
    EXPECT_EQ(results.Count(3), kLimit);
    sync.TransCtl().SetGrantTimeout(std::chrono::seconds(30));
    sync.TransCtl().StartSynFileTran();
    ASSERT_TRUE(PumpUntil([&] { return results.Count(0) + results.Count(1) == 1; }));
    EXPECT_EQ(results.Count(2), 6);
    // Those that failed make it a failed batch, though its last file came.
    EXPECT_EQ(results.Count(1), 1);
    EXPECT_EQ(results.Count(0), 0);
    EXPECT_LE(sync.TransCtl().MaxInFlightSeen(), kLimit);
    EXPECT_EQ(ReadAll(Local("f" + std::to_string(kLimit + 5))), Pattern(20000, kLimit + 5));
}

TEST_F(SyncService, ADownloadNeverGrantedFailsAfterTheTimeOutAndEndsItsBatch) {
    StillClock();
    tagSyncBatch batch;
    batch.key = 4;
    batch.downloads.push_back(Down("late.txt", "late"));
    CatchUp();
    disk.Silence("DOWNLOAD_FILE_REQ");
    sync.TransCtl().AddSynFiletran(batch);
    sync.TransCtl().StartSynFileTran();
    ASSERT_TRUE(PumpUntil([&] { return disk.Seen("DOWNLOAD_FILE_REQ") == 1; }));
    sync.TransCtl().CheckGrants();
    EXPECT_EQ(results.Count(3), 0);
    stillNow = stillNow.load() + std::chrono::seconds(30);
    sync.TransCtl().CheckGrants();
    EXPECT_EQ(results.Count(3), 1);
    EXPECT_EQ(results.Count(1), 1);
    EXPECT_EQ(sync.TransCtl().BatchCount(), 0u);
    EXPECT_EQ(sync.TransCtl().InFlight(), 0);
    EXPECT_FALSE(fs::exists(Local("late.txt")));
}

TEST_F(SyncService, ADownloadTheServerRefusesEndsItsBatchAtOnce) {
    // The clock stands still: only the refusal can end the request.
    StillClock();
    const tagCloudDownloadInfo d = Gone("gone.txt");
    tagSyncBatch batch;
    batch.key = 5;
    batch.downloads.push_back(d);
    CatchUp();
    sync.TransCtl().AddSynFiletran(batch);
    sync.TransCtl().StartSynFileTran();
    ASSERT_TRUE(PumpUntil([&] { return results.Count(1) == 1; }));
    EXPECT_EQ(disk.Seen("DOWNLOAD_FILE_REQ"), 1u);
    EXPECT_EQ(results.Count(3), 1);
    EXPECT_EQ(sync.TransCtl().BatchCount(), 0u);
    EXPECT_EQ(sync.TransCtl().InFlight(), 0);
    EXPECT_FALSE(fs::exists(d.extra));
    EXPECT_FALSE(fs::exists(d.path));
}

// A batch's end speaks for all its files: one that failed first, before the others came
// down, still makes it a failed batch. And a folder whose batch failed has had its pass:
// live watching starts (the failed file is taken up by a later pass).
TEST_F(SyncService, ABatchWithAFailedFileEndsFailedAndWatchingStartsAllTheSame) {
    const tagCloudDownloadInfo gone = Gone("gone.txt");
    tagSyncBatch batch;
    batch.key = 8;
    batch.downloads.push_back(gone);
    batch.downloads.push_back(Down("good.txt", Pattern(300000, 3)));
    CatchUp();
    sync.TransCtl().AddSynFiletran(batch);
    sync.TransCtl().StartSynFileTran();
    ASSERT_TRUE(PumpUntil([&] { return results.Count(0) + results.Count(1) == 1; }));
    EXPECT_EQ(results.Count(3), 1);
    EXPECT_EQ(results.Count(2), 1);
    EXPECT_EQ(results.Count(1), 1) << "the batch ended as if every file had come";
    EXPECT_TRUE(ReadAll(Local("good.txt")) == Pattern(300000, 3));

    // The same in a cycle of the service: the folder's only file cannot come down.
    fs::remove(Local("good.txt"));
    disk.EditFile(Live("good.txt")->id, "good.txt", top, 0);
    ASSERT_TRUE(Cycle());
    EXPECT_FALSE(fs::exists(Local("gone.txt")));
    EXPECT_TRUE(UntilWatching());
}

TEST_F(SyncService, ResultsAreFinishedOffTheUiThreadAndTheirStatesStoredWhenTheBatchEnds) {
    // Transfer events come on this (the UI) thread; hashing, placing and recording do not.
    ServerFile("down.txt", top, "server words");
    Write("up.txt", "local words");
    ASSERT_TRUE(Cycle());
    ASSERT_TRUE(ServerHas("up.txt", "local words"));
    ASSERT_EQ(ReadAll(Local("down.txt")), "server words");
    EXPECT_EQ(results.Count(2), 2);
    EXPECT_EQ(results.onCaller, 0);
    // The batch's end comes after its states are in the table.
    CDBQuery q;
    ASSERT_TRUE(db.SelectSql("SELECT COUNT(*) AS n FROM SyncState WHERE sha256<>''", q));
    EXPECT_EQ(q.GetStringField("n"), "2");
    EXPECT_EQ(sync.State().Unflushed(), 0u);
    ASSERT_TRUE(db.SelectSql("SELECT file_path FROM myCloudFileData WHERE file_id=?",
                             {(long long)Live("down.txt")->id}, q));
    EXPECT_EQ(q.GetStringField("file_path"), Local("down.txt"));
}
