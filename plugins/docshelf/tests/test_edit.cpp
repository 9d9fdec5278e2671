// The folder view's menus, renaming in place, deleting to the trash and folder commands.
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include <filesystem>

#include "ShelfFixture.h"
#include "docshelf/Trash.h"
#include "global/DBProcess.h"

namespace fs = std::filesystem;
using namespace shelftest;
using docshelf::CQZPanel;

namespace {


// Flattens a menu into its command ids in order, with 0 for a separator, so that a whole menu
// compares as one vector. A null menu gives an empty vector.
std::vector<int> Ids(QMenu* menu) {
    std::vector<int> out;
    if (!menu) return out;
    for (QAction* a : menu->actions()) out.push_back(a->isSeparator() ? 0 : a->data().toInt());
    return out;
}

// Drives the panel the way a user would, but with direct calls and events: Pick() chooses the
// item, handleCommand() starts a command on it, and Key() or FocusOut() ends an edit in the rename
// box.
class EditTest : public ShelfTest {
protected:
    // A test that opens more than one library in the same environment passes a different topName
    // each time. The top folder is refreshed last, so its children can be looked up right after
    // the call.
    void Open(const std::vector<std::string>& entries, const std::string& topName = "lib") {
        lib = std::make_unique<kbfixture::Library>(env, topName, entries);
        MakePanel();
        panel->show();
        Rebuild();
        top = Child(Root(), QString::fromStdString(topName));
        panel->RefreshFolderItem(top);
    }
    // Picks an item as a right click does, without a menu.
    void Pick(QTreeWidgetItem* item) {
        // handleCommand() takes no item, so the pick decides what the next command works on. It
        // stays in force for several commands, and the tests often pick once and then run a few in
        // a row.
        panel->Tree().setCurrentItem(item);
        panel->OnRightClick(item);
    }
    // The event goes straight to the target, so the result does not depend on which widget has the
    // keyboard focus.
    void Key(QObject* target, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
    }
    // Losing the focus commits the text in the rename box, just as Enter does. The two differ on
    // an empty name, where the focus loss closes the box and Enter keeps it open.
    void FocusOut() {
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(panel->RenameBox(), &out);
    }
    // A folder in the trash counts as one entry, whatever it holds.
    size_t TrashCount() { return docshelf::Trash().Entries().size(); }

    std::unique_ptr<kbfixture::Library> lib;
    QTreeWidgetItem* top = nullptr;
};

// The ids are compared in order, separators included. The top folder's menu begins with 33000,
// which a sub-folder's lacks, and the sub-folder's ends with 32841, which the top folder's lacks.
TEST_F(EditTest, MenusByKindAndParent) {
    Open({"a.doc", "sub/"});
    QTreeWidgetItem* sub = Child(top, "sub");
    panel->RefreshFolderItem(sub);
    ASSERT_NE(sub, nullptr);
    struct Case {
        QTreeWidgetItem* item;
        std::vector<int> ids;
    } cases[] = {
        {Child(top, "a.doc"), {32846, 32847, 32855, 0, 32848, 32774, 0, 32854, 32844, 32845}},
        {top, {33000, 32843, 32858, 0, 32830, 32842}},
        {sub, {32843, 32858, 0, 32830, 32842, 32841}},
        {panel->RecycleRoot(), {32821, 32822}},
        {Root(), {}},
        {panel->TagRoot(), {}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QMenu> menu = panel->buildMenu(c.item);
        EXPECT_EQ(Ids(menu.get()), c.ids) << c.item->text(0).toStdString();
        // Ids() cannot tell a null menu from an empty one, so this checks that the roots without
        // commands get no menu object at all.
        EXPECT_EQ(menu == nullptr, c.ids.empty());
    }
    std::unique_ptr<QMenu> fileMenu = panel->buildMenu(Child(top, "a.doc"));
    EXPECT_EQ(fileMenu->actions().at(0)->text(), docshelf::Text("webpane.menu.open"));
    Pick(top);
    // The count rises only when a menu is really shown: the top folder makes it 1, and the root,
    // which has no menu, leaves it there.
    EXPECT_EQ(menusTracked, 1);
    Pick(Root());
    EXPECT_EQ(menusTracked, 1);
}

// Each text is tried with both ways of committing, and all four rounds must end in "b.doc": "b"
// gets the old extension back, and "b.doc" must not become "b.doc.doc".
TEST_F(EditTest, RenamingADocumentKeepsItsExtensionOnce) {
    struct Case {
        const char* text;
        bool enter;
    } cases[] = {{"b", false}, {"b.doc", false}, {"b.doc", true}, {"b", true}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.enter ? " enter" : " focus"));
        // The rounds share one environment, so each builds a new panel and a library of its own,
        // lib1 to lib4, and cannot pick up records of the round before.
        lib.reset();
        panel.reset();
        Open({"a.doc"}, "lib" + std::to_string(++round));
        // The id is read while the record still has its old name. Asking for the name by this id
        // at the end shows that the same record was renamed and not replaced by a new one.
        std::u16string id = lib->DocId("a.doc");
        QTreeWidgetItem* a = Child(top, "a.doc");
        Pick(a);
        ASSERT_TRUE(panel->handleCommand(CQZPanel::kCmdRenameDoc));
        ASSERT_TRUE(panel->Renaming());
        EXPECT_TRUE(panel->RenameBox()->isVisible());
        EXPECT_EQ(panel->RenameBox()->text(), "a");
        // The box is 5 pixels wider than the item's caption rectangle.
        EXPECT_EQ(panel->RenameBox()->width(), panel->Tree().visualItemRect(a).width() + 5);
        panel->RenameBox()->setText(c.text);
        if (c.enter)
            Key(panel->RenameBox(), Qt::Key_Return);
        else
            FocusOut();
        EXPECT_FALSE(panel->Renaming());
        EXPECT_FALSE(panel->RenameBox()->isVisible());
        // A rename has to reach three places, the tree caption, the file on disk and the stored
        // record, and each is checked.
        EXPECT_EQ(a->text(0), "b.doc");
        EXPECT_TRUE(fs::exists(lib->Path("b.doc")));
        EXPECT_FALSE(fs::exists(lib->Path("a.doc")));
        EXPECT_EQ(kbfixture::N(env.Store()->GetDocNameByID(id)), "b.doc");
    }
}

// One document goes through several refusals in a row. Where the box stays open after one, the
// next step types straight into it without a new command.
TEST_F(EditTest, RenameRefusalsReopenTheBox) {
    Open({"a.doc", "c.doc", "r.txt", "sub/", "sub/x.doc"});
    QTreeWidgetItem* a = Child(top, "a.doc");
    // Empty text: the message of the kind; focus loss closes the box, Enter keeps it.
    Pick(a);
    panel->handleCommand(CQZPanel::kCmdRenameDoc);
    panel->RenameBox()->clear();
    Key(panel->RenameBox(), Qt::Key_Return);
    EXPECT_EQ(prompter.messages.back(), "docshelf.msg.filenamenull");
    EXPECT_TRUE(panel->RenameBox()->isVisible());
    FocusOut();
    EXPECT_FALSE(panel->RenameBox()->isVisible());
    // A name with "/" is refused and the box comes back split as a document.
    panel->handleCommand(CQZPanel::kCmdRenameDoc);
    panel->RenameBox()->setText("x/y");
    FocusOut();
    EXPECT_EQ(prompter.messages.back(), "docshelf.msg.invalidname");
    // After the refusal the edit is still running, and the box shows "a" again: the old caption
    // "a.doc" without its extension, not the rejected text.
    EXPECT_TRUE(panel->Renaming());
    EXPECT_EQ(panel->RenameBox()->text(), "a");
    EXPECT_TRUE(fs::exists(lib->Path("a.doc")));
    // A taken name fails on disk and reopens the box with the old name.
    panel->RenameBox()->setText("c");
    // The typed "c" becomes "c.doc" with the kept extension, and that file already exists in the
    // library.
    FocusOut();
    EXPECT_TRUE(panel->Renaming());
    EXPECT_EQ(panel->RenameBox()->text(), "a");
    EXPECT_EQ(a->text(0), "a.doc");
    // Delete typed in the box stays the box's.
    Key(panel->RenameBox(), Qt::Key_Delete);
    // On the tree the same key moves the picked document to the trash, so the box has to keep the
    // key to itself while a name is being edited.
    EXPECT_TRUE(fs::exists(lib->Path("a.doc")));
    EXPECT_EQ(TrashCount(), 0u);
    Key(panel->RenameBox(), Qt::Key_Escape);
    EXPECT_FALSE(panel->Renaming());
    EXPECT_FALSE(panel->RenameBox()->isVisible());
    // A caption without ".": the whole caption is the name, nothing is kept as extension.
    QTreeWidgetItem* readme = Child(top, "r.txt");
    // Only the caption is changed, the file is still r.txt. The split goes by the caption, so no
    // ".txt" is kept and the file ends up as plain "NOTES".
    readme->setText(0, "README");
    Pick(readme);
    panel->handleCommand(CQZPanel::kCmdRenameDoc);
    EXPECT_EQ(panel->RenameBox()->text(), "README");
    panel->RenameBox()->setText("NOTES");
    FocusOut();
    EXPECT_EQ(readme->text(0), "NOTES");
    EXPECT_TRUE(fs::exists(lib->Path("NOTES")));
    // Folder: the empty-name message of a folder; an unchanged name changes nothing.
    QTreeWidgetItem* sub = Child(top, "sub");
    Pick(sub);
    panel->handleCommand(CQZPanel::kCmdRenameFolder);
    EXPECT_EQ(panel->RenameBox()->text(), "sub");
    panel->RenameBox()->clear();
    FocusOut();
    EXPECT_EQ(prompter.messages.back(), "docshelf.msg.foldernamenull");
    // The focus loss has closed the box after the message, so the command is needed again. The box
    // then holds "sub" unchanged, and committing that just closes it.
    panel->handleCommand(CQZPanel::kCmdRenameFolder);
    FocusOut();
    EXPECT_FALSE(panel->RenameBox()->isVisible());
    EXPECT_TRUE(fs::exists(lib->Path("sub")));
}

// The ids are taken before the rename, and the paths are asked for by id afterwards. Documents at
// any depth must follow: sub/deep/y.doc becomes moved/deep/y.doc.
TEST_F(EditTest, ARenamedFolderKeepsItsDocuments) {
    Open({"sub/", "sub/deep/", "sub/deep/y.doc", "sub/x.doc"});
    std::u16string xId = lib->DocId("sub/x.doc"), yId = lib->DocId("sub/deep/y.doc");
    QTreeWidgetItem* sub = Child(top, "sub");
    Pick(sub);
    panel->handleCommand(CQZPanel::kCmdRenameFolder);
    panel->RenameBox()->setText("moved");
    FocusOut();
    EXPECT_EQ(sub->text(0), "moved");
    EXPECT_TRUE(fs::is_directory(lib->Path("moved")));
    std::string x = kbfixture::N(env.Store()->GetDocURLByDocID(xId, true));
    std::string y = kbfixture::N(env.Store()->GetDocURLByDocID(yId, true));
    EXPECT_EQ(x, lib->Path("moved/x.doc"));
    EXPECT_EQ(y, lib->Path("moved/deep/y.doc"));
    EXPECT_TRUE(fs::exists(y));
    // The folder gone on disk: the message, the box again.
    fs::rename(lib->Path("moved"), lib->Path("elsewhere"));
    // The folder was moved on disk without the panel's knowledge, so its item and the pick still
    // stand and the command opens the box as usual. The refusal comes only when the new name is
    // committed.
    panel->handleCommand(CQZPanel::kCmdRenameFolder);
    panel->RenameBox()->setText("again");
    FocusOut();
    EXPECT_EQ(prompter.messages.back(), "docshelf.msg.notfindfolder");
    EXPECT_TRUE(panel->Renaming());
}

// The prompter's answer stands in for the user's Yes or No. It stays at Yes after the first
// refusal, so all later deletions go through.
TEST_F(EditTest, DeletingDocumentsAndFoldersGoesToTheTrash) {
    Open({"a.doc", "b.doc", "sub/", "sub/x.doc"});
    EXPECT_FALSE(panel->TrashIconFull());
    Pick(Child(top, "a.doc"));
    // No: nothing moves.
    prompter.answer = false;
    panel->handleCommand(CQZPanel::kCmdDeleteDoc);
    EXPECT_TRUE(fs::exists(lib->Path("a.doc")));
    EXPECT_NE(Child(top, "a.doc"), nullptr);
    prompter.answer = true;
    // The Delete key on a document.
    Key(&panel->Tree(), Qt::Key_Delete);
    EXPECT_FALSE(fs::exists(lib->Path("a.doc")));
    EXPECT_EQ(Child(top, "a.doc"), nullptr);
    EXPECT_EQ(Captions(panel->RecycleRoot()), std::vector<std::string>{"a.doc"});
    EXPECT_TRUE(panel->TrashIconFull());
    EXPECT_TRUE(fs::exists(TrashDir() + "/files/a.doc"));
    // A file already gone: the message, the record goes, the trash stays as it was.
    fs::remove(lib->Path("b.doc"));
    Pick(Child(top, "b.doc"));
    panel->handleCommand(CQZPanel::kCmdDeleteDoc);
    EXPECT_EQ(prompter.messages.back(), "该文件已经不存在!");
    EXPECT_EQ(Child(top, "b.doc"), nullptr);
    EXPECT_EQ(env.Store()->GetDocNameByID(lib->DocId("b.doc")), u"");
    // There was no file to move, so the count is still the 1 from a.doc, although the item has
    // left the tree.
    EXPECT_EQ(TrashCount(), 1u);
    // A folder.
    QTreeWidgetItem* sub = Child(top, "sub");
    Pick(sub);
    panel->handleCommand(CQZPanel::kCmdDeleteFolder);
    EXPECT_FALSE(fs::exists(lib->Path("sub")));
    EXPECT_EQ(Child(top, "sub"), nullptr);
    // The folder goes as a whole: 1 + 1 = 2, with no separate entry for the x.doc inside it.
    EXPECT_EQ(TrashCount(), 2u);
}

TEST_F(EditTest, NewFolderNamesOpenFolderAndStopMonitoring) {
    Open({"a.doc"});
    // The expected name is put together from the same text resources, so the test holds in any
    // interface language.
    QString base = docshelf::Text("docshelf.create") + docshelf::Text("docshelf.folder");
    Pick(top);
    panel->handleCommand(CQZPanel::kCmdNewFolder);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(lib->Path()) + "/" + base).isDir());
    // The top folder is still the picked one, so the three folders are made side by side. The
    // first has no number and the count starts at 2.
    panel->handleCommand(CQZPanel::kCmdNewFolder);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(lib->Path()) + "/" + base + "(2)").isDir());
    panel->handleCommand(CQZPanel::kCmdNewFolder);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(lib->Path()) + "/" + base + "(3)").isDir());

    panel->handleCommand(CQZPanel::kCmdIntoFolder);
    // The full comparison also shows that creating the folders opened nothing on the desktop.
    EXPECT_EQ(desktop.opened, std::vector<std::string>{lib->Path()});

    Pick(top);
    panel->handleCommand(CQZPanel::kCmdStopMonitor);
    EXPECT_EQ(Child(Root(), "lib"), nullptr);
}

}  // namespace
