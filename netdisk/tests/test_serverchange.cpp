// Changes another client makes on the disk reach the synchronised folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <atomic>
#include <thread>

#include "SyncFixture.h"
#include "SyncTrees.h"
#include "qzcloud/DirWatchCtl.h"

using namespace synctest;
namespace fs = std::filesystem;

class ServerChange : public SyncTest {
protected:
    void SetUp() override {
        // The trash of these tests is their own.
        ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
        fs::create_directories(base + "/data");
        SyncTest::SetUp();
        sync.WatchCtl()->SetRound(std::chrono::milliseconds(20));
        // The first list was stored before the service was set.
        sync.SetFlags(true, true);
        sync.Context().conflictSuffix = [] { return std::string(" (conflict)"); };
    }
    void Watch() {
        ASSERT_TRUE(Cycle());
        ASSERT_TRUE(UntilWatching());
    }
    // Pushes the files (in order) and waits until their changes are applied and transferred.
    bool Push(std::initializer_list<uint32_t> files, std::initializer_list<uint32_t> folders = {}) {
        const int before = sync.AppliedChanges();
        for (uint32_t f : folders) disk.PushFolder(f);
        for (uint32_t f : files) disk.PushFile(f);
        const int want = before + int(files.size() + folders.size());
        const bool ok = PumpUntil([&] {
            return sync.AppliedChanges() >= want && sync.PendingChanges() == 0 && sync.TransCtl().BatchCount() == 0 &&
                   sync.TransCtl().InFlight() == 0;
        });
        if (!ok)
            ADD_FAILURE() << "applied " << sync.AppliedChanges() - before << " of " << want - before << ", pending "
                          << sync.PendingChanges() << ", batches " << sync.TransCtl().BatchCount() << ", in flight "
                          << sync.TransCtl().InFlight();
        return ok;
    }
    uint32_t Version(uint32_t id, const std::string& bytes) { return ServerVersion(disk, id, bytes, base + "/scratch"); }
    bool InTrash(const std::string& name) { return fs::exists(base + "/data/Trash/files/" + name); }
    // Until nothing is queued, applied or moving.
    bool Quiet() {
        return PumpUntil([&] {
            // Idle also counts the operation the watch control is working on.
            return sync.PendingChanges() == 0 && sync.TransCtl().BatchCount() == 0 && sync.TransCtl().InFlight() == 0 &&
                   sync.WatchCtl()->Idle();
        });
    }
    // Nothing is still coming from what happened before: a file made now goes up, and once the
    // control is quiet again every event the watcher read before it has been handled (the
    // watcher reads in order). Its own ADD_FILE is the one more that the caller counts.
    bool Fence() {
        Write("fence.txt", "fence");
        return PumpUntil([&] { return Live("fence.txt").has_value(); }) && Quiet();
    }
    // Runs `step` once, just before the download to `target` is put in place.
    void BeforePlacing(const std::string& target, std::function<void()> step) {
        sync.TransCtl().SetPlaceDownload([this, target, step, done = std::make_shared<std::atomic<bool>>(false)](
                                             const tagCloudDownloadInfo& item) {
            if (item.extra == target && !done->exchange(true)) step();
            return PlaceSyncDownload(sync.Context(), item);
        });
    }
};

TEST_F(ServerChange, RenamesAndMovesFollowWithoutGoingBackUp) {
    const uint32_t sub = disk.AddFolder("sub", top);
    const uint32_t a = ServerFile("a.txt", top, "alpha");
    const uint32_t b = ServerFile("b.txt", top, "beta");
    const uint32_t c = ServerFile("c.txt", top, "gamma");
    Watch();
    const size_t adds = disk.Seen("ADD_FILE"), downs = disk.Seen("DOWNLOAD_FILE_REQ");
    disk.EditFile(a, "a2.txt", top, 1);   // renamed
    disk.EditFile(b, "b.txt", sub, 1);    // moved
    disk.EditFile(c, "c2.txt", sub, 1);   // both at once
    ASSERT_TRUE(Push({a, b, c}));
    EXPECT_EQ(ReadAll(Local("a2.txt")), "alpha");
    EXPECT_EQ(ReadAll(Local("sub/b.txt")), "beta");
    EXPECT_EQ(ReadAll(Local("sub/c2.txt")), "gamma");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a2.txt", "sub"}));
    // Moved locally, not fetched again; and none of it echoes back to the disk.
    EXPECT_EQ(disk.Seen("DOWNLOAD_FILE_REQ"), downs);
    ASSERT_TRUE(Fence());
    EXPECT_EQ(disk.Seen("ADD_FILE"), adds + 1);
    EXPECT_EQ(disk.Files()[a].name, "a2.txt");
    EXPECT_EQ(disk.Files()[c].folder, sub);
}

TEST_F(ServerChange, NewVersionsReplaceCleanFilesAndKeepLocalEdits) {
    const uint32_t a = ServerFile("a.txt", top, "one");
    const uint32_t b = ServerFile("b.txt", top, "same");
    const uint32_t e = ServerFile("e.txt", top, "before");
    Watch();
    const size_t downs = disk.Seen("DOWNLOAD_FILE_REQ");
    // a: unequal; b: a version equal to the local copy; e: the local copy edited first.
    sync.WatchCtl()->Stop();
    Write("e.txt", "my edit");
    const uint32_t a2 = Version(a, "two"), b2 = Version(b, "same"), e2 = Version(e, "theirs");
    ASSERT_TRUE(Push({a, a2, b, b2, e, e2}));
    EXPECT_EQ(ReadAll(Local("a.txt")), "two");
    EXPECT_EQ(ReadAll(Local("b.txt")), "same");
    EXPECT_EQ(disk.Seen("DOWNLOAD_FILE_REQ"), downs + 2);  // b's equal content stays untouched
    EXPECT_EQ(ReadAll(Local("e.txt")), "theirs");
    EXPECT_EQ(ReadAll(Local("e.txt (conflict)")), "my edit");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt", "e.txt", "e.txt (conflict)"}));
}

TEST_F(ServerChange, DeletionsIntoTheRecycleBinGoToTheTrashAndOthersStay) {
    const uint32_t a = ServerFile("a.txt", top, "recycled");
    const uint32_t b = ServerFile("b.txt", top, "refused");
    const uint32_t c = ServerFile("c.txt", top, "edited");
    Watch();
    sync.WatchCtl()->Stop();
    Write("c.txt", "edited here");
    for (uint32_t id : {a, c}) ASSERT_TRUE(db.SetFileDeleteFlag(id, 1));
    for (uint32_t id : {a, b, c}) disk.EditFile(id, disk.Files()[id].name, top, 0);
    ASSERT_TRUE(Push({a, b, c}));
    EXPECT_FALSE(fs::exists(Local("a.txt")));
    EXPECT_TRUE(InTrash("a.txt"));
    EXPECT_EQ(ReadAll(Local("b.txt")), "refused");  // no delete_flag: left
    EXPECT_EQ(ReadAll(Local("c.txt")), "edited here");  // changed here: kept, not trashed
    EXPECT_FALSE(InTrash("c.txt"));
}

TEST_F(ServerChange, FoldersAreCreatedRenamedMovedAndRemovedAndAMissingOneIsFilledByAPass) {
    const uint32_t one = disk.AddFolder("one", top);
    const uint32_t two = disk.AddFolder("two", top);
    const uint32_t gone = disk.AddFolder("gone", top);
    const uint32_t empty = disk.AddFolder("empty", top);
    ServerFile("in.txt", gone, "inside");
    Watch();
    ASSERT_EQ(ReadAll(Local("gone/in.txt")), "inside");
    // "gone" disappears locally while nothing watches, then moves on the server.
    sync.Watcher().Stop();
    fs::remove_all(Local("gone"));
    disk.EditFolder(one, "first", top, 1);
    disk.EditFolder(gone, "gone", two, 1);
    disk.EditFolder(empty, "empty", top, 0);
    const uint32_t fresh = disk.AddFolder("fresh", two);
    ASSERT_TRUE(Push({}, {one, gone, empty, fresh}));
    EXPECT_TRUE(fs::is_directory(Local("first")));
    EXPECT_FALSE(fs::exists(Local("one")));
    EXPECT_FALSE(fs::exists(Local("empty")));
    EXPECT_TRUE(fs::is_directory(Local("two/fresh")));
    EXPECT_EQ(ReadAll(Local("two/gone/in.txt")), "inside");
}

TEST_F(ServerChange, NothingHappensBeforeTheFirstListOrOutsideThisComputersBinding) {
    const uint32_t a = ServerFile("a.txt", top, "alpha");
    Watch();
    sync.SetFlags(false, true);
    disk.EditFile(a, "b.txt", top, 1);
    const int before = sync.AppliedChanges();
    disk.PushFile(a);
    CatchUp();
    EXPECT_EQ(sync.AppliedChanges(), before);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt"}));

    // A top-level folder becoming synchronised: only with a local binding made here.
    sync.SetFlags(true, true);
    const uint32_t other = disk.AddFolder("Other", 0, 0);
    ServerFile("o.txt", other, "other words");
    CatchUp();
    tagCloudItemInfo row;
    ASSERT_TRUE(db.GetFolderItem(row, other));
    row.folderType = 1;
    sync.OnServerItemChanged(row);  // no binding: nothing
    ASSERT_TRUE(PumpUntil([&] { return sync.PendingChanges() == 0; }));
    db.SetFolderPath(other, QZ_Base::Utf8ToUnicode(base + "/local"));
    fs::create_directories(base + "/local/Other");
    const int cycles = sync.Cycles();
    sync.OnServerItemChanged(row);
    ASSERT_TRUE(PumpUntil([&] {
        return sync.Cycles() > cycles && sync.TransCtl().BatchCount() == 0 && sync.TransCtl().InFlight() == 0;
    }));
    EXPECT_EQ(ReadAll(base + "/local/Other/o.txt"), "other words");
}

TEST_F(ServerChange, HostileServerNamesReachNoLocalPath) {
    const uint32_t a = ServerFile("a.txt", top, "alpha");
    const uint32_t sub = disk.AddFolder("sub", top);
    Watch();
    disk.EditFile(a, "../escape.txt", top, 1);
    disk.EditFolder(sub, "..", top, 1);
    const uint32_t odd = disk.AddFolder("x/../../out", top);
    disk.PushFile(a);
    disk.PushFolder(sub);
    disk.PushFolder(odd);
    CatchUp();
    ASSERT_TRUE(PumpUntil([&] {
        return sync.PendingChanges() == 0 && sync.TransCtl().BatchCount() == 0 && sync.TransCtl().InFlight() == 0;
    }));
    EXPECT_FALSE(fs::exists(base + "/local/escape.txt"));
    EXPECT_FALSE(fs::exists(base + "/out"));
    EXPECT_EQ(ReadAll(Local("a.txt")), "alpha");
    EXPECT_TRUE(fs::is_directory(Local("sub")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "sub"}));
}

// Our upload of "mid" reached the disk; the file holds `local` when the upload's result
// comes. Another client's version then replaces only what is synced.
class UploadResult : public ServerChange {
protected:
    void Run(const std::string& local, bool keptAside) {
        const uint32_t a = ServerFile("a.txt", top, "one");
        Watch();
        sync.WatchCtl()->Stop();
        const uint32_t a2 = Version(a, "mid");
        Write("a.txt", local);
        tagCloudNotify n;
        n.code = 6;
        n.item = reinterpret_cast<const void*>(uintptr_t(a2));
        const std::string path = Local("a.txt");
        n.extra = reinterpret_cast<intptr_t>(path.c_str());
        sync.TransCtl().Listeners().Notify(&n);
        ASSERT_TRUE(Push({a, a2}));
        const uint32_t a3 = Version(a2, "three");
        ASSERT_TRUE(Push({a2, a3}));
        EXPECT_EQ(ReadAll(Local("a.txt")), "three");
        EXPECT_EQ(fs::exists(Local("a.txt (conflict)")), keptAside);
        if (keptAside) EXPECT_EQ(ReadAll(Local("a.txt (conflict)")), local);
    }
};

TEST_F(UploadResult, AFileWrittenAgainBeforeItsUploadEndedIsNotTakenAsSynced) { Run("two", true); }

TEST_F(UploadResult, AFileAsUploadedIsSyncedOnceTheDiskConfirmsIt) { Run("mid", false); }

// The user moves a file away while a new version of it is on its way here: the version is not
// put back under the old name; the move takes the disk's item along.
TEST_F(ServerChange, ANewVersionComingWhileTheUserMovesTheFileAwayDoesNotBringTheOldNameBack) {
    const uint32_t a = ServerFile("a.txt", top, "one");
    Watch();
    BeforePlacing(Local("a.txt"), [&] { fs::rename(Local("a.txt"), Local("b.txt")); });
    const uint32_t a2 = Version(a, "two");
    ASSERT_TRUE(Push({a, a2}));
    EXPECT_FALSE(fs::exists(Local("a.txt")));
    EXPECT_EQ(ReadAll(Local("b.txt")), "one");
    ASSERT_TRUE(PumpUntil([&] { return disk.Files()[a2].name == "b.txt"; }));
    EXPECT_EQ(ReadAll(disk.ContentPath(a2)), "two");
    ASSERT_TRUE(Quiet());
    EXPECT_FALSE(fs::exists(Local("a.txt")));
    EXPECT_FALSE(Live("a.txt"));
}

// A deletion of an earlier version (as a sign-in's list brings again, with a recycle flag
// left from a restore) is not one of the file that a later version synchronised.
TEST_F(ServerChange, ADeletedOldVersionLeavesTheCopyOfTheLaterOne) {
    const uint32_t a = ServerFile("a.txt", top, "one");
    const uint32_t b = ServerFile("b.txt", top, "same");
    Watch();
    // a.txt: the local copy is of the later version; b.txt: of the old one, whose content
    // the later one holds too.
    const uint32_t a2 = Version(a, "two"), b2 = Version(b, "same");
    ASSERT_TRUE(Push({a, a2, b, b2}));
    ASSERT_EQ(ReadAll(Local("a.txt")), "two");
    for (uint32_t id : {a, b}) ASSERT_TRUE(db.SetFileDeleteFlag(id, 1));
    ASSERT_TRUE(Push({a, b}));
    ASSERT_TRUE(Quiet());
    EXPECT_EQ(ReadAll(Local("a.txt")), "two");
    EXPECT_EQ(ReadAll(Local("b.txt")), "same");
    EXPECT_FALSE(InTrash("a.txt"));
    EXPECT_FALSE(InTrash("b.txt"));
    EXPECT_EQ(Differences(LocalTree(root), ServerTree(disk, top)), "");
}

// The other client makes a new version of the file as it last saw it, after our upload has
// replaced that version: theirs follows ours (one live file of the name), and it comes here.
TEST_F(ServerChange, AVersionOfAFileOurUploadHasJustReplacedFollowsOurs) {
    const uint32_t a = ServerFile("a.txt", top, "one");
    Watch();
    Write("a.txt", "mine");
    ASSERT_TRUE(PumpUntil([&] { return ServerHas("a.txt", "mine") && sync.WatchCtl()->Idle(); }));
    const uint32_t mine = Live("a.txt")->id;
    ASSERT_NE(mine, a);
    const uint32_t theirs = Version(a, "theirs");
    EXPECT_EQ(disk.Files()[theirs].basefileid, mine);
    int live = 0;
    for (const auto& [id, f] : disk.Files()) live += f.name == "a.txt" && f.state == 1;
    EXPECT_EQ(live, 1);
    ASSERT_TRUE(Push({mine, theirs}));
    ASSERT_TRUE(Quiet());
    EXPECT_EQ(ReadAll(Local("a.txt")), "theirs");
    EXPECT_EQ(Differences(LocalTree(root), ServerTree(disk, top)), "");
    EXPECT_EQ(ReadAll(disk.ContentPath(mine)), "mine");
}

// Another client renames a file while its new version is on its way here: the version lands
// under the new name, and the old name neither comes back here nor goes up again.
TEST_F(ServerChange, ANewVersionComingWhenTheFileIsRenamedLandsUnderTheNewName) {
    const uint32_t a = ServerFile("a.txt", top, "one");
    Watch();
    const size_t adds = disk.Seen("ADD_FILE");
    const uint32_t a2 = Version(a, "two");
    const int applied = sync.AppliedChanges();
    BeforePlacing(Local("a.txt"), [&] {
        disk.EditFile(a2, "c.txt", top, 1);
        disk.PushFile(a2);
        // The rename reaches the local file first (this is the transfers' thread; the test's
        // own thread carries the push).
        for (int i = 0; i < 5000 && !fs::exists(Local("c.txt")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(Push({a, a2}));
    ASSERT_TRUE(PumpUntil([&] { return sync.AppliedChanges() >= applied + 3; }));
    ASSERT_TRUE(Quiet());
    EXPECT_EQ(ReadAll(Local("c.txt")), "two");
    EXPECT_EQ(Names(), (std::vector<std::string>{"c.txt"}));
    ASSERT_TRUE(Fence());
    EXPECT_EQ(disk.Seen("ADD_FILE"), adds + 1);
    EXPECT_FALSE(Live("a.txt"));
}

// A pass and watch rounds run while another client's file is being put in place here (its
// state recorded, the file not there yet, an old copy moved aside). They leave it to the
// download: nothing is deleted, nothing fetched twice, nothing goes back up.
class PassDuringPlacement : public ServerChange {
protected:
    void Run(bool newVersion) {
        uint32_t a = 0;
        if (newVersion) a = ServerFile("a.txt", top, "one");
        Watch();
        const size_t adds = disk.Seen("ADD_FILE"), downs = disk.Seen("DOWNLOAD_FILE_REQ");
        const std::string target = Local("a.txt");
        std::atomic<bool> armed{true}, ran{false};
        struct Unhook {
            tagSyncContext& ctx;
            ~Unhook() { ctx.rename = nullptr; }
        } unhook{sync.Context()};
        sync.Context().rename = [&](const std::string& from, const std::string& to) {
            if (to == target && from.find("/~qzsync-") != std::string::npos && armed.exchange(false)) {
                const int cycles = sync.Cycles();
                sync.StartSynThread();
                for (int i = 0; i < 5000 && sync.Cycles() <= cycles; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // And the watch control works its queues meanwhile.
                const int rounds = sync.WatchCtl()->Rounds();
                for (int i = 0; i < 5000 && sync.WatchCtl()->Rounds() <= rounds + 3; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ran = sync.Cycles() > cycles && sync.WatchCtl()->Rounds() > rounds + 3;
            }
            return RenameNoReplace(from, to);
        };
        if (newVersion) {
            const uint32_t a2 = Version(a, "two");
            ASSERT_TRUE(Push({a, a2}));
            a = a2;
        } else {
            a = ServerFile("a.txt", top, "two");
            ASSERT_TRUE(Push({a}));
        }
        ASSERT_TRUE(ran);
        // What that pass asked for has its answers; a last cycle finds nothing to do.
        ASSERT_TRUE(Cycle());
        ASSERT_TRUE(Fence());
        EXPECT_EQ(ReadAll(target), "two");
        EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "fence.txt"}));
        EXPECT_TRUE(ServerHas("a.txt", "two"));
        EXPECT_EQ(disk.Files()[a].state, 1);
        EXPECT_EQ(disk.Seen("DOWNLOAD_FILE_REQ"), downs + 1);
        EXPECT_EQ(disk.Seen("ADD_FILE"), adds + 1);
        EXPECT_FALSE(InTrash("a.txt"));
    }
};

TEST_F(PassDuringPlacement, ANewFileIsNotTakenForOneDeletedHere) { Run(false); }
TEST_F(PassDuringPlacement, ANewVersionIsNotUndoneNorFetchedTwice) { Run(true); }

// A download of a version that another version replaced meanwhile lands after the newer one is
// in place and the user edited it (same size, outside the disk's digest window): it is not put
// in place, so the edit stays under its name, is not taken for the newer version's content and
// goes up as a version of its own.
TEST_F(ServerChange, ALateDownloadOfASupersededVersionIsNotPutInPlace) {
    const uint32_t a = ServerFile("a.txt", top, "one\n");
    Watch();
    const uint32_t a2 = Version(a, "two\n");
    // a2's download ends, but is put in place only later, by hand.
    std::optional<tagCloudDownloadInfo> late;
    const std::string held = base + "/held";
    sync.TransCtl().SetPlaceDownload([&](const tagCloudDownloadInfo& item) {
        if (item.id == a2 && !late) {
            fs::rename(item.path, held);
            late = item;
            return false;
        }
        return PlaceSyncDownload(sync.Context(), item);
    });
    ASSERT_TRUE(Push({a, a2}));
    ASSERT_TRUE(late);
    const uint32_t a3 = Version(a2, "three\n");
    ASSERT_TRUE(Push({a2, a3}));
    ASSERT_EQ(ReadAll(Local("a.txt")), "three\n");
    sync.WatchCtl()->Stop();
    Write("a.txt", "Xhree\n");
    fs::rename(held, late->path);
    EXPECT_FALSE(PlaceSyncDownload(sync.Context(), *late));
    EXPECT_FALSE(fs::exists(late->path));
    EXPECT_EQ(ReadAll(Local("a.txt")), "Xhree\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt"}));
    ASSERT_TRUE(Cycle());
    ASSERT_TRUE(Quiet());
    EXPECT_TRUE(ServerHas("a.txt", "Xhree\n"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt"}));
}

// Another client deletes a file into the recycle bin while the user writes it here: a write
// that lands while the file goes to the trash brings it back (under its own name, or beside a
// new file that took the name), and it goes up as a file of its own.
class DeleteDuringWrite : public ServerChange {
protected:
    void Run(bool nameTaken) {
        const uint32_t a = ServerFile("a.txt", top, "synced");
        Watch();
        const std::string path = Local("a.txt");
        struct Unhook {
            tagSyncContext& ctx;
            ~Unhook() { ctx.trash = nullptr; }
        } unhook{sync.Context()};
        sync.Context().trash = [&](const std::string& from, std::string& trashed) {
            // The same size, its time put back: only the content tells.
            struct stat st{};
            ::stat(from.c_str(), &st);
            const int fd = ::open(from.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return false;
            // Written just before the move, or after it through a handle opened before it.
            bool wrote = nameTaken || ::pwrite(fd, "S", 1, 0) == 1;
            QFile file(QString::fromStdString(from));
            const bool moved = file.moveToTrash();
            trashed = file.fileName().toStdString();
            if (nameTaken) {
                wrote = ::pwrite(fd, "S", 1, 0) == 1;
                Write("a.txt", "a new one");
            }
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(fd, times);
            ::close(fd);
            return wrote && moved;
        };
        ASSERT_TRUE(db.SetFileDeleteFlag(a, 1));
        disk.EditFile(a, "a.txt", top, 0);
        ASSERT_TRUE(Push({a}));
        const std::string kept = nameTaken ? "a.txt (conflict)" : "a.txt";
        EXPECT_EQ(ReadAll(Local(kept)), "Synced");
        ASSERT_TRUE(PumpUntil([&] { return ServerHas(kept, "Synced"); }));
        if (nameTaken) {
            ASSERT_TRUE(PumpUntil([&] { return ServerHas("a.txt", "a new one"); }));
        }
        EXPECT_TRUE(fs::is_empty(base + "/data/Trash/files"));
        EXPECT_TRUE(fs::is_empty(base + "/data/Trash/info"));
    }
};

TEST_F(DeleteDuringWrite, AWriteJustBeforeTheMoveToTheTrashIsKept) { Run(false); }
TEST_F(DeleteDuringWrite, AWriteThroughAnOpenHandleIsKeptBesideANewFile) { Run(true); }

// A version whose row came without its digest (pushed before its content was in) is put in
// place: the state still knows that content by its digest, so a same-size edit outside the
// disk's digest window is not taken as "already held" by another file with that content, and
// its own bytes go up.
TEST_F(ServerChange, AVersionPlacedWithoutItsDigestIsNotTakenForALaterEdit) {
    const uint32_t a = ServerFile("a.txt", top, "one");
    Watch();
    const std::string two(64, 't');
    const uint32_t a2 = Version(a, two);
    sync.TransCtl().SetPlaceDownload([&](const tagCloudDownloadInfo& item) {
        tagCloudDownloadInfo bare = item;
        bare.md5.clear();
        return PlaceSyncDownload(sync.Context(), bare);
    });
    ASSERT_TRUE(Push({a, a2}));
    ASSERT_EQ(ReadAll(Local("a.txt")), two);
    // The disk holds that content in a file this computer does not synchronise.
    ServerFile("c.txt", disk.AddFolder("Other", 0), two);
    std::string edit = two;
    edit[0] = 'X';
    Write("a.txt", edit);
    ASSERT_TRUE(PumpUntil([&] {
        const auto live = Live("a.txt");
        return live && live->id != a2 && sync.WatchCtl()->Idle();
    }));
    ASSERT_TRUE(Quiet());
    EXPECT_TRUE(ServerHas("a.txt", edit));
    EXPECT_EQ(ReadAll(Local("a.txt")), edit);
    EXPECT_EQ(Differences(LocalTree(root), ServerTree(disk, top)), "");
}

// A same-size write (outside the digest's window, mtime put back) landing while an upload's
// result is being recorded is no content of that upload: it goes up of its own, and the
// state never takes it for the server's. So too when the disk's notice of the version that
// upload made is applied meanwhile: it is no newer content to put over the file.
TEST_F(ServerChange, AWriteWhileAnUploadIsRecordedGoesUpOfItsOwn) {
    Watch();
    const std::string one(64, 'o');
    std::string edit = one;
    edit[0] = 'X';
    std::string path = Local("a.txt");
    // A new file's upload brings the disk's notices of its item and of its content.
    constexpr int kChanges = 2;
    for (const bool changeMeanwhile : {false, true}) {
        SCOPED_TRACE(changeMeanwhile ? "the upload's version applied meanwhile" : "alone");
        const std::string name = changeMeanwhile ? "b.txt" : "a.txt";
        path = Local(name);
        auto done = std::make_shared<std::atomic<bool>>(false);
        const int applied = sync.AppliedChanges();
        sync.State().OnRecordRead([this, path, name, edit, done, changeMeanwhile, applied](const std::string& file) {
            if (file != path || done->exchange(true)) return;
            struct stat st{};
            ::stat(path.c_str(), &st);
            Write(name, edit);
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
            // The result waits here for the worker to apply the disk's notice of the upload.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (changeMeanwhile && sync.AppliedChanges() < applied + kChanges && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        });
        Write(name, one);
        ASSERT_TRUE(PumpUntil([&] { return done->load() && ServerHas(name, edit) && sync.WatchCtl()->Idle(); }));
        ASSERT_TRUE(Quiet());
        EXPECT_EQ(ReadAll(path), edit);
        EXPECT_EQ(Differences(LocalTree(root), ServerTree(disk, top)), "");
    }
    // A file whose stat is no longer the one it was judged by is not recorded.
    tagLocalStat judged = StatLocal(path);
    judged.ctimeNs -= 1;
    EXPECT_FALSE(sync.State().Record(path, 1, "m", one.size(), true, {}, &judged));
}
