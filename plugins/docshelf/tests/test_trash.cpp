// The trash root of the folder view: the freedesktop trash read and worked on, and the
// library folders that went to the trash.
#include <QFileInfo>
#include <QMenu>

#include <filesystem>
#include <fstream>

#include "ShelfFixture.h"
#include "docshelf/FolderRecords.h"
#include "docshelf/Trash.h"
#include "global/DBProcess.h"

namespace fs = std::filesystem;
using namespace shelftest;
using docshelf::CQZPanel;

namespace {

// An output stream does not create missing directories, so the parent path is made first. A file
// already at the path is replaced, not appended to.
void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

class TrashTest : public ShelfTest {
protected:
    // An entry stored as `stored` with the information text `info`.
    void Entry(const std::string& stored, const std::string& info, bool withFile = true) {
        // The two halves of an entry share the stored name: "same.2.txt" gives
        // info/same.2.txt.trashinfo and files/same.2.txt. With withFile false the information
        // stands without its file, an entry the view has to leave out.
        Write(TrashDir() + "/info/" + stored + ".trashinfo", info);
        if (withFile) Write(TrashDir() + "/files/" + stored, "kept");
    }
    // The path is written as given, so the caller percent-encodes it where needed: "a%20b.txt"
    // stands for a file named "a b.txt".
    static std::string Info(const std::string& path) {
        return "[Trash Info]\nPath=" + path + "\nDeletionDate=2026-12-01T10:00:00\n";
    }
    // Tests write their entries before calling this, since the rebuild is what brings them into
    // the tree.
    void Open() {
        MakePanel();
        panel->show();
        Rebuild();
    }
    // nth goes down only when the name matches, because the && stops before it otherwise. So nth =
    // 1 passes over the first "same.txt" and returns the second. With too few matches, or no trash
    // root, the result is null.
    QTreeWidgetItem* EntryItem(const std::string& name, int nth = 0) {
        QTreeWidgetItem* root = panel->RecycleRoot();
        for (int i = 0; root && i < root->childCount(); ++i)
            if (root->child(i)->text(0).toStdString() == name && nth-- == 0) return root->child(i);
        return nullptr;
    }
    // handleCommand is given a command but no item, so its target has to be chosen here first.
    void Pick(QTreeWidgetItem* item) {
        panel->Tree().setCurrentItem(item);
        panel->OnRightClick(item);
    }
    // The refresh timer: armed with `ms`, then run by hand.
    void RunRefresh(int ms) {
        // A failed ASSERT leaves this helper but not the test that called it. The timer's handler
        // is called directly below, so no test sits out the real delay.
        ASSERT_TRUE(panel->TimerActive(CQZPanel::kTimerRecycle));
        EXPECT_EQ(PanelTimerMs(), ms);
        panel->OnTimer(CQZPanel::kTimerRecycle);
    }
    // The timer is recognised by its interval, as the panel may own others: the first active one
    // set to 500 or 1500 ms is taken, and -1 means neither runs. A new refresh delay has to be
    // added to this condition as well, or RunRefresh will see -1.
    int PanelTimerMs() {
        for (QTimer* t : panel->findChildren<QTimer*>())
            if (t->isActive() && (t->interval() == 500 || t->interval() == 1500)) return t->interval();
        return -1;
    }
};

// top is the directory a relative Path is joined to; with an empty top a relative Path is refused.
// What counts is where the joined path ends: docs/../../etc/passwd under /mnt/usb comes to
// /mnt/etc/passwd, outside the top, and fails, while docs/../x.txt comes to /mnt/usb/x.txt and
// passes. Escapes are decoded before that check, so ..%2Fx is refused like ../x.
TEST(TrashInfo, ReaderCases) {
    struct Case {
        const char* text;
        const char* top;
        bool ok;
        const char* path;
    } cases[] = {
        {"[Trash Info]\nPath=/home/u/a%20b.txt\nDeletionDate=2026-01-01T00:00:00\n", "", true, "/home/u/a b.txt"},
        {"[Trash Info]\nPath=docs/x.txt\n", "/mnt/usb", true, "/mnt/usb/docs/x.txt"},
        {"[Trash Info]\nPath=docs/x.txt\n", "", false, ""},
        {"Path=/a\n", "", false, ""},
        {"[Other]\nPath=/a\n", "", false, ""},
        {"[Trash Info]\nDeletionDate=x\n", "", false, ""},
        {"[Trash Info]\nPath=/a/../../\n", "", false, ""},
        {"[Trash Info]\r\nPath=/a/b%2Fc\r\n", "", true, "/a/b/c"},
        {"[Trash Info]\nPath=/a%00b\n", "", false, ""},
        // A relative name is joined to the volume's top as text (":/" is no resource path) and
        // stays inside it.
        {"[Trash Info]\r\nPath=:/\n", "/mnt/volume", true, "/mnt/volume/:"},
        {"[Trash Info]\nPath=:x/y\n", "/mnt/usb", true, "/mnt/usb/:x/y"},
        {"[Trash Info]\nPath=docs/../../etc/passwd\n", "/mnt/usb", false, ""},
        {"[Trash Info]\nPath=..%2Fx\n", "/mnt/usb", false, ""},
        {"[Trash Info]\nPath=docs/../x.txt\n", "/mnt/usb/", true, "/mnt/usb/x.txt"},
    };
    for (const Case& c : cases) {
        QString path, date;
        EXPECT_EQ(docshelf::ParseTrashInfo(c.text, c.top, path, date), c.ok) << c.text;
        // path starts out empty, and the failing cases expect "", so a refused text must not leave
        // a half-read path behind.
        EXPECT_EQ(path.toStdString(), c.path) << c.text;
    }
}

TEST_F(TrashTest, EntriesWithTheirNamesAndIcons) {
    std::string files = env.FilesRoot();
    Entry("a%20b.txt", Info(files + "/docs/a%20b.txt"));
    Entry("same.txt", Info(files + "/one/same.txt"));
    Entry("same.2.txt", Info(files + "/two/same.txt"));
    // This entry has no stored file and the next has no valid information text. Both are missing
    // from the captions below, so six entries give four items.
    Entry("lonely.txt", Info(files + "/lonely.txt"), false);
    Entry("bad.txt", "not an information file\n");
    Entry("F12", Info(files + "/F12"));
    Open();
    EXPECT_EQ(Captions(panel->RecycleRoot()), (std::vector<std::string>{"F12", "a b.txt", "same.txt", "same.txt"}));
    EXPECT_TRUE(panel->TrashIconFull());
    QString kind, id;
    panel->ItemKindAndId(EntryItem("a b.txt"), kind, id);
    EXPECT_EQ((kind + "~*" + id).toStdString(), "RecycleBin~*a b.txt");
    // No "." in the name: the folder icon, even for a file.
    EXPECT_EQ(EntryItem("F12")->icon(0).cacheKey(), Root()->icon(0).cacheKey());
    // Two entries of one name, each with its own place (stored names in order).
    ASSERT_NE(panel->EntryOf(EntryItem("same.txt", 1)), nullptr);
    // The stored names decide the order: "same.2.txt" comes before "same.txt" because '2' sorts
    // before 't', so the entry from /two is first although it was written second.
    EXPECT_EQ(panel->EntryOf(EntryItem("same.txt", 0))->originalPath.toStdString(), files + "/two/same.txt");
    EXPECT_EQ(panel->EntryOf(EntryItem("same.txt", 1))->originalPath.toStdString(), files + "/one/same.txt");
    std::unique_ptr<QMenu> menu = panel->buildMenu(EntryItem("F12"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 2);
}

TEST_F(TrashTest, RestoreDeleteAndEmpty) {
    std::string files = env.FilesRoot();
    // Nothing has created the directory "back", so restoring this entry has to create it too.
    Entry("r.txt", Info(files + "/back/r.txt"));
    Entry("taken.txt", Info(files + "/taken.txt"));
    Entry("gone.txt", Info(files + "/gone.txt"));
    Write(files + "/taken.txt", "in the way");
    Open();
    Pick(EntryItem("r.txt"));
    panel->handleCommand(CQZPanel::kCmdRestoreEntry);
    EXPECT_TRUE(fs::exists(files + "/back/r.txt"));
    RunRefresh(500);
    EXPECT_EQ(EntryItem("r.txt"), nullptr);
    // Never over an existing file.
    Pick(EntryItem("taken.txt"));
    panel->handleCommand(CQZPanel::kCmdRestoreEntry);
    EXPECT_EQ(prompter.messages.back(), "docshelf.msg.restorefailed");
    {
        // The stored file holds "kept", so reading "in the way" shows that the refused restore
        // left the existing file's content alone.
        std::ifstream in(files + "/taken.txt");
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "in the way");
    }
    // The refresh is armed after a failed restore too, and the entry must still be there once the
    // trash has been read again.
    RunRefresh(500);
    EXPECT_NE(EntryItem("taken.txt"), nullptr);
    // Delete for good, after the question; No keeps it.
    prompter.answer = false;
    Pick(EntryItem("gone.txt"));
    panel->handleCommand(CQZPanel::kCmdDeleteEntry);
    // Deleting uses the longer delay of 1500 ms, and arms it even when the question was answered
    // with No.
    RunRefresh(1500);
    EXPECT_NE(EntryItem("gone.txt"), nullptr);
    prompter.answer = true;
    Pick(EntryItem("gone.txt"));
    panel->DeleteByKind();
    RunRefresh(1500);
    EXPECT_EQ(EntryItem("gone.txt"), nullptr);
    EXPECT_FALSE(fs::exists(TrashDir() + "/files/gone.txt"));
    // Empty, then empty again.
    Pick(panel->RecycleRoot());
    // By now "r.txt" is restored and "gone.txt" deleted, so "taken.txt" is the entry left to
    // empty.
    panel->handleCommand(CQZPanel::kCmdEmptyTrash);
    RunRefresh(500);
    EXPECT_EQ(panel->RecycleRoot()->childCount(), 0);
    EXPECT_FALSE(panel->TrashIconFull());
    EXPECT_TRUE(fs::is_empty(TrashDir() + "/files"));
    // Emptying a trash that holds nothing must still arm the refresh.
    panel->handleCommand(CQZPanel::kCmdEmptyTrash);
    RunRefresh(500);
}

TEST_F(TrashTest, ATrashedLibraryFolderIsRestoredOrPurgedWithItsRecords) {
    kbfixture::Library lib(env, "lib", {"sub/", "sub/x.doc", "sub/deep/", "sub/deep/y.doc"});
    // The ids are read while both folders are still recorded, because the row counts at the end
    // need them after the records are gone.
    std::u16string sub = lib.FolderId("sub/"), deep = lib.FolderId("sub/deep/");
    Open();
    QTreeWidgetItem* top = Child(Root(), "lib");
    panel->RefreshFolderItem(top);
    Pick(Child(top, "sub"));
    panel->handleCommand(CQZPanel::kCmdDeleteFolder);
    ASSERT_FALSE(fs::exists(lib.Path("sub")));
    // Restored: back on disk and listed again.
    Pick(EntryItem("sub"));
    panel->handleCommand(CQZPanel::kCmdRestoreEntry);
    RunRefresh(500);
    EXPECT_TRUE(fs::exists(lib.Path("sub/deep/y.doc")));
    panel->RefreshFolderItem(Child(Root(), "lib"));
    EXPECT_NE(Child(Child(Root(), "lib"), "sub"), nullptr);
    // Deleted for good: the rows of the folder, its sub-folder and their documents go.
    top = Child(Root(), "lib");
    Pick(Child(top, "sub"));
    panel->handleCommand(CQZPanel::kCmdDeleteFolder);
    Pick(EntryItem("sub"));
    panel->handleCommand(CQZPanel::kCmdDeleteEntry);
    // The id is UTF-16 text; it is turned into a number so that it is bound as one to the query's
    // single placeholder.
    auto rows = [&](const char* sql, const std::u16string& id) {
        return env.Count(CDBProcess::kQz, sql, {(long long)std::stoll(kbfixture::N(id))});
    };
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Folder WHERE FolderID = ?", sub), 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Folder WHERE FolderID = ?", deep), 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Document WHERE FolderID = ?", deep), 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Document WHERE FolderID = ?", sub), 0);
}

TEST_F(TrashTest, AnEntryNamedLikeAFolderIdPurgesNothing) {
    kbfixture::Library lib(env, "lib", {"sub/", "sub/x.doc"});
    int64_t folders = env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Folder");
    // The first stored name is "F" followed by the id of a live library folder. Deleting such an
    // entry for good must not be taken for the purge of that folder.
    for (const auto& [stored, name] : {std::pair{"F" + kbfixture::N(lib.FolderId("sub/")), "x"}, {"F12", "y"}})
        Entry(stored, Info(env.FilesRoot() + "/" + stored));
    Open();
    // The list shrinks after each refresh, so child 0 is always the next entry to go. The number
    // of rounds is fixed at the start, so an entry that cannot be deleted ends in a failed check,
    // not an endless loop.
    for (int i = panel->RecycleRoot()->childCount(); i > 0; --i) {
        Pick(panel->RecycleRoot()->child(0));
        panel->handleCommand(CQZPanel::kCmdDeleteEntry);
        panel->OnTimer(CQZPanel::kTimerRecycle);
    }
    EXPECT_EQ(panel->RecycleRoot()->childCount(), 0);
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Folder"), folders);
    EXPECT_TRUE(fs::exists(lib.Path("sub/x.doc")));
}

}  // namespace

namespace {

TEST_F(TrashTest, APurgeSendsFilesStillOnDiskToTheTrash) {
    kbfixture::Library lib(env, "lib", {"sub/", "sub/x.doc", "sub/deep/", "sub/deep/y.doc"});
    std::u16string sub = lib.FolderId("sub/");
    // Here the folder was not moved to the trash beforehand, so the purge meets files that are
    // still in place. They must land in the trash and not be lost, while the folder's row goes.
    docshelf::PurgeLibraryFolder(env.Store(), QString::fromStdU16String(sub));
    EXPECT_FALSE(fs::exists(lib.Path("sub/x.doc")));
    EXPECT_TRUE(fs::exists(TrashDir() + "/files/x.doc"));
    // y.doc comes from sub/deep, yet it lies directly under files/: the documents are trashed one
    // by one, without their folders.
    EXPECT_TRUE(fs::exists(TrashDir() + "/files/y.doc"));
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Folder WHERE FolderID = ?",
                        {(long long)std::stoll(kbfixture::N(sub))}),
              0);
}

}  // namespace
