// The site-favourites panel on a real library, offscreen, its notices driven directly.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QElapsedTimer>
#include <QThread>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>

#include "KbFixture.h"
#include <QCursor>
#include <QScreen>

#include "docshelf/ShelfListView.h"
#include "fileview/FileViewMsg.h"
#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "qzplatform/HiddenWindow.h"
#include "kbshared/PanelItems.h"
#include "qzmodule/QZModule.h"
#include "qzui/WndMsg.h"
#include "sitemarks/SitePanel.h"

using namespace kbfixture;
using namespace sitemarks;

namespace {

// Drives the panel by calling its handlers directly: a refresh fills the tree from the library, a
// click or menu picks an item, and a command then acts on that item. This widget stands in as the
// panel's owner and records the addresses the panel asks it to open. Questions go to a recording
// prompter whose preset answer decides the branch. Timers are checked for their interval and then
// fired by hand, so no test waits for them. Three tests load shared libraries and read results
// through their exported functions.
class Owner : public QWidget {
public:
    bool event(QEvent* e) override {
        // Only the open-address message is consumed and recorded; other events go on to QWidget,
        // so the widget otherwise behaves normally.
        if (const auto* t = qzui::AsTextMessage(e); t && t->msg == qzui::WM_OPENURL) {
            opened.push_back(t->text);
            return true;
        }
        return QWidget::event(e);
    }
    std::vector<QString> opened;
};

class Panel : public ::testing::Test {
protected:
    StoreEnv env;
    CDBProcess* store = env.Store();
    RecPrompter prompter;
    Owner owner;
    std::unique_ptr<CSitePanel> panel;

    void SetUp() override {
        KbPrompter::Set(&prompter);
        // The third argument is the folder for companion libraries, left empty here; the
        // attributes test builds a second panel with the stub folder instead.
        panel = std::make_unique<CSitePanel>(*store, &owner, QString(), QString::fromStdString(env.UserFolder()));
        panel->resize(240, 480);
    }
    void TearDown() override {
        // The panel goes first, while the prompter, the owner and the store it refers to still
        // exist.
        panel.reset();
        KbPrompter::Set(nullptr);
    }
    // The result of ItemKey is ignored on purpose: an item without a key leaves kind empty, which
    // fails the comparison in the test.
    static QString KindOf(QTreeWidgetItem* item) {
        QString kind, id;
        kbshared::ItemKey(item, kind, id);
        return kind;
    }
    // Searches direct children only and returns the first match or null. A refresh can replace the
    // items, so look them up again afterwards.
    static QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& text) {
        for (int i = 0; i < parent->childCount(); ++i)
            if (parent->child(i)->text(0) == text) return parent->child(i);
        return nullptr;
    }
    // Counts only the import question, since the prompter also records other messages.
    int Asked() { return int(std::count(prompter.messages.begin(), prompter.messages.end(), "sitemarks.msg.willsync")); }
    // Several rounds, because handling one event can post another.
    void Pump() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
};

}  // namespace

TEST_F(Panel, FillsBothViews) {
    int a = store->GetSiteTypeIDByName(u"A", 0, 1);
    store->GetSiteTypeIDByName(u"B", a, 1);
    int inA = env.AddSite(u"in a", u"http://a.example/", a);
    int top = env.AddSite(u"zz top", u"http://top.example/", 0);
    env.AddSite(u"aa top", u"http://aa.example/", 0);
    ASSERT_TRUE(env.TagDoc(U(std::to_string(top)), {u"web"}));
    ASSERT_TRUE(env.TagDoc(U(std::to_string(inA)), {u"web"}));
    panel->Refresh();
    QTreeWidgetItem* root = panel->SiteRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(KindOf(root), "SiteRoot");
    ASSERT_EQ(root->childCount(), 3);  // the type first, then the top sites in library order
    QTreeWidgetItem* typeA = root->child(0);
    EXPECT_EQ(typeA->text(0), "A");
    EXPECT_FALSE(typeA->isExpanded());
    ASSERT_EQ(typeA->childCount(), 2);
    EXPECT_EQ(typeA->child(0)->text(0), "B");
    EXPECT_EQ(typeA->child(1)->text(0), "in a");
    // "zz top" was added before "aa top" and also stands before it here, so this branch is not
    // sorted by name. The tag branch below is.
    EXPECT_EQ(root->child(1)->text(0), "zz top");

    QTreeWidgetItem* tags = panel->TagRoot();
    ASSERT_TRUE(tags);
    EXPECT_EQ(KindOf(tags), "TagRoot");
    // Only the tag type holding "web" stays; its sites are sorted.
    ASSERT_EQ(tags->childCount(), 1);
    QTreeWidgetItem* web = Child(tags->child(0), "web");
    ASSERT_TRUE(web);
    ASSERT_EQ(web->childCount(), 2);
    EXPECT_EQ(web->child(0)->text(0), "in a");
    EXPECT_EQ(web->child(1)->text(0), "zz top");
    EXPECT_EQ(KindOf(web->child(0)), "Site");
}

TEST_F(Panel, ClicksOpenSitesAndTypes) {
    int a = store->GetSiteTypeIDByName(u"A", 0, 1);
    env.AddSite(u"web", u"http://web.example/", 0);
    env.AddSite(u"files", u"ftp://files.example/", 0);
    // This address must not reach the owner; only the http and ftp ones are expected in the list.
    env.AddSite(u"script", u"javascript:alert(1)", 0);
    panel->Refresh();
    QTreeWidgetItem* root = panel->SiteRoot();
    panel->OnClick(Child(root, "web"));
    panel->OnClick(Child(root, "files"));
    panel->OnClick(Child(root, "script"));
    // Gives messages that were posted rather than sent a chance to arrive before the list is
    // compared.
    Pump();
    EXPECT_EQ(owner.opened, (std::vector<QString>{"http://web.example/", "ftp://files.example/"}));

    // A type opens from the library: a site added since shows.
    QTreeWidgetItem* typeA = Child(root, "A");
    ASSERT_EQ(typeA->childCount(), 0);
    env.AddSite(u"later", u"http://later.example/", a);
    env.AddSite(u"later2", u"http://later2.example/", a);
    panel->OnClick(typeA);  // no children yet: only its icon
    EXPECT_FALSE(typeA->isExpanded());
    panel->Refresh();
    typeA = Child(panel->SiteRoot(), "A");
    // Added after the refresh, so the tree still shows two sites under A. The click must read the
    // type again from the library to reach three.
    env.AddSite(u"third", u"http://third.example/", a);
    panel->OnClick(typeA);
    EXPECT_TRUE(typeA->isExpanded());
    EXPECT_EQ(typeA->childCount(), 3);
    panel->OnDoubleClick(typeA);  // toggles nothing
    EXPECT_TRUE(typeA->isExpanded());
    EXPECT_EQ(panel->ClickMode(), 1);
    // The second single click collapses the type, although a double click came in between and left
    // it open.
    panel->OnClick(typeA);
    EXPECT_FALSE(typeA->isExpanded());
    // A double click on a site opens nothing more; the count stays at the two addresses from the
    // single clicks.
    panel->OnDoubleClick(Child(panel->SiteRoot(), "web"));
    Pump();
    EXPECT_EQ(owner.opened.size(), 2u);
}

TEST_F(Panel, MenusByKind) {
    store->GetSiteTypeIDByName(u"A", 0, 1);
    int s = env.AddSite(u"s", u"http://s.example/", 0);
    ASSERT_TRUE(env.TagDoc(U(std::to_string(s)), {u"t"}));
    panel->Refresh();
    QTreeWidgetItem* root = panel->SiteRoot();
    // MenuFor returns the entries in display order and depends on the item's kind. It also sets
    // the click mode to 2, which later holds back the information window.
    EXPECT_EQ(panel->MenuFor(root), (std::vector<int>{32773, 32774, 0, 32797, 32778, 0, 32781}));
    EXPECT_EQ(panel->MenuFor(Child(root, "A")), (std::vector<int>{32773, 32774, 0, 32782, 32776}));
    EXPECT_EQ(panel->MenuFor(Child(root, "s")), (std::vector<int>{32782, 32776, 0, 32777, 32780, 0, 32803}));
    EXPECT_EQ(panel->ClickMode(), 2);
    EXPECT_TRUE(panel->MenuFor(panel->TagRoot()).empty());
    int shown = 0;
    // The tracker replaces the blocking popup: it counts the call and returns 0, so no command
    // follows. An empty menu, as for the tag root, must not reach it at all.
    panel->SetMenuTracker([&](QMenu&, const QPoint&) { return ++shown, 0; });
    panel->OnRightClick(panel->TagRoot(), {});
    EXPECT_EQ(shown, 0);
    panel->OnRightClick(root, {});
    EXPECT_EQ(shown, 1);
}

TEST_F(Panel, RenameTypes) {
    int a = store->GetSiteTypeIDByName(u"A", 0, 1);
    store->GetSiteTypeIDByName(u"C", 0, 1);
    store->GetSiteTypeIDByName(u"C", a, 1);  // same name under another parent
    panel->Refresh();
    panel->show();
    QTreeWidgetItem* typeA = Child(panel->SiteRoot(), "A");
    // OnCommand takes no item, so MenuFor has to come first to say which one the command acts on.
    panel->MenuFor(typeA);
    panel->OnCommand(CSitePanel::kCmdRename);
    auto& box = panel->RenameBox();
    ASSERT_TRUE(box.Renaming());
    box.Box()->setText("C");
    // "C" is taken by a sibling at top level, so the rename is refused. The other C sits under A
    // and does not count, because names need to be unique only within one parent.
    box.Commit(true);
    EXPECT_EQ(prompter.messages, (std::vector<std::string>{"sitemarks.msg.sitetypeexists"}));
    EXPECT_TRUE(box.Renaming());  // reopened with the old name
    EXPECT_EQ(box.Box()->text(), "A");
    box.Box()->setText("A");  // its own name passes
    box.Commit(true);
    EXPECT_FALSE(box.Renaming());
    panel->OnCommand(CSitePanel::kCmdRename);
    box.Box()->setText("");
    box.Commit(true);
    // The refused empty name leaves the box open, so the next text can be committed without a new
    // rename command.
    EXPECT_EQ(prompter.messages.size(), 2u);  // the empty name is told
    EXPECT_TRUE(box.Renaming());
    box.Box()->setText("Renamed");
    box.Commit(true);
    EXPECT_EQ(typeA->text(0), "Renamed");
    // The new name must lead to the old id: the type is renamed in place, so its sites stay with
    // it.
    EXPECT_EQ(store->IsExistsSiteTypeName(u"Renamed", 0), a);
}

TEST_F(Panel, DeleteAsksFirst) {
    int s = env.AddSite(u"s", u"http://s.example/", 0);
    panel->Refresh();
    QTreeWidgetItem* site = Child(panel->SiteRoot(), "s");
    panel->MenuFor(site);
    // With the answer no, the item must remain both in the tree and in the library. The second
    // run, with yes, needs no new MenuFor, since the target is still set.
    prompter.answer = false;
    panel->OnCommand(CSitePanel::kCmdDelete);
    EXPECT_TRUE(Child(panel->SiteRoot(), "s"));
    stSiteInfo rec;
    store->GetSiteRecByID(U(std::to_string(s)), rec);
    EXPECT_EQ(rec.DocID, s);
    prompter.answer = true;
    panel->OnCommand(CSitePanel::kCmdDelete);
    EXPECT_FALSE(Child(panel->SiteRoot(), "s"));
    // Two entries, one for each command: a refusal is not remembered and the question is put
    // again.
    EXPECT_EQ(prompter.messages,
              (std::vector<std::string>{"sitemarks.msg.confirmdeletesite", "sitemarks.msg.confirmdeletesite"}));
}

TEST_F(Panel, FavouritesQuestionOncePerRefresh) {
    int t = store->GetSiteTypeIDByName(u"Only", 0, 1);
    for (int i = 0; i < 7; ++i) env.AddSite(U("s" + std::to_string(i)), U("http://s" + std::to_string(i) + ".example/"), t);
    prompter.answer = true;  // over an empty (missing) favourites folder
    // Yes over a missing folder brings in nothing, so the seven sites remain and the next refresh
    // asks again, still once and not once per site.
    panel->Refresh();
    EXPECT_EQ(Asked(), 1);
    panel->Refresh();
    EXPECT_EQ(Asked(), 2);
    prompter.answer = false;
    // A no is not remembered either; the refresh further down asks a fourth time.
    panel->Refresh();
    EXPECT_EQ(Asked(), 3);

    // Yes imports the folder at once; the tree shows what came in and nothing asks again.
    auto folder = std::filesystem::path(panel->FavoritesPath().toStdString()) / "Fav";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "new.url") << "[InternetShortcut]\nURL=http://new.example/\n";
    prompter.answer = true;
    panel->Refresh();
    EXPECT_EQ(Asked(), 4);
    // The import runs within the refresh, so the new type and site are already in the tree when it
    // returns, with no event loop needed.
    EXPECT_TRUE(Child(Child(panel->SiteRoot(), "Fav"), "new"));
    panel->Refresh();
    EXPECT_EQ(Asked(), 4);  // eight sites now
}

TEST_F(Panel, WorkerImportRefreshesThePanel) {
    auto folder = std::filesystem::path(panel->FavoritesPath().toStdString()) / "W";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "w.url") << "[InternetShortcut]\nURL=http://w.example/\n";
    panel->Refresh();
    int refreshed = 0;
    // Connected after the first refresh, so the count covers only the refresh that follows the
    // worker's import.
    QObject::connect(panel.get(), &CSitePanel::Refreshed, [&] { ++refreshed; });
    panel->MenuFor(panel->SiteRoot());
    // Queued before the command, because the command blocks in the choice dialog. Import is
    // checked there by default, so pressing OK is enough.
    QTimer::singleShot(0, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            for (auto* b : modal->findChildren<QPushButton*>())
                if (b->text() == "确定") return b->click();
    });
    panel->OnCommand(CSitePanel::kCmdSync);
    QElapsedTimer clock;
    clock.start();
    // The worker's result arrives through this thread's event loop, so it must be pumped here; the
    // short sleep leaves time to the worker, and the limit stops a lost refresh from hanging the
    // test.
    while (refreshed == 0 && clock.elapsed() < 10000) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(Child(Child(panel->SiteRoot(), "W"), "w"));
}

TEST(PanelModule, EntriesThroughDlopen) {
    StoreEnv env;
    env.Store();
    env.AddSite(u"s", u"http://s.example/", 0);
    void* lib = ::dlopen(SITEMARKS_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib) << ::dlerror();
    auto get = reinterpret_cast<PFN_GetPluginDef>(::dlsym(lib, "GetPluginDef"));
    auto refresh = reinterpret_cast<PFN_RefreshWindow>(::dlsym(lib, "RefreshWindow"));
    auto destroy = reinterpret_cast<PFN_DestoryWnd>(::dlsym(lib, "DestoryWnd"));
    ASSERT_TRUE(get && refresh && destroy);
    // Called before a panel exists, so the entry has to cope with having nothing to refresh.
    refresh();
    QWidget main;
    QWidget* panel = get(&main, &main, nullptr);
    ASSERT_TRUE(panel);
    // The module keeps one panel: a second call returns the same widget, even with null for the
    // other arguments.
    EXPECT_EQ(get(&main, nullptr, nullptr), panel);
    refresh();
    auto* tree = panel->findChild<QTreeWidget*>();
    ASSERT_TRUE(tree);
    // Two top-level items, the site root and the tag root.
    EXPECT_EQ(tree->topLevelItemCount(), 2);
    // The panel must be destroyed before dlclose, since its code lives in the library. The second
    // call finds no panel left and must simply return.
    destroy();
    destroy();
    ::dlclose(lib);
}

TEST_F(Panel, AttributesThroughTheKeptLibrary) {
    int s = env.AddSite(u"s", u"http://s.example/", 0);
    CSitePanel stubbed(*store, &owner, QStringLiteral(QZ_STUB_DIR), QString::fromStdString(env.UserFolder()));
    stubbed.Refresh();
    stubbed.MenuFor(Child(stubbed.SiteRoot(), "s"));
    stubbed.OnCommand(CSitePanel::kCmdAttrib);
    // RTLD_NOLOAD loads nothing and gives a handle only if the library is already in memory, so a
    // non-null result proves that the panel has not unloaded it.
    void* stub = ::dlopen(QZ_STUB_DIR "/qzattrib.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(stub) << "the panel keeps the library loaded";
    auto log = reinterpret_cast<const char* (*)()>(::dlsym(stub, "QzAttribStubLog"));
    ASSERT_TRUE(log);
    // The logged call must carry the site's id and the address of this very panel, written as a
    // number.
    EXPECT_NE(std::string(log()).find("SDoModal(" + std::to_string(s) + ",2," +
                                      std::to_string(reinterpret_cast<unsigned long long>(&stubbed)) + ")"),
              std::string::npos);
    ::dlclose(stub);
}

TEST_F(Panel, TaggingRunsTheDialogForTheSiteOnTheUiThread) {
    int s = env.AddSite(u"s", u"http://s.example/", 0);
    // dlopen gives the same copy of a library that is already loaded, so the log read here also
    // holds the calls made for the panel. It is cleared first, so that earlier calls do not count.
    void* smart = ::dlopen(QZ_STUB_DIR "/smart.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(smart) << ::dlerror();
    auto log = reinterpret_cast<const char* (*)()>(::dlsym(smart, "SmartStubLog"));
    auto clear = reinterpret_cast<void (*)()>(::dlsym(smart, "SmartStubClear"));
    ASSERT_TRUE(log && clear);
    clear();
    panel->Refresh();
    panel->MenuFor(Child(panel->SiteRoot(), "s"));
    panel->OnCommand(CSitePanel::kCmdSmartTag);
    Pump();
    // Compared as a whole, so a second call, another site or another thread would fail the test.
    EXPECT_EQ(std::string(log()), "DoModal(1," + std::to_string(s) + ",) on ui\n");
    ::dlclose(smart);
}

// The information window on hover: shown after the rest, beside the panel, kept while the
// cursor is on the item or in the window, closed otherwise or by its own close.
TEST_F(Panel, RestingOnASiteShowsTheInformationWindowBesideThePanel) {
    store->GetSiteTypeIDByName(u"A", 0, 1);
    env.AddSite(u"s", u"http://s.example/", 0);
    panel->Refresh();
    QTreeWidgetItem* site = Child(panel->SiteRoot(), "s");
    QTreeWidgetItem* type = Child(panel->SiteRoot(), "A");
    ASSERT_TRUE(site && type);
    CFileViewShow host;
    // The panel only borrows this object, which lives on the test's stack.
    panel->SetHostFileView(&host);
    panel->move(100, 100);
    panel->show();
    // Parks the cursor away from the item and from the place where the window will open, so that
    // nothing but the test's own moves keeps it open.
    QCursor::setPos(QPoint(5, 595));

    panel->OnItemRested(type);
    EXPECT_FALSE(panel->ShowTimer().isActive()) << "only a site";
    panel->OnItemRested(site);
    ASSERT_TRUE(panel->ShowTimer().isActive());
    EXPECT_EQ(panel->ShowTimer().interval(), 500);
    // Fires the timer's handler by hand instead of waiting out the 500 ms.
    panel->OnShowTimer();
    ASSERT_EQ(panel->InfoWindow(), &host) << "the host's window first";
    EXPECT_TRUE(host.IsWndShowing());
    ASSERT_TRUE(host.Frame());
    const QPoint at = panel->mapToGlobal(QPoint(0, 0));
    const int half = panel->screen()->availableGeometry().width() / 2;
    // The window goes to the right unless the panel starts beyond the middle of the screen. For a
    // 240 by 480 panel at (100, 100) on a screen 800 wide, x is 100 + 240 + 7 = 347, y is 68 and
    // the size is 265 by 562.
    const int x = half < at.x() ? at.x() - 301 : at.x() + panel->width() + 7;
    EXPECT_EQ(host.Frame()->geometry(), QRect(x, at.y() - 32, 265, panel->height() + 82));
    ASSERT_TRUE(panel->KeepTimer().isActive());
    EXPECT_EQ(panel->KeepTimer().interval(), 3000);

    // Kept while the cursor is inside the window.
    QCursor::setPos(host.Frame()->geometry().center());
    panel->OnKeepTimer();
    // The first check comes after 3000 ms; once the cursor is found inside, the checks follow at
    // 2000 ms.
    EXPECT_EQ(panel->KeepTimer().interval(), 2000);
    EXPECT_TRUE(host.IsWndShowing());
    // Away from both: closed and forgotten; the host's object is not deleted.
    QCursor::setPos(QPoint(5, 595));
    panel->OnKeepTimer();
    EXPECT_FALSE(host.IsWndShowing());
    EXPECT_EQ(panel->InfoWindow(), nullptr);
    EXPECT_FALSE(panel->KeepTimer().isActive());

    // Next time a window of the panel's own, on the left when the panel is on the right half;
    // its close message closes it.
    panel->move(half + 50, 100);
    panel->OnItemRested(site);
    panel->OnShowTimer();
    ASSERT_NE(panel->InfoWindow(), nullptr);
    EXPECT_TRUE(panel->InfoWindowIsOwn());
    ASSERT_TRUE(panel->InfoWindow()->Frame());
    // Beyond the middle the window goes to the left: a panel at x 450 puts it at 149.
    EXPECT_EQ(panel->InfoWindow()->Frame()->geometry().x(), panel->mapToGlobal(QPoint(0, 0)).x() - 301);
    QCoreApplication::sendEvent(panel.get(), new qzplat::CMessageEvent(fileview::WM_FV_CLOSED, 0, 0));
    EXPECT_EQ(panel->InfoWindow(), nullptr);
    EXPECT_FALSE(panel->KeepTimer().isActive());
}

TEST_F(Panel, NoInformationWindowAfterARightOrDoubleClickUntilTheNextRest) {
    env.AddSite(u"s", u"http://s.example/", 0);
    panel->Refresh();
    QTreeWidgetItem* site = Child(panel->SiteRoot(), "s");
    ASSERT_TRUE(site);
    // Mode 1 is the double click and mode 2 the menu. Either comes after the rest has started the
    // timer, so a show handler that still runs must see the mode and open nothing.
    for (int mode : {1, 2}) {
        panel->OnItemRested(site);
        if (mode == 1) panel->OnDoubleClick(site);
        else panel->MenuFor(site);
        panel->OnShowTimer();
        EXPECT_EQ(panel->InfoWindow(), nullptr) << mode;
    }
    // The smart-association command shows it at once.
    panel->MenuFor(site);
    // The command sets the mode back to 0 and opens the window without the timer. No host window
    // was given here, so it is one of the panel's own.
    panel->OnCommand(CSitePanel::kCmdSmartAss);
    EXPECT_EQ(panel->ClickMode(), 0);
    ASSERT_NE(panel->InfoWindow(), nullptr);
    EXPECT_TRUE(panel->InfoWindow()->IsWndShowing());
}
