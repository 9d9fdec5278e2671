// The browser panel on a real library: the entry points by dlopen, the pop-up, the tree and
// the file commands, offscreen with its timers driven by hand.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWebEngineView>

#include <dlfcn.h>

#include <filesystem>

#include "GeneralBrowse.h"
#include "docshelf/ShelfListView.h"
#include "HtmlCtrl.h"
#include "IMTree.h"
#include "KbFixture.h"
#include "fileview/FileOpener.h"
#include "fileview/FileViewMsg.h"
#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "qzbase/QZPath.h"
#include "qzmodule/QZModule.h"
#include "kbshared/PanelItems.h"
#include "qzshell/QZApp.h"
#include "skin/SkinExp.h"
#include "qzui/WndMsg.h"
#include "webenv/WebEnv.h"

using namespace webpane;
using kbfixture::U;

namespace {

// Takes the place of the desktop, so that no program is started. It reports success each time and
// keeps the paths for the tests to compare.
class RecOpener : public IFileOpener {
public:
    bool OpenUrl(const QUrl& url) override {
        // Kept as a local path, not as a URL, so it compares directly with Library::Path.
        opened.push_back(url.toLocalFile().toStdString());
        return true;
    }
    bool OpenFolder(const QString& path) override {
        folders.push_back(path.toStdString());
        return true;
    }
    QIcon FileIcon(const QString&) override { return {}; }
    std::vector<std::string> opened, folders;
};

// Records the 1247 requests posted to the main window.
class Owner : public QWidget {
public:
    std::vector<fileview::stFileOpenInfo> opens;

protected:
    bool event(QEvent* e) override {
        // AsFileOpen gives null for other events; these must go on to QWidget, or the widget would
        // no longer handle its own.
        if (const fileview::CFileOpenEvent* o = fileview::AsFileOpen(e)) {
            opens.push_back(o->info);
            return true;
        }
        return QWidget::event(e);
    }
};

QTreeWidgetItem* Child(QTreeWidgetItem* group, const QString& text) {
    // The group is tested in the loop condition, so a null group gives nullptr like a missing
    // item.
    for (int i = 0; group && i < group->childCount(); ++i)
        if (group->child(i)->text(0) == text) return group->child(i);
    return nullptr;
}

// Gives each test its own store, a library of three files, a recording prompter and opener, and a
// cursor the test can move. Timers are fired by calling OnTimer, so the tests don't wait for them.
class PanelTest : public ::testing::Test {
protected:
    PanelTest() {
        // The trash lies under this folder, so deleted files land in the temporary directory and
        // not in the user's own trash.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
        // The prompter and the opener are set for the whole process but live in this fixture, so
        // the destructor must take them out again.
        KbPrompter::Set(&prompter);
        IFileOpener::Set(&opener);
        webpane::SetProgramFolder(QStringLiteral(QZ_STUB_DIR));
    }
    ~PanelTest() override {
        // The panel goes first, while the owner, the store and the replaced prompter and opener
        // still exist.
        panel.reset();
        IFileOpener::Set(nullptr);
        KbPrompter::Set(nullptr);
        webpane::SetProgramFolder(QString());
        qunsetenv("XDG_DATA_HOME");
    }
    CGeneralBrowse& Make(CFileViewShow* host = nullptr) {
        env.Store();
        panel = std::make_unique<CGeneralBrowse>(&owner, host, nullptr);
        panel->resize(240, 600);
        // The source reads the fixture's cursor at each call, so a test moves the mouse by
        // assigning to that field, in global coordinates.
        panel->SetCursorSource([this] { return cursor; });
        return *panel;
    }
    // A refresh and the tree's fill arrived.
    void Refresh() {
        panel->ReDrawPanel();
        CIMTree* tree = panel->Tree();
        // The tree is filled after ReDrawPanel has returned; its two groups show that the fill is
        // there. A failing ASSERT leaves this helper, not the calling test.
        ASSERT_TRUE(webenv::WaitUntil([&] { return tree->topLevelItemCount() == 2; }));
    }
    QTreeWidgetItem* OpenGroup() { return panel->Tree()->Group("RecentOpen"); }
    // The item of a document; files of no known type are not among the recent ones, so
    // such an item is added by hand.
    QTreeWidgetItem* Item(const char* name) {
        if (QTreeWidgetItem* item = Child(OpenGroup(), name)) return item;
        std::u16string id;
        // RenameTable turns README into NOTES, so the document is looked up under whichever of the
        // two names was asked for.
        for (const char* file : {"README", "NOTES"})
            if (std::string(name) == file) id = env.Store()->GetDocIDByNameAndFolderID(U(file), lib.FolderId());
        if (id.empty()) return nullptr;
        // The group owns the item from here on. Its key has the same form as that of a filled
        // item, so the commands find the document by it.
        auto* item = new QTreeWidgetItem(OpenGroup(), QStringList(name));
        kbshared::SetItemKey(item, "File", QString::fromStdU16String(id));
        return item;
    }
    std::string Path(const std::string& entry) { return lib.Path(entry); }
    // Read times one minute apart, so the last read comes first.
    void Read(const std::u16string& id) {
        ++reads;
        // The third call gives "2030-01-01 10:03:00". The zero keeps the minutes at two digits,
        // and the count must stay below 60.
        env.Store()->UpdateDocReadTime(id, U("2030-01-01 10:" + std::string(reads < 10 ? "0" : "") +
                                              std::to_string(reads) + ":00"));
    }
    int reads = 0;

    QTemporaryDir dataHome;
    kbfixture::StoreEnv env;
    // Declared after env because it is built from it; members are initialised in the order of
    // their declaration.
    kbfixture::Library lib{env, "lib", {"a.txt", "Report.final.docx", "README"}};
    kbfixture::RecPrompter prompter;
    RecOpener opener;
    Owner owner;
    std::unique_ptr<CGeneralBrowse> panel;
    // Far from the panel, so a pop-up counts as left unless a test moves the cursor.
    QPoint cursor{-1000, -1000};
};

}  // namespace

// ---- the entry points

TEST(WebpaneEntries, OnePanelPerLibrary) {
    // Follows the life of the single panel: no call before it exists may fail, a second request
    // returns the same one, and after its end, by DestoryWnd or by its parent, the next request
    // makes a new one.
    kbfixture::StoreEnv env;
    env.Store();
    void* lib = ::dlopen(WEBPANE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib) << ::dlerror();
    auto get = reinterpret_cast<PFN_GetPluginDef>(::dlsym(lib, "GetPluginDef"));
    auto refresh = reinterpret_cast<PFN_RefreshWindow>(::dlsym(lib, "RefreshWindow"));
    auto destroy = reinterpret_cast<PFN_DestoryWnd>(::dlsym(lib, "DestoryWnd"));
    ASSERT_TRUE(get && refresh && destroy);
    refresh();  // before any panel: nothing
    destroy();
    // On the heap, so that the test can destroy the main window while the library still has a
    // panel in it.
    auto main = std::make_unique<QWidget>();
    QWidget other;
    QWidget* first = get(main.get(), main.get(), nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parentWidget(), main.get());
    // Another parent changes nothing while a panel exists: the first one comes back and stays
    // where it is.
    EXPECT_EQ(get(&other, &other, nullptr), first);
    EXPECT_TRUE(main->findChildren<QWidget*>().contains(first));
    refresh();
    destroy();
    // A second call finds no panel and must do nothing.
    destroy();
    // The widget is gone by now; first serves as an address to compare and must not be
    // dereferenced.
    EXPECT_TRUE(main->findChildren<QWidget*>().indexOf(first) < 0);
    QWidget* second = get(main.get(), main.get(), nullptr);
    ASSERT_TRUE(second);
    // The main window destroys the panel; the entries then find none.
    main.reset();
    refresh();
    destroy();
    QWidget* third = get(&other, &other, nullptr);
    EXPECT_TRUE(third);
    // Ends the third panel before other, its parent, goes out of scope.
    destroy();
}

TEST(WebpaneEntries, ThroughTheTabPanelsLoader) {
    kbfixture::StoreEnv env;
    env.Store();
    // The name stored with its Windows ending must come out as the bare name that LibrarySymbol is
    // given below.
    EXPECT_EQ(CQZApp::TargetLibraryName(u"webpane.dll"), "webpane");
    std::string folder = std::filesystem::path(WEBPANE_MODULE).parent_path().string();
    ::setenv("QZ_MODULE_DIR", folder.c_str(), 1);
    {
        // Made after QZ_MODULE_DIR is set, and declared before main, so it outlives the window
        // whose panel runs code from the loaded library.
        CQZApp app;
        auto get = reinterpret_cast<PFN_GetPluginDef>(app.LibrarySymbol("webpane", "GetPluginDef"));
        auto destroy = reinterpret_cast<PFN_DestoryWnd>(app.LibrarySymbol("webpane", "DestoryWnd"));
        ASSERT_TRUE(get && destroy);
        QWidget main;
        QWidget* panel = get(&main, &main, nullptr);
        ASSERT_TRUE(panel);
        EXPECT_EQ(qzui::GetDlgCtrlID(panel), 1011);
        destroy();
    }
    ::unsetenv("QZ_MODULE_DIR");
}

// ---- the pop-up

TEST(WebpanePopup, Placement) {
    struct Case {
        QRect anchor, tag;
    } cases[] = {
        {QRect(100, 200, 240, 95), QRect(355, 195, 265, 230)},
        {QRect(900, 200, 240, 95), QRect(592, 195, 265, 230)},
    };
    // On a screen 1600 wide, the anchor at 100 ends at 340 and the window stands 15 to its right,
    // at 355. The anchor at 900 gets its window on the left, at 900 - 308 = 592. Both tops are 5
    // above the anchor.
    for (const Case& c : cases) EXPECT_EQ(TagPopupRect(c.anchor, 1600), c.tag);
    // A file's beside the panel: right of it in the left half, left of it in the right half.
    QWidget panel;
    panel.setGeometry(10, 100, 240, 600);
    // Shown first, so that mapToGlobal below gives the place where the window really stands.
    panel.show();
    const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
    QRect right = kbshared::InfoWindowRect(&panel);
    // Right of the panel: its width of 240 plus a gap of 7, starting 32 above its top.
    EXPECT_EQ(right, QRect(panel.mapToGlobal(QPoint(0, 0)).x() + 240 + 7, panel.mapToGlobal(QPoint(0, 0)).y() - 32, 265, 682));
    panel.move(half + 50, 100);
    QRect left = kbshared::InfoWindowRect(&panel);
    // On the left the window is 265 wide and starts 301 before the panel, which leaves a gap of
    // 36.
    EXPECT_EQ(left.x(), panel.mapToGlobal(QPoint(0, 0)).x() - 301);
}

// A click shows nothing by itself; the window comes when the click timer fires. A double or right
// click in between must cancel that, so the timer is fired by hand after each sequence.
TEST_F(PanelTest, ClickShowsFileUnlessDoubleOrRightClickFollows) {
    Make();
    Read(lib.DocId("a.txt"));
    Refresh();
    QTreeWidgetItem* a = Child(OpenGroup(), "a.txt");
    ASSERT_TRUE(a);
    panel->OnTreeClick(a);
    panel->OnTreeDoubleClick(a);
    panel->OnTimer(kTimerClick);
    EXPECT_EQ(panel->InfoWindow(), nullptr);
    // Replaces the menu's own loop, which would wait for a user; the right click returns at once.
    panel->SetMenuRunner([](QMenu&, const QPoint&) {});
    panel->OnTreeClick(a);
    panel->OnTreeRightClick(a, QPoint());
    panel->OnTimer(kTimerClick);
    EXPECT_EQ(panel->InfoWindow(), nullptr);
    panel->OnTreeClick(a);
    panel->OnTimer(kTimerClick);
    ASSERT_TRUE(panel->InfoWindow());
    EXPECT_TRUE(panel->OwnsInfoWindow());
    // The kind of pop-up decides which timer watches it: this one for a file of the tree,
    // kTimerRowPopup for a tag of the rows.
    EXPECT_EQ(panel->PopupTimer(), kTimerFilePopup);
}

TEST_F(PanelTest, KeptWhileOverItsAnchorOrTheModalFlag) {
    Make();
    panel->show();
    Refresh();
    // A tag of the rows: its rectangle keeps the window.
    env.TagDoc(lib.DocId("a.txt"), {u"alpha"});
    Refresh();
    // repaint paints at once, where update would wait for the event loop; the hit rectangles are
    // read right after it.
    panel->repaint();
    ASSERT_FALSE(panel->Layout().hits[0].isNull());
    QTest::mouseClick(panel.get(), Qt::LeftButton, {}, panel->Layout().hits[0].center());
    ASSERT_TRUE(panel->InfoWindow());
    EXPECT_EQ(panel->PopupTimer(), kTimerRowPopup);
    // The cursor source deals in screen coordinates, while the hit rectangles are the panel's own.
    cursor = panel->mapToGlobal(panel->Layout().hits[0].center());
    panel->OnTimer(kTimerRowPopup);
    EXPECT_TRUE(panel->InfoWindow());
    cursor = QPoint(-1000, -1000);
    // A plug-in dialog open (the skin's modal flag) keeps it too.
    skin::SkinExp::GetInstance()->CreateSkin();
    skin::SkinExp::GetSkin()->m_nModalDlg = 1;
    panel->OnTimer(kTimerRowPopup);
    EXPECT_TRUE(panel->InfoWindow());
    skin::SkinExp::GetSkin()->m_nModalDlg = 0;
    // With the cursor away and the flag cleared, nothing keeps the window: this tick closes it and
    // leaves no pop-up timer running.
    panel->OnTimer(kTimerRowPopup);
    EXPECT_EQ(panel->InfoWindow(), nullptr);
    EXPECT_EQ(panel->PopupTimer(), 0);
    // The skin is shared by the whole process, so it is taken down again before the next test.
    skin::SkinExp::GetInstance()->DestroySkin();
}

// The first click uses the host's window, which the panel borrows and must not delete. After the
// host reports it closed, the next click makes a window of the panel's own, which CloseInfoWindow
// ends.
TEST_F(PanelTest, OwnWindowDeletedHostsClosedAnd1345) {
    CFileViewShow host;
    Make(&host);
    panel->show();
    env.TagDoc(lib.DocId("a.txt"), {u"alpha"});
    Refresh();
    panel->repaint();
    QTest::mouseClick(panel.get(), Qt::LeftButton, {}, panel->Layout().hits[0].center());
    EXPECT_EQ(panel->InfoWindow(), &host);
    EXPECT_FALSE(panel->OwnsInfoWindow());
    // Sent, not posted, so the panel has handled it when the next line looks.
    QCoreApplication::sendEvent(panel.get(), new qzplat::CMessageEvent(fileview::WM_FV_CLOSED, 0, 0));
    EXPECT_EQ(panel->InfoWindow(), nullptr);  // the host's object lives on
    EXPECT_TRUE(host.HasWindow() || !host.IsWndShowing());
    QTest::mouseClick(panel.get(), Qt::LeftButton, {}, panel->Layout().hits[0].center());
    ASSERT_TRUE(panel->InfoWindow());
    EXPECT_TRUE(panel->OwnsInfoWindow());
    panel->CloseInfoWindow();
    EXPECT_EQ(panel->InfoWindow(), nullptr);
}

// ---- the tree

TEST(WebpaneTree, EmptyGroupsToggleTheirIcons) {
    kbfixture::StoreEnv env;
    env.Store();
    QWidget owner;
    CGeneralBrowse panel(&owner, nullptr, nullptr);
    panel.ReDrawPanel();
    CIMTree* tree = panel.Tree();
    ASSERT_TRUE(webenv::WaitUntil([&] { return tree->topLevelItemCount() == 2; }));
    QTreeWidgetItem* g = tree->Group("RecentOpen");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->childCount(), 0);
    // A key is the kind, "~*" and an id; a group has the id 0, a file its document id.
    EXPECT_EQ(CIMTree::KeyOf(g), "RecentOpen~*0");
    EXPECT_EQ(CIMTree::KeyOf(tree->Group("RecentEdit")), "RecentEdit~*0");
    EXPECT_EQ(panel.FileCount(), 0);
    EXPECT_EQ(panel.TagCount(), 0);
    EXPECT_EQ(panel.ContentHeight(), 440);
    // The starting state is read, not assumed, so the test holds for groups that start open or
    // closed.
    bool open = tree->IsGroupOpen(g);
    // For a group the click works at once, without the click timer a file needs.
    panel.OnTreeClick(g);
    EXPECT_NE(tree->IsGroupOpen(g), open);
    panel.OnTreeClick(g);
    EXPECT_EQ(tree->IsGroupOpen(g), open);
}

// Each refresh has a number, and a result is taken only if it carries the latest one. The first
// number is kept in stale, the second refresh outdates it, and ApplyResult must refuse it.
TEST_F(PanelTest, StoreOrderAndOnlyTheLaterRefresh) {
    Make();
    Read(lib.DocId("a.txt"));
    Read(lib.DocId("Report.final.docx"));
    CIMTree* tree = panel->Tree();
    tree->Refresh();
    RecentLists stale;
    stale.refresh = tree->RefreshNumber();
    tree->Refresh();  // a refresh while the first fill is on its way
    EXPECT_FALSE(tree->ApplyResult(stale));
    ASSERT_TRUE(webenv::WaitUntil([&] { return tree->topLevelItemCount() == 2; }));
    QTreeWidgetItem* g = OpenGroup();
    // README was not read, so the two documents read above make up the group.
    ASSERT_EQ(g->childCount(), 2);
    EXPECT_EQ(g->child(0)->text(0), "Report.final.docx");  // read last, first
    // a.txt was read at 10:01 and the report at 10:02, so a.txt comes second.
    EXPECT_EQ(CIMTree::KeyOf(g->child(1)), "File~*" + QString::fromStdU16String(lib.DocId("a.txt")));
}

// ---- commands

TEST_F(PanelTest, OpenInTheClientOrOnTheDesktop) {
    // The type of the file decides the way: the docx goes to the main window as a request, the txt
    // to the desktop's opener.
    Make();
    Read(lib.DocId("a.txt"));
    Read(lib.DocId("Report.final.docx"));
    Refresh();
    panel->OnTreeDoubleClick(Child(OpenGroup(), "Report.final.docx"));
    // The request is posted, so it reaches the owner only when events are processed; the opener
    // below is called directly.
    QCoreApplication::processEvents();
    ASSERT_EQ(owner.opens.size(), 1u);
    EXPECT_EQ(owner.opens[0].FileName, "Report.final.docx");
    EXPECT_EQ(owner.opens[0].FilePath.toStdString(), Path("Report.final.docx"));
    panel->OnTreeDoubleClick(Child(OpenGroup(), "a.txt"));
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], Path("a.txt"));
    QFile::remove(QString::fromStdString(Path("a.txt")));
    // The command names no item; it works on the one last double-clicked, a.txt, whose file is now
    // gone. The message comes and the opener isn't called again.
    panel->OnCommand(kCmdOpen);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"docshelf.filenotexist"});
    EXPECT_EQ(opener.opened.size(), 1u);
}

TEST_F(PanelTest, CopiesTakeTheNextFreeNumber) {
    Make();
    Read(lib.DocId("a.txt"));
    Refresh();
    const QString folder = QString::fromStdString(Path(""));
    const QString word = "docshelf.copy";  // the key's text without a language
    // The first copy's name has no number and the next has 2. With both taken, the new copy must
    // get 3.
    QFile(folder + "/" + word + "a.txt").open(QIODevice::WriteOnly);
    QFile(folder + "/" + word + "2a.txt").open(QIODevice::WriteOnly);
    panel->OnTreeClick(Child(OpenGroup(), "a.txt"));
    panel->OnCommand(kCmdCopy);
    EXPECT_TRUE(QFile::exists(folder + "/" + word + "3a.txt"));
    QFile copy(folder + "/" + word + "3a.txt");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "x");
    // Recorded once made: (the copy, the document).
    std::vector<stFCopyInfo> copies;
    env.Store()->GetXMLFCopyPathInfo(&copies);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(QString::fromStdU16String(copies[0].New), folder + "/" + word + "3a.txt");
    // The pair is kept with the copy as a path and the original as a document id.
    EXPECT_EQ(copies[0].Old, lib.DocId("a.txt"));
    // A name taken by a link to nowhere (as if made meanwhile) is skipped, never written through.
    QFile::remove(folder + "/" + word + "2a.txt");
    // QFile::exists is false for a link whose target is missing, so that test alone would take
    // name 2 for free, and writing to it would create elsewhere.txt.
    ASSERT_TRUE(QFile::link(folder + "/elsewhere.txt", folder + "/" + word + "2a.txt"));
    panel->OnTreeClick(Child(OpenGroup(), "a.txt"));
    panel->OnCommand(kCmdCopy);
    EXPECT_FALSE(QFile::exists(folder + "/elsewhere.txt"));
    // 2 is held by the link and 3 by the copy made above, so the next free number is 4.
    EXPECT_TRUE(QFile::exists(folder + "/" + word + "4a.txt"));
    // A missing file: the message, and the document leaves the library.
    const std::u16string id = lib.DocId("a.txt");
    QFile::remove(QString::fromStdString(Path("a.txt")));
    Refresh();
    panel->OnTreeClick(Child(OpenGroup(), "a.txt"));
    panel->OnCommand(kCmdCopy);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"fileview.msg.filenotexist"});
    EXPECT_TRUE(env.Store()->GetDocURLByDocID(id, true).empty());
}

TEST_F(PanelTest, PaintsCountsInRedWithThePen) {
    Make();
    Refresh();
    // grab renders the panel into a pixmap, so its pixels can be checked without a visible window.
    QImage image = panel->grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(186, 232, 221));
    EXPECT_EQ(image.pixelColor(panel->width() - 1 - 20, image.height() - 1), QColor(186, 232, 221));
    // Looks for one pixel of pure red between top and bottom, bottom not included. Blended edge
    // pixels of a letter don't count.
    auto hasRed = [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = 20; x < 200; ++x)
                if (image.pixelColor(x, y) == QColor(255, 0, 0)) return true;
        return false;
    };
    EXPECT_TRUE(hasRed(4, 20));   // the number of files
    EXPECT_TRUE(hasRed(22, 38));  // the number of tags
    // The painted numbers come from these two counts, which must agree with the store's.
    EXPECT_EQ(panel->FileCount(), env.Store()->GetCtrlFileNumNewFunc());
    EXPECT_EQ(panel->TagCount(), env.Store()->GetTagNum());
}

// The rows build on each other: each starts from the name the one before left on disk, so their
// order matters. A typed name without an ending keeps the old one ("Plan" gives "Plan.docx"), and
// a typed ".docx" isn't doubled. In the last three rows the name is refused, so file and result
// are equal.
TEST_F(PanelTest, RenameTable) {
    struct Case {
        const char* file;
        const char* typed;
        bool enter;
        const char* result;  // the name on disk afterwards
    } cases[] = {
        {"Report.final.docx", "Plan", true, "Plan.docx"},
        {"Plan.docx", "Plan2.docx", true, "Plan2.docx"},
        {"Plan2.docx", "Plan3", false, "Plan3.docx"},
        {"README", "NOTES", true, "NOTES"},
        {"NOTES", "a/b", true, "NOTES"},
        {"NOTES", "..", true, "NOTES"},
        {"NOTES", "a.txt", true, "NOTES"},  // taken: the box opens again
    };
    Make();
    panel->show();
    Read(lib.DocId("Report.final.docx"));
    Read(lib.DocId("README"));
    for (const Case& c : cases) {
        Refresh();
        QTreeWidgetItem* item = Item(c.file);
        ASSERT_TRUE(item) << c.file;
        // "File~*" is 6 characters, and the rest is the document id. It is taken before the
        // rename, so the store can be asked for the same document afterwards.
        const QString id = CIMTree::KeyOf(item).mid(6);
        panel->OnTreeClick(item);
        panel->OnCommand(kCmdRename);
        QLineEdit* box = panel->RenameBox();
        ASSERT_TRUE(box->isVisible());
        box->setText(c.typed);
        if (c.enter)
            QTest::keyClick(box, Qt::Key_Return);
        else
            panel->CommitRename(false);
        QCoreApplication::processEvents();
        const QString dir = QString::fromStdString(Path(""));
        EXPECT_TRUE(QFile::exists(dir + "/" + c.result)) << c.typed;
        EXPECT_EQ(QString::fromStdU16String(env.Store()->GetDocNameByID(id.toStdU16String())), c.result) << c.typed;
        // Equal names in the table mark a refused rename, after which the box must still be open.
        bool failed = std::string(c.result) == c.file;
        EXPECT_EQ(box->isVisible(), failed) << c.typed;
        // Escape closes the box without renaming, so the next row starts with no edit open.
        if (failed) QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_FALSE(box->isVisible());
    }
    // Empty: a message, the box stays; Delete in the box edits its text only.
    Refresh();
    panel->OnTreeClick(Item("NOTES"));
    panel->OnCommand(kCmdRename);
    QLineEdit* box = panel->RenameBox();
    box->setText("");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(prompter.messages.back(), "docshelf.msg.filenamenull");
    EXPECT_TRUE(box->isVisible());
    box->setText("NO");
    box->setCursorPosition(0);
    QTest::keyClick(box, Qt::Key_Delete);
    // With the cursor at 0, Delete takes the "N". In the tree the same key moves the file to the
    // trash, so the file is checked as well.
    EXPECT_EQ(box->text(), "O");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Path("NOTES"))));
    // A refresh while the box is open ends the edit; Enter then renames nothing.
    box->setText("LATER");
    panel->ReDrawPanel();
    EXPECT_FALSE(box->isVisible());
    // The edit ended with the refresh, so there is no document left for "LATER" to be applied to.
    panel->CommitRename(true);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Path("NOTES"))));
}

TEST_F(PanelTest, DeleteIntoTheTrashAndAttributes) {
    Make();
    Read(lib.DocId("a.txt"));
    Refresh();
    panel->OnTreeClick(Child(OpenGroup(), "a.txt"));
    panel->OnCommand(kCmdAttributes);
    // RTLD_NOLOAD loads nothing: it gives a handle only if the panel has already loaded the
    // library and still holds it.
    void* stub = ::dlopen(QZ_STUB_DIR "/qzattrib.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(stub) << "the panel keeps the library loaded";
    auto log = reinterpret_cast<const char* (*)()>(::dlsym(stub, "QzAttribStubLog"));
    ASSERT_TRUE(log);
    // The stub logs its call: the file's path, a 1, and the panel's address as a decimal number.
    EXPECT_NE(std::string(log()).find("DoModal(" + Path("a.txt") + ",1," +
                                          std::to_string(reinterpret_cast<unsigned long long>(panel.get())) + ")"),
                  std::string::npos);
    ::dlclose(stub);
    // The key goes to the tree, where the item clicked above is still the current one.
    QTest::keyClick(panel->Tree(), Qt::Key_Delete);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("a.txt"))));
    // The file is moved, not erased: it lies in the trash under XDG_DATA_HOME, which the fixture
    // set to dataHome.
    EXPECT_TRUE(QDir(dataHome.path() + "/Trash/files").exists("a.txt"));
}
