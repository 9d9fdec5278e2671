// The label and file-type views.
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include <filesystem>
#include <fstream>

#include "ShelfFixture.h"
#include "docshelf/FolderSync.h"
#include "docshelf/LabelPanel.h"
#include "docshelf/TypeFilePanel.h"
#include "global/DBProcess.h"

namespace fs = std::filesystem;
using namespace shelftest;
using docshelf::CLabelPanel;
using docshelf::CShelfListView;
using docshelf::CTypeFilePanel;

namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
std::u16string U16(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }

// Shared by the two views, which offer the same calls for trees, menus and renaming. view is a
// member here and env belongs to the base class, so the view is destroyed before the store it was
// given.
template <class View>
class ViewTest : public ShelfTest {
protected:
    void Make() {
        view = std::make_unique<View>();
        view->SetStore(env.Store());
        // The tracker stands in for showing the menu, which would wait for a user. The comma
        // expression counts the call and returns 0, so no command is chosen from the menu.
        view->SetMenuTracker([this](QMenu&, const QPoint&) { return ++menusTracked, 0; });
        // Click works with positions on the screen, so the tree needs a size and has to be shown
        // before items have a place.
        view->resize(240, 400);
        view->show();
    }
    void Pick(QTreeWidgetItem* item) {
        view->Tree().setCurrentItem(item);
        view->OnRightClick(item);
    }
    // Qt gives no usable rectangle for an item under a closed parent, so the parents must be open
    // before an item is clicked.
    void Click(QTreeWidgetItem* item) { view->OnClick(view->Tree().visualItemRect(item).center()); }
    QTreeWidgetItem* Top(int i) { return view->Tree().topLevelItem(i); }
    std::string KindOf(QTreeWidgetItem* item) {
        QString kind, id;
        view->ItemKindAndId(item, kind, id);
        return (kind + "~*" + id).toStdString();
    }
    // The new name is committed by the box losing focus, so the event is sent to it directly and
    // the test needs no real focus change.
    void Rename(QTreeWidgetItem* item, int cmd, const QString& text) {
        Pick(item);
        view->handleCommand(cmd);
        view->RenameBox()->setText(text);
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(view->RenameBox(), &out);
    }
    // The four built-in marks a new library has, ids 1 to 4.
    void Marks() {
        // The ids are joined to one text, "1234", which is read as a number. A single count query
        // thus checks that there are four marks and what their ids are.
        ASSERT_EQ(env.Count(CDBProcess::kQz, "SELECT group_concat(MarkID, '') FROM (SELECT MarkID FROM Mark ORDER BY MarkID)"),
                  1234);
    }
    std::unique_ptr<View> view;
    std::unique_ptr<kbfixture::Library> lib;
};

using LabelTest = ViewTest<CLabelPanel>;
using TypeTest = ViewTest<CTypeFilePanel>;

TEST_F(LabelTest, MarksWithCountsAndTheFilter) {
    Marks();
    lib = std::make_unique<kbfixture::Library>(env, "lib", std::vector<std::string>{"a.doc", "b.txt"});
    // The marks are a comma-separated list of ids. a.doc carries 1 and 3, b.txt carries 1, which
    // gives the labels "(2)" for the first mark and "(1)" for the third. A mark without documents
    // shows "()", not "(0)".
    ASSERT_TRUE(env.Store()->SaveMarkInfo(lib->DocId("a.doc"), u"1,3", u""));
    ASSERT_TRUE(env.Store()->SaveMarkInfo(lib->DocId("b.txt"), u"1", u""));
    int own = env.AddMark(u"mine");
    int site = env.AddSite(u"site one", u"http://localhost/one");
    // The site is stored with mark 2 through the same call as a document, by its own id. Under the
    // starting filter it is neither listed nor counted.
    ASSERT_TRUE(env.Store()->SaveMarkInfo(Q(kbfixture::U(std::to_string(site))).toStdU16String(), u"2", u""));
    Make();
    view->RebuildLabelTree();
    ASSERT_GE(view->Tree().topLevelItemCount(), 5);
    EXPECT_EQ(Top(0)->text(0), docshelf::Text("label.state.writing") + "(2)");
    EXPECT_EQ(Top(1)->text(0), docshelf::Text("label.state.needread") + "()");
    EXPECT_EQ(Top(2)->text(0), docshelf::Text("label.state.important") + "(1)");
    EXPECT_EQ(Top(3)->text(0), docshelf::Text("label.state.urgent") + "()");
    QTreeWidgetItem* mine = nullptr;
    // The new mark is found by its id, so the test does not depend on where it stands among the
    // others.
    for (int i = 0; i < view->Tree().topLevelItemCount(); ++i)
        if (KindOf(Top(i)) == "Label~*" + std::to_string(own)) mine = Top(i);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->text(0), "mine()");
    EXPECT_EQ(Captions(Top(0)), (std::vector<std::string>{"a.doc", "b.txt"}));
    EXPECT_EQ(KindOf(Top(0)->child(0)), "File~*" + kbfixture::N(lib->DocId("a.doc")));
    // Filter 1 (the start): no sites; the hidden box's signal switches.
    EXPECT_FALSE(view->FilterBox()->isVisible());
    EXPECT_EQ(view->Filter(), 1);
    EXPECT_EQ(Top(1)->childCount(), 0);
    // Index 2 shows sites without documents, and index 0 shows both. The tree is filled again by
    // the box's signal, with no rebuild called here.
    view->FilterBox()->setCurrentIndex(2);
    EXPECT_EQ(view->Filter(), 2);
    EXPECT_EQ(Captions(Top(1)), std::vector<std::string>{"site one"});
    EXPECT_EQ(Top(0)->childCount(), 0);
    view->FilterBox()->setCurrentIndex(0);
    EXPECT_EQ(Captions(Top(1)), std::vector<std::string>{"site one"});
    EXPECT_EQ(Top(0)->childCount(), 2);
    // A childless mark toggles its icon only.
    QTreeWidgetItem* urgent = Top(3);
    // The starting state is read, not assumed: two clicks must change it and bring it back.
    bool open = view->IsGroupOpenIcon(urgent);
    Click(urgent);
    EXPECT_NE(view->IsGroupOpenIcon(urgent), open);
    Click(urgent);
    EXPECT_EQ(view->IsGroupOpenIcon(urgent), open);
    // A mark with children closes and opens.
    Click(Top(0));
    EXPECT_FALSE(Top(0)->isExpanded());
    EXPECT_FALSE(view->IsGroupOpenIcon(Top(0)));
}

TEST_F(LabelTest, ClicksCommandsRenameAndDelete) {
    Marks();
    lib = std::make_unique<kbfixture::Library>(env, "lib", std::vector<std::string>{"a.txt", "b.txt"});
    std::u16string a = lib->DocId("a.txt");
    ASSERT_TRUE(env.Store()->SaveMarkInfo(a, u"1", u""));
    ASSERT_TRUE(env.Store()->SaveMarkInfo(lib->DocId("b.txt"), u"1", u""));
    std::vector<std::string> calls;
    // The window made here writes its calls to the list, so an empty list means that no pop-up was
    // shown.
    docshelf::SetInfoWindowBinding({nullptr, [&] { return new RecInfo(&calls, "own"); }});
    Make();
    view->RebuildLabelTree();
    ASSERT_NE(Top(0), nullptr);
    ASSERT_EQ(Top(0)->childCount(), 2);
    QTreeWidgetItem* item = Top(0)->child(0);
    // A click, then a double click before the timer: opened, no pop-up.
    Click(item);
    EXPECT_TRUE(view->TimerActive(CLabelPanel::kTimerInfoShow));
    view->Tree().setCurrentItem(item);
    EXPECT_EQ(view->OnDoubleClick(), 1);
    // The handler is run by hand after the double click, as if the timer had been late. It must
    // still show nothing, or the pop-up would cover the document just opened.
    view->OnTimer(CLabelPanel::kTimerInfoShow);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(desktop.opened, std::vector<std::string>{lib->Path("a.txt")});
    // A click alone shows it after the timer, beside the panel.
    Click(item);
    view->OnTimer(CLabelPanel::kTimerInfoShow);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "own:SetShowInfo 0," + kbfixture::N(a) + "," + lib->Path("a.txt"));
    EXPECT_TRUE(view->TimerActive(CLabelPanel::kTimerInfoCheck));
    // One pass of the check ends its own timer and clears the shared info window.
    view->OnTimer(CLabelPanel::kTimerInfoCheck);
    EXPECT_FALSE(view->TimerActive(CLabelPanel::kTimerInfoCheck));
    EXPECT_EQ(docshelf::State().info, nullptr);
    // Copies: the plain name and 2 taken, the copy is numbered 3.
    QString copy = docshelf::Text("docshelf.copy");
    std::ofstream(lib->Path("") + "/" + copy.toStdString() + "a.txt") << "c";
    // With the plain name and number 2 both taken, the search for a free name goes on to 3. The
    // number stands between the prefix and the file name.
    std::ofstream(lib->Path("") + "/" + copy.toStdString() + "2a.txt") << "c";
    Pick(Top(0)->child(0));
    view->handleCommand(CShelfListView::kCmdCopy);
    EXPECT_TRUE(fs::exists(lib->Path("") + "/" + copy.toStdString() + "3a.txt"));
    // Rename: file and record, then a rebuilt tree; unchanged also rebuilds.
    Rename(Top(0)->child(0), CShelfListView::kCmdRenameDoc, "c");
    EXPECT_TRUE(fs::exists(lib->Path("c.txt")));
    EXPECT_EQ(kbfixture::N(env.Store()->GetDocNameByID(a)), "c.txt");
    EXPECT_EQ(Captions(Top(0)), (std::vector<std::string>{"b.txt", "c.txt"}));
    uint32_t before = view->ItemCounter();
    // The renamed file now sorts after b.txt, so child 1 is c.txt, and typing "c" again leaves its
    // name as it is.
    Rename(Top(0)->child(1), CShelfListView::kCmdRenameDoc, "c");
    EXPECT_EQ(view->ItemCounter(), before);
    EXPECT_FALSE(view->RenameBox()->isVisible());
    // Delete, through the key, after the question.
    Pick(Top(0)->child(0));
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // The key goes to the tree, not to handleCommand, so this covers the tree's key handling as
    // well as the delete itself.
    QCoreApplication::sendEvent(&view->Tree(), &del);
    EXPECT_FALSE(fs::exists(lib->Path("b.txt")));
    EXPECT_EQ(Captions(Top(0)), std::vector<std::string>{"c.txt"});
    EXPECT_NE(view->buildMenu(Top(0)->child(0)), nullptr);
    EXPECT_EQ(view->buildMenu(Top(0)), nullptr);
}

TEST_F(TypeTest, KindsFoldersAndDocuments) {
    lib = std::make_unique<kbfixture::Library>(
        env, "lib", std::vector<std::string>{"top.doc", "pics/", "pics/p.png", "deep/", "deep/er/", "deep/er/d.doc",
                                             "gone/", "gone/g.doc", "report.tmp.doc"});
    CDBBase& raw = env.Raw(CDBProcess::kQz);
    // The totals are replaced by known rows, so the labels do not depend on what the library
    // counted.
    raw.ExecuteSql("DELETE FROM Total WHERE TotalType = 2;", {}, true);
    for (const char* row : {"1|4", "2|1", "3|0", "4|0", "5|9", "6|0"}) {
        std::string r(row);
        // Each row is cut at fixed places: "1|4" gives the name 1 and the value 4. This holds
        // while the name is a single digit.
        raw.ExecuteSql("INSERT INTO Total (TotalName, TotalValue, TotalType) VALUES (?, ?, 2);",
                       {r.substr(0, 1).c_str(), r.substr(2).c_str()}, true);
    }
    // The sync's job does nothing, so no reconciliation changes the records while the test looks
    // at them.
    docshelf::CFolderSync sync(1, [](const QString&) {});
    Make();
    view->SetFolderSync(&sync);
    view->RebuildTypeTree();
    ASSERT_EQ(view->Tree().topLevelItemCount(), 6);
    EXPECT_EQ(Top(0)->text(0), CTypeFilePanel::TypeLabel(1, "4"));
    EXPECT_FALSE(Top(0)->text(0).isEmpty());
    // Kind 5 has no label but still takes a row, so the position of a row stays its kind less one.
    EXPECT_EQ(Top(4)->text(0), "");
    EXPECT_EQ(KindOf(Top(4)), "FileType~*5");
    EXPECT_FALSE(Top(5)->text(0).isEmpty());
    // Documents: the monitored folder holds them below it.
    Click(Top(0));
    ASSERT_EQ(Captions(Top(0)), std::vector<std::string>{"lib"});
    QTreeWidgetItem* top = Top(0)->child(0);
    // The directory goes before its parent is opened, so "gone" is left out although its document
    // is still recorded.
    fs::remove_all(lib->Path("gone"));
    Click(top);
    // "deep" is listed for a document two levels down, in deep/er, while "pics" holds none of this
    // kind. In report.tmp.doc the ".tmp" is not the ending, so the file stays.
    EXPECT_EQ(Captions(top), (std::vector<std::string>{"deep", "top.doc", "report.tmp.doc"}));
    // Pictures: only the folder holding one.
    Click(Top(1));
    Click(Top(1)->child(0));
    EXPECT_EQ(Captions(Top(1)->child(0)), std::vector<std::string>{"pics"});
    // An open kind closes, keeping its items until opened again.
    Click(Top(0));
    EXPECT_FALSE(Top(0)->isExpanded());
    EXPECT_EQ(Top(0)->childCount(), 1);
    Click(Top(0));
    EXPECT_TRUE(Top(0)->isExpanded());
    // Opening the kind again may build new items, so the folder is fetched afresh before it is
    // clicked.
    top = Top(0)->child(0);
    Click(top);
    // Menus: new folder greyed.
    QTreeWidgetItem* deep = Child(top, "deep");
    ASSERT_NE(deep, nullptr);
    std::unique_ptr<QMenu> menu = view->buildMenu(deep);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_FALSE(menu->actions().at(1)->isEnabled());
    EXPECT_EQ(view->buildMenu(Top(0)), nullptr);
    // Folder rename: a label without "(" is the whole name.
    Rename(deep, CShelfListView::kCmdRenameFolder, "deeper");
    EXPECT_TRUE(fs::exists(lib->Path("deeper/er/d.doc")));
    EXPECT_EQ(Captions(Top(0)->child(0)), (std::vector<std::string>{"deeper", "top.doc", "report.tmp.doc"}));
    // File rename, copy (the parent refilled) and delete.
    top = Top(0)->child(0);
    Rename(Child(top, "top.doc"), CShelfListView::kCmdRenameDoc, "first");
    EXPECT_TRUE(fs::exists(lib->Path("first.doc")));
    Pick(Child(top, "first.doc"));
    uint32_t before = view->ItemCounter();
    view->handleCommand(CShelfListView::kCmdCopy);
    EXPECT_TRUE(fs::exists(lib->Path(docshelf::Text("docshelf.copy").toStdString() + "first.doc")));
    EXPECT_GT(view->ItemCounter(), before);  // the parent listed again
    // The copy refilled the parent, so the file's item is looked up and chosen again. The pointer
    // top stays good, because its children were replaced and not the folder item itself.
    Pick(Child(top, "first.doc"));
    view->handleCommand(CShelfListView::kCmdDeleteDoc);
    EXPECT_FALSE(fs::exists(lib->Path("first.doc")));
    EXPECT_EQ(Child(top, "first.doc"), nullptr);
}

TEST_F(TypeTest, FoldersOfTheFilterListAreLeftOut) {
    lib = std::make_unique<kbfixture::Library>(
        env, "lib", std::vector<std::string>{"top.doc", "skip/", "skip/s.doc", "skip/under/", "skip/under/u.doc",
                                             "keep/", "keep/k.doc", "only/", "only/hidden/", "only/hidden/h.doc"});
    // Only the checked entries (kind 1) exclude; an unchecked one is kept.
    ASSERT_TRUE(env.Store()->InsertFiterInfo2XML({{U16(lib->Path("skip")), 1},
                                                  {U16(lib->Path("keep")), 0},
                                                  {U16(lib->Path("only/hidden")), 1}}));
    docshelf::CFolderSync sync(1, [](const QString&) {});
    Make();
    view->SetFolderSync(&sync);
    view->RebuildTypeTree();
    ASSERT_GT(view->Tree().topLevelItemCount(), 0);
    EXPECT_TRUE(view->Excluded(QString::fromStdString(lib->Path("skip/under"))));
    // An exclusion covers what lies below the folder, not paths that merely begin with the same
    // letters: skip/under is excluded, "skipped" is not.
    EXPECT_FALSE(view->Excluded(QString::fromStdString(lib->Path("skipped"))));
    Click(Top(0));
    ASSERT_EQ(Captions(Top(0)), std::vector<std::string>{"lib"});
    QTreeWidgetItem* top = Top(0)->child(0);
    Click(top);
    EXPECT_EQ(Captions(top), (std::vector<std::string>{"keep", "top.doc"}))
        << "an excluded folder, and one holding only an excluded folder, are not listed";
    // A monitored folder that is itself excluded is not listed at all.
    ASSERT_TRUE(env.Store()->InsertFiterInfo2XML({{U16(lib->Path()), 1}}));
    // The kind is still open, so the first click closes it and the second opens it again. That
    // second click must read the changed filter list and not show the earlier items.
    Click(Top(0));
    Click(Top(0));
    EXPECT_EQ(Top(0)->childCount(), 0);
}

}  // namespace
