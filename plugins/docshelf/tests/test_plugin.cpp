// The plug-in's entries through dlopen and through the host's loader, and the frame.
#include <QApplication>
#include <QWidget>

#include <dlfcn.h>

#include <filesystem>

#include "ShelfFixture.h"
#include "docshelf/DocShelfFrame.h"
#include "qzmodule/QZModule.h"
#include "qzshell/QZApp.h"
#include "qzui/WndMsg.h"
#include "skin/SmallControls.h"

using namespace shelftest;
using docshelf::CDOCSHELFList;

namespace {

// The module's entry returns a plain QWidget, so the view is found by control ids: 10801 is the
// list in the panel and 10805 the folder view in the list. The result is null if either step finds
// nothing.
QWidget* FolderViewOf(QWidget* panel) {
    QWidget* list = qzui::GetDlgItem(panel, 10801);
    return list ? qzui::GetDlgItem(list, 10805) : nullptr;
}

// Holds the three entry points however they were loaded, so that both ways of loading run the same
// checks.
struct Entries {
    PFN_GetPluginDef get = nullptr;
    PFN_RefreshWindow refresh = nullptr;
    PFN_DestoryWnd destroy = nullptr;
};

// Walks through a panel's whole life: refresh with no panel, create, ask again, lay out, destroy
// and create anew. It leaves no panel behind, so the next caller starts from the same state.
void CheckEntries(const Entries& e) {
    // A symbol that was not found shows up here as null, before anything is called through it.
    ASSERT_TRUE(e.get && e.refresh && e.destroy);
    e.refresh();  // before any panel: nothing happens
    QWidget host, other;
    QWidget* panel = e.get(&host, &host, nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), &host);
    EXPECT_TRUE(panel->isHidden()) << "created hidden";
    EXPECT_EQ(qzui::GetDlgCtrlID(panel), 1011);
    // Only one panel exists at a time. Until it is destroyed, further calls return it and do not
    // move it to another parent.
    EXPECT_EQ(e.get(&other, &other, nullptr), panel) << "later arguments are ignored";
    EXPECT_EQ(panel->parentWidget(), &host);

    host.resize(400, 400);
    host.show();
    panel->setGeometry(0, 0, 200, 300);
    panel->show();
    e.refresh();
    QApplication::processEvents();
    QWidget* view = FolderViewOf(panel);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), QRect(4, 29, 192, 217)) << "y 29 to 246 in a 300-pixel panel";

    // A QPointer becomes null when its widget is deleted. No event loop runs before the check, so
    // destroy has to delete the panel at once and not merely hide it.
    QPointer<QWidget> gone = panel;
    e.destroy();
    EXPECT_TRUE(gone.isNull());
    QWidget* fresh = e.get(&other, &other, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->parentWidget(), &other);
    // This has to come before host and other leave scope, because a parent widget deletes its
    // children itself.
    e.destroy();
}

TEST_F(ShelfTest, EntriesByDlopen) {
    // RTLD_NOW resolves the module's functions while loading, so an unresolved one fails here with
    // a message and not later in the middle of a call.
    void* lib = ::dlopen(DOCSHELF_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    Entries e{reinterpret_cast<PFN_GetPluginDef>(::dlsym(lib, "GetPluginDef")),
              reinterpret_cast<PFN_RefreshWindow>(::dlsym(lib, "RefreshWindow")),
              reinterpret_cast<PFN_DestoryWnd>(::dlsym(lib, "DestoryWnd"))};
    CheckEntries(e);
    // The library stays loaded: its widgets' code must outlive them.
}

TEST_F(ShelfTest, EntriesThroughTheHostLoader) {
    std::string folder = std::filesystem::path(DOCSHELF_MODULE).parent_path().string();
    ::setenv("QZ_MODULE_DIR", folder.c_str(), 1);
    {
        // The loader object is created after the module directory is set in the environment, and
        // it outlives the checks that call through its symbols.
        CQZApp app;
        Entries e{reinterpret_cast<PFN_GetPluginDef>(app.LibrarySymbol("docshelf", "GetPluginDef")),
                  reinterpret_cast<PFN_RefreshWindow>(app.LibrarySymbol("docshelf", "RefreshWindow")),
                  reinterpret_cast<PFN_DestoryWnd>(app.LibrarySymbol("docshelf", "DestoryWnd"))};
        CheckEntries(e);
    }
    ::unsetenv("QZ_MODULE_DIR");
}

TEST_F(ShelfTest, TabPicksFillOnceAndThePathButtonRefills) {
    kbfixture::Library lib(env, "lib", {"a.txt"});
    QWidget host;
    auto* panel = static_cast<docshelf::CDOCSHELFBkCtrl*>(docshelf::PluginDef(&host, &host, nullptr));
    CDOCSHELFList& list = panel->List();
    docshelf::CQZPanel* view = list.FolderView();
    // The store and the clock are set before the first refresh, since that is what starts the
    // first fill.
    view->SetStore(env.Store());
    view->SetClock([this] { return now; });
    EXPECT_EQ(list.ButtonCount(), 3);
    EXPECT_TRUE(list.IsTop(0));
    EXPECT_FALSE(list.IsTop(1));
    EXPECT_FALSE(list.IsTop(2));
    EXPECT_EQ(view->RebuildsApplied(), 0) << "empty until the first showing";

    docshelf::RefreshPanel();
    view->WaitForRebuild();
    EXPECT_EQ(view->RebuildsApplied(), 1);
    EXPECT_EQ(list.Button(0)->GetActive(), 1);
    // The clock is moved well past the rebuild gap, so the unchanged count comes from the panel
    // being filled already and not from the gap holding a rebuild back.
    now += 10000;
    docshelf::RefreshPanel();
    view->WaitForRebuild();
    EXPECT_EQ(view->RebuildsApplied(), 1) << "the second pick keeps the content";

    // The path button refills.
    now += 10000;
    list.Button(0)->click();
    view->WaitForRebuild();
    EXPECT_EQ(view->RebuildsApplied(), 2);

    // The label button: its view shows, the folder view hides; it moves to the top.
    list.Button(1)->click();
    EXPECT_EQ(list.SelectedIndex(), 1);
    EXPECT_TRUE(list.IsTop(1));
    EXPECT_TRUE(view->isHidden());
    EXPECT_FALSE(list.LabelView()->isHidden());
    EXPECT_EQ(list.Button(0)->GetActive(), 0);
    EXPECT_EQ(list.Button(1)->GetActive(), 1);
    // Another index is ignored.
    list.ShowButtonItems(7, true);
    // There are three buttons, so 7 is out of range and the selection stays on the label button.
    EXPECT_EQ(list.SelectedIndex(), 1);
}

TEST_F(ShelfTest, ButtonsStackAtTheTopAndTheBottom) {
    QWidget host;
    auto* panel = static_cast<docshelf::CDOCSHELFBkCtrl*>(docshelf::PluginDef(&host, &host, nullptr));
    panel->List().FolderView()->SetClock([this] { return now; });
    host.resize(300, 400);
    host.show();
    panel->setGeometry(0, 0, 200, 300);
    panel->show();
    QApplication::processEvents();
    CDOCSHELFList& list = panel->List();
    // Reads the positions anew on each call, so one lambda serves before and after every click.
    auto tops = [&] {
        return std::vector<int>{list.Button(0)->y(), list.Button(1)->y(), list.Button(2)->y()};
    };
    // Buttons are 25 pixels high. With the first selected, the other two sit at the bottom: 300 -
    // 50 = 250 and 300 - 25 = 275.
    EXPECT_EQ(tops(), (std::vector<int>{0, 250, 275}));
    list.Button(2)->click();
    QApplication::processEvents();
    EXPECT_EQ(tops(), (std::vector<int>{0, 25, 50}));
    // Now all three are stacked at the top and end at 75. With a 4-pixel margin the view starts at
    // 79 and ends at 79 + 217 = 296, so its size is the same for the first and the last button.
    EXPECT_EQ(list.TypeView()->geometry(), QRect(4, 79, 192, 217));
    list.Button(0)->click();
    QApplication::processEvents();
    EXPECT_EQ(tops(), (std::vector<int>{0, 250, 275}));
    EXPECT_EQ(list.FolderView()->geometry(), QRect(4, 29, 192, 217));
}

}  // namespace
