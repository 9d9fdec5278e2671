// Missing monitored folders: the dialog, relocating a folder's records, forgetting it.
#include <QFileInfo>

#include <filesystem>
#include <fstream>

#include "ShelfFixture.h"
#include "docshelf/FolderRecords.h"
#include "docshelf/NoFolderDlg.h"
#include "global/DBProcess.h"
#include "qzui/controls/XPButton.h"
#include "skin/SmallControls.h"

namespace fs = std::filesystem;
using namespace shelftest;
using docshelf::CNoFolderProcessDlg;
using docshelf::CQZPanel;

namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Open() leaves the records pointing at a folder that has been moved away on disk. Click() then
// makes the panel ask about it, and the dialog runner answers from the `answers` queue, one entry
// for each showing.
class RelocateTest : public ShelfTest {
protected:
    // "lib" made, then moved on disk into `moved/` (its contents adjusted by `change`).
    void Open(const std::vector<std::string>& entries) {
        lib = std::make_unique<kbfixture::Library>(env, "lib", entries);
        moved = env.FilesRoot() + "/moved/lib";
        fs::create_directories(env.FilesRoot() + "/moved");
        // Moving the folder behind the store's back is what makes it missing: the records keep the
        // old path while the contents live on under `moved`.
        fs::rename(lib->Path(), moved);
        MakePanel();
        panel->show();
        Rebuild();
        top = Child(Root(), "lib");
        ASSERT_NE(top, nullptr);
        ASSERT_EQ(CQZPanel::OwnIcon(top), docshelf::kIconMissing);
        // Replaces the modal dialog, which would wait for a user. It notes what the dialog was
        // given, fills it in and presses OK through the dialog's own commands.
        panel->SetDialogRunner([this](CNoFolderProcessDlg& dlg) {
            dlg.Create();
            ++dialogs;
            lastOldPath = S(dlg.OldPath());
            lastName = S(dlg.Name());
            // After a refused answer the panel shows the dialog again. An empty queue cancels it,
            // which ends that cycle.
            if (answers.empty()) return int(IDCANCEL);
            std::string answer = answers.front();
            answers.erase(answers.begin());
            // "no" chooses the option to forget the folder. Anything else is typed as the new
            // path, even an empty string.
            if (answer == "no")
                dlg.Command(CNoFolderProcessDlg::kIdNo);
            else
                dlg.PathBox()->setText(QString::fromStdString(answer));
            dlg.Command(CNoFolderProcessDlg::kIdOk);
            return dlg.result();
        });
    }
    void Click() {
        now += 10000;  // past the rebuild gap
        panel->OnClick(panel->Tree().visualItemRect(top).center());
        // Waits for the rebuild that a relocation or removal starts, so the tests see the finished
        // tree.
        panel->WaitForRebuild();
    }
    bool Known(const std::string& path) {
        std::u16string id = env.Store()->GetDocIDFromURL(kbfixture::U(path));
        // An unknown path may come back as an empty id or as "0", and both count as not recorded.
        return !id.empty() && id != u"0";
    }
    std::string DocPath(const std::u16string& docId) { return kbfixture::N(env.Store()->GetDocURLByDocID(docId, true)); }

    std::unique_ptr<kbfixture::Library> lib;
    std::string moved;
    QTreeWidgetItem* top = nullptr;
    std::vector<std::string> answers;
    int dialogs = 0;
    std::string lastOldPath, lastName;
};

TEST_F(RelocateTest, TheDialogsRadiosAndBrowse) {
    // The fake picker appends "/x" to the folder it is started in, so the result "/old/x" shows
    // that browsing starts at the old path.
    CNoFolderProcessDlg::SetFolderPicker([](QWidget*, const QString&, const QString& start) { return start + "/x"; });
    CNoFolderProcessDlg dlg;
    dlg.SetOldPath("/old");
    dlg.Create();
    EXPECT_TRUE(dlg.YesButton()->isChecked());
    // Deleted() follows the two radio buttons: 0 while the folder is to be relocated, 1 once it is
    // to be forgotten. The path controls are enabled only in the first state.
    EXPECT_EQ(dlg.Deleted(), 0);
    dlg.Command(CNoFolderProcessDlg::kIdNo);
    EXPECT_EQ(dlg.Deleted(), 1);
    EXPECT_FALSE(dlg.YesButton()->isChecked());
    EXPECT_FALSE(dlg.PathBox()->isEnabled());
    EXPECT_FALSE(dlg.BrowseButton()->isEnabled());
    dlg.Command(CNoFolderProcessDlg::kIdYes);
    EXPECT_EQ(dlg.Deleted(), 0);
    EXPECT_FALSE(dlg.NoButton()->isChecked());
    EXPECT_TRUE(dlg.PathBox()->isEnabled());
    EXPECT_TRUE(dlg.BrowseButton()->isEnabled());
    dlg.Command(CNoFolderProcessDlg::kIdBrowse);
    EXPECT_EQ(dlg.PathBox()->text(), "/old/x");
    EXPECT_EQ(dlg.ChosenPath(), "/old/x");
    EXPECT_EQ(dlg.windowTitle(), docshelf::TextOr("docshelf.titlenofolder", "文件夹不存在"));
    // The picker is static and shared by all dialogs, so it is reset to keep it out of other
    // tests.
    CNoFolderProcessDlg::SetFolderPicker({});
}

TEST_F(RelocateTest, ARelocationMovesTheRecordsToTheNewPlace) {
    Open({"a.doc", "b.doc", "sub/", "sub/c.doc", "sub/deep/", "sub/deep/d.doc"});
    // The ids are looked up by the old paths, so they have to be read before the relocation
    // changes those.
    std::u16string a = lib->DocId("a.doc"), b = lib->DocId("b.doc"), c = lib->DocId("sub/c.doc"),
                   d = lib->DocId("sub/deep/d.doc");
    fs::remove(moved + "/b.doc");
    std::ofstream(moved + "/new.txt") << "n";
    std::ofstream(moved + "/~$x.doc") << "lock";
    std::ofstream(moved + "/sub/deep/e.doc") << "e";
    answers = {moved};
    Click();
    EXPECT_EQ(dialogs, 1);
    // The dialog gets the old place in two parts, the parent directory and the folder's own name.
    EXPECT_EQ(lastOldPath, env.FilesRoot());
    EXPECT_EQ(lastName, "lib");
    EXPECT_EQ(S(panel->OldFullPath()), lib->Path());
    EXPECT_EQ(S(panel->NewPath()), moved);
    // 3 of 4 found: no question.
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(DocPath(a), moved + "/a.doc");
    // b.doc is not in the new place, so its record is dropped, while the three documents found
    // there keep their ids.
    EXPECT_EQ(DocPath(b), "");
    EXPECT_EQ(DocPath(c), moved + "/sub/c.doc");
    EXPECT_EQ(DocPath(d), moved + "/sub/deep/d.doc");
    std::u16string added = env.Store()->GetDocIDFromURL(kbfixture::U(moved + "/new.txt"));
    ASSERT_TRUE(Known(moved + "/new.txt"));
    // Files found only in the new place get records too. In LIKE each underscore stands for one
    // character, so this checks the shape of the creation time and not its value.
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document WHERE DocID = ? AND QZPDocName = 'Noqz' "
                                         "AND CreateTime LIKE '____-__-__ __:__:__'",
                        {(long long)std::stoll(kbfixture::N(added))}),
              1);
    // Names beginning with "~$" are lock files of open Office documents and must not become
    // records.
    EXPECT_FALSE(Known(moved + "/~$x.doc"));
    EXPECT_TRUE(Known(moved + "/sub/deep/e.doc"));
    // Rebuilt: the folder shown normally again.
    top = Child(Root(), "lib");
    ASSERT_NE(top, nullptr);
    EXPECT_NE(CQZPanel::OwnIcon(top), docshelf::kIconMissing);
}

TEST_F(RelocateTest, ForeignNamesAndMostlyEmptyPlacesAsk) {
    Open({"a.doc", "b.doc", "c.doc"});
    // Another last component: the message, then the dialog again with the old name.
    fs::create_directories(env.FilesRoot() + "/other");
    answers = {env.FilesRoot() + "/other"};
    Click();
    // The one answer is refused because the path ends in "other" and not in "lib". The second
    // showing finds the queue empty and cancels, hence 2.
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"docshelf.msg.foldernotmatch"});
    EXPECT_EQ(lastName, "lib");
    // One found of three: the question; No keeps everything.
    fs::remove(moved + "/a.doc");
    // Only c.doc is left, 1 of 3, which brings up the question. In the test above 3 of 4 did not.
    fs::remove(moved + "/b.doc");
    prompter.messages.clear();
    prompter.answer = false;
    answers = {moved};
    std::u16string c = lib->DocId("c.doc");
    Click();
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"docshelf.msg.mostnotmatch"});
    EXPECT_EQ(DocPath(c), lib->Path("c.doc"));
    // An empty or missing path.
    prompter.messages.clear();
    answers = {""};
    Click();
    // This path ends in "lib" as it should, so the missing directory is what gets it refused.
    answers = {env.FilesRoot() + "/nowhere/lib"};
    Click();
    EXPECT_EQ(prompter.messages, (std::vector<std::string>{"docshelf.msg.selectnullpath", "docshelf.msg.pathnotexist"}));
}

TEST_F(RelocateTest, NoForgetsTheFolder) {
    Open({"a.doc", "sub/", "sub/c.doc"});
    // The ids are read first, because the records they are looked up from are gone after the
    // click.
    std::u16string id = lib->FolderId(""), sub = lib->FolderId("sub/");
    answers = {"no"};
    Click();
    EXPECT_EQ(Child(Root(), "lib"), nullptr);
    // Forgetting the top folder has to remove the records of its sub-folders as well, and with
    // them the documents stored under those.
    for (const std::u16string& f : {id, sub})
        EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Folder WHERE FolderID = ?",
                            {(long long)std::stoll(kbfixture::N(f))}),
                  0);
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document WHERE FolderID = ?",
                        {(long long)std::stoll(kbfixture::N(sub))}),
              0);
}

// Calls MoveFolderRecords() directly, without panel or dialog. Only records change, so no "/lib"
// has to exist on disk.
TEST_F(RelocateTest, TheRootAsTheNewParent) {
    kbfixture::Library l(env, "lib", {"a.doc"});
    docshelf::MoveFolderRecords(env.Store(), Q(l.FolderId("")), "/lib");
    std::u16string path;
    env.Store()->GetFolderPathByID(l.FolderId(""), path, true);
    EXPECT_EQ(kbfixture::N(path), "/lib");
    // The query returns the parent's id itself and not a number of rows: 0 means that the folder
    // has no parent record.
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT ParentFolderID FROM Folder WHERE FolderID = ?",
                        {(long long)std::stoll(kbfixture::N(l.FolderId("")))}),
              0);
}

}  // namespace
