// Clicks on the folder view, the information pop-up and the document commands.
#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QScreen>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>

#include "ShelfFixture.h"
#include "docshelf/ShelfListView.h"
#include "global/DBProcess.h"
#include "qzui/WndMsg.h"

namespace fs = std::filesystem;
using namespace shelftest;
using docshelf::CQZPanel;

namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

class ClickTest : public ShelfTest {
protected:
    // Sets up one library and leaves top pointing to its filled folder item. An entry that ends in
    // a slash makes a folder, the others make files. The owner is registered before the panel
    // exists, so that its messages arrive in the Receiver. Only the top folder is refreshed;
    // deeper ones are filled by clicks.
    void Open(const std::vector<std::string>& entries) {
        lib = std::make_unique<kbfixture::Library>(env, "lib", entries);
        docshelf::State().owner = &owner;
        docshelf::State().parent = &owner;
        MakePanel();
        panel->show();
        Rebuild();
        top = Child(Root(), "lib");
        panel->RefreshFolderItem(top);
    }
    // The point is in viewport coordinates, as OnClick expects. The item must be visible: under a
    // closed parent its rectangle is empty and the centre means nothing.
    QPoint Center(QTreeWidgetItem* item) { return panel->Tree().visualItemRect(item).center(); }
    // Both factories write to the same calls list, and the prefix shows whether the host's pop-up
    // or the shelf's own was made. Must run before the pop-up is first needed.
    void Bind() {
        docshelf::SetInfoWindowBinding(
            {[this](CFileViewShow*) { return new RecInfo(&calls, "host"); },
             [this] { return new RecInfo(&calls, "own"); }});
    }
    Receiver owner;
    std::unique_ptr<kbfixture::Library> lib;
    QTreeWidgetItem* top = nullptr;
    std::vector<std::string> calls;
};

TEST_F(ClickTest, TheSettingsSpotAsksTheOwnerOnlyAtTheTop) {
    std::vector<std::string> many;
    // Sixty files make the tree taller than the 400 pixel panel, so there is something to scroll.
    // Starting at 100 gives all names the same length.
    for (int i = 0; i < 60; ++i) many.push_back("f" + std::to_string(100 + i) + ".txt");
    Open(many);
    // Lets the pending layout run, so the scroll bar has its range before a value is set.
    QApplication::processEvents();
    EXPECT_EQ(panel->OnClick(QPoint(88, 8)), 1);
    EXPECT_EQ(owner.messages, std::vector<std::string>{"1448(1,5)"});
    EXPECT_TRUE(panel->Tree().MarkerShown());
    panel->Tree().verticalScrollBar()->setValue(1);
    // The spot scrolls with the contents. It now covers y from -14 to -3, so the same click at
    // (88, 8) misses it, though x 88 still lies within 82 to 93.
    EXPECT_EQ(panel->SettingsSpot(), QRect(82, -14, 12, 12));
    EXPECT_FALSE(panel->Tree().MarkerShown());
    owner.messages.clear();
    EXPECT_EQ(panel->OnClick(QPoint(88, 8)), 0);
    EXPECT_TRUE(owner.messages.empty());
}

TEST_F(ClickTest, MouseClicksOpenAndCloseFoldersAndTags) {
    Open({"a.txt", "sub/", "sub/b.txt"});
    // The tag gives the tag root its one child, which the last check of this test counts.
    ASSERT_TRUE(env.TagDoc(lib->DocId("a.txt"), {u"alpha"}));
    QTreeWidgetItem* sub = Child(top, "sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_FALSE(sub->isExpanded());
    // Sends real mouse events to the viewport, so the tree's own handling is tested too, and not
    // just OnClick. Because the events are sent directly, Qt does not turn two quick clicks into a
    // double click.
    auto click = [&](QTreeWidgetItem* item) {
        QPoint at = Center(item);
        QMouseEvent press(QEvent::MouseButtonPress, at, panel->Tree().viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, panel->Tree().viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel->Tree().viewport(), &press);
        QCoreApplication::sendEvent(panel->Tree().viewport(), &release);
    };
    click(sub);
    EXPECT_TRUE(sub->isExpanded());
    // The folder was not filled before the click, so its child shows that opening loads the
    // contents.
    EXPECT_EQ(Captions(sub), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(panel->CurrentItem(), sub);
    click(sub);
    EXPECT_FALSE(sub->isExpanded());
    // The tag root: refreshed, then shown open or closed by its icon.
    QTreeWidgetItem* tags = panel->TagRoot();
    // The root starts open, hence the first click closes it and the second opens it.
    ASSERT_TRUE(tags->isExpanded());
    click(tags);
    EXPECT_FALSE(tags->isExpanded());
    EXPECT_EQ(CQZPanel::OwnIcon(tags), docshelf::kIconTag);
    click(tags);
    EXPECT_TRUE(tags->isExpanded());
    EXPECT_EQ(CQZPanel::OwnIcon(tags), docshelf::kIconTagOpen);
    ASSERT_EQ(tags->childCount(), 1);
}

TEST_F(ClickTest, ASingleClickShowsThePopUpUnlessADoubleOrRightClickFollows) {
    Open({"a.txt"});
    Bind();
    QTreeWidgetItem* file = Child(top, "a.txt");
    ASSERT_NE(file, nullptr);
    // The click itself shows nothing. It only marks the document as current and starts the timer;
    // the test then fires the timer by hand instead of waiting.
    EXPECT_EQ(panel->OnClick(Center(file)), 0);
    EXPECT_TRUE(panel->TimerActive(CQZPanel::kTimerInfoShow));
    EXPECT_EQ(panel->CurrentDocId(), Q(lib->DocId("a.txt")));
    EXPECT_EQ(panel->LastAction(), 0);
    panel->OnTimer(CQZPanel::kTimerInfoShow);
    EXPECT_FALSE(panel->TimerActive(CQZPanel::kTimerInfoShow));
    ASSERT_FALSE(calls.empty());
    // The content is set as the last step, after the window was made and placed.
    EXPECT_EQ(calls.back(), "own:SetShowInfo 0," + Q(lib->DocId("a.txt")).toStdString() + "," + lib->Path("a.txt"));
    EXPECT_TRUE(panel->TimerActive(CQZPanel::kTimerInfoCheck));
    panel->CloseInfoWindow();

    for (int action : {CQZPanel::kActionDouble, CQZPanel::kActionRight}) {
        // Removes the entries of the round before, including the deletion that CloseInfoWindow
        // caused, so that an empty list proves no pop-up was made.
        calls.clear();
        panel->OnClick(Center(file));
        if (action == CQZPanel::kActionDouble) {
            // OnDoubleClick takes no item and works on the current one, so that is set first;
            // OnRightClick is given its item.
            panel->Tree().setCurrentItem(file);
            EXPECT_EQ(panel->OnDoubleClick(), 0);
        } else {
            panel->OnRightClick(file);
        }
        // The timer of the first click still fires here, but the later action must keep it from
        // showing the pop-up.
        panel->OnTimer(CQZPanel::kTimerInfoShow);
        EXPECT_TRUE(calls.empty()) << action;
    }
}

TEST_F(ClickTest, ThePopUpSitsBesideThePanelOnEitherHalfOfTheScreen) {
    Open({"a.txt"});
    Bind();
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (bool rightHalf : {false, true}) {
        int left = rightHalf ? screen.width() / 2 + 50 : 10;
        panel->move(left, 100);
        // The position is read back rather than taken from the move, because the platform may
        // place the window elsewhere.
        QPoint at = panel->mapToGlobal(QPoint(0, 0));
        calls.clear();
        panel->OnClick(Center(Child(top, "a.txt")));
        panel->OnTimer(CQZPanel::kTimerInfoShow);
        // On the left half the pop-up goes to the right of the panel: at x 10 and 240 wide, 10 +
        // 240 + 7 = 257. On the right half it starts 301 to the left of the panel, which leaves a
        // gap of 36 beside its width of 265. A panel 400 high gives a height of 400 + 82 = 482.
        int x = rightHalf ? at.x() - 301 : at.x() + panel->width() + 7;
        std::string expected = "SetDlgPosition " + std::to_string(x) + "," + std::to_string(at.y() - 32) + ",265," +
                               std::to_string(panel->height() + 82);
        // Searched for in the whole list, since other calls surround it.
        EXPECT_NE(std::find(calls.begin(), calls.end(), "own:" + expected), calls.end()) << rightHalf;
        panel->CloseInfoWindow();
    }
    // A panel across the screen (its window maximised) has no room beside it: the window stays
    // on the screen at its right edge, and no taller than the screen.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    panel->setGeometry(room.left(), room.top(), room.width(), room.height());
    // Asks for the rectangle directly, so no pop-up has to be shown for this part.
    QRect r = kbshared::InfoWindowRect(panel.get());
    EXPECT_EQ(r.right(), room.right());
    EXPECT_EQ(r.width(), 265);
    EXPECT_TRUE(room.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

TEST_F(ClickTest, ThePopUpStaysWhileTheCursorIsOnTheItemOrInsideAndTheOwnOneIsDeleted) {
    Open({"a.txt"});
    Bind();
    QTreeWidgetItem* file = Child(top, "a.txt");
    QPoint onItem = panel->Tree().viewport()->mapToGlobal(Center(file));
    QPoint cursor = onItem;
    // The lambda holds the variable by reference, so assigning to cursor later moves the pointer
    // for the panel.
    panel->SetCursorSource([&] { return cursor; });
    panel->OnClick(Center(file));
    panel->OnTimer(CQZPanel::kTimerInfoShow);
    // A QPointer turns null when its object is deleted, so the test can ask about the pop-up
    // afterwards without touching freed memory.
    QPointer<docshelf::CInfoWindow> own = docshelf::State().info;
    ASSERT_TRUE(own);
    EXPECT_TRUE(docshelf::State().infoOwned);
    panel->OnTimer(CQZPanel::kTimerInfoCheck);
    EXPECT_TRUE(panel->TimerActive(CQZPanel::kTimerInfoCheck)) << "on the item";
    // With the cursor far off the item, ptIn alone decides from here on: the pop-up stays while it
    // is true and goes at the next check once it is false.
    cursor = QPoint(-500, -500);
    static_cast<RecInfo*>(own.data())->ptIn = true;
    panel->OnTimer(CQZPanel::kTimerInfoCheck);
    EXPECT_TRUE(own) << "inside the pop-up";
    static_cast<RecInfo*>(own.data())->ptIn = false;
    panel->OnTimer(CQZPanel::kTimerInfoCheck);
    EXPECT_FALSE(own) << "the shelf's own pop-up is deleted";
    EXPECT_FALSE(panel->TimerActive(CQZPanel::kTimerInfoCheck));
    EXPECT_EQ(calls.back(), "own:deleted");

    // The host's object is only closed, and used again.
    calls.clear();
    QWidget hostWindow;
    docshelf::DestroyPanel();
    // The widget's address is passed as the host's view only to select the host's pop-up. The
    // factory set in Bind ignores that pointer.
    docshelf::PluginDef(&hostWindow, &hostWindow, reinterpret_cast<CFileViewShow*>(&hostWindow));
    QPointer<docshelf::CInfoWindow> host = docshelf::State().info;
    ASSERT_TRUE(host);
    EXPECT_FALSE(docshelf::State().infoOwned);
    panel->OnClick(Center(file));
    panel->OnTimer(CQZPanel::kTimerInfoShow);
    // It is made (it has no window before its first showing nor after a closing) and tells
    // this view of its closing before it is placed and shown.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "host:CreateWnd none");
    EXPECT_EQ(calls[1], "host:SetClose");
    EXPECT_EQ(static_cast<RecInfo*>(host.data())->closedReceiver, panel.get());
    // The prefix is 20 characters long, so the rest is compared with itself and only the name of
    // the call is checked. The coordinates have a test of their own.
    EXPECT_EQ(calls[2], "host:SetDlgPosition " + calls[2].substr(20));
    EXPECT_EQ(calls[3], "host:ShowWnd");
    // Its close message closes it.
    QCoreApplication::sendEvent(panel.get(), new qzplat::CMessageEvent(docshelf::WM_INFO_CLOSED, 0, 0));
    EXPECT_TRUE(host);
    EXPECT_EQ(calls.back(), "host:DestroyWnd");
    // Closing must leave the state pointing to the same object, because the next showing uses it
    // again.
    EXPECT_EQ(docshelf::State().info, host.data());
    // Shown again, it is made again.
    calls.clear();
    panel->OnClick(Center(file));
    panel->OnTimer(CQZPanel::kTimerInfoShow);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "host:CreateWnd none");
    // Tears down the plugin's panel before hostWindow, which it was given, goes out of scope.
    docshelf::DestroyPanel();
}

TEST_F(ClickTest, OpenGoesToTheEditorTheDesktopOrAPrompt) {
    Open({"a.doc", "b.xyz", "c.txt"});
    // The refresh's reconciliation would drop a file gone before it ran.
    if (panel->FolderSync()) panel->FolderSync()->Drain();
    // Only the file on disk goes; its item and its record stay, which is the situation the prompt
    // is meant for.
    fs::remove(lib->Path("c.txt"));
    struct Case {
        const char* name;
        std::vector<std::string> opens, desktop, prompts;
    };
    std::string docId = Q(lib->DocId("a.doc")).toStdString();
    // Each case names what must arrive at the owner, the desktop and the prompter. The two empty
    // lists matter as much as the filled one, since they show that a document goes to one place
    // only.
    std::vector<Case> cases = {
        {"a.doc", {docId + "|a.doc|" + lib->Path("a.doc")}, {}, {}},
        {"b.xyz", {}, {lib->Path("b.xyz")}, {}},
        {"c.txt", {}, {}, {"docshelf.filenotexist"}},
    };
    for (const Case& c : cases) {
        owner.opens.clear();
        desktop.opened.clear();
        prompter.messages.clear();
        panel->SetCurrentItem(Child(top, c.name));
        panel->OnCommand(CQZPanel::kCmdOpen);
        // The open request is posted to the owner, not sent, so it must be delivered before the
        // lists are compared.
        QCoreApplication::sendPostedEvents(&owner);
        EXPECT_EQ(owner.opens, c.opens) << c.name;
        EXPECT_EQ(desktop.opened, c.desktop) << c.name;
        EXPECT_EQ(prompter.messages, c.prompts) << c.name;
    }
    // The default program and the file manager.
    desktop.opened.clear();
    panel->SetCurrentItem(Child(top, "a.doc"));
    // The same document went to the editor with the plain open command; this command must hand it
    // to the desktop instead.
    panel->OnCommand(CQZPanel::kCmdOpenDefault);
    panel->OnCommand(CQZPanel::kCmdShowInFolder);
    EXPECT_EQ(desktop.opened, std::vector<std::string>{lib->Path("a.doc")});
    EXPECT_EQ(desktop.shown, std::vector<std::string>{lib->Path("a.doc")});
    desktop.opened.clear();
    panel->SetCurrentItem(Child(top, "c.txt"));
    panel->OnCommand(CQZPanel::kCmdOpenDefault);
    // A missing file must not reach the desktop. The next command falls back to opening the folder
    // that held it, so its path appears in opened and not in shown.
    EXPECT_TRUE(desktop.opened.empty());
    panel->OnCommand(CQZPanel::kCmdShowInFolder);
    EXPECT_EQ(desktop.opened, std::vector<std::string>{lib->Path() + "/"}) << "the folder instead";
}

TEST_F(ClickTest, AttributesGoToTheDialogLibraryAndAMissingOneDoesNothing) {
    Open({"a.txt"});
    std::string stub = std::string(QZ_TEST_BIN) + "/../tests/qzattrib.so";
    // Loading the same file again gives the same loaded library, so the log read here is the one
    // the panel's call writes to. The local name hides the lib member, which is why this->lib is
    // used below.
    void* lib = ::dlopen(stub.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto log = reinterpret_cast<const char* (*)()>(::dlsym(lib, "QzAttribStubLog"));
    auto reset = reinterpret_cast<void (*)()>(::dlsym(lib, "QzAttribStubReset"));
    reset();
    // The panel looks for the dialog library in its program folder, so that is set to the folder
    // of the stub.
    panel->SetProgramFolder(QString::fromStdString(fs::path(stub).parent_path().string()));
    panel->SetCurrentItem(Child(top, "a.txt"));
    panel->OnCommand(CQZPanel::kCmdAttributes);
    // The dialog gets the document's path, 1 and the panel's address as a number.
    EXPECT_EQ(std::string(log()), "DoModal(" + this->lib->Path("a.txt") + ",1," +
                                      std::to_string(reinterpret_cast<unsigned long long>(panel.get())) + ")\n");
    // Empties the log, so the last check can show that the second command made no call.
    reset();
    panel->SetProgramFolder(QString::fromStdString(env.FilesRoot()));
    panel->OnCommand(CQZPanel::kCmdAttributes);
    EXPECT_STREQ(log(), "");
}

TEST_F(ClickTest, TaggingRunsTheDialogOnTheUiThreadAfterTheCommand) {
    Open({"a.txt"});
    std::string stub = std::string(QZ_TEST_BIN) + "/../tests/smart.so";
    void* smart = ::dlopen(stub.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(smart, nullptr) << ::dlerror();
    auto log = reinterpret_cast<const char* (*)()>(::dlsym(smart, "SmartStubLog"));
    auto reset = reinterpret_cast<void (*)()>(::dlsym(smart, "SmartStubClear"));
    ASSERT_TRUE(log && reset);
    reset();
    panel->SetCurrentItem(Child(top, "a.txt"));
    panel->OnCommand(CQZPanel::kCmdTagDoc);
    // The command must return before the dialog runs. Only the next delivery of posted events
    // starts it.
    EXPECT_STREQ(log(), "") << "queued, not run inside the command";
    QCoreApplication::sendPostedEvents(panel.get());
    std::string id = Q(lib->DocId("a.txt")).toStdString();
    // The first argument is 1 for a document and 0 for a folder, as the last check shows. The
    // ending "on ui" is how the stub reports the thread it ran on.
    EXPECT_EQ(std::string(log()), "DoModal(1," + id + ",) on ui\n");
    reset();
    panel->SetCurrentItem(top);
    // postEvent takes ownership of the event, so it must be made with new.
    QCoreApplication::postEvent(panel.get(),
                                new qzplat::CMessageEvent(qzui::WM_COMMAND, CQZPanel::kCmdTagFolder, 0));
    // Two deliveries are needed: the first brings the command, which queues the dialog, and the
    // second runs it. Events posted during a delivery wait for the next one.
    QCoreApplication::sendPostedEvents(panel.get());
    QCoreApplication::sendPostedEvents(panel.get());
    EXPECT_EQ(std::string(log()), "DoModal(0," + Q(lib->FolderId()).toStdString() + ",) on ui\n");
}

TEST_F(ClickTest, CopiesTakeTheNextFreeNameAndAMissingSourceIsForgotten) {
    Open({"a.txt"});
    QString copy = docshelf::Text("docshelf.copy");
    std::string folder = lib->Path() + "/";
    // With the plain copy name and the one numbered 1 both taken, the copy must end up with the
    // number 2. The number goes between the copy text and the file name.
    std::ofstream(folder + copy.toStdString() + "a.txt") << "taken";
    std::ofstream(folder + copy.toStdString() + "1a.txt") << "taken";
    panel->SetCurrentItem(Child(top, "a.txt"));
    panel->OnCommand(CQZPanel::kCmdCopy);
    std::string made = folder + copy.toStdString() + "2a.txt";
    ASSERT_TRUE(fs::exists(made));
    std::ifstream in(made);
    std::string content;
    in >> content;
    // The library's own file holds "x" and the two blocking files hold "taken", so this shows that
    // the source was copied.
    EXPECT_EQ(content, "x");
    std::ifstream side(env.SideFile());
    std::string xml((std::istreambuf_iterator<char>(side)), {});
    EXPECT_NE(xml.find(made), std::string::npos) << "recorded as a copy after it exists";

    // A missing source loses its record and its item.
    QTreeWidgetItem* file = Child(top, "a.txt");
    ASSERT_NE(file, nullptr);
    // The id is fetched while the record still exists, because the last check needs it after the
    // record is gone.
    std::u16string id = lib->DocId("a.txt");
    fs::remove(lib->Path("a.txt"));
    panel->SetCurrentItem(file);
    panel->OnCommand(CQZPanel::kCmdCopy);
    // Just one message is expected, so this also shows that the successful copy before it raised
    // no prompt.
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"docshelf.filenotexist"});
    EXPECT_EQ(Child(top, "a.txt"), nullptr);
    // An empty name for the id shows that the record itself was removed, not just the item in the
    // tree.
    EXPECT_EQ(env.Store()->GetDocNameByID(id), u"");
}

}  // namespace
