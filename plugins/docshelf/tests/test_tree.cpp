// The folder view's tree: what a rebuild lists, the item table, refreshes and the
// reconciliation pool.
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>
#include <mutex>

#include "ShelfFixture.h"
#include "docshelf/FolderSync.h"
#include "global/DBProcess.h"

namespace fs = std::filesystem;
using namespace shelftest;
using docshelf::CQZPanel;

namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

TEST_F(ShelfTest, RebuildListsFoldersTagsAndTheTrash) {
    // The three libraries differ in one point each: "kept" stays as it is, "gone" loses its
    // directory below, and "recycled" gets Status 1 in its record.
    kbfixture::Library kept(env, "kept", {"a.doc", "sub/", "sub/b.txt"});
    kbfixture::Library gone(env, "gone", {"x.txt"});
    kbfixture::Library recycled(env, "recycled", {"r.txt"});
    env.Raw(CDBProcess::kQz).ExecuteSql("UPDATE Folder SET Status = 1 WHERE FolderID = ?;",
                                        {CDBValue(Q(recycled.FolderId()).toInt())}, true);
    // The directory is removed after the library was recorded, so the row remains and the folder
    // is listed with the missing icon, not dropped.
    fs::remove_all(gone.Path());
    // A root entry: its name is its path and it is never missing.
    env.Store()->InsertFolder(u"/", u"0", u"0", u"/", u"2", u"0", u"");
    env.Store()->GenMonitorFolder();
    ASSERT_TRUE(env.TagDoc(kept.DocId("a.doc"), {u"alpha"}));
    // An empty tag type and a tag without documents are not shown.
    env.Raw(CDBProcess::kQz).ExecuteSql("INSERT INTO TagType (TagTypeName, SortID) VALUES ('emptytype', 0);", {}, true);
    env.Raw(CDBProcess::kQz).ExecuteSql("INSERT INTO Tag (TagName, TagTypeID) VALUES ('lonely', 1);", {}, true);

    MakePanel();
    Rebuild();
    ASSERT_EQ(panel->Tree().topLevelItemCount(), 3);
    QTreeWidgetItem* root = Root();
    EXPECT_EQ(Kind(root), "Folder~*0");
    EXPECT_EQ(Kind(panel->TagRoot()), "TagType~*0");
    EXPECT_EQ(Kind(panel->RecycleRoot()), "RecycleBin~*0");
    EXPECT_EQ(CQZPanel::OwnIcon(panel->TagRoot()), docshelf::kIconTagOpen);
    EXPECT_TRUE(root->isExpanded());
    auto names = Captions(root);
    EXPECT_EQ(std::count(names.begin(), names.end(), "recycled"), 0) << "Status 1 is not listed";
    ASSERT_NE(Child(root, "kept"), nullptr);
    ASSERT_NE(Child(root, "gone"), nullptr);
    ASSERT_NE(Child(root, "/"), nullptr);
    EXPECT_EQ(CQZPanel::OwnIcon(Child(root, "gone")), docshelf::kIconMissing);
    EXPECT_EQ(CQZPanel::OwnIcon(Child(root, "kept")), -1);
    EXPECT_EQ(CQZPanel::OwnIcon(Child(root, "/")), -1) << "a root entry is never missing";
    // A name of "/" is already a full path, so the parent is ignored. Other names are joined with
    // exactly one slash, whether or not the parent ends in one.
    EXPECT_EQ(CQZPanel::FullFolderPath("/", "ignored"), "/");
    EXPECT_EQ(CQZPanel::FullFolderPath("b", "/a"), "/a/b");
    EXPECT_EQ(CQZPanel::FullFolderPath("b", "/a/"), "/a/b");

    // Tags: only the type and tag that carry documents.
    QTreeWidgetItem* tags = panel->TagRoot();
    ASSERT_EQ(tags->childCount(), 1);
    QTreeWidgetItem* type = tags->child(0);
    ASSERT_EQ(type->childCount(), 1);
    EXPECT_EQ(type->child(0)->text(0), "alpha");
    EXPECT_EQ(Captions(type->child(0)), std::vector<std::string>{"a.doc"});
    EXPECT_EQ(Kind(type->child(0)->child(0)), "File~*" + Q(kept.DocId("a.doc")).toStdString());
    for (const auto& n : Captions(tags)) EXPECT_NE(n, "emptytype");
}

TEST_F(ShelfTest, AFolderListsSubfoldersAndDocumentsButNotLockOrTemporaryFiles) {
    // The names probe the filter's edges: "~$" at the start hides a file, ".TMP" hides it in
    // capitals too, and ".tmpx" does not count as temporary. Sub-folders come first and documents
    // after them, each group by name, so the folder "z" stands before "a.tmpx".
    kbfixture::Library lib(env, "lib", {"z/", "b/", "~$x.doc", "A.TMP", "a.tmpx", "m.txt"});
    MakePanel();
    Rebuild();
    QTreeWidgetItem* top = Child(Root(), "lib");
    ASSERT_TRUE(panel->RefreshFolderItem(top));
    EXPECT_EQ(Captions(top), (std::vector<std::string>{"b", "z", "a.tmpx", "m.txt"}));
    EXPECT_TRUE(top->isExpanded());
    EXPECT_TRUE(panel->IsLibraryFolderItem(top));
    EXPECT_FALSE(panel->IsLibraryFolderItem(Root()));
    EXPECT_TRUE(panel->IsFileItem(Child(top, "m.txt")));
    EXPECT_FALSE(panel->IsFileItem(nullptr));

    // A file item is not refreshed.
    QTreeWidgetItem* file = Child(top, "m.txt");
    // The counter moves when items are registered, so an unchanged value shows that the refused
    // refresh did not build items and throw them away.
    uint32_t before = panel->ItemCounter();
    EXPECT_FALSE(panel->RefreshFolderItem(file));
    EXPECT_EQ(panel->ItemCounter(), before);
    EXPECT_EQ(top->childCount(), 4);

    // A sub-folder gone from disk is not shown.
    fs::remove_all(lib.Path("z"));
    panel->RefreshFolderItem(top);
    EXPECT_EQ(Child(top, "z"), nullptr);
    EXPECT_NE(Child(top, "b"), nullptr);
}

TEST_F(ShelfTest, KeysStartAtOneOnEveryRebuildAndDoNotWrap) {
    kbfixture::Library lib(env, "lib", {"a.txt"});
    MakePanel();
    // This key is taken before the first rebuild. The rebuild starts counting from 1 again, so the
    // root gets the same key and its text replaces the stale one.
    uint32_t first = panel->RegisterItemText("Stale~*9");
    EXPECT_EQ(first, 1u);
    Rebuild();
    EXPECT_EQ(Root()->data(0, docshelf::kKeyRole).toUInt(), 1u);
    EXPECT_EQ(panel->ItemText(1), "Folder~*0") << "the stale key is overwritten";
    QString kind, id;
    // The text is split at the first "~*", so the id may contain the separator itself:
    // "Folder~*12~*3" gives "Folder" and "12~*3". Without a separator decoding fails.
    EXPECT_TRUE(CQZPanel::DecodeItemText("Folder~*12~*3", kind, id));
    EXPECT_EQ(kind, "Folder");
    EXPECT_EQ(id, "12~*3");
    EXPECT_FALSE(CQZPanel::DecodeItemText("nothing", kind, id));
    // Past 65535 the keys keep counting.
    uint32_t key = 0;
    // A 16-bit key would wrap at 65536, and after 70000 more registrations would be back near
    // 4464, where it could overwrite the text of an item still in use.
    for (int i = 0; i < 70000; ++i) key = panel->RegisterItemText("File~*1");
    EXPECT_GT(key, 65536u);
    EXPECT_EQ(panel->ItemText(key), "File~*1");
}

TEST_F(ShelfTest, ARebuildAskedWithinTwoSecondsWaitsForTheGapsEnd) {
    kbfixture::Library lib(env, "lib", {"a.txt"});
    MakePanel();
    Rebuild();
    EXPECT_EQ(panel->RebuildsApplied(), 1);
    EXPECT_FALSE(panel->TimerActive(CQZPanel::kTimerRebuild));
    // now is the clock that the gap is measured with, moved by hand. The steps of 1500, 200 and
    // 300 ms bring it to exactly 2000 ms after the first rebuild.
    now += 1500;
    Rebuild();
    EXPECT_EQ(panel->RebuildsApplied(), 1) << "not at once";
    ASSERT_TRUE(panel->TimerActive(CQZPanel::kTimerRebuild)) << "but not dropped either";
    // A third ask meanwhile joins the one waiting.
    now += 200;
    Rebuild();
    EXPECT_EQ(panel->RebuildsApplied(), 1);
    now += 300;  // the gap is over
    // The handler is called directly. Two asks were waiting, yet the count goes from 1 to 2, as
    // they share one rebuild.
    panel->OnTimer(CQZPanel::kTimerRebuild);
    panel->WaitForRebuild();
    EXPECT_EQ(panel->RebuildsApplied(), 2);
    EXPECT_FALSE(panel->TimerActive(CQZPanel::kTimerRebuild));
    EXPECT_EQ(panel->Tree().topLevelItemCount(), 3);
    // One asked after the gap runs at once and leaves no timer behind.
    now += 2500;
    Rebuild();
    EXPECT_EQ(panel->RebuildsApplied(), 3);
    EXPECT_FALSE(panel->TimerActive(CQZPanel::kTimerRebuild));
}

TEST_F(ShelfTest, ARebuildDuringARunKeepsTheEventLoopAndAppliesOnlyTheLast) {
    MakePanel();
    std::mutex lock;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> reads{0};
    // The reader runs on the worker thread and numbers its calls. The first call blocks until
    // released, so the second ask surely arrives during a run; later calls pass straight through.
    panel->SetSnapshotReader([&](docshelf::ShelfSnapshot& snap, const std::atomic<bool>& stop) {
        int n = ++reads;
        if (n == 1) {
            std::unique_lock<std::mutex> g(lock);
            cv.wait(g, [&] { return release; });
        }
        // A run that was told to stop returns without adding a folder. The folder name carries the
        // run's number, so the tree shows which result was applied.
        if (stop) return;
        snap.folders.push_back({QString::number(n), "run" + QString::number(n), "/nowhere", true});
    });
    panel->ReDrawFolderTree();
    // The UI thread goes on while the worker is held.
    bool fired = false;
    // A zero timer fires only when the event loop turns, so fired proves that the UI thread is not
    // blocked by the held worker. The loop below gives up after five seconds, so a failure does
    // not hang.
    QTimer::singleShot(0, [&] { fired = true; });
    QElapsedTimer wait;
    wait.start();
    while ((!fired || reads.load() == 0) && wait.elapsed() < 5000) QCoreApplication::processEvents();
    EXPECT_TRUE(fired);
    ASSERT_EQ(reads.load(), 1) << "the first worker is held in its read";
    EXPECT_TRUE(panel->RebuildRunning());
    // This steps past the two-second gap, so that the second ask meets the running worker and is
    // not put off by the timer.
    now += 2500;
    panel->ReDrawFolderTree();
    {
        std::lock_guard<std::mutex> g(lock);
        // The flag is set under the mutex that the worker waits with. Otherwise the change could
        // fall between the worker's check and its sleep, and the notification would be lost.
        release = true;
    }
    cv.notify_all();
    // The reader refers to local variables of this test, so the runs have to end before it
    // returns.
    panel->WaitForRebuild();
    EXPECT_EQ(reads.load(), 2);
    ASSERT_EQ(Root()->childCount(), 1);
    EXPECT_EQ(Root()->child(0)->text(0), "run2");
    EXPECT_FALSE(panel->RebuildRunning());
}

TEST(FolderSync, ABurstReconcilesEachFolderOncePerQueueWithinThePool) {
    std::mutex lock;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> running{0}, most{0};
    std::map<QString, int> runs;
    {
        docshelf::CFolderSync sync(2, [&](const QString& id) {
            int now = ++running;
            int seen = most.load();
            // Raises most to now without a lock. When another thread changes most first, the
            // exchange fails and reloads seen, and the loop ends once the stored maximum is at
            // least now.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            {
                std::unique_lock<std::mutex> g(lock);
                // The map is shared by two workers, so the count is raised under the lock. The
                // checks further down read it without the lock, after Drain, when no job is
                // running.
                ++runs[id];
                cv.wait(g, [&] { return release; });
            }
            --running;
        });
        // This makes 20 requests for 4 folders while jobs are held in the wait. A folder that is
        // already queued is not queued again, but one being worked on may be queued once more,
        // since its run may have missed the latest change. Hence at most 2 runs for each folder.
        for (int round = 0; round < 5; ++round)
            for (const char* id : {"1", "2", "3", "4"}) sync.Request(id);
        {
            std::lock_guard<std::mutex> g(lock);
            release = true;
        }
        cv.notify_all();
        sync.Drain();
        EXPECT_LE(most.load(), 2);
        for (const char* id : {"1", "2", "3", "4"}) EXPECT_LE(runs[id], 2) << id;
        EXPECT_GE(runs.size(), 4u);
        // Later requests run again.
        sync.Request("1");
        sync.Drain();
        // One run comes from the burst and at least one from the request after it, so the folder
        // was not left marked as queued.
        EXPECT_GE(runs["1"], 2);
    }  // joined here
}

TEST_F(ShelfTest, ReconcilingAFolderBringsNewFilesInAndForgetsGoneOnes) {
    kbfixture::Library lib(env, "lib", {"keep.txt", "lost.txt", "sub/"});
    // The file is removed after the library recorded it, which leaves a record without a file.
    fs::remove(lib.Path("lost.txt"));
    // Written on the disk behind the library's back, with an office lock file and a temporary one.
    for (const char* name : {"new.txt", "~$new.docx", "scratch.TMP", "sub/deeper.txt"}) {
        std::ofstream f(lib.Path(name));
        f << "x";
    }
    docshelf::ReconcileFolder(env.Store(), Q(lib.FolderId()));
    auto names = [&] {
        std::vector<stDocInfo> docs;
        env.Store()->GetFolderDocInfo(lib.FolderId(), docs);
        std::set<std::string> out;
        for (const stDocInfo& d : docs) out.insert(Q(d.DocName).toStdString());
        return out;
    };
    EXPECT_EQ(names(), (std::set<std::string>{"keep.txt", "new.txt"}));
    // A second pass changes nothing.
    docshelf::ReconcileFolder(env.Store(), Q(lib.FolderId()));
    EXPECT_EQ(names(), (std::set<std::string>{"keep.txt", "new.txt"}));
    // A folder gone altogether keeps its records.
    fs::remove_all(lib.Path());
    docshelf::ReconcileFolder(env.Store(), Q(lib.FolderId()));
    EXPECT_EQ(names(), (std::set<std::string>{"keep.txt", "new.txt"}));
}

TEST_F(ShelfTest, OpeningAFolderAfterARefreshShowsAFileAddedOnTheDisk) {
    kbfixture::Library lib(env, "lib", {"a.txt"});
    MakePanel();
    Rebuild();
    // The first rebuild's reconciliation has to finish before the file is written. Otherwise that
    // pass could pick the file up, and the test would say nothing about the second rebuild.
    panel->FolderSync()->Drain();
    {
        std::ofstream f(lib.Path("later.txt"));
        f << "x";
    }
    now += 2500;
    Rebuild();  // reconciles every monitored folder
    // Listing the folder reads its records, so the reconciliation must have stored later.txt
    // before the refresh below.
    panel->FolderSync()->Drain();
    QTreeWidgetItem* folder = Child(Root(), "lib");
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(panel->RefreshFolderItem(folder));
    EXPECT_EQ(Captions(folder), (std::vector<std::string>{"a.txt", "later.txt"}));
}

}  // namespace
