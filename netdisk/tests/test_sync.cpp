// Synchronisation passes against the loopback disk server: the decision table on real
// folders, real transfers and the store.
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "LogSecrets.h"
#include "SyncFixture.h"

using namespace synctest;
namespace fs = std::filesystem;

namespace {

// Rewrites bytes outside the middle 512 of the file, keeping size and mtime.
void SneakyEdit(const std::string& path) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    f.write("EDITED", 6);
    f.close();
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST_F(SyncTest, DownloadsThenStaysInStepThenSendsLocalChangesUp) {
    const std::string a = Pattern(5000, 1), b = Pattern(70000, 2);
    ServerFile("a.txt", top, a);
    const uint32_t sub = disk.AddFolder("sub", top);
    ServerFile("c.bin", sub, b);

    // Download into an empty folder, nested folders made.
    ASSERT_TRUE(Cycle());
    EXPECT_TRUE(ReadAll(Local("a.txt")) == a);
    EXPECT_TRUE(ReadAll(Local("sub/c.bin")) == b);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "sub"}));
    auto rec = sync.State().Get(Local("a.txt"));
    ASSERT_TRUE(rec);
    EXPECT_TRUE(rec->verified);
    // Recorded as the file is once in place (the move changed its ctime): the next pass
    // sees it unchanged by its stat alone.
    const tagLocalStat placed = StatLocal(Local("a.txt"));
    EXPECT_EQ(rec->ctimeNs, placed.ctimeNs);
    EXPECT_EQ(rec->inode, placed.inode);
    EXPECT_TRUE(UntilWatching());
    EXPECT_EQ(sync.IconServer().GetState(QZ_Base::Utf8ToUnicode(Local("a.txt"))), 4);

    // In step: nothing moves.
    const size_t downs = disk.Seen("DOWNLOAD_FILE_REQ"), adds = disk.Seen("ADD_FILE");
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(disk.Seen("DOWNLOAD_FILE_REQ"), downs);
    EXPECT_EQ(disk.Seen("ADD_FILE"), adds);

    // A same-size edit outside the middle bytes with mtime put back still goes up; so does
    // a new local file. Temporary and work names, links, odd names, empty and huge files stay.
    SneakyEdit(Local("a.txt"));
    const std::string edited = ReadAll(Local("a.txt"));
    ASSERT_NE(edited, a);
    Write("new.txt", "fresh words");
    Write("~$report.doc", "x");
    Write("a.TMP", "x");
    Write("b.Temp", "x");
    Write("odd:name.txt", "x");
    Write("empty.txt", "");
    fs::create_symlink(Local("new.txt"), Local("link.txt"));
    {
        std::ofstream big(Local("huge.bin"));
    }
    ASSERT_EQ(::truncate(Local("huge.bin").c_str(), 0x100000000ll), 0);
    ASSERT_TRUE(Cycle());
    EXPECT_TRUE(ServerHas("a.txt", edited));
    EXPECT_TRUE(ServerHas("new.txt", "fresh words"));
    for (const char* n : {"~$report.doc", "a.TMP", "b.Temp", "odd:name.txt", "empty.txt", "link.txt", "huge.bin"})
        EXPECT_FALSE(Live(n)) << n;
    // The watcher may have queued them too; its round ends on the same mark.
    for (const char* n : {"odd:name.txt", "empty.txt", "huge.bin"})
        EXPECT_TRUE(PumpUntil([&] { return sync.IconServer().GetState(QZ_Base::Utf8ToUnicode(Local(n))) == 3; }, 15000))
            << n << " " << sync.IconServer().GetState(QZ_Base::Utf8ToUnicode(Local(n)));
    // The upload is the new base: the next cycle is quiet.
    const size_t adds2 = disk.Seen("ADD_FILE");
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(disk.Seen("ADD_FILE"), adds2);
}

// File and folder names are the user's: a sync both ways, at every level, logs none of them.
TEST_F(SyncTest, NoFileOrFolderNameReachesTheLog) {
    logsecrets::EveryLevel every({"qzcloud"});
    const uint32_t folder = disk.AddFolder("Board-Q6", top);
    ServerFile("Salary-Q8.txt", folder, Pattern(2000, 5));
    ASSERT_TRUE(Cycle());
    ASSERT_TRUE(ReadAll(Local("Board-Q6/Salary-Q8.txt")) == Pattern(2000, 5));
    Write("Merger-Q7.txt", "plans");
    ASSERT_TRUE(Cycle());
    EXPECT_TRUE(ServerHas("Merger-Q7.txt", "plans"));
    fs::rename(Local("Merger-Q7.txt"), Local("Merger-Q5.txt"));
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(logsecrets::Findings(logsecrets::ReadLogFolder(logsecrets::LogFolder()),
                                   {"Board-Q6", "Salary-Q8", "Merger-Q7", "Merger-Q5"}),
              std::vector<std::string>{});
}

TEST_F(SyncTest, ChangedOnBothSidesKeepsBothAndServerOnlyChangesComeDown) {
    const std::string a = Pattern(3000, 3), b = Pattern(3000, 4);
    const uint32_t aid = ServerFile("a.txt", top, a);
    const uint32_t bid = ServerFile("b.txt", top, b);
    ASSERT_TRUE(Cycle());
    ASSERT_TRUE(ReadAll(Local("b.txt")) == b);

    // a: both changed. b: only the server.
    Write("a.txt", "mine, offline");
    const std::string a2 = Pattern(4000, 5), b2 = Pattern(4100, 6);
    const std::string a2md5 = FileMd5Of(a2, base + "/s"), b2md5 = FileMd5Of(b2, base + "/s");
    const uint32_t a2id = disk.AddVersion(aid, a2.size(), a2md5);
    disk.SetContent(a2id, a2, a2md5);
    const uint32_t b2id = disk.AddVersion(bid, b2.size(), b2md5);
    disk.SetContent(b2id, b2, b2md5);
    sync.Context().conflictSuffix = [] { return std::string("20240131 093005"); };
    ASSERT_TRUE(Cycle());
    EXPECT_TRUE(ReadAll(Local("a.txt")) == a2);
    EXPECT_EQ(ReadAll(Local("a.txt20240131 093005")), "mine, offline");
    EXPECT_TRUE(ReadAll(Local("b.txt")) == b2);
    EXPECT_TRUE(ServerHas("a.txt", a2));  // the conflict did not overwrite the server
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "a.txt20240131 093005", "b.txt"}));
}

// Changed on both sides, the local file equal to the server's new version in the disk's
// digest and size but not in content (a write outside the digest's window): both stay.
TEST_F(SyncTest, ChangedOnBothSidesWithOnlyTheDigestEqualKeepsBoth) {
    const std::string v1 = Pattern(3000, 7), v2 = Pattern(3200, 8);
    std::string mine = v2;
    mine[0] = mine[0] == 'X' ? 'Y' : 'X';
    const uint32_t id = ServerFile("a.txt", top, v1);
    ASSERT_TRUE(Cycle());
    const std::string md5 = FileMd5Of(v2, base + "/s");
    ASSERT_EQ(FileMd5Of(mine, base + "/s"), md5);
    const uint32_t id2 = disk.AddVersion(id, v2.size(), md5);
    disk.SetContent(id2, v2, md5);
    sync.WatchCtl()->Stop();
    Write("a.txt", mine);
    sync.Context().conflictSuffix = [] { return std::string(" (conflict)"); };
    ASSERT_TRUE(Cycle());
    EXPECT_TRUE(ReadAll(Local("a.txt")) == v2);
    EXPECT_TRUE(ReadAll(Local("a.txt (conflict)")) == mine);
}

// A file found here without a recorded state, equal to the disk's in digest and size: it is
// compared in full. The same bytes stay as they are, in step; a same-size edit outside the
// digest's window is neither lost nor taken for the disk's content: it stays beside the
// disk's version and goes up.
TEST_F(SyncTest, AnUnrecordedFileWithTheDisksDigestIsComparedInFull) {
    const std::string same = Pattern(6000, 21), theirs = Pattern(6000, 22);
    std::string mine = theirs;
    mine.replace(0, 6, "EDITED");
    ASSERT_EQ(FileMd5Of(mine, base + "/s"), FileMd5Of(theirs, base + "/s"));
    ServerFile("same.txt", top, same);
    ServerFile("edit.txt", top, theirs);
    Write("same.txt", same);
    Write("edit.txt", mine);
    const auto inode = StatLocal(Local("same.txt")).inode;
    sync.Context().conflictSuffix = [] { return std::string(" (mine)"); };
    ASSERT_TRUE(Cycle());
    EXPECT_TRUE(ReadAll(Local("same.txt")) == same);
    EXPECT_EQ(StatLocal(Local("same.txt")).inode, inode) << "a file equal to the disk's is left in place";
    const auto rec = sync.State().Get(Local("same.txt"));
    ASSERT_TRUE(rec);
    EXPECT_TRUE(rec->verified);
    EXPECT_TRUE(ReadAll(Local("edit.txt")) == theirs);
    EXPECT_TRUE(ReadAll(Local("edit.txt (mine)")) == mine);
    EXPECT_EQ(Names(), (std::vector<std::string>{"edit.txt", "edit.txt (mine)", "same.txt"}));
    ASSERT_TRUE(Cycle());
    EXPECT_TRUE(ServerHas("edit.txt (mine)", mine));
    EXPECT_TRUE(ServerHas("edit.txt", theirs));
    EXPECT_TRUE(ServerHas("same.txt", same));
}

TEST_F(SyncTest, AFailedConflictRenameDownloadsNothing) {
    const std::string a = Pattern(3000, 7);
    ServerFile("a.txt", top, a);
    Write("a.txt", "never synced, differs");
    sync.Context().rename = [](const std::string& from, const std::string& to) {
        return to.find("~qzsync-") != std::string::npos ? RenameNoReplace(from, to) : false;
    };
    const size_t downs = disk.Seen("DOWNLOAD_FILE_REQ");
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(ReadAll(Local("a.txt")), "never synced, differs");
    EXPECT_EQ(disk.Seen("DOWNLOAD_FILE_REQ"), downs);
    EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
}

TEST_F(SyncTest, OfflineDeletionsGoToTheRecycleBinAndAChangedOneComesBack) {
    const std::string a = Pattern(2000, 8), b = Pattern(2000, 9);
    const uint32_t aid = ServerFile("a.txt", top, a);
    const uint32_t bid = ServerFile("b.txt", top, b);
    ASSERT_TRUE(Cycle());
    fs::remove(Local("a.txt"));
    fs::remove(Local("b.txt"));
    Write("keep.txt", "so the folder is not empty");
    const std::string b2 = Pattern(2500, 10);
    const std::string md5 = FileMd5Of(b2, base + "/s");
    const uint32_t b2id = disk.AddVersion(bid, b2.size(), md5);
    disk.SetContent(b2id, b2, md5);
    ASSERT_TRUE(Cycle());
    EXPECT_FALSE(Live("a.txt"));
    EXPECT_EQ(disk.Files()[aid].state, 0);
    int flag = 0;
    ASSERT_TRUE(db.GetFileDeleteFlag(aid, flag));
    EXPECT_EQ(flag, 1);
    EXPECT_FALSE(fs::exists(Local("a.txt")));
    EXPECT_TRUE(ReadAll(Local("b.txt")) == b2);
}

TEST_F(SyncTest, AnEmptiedRootSendsNoDeletions) {
    const uint32_t aid = ServerFile("a.txt", top, Pattern(2000, 11));
    ASSERT_TRUE(Cycle());
    // Removed while nothing watched.
    sync.Watcher().Stop();
    fs::remove(Local("a.txt"));
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(disk.Files()[aid].state, 1);
}

TEST_F(SyncTest, LocalFoldersAreAskedForAndAnUnconfirmedOneIsRetriedNextCycle) {
    Write("made/here.txt", "in a new folder");
    disk.Silence("NEW_DOCUMENT");
    sync.Context().folderWait = std::chrono::milliseconds(50);
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(disk.Seen("NEW_DOCUMENT"), 1u);
    EXPECT_FALSE(Live("here.txt"));
    disk.Silence("NEW_DOCUMENT", false);
    sync.Context().folderWait = std::chrono::milliseconds(5000);
    ASSERT_TRUE(Cycle());
    auto f = Live("here.txt");
    ASSERT_TRUE(f);
    EXPECT_EQ(disk.Folders()[f->folder].name, "made");
    EXPECT_EQ(disk.Folders()[f->folder].parent, top);
    EXPECT_TRUE(ServerHas("here.txt", "in a new folder"));
}

// The store's record of a new folder wakes the pass: with a poll far longer than the cycle's
// bound, three new folders (one inside another) still go up within it.
TEST_F(SyncTest, AConfirmedNewFolderEndsTheWaitWithoutAPoll) {
    Write("n1/a.txt", "one");
    Write("n2/b.txt", "two");
    Write("n2/n3/c.txt", "three");
    sync.Context().folderPoll = std::chrono::minutes(10);
    sync.Context().folderWait = std::chrono::minutes(20);
    ASSERT_TRUE(Cycle(20000));
    EXPECT_EQ(disk.Seen("NEW_DOCUMENT"), 3u);
    EXPECT_TRUE(ServerHas("a.txt", "one"));
    EXPECT_TRUE(ServerHas("b.txt", "two"));
    EXPECT_TRUE(ServerHas("c.txt", "three"));
}

TEST_F(SyncTest, HostileServerNamesCreateNothingOutsideTheRoot) {
    ServerFile("../escape.txt", top, "out");
    ServerFile("a/b.txt", top, "slash");
    disk.AddFolder("..", top);
    disk.AddFolder("../../up", top);
    ServerFile("fine.txt", top, "fine");
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(Names(), std::vector<std::string>{"fine.txt"});
    EXPECT_FALSE(fs::exists(base + "/local/escape.txt"));
    EXPECT_FALSE(fs::exists(base + "/up"));
    std::vector<std::string> outside;
    for (const auto& e : fs::directory_iterator(base + "/local")) outside.push_back(e.path().filename().string());
    EXPECT_EQ(outside, std::vector<std::string>{"Sync"});
}

TEST_F(SyncTest, AnOlderVersionUnderAnotherNameGoesWhenCleanAndGoesUpWhenChanged) {
    const std::string v1 = Pattern(3000, 12), w1 = Pattern(3000, 13);
    const uint32_t a = ServerFile("old.txt", top, v1);
    const uint32_t b = ServerFile("keep.txt", top, w1);
    ASSERT_TRUE(Cycle());
    ASSERT_TRUE(fs::exists(Local("old.txt")));
    Write("keep.txt", "changed here");
    // Newer versions renamed on the server.
    const std::string v2 = Pattern(3100, 14), w2 = Pattern(3100, 15);
    const std::string v2md5 = FileMd5Of(v2, base + "/s"), w2md5 = FileMd5Of(w2, base + "/s");
    const uint32_t a2 = disk.AddVersion(a, v2.size(), v2md5);
    disk.SetContent(a2, v2, v2md5);
    disk.EditFile(a2, "new.txt", top, 1);
    const uint32_t b2 = disk.AddVersion(b, w2.size(), w2md5);
    disk.SetContent(b2, w2, w2md5);
    disk.EditFile(b2, "kept.txt", top, 1);
    ASSERT_TRUE(Cycle());
    EXPECT_FALSE(fs::exists(Local("old.txt")));
    EXPECT_TRUE(ReadAll(Local("new.txt")) == v2);
    EXPECT_TRUE(ReadAll(Local("kept.txt")) == w2);
    EXPECT_EQ(ReadAll(Local("keep.txt")), "changed here");
    EXPECT_TRUE(ServerHas("keep.txt", "changed here"));
}

TEST_F(SyncTest, AnInterruptedPlacementIsUndoneAndTheStateSurvivesReopening) {
    Write("doc.txt", "old content");
    ASSERT_TRUE(sync.State().Record(Local("doc.txt"), 77, "m", 11, true));
    // Moved aside, then the client stopped before the new content was put in place.
    const std::string aside = Local("doc.txt20240101 000000");
    ASSERT_TRUE(RenameNoReplace(Local("doc.txt"), aside));
    const int64_t step = sync.State().JournalAdd(Local("doc.txt"), aside, SyncWorkPath(Local("doc.txt"), 77));
    ASSERT_GT(step, 0);
    db.CloseDatabase();
    ASSERT_TRUE(db.OpenDatabase(folder));
    ReplaySyncJournal(sync.Context());
    EXPECT_EQ(ReadAll(Local("doc.txt")), "old content");
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_TRUE(sync.State().JournalPending().empty());
    auto rec = sync.State().Get(Local("doc.txt"));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->fileId, 77u);
    EXPECT_FALSE(sync.State().Changed(Local("doc.txt"), *rec));  // same content, new ctime
    // Rewritten with the same size and mtime put back: changed.
    struct stat st {};
    ::stat(Local("doc.txt").c_str(), &st);
    Write("doc.txt", "new content");
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, Local("doc.txt").c_str(), times, 0);
    EXPECT_TRUE(sync.State().Changed(Local("doc.txt"), *sync.State().Get(Local("doc.txt"))));
}

// A pass compares a file with the state it read; when only the stat moved, that state is
// refreshed, unless another was recorded meanwhile (an upload's result): that one stays.
// Kept and written states alike.
TEST_F(StoreTest, ASameContentRefreshNeverWritesBackAnOlderState) {
    CSyncStateStore state(&db);
    ASSERT_TRUE(state.Open());
    const std::string path = QString(dir.path() + "/doc.txt").toStdString();
    std::ofstream(path, std::ios::binary) << "the content";
    int64_t stamp = 1700000000;
    auto touch = [&] {
        const timespec times[2] = {{stamp, 0}, {++stamp, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    for (bool written : {false, true}) {
        SCOPED_TRACE(written ? "written" : "kept");
        ASSERT_TRUE(state.Record(path, 1, "m1", 11, true));
        if (written) ASSERT_TRUE(state.Flush());
        const auto read = state.Get(path);
        ASSERT_TRUE(read);
        touch();
        ASSERT_TRUE(state.Record(path, 2, "m2", 11, true));
        if (written) ASSERT_TRUE(state.Flush());
        touch();
        EXPECT_FALSE(state.Changed(path, *read));
        EXPECT_EQ(state.Get(path)->fileId, 2u);
        EXPECT_EQ(state.Get(path)->md5, "m2");
        // Nothing newer: the refresh is kept.
        const auto now = state.Get(path);
        touch();
        EXPECT_FALSE(state.Changed(path, *now));
        EXPECT_EQ(state.Get(path)->mtimeNs, stamp * 1000000000);
        EXPECT_EQ(state.Get(path)->fileId, 2u);
        // A state compared with another file (a download's aside copy) records nothing there.
        const std::string copy = path + ".aside";
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        EXPECT_FALSE(state.Changed(copy, *state.Get(path)));
        EXPECT_FALSE(state.Get(copy));
        EXPECT_EQ(state.Get(path)->mtimeNs, stamp * 1000000000);
    }
}

// A digest taken ahead (a large upload's) is used by the Record that finds the file as it was
// read then, and by no Record after the file changed, even to the same size and mtime.
TEST_F(StoreTest, ADigestTakenAheadServesOnlyTheFileItWasTakenOf) {
    CSyncStateStore state(&db);
    ASSERT_TRUE(state.Open());
    const std::string path = QString(dir.path() + "/big.bin").toStdString();
    auto ahead = [&] {
        state.DigestAhead(path);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!state.HasDigestAhead(path) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        return state.HasDigestAhead(path);
    };
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed after" : "as read");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "first content";
        const tagLocalStat read = StatLocal(path);
        ASSERT_TRUE(ahead());
        if (changed) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "other content";
            const timespec times[2] = {{0, UTIME_OMIT}, {read.mtimeNs / 1000000000, read.mtimeNs % 1000000000}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        ASSERT_TRUE(state.Record(path, 1, "m", 13, true));
        EXPECT_EQ(state.Get(path)->sha256, FileSha256(path));
        EXPECT_FALSE(state.HasDigestAhead(path));
    }
    state.StopDigests();
}

// A download followed while it arrives: the digest of what the transfer wrote serves the
// Record of the placed file, and no Record after the file changed; a work file there before
// the transfer began is not followed (a resume may cut it and write it again).
TEST_F(StoreTest, ADownloadsDigestIsTakenWhileItArrives) {
    CSyncStateStore state(&db);
    ASSERT_TRUE(state.Open());
    const std::string work = QString(dir.path() + "/work.bin").toStdString();
    const std::string part = work + ".tmp";
    const std::string block(3 << 19, 'a');
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed after" : "as written");
        ASSERT_TRUE(state.DigestArriving(work));
        {
            std::ofstream out(part, std::ios::binary);
            for (char c : {'x', 'y', 'z'}) {
                out << c;
                out.write(block.data(), std::streamsize(block.size()));
                out.flush();
                // Followed from its first bytes on, as a transfer that takes a while is.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (c == 'x' && !state.ArrivingRead(work) && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
            }
        }
        ASSERT_EQ(::rename(part.c_str(), work.c_str()), 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!state.HasDigestAhead(work) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        ASSERT_TRUE(state.HasDigestAhead(work));
        if (changed) {
            // Other bytes of the same size under the same mtime: only the ctime tells.
            const tagLocalStat read = StatLocal(work);
            {
                std::fstream f(work, std::ios::binary | std::ios::in | std::ios::out);
                f.seekp(10);
                f << 'Q';
            }
            const timespec times[2] = {{0, UTIME_OMIT}, {read.mtimeNs / 1000000000, read.mtimeNs % 1000000000}};
            ASSERT_EQ(::utimensat(AT_FDCWD, work.c_str(), times, 0), 0);
        }
        ASSERT_TRUE(state.Record(work + ".placed", 1, "m", StatLocal(work).size, true, work));
        EXPECT_EQ(state.Get(work + ".placed")->sha256, FileSha256(work));
        EXPECT_FALSE(state.HasDigestAhead(work));
        ::unlink(work.c_str());
    }
    // Left by an earlier attempt: not followed, and the Record reads the file itself.
    std::ofstream(part, std::ios::binary) << "earlier";
    EXPECT_FALSE(state.DigestArriving(work));
    ASSERT_EQ(::rename(part.c_str(), work.c_str()), 0);
    ASSERT_TRUE(state.Record(work + ".again", 1, "m", 7, true, work));
    EXPECT_EQ(state.Get(work + ".again")->sha256, FileSha256(work));
    // A transfer that never begins: the Record does not wait for it.
    ::unlink(work.c_str());
    ASSERT_TRUE(state.DigestArriving(work));
    std::ofstream(work, std::ios::binary) << "came another way";
    ASSERT_TRUE(state.Record(work + ".other", 1, "m", 16, true, work));
    EXPECT_EQ(state.Get(work + ".other")->sha256, FileSha256(work));
    state.StopDigests();
}

// Each moment a placement can stop at: the replay leaves every content under its own name
// or the aside name, and no work file or journal entry.
TEST_F(SyncTest, TheReplayFinishesOrUndoesEveryInterruptedPlacement) {
    struct Case {
        const char* name;
        bool movedAside;   // the old content went to the aside name
        bool placed;       // the new content is at the target
        bool oldClean;     // the old content is what a verified sync left
        const char* target;  // expected at the target ("" none)
        const char* aside;   // expected at the aside name ("" none)
    };
    const Case cases[] = {
        {"stopped before the move aside", false, false, true, "old", ""},
        {"stopped between the moves", true, false, true, "old", ""},
        {"placed, the clean old content goes", true, true, true, "new", ""},
        {"placed, an edited old content stays", true, true, false, "new", "old"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string target = Local("f" + std::to_string(++n) + ".txt"), aside = target + " (aside)";
        const std::string work = SyncWorkPath(target, 70 + n);
        std::ofstream(target, std::ios::binary) << "old";
        ASSERT_TRUE(sync.State().Record(target, 70 + n, "m", 3, true));
        if (!c.oldClean) {  // the recorded content was another
            auto rec = *sync.State().Get(target);
            rec.sha256 = std::string(64, '0');
            sync.State().Put(rec);
        }
        std::ofstream(work, std::ios::binary) << "new";
        ASSERT_GT(sync.State().JournalAdd(target, aside, work), 0);
        if (c.movedAside) ASSERT_TRUE(RenameNoReplace(target, aside));
        if (c.placed) ASSERT_TRUE(RenameNoReplace(work, target));
        ReplaySyncJournal(sync.Context());
        EXPECT_EQ(fs::exists(target) ? ReadAll(target) : "", c.target) << c.name;
        EXPECT_EQ(fs::exists(aside) ? ReadAll(aside) : "", c.aside) << c.name;
        EXPECT_FALSE(fs::exists(work)) << c.name;
        EXPECT_TRUE(sync.State().JournalPending().empty()) << c.name;
    }
}

TEST_F(SyncTest, AnUploadCutShortGoesUpAgainIntoItsItemAndIsNoConflict) {
    // The disk holds the item an interrupted upload asked for, without content.
    const uint32_t id = disk.AddFile("up.txt", top, 11, "");
    Write("up.txt", "local words");
    ASSERT_TRUE(Cycle());
    EXPECT_TRUE(ServerHas("up.txt", "local words"));
    EXPECT_EQ(Live("up.txt")->id, id);
    EXPECT_EQ(Names(), (std::vector<std::string>{"up.txt"}));
    EXPECT_EQ(ReadAll(Local("up.txt")), "local words");
}

TEST_F(SyncTest, AWriteJustBeforeADownloadMovesTheOldContentAsideIsKept) {
    const uint32_t id = ServerFile("doc.txt", top, "one");
    ASSERT_TRUE(Cycle());
    ASSERT_EQ(ReadAll(Local("doc.txt")), "one");
    ServerVersion(disk, id, "two", base + "/scratch");
    // The user saves at the last moment: after the file was found clean, before it moves aside.
    std::atomic<bool> saved{false};
    sync.Context().rename = [&](const std::string& from, const std::string& to) {
        if (from == Local("doc.txt") && !saved.exchange(true)) std::ofstream(from, std::ios::binary) << "new";
        return RenameNoReplace(from, to);
    };
    ASSERT_TRUE(Cycle());
    sync.Context().rename = nullptr;
    ASSERT_TRUE(saved);
    EXPECT_EQ(ReadAll(Local("doc.txt")), "two");
    const auto names = Names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(ReadAll(Local(names[0] == "doc.txt" ? names[1] : names[0])), "new");
}

TEST_F(SyncTest, ADownloadThatCannotBePutInPlaceLeavesNoWorkFile) {
    const uint32_t id = ServerFile("doc.txt", top, "one");
    ASSERT_TRUE(Cycle());
    ServerVersion(disk, id, "two", base + "/scratch");
    // The old content cannot be moved aside.
    sync.Context().rename = [&](const std::string& from, const std::string& to) {
        return from != Local("doc.txt") && RenameNoReplace(from, to);
    };
    ASSERT_TRUE(Cycle());
    sync.Context().rename = nullptr;
    EXPECT_EQ(ReadAll(Local("doc.txt")), "one");
    EXPECT_EQ(Names(), (std::vector<std::string>{"doc.txt"}));
    EXPECT_TRUE(sync.State().JournalPending().empty());
}

TEST_F(SyncTest, AWriteJustAfterADownloadIsPutInPlaceIsAChangeOfItsOwn) {
    ServerFile("doc.txt", top, "from the disk");
    // The user saves over the new file the moment it is in place.
    sync.Context().rename = [&](const std::string& from, const std::string& to) {
        const bool ok = RenameNoReplace(from, to);
        if (ok && to == Local("doc.txt")) std::ofstream(to, std::ios::binary) << "mine";
        return ok;
    };
    ASSERT_TRUE(Cycle());
    sync.Context().rename = nullptr;
    ASSERT_EQ(ReadAll(Local("doc.txt")), "mine");
    const auto rec = sync.State().Get(Local("doc.txt"));
    ASSERT_TRUE(rec);
    EXPECT_TRUE(sync.State().Changed(Local("doc.txt"), *rec));
    // So the next cycle sends it up.
    ASSERT_TRUE(Cycle());
    EXPECT_TRUE(ServerHas("doc.txt", "mine"));
}
