// The watch control: its queues' duplicate rules, and local changes reaching the loopback
// disk server through the watcher.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "ScriptedWatch.h"
#include "SyncFixture.h"
#include "qzcloud/DirWatchCtl.h"

using namespace synctest;
namespace fs = std::filesystem;

namespace {

tagWatchOperation Op(const std::string& path, int code, const std::string& second = {}, uint32_t id = 0) {
    tagWatchOperation op;
    op.path.SetLocal(QZ_Base::Utf8ToUnicode(path));
    if (!second.empty()) op.second.SetLocal(QZ_Base::Utf8ToUnicode(second));
    op.code = code;
    op.id = id;
    return op;
}

std::vector<std::string> Lines(std::vector<tagWatchOperation> ops) {
    std::vector<std::string> out;
    for (auto& op : ops) {
        std::string line = std::to_string(op.code) + " " + QZ_Base::UnicodeToUtf8(op.path.GetLocal());
        if (!op.second.GetLocal().empty()) line += " " + QZ_Base::UnicodeToUtf8(op.second.GetLocal());
        if (op.id) line += " #" + std::to_string(op.id);
        out.push_back(line);
    }
    return out;
}

}  // namespace

TEST(WatchCtlQueues, DuplicateRules) {
    struct Case {
        const char* name;
        bool folder;
        std::vector<tagWatchOperation> in;
        std::vector<std::string> queued;
    };
    const std::vector<Case> cases = {
        {"created then written goes up once", false, {Op("/r/a", 6), Op("/r/a", 5)}, {"6 /r/a"}},
        {"written twice is one change", false, {Op("/r/a", 5), Op("/r/a", 5)}, {"5 /r/a"}},
        {"a delete removes what was queued for the path",
         false,
         {Op("/r/a", 6), Op("/r/b", 5), Op("/r/a", 4, "/r/c"), Op("/r/a", 2)},
         {"5 /r/b", "2 /r/a"}},
        {"a delete with an id is queued at once", false, {Op("/r/a", 2, {}, 7), Op("/r/a", 2, {}, 7)},
         {"2 /r/a #7", "2 /r/a #7"}},
        {"renamed twice keeps the last", true, {Op("/r/d", 3, "/r/e"), Op("/r/d", 3, "/r/f")}, {"3 /r/d /r/f"}},
        {"the same rename twice is one", true, {Op("/r/d", 3, "/r/e"), Op("/r/d", 3, "/r/e")}, {"3 /r/d /r/e"}},
        {"a folder created twice is one", true, {Op("/r/d", 0), Op("/r/d", 0), Op("/r/x", 0)}, {"0 /r/d", "0 /r/x"}},
        {"a folder delete clears its path", true, {Op("/r/d", 0), Op("/r/d", 3, "/r/e"), Op("/r/d", 1)}, {"1 /r/d"}},
    };
    for (const auto& c : cases) {
        CDirWatchCtl ctl(nullptr, nullptr, nullptr);
        for (const auto& op : c.in) c.folder ? ctl.AddFolderOperation(op) : ctl.AddFileOperation(op);
        EXPECT_EQ(Lines(c.folder ? ctl.FolderOperations() : ctl.FileOperations()), c.queued) << c.name;
    }
}

TEST(WatchCtlQueues, StopEndsTheThreadAtOnce) {
    CDirWatchCtl ctl(nullptr, nullptr, nullptr);
    ASSERT_TRUE(ctl.Start());
    EXPECT_TRUE(ctl.Started());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(ctl.Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_FALSE(ctl.Started());
}

// The ends of two transfer batches may start the control at the same moment.
TEST(WatchCtlQueues, StartsAndStopsFromSeveralThreadsAtOnceLeaveOneThread) {
    CDirWatchCtl ctl(nullptr, nullptr, nullptr);
    ctl.SetRound(std::chrono::milliseconds(1));
    for (int round = 0; round < 50; ++round) {
        std::latch go(4);
        std::vector<std::thread> callers;
        for (int i = 0; i < 4; ++i)
            callers.emplace_back([&, i] {
                go.arrive_and_wait();
                if (i == 3 && round % 2) ctl.Stop();
                else ctl.Start();
            });
        for (auto& t : callers) t.join();
        if (!ctl.Started()) {
            ASSERT_TRUE(ctl.Start());
        }
        // The one thread runs its rounds.
        const int rounds = ctl.Rounds();
        for (int i = 0; i < 5000 && ctl.Rounds() <= rounds; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(ctl.Rounds(), rounds);
        ASSERT_TRUE(ctl.Stop());
        EXPECT_FALSE(ctl.Started());
    }
}

class WatchCtl : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        ASSERT_NE(sync.WatchCtl(), nullptr);
        sync.WatchCtl()->SetRound(std::chrono::milliseconds(20));
        sync.WatchCtl()->SetClock([this] { return std::chrono::steady_clock::now() + skew.load(); });
        sync.WatchCtl()->SetTimeout(std::chrono::seconds(60));
    }
    // The first cycle: the watcher and the control run after it.
    void Watch() {
        ASSERT_TRUE(Cycle());
        ASSERT_TRUE(UntilWatching());
    }
    // Until the queues are empty and the server is caught up with `pred`.
    bool Until(const std::function<bool()>& pred, int ms = 15000) {
        return PumpUntil([&] { return pred(); }, ms);
    }
    std::optional<diskserver::Folder> LiveFolder(const std::string& name) {
        for (const auto& [id, f] : disk.Folders())
            if (f.name == name && f.state == 1) return f;
        return std::nullopt;
    }
    std::atomic<std::chrono::steady_clock::duration> skew{std::chrono::steady_clock::duration::zero()};
};

TEST_F(WatchCtl, LocalCreateRenameMoveAndDeleteReachTheDisk) {
    Watch();
    Write("a.txt", "first words");
    ASSERT_TRUE(Until([&] { return ServerHas("a.txt", "first words"); }));
    const uint32_t id = Live("a.txt")->id;

    fs::rename(Local("a.txt"), Local("b.txt"));
    ASSERT_TRUE(Until([&] { return ServerHas("b.txt", "first words"); }));
    EXPECT_EQ(Live("b.txt")->id, id);  // renamed, not uploaded again
    EXPECT_FALSE(Live("a.txt"));

    // A folder made with a file in it at once: the folder first, as a plain folder.
    fs::create_directories(Local("Docs"));
    Write("Docs/c.txt", "in docs");
    ASSERT_TRUE(Until([&] { return ServerHas("c.txt", "in docs"); }));
    const auto docs = LiveFolder("Docs");
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->type, 0);
    EXPECT_EQ(docs->parent, top);
    EXPECT_EQ(Live("c.txt")->folder, docs->id);

    // Moved to another folder: a move of the same file.
    fs::rename(Local("b.txt"), Local("Docs/b.txt"));
    ASSERT_TRUE(Until([&] { auto f = Live("b.txt"); return f && f->folder == docs->id; }));
    EXPECT_EQ(Live("b.txt")->id, id);

    const size_t adds = disk.Seen("ADD_FILE");
    fs::remove(Local("Docs/b.txt"));
    ASSERT_TRUE(Until([&] { return !Live("b.txt"); }));
    int flag = 0;
    ASSERT_TRUE(db.GetFileDeleteFlag(id, flag));
    EXPECT_EQ(flag, 1);  // to the recycle bin
    EXPECT_EQ(disk.Seen("ADD_FILE"), adds);
}

TEST_F(WatchCtl, ANameTheDiskCannotTakeShowsLockedNotUpdating) {
    Watch();
    Write("odd:name.txt", "x");
    Write("plain.txt", "behind it");
    ASSERT_TRUE(Until([&] { return ServerHas("plain.txt", "behind it"); }));
    EXPECT_FALSE(Live("odd:name.txt"));
    EXPECT_EQ(sync.IconServer().GetState(QZ_Base::Utf8ToUnicode(Local("odd:name.txt"))), 3);
}

TEST_F(WatchCtl, ASaveByRenameOverAStoredFileIsANewVersion) {
    ServerFile("a.doc", top, "version one");
    Watch();
    ASSERT_EQ(ReadAll(Local("a.doc")), "version one");
    const uint32_t first = Live("a.doc")->id;
    Write("a.tmp", "version two");
    fs::rename(Local("a.tmp"), Local("a.doc"));
    ASSERT_TRUE(Until([&] { return ServerHas("a.doc", "version two"); }));
    EXPECT_NE(Live("a.doc")->id, first);
    EXPECT_EQ(Live("a.doc")->basefileid, first);
}

TEST_F(WatchCtl, AChangeOutsideTheDigestWindowGoesUpThoughACopyHasTheOldContent) {
    // Two files alike: the server holds the old content (by digest and size) in the copy.
    const std::string old = "a template that both files start from\n";
    ServerFile("a.txt", top, old);
    ServerFile("copy.txt", top, old);
    sync.SetFlags(true, true);  // server changes are applied
    Watch();
    ASSERT_EQ(ReadAll(Local("a.txt")), old);
    ASSERT_EQ(ReadAll(Local("copy.txt")), old);
    // Its first byte changed, the size and the middle of the file (the digest's window) kept.
    std::string now = old;
    now[0] = 'A';
    struct stat st {};
    ASSERT_EQ(::stat(Local("a.txt").c_str(), &st), 0);
    Write("a.txt", now);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, Local("a.txt").c_str(), times, 0), 0);
    ASSERT_EQ(QZ_Base::GetFileMD5(QZ_Base::Utf8ToUnicode(Local("a.txt"))),
              QZ_Base::GetFileMD5(QZ_Base::Utf8ToUnicode(Local("copy.txt"))));
    // The new content itself reaches the server, not the copy's.
    ASSERT_TRUE(Until([&] { return ServerHas("a.txt", now) && sync.WatchCtl()->Idle(); }));
    EXPECT_TRUE(ServerHas("copy.txt", old));
    // A version from the other client later keeps nothing local that the server lacks.
    const uint32_t mine = Live("a.txt")->id;
    const uint32_t theirs = ServerVersion(disk, mine, "the other client's words\n", base + "/scratch");
    disk.PushFile(mine), disk.PushFile(theirs);
    ASSERT_TRUE(Until([&] { return ReadAll(Local("a.txt")) == "the other client's words\n"; }));
    EXPECT_TRUE(ServerHas("copy.txt", old));
}

TEST_F(WatchCtl, AWriteAsItsUploadEndsIsNotTakenForWhatWentUp) {
    Watch();
    const std::string first = "the words as they went up\n";
    std::string second = first;
    second[0] = 'T';  // the same size and middle: the same digest
    // Written again once the server has the first content, before the upload is over.
    std::atomic<bool> armed{true};
    disk.OnUploaded([&](uint32_t) {
        if (armed.exchange(false)) Write("n.txt", second);
    });
    Write("n.txt", first);
    ASSERT_TRUE(Until([&] { return !armed && ServerHas("n.txt", first); }));
    // The second content is a change of its own and goes up too.
    EXPECT_TRUE(Until([&] { return ServerHas("n.txt", second) && sync.WatchCtl()->Idle(); }));
    disk.OnUploaded({});
}

TEST_F(WatchCtl, ARenameWhoseItemTheOtherClientDeletesMeanwhileDoesNotWaitItsTimeOut) {
    const uint32_t id = ServerFile("a.txt", top, "words");
    Watch();
    ASSERT_EQ(ReadAll(Local("a.txt")), "words");
    disk.Silence("FILE_ITEM");
    const size_t asked = disk.Seen("FILE_ITEM");
    fs::rename(Local("a.txt"), Local("b.txt"));
    ASSERT_TRUE(Until([&] { return disk.Seen("FILE_ITEM") > asked; }));
    // The other client deletes the item before the rename is answered.
    disk.Silence("FILE_ITEM", false);
    disk.EditFile(id, "a.txt", top, 0);
    disk.PushFile(id);
    // The wait ends with it, and the file renamed here goes up as one of its own.
    ASSERT_TRUE(Until([&] { return ServerHas("b.txt", "words") && sync.WatchCtl()->Idle(); }, 10000));
    EXPECT_EQ(sync.WatchCtl()->TimedOut(), 0);
    EXPECT_NE(Live("b.txt")->id, id);
}

TEST_F(WatchCtl, ADownloadCausesNoUpload) {
    Watch();
    const size_t adds = disk.Seen("ADD_FILE");
    ServerFile("fresh.txt", top, "from the other client");
    ASSERT_TRUE(Cycle());
    ASSERT_EQ(ReadAll(Local("fresh.txt")), "from the other client");
    // A few rounds pass; then a local write still goes up, and only it.
    const int rounds = sync.WatchCtl()->Rounds();
    ASSERT_TRUE(Until([&] { return sync.WatchCtl()->Rounds() > rounds + 5; }));
    EXPECT_EQ(disk.Seen("ADD_FILE"), adds);
    Write("mine.txt", "local");
    ASSERT_TRUE(Until([&] { return ServerHas("mine.txt", "local"); }));
    EXPECT_EQ(disk.Seen("ADD_FILE"), adds + 1);
}

TEST_F(WatchCtl, AnUnansweredNewFolderDoesNotHoldTheFilesPastItsTimeout) {
    Watch();
    disk.Silence("NEW_DOCUMENT");
    fs::create_directories(Local("Lost"));
    ASSERT_TRUE(Until([&] { return disk.Seen("NEW_DOCUMENT") >= 1; }));
    Write("b.txt", "behind the folder");
    // Nothing goes on while the folder is awaited...
    const int rounds = sync.WatchCtl()->Rounds();
    EXPECT_FALSE(Live("b.txt"));
    EXPECT_EQ(sync.WatchCtl()->Rounds(), rounds);
    // ...until its time-out: it goes back to its queue and the file goes up.
    // The clock moves on while we look (the wait may have begun after any one step), from when
    // the file waits in its queue until that time-out: the file's own upload then has the time
    // it takes.
    ASSERT_TRUE(Until([&] { return sync.WatchCtl()->QueuedFiles() >= 1; }));
    ASSERT_TRUE(Until([&] {
        if (sync.WatchCtl()->TimedOut() == 0) skew = skew.load() + std::chrono::minutes(2);
        return sync.WatchCtl()->TimedOut() >= 1;
    }));
    ASSERT_TRUE(Until([&] { return ServerHas("b.txt", "behind the folder"); }));
    // Answered again, the folder is made on the next try (the one waiting now times out).
    disk.Silence("NEW_DOCUMENT", false);
    ASSERT_TRUE(Until([&] {
        skew = skew.load() + std::chrono::minutes(2);
        return db.GetFolderIDByLocalPath(QZ_Base::Utf8ToUnicode(Local("Lost"))) != 0;
    }));
}

TEST_F(WatchCtl, AnOperationAwaitingTheServerKeepsTheControlBusy) {
    Watch();
    ASSERT_TRUE(Until([&] { return sync.WatchCtl()->Idle(); }));
    const size_t asked = disk.Seen("NEW_DOCUMENT");
    disk.Silence("NEW_DOCUMENT");
    fs::create_directories(Local("Slow"));
    ASSERT_TRUE(Until([&] { return disk.Seen("NEW_DOCUMENT") > asked; }));
    // The round that waits for the answer took the operation from its queue: both queues are
    // empty, yet the control is not idle.
    EXPECT_TRUE(sync.WatchCtl()->FolderOperations().empty());
    EXPECT_TRUE(sync.WatchCtl()->FileOperations().empty());
    EXPECT_FALSE(sync.WatchCtl()->Idle());
    // Timed out, it goes back to its queue (still not idle) and is made on the next try.
    disk.Silence("NEW_DOCUMENT", false);
    const std::u16string slow = QZ_Base::Utf8ToUnicode(Local("Slow"));
    ASSERT_TRUE(Until([&] {
        EXPECT_FALSE(sync.WatchCtl()->Idle() && db.GetFolderIDByLocalPath(slow) == 0);
        skew = skew.load() + std::chrono::minutes(2);
        return db.GetFolderIDByLocalPath(slow) != 0;
    }));
    EXPECT_GE(sync.WatchCtl()->TimedOut(), 1);
    EXPECT_TRUE(Until([&] { return sync.WatchCtl()->Idle(); }));
}

TEST_F(WatchCtl, AFolderRemovedGoesWithItsFilesAndALostRootDeletesNothing) {
    const uint32_t sub = disk.AddFolder("sub", top);
    const uint32_t inner = ServerFile("in.txt", sub, "inside");
    const uint32_t outer = ServerFile("out.txt", top, "outside");
    Watch();
    ASSERT_EQ(ReadAll(Local("sub/in.txt")), "inside");
    fs::remove_all(Local("sub"));
    ASSERT_TRUE(Until([&] { return disk.Folders()[sub].state == 0; }));
    EXPECT_EQ(disk.Files()[inner].state, 0);
    int flag = 0;
    ASSERT_TRUE(db.GetFileDeleteFlag(inner, flag));
    EXPECT_EQ(flag, 1);

    // The whole root goes: no deletion reaches the server.
    // Rounds are held while the tree goes, so none runs between the file's and the root's removal.
    const size_t items = disk.Seen("FILE_ITEM");
    ASSERT_TRUE(sync.WatchCtl()->Stop());
    fs::remove_all(root);
    ASSERT_TRUE(Until([&] {
        for (const auto& op : sync.WatchCtl()->FileOperations())
            if (op.code == 2) return true;
        return false;
    }));
    ASSERT_TRUE(sync.WatchCtl()->Start());
    const int rounds = sync.WatchCtl()->Rounds();
    ASSERT_TRUE(Until([&] { return sync.WatchCtl()->Rounds() > rounds + 3; }));
    EXPECT_EQ(disk.Seen("FILE_ITEM"), items);
    EXPECT_EQ(disk.Files()[outer].state, 1);
}

TEST_F(WatchCtl, ChangesLostToAnOverflowAreFoundByThePassItBrings) {
    auto script = std::make_shared<watchtest::WatchScript>();
    sync.Watcher().SetSource(std::make_unique<watchtest::ScriptedWatchSource>(script));
    Watch();
    script->drop = true;
    fs::create_directories(Local("Quiet"));
    Write("Quiet/q.txt", "never reported");
    Write("top.txt", "nor this");
    for (int i = 0; i < 500 && script->dropped < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(script->dropped, 3);  // the folder made, the top file made and written
    // Nothing reached the control...
    const int rounds = sync.WatchCtl()->Rounds();
    ASSERT_TRUE(Until([&] { return sync.WatchCtl()->Rounds() > rounds + 2; }));
    EXPECT_FALSE(Live("top.txt"));
    // ...until the overflow record brings a pass.
    script->drop = false;
    script->Overflow();
    ASSERT_TRUE(Until([&] { return ServerHas("top.txt", "nor this") && ServerHas("q.txt", "never reported"); }));
    EXPECT_EQ(Live("q.txt")->folder, LiveFolder("Quiet")->id);
}

TEST_F(WatchCtl, AFolderMadeAndRenamedBeforeItsRoundGoesUpUnderItsNewNameOnly) {
    Watch();
    sync.WatchCtl()->Stop();
    fs::create_directories(Local("F"));
    Write("F/x.txt", "inside");
    auto queued = [&](int code, const std::string& rel, bool folder) {
        for (auto op : folder ? sync.WatchCtl()->FolderOperations() : sync.WatchCtl()->FileOperations())
            if (op.code == code && QZ_Base::UnicodeToUtf8(op.path.GetLocal()) == Local(rel)) return true;
        return false;
    };
    ASSERT_TRUE(Until([&] { return queued(6, "F/x.txt", false); }));
    fs::rename(Local("F"), Local("G"));
    ASSERT_TRUE(Until([&] { return queued(3, "F", true); }));
    ASSERT_TRUE(sync.WatchCtl()->Start());
    ASSERT_TRUE(Until([&] {
        return ServerHas("x.txt", "inside") && sync.WatchCtl()->FolderOperations().empty() &&
               sync.WatchCtl()->FileOperations().empty();
    }));
    ASSERT_TRUE(LiveFolder("G"));
    EXPECT_FALSE(LiveFolder("F"));
    EXPECT_EQ(Live("x.txt")->folder, LiveFolder("G")->id);
}

// Moved into another folder under a new name at once: one move of the same file, and the
// control's wait ends with the server's answer, not at its time-out.
TEST_F(WatchCtl, AMoveUnderANewNameEndsItsWaitWithTheAnswer) {
    const uint32_t docs = disk.AddFolder("Docs", top);
    const uint32_t id = ServerFile("a.txt", top, "moving words");
    Watch();
    ASSERT_EQ(ReadAll(Local("a.txt")), "moving words");
    fs::rename(Local("a.txt"), Local("Docs/b.txt"));
    ASSERT_TRUE(Until([&] {
        return sync.WatchCtl()->FileOperations().empty() &&
               db.GetFileIDByLocalPath(QZ_Base::Utf8ToUnicode(Local("Docs/b.txt"))) == id;
    }));
    const auto f = disk.Files()[id];
    EXPECT_EQ(f.name, "b.txt");
    EXPECT_EQ(f.folder, docs);
    EXPECT_EQ(f.state, 1);
    EXPECT_EQ(sync.WatchCtl()->TimedOut(), 0);
    EXPECT_EQ(db.GetFileIDByLocalPath(QZ_Base::Utf8ToUnicode(Local("a.txt"))), 0u);
}

// A round by hand against a real store, on a clock that moves a second per look: an upload
// sent for a file that is gone before its transfer starts (nothing will report it) ends its
// wait at once; one for a file still there and never answered waits out its time-out and
// goes back to its queue.
TEST_F(StoreTest, AnUploadWaitEndsWhenItsFileIsGoneAndOtherwiseAtItsTimeout) {
    const std::string top = dir.path().toStdString() + "/Top";
    fs::create_directories(top);
    db.UpdataFolderItem(FolderItem(1, "Top", 0, 1), 1);
    db.SetFolderPath(1, QZ_Base::Utf8ToUnicode(dir.path().toStdString()));
    struct Case {
        const char* what;
        bool removed;  // the file goes as its upload is sent
        int timedOut;
        size_t queued;
    };
    const Case cases[] = {{"gone before its upload starts", true, 0, 0}, {"there, never answered", false, 1, 1}};
    for (const auto& c : cases) {
        const std::string path = top + "/x.txt";
        std::ofstream(path) << "words";
        CDirWatchCtl ctl(&db, nullptr, nullptr);
        auto now = std::chrono::steady_clock::now();
        ctl.SetClock([&] { return now += std::chrono::seconds(1); });
        ctl.SetTimeout(std::chrono::seconds(30));
        int sent = 0;
        ctl.SetUpload([&](tagCloudAddFileInfo& info) {
            ++sent;
            EXPECT_EQ(info.parentId, 1u) << c.what;
            if (c.removed) fs::remove(info.path);
            return true;  // sent; no result ever comes
        });
        ctl.AddFileOperation(Op(path, 6));
        ctl.RunRound();
        EXPECT_EQ(sent, 1) << c.what;
        EXPECT_EQ(ctl.TimedOut(), c.timedOut) << c.what;
        EXPECT_EQ(ctl.FileOperations().size(), c.queued) << c.what;
        fs::remove(path);
    }
}

// A pass that meets a file the control is sending leaves it to the control: no second
// upload of it beside the control's.
TEST_F(WatchCtl, APassLeavesAFileTheControlIsSending) {
    ServerFile("c.txt", top, "version one");
    Watch();
    ASSERT_EQ(ReadAll(Local("c.txt")), "version one");
    sync.TransCtl().SetGrantTimeout(std::chrono::milliseconds(500));
    disk.Silence("ADD_FILE");
    const size_t adds = disk.Seen("ADD_FILE");
    Write("c.txt", "edited here");
    ASSERT_TRUE(Until([&] { return disk.Seen("ADD_FILE") == adds + 1; }));
    ASSERT_TRUE(sync.WatchCtl()->Works(Local("c.txt")));
    // A cycle now: its pass hands no transfer of the file over.
    const int before = sync.Cycles();
    sync.StartSynThread();
    ASSERT_TRUE(Until([&] { return sync.Cycles() > before; }));
    EXPECT_FALSE(sync.TransCtl().HasPath(Local("c.txt")));
    EXPECT_EQ(disk.Seen("ADD_FILE"), adds + 1);
    // Answered again, the control's next try sends it. The clock runs ahead only until the
    // unanswered try has timed out, so the next one is not timed out under its answer.
    disk.Silence("ADD_FILE", false);
    const int timedOut = sync.WatchCtl()->TimedOut();
    ASSERT_TRUE(Until([&] {
        skew = skew.load() + std::chrono::minutes(2);
        return sync.WatchCtl()->TimedOut() > timedOut;
    }));
    ASSERT_TRUE(Until([&] { return ServerHas("c.txt", "edited here"); }));
    EXPECT_FALSE(fs::exists(Local("c.txt (conflict)")));
}

// An upload whose wait timed out while its transfer still runs is not asked again: a second
// ADD_FILE would make a new version that no upload fills.
TEST_F(WatchCtl, AnUploadStillRunningAfterItsTimeoutIsNotAskedAgain) {
    Watch();
    fileserver::Script stall;
    stall.silentAfterBlocks = 0;  // the transfer starts and hears nothing more
    files->SetScript(stall);
    const size_t adds = disk.Seen("ADD_FILE");
    Write("slow.txt", "a long way up");
    ASSERT_TRUE(Until([&] {
        return disk.Seen("ADD_FILE") == adds + 1 && ctrl->Transfers().Transfers(Local("slow.txt"));
    }));
    // Its wait times out; rounds go on while the transfer runs.
    skew = std::chrono::minutes(5);
    ASSERT_TRUE(Until([&] { return sync.WatchCtl()->TimedOut() >= 1; }));
    const int rounds = sync.WatchCtl()->Rounds();
    ASSERT_TRUE(Until([&] { return sync.WatchCtl()->Rounds() > rounds + 3; }));
    EXPECT_EQ(disk.Seen("ADD_FILE"), adds + 1);
    EXPECT_FALSE(sync.WatchCtl()->Idle());  // back in its queue, waiting
    files->SetScript({});
}

// A file moved out of the tree between its upload's request and the server's answer: the
// transfer is stopped, not left running, so a file made later under that name goes up.
TEST_F(WatchCtl, AnUploadWhoseFileIsGoneWhenItMayStartDoesNotHoldItsName) {
    Watch();
    disk.Delay("UPLOAD_FILE_REQ", std::chrono::milliseconds(300));
    const size_t asked = disk.Seen("UPLOAD_FILE_REQ");
    Write("gone.txt", "here a moment");
    ASSERT_TRUE(Until([&] { return disk.Seen("UPLOAD_FILE_REQ") == asked + 1; }));
    fs::rename(Local("gone.txt"), base + "/elsewhere.txt");
    PumpUntil([] { return false; }, 600);  // the delayed answer comes and finds no file
    disk.Delay("UPLOAD_FILE_REQ", std::chrono::milliseconds(0));
    EXPECT_FALSE(ctrl->Transfers().Transfers(Local("gone.txt")));
    Write("gone.txt", "back again");
    ASSERT_TRUE(Until([&] { return ServerHas("gone.txt", "back again"); }));
}

// A file moved away after its ADD_FILE was sent, before its content went up (while the ADD_FILE
// or the upload request is answered): the item the ADD_FILE made never gets content and is
// deleted again, so no pass asks it down for good; the file goes up under its new name.
TEST_F(WatchCtl, AFileMovedAwayBeforeItsContentWentUpLeavesNoEmptyItem) {
    Watch();
    for (const std::string asked : {"ADD_FILE", "UPLOAD_FILE_REQ"}) {
        SCOPED_TRACE(asked);
        const std::string from = "from-" + asked + ".txt", to = "to-" + asked + ".txt", bytes = "moved " + asked;
        std::atomic<bool> armed{true};
        disk.OnRequest([&](const CCmdPacket& req) {
            if (req.GetCmd() == asked && armed.exchange(false)) fs::rename(Local(from), Local(to));
        });
        Write(from, bytes);
        ASSERT_TRUE(Until([&] { return !armed && ServerHas(to, bytes) && !Live(from) && sync.WatchCtl()->Idle(); }));
        disk.OnRequest({});
        // A pass finds nothing to fetch: no item of that name is left without content.
        const size_t downloads = disk.Seen("DOWNLOAD_FILE_REQ");
        ASSERT_TRUE(Cycle());
        EXPECT_EQ(disk.Seen("DOWNLOAD_FILE_REQ"), downloads);
        EXPECT_EQ(Names(), (std::vector<std::string>{to}));
        fs::remove(Local(to));
        ASSERT_TRUE(Until([&] { return !Live(to) && sync.WatchCtl()->Idle(); }));
    }
}
