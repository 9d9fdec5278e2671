// The label panel on a kbfixture library: the entries, the fill per filter, clicks, the
// pop-up, sites and the document commands.
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "LabelPanel.h"
#include "ShelfFixture.h"
#include "global/DBProcess.h"
#include "qzmodule/QZModule.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

namespace fs = std::filesystem;
using namespace shelftest;
using label::CLabelPanel;

namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

// Records web addresses in urls instead of starting a browser, and reports success, so a test can
// tell exactly which addresses got through.
class UrlDesktop : public RecDesktop {
public:
    bool OpenUrl(const QString& address) override {
        urls.push_back(address.toStdString());
        return true;
    }
    std::vector<std::string> urls;
};

class LabelPanelTest : public ShelfTest {
protected:
    LabelPanelTest() { kbshared::SetDesktop(&web); }
    // The panel is owned by view and is also a child of host. It has to go first, or host would
    // delete it a second time.
    ~LabelPanelTest() override { view.reset(); }
    // The four built-in marks a new library has (ids 1 to 4) and one of the user's without
    // items.
    void Library() {
        // The ids are joined in order and read as one number, so 1234 proves that the marks are
        // exactly 1, 2, 3 and 4.
        ASSERT_EQ(env.Count(CDBProcess::kQz, "SELECT group_concat(MarkID, '') FROM (SELECT MarkID FROM Mark ORDER BY MarkID)"),
                  1234);
        own = env.AddMark(u"mine");
        lib = std::make_unique<kbfixture::Library>(
            env, "lib", std::vector<std::string>{"report.doc", "b.txt", "Zeta.txt", "alpha.txt"});
        for (const char* doc : {"report.doc", "b.txt", "Zeta.txt", "alpha.txt"})
            ASSERT_TRUE(env.Store()->SaveMarkInfo(lib->DocId(doc), u"1", u""));
        // The second save for report.doc gives the full list of marks, 1 and 3, so it counts under
        // both the first and the third label.
        ASSERT_TRUE(env.Store()->SaveMarkInfo(lib->DocId("report.doc"), u"1,3", u""));
        // Three sites under mark 2: one web address and two of kinds that must not be opened.
        // Their ids are kept by name for the later checks.
        for (auto [name, url] : {std::pair{u"web", u"http://localhost/one"}, std::pair{u"evil", u"javascript:alert(1)"},
                                 std::pair{u"local", u"file:///bin/sh"}}) {
            int site = env.AddSite(name, url);
            sites[kbfixture::N(name)] = site;
            ASSERT_TRUE(env.Store()->SaveMarkInfo(kbfixture::U(std::to_string(site)), u"2", u""));
        }
    }
    // Fills the tree once at its end, so a test that needs Library has to call it before this.
    void Make() {
        host.resize(600, 500);
        view = std::make_unique<CLabelPanel>(&host);
        view->SetStore(env.Store());
        // Takes the place of showing the menu: it notes the command ids, with 0 for a separator,
        // and returns 0. The tests then call handleCommand themselves.
        view->SetMenuTracker([this](QMenu& menu, const QPoint&) {
            lastMenu.clear();
            for (QAction* a : menu.actions()) lastMenu.push_back(a->isSeparator() ? 0 : a->data().toInt());
            return 0;
        });
        view->setGeometry(300, 10, 240, 400);
        host.show();
        view->show();
        view->RebuildLabelTree();
    }
    QTreeWidgetItem* Top(int i) { return view->Tree().topLevelItem(i); }
    // Returns the first match from the top. report.doc hangs under two labels, and the one under
    // the first label is found.
    QTreeWidgetItem* Doc(const QString& name) {
        for (int i = 0; i < view->Tree().topLevelItemCount(); ++i)
            if (QTreeWidgetItem* c = Child(Top(i), name)) return c;
        return nullptr;
    }
    // Clicks by position, so the item must be visible: one under a collapsed label has an empty
    // rectangle.
    void Click(QTreeWidgetItem* item) { view->OnClick(view->Tree().visualItemRect(item).center()); }
    // Makes the item current before the right click, because the commands that follow work on the
    // current item.
    void Pick(QTreeWidgetItem* item) {
        view->Tree().setCurrentItem(item);
        view->OnRightClick(item);
    }
    std::vector<std::string> Tops() {
        std::vector<std::string> out;
        for (int i = 0; i < view->Tree().topLevelItemCount(); ++i) out.push_back(Top(i)->text(0).toStdString());
        return out;
    }
    static std::string T(const char* key) { return docshelf::Text(key).toStdString(); }

    UrlDesktop web;
    QWidget host;
    std::unique_ptr<CLabelPanel> view;
    std::unique_ptr<kbfixture::Library> lib;
    std::map<std::string, int> sites;
    std::vector<int> lastMenu;
    int own = 0;
};

// A new user's library: the panel shows the four built-in labels, empty, and nothing else.
TEST_F(LabelPanelTest, ANewLibraryShowsTheBuiltInLabels) {
    Make();
    // A label with nothing to count shows empty brackets, not a zero.
    EXPECT_EQ(Tops(), (std::vector<std::string>{T("label.state.writing") + "()", T("label.state.needread") + "()",
                                                T("label.state.important") + "()", T("label.state.urgent") + "()"}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Top(i)->childCount(), 0) << i;
}

TEST_F(LabelPanelTest, EachFilterCountsAndListsItsItemsSorted) {
    Library();
    Make();
    EXPECT_EQ(view->Filter(), 0) << "the box starts at all";
    EXPECT_EQ(view->LabelTree().Filter()->currentText(), docshelf::Text("label.labelpanel.all"));
    struct Case {
        int filter;
        std::vector<std::string> tops;
        std::vector<std::string> writing, needRead;
    };
    const std::string w = T("label.state.writing"), n = T("label.state.needread"), i = T("label.state.important"),
                      u = T("label.state.urgent");
    // Sorted without regard to case: in plain byte order Zeta.txt would come before alpha.txt.
    const std::vector<std::string> docs{"alpha.txt", "b.txt", "report.doc", "Zeta.txt"};
    const std::vector<std::string> webs{"evil", "local", "web"};
    // The store counts items in monitored folders only, so sites never add to a count.
    for (const Case& c : {Case{0, {w + "(4)", n + "()", i + "(1)", u + "()", "mine()"}, docs, webs},
                          Case{1, {w + "(4)", n + "()", i + "(1)", u + "()", "mine()"}, docs, {}},
                          Case{2, {w + "()", n + "()", i + "()", u + "()", "mine()"}, {}, webs}}) {
        // The signal is sent directly, since setting the box's index in code would not send it.
        emit view->LabelTree().filterChanged(c.filter);  // a choice in the box refills
        EXPECT_EQ(view->Filter(), c.filter);
        EXPECT_EQ(Tops(), c.tops) << c.filter;
        EXPECT_EQ(Captions(Top(0)), c.writing) << c.filter;
        EXPECT_EQ(Captions(Top(1)), c.needRead) << c.filter;
        // The user's label has no items, yet it stays listed under every filter.
        EXPECT_EQ(Top(4)->childCount(), 0);
        EXPECT_TRUE(Top(0)->isExpanded());
    }
    // Back to all, since the checks below need a site and a document in the tree together.
    emit view->LabelTree().filterChanged(0);
    QString kind, id;
    ASSERT_TRUE(view->ItemKindAndId(Top(4), kind, id));
    // Kind and id are joined so that one comparison covers both; an id of 5 would read Label~*5.
    EXPECT_EQ(kind + "~*" + id, "Label~*" + QString::number(own));
    ASSERT_TRUE(view->ItemKindAndId(Doc("web"), kind, id));
    EXPECT_EQ(kind + "~*" + id, "Site~*" + QString::number(sites["web"]));
    ASSERT_TRUE(view->ItemKindAndId(Doc("b.txt"), kind, id));
    EXPECT_EQ(kind + "~*" + id, "File~*" + Q(lib->DocId("b.txt")));
    // The tree fills the panel from x 2; the filter box stays in the tree's top-right corner.
    EXPECT_EQ(view->Tree().geometry(), QRect(2, 0, 240, 400));
    EXPECT_EQ(view->LabelTree().Filter()->geometry().width(), 70);
    // The tree is 240 wide, so the box covers x 170 to 239.
    EXPECT_EQ(view->LabelTree().Filter()->geometry().right(), view->Tree().width() - 1);
}

TEST_F(LabelPanelTest, ClicksThePopUpAndItsClose) {
    Library();
    std::vector<std::string> calls;
    // The pop-up is replaced by a recorder that writes its calls into this list, each starting
    // with "own:".
    docshelf::SetInfoWindowBinding({nullptr, [&] { return new RecInfo(&calls, "own"); }});
    Make();
    // Despite its name this is b.txt, a kind that is opened through the desktop; report.doc
    // follows further down.
    QTreeWidgetItem* report = Doc("b.txt");
    ASSERT_NE(report, nullptr);
    // A double click before the timer: opened, no pop-up.
    Click(report);
    EXPECT_TRUE(view->TimerActive(CLabelPanel::kTimerInfoShow));
    view->Tree().setCurrentItem(report);
    EXPECT_EQ(view->OnDoubleClick(), 1);
    // The timer is fired by hand after the double click. An empty call list shows that the click's
    // pending pop-up was dropped.
    view->OnTimer(CLabelPanel::kTimerInfoShow);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(web.opened, std::vector<std::string>{lib->Path("b.txt")});
    // A kind the client opens itself goes to the main window as 1247, with its own texts.
    Receiver main;
    docshelf::State().parent = &main;
    view->Tree().setCurrentItem(Doc("report.doc"));
    EXPECT_EQ(view->OnDoubleClick(), 1);
    // Runs the event queue first, so that a message posted to main has arrived before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(main.opens, std::vector<std::string>{kbfixture::N(lib->DocId("report.doc")) + "|report.doc|" +
                                                    lib->Path("report.doc")});
    // Still the one entry from b.txt: report.doc did not go to the desktop as well.
    EXPECT_EQ(web.opened.size(), 1u);
    // main is a local of this test, so the shared state must not keep pointing at it.
    docshelf::State().parent = nullptr;
    // A click alone: the pop-up after the timer.
    Click(report);
    view->OnTimer(CLabelPanel::kTimerInfoShow);
    ASSERT_FALSE(calls.empty());
    // A document is shown with 0, its id and its path; the site further down comes with 3, its id
    // and no path.
    EXPECT_EQ(calls.back(), "own:SetShowInfo 0," + kbfixture::N(lib->DocId("b.txt")) + "," + lib->Path("b.txt"));
    EXPECT_TRUE(view->TimerActive(CLabelPanel::kTimerInfoCheck));
    // Its close, posted by the pop-up, closes and deletes the panel's own.
    calls.clear();
    // A posted event belongs to the queue, which deletes it, hence new; the hover events below are
    // sent directly and can live on the stack.
    QCoreApplication::postEvent(view.get(), new qzplat::CMessageEvent(docshelf::WM_INFO_CLOSED, 0, 0));
    QCoreApplication::processEvents();
    // The order counts: the window is closed first and the object deleted after it.
    EXPECT_EQ(calls, (std::vector<std::string>{"own:DestroyWnd", "own:deleted"}));
    EXPECT_FALSE(view->TimerActive(CLabelPanel::kTimerInfoCheck));

    // 1845: an item no longer in the tree is ignored; a site's pop-up follows.
    QTreeWidgetItem stray;
    QTreeWidgetItem* current = view->CurrentItem();
    QCoreApplication::sendEvent(view.get(), new qzplat::CMessageEvent(CLabelPanel::WM_ITEM_HOVER, 0,
                                                                      reinterpret_cast<intptr_t>(&stray)));
    // The stray item must leave the current one as it was.
    EXPECT_EQ(view->CurrentItem(), current);
    qzplat::CMessageEvent hover(CLabelPanel::WM_ITEM_HOVER, 0, reinterpret_cast<intptr_t>(Doc("web")));
    QCoreApplication::sendEvent(view.get(), &hover);
    EXPECT_EQ(view->CurrentItem(), Doc("web"));
    EXPECT_TRUE(view->TimerActive(CLabelPanel::kTimerInfoShow));
    view->OnTimer(CLabelPanel::kTimerInfoShow);
    EXPECT_EQ(calls.back(), "own:SetShowInfo 3," + std::to_string(sites["web"]) + ",");
    // calls is a local that the pop-up writes to, and the panel outlives this function. The pop-up
    // therefore has to go while the list still exists.
    view->CloseInfoWindow();
}

TEST_F(LabelPanelTest, SitesOpenOnlyWebAddressesAndHaveTheirMenu) {
    Library();
    Make();
    // Three clicks, one address: the other two are turned away before anything reaches the
    // desktop.
    Click(Doc("web"));
    Click(Doc("evil"));
    Click(Doc("local"));
    EXPECT_EQ(web.urls, std::vector<std::string>{"http://localhost/one"});
    EXPECT_TRUE(web.opened.empty()) << "never as a file";
    // A click on a site opens it and starts no pop-up; only resting the mouse on it does.
    EXPECT_FALSE(view->TimerActive(CLabelPanel::kTimerInfoShow));
    // Menus: documents, sites, none for a label.
    Pick(Doc("b.txt"));
    // In the order of buildMenu: open, open by default, show in folder, separator, attributes,
    // separator, copy, rename, delete.
    EXPECT_EQ(lastMenu, (std::vector<int>{32846, 32847, 32855, 0, 32848, 0, 32854, 32844, 32845}));
    Pick(Doc("web"));
    // Without the folder entry and the three file commands, a site's menu ends in its second
    // separator.
    EXPECT_EQ(lastMenu, (std::vector<int>{32846, 32847, 0, 32848, 0}));
    // Emptied first, so that it stays empty if the label brings up no menu.
    lastMenu.clear();
    Pick(Top(0));
    EXPECT_TRUE(lastMenu.empty());
    EXPECT_EQ(view->LastAction(), CLabelPanel::kActionRight);
    // A site's attributes go to SDoModal with its id and 2; a document's to DoModal.
    std::string stub = std::string(QZ_TEST_BIN) + "/../tests/qzattrib.so";
    // Loaded here to reach the stub's own log and reset functions. The same file opened again in
    // this process is the same copy, so its log is shared.
    void* attrib = ::dlopen(stub.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(attrib, nullptr) << ::dlerror();
    auto log = reinterpret_cast<const char* (*)()>(::dlsym(attrib, "QzAttribStubLog"));
    auto reset = reinterpret_cast<void (*)()>(::dlsym(attrib, "QzAttribStubReset"));
    reset();
    // Points the panel's program folder at the stub's, where the attribute commands are to find
    // it.
    view->SetProgramFolder(QString::fromStdString(fs::path(stub).parent_path().string()));
    // The stub's log shows the window argument as a decimal address, so the expected text needs
    // the panel's in the same form.
    const std::string me = std::to_string(reinterpret_cast<unsigned long long>(view.get()));
    Pick(Doc("web"));
    view->handleCommand(CLabelPanel::kCmdAttributes);
    Pick(Doc("b.txt"));
    view->handleCommand(CLabelPanel::kCmdAttributes);
    // Both calls stand in one log, in the order made: the site with 2, then the document with 1,
    // each with the panel as its window.
    EXPECT_EQ(std::string(log()), "SDoModal(" + std::to_string(sites["web"]) + ",2," + me + ")\nDoModal(" +
                                      lib->Path("b.txt") + ",1," + me + ")\n");
}

TEST_F(LabelPanelTest, CopyRenameAndAMissingFile) {
    Library();
    Make();
    // Copy with the plain copy name taken: the number 2.
    const std::string copy = T("docshelf.copy");
    // Takes the first name a copy would get. The number then goes between the copy text and the
    // file name, giving the text followed by 2report.doc.
    std::ofstream(lib->Path(copy + "report.doc")) << "taken";
    Pick(Doc("report.doc"));
    view->handleCommand(CLabelPanel::kCmdCopy);
    EXPECT_TRUE(fs::exists(lib->Path(copy + "2report.doc")));
    // Rename: the extension is kept, and not doubled when typed.
    struct Case {
        const char* from;
        const char* typed;
        // True ends the rename with Return, false by taking the focus away; both must save the
        // name.
        bool enter;
        const char* to;
    };
    // Each case starts from the name the one before left. In turn they type a name without the
    // extension, the unchanged name, and a new name with the extension, which must not become
    // notes.doc.doc.
    for (const Case& c : {Case{"report.doc", "plan", false, "plan.doc"}, Case{"plan.doc", "plan.doc", true, "plan.doc"},
                          Case{"plan.doc", "notes.doc", true, "notes.doc"}}) {
        // Taken before the rename by the old path. Finding the new name under the same id shows
        // that the record was changed, not replaced.
        std::u16string id = env.Store()->GetDocIDFromURL(kbfixture::U(lib->Path(c.from)));
        Pick(Doc(c.from));
        view->handleCommand(CLabelPanel::kCmdRenameDoc);
        ASSERT_TRUE(view->Renaming()) << c.from;
        view->RenameBox()->setText(c.typed);
        if (c.enter) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(view->RenameBox(), &enter);
        } else {
            QFocusEvent out(QEvent::FocusOut);
            QCoreApplication::sendEvent(view->RenameBox(), &out);
        }
        EXPECT_TRUE(fs::exists(lib->Path(c.to))) << c.to;
        EXPECT_EQ(kbfixture::N(env.Store()->GetDocNameByID(id)), c.to);
        EXPECT_NE(Doc(c.to), nullptr) << c.to;
    }
    // "/" is refused: the box opens again on the same name.
    prompter.messages.clear();
    Pick(Doc("b.txt"));
    view->handleCommand(CLabelPanel::kCmdRenameDoc);
    view->RenameBox()->setText("x/y");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(view->RenameBox(), &enter);
    // The box being open again and the file still being there show that nothing was renamed.
    EXPECT_TRUE(view->Renaming());
    EXPECT_TRUE(fs::exists(lib->Path("b.txt")));
    // Closes the box, so that the delete below does not start in the middle of a rename.
    view->CancelRename();
    // A file there goes to the trash after the store's question, and the tree is filled again.
    prompter.messages.clear();
    Pick(Doc("Zeta.txt"));
    view->handleCommand(CLabelPanel::kCmdDeleteDoc);
    EXPECT_FALSE(fs::exists(lib->Path("Zeta.txt")));
    EXPECT_EQ(Doc("Zeta.txt"), nullptr);
    EXPECT_EQ(prompter.messages.size(), 1u);
    // Four documents less Zeta.txt leave three; report.doc is among them under its last name,
    // notes.doc.
    EXPECT_EQ(Top(0)->text(0).toStdString(), T("label.state.writing") + "(3)") << "alpha, b and notes";
    // A missing file: deleting it tells so, removes the record and the item.
    std::u16string b = lib->DocId("b.txt");
    fs::remove(lib->Path("b.txt"));
    prompter.messages.clear();
    Pick(Doc("b.txt"));
    view->handleCommand(CLabelPanel::kCmdDeleteDoc);
    // Exactly one message: the notice alone, without the question asked for a file that exists.
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"docshelf.filenotexist"});
    EXPECT_EQ(Doc("b.txt"), nullptr);
    EXPECT_TRUE(env.Store()->GetDocNameByID(b).empty());
}

// The built-in labels under the texts of each shipped language.
TEST_F(LabelPanelTest, BuiltInLabelsInBothLanguages) {
    Library();
    // Drops any skin left from before, so that the one loaded below uses the paths set here.
    CQZSkin::UnLoadSkin();
    QTemporaryDir user;
    ASSERT_TRUE(QDir().mkpath(user.path() + "/conf"));
    CQZSkin* skin = CQZSkin::GetInstance();
    skin->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
    // Both the program path and the user path have to be in place before LoadSkin.
    QZ_Base::SetUserFilesPath(user.path().toStdU16String());
    skin->LoadSkin();
    Make();
    std::set<std::string> seen;
    for (int lang : {0, 1}) {
        skin->ChangeSkin(QString(), -1, lang);
        // The label texts are put in when the tree is filled, so a change of language shows only
        // after a refill.
        view->RebuildLabelTree();
        const char* keys[] = {"label.state.writing", "label.state.needread", "label.state.important",
                              "label.state.urgent"};
        for (int i = 0; i < 4; ++i) {
            QString text = Top(i)->text(0);
            // Cuts the count off at the last bracket, so a bracket inside the name would survive:
            // "a(b)(4)" gives "a(b)".
            QString name = text.left(text.lastIndexOf('('));
            EXPECT_EQ(name, skin->GetLangTextInfo(keys[i])) << lang;
            // A name equal to its key would mean that the language has no text for it.
            EXPECT_FALSE(name.isEmpty() || name == keys[i]) << lang << " " << keys[i];
            seen.insert(name.toStdString());
        }
        EXPECT_EQ(Top(4)->text(0), "mine()") << "a label of the user's keeps its name";
        EXPECT_FALSE(view->LabelTree().Filter()->itemText(0).isEmpty());
    }
    // Four labels in two languages. A set keeps equal texts once, so a text shared by two of them
    // would give fewer than eight.
    EXPECT_EQ(seen.size(), 8u) << "the two languages differ";
    // The panel reads the skin when it paints, so it goes before the skin is unloaded.
    view.reset();
    CQZSkin::UnLoadSkin();
    // Later tests must not keep a user path into the temporary folder, which is deleted when this
    // test ends.
    QZ_Base::SetUserFilesPath(std::u16string());
}

// The contract by dlopen: one panel whatever the arguments, gone with its parent.
TEST_F(LabelPanelTest, EntriesByDlopen) {
    void* module = ::dlopen(LABEL_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto get = reinterpret_cast<PFN_GetPluginDef>(::dlsym(module, "GetPluginDef"));
    auto refresh = reinterpret_cast<PFN_RefreshWindow>(::dlsym(module, "RefreshWindow"));
    // Looked up under the exact spelling that the library exports.
    auto destroy = reinterpret_cast<PFN_DestoryWnd>(::dlsym(module, "DestoryWnd"));
    ASSERT_TRUE(get && refresh && destroy);
    // Both entries are called before there is a panel, and have to do nothing then.
    refresh();
    destroy();
    QWidget main, other;
    QWidget* panel = get(&main, &other, nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), &main) << "the first argument is the parent";
    EXPECT_EQ(qzui::GetDlgCtrlID(panel), 1012);
    // The second call brings a different parent, but the existing panel comes back and keeps its
    // first one.
    EXPECT_EQ(get(&other, &other, nullptr), panel);
    refresh();
    // QPointer turns null when its widget is deleted. No events run in between, so destroy has to
    // delete the panel at once.
    QPointer<QWidget> gone = panel;
    destroy();
    EXPECT_TRUE(gone.isNull());
    // A second destroy finds no panel and must be harmless.
    destroy();
    auto window = std::make_unique<QWidget>();
    // After a destroy the next call makes a new panel, and this time under the new parent.
    QWidget* fresh = get(window.get(), window.get(), nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->parentWidget(), window.get());
    // The panel dies as a child of the window, without a call to destroy. The two calls after it
    // must notice that and not touch the deleted panel.
    window.reset();  // the main window takes the panel along
    refresh();
    destroy();
    // The library stays loaded: its widgets' code must outlive them.
}

}  // namespace
