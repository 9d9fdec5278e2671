// Drags of tree items onto library folders, dropped files, and the auto-scroll.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include "ShelfFixture.h"
#include "global/DBProcess.h"

namespace fs = std::filesystem;
using namespace shelftest;
using docshelf::CQZPanel;
using docshelf::DropCase;

namespace {

// Every row starts from a fresh DropCase and differs from the allowed one in one respect, so a
// failing row points at a single rule. The row's text is printed with the failure.
TEST(DropRules, IsDropAllowed) {
    struct Row {
        const char* what;
        DropCase c;
        bool allowed;
    };
    // The baseline is the one allowed case: targetIsLibraryFolder set and the other flags left at
    // their defaults. Parent, own and self each add one flag to it, which shows that each of these
    // flags alone is enough to refuse.
    auto folder = [] {
        DropCase c;
        c.targetIsLibraryFolder = true;
        return c;
    };
    // Here root and tag set no flag at all, so the function gets the same input for both and
    // refuses them for not being a library folder.
    DropCase parent = folder(), file = {}, root = {}, own = folder(), tag = {}, self = folder();
    parent.targetIsParent = true;
    file.targetIsFile = true;
    own.targetInOwnSubtree = true;
    self.targetIsDragged = true;
    const Row rows[] = {
        {"another library folder", folder(), true}, {"the parent", parent, false}, {"a file", file, false},
        {"the library root", root, false},         {"its own subtree", own, false}, {"a tag", tag, false},
        {"itself", self, false},
    };
    for (const Row& r : rows) EXPECT_EQ(docshelf::IsDropAllowed(r.c), r.allowed) << r.what;
}

// The step is the number of ticks per scrolled line, so a smaller step scrolls faster. It falls
// from 6 inside the band to 4 at 30 pixels outside the edge and stays at 1 from 90 pixels on,
// never 0.
TEST(DropRules, ScrollStepsAtBothEdges) {
    struct Row {
        int y, direction, step;
    };
    // Viewport 0..300: bands of 10 pixels inside each edge.
    const Row rows[] = {{150, 0, 0}, {5, -1, 6}, {-30, -1, 4}, {-90, -1, 1}, {-400, -1, 1},
                        {295, 1, 6}, {330, 1, 4}, {390, 1, 1}, {11, 0, 0}, {289, 0, 0}};
    // The rows mirror each other around the viewport: 5 and 295, -30 and 330, -90 and 390 give the
    // same step with opposite directions. 11 and 289 lie just past the 10-pixel bands and must not
    // scroll.
    for (const Row& r : rows) {
        docshelf::ScrollStep s = docshelf::ScrollStepAt(r.y, 0, 300);
        EXPECT_EQ(s.direction, r.direction) << r.y;
        EXPECT_EQ(s.step, r.step) << r.y;
    }
}

// Open() builds a small library with its panel and leaves top, one and two pointing at tree items.
// After a rebuild the tests look items up again instead of using these pointers.
class DndTest : public ShelfTest {
protected:
    // The order matters: the library must exist before the panel is filled, and a folder item is
    // refreshed before its children are looked up. That is why top is refreshed before one and two
    // are fetched, and these two before a test asks for "deep" or "b.txt".
    void Open() {
        lib = std::make_unique<kbfixture::Library>(env, "lib",
                                                  std::vector<std::string>{"a.txt", "one/", "one/deep/", "two/", "two/b.txt"});
        MakePanel();
        panel->show();
        Rebuild();
        top = Child(Root(), "lib");
        panel->RefreshFolderItem(top);
        one = Child(top, "one");
        two = Child(top, "two");
        panel->RefreshFolderItem(one);
        panel->RefreshFolderItem(two);
    }
    // The number that identifies an item in a drag. DropItem() takes it as it is, and the mime
    // data carries it as decimal text.
    uint32_t Key(QTreeWidgetItem* item) { return item->data(0, docshelf::kKeyRole).toUInt(); }
    std::unique_ptr<kbfixture::Library> lib;
    QTreeWidgetItem *top = nullptr, *one = nullptr, *two = nullptr;
};

// The clock is the fixture's `now`, so the limit is tested exactly: 59 after the press is refused,
// 59 + 1 = 60 is allowed.
TEST_F(DndTest, ADragBeginsOnlySixtyMillisecondsAfterThePress) {
    Open();
    docshelf::CTreeCtrlEx& tree = panel->Tree();
    tree.NotePress();
    now += 59;
    EXPECT_FALSE(tree.CanBeginDrag(Child(top, "a.txt")));
    now += 1;
    EXPECT_TRUE(tree.CanBeginDrag(Child(top, "a.txt")));
    // No QDrag takes the mime data over here, so the test has to own and free it.
    std::unique_ptr<QMimeData> mime(tree.ItemMime(Child(top, "a.txt")));
    EXPECT_EQ(mime->data(docshelf::kItemMime), QByteArray::number(Key(Child(top, "a.txt"))));
}

// The steps build on each other: a.txt ends up in "one" and "deep" in "two", and later steps look
// for them there. Accepted moves are checked on disk, and the file's move in the tree as well.
TEST_F(DndTest, FilesAndFoldersMoveOnDiskAndRefusedMovesStay) {
    Open();
    docshelf::CTreeCtrlEx& tree = panel->Tree();
    // A folder onto its own sub-folder.
    EXPECT_FALSE(tree.DropItem(Key(one), Child(one, "deep")));
    EXPECT_TRUE(fs::is_directory(lib->Path("one/deep")));
    // A file into another folder.
    EXPECT_TRUE(tree.DropItem(Key(Child(top, "a.txt")), one));
    EXPECT_TRUE(fs::exists(lib->Path("one/a.txt")));
    EXPECT_FALSE(fs::exists(lib->Path("a.txt")));
    // The tree follows the move without a rebuild: the item has left its old parent, stands under
    // the new one and is current.
    EXPECT_EQ(Child(top, "a.txt"), nullptr);
    ASSERT_NE(Child(one, "a.txt"), nullptr);
    EXPECT_EQ(tree.currentItem(), Child(one, "a.txt"));
    // A folder into another folder.
    EXPECT_TRUE(tree.DropItem(Key(Child(one, "deep")), two));
    EXPECT_TRUE(fs::is_directory(lib->Path("two/deep")));
    EXPECT_FALSE(fs::exists(lib->Path("one/deep")));
    // Onto its own parent, a file, the root, a tag: refused, the dragged item selected again.
    QTreeWidgetItem* b = Child(two, "b.txt");
    // The file among the targets is the dragged b.txt itself. The loop can reuse b throughout
    // because a refused drop leaves its item in place.
    for (QTreeWidgetItem* target : {two, Child(two, "b.txt"), Root(), panel->TagRoot()}) {
        EXPECT_FALSE(tree.DropItem(Key(b), target));
        EXPECT_EQ(tree.currentItem(), b);
        EXPECT_TRUE(fs::exists(lib->Path("two/b.txt")));
    }
    // A name the target holds already: the move is refused and nothing changes.
    std::ofstream(lib->Path("one/b.txt")) << "there";
    one = Child(top, "one");
    // The file in the way was written straight to disk with no refresh of the tree, so this covers
    // a name clash that the tree was not told about.
    EXPECT_FALSE(tree.DropItem(Key(Child(two, "b.txt")), one));
    EXPECT_TRUE(fs::exists(lib->Path("two/b.txt")));
    EXPECT_NE(Child(two, "b.txt"), nullptr);
    // An item of a tag (not directly in a library folder) is not moved.
    ASSERT_TRUE(env.TagDoc(lib->DocId("two/b.txt"), {u"t"}));
    // Rebuilds keep a minimum gap on the test clock, so time is moved on before asking for another
    // one.
    now += 5000;
    Rebuild();
    // The test put one tag on one document, so the first child at each of the three levels leads
    // to that document's item.
    QTreeWidgetItem* tagged = panel->TagRoot()->child(0)->child(0)->child(0);
    top = Child(Root(), "lib");
    panel->RefreshFolderItem(top);
    EXPECT_FALSE(tree.DropItem(Key(tagged), Child(top, "one")));
    EXPECT_TRUE(fs::exists(lib->Path("two/b.txt")));
}

// The key and the target folder are the same pair that DropItem() accepts in the test above. What
// differs is that the events are made by hand, outside a running QDrag, and so have no source
// widget.
TEST_F(DndTest, ItemDropsFromAnotherSourceAreRefused) {
    Open();
    docshelf::CTreeCtrlEx& tree = panel->Tree();
    QMimeData mime;
    mime.setData(docshelf::kItemMime, QByteArray::number(Key(Child(top, "a.txt"))));
    // visualItemRect() gives viewport coordinates, which is why the events go to the viewport and
    // not to the tree widget.
    QPoint at = tree.visualItemRect(one).center();
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree.viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree.viewport(), &drop);
    EXPECT_TRUE(fs::exists(lib->Path("a.txt")));
    EXPECT_FALSE(drop.isAccepted());
}

TEST_F(DndTest, DroppedPathsGoIntoFoldersAndFoldersOnTheRootAreImported) {
    Open();
    docshelf::CTreeCtrlEx& tree = panel->Tree();
    std::vector<std::string> imported;
    // The import is replaced by a recorder, so the test sees which paths would be imported and
    // when.
    tree.SetFolderImport([&](const QString& path, QWidget*) { imported.push_back(path.toStdString()); });
    std::string outside = env.FilesRoot() + "/outside";
    fs::create_directories(outside + "/newdir");
    std::ofstream(outside + "/f.txt") << "f";
    std::ofstream(outside + "/g.txt") << "g";
    std::ofstream(outside + "/h.txt") << "h";
    // Sends the enter event and then the drop, as Qt does in a real drag. Both are delivered
    // synchronously, so the mime data on the stack lives long enough.
    auto drop = [&](QTreeWidgetItem* item, std::vector<QUrl> urls) {
        QMimeData mime;
        mime.setUrls(QList<QUrl>(urls.begin(), urls.end()));
        QPoint at = tree.visualItemRect(item).center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &enter);
        QDropEvent e(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &e);
    };
    auto local = [](const std::string& p) { return QUrl::fromLocalFile(QString::fromStdString(p)); };

    // A folder and a file on the root: the folder is imported after the drop, the file ignored.
    drop(Root(), {local(outside + "/newdir"), local(outside + "/f.txt")});
    EXPECT_TRUE(imported.empty()) << "not inside the drop";
    // The import waits as a posted event of the tree. Delivering the tree's posted events runs it,
    // and of the two dropped paths only the directory arrives.
    QCoreApplication::sendPostedEvents(&tree);
    EXPECT_EQ(imported, std::vector<std::string>{outside + "/newdir"});
    EXPECT_TRUE(fs::exists(outside + "/f.txt"));
    EXPECT_FALSE(tree.DragFlag());

    // A file on a folder moves into it; on a file item it goes to that item's folder.
    drop(one, {local(outside + "/f.txt")});
    EXPECT_TRUE(fs::exists(lib->Path("one/f.txt")));
    drop(Child(two, "b.txt"), {local(outside + "/g.txt")});
    EXPECT_TRUE(fs::exists(lib->Path("two/g.txt")));

    // Tags, the trash and remote addresses: nothing happens.
    drop(panel->TagRoot(), {local(outside + "/h.txt")});
    drop(panel->RecycleRoot(), {local(outside + "/h.txt")});
    drop(one, {QUrl("http://127.0.0.1:9/h.txt")});
    EXPECT_TRUE(fs::exists(outside + "/h.txt"));
    // A path that does not exist.
    drop(one, {local(outside + "/none.txt")});
    EXPECT_FALSE(fs::exists(lib->Path("one/none.txt")));
}

// Eighty files in a panel 200 pixels high leave plenty of room to scroll. The numbers start at 100
// so that all names have the same length.
TEST_F(DndTest, TheAutoScrollMovesOneLinePerStep) {
    std::vector<std::string> many;
    for (int i = 0; i < 80; ++i) many.push_back("f" + std::to_string(100 + i) + ".txt");
    lib = std::make_unique<kbfixture::Library>(env, "lib", many);
    MakePanel();
    panel->resize(240, 200);
    panel->show();
    Rebuild();
    panel->RefreshFolderItem(Child(Root(), "lib"));
    // The pending layout has to run before the viewport height and the scroll bar value are read.
    QApplication::processEvents();
    docshelf::CTreeCtrlEx& tree = panel->Tree();
    int bottom = tree.viewport()->height();
    int start = tree.verticalScrollBar()->value();
    // Each loop runs a multiple of its step, so it ends on a whole line: 12 / 6 = 2 lines down,
    // then 12 / 1 = 12 more to 14, then 4 / 4 = 1 line up to 13.
    for (int i = 0; i < 12; ++i) tree.ScrollTick(QPoint(50, bottom - 5));  // the band: every 6th tick
    EXPECT_EQ(tree.verticalScrollBar()->value(), start + 2);
    for (int i = 0; i < 12; ++i) tree.ScrollTick(QPoint(50, bottom + 90));  // far below: every tick
    EXPECT_EQ(tree.verticalScrollBar()->value(), start + 14);
    for (int i = 0; i < 4; ++i) tree.ScrollTick(QPoint(50, -30));  // 30 above the top: every 4th
    EXPECT_EQ(tree.verticalScrollBar()->value(), start + 13);
}

}  // namespace
