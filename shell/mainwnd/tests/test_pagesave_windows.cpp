// The page-saving windows over real folders, the real store and a loopback page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "LibraryFixture.h"
#include "global/DBProcess.h"
#include "httppeers/HttpPeers.h"
#include "mht/MimeReader.h"
#include "qzmain/PageSaveWindows.h"
#include "qzmain/ShellCommands.h"
#include "qzui/HtmlCtrlEx.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "webenv/WebEnv.h"

using namespace qzmain;

namespace {

// Drives the page-saving dialogs without a user: hooks such as runSavePage, startNameTimer and the
// prompts replace running dialogs, timers and message boxes, and the tests call OnOK, OnSave or
// OnNameTimer themselves. A page comes from a CSelectHtml, from the fields of a shell command or
// from the program's own web view, and ends as an archive in the library folder, which is read
// back. CPageSaveHost ties this together: it opens the save-page dialog, holds the one drop-save
// window and supplies the web view's menu entries. The drop-save window reports to its owner by
// message, so checks on it pump events first.
QString Text(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromUtf8(key)); }

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// Creates the missing parent folders first. ASSERT_TRUE needs a function returning void and leaves
// only this function, so a caller runs on after a failed open. The data is flushed when f goes out
// of scope.
void Write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Searches the whole widget tree below dlg and returns the first button with that id, or nullptr.
// Callers click the result directly, so a wrong id crashes the test instead of failing a check.
QAbstractButton* ButtonById(QWidget* dlg, int id) {
    for (QAbstractButton* b : dlg->findChildren<QAbstractButton*>())
        if (qzui::GetDlgCtrlID(b) == id) return b;
    return nullptr;
}

// A browser that shows a page.
class PageBrowser : public CSelectHtml {
public:
    // Any nonzero value means that a browser was found; the base class gives 0 when there is none.
    quintptr FindDocumentWindow() override { return 1; }
    int GetURL(QString& u) override {
        u = url;
        // Same codes as the real class: -2 is a browser without a document address, 0 is success.
        // The -1 for no browser at all cannot occur here.
        return url.isEmpty() ? -2 : 0;
    }
    QString GetTitle() override { return title; }
    QString url, title;
};

// Records what a dialog asks and tells, and answers its questions with a preset value.
struct Prompts {
    std::vector<QString> asked, told;
    bool answer = false;
    tagSavePrompts Get() {
        // Both callbacks capture this, so the Prompts object must outlive the dialog that holds
        // them. The answer is read when the question comes, which lets a test change it after
        // handing the callbacks over.
        return {[this](const QString& t) { return asked.push_back(t), answer; },
                [this](const QString& t) { told.push_back(t); }};
    }
};

class PageSaveWindows : public qzmaintest::LibraryFixture {
protected:
    // The nested folders a, a/b and a/b/c are what the folder tree test walks through.
    PageSaveWindows() : LibraryFixture({"a/", "a/b/", "a/b/c/"}) {}
    Prompts prompts;
};

TEST_F(PageSaveWindows, NoBrowserDocumentIsTheFailureRoad) {
    CSelectHtml none;
    // Filled beforehand to show that GetURL clears its output even when it fails.
    QString url = QStringLiteral("left over");
    EXPECT_EQ(none.FindDocumentWindow(), 0u);
    EXPECT_EQ(none.GetURL(url), -1);
    EXPECT_TRUE(url.isEmpty());
    EXPECT_TRUE(none.GetTitle().isEmpty());
    EXPECT_EQ(none.CopySelection(), 255);

    qzmaintest::Owner& main = owner;
    CPageSaveHost host(&main, [&] { return env->Store(); }, [&] { return Lib; });
    // The 255 of CopySelection comes through unchanged, and no drop-save window is opened for it.
    EXPECT_EQ(host.SaveSelection(), 255);
    EXPECT_EQ(host.DropSave(), nullptr) << "no window without a selection";

    // The save-page dialog proposes ".mht" and passes an empty address, which saves nothing.
    bool ran = false;
    // The hook gets the dialog before Create, so prompts can be set first. Calling OnOK from here
    // takes the place of a click.
    host.runSavePage = [&](CHTMLSaveContent& dlg) {
        ran = true;
        dlg.prompts = prompts.Get();
        dlg.Create();
        EXPECT_EQ(dlg.NameBox()->text(), QStringLiteral(".mht"));
        EXPECT_EQ(dlg.FolderBox()->text(), Lib);
        EXPECT_FALSE(dlg.FolderBox()->isEnabled());
        dlg.OnOK();
    };
    host.SavePage();
    EXPECT_TRUE(ran);
    ASSERT_EQ(prompts.told.size(), 1u);
    EXPECT_EQ(prompts.told[0], Text("qz.dropsavedlg.savefailed"));
    // Guards the check above: if the lookup merely gave the key back, both sides there would be
    // equal without any real text.
    EXPECT_NE(prompts.told[0], QStringLiteral("qz.dropsavedlg.savefailed")) << "the text is in the language file";
    EXPECT_FALSE(QFileInfo::exists(Lib + QStringLiteral("/.mht")));

    // The shell commands reach the same roads.
    CShellCommandHandlers handlers(&main, nullptr, [&] { return env->Store(); });
    handlers.SetPageSave(&host);
    // Reset, because the direct SavePage call above has already set the flag.
    ran = false;
    // This hook only records the call; the dialog is neither created nor confirmed, so nothing
    // more is saved or told.
    host.runSavePage = [&](CHTMLSaveContent&) { ran = true; };
    handlers.Handle({kMsgWebSaveSel, 0, u"", false});
    EXPECT_EQ(host.DropSave(), nullptr);
    handlers.Handle({kMsgWebSaveAll, 0, u"", false});
    EXPECT_TRUE(ran);
}

// Goes through one save completely: the name from the title, a refused replacement, an accepted
// one, and then a name that points outside the folder.
TEST_F(PageSaveWindows, SavePageFetchesTheAddressIntoTheFolder) {
    qz::testpeers::LoopbackHttpServer server([](const qz::testpeers::HttpMessage& m) {
        if (m.target == "/page.html")
            return qz::testpeers::HttpReply{200, {{"Content-Type", "text/html"}},
                                            "<html><body><p>served words</p><img src=\"gone.png\"></body></html>"};
        // The picture named by the page gets a 404, so the save has to succeed with one resource
        // that cannot be fetched.
        return qz::testpeers::HttpReply{404, {}, "missing"};
    });
    ASSERT_TRUE(server.Start());
    PageBrowser page;
    page.title = QStringLiteral("word: 12/34?");
    page.url = QString::fromStdString(server.Url("/page.html"));
    CHTMLSaveContent dlg(nullptr, env->Store(), &page);
    // Folder and prompts are set before Create, which fills in the boxes and proposes the name
    // from the page title.
    dlg.m_strFolder = Lib;
    dlg.prompts = prompts.Get();
    dlg.Create();
    // The colon, the space, the slash and the question mark drop out: "word: 12/34?" gives
    // "word1234", and then the ending is added.
    EXPECT_EQ(dlg.NameBox()->text(), QStringLiteral("word1234.mht"));
    const QString path = Lib + QStringLiteral("/word1234.mht");
    Write(path, "old archive");

    prompts.answer = false;
    dlg.OnOK();
    EXPECT_EQ(Read(path), QByteArray("old archive")) << "No keeps the file";
    EXPECT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(dlg.result(), 0) << "the dialog stays open";

    prompts.answer = true;
    // The same dialog is confirmed a second time, which works because the earlier No left it
    // unfinished with result 0.
    dlg.OnOK();
    const QByteArray archive = Read(path);
    EXPECT_TRUE(archive.contains("multipart/related"));
    EXPECT_TRUE(archive.contains("served words"));
    // The picture that failed must not appear as a part under its own address.
    EXPECT_FALSE(archive.contains("Content-Location: " + QByteArray::fromStdString(server.Url("/gone.png"))));
    EXPECT_EQ(dlg.result(), IDOK);

    // A name that would leave the folder is refused.
    CHTMLSaveContent again(nullptr, env->Store(), &page);
    again.m_strFolder = Lib;
    again.prompts = prompts.Get();
    again.Create();
    again.NameBox()->setText(QStringLiteral("../x.mht"));
    again.OnOK();
    EXPECT_FALSE(QFileInfo::exists(Lib + QStringLiteral("/../x.mht")));
    // Only the start is compared, since the message may go on with the characters it objects to.
    EXPECT_TRUE(prompts.told.back().startsWith(Text("qz.dropsavedlg.vilidsigns")));
    server.Stop();
}

// A page served on loopback: its words, and a picture the archive takes along.
struct ServedPage {
    // The server is built together with the struct but answers only after Start, which each test
    // calls before it uses Url.
    qz::testpeers::LoopbackHttpServer server{[](const qz::testpeers::HttpMessage& m) {
        if (m.target == "/page.html")
            return qz::testpeers::HttpReply{
                200, {{"Content-Type", "text/html; charset=utf-8"}},
                "<html><head><title>Harbour news</title></head><body><p id=\"p\">served <b>words</b></p>"
                "<img src=\"dot.png\"></body></html>"};
        if (m.target == "/dot.png") return qz::testpeers::HttpReply{200, {{"Content-Type", "image/png"}}, "PNGDATA"};
        return qz::testpeers::HttpReply{404, {}, "missing"};
    }};
    QString Url() const { return QString::fromStdString(server.Url("/page.html")); }
};

// The decoded root page of an archive ("" when it cannot be read).
std::string ArchivePage(const QString& path) {
    qz::mht::MimeMessage m;
    const QByteArray data = Read(path);
    // An unreadable archive and one without parts both give an empty string, so a search for page
    // text in the result fails as it should. Looking at the decoded body keeps the check
    // independent of how the part is encoded in the file.
    if (!qz::mht::ReadMime(std::string_view(data.constData(), size_t(data.size())), m) || m.parts.empty()) return {};
    return m.parts[0].body;
}

// A browser of another program hands its page over with the command: the save-page dialog
// takes its title and fetches its address; the selection goes through the drop-save window.
TEST_F(PageSaveWindows, HandedPagesOfTheCommandsAreSaved) {
    ServedPage site;
    ASSERT_TRUE(site.server.Start());
    qzmaintest::Owner& main = owner;
    CPageSaveHost host(&main, [&] { return env->Store(); }, [&] { return Lib; });
    CShellCommandHandlers handlers(&main, nullptr, [&] { return env->Store(); });
    handlers.SetPageSave(&host);
    // Splits the fields of a command text: title and address for a whole page, with the selected
    // markup as a third field for a selection.
    const std::u16string sep = kShellFieldSeparator;
    QString shownName;
    host.runSavePage = [&](CHTMLSaveContent& dlg) {
        dlg.prompts = prompts.Get();
        dlg.Create();
        shownName = dlg.NameBox()->text();
        dlg.OnOK();
    };
    handlers.Handle({kMsgWebSaveAll, 0, u"港口 news" + sep + site.Url().toStdU16String(), false});
    // The space is removed and the Chinese characters stay, so "港口 news" becomes "港口news.mht".
    EXPECT_EQ(shownName, QStringLiteral("港口news.mht"));
    const QByteArray archive = Read(Lib + QStringLiteral("/港口news.mht"));
    EXPECT_NE(ArchivePage(Lib + QStringLiteral("/港口news.mht")).find("served <b>words</b>"), std::string::npos);
    EXPECT_TRUE(archive.contains("UE5HREFUQQ==")) << "the picture is in the archive";
    EXPECT_TRUE(prompts.told.empty());

    handlers.Handle({kMsgWebSaveSel, 0, u"T" + sep + u"http://127.0.0.1/" + sep + u"<p>picked <i>lines</i></p>", false});
    // Must stop the test on failure, because the lines below dereference the window.
    ASSERT_NE(host.DropSave(), nullptr);
    // The editor may show the markup only after events have run, so the text is waited for, up to
    // three seconds.
    ASSERT_TRUE(shelltest::PumpUntil([&] { return host.DropSave()->Editor()->OuterText().contains("picked"); }, 3000));
    EXPECT_TRUE(host.DropSave()->Editor()->OuterHtml().contains("lines"));
    site.server.Stop();
}

// The program's own web view in front is the browser: its address, title and selection are
// found, and its menu's page commands save the page.
TEST_F(PageSaveWindows, TheOwnWebViewInFrontIsTheBrowser) {
    ServedPage site;
    ASSERT_TRUE(site.server.Start());
    QWidget window;
    window.resize(400, 300);
    auto* view = new qzui::CHtmlCtrlEx(&window);
    view->setGeometry(0, 0, 400, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(webenv::LoadUrl(*view, QUrl(site.Url())));
    // CSelectHtml looks for the view in the active window, so the search below must not start
    // before activation has taken effect.
    ASSERT_TRUE(webenv::WaitUntil([&] { return QApplication::activeWindow() == &window; }, 5000));

    CSelectHtml front;
    // The inner cast goes to the interface first, because with several base classes its address
    // can differ from that of the view. Casting view straight to a number could then give another
    // value than the one returned.
    EXPECT_EQ(front.FindDocumentWindow(), reinterpret_cast<quintptr>(static_cast<qzui::IPageDocument*>(view)));
    QString url;
    EXPECT_EQ(front.GetURL(url), 0);
    EXPECT_EQ(url, site.Url());
    EXPECT_EQ(front.GetTitle(), QStringLiteral("Harbour news"));
    // selectAllChildren returns undefined; the ", 1" gives the script a plain value to hand back.
    webenv::Eval(*view, QStringLiteral("getSelection().selectAllChildren(document.getElementById('p')), 1"));
    // The selection is made in the page and reaches the view with a delay, so copying waits until
    // the view knows of it.
    ASSERT_TRUE(webenv::WaitUntil([&] { return view->PageHasSelection(); }, 5000));
    // Cleared so that older clipboard content cannot satisfy the checks below.
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(front.CopySelection(), 0);
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->html().contains("served <b>words</b>")) << copied->html().toStdString();
    EXPECT_EQ(copied->text().trimmed(), QStringLiteral("served words"));

    // A blank view is a browser without a document.
    QWidget other;
    auto* blank = new qzui::CHtmlCtrlEx(&other);
    other.show();
    ASSERT_TRUE(webenv::LoadHtml(*blank, QStringLiteral("<p>markup</p>")));
    // Constructed with a view, CSelectHtml uses that one instead of searching the active window.
    CSelectHtml given(blank);
    EXPECT_EQ(given.GetURL(url), -2);
    EXPECT_TRUE(given.GetTitle().isEmpty());

    // The page commands in the view's menu, only for a web page, and while the host lives.
    qzmaintest::Owner& main = owner;
    QString savedTitle;
    {
        // The host lives only inside this block; once it is destroyed, the view must offer no page
        // commands any more, which is checked after the block.
        CPageSaveHost host(&main, [&] { return env->Store(); }, [&] { return Lib; });
        host.InstallPageMenu();
        host.runSavePage = [&](CHTMLSaveContent& dlg) {
            dlg.prompts = prompts.Get();
            dlg.Create();
            savedTitle = dlg.NameBox()->text();
            dlg.OnOK();
        };
        QMenu none;
        // The blank view has no web address, so it refuses and leaves the menu empty, although the
        // host has installed its commands.
        EXPECT_FALSE(blank->AddPageMenuEntries(none));
        EXPECT_TRUE(none.actions().isEmpty());
        QMenu menu;
        ASSERT_TRUE(view->AddPageMenuEntries(menu));
        QStringList texts;
        for (QAction* a : menu.actions()) texts << a->text();
        EXPECT_EQ(texts, (QStringList{Text("qz.webmenu.savepage"), Text("qz.webmenu.savesel")}));
        EXPECT_NE(texts[0], QStringLiteral("qz.webmenu.savepage"));
        menu.actions()[0]->trigger();
        // The dialog may be opened from the event loop and not by the trigger itself, so the hook
        // is waited for.
        ASSERT_TRUE(shelltest::PumpUntil([&] { return !savedTitle.isEmpty(); }, 3000));
        EXPECT_EQ(savedTitle, QStringLiteral("Harbournews.mht"));
        EXPECT_NE(ArchivePage(Lib + QStringLiteral("/Harbournews.mht")).find("served <b>words</b>"), std::string::npos);
    }
    QMenu after;
    EXPECT_FALSE(view->AddPageMenuEntries(after));
    site.server.Stop();
}

// Replaces the timer by a list of requested intervals and calls OnNameTimer by hand. Create asks
// for 500 ms; a tick that finds the name box empty asks for 1500 ms more, whether or not it could
// propose a name; a tick that finds a name asks for nothing. Three ticks therefore leave 500,
// 1500, 1500.
TEST_F(PageSaveWindows, DropSaveProposesANameByTimer) {
    qzmaintest::Owner& main = owner;
    CDropSaveDlg dlg(&main, env->Store());
    std::vector<int> intervals;
    // Must be set before Create, which already starts the first interval.
    dlg.startNameTimer = [&](int ms) { intervals.push_back(ms); };
    dlg.m_strFolder = Lib;
    dlg.Create();
    ASSERT_EQ(intervals, std::vector<int>{500});
    // An empty editor proposes nothing and the timer goes on.
    dlg.OnNameTimer();
    EXPECT_TRUE(dlg.NameBox()->text().isEmpty());
    dlg.Editor()->setPlainText(QStringLiteral("abcdefg hijkl\r\nsecond line"));
    dlg.OnNameTimer();
    // Only the first line counts, without its space and cut to ten characters.
    EXPECT_EQ(dlg.NameBox()->text(), QStringLiteral("abcdefghij.mht"));
    EXPECT_EQ(intervals, (std::vector<int>{500, 1500, 1500}));
    // A name in the box ends the proposals.
    dlg.OnNameTimer();
    EXPECT_EQ(intervals.size(), 3u);
}

TEST_F(PageSaveWindows, DropSaveChecksTheNameAndAsksBeforeReplacing) {
    qzmaintest::Owner& main = owner;
    CDropSaveDlg dlg(&main, env->Store());
    dlg.startNameTimer = [](int) {};
    dlg.prompts = prompts.Get();
    dlg.m_strFolder = Lib;
    dlg.Create();
    // Keeps the real writer, so that it can be put back after the failing one.
    const auto archiveWriter = dlg.write;
    dlg.Editor()->setHtml(QStringLiteral("<p>dropped <b>words</b></p>"));

    dlg.NameBox()->setText(QStringLiteral("my page"));
    dlg.OnSave();
    ASSERT_EQ(prompts.told.size(), 1u);
    // The message ends with the offending characters and a closing quote; here the only one is the
    // space in "my page".
    EXPECT_EQ(prompts.told[0], Text("qz.dropsavedlg.vilidsigns") + QStringLiteral(" ”"));
    EXPECT_TRUE(QDir(Lib).entryList({QStringLiteral("*.mht")}).isEmpty());

    Write(Lib + QStringLiteral("/notes.mht"), "old archive");
    // Typed without an ending; .mht is added before the folder is searched, so this meets the
    // existing notes.mht.
    dlg.NameBox()->setText(QStringLiteral("notes"));
    prompts.answer = false;
    dlg.OnSave();
    EXPECT_EQ(Read(Lib + QStringLiteral("/notes.mht")), QByteArray("old archive"));
    // A message to the owner may be posted and not sent directly, so events must run before its
    // absence means anything.
    QCoreApplication::processEvents();
    EXPECT_TRUE(main.messages.empty()) << "the window stays open";

    // A failed write keeps the old file and says so.
    prompts.answer = true;
    dlg.write = [](const QString&, const QString&) { return false; };
    dlg.OnSave();
    EXPECT_EQ(Read(Lib + QStringLiteral("/notes.mht")), QByteArray("old archive"));
    EXPECT_EQ(prompts.told.back(), Text("qz.dropsavedlg.savefailed"));

    dlg.write = archiveWriter;
    // The ending is compared with its case, so ".MHT" does not count and the file becomes
    // "Notes.MHT.mht", a new name beside notes.mht.
    dlg.NameBox()->setText(QStringLiteral("Notes.MHT"));
    dlg.OnSave();
    const QByteArray archive = Read(Lib + QStringLiteral("/Notes.MHT.mht"));
    EXPECT_TRUE(archive.contains("multipart/related"));
    EXPECT_TRUE(archive.contains("dropped"));
    shelltest::PumpUntil([&] { return !main.messages.empty(); }, 2000);
    // Compares the whole list: the refused and failed attempts sent nothing, and the successful
    // save reported exactly once.
    EXPECT_EQ(main.messages, std::vector<uint32_t>{CDropSaveDlg::kMsgDone});
}

TEST_F(PageSaveWindows, TheHostShowsOneDropWindowAndTakesItDown) {
    qzmaintest::Owner& main = owner;
    CPageSaveHost host(&main, [&] { return env->Store(); }, [&] { return Lib; });
    CDropSaveDlg* first = host.ShowDropSave(QPoint(40, 50));
    ASSERT_NE(first, nullptr);
    // A second call returns the window that is already there, whatever the new position.
    EXPECT_EQ(host.ShowDropSave(QPoint(60, 70)), first);
    EXPECT_EQ(first->FolderBox()->text(), Lib);
    EXPECT_TRUE(first->isVisible());
    QPointer<CDropSaveDlg> watch(first);
    ButtonById(first, 1181)->click();  // cancel
    shelltest::PumpUntil([&] { return !main.messages.empty(); }, 2000);
    ASSERT_EQ(main.messages, std::vector<uint32_t>{CDropSaveDlg::kMsgDone});
    // Cancelling only notifies the owner; the host lets go of the window when this is called,
    // which the test does in the owner's place.
    host.OnDropSaveDone();
    EXPECT_EQ(host.DropSave(), nullptr);
    // The window is deleted through deleteLater, and such events wait for an event loop. They are
    // delivered here explicitly, so that the QPointer can show that the window is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

// Covers the folder choice: which folders are listed, how nodes are filled when opened, and that
// the result is written only on OK.
TEST_F(PageSaveWindows, TheFolderTreeOpensAtItsStartPath) {
    QDir().mkpath(Lib + QStringLiteral("/.hidden/inner"));
    QDir().mkpath(Lib + QStringLiteral("/skip"));
    QDir().mkpath(Lib + QStringLiteral("/ab"));
    CDBProcess& store = *env->Store();
    // Puts the folder on the store's exclusion list before the dialog is created, since the tree
    // is built from it then.
    ASSERT_TRUE(store.InsertFiterInfo2XML({stFiterInfo{(Lib + QStringLiteral("/skip")).toStdU16String(), 1}}));
    QString chosen;
    const QString start = Lib + QStringLiteral("/a/b");
    // The dialog writes its result through the last pointer, so that string must stay alive until
    // the dialog is closed.
    CSeSavePathDlg dlg(nullptr, &store, CSeSavePathDlg::kModeDropSave, start, &chosen);
    dlg.Create();
    QTreeWidget* tree = dlg.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    // The root shows only the last part of the library path, while PathOf gives full paths.
    EXPECT_EQ(root->text(0), QStringLiteral("lib"));
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(dlg.PathOf(tree->currentItem()), start);
    EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("b"));
    QStringList top;
    for (int i = 0; i < root->childCount(); ++i) top << root->child(i)->text(0);
    EXPECT_EQ(top, (QStringList{QStringLiteral("a"), QStringLiteral("ab")})) << "hidden and excluded left out";
    // Unopened nodes hold one placeholder: c below b.
    EXPECT_EQ(tree->currentItem()->childCount(), 1);
    // An empty path tells the placeholder from a real folder; the child count is 1 both before and
    // after opening, so the count alone proves nothing.
    EXPECT_TRUE(dlg.PathOf(tree->currentItem()->child(0)).isEmpty());
    // Expanding replaces the placeholder with the folders found on disk, here just c.
    tree->currentItem()->setExpanded(true);
    ASSERT_EQ(tree->currentItem()->childCount(), 1);
    EXPECT_EQ(dlg.PathOf(tree->currentItem()->child(0)), start + QStringLiteral("/c"));
    EXPECT_EQ(tree->currentItem()->child(0)->childCount(), 0) << "a leaf shows no button";

    tree->setCurrentItem(tree->currentItem()->child(0));
    dlg.OnOK();
    EXPECT_EQ(chosen, start + QStringLiteral("/c"));

    // Cancel writes nothing.
    QString untouched = QStringLiteral("kept");
    CSeSavePathDlg other(nullptr, &store, CSeSavePathDlg::kModePageSave, Lib, &untouched);
    other.Create();
    ButtonById(&other, 1183)->click();
    EXPECT_EQ(untouched, QStringLiteral("kept"));
}

}  // namespace
