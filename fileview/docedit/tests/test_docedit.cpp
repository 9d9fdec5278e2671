// The Office editing windows over a small text framer of the test's own: tabs, layouts,
// loading, saving and closing, full screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QTest>

#include <filesystem>
#include <memory>

#include "KbFixture.h"
#include "docedit/DocEditMainWnd.h"
#include "docedit/DocEditWnd.h"
#include "docframer/DocFramer.h"
#include "odtfile/OdtFile.h"
#include "fileview/FileOpener.h"
#include "fileview/FileViewMsg.h"
#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "global/DBProcess.h"
#include "global/KbPrompter.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/PngButton.h"
#include "skin/TabSheet.h"

namespace {

// A document backend that holds a file's text: typed characters are appended and make it
// dirty; Save writes the text to the path given (failing when its folder is gone).
struct TextScript {
    // Attempts are counted, not successes: opens and saves go up before the file is touched. The
    // tests share this record with the framers through a shared pointer, so it can still be read
    // after a tab and its framer are gone.
    int opens = 0, saves = 0, closes = 0;
    std::vector<int32_t> calls;
};

// Stands in for the office programs behind the IDocumentFramer interface. Each call comes in
// through Invoke with a number that selects the operation, and typed keys come in through Input.
class TextFramer : public IDocumentFramer {
public:
    explicit TextFramer(std::shared_ptr<TextScript> s) : m_s(std::move(s)) {}
    FramerResult Invoke(int32_t dispid, CallKind kind, const QVariantList& args, QVariant* result) override {
        m_s->calls.push_back(dispid);
        switch (dispid) {
        case C_FramerControl::DISPID_Open: {
            ++m_s->opens;
            QFile f(args.value(0).toString());
            // A missing or unreadable file fails here, before the text and the changed flag are
            // replaced.
            if (!f.open(QIODevice::ReadOnly)) return FramerResult::Failed;
            m_text = QString::fromUtf8(f.readAll());
            m_dirty = false;
            return FramerResult::Ok;
        }
        case C_FramerControl::DISPID_CreateNew:
            m_text.clear();
            return FramerResult::Ok;
        case C_FramerControl::DISPID_Save: {
            ++m_s->saves;
            QFile f(args.value(0).toString());
            // QFile does not create folders, so a path whose folder has been removed fails at this
            // point and the text stays marked as changed.
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return FramerResult::Failed;
            f.write(m_text.toUtf8());
            m_dirty = false;
            return FramerResult::Ok;
        }
        case C_FramerControl::DISPID_Close:
            ++m_s->closes;
            return FramerResult::Ok;
        case C_FramerControl::DISPID_IsDirty:
            // The changed flag is a property read that needs somewhere to put its value; any other
            // kind of call is an error.
            if (kind != CallKind::PropertyGet || !result) return FramerResult::Failed;
            *result = m_dirty;
            return FramerResult::Ok;
        default:
            // Calls such as the title bar, menu and border settings need no action here but must
            // succeed.
            return FramerResult::Ok;
        }
    }
    // Takes key presses and leaves all other events to the caller. The type test has to come
    // before the cast to QKeyEvent.
    bool Input(QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        m_text += static_cast<QKeyEvent*>(e)->text();
        m_dirty = true;
        return true;
    }

private:
    std::shared_ptr<TextScript> m_s;
    QString m_text;
    bool m_dirty = false;
};

// Records the keys of messages and questions instead of showing dialogs, which would block the
// test. The default answer is no, so a test that wants a save has to set it.
struct Prompter : KbPrompter {
    std::vector<std::string> messages, questions;
    bool answer = false;
    void Message(const std::string& key, const std::u16string&) override { messages.push_back(key); }
    bool Confirm(const std::string& key, const std::u16string&) override {
        questions.push_back(key);
        return answer;
    }
};

struct Opener : IFileOpener {
    bool OpenUrl(const QUrl&) override { return true; }
    bool OpenFolder(const QString&) override { return true; }
    // A null icon makes the title bar skip its icon drawing.
    QIcon FileIcon(const QString&) override { return QIcon(); }
};

// Counts the window messages an object receives.
class Counter : public QObject {
public:
    std::vector<std::pair<uint32_t, intptr_t>> got;
    int Count(uint32_t msg) const {
        int n = 0;
        for (const auto& g : got) n += g.first == msg;
        return n;
    }
    // Returning false lets the watched window handle the message as usual, so this use only
    // listens in.
    bool eventFilter(QObject*, QEvent* e) override {
        if (const auto* m = dynamic_cast<const qzplat::CMessageEvent*>(e)) got.emplace_back(m->msg, m->lParam);
        return false;
    }
    // When the counter is itself the receiver, as the shell is, it records the message and
    // consumes it.
    bool event(QEvent* e) override {
        if (const auto* m = dynamic_cast<const qzplat::CMessageEvent*>(e)) {
            got.emplace_back(m->msg, m->lParam);
            return true;
        }
        return QObject::event(e);
    }
};

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

// Each test gets a fresh store with two documents, a recording backend and a shown main window
// whose main dialog is the counter named shell. Opening and closing go through posted messages, as
// they do in the program.
class DocEdit : public ::testing::Test {
protected:
    void SetUp() override {
        KbPrompter::Set(&prompter);
        IFileOpener::Set(&opener);
        env = std::make_unique<kbfixture::StoreEnv>();
        lib = std::make_unique<kbfixture::Library>(*env, "lib", std::vector<std::string>{"note.odt", "plan.odt"});
        env->Store();
        WriteFile("note.odt", "hello");
        WriteFile("plan.odt", "plan");
        // Both times are blanked so that a stamp found later must come from the editing windows.
        ASSERT_TRUE(env->Raw(CDBProcess::kQz).ExecuteSql("UPDATE Document SET ReadTime = '', ModifyTime = '';", {}, true));
        script = std::make_shared<TextScript>();
        // Has to be set before the main window is built, whose constructor installs the office kit
        // when no factory is present.
        C_FramerControl::SetFramerFactory([s = script] { return std::make_unique<TextFramer>(s); });
        // The layout is static and would otherwise carry over from the test before.
        CDocEditWnd::m_qlLayout = QL_DEFAULT;
        main = std::make_unique<CDocEditMainWnd>();
        main->SetMainDlgWnd(&shell);
        main->resize(900, 600);
        main->show();
        Pump();
    }
    void TearDown() override {
        // The windows go first, while the store, the prompter and the backend they use still
        // exist.
        main.reset();
        Pump();
        // Drops the factory, which also holds a reference to this test's script.
        C_FramerControl::SetFramerFactory(nullptr);
        // The library was built on the store environment, so it is released before it.
        lib.reset();
        env.reset();
        IFileOpener::Set(nullptr);
        KbPrompter::Set(nullptr);
    }
    void WriteFile(const std::string& entry, const char* text) {
        QFile f(QString::fromStdString(lib->Path(entry)));
        // A failed assertion here ends this helper but not the calling test, which goes on with
        // the failure recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QString ReadFile(const std::string& entry) {
        QFile f(QString::fromStdString(lib->Path(entry)));
        // A file that cannot be opened reads as empty, so comparing with a non-empty text also
        // proves that it exists.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // An empty name or path stands for the entry's own. The id comes from the entry in every case,
    // which lets a test offer the same document under another name or path.
    void OpenDoc(const std::string& entry, const QString& name = QString(), const QString& path = QString()) {
        fileview::stFileOpenInfo info;
        info.DocID = Q(lib->DocId(entry));
        info.FileName = name.isEmpty() ? QString::fromStdString(entry) : name;
        info.FilePath = path.isEmpty() ? QString::fromStdString(lib->Path(entry)) : path;
        // Qt takes ownership of a posted event and deletes it after delivery, so it has to be on
        // the heap.
        QCoreApplication::postEvent(main.get(), new fileview::CFileOpenEvent(info));
        Pump();
    }
    // Gives 1 when the column holds a time and 0 when it is empty or NULL. The column name is
    // joined into the text because SQL parameters can stand for values but not for names; the id
    // is bound as a parameter.
    int64_t Stamped(const std::string& entry, const char* column) {
        return env->Count(CDBProcess::kQz,
                          (std::string("SELECT COUNT(*) FROM Document WHERE DocID = ? AND IFNULL(") + column +
                           ", '') <> '';")
                              .c_str(),
                          {lib->DocId(entry)});
    }
    static void Pump() {
        // Handling one message often posts the next: opening goes from the main window to the tab
        // and then to the shell. Several rounds let such a chain, and the deferred deletion of a
        // closed tab, run to its end.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    void Type(CDocEditWnd* tab, const QString& text) {
        // The keys are sent to the framer widget, from where they reach TextFramer::Input and mark
        // the document as changed.
        tab->Frame()->m_framer.setFocus();
        QTest::keyClicks(&tab->Frame()->m_framer, text);
    }
    // Closes whichever tab is current, by the same message the title's close button posts.
    void Close() {
        qzui::PostMessageTo(main.get(), docedit::WM_DE_CLOSE);
        Pump();
    }

    Prompter prompter;
    Opener opener;
    Counter shell;
    std::shared_ptr<TextScript> script;
    std::unique_ptr<kbfixture::StoreEnv> env;
    std::unique_ptr<kbfixture::Library> lib;
    std::unique_ptr<CDocEditMainWnd> main;
};

TEST_F(DocEdit, OpeningShowsOneTabInTheDefaultLayoutAndRecordsTheReadTime) {
    EXPECT_EQ(Stamped("note.odt", "ReadTime"), 0);
    OpenDoc("note.odt");
    ASSERT_EQ(main->TabCount(), 1);
    CDocEditWnd* tab = main->CurrentTab();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(qzui::GetDlgCtrlID(tab), 3001);
    EXPECT_EQ(main->Tabs()->GetTabLabel(0), QStringLiteral("note.odt"));
    EXPECT_EQ(CDocEditWnd::m_qlLayout, QL_DEFAULT);
    // The expected rectangles are worked out from the tab's own size, since the tab sheet takes
    // part of the 900 by 600 window for itself.
    const int w = tab->width(), h = tab->height();
    ASSERT_GT(w, 300);
    EXPECT_EQ(tab->Title()->geometry(), QRect(0, 0, w, 25));
    EXPECT_EQ(tab->Title()->Title(), QStringLiteral("note.odt"));
    EXPECT_EQ(tab->Frame()->geometry(), QRect(0, 25, w - 265, h - 25));
    ASSERT_NE(tab->PanelWindow(), nullptr);
    EXPECT_TRUE(tab->PanelWindow()->isVisible());
    EXPECT_EQ(tab->PanelWindow()->geometry(), QRect(w - 265, 25, 265, h - 25));
    EXPECT_TRUE(tab->m_bLoaded);
    EXPECT_TRUE(tab->Frame()->m_bOpened);
    EXPECT_EQ(script->opens, 1);
    EXPECT_EQ(Stamped("note.odt", "ReadTime"), 1);
    // The tab posts this after applying the layout message that follows an open.
    EXPECT_GE(shell.Count(docedit::WM_DE_REFRESH), 1);
    EXPECT_TRUE(prompter.messages.empty());

    // The same id selects its tab again, even under another name and path.
    OpenDoc("plan.odt");
    ASSERT_EQ(main->TabCount(), 2);
    EXPECT_EQ(qzui::GetDlgCtrlID(main->Tab(1)), 3002);
    EXPECT_EQ(main->Tabs()->GetCurSel(), 1);
    OpenDoc("note.odt", QStringLiteral("other.odt"), QStringLiteral("/elsewhere/other.odt"));
    EXPECT_EQ(main->TabCount(), 2);
    EXPECT_EQ(main->Tabs()->GetCurSel(), 0);
    // Still two: selecting the existing tab did not load the file at the other path.
    EXPECT_EQ(script->opens, 2);
}

TEST_F(DocEdit, ClosingAChangedDocumentAsksOnceAndSavesOnlyOnYes) {
    // The refusal comes first because it leaves the file and the blank modify time untouched, so
    // the second round starts from the same state.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        prompter.questions.clear();
        prompter.answer = yes;
        OpenDoc("note.odt");
        // The guarded pointer turns null when the window is destroyed, which is how the deletion
        // is checked below without touching freed memory.
        QPointer<CDocEditWnd> tab = main->CurrentTab();
        ASSERT_TRUE(tab);
        EXPECT_FALSE(tab->Frame()->IsDirty());
        Type(tab, QStringLiteral(" world"));
        EXPECT_TRUE(tab->Frame()->IsDirty());
        Close();
        EXPECT_EQ(prompter.questions, std::vector<std::string>{"docedit.msg.filechanged"});
        EXPECT_EQ(main->TabCount(), 0);
        EXPECT_TRUE(tab.isNull());  // the closed tab's windows are gone
        EXPECT_EQ(Stamped("note.odt", "ModifyTime"), yes ? 1 : 0);
        EXPECT_EQ(ReadFile("note.odt"), yes ? QStringLiteral("hello world") : QStringLiteral("hello"));
    }
    EXPECT_EQ(shell.Count(docedit::WM_DE_LASTCLOSED), 2);
    // One close per round, which shows that destroying the frame does not close the document
    // again.
    EXPECT_EQ(script->closes, 2);
}

TEST_F(DocEdit, ClosingOneOfTwoRefreshesTheOtherAndTheLastTellsTheShell) {
    OpenDoc("note.odt");
    OpenDoc("plan.odt");
    ASSERT_EQ(main->TabCount(), 2);
    CDocEditWnd* first = main->Tab(0);
    // Installed on the tab that stays, so the refresh it gets when its neighbour closes is
    // counted. Qt removes the filter when the counter is destroyed.
    Counter seen;
    first->installEventFilter(&seen);
    Close();  // the current one: plan.odt
    ASSERT_EQ(main->TabCount(), 1);
    EXPECT_EQ(main->CurrentTab(), first);
    EXPECT_GE(seen.Count(docedit::WM_DE_REFRESH), 1);
    EXPECT_EQ(shell.Count(docedit::WM_DE_LASTCLOSED), 0);
    EXPECT_TRUE(prompter.questions.empty());
    Close();
    EXPECT_EQ(main->TabCount(), 0);
    EXPECT_EQ(shell.Count(docedit::WM_DE_LASTCLOSED), 1);
}

TEST_F(DocEdit, FullScreenAndBackRestoreTheLayout) {
    OpenDoc("note.odt");
    CDocEditWnd* tab = main->CurrentTab();
    // Starts from a layout other than the default, so that returning to it proves the saved value
    // is used. Setting the variable moves nothing by itself; the refresh below applies it.
    CDocEditWnd::m_qlLayout = QL_NOINFO;
    qzui::PostMessageTo(tab, docedit::WM_DE_REFRESH);
    Pump();
    const QRect frameBefore = tab->Frame()->geometry();
    tab->Title()->Button(COfficeTitle::kMaxId)->click();
    Pump();
    EXPECT_EQ(CDocEditWnd::m_qlLayout, QL_FULLSCREEN);
    EXPECT_EQ(tab->Title()->height(), 2);
    EXPECT_TRUE(tab->Title()->m_bFullScreen);
    EXPECT_EQ(tab->Frame()->geometry(), QRect(0, 0, tab->width(), tab->height()));
    EXPECT_FALSE(tab->PanelWindow()->isVisible());
    ASSERT_GE(shell.Count(docedit::WM_DE_FULLSCREEN), 1);
    // The full-screen message is the shell's last one because the tab sends no refresh on
    // entering, only on leaving.
    EXPECT_EQ(shell.got.back(), std::make_pair(docedit::WM_DE_FULLSCREEN, intptr_t(0)));
    EXPECT_TRUE(tab->Title()->Button(COfficeTitle::kRestoreId)->isVisible());

    // The collapsed bar opens on a hover.
    qzui::PostMessageTo(main.get(), docedit::WM_DE_RESTORE, 0, 0);
    Pump();
    EXPECT_EQ(tab->Title()->height(), 25);
    EXPECT_EQ(tab->Frame()->geometry().top(), 25);
    // QRect's bottom is the last row inside, so a frame that reaches the lower edge ends at height
    // minus one: its top moved and its bottom stayed.
    EXPECT_EQ(tab->Frame()->geometry().bottom(), tab->height() - 1);

    // Earlier refreshes are counted first, so the check below sees the one sent on leaving full
    // screen.
    const int refreshes = shell.Count(docedit::WM_DE_REFRESH);
    tab->Title()->Button(COfficeTitle::kRestoreId)->click();
    Pump();
    EXPECT_EQ(CDocEditWnd::m_qlLayout, QL_NOINFO);
    EXPECT_EQ(tab->Title()->height(), 25);
    EXPECT_FALSE(tab->Title()->m_bFullScreen);
    EXPECT_EQ(tab->Frame()->geometry(), frameBefore);
    EXPECT_GT(shell.Count(docedit::WM_DE_REFRESH), refreshes);
    EXPECT_TRUE(tab->Title()->Button(COfficeTitle::kMaxId)->isVisible());
}

TEST_F(DocEdit, TitleButtonsCountNegativeEdgesFromTheRight) {
    CQZSkin* skin = CQZSkin::GetInstance();
    // The skin is a shared singleton, so its entry is copied here and put back at the end for the
    // tests that follow.
    const stPngInfo saved = skin->m_sysBtnClose;
    skin->m_sysBtnClose.left = -60;
    skin->m_sysBtnClose.right = -40;
    skin->m_sysBtnClose.top = 3;
    skin->m_sysBtnClose.bottom = 19;
    COfficeTitle title;
    title.resize(500, 25);
    title.show();
    Pump();
    const QRect r = title.Button(COfficeTitle::kCloseId)->geometry();
    EXPECT_EQ(r.width(), 20);
    // At a width of 500 the edges -60 and -40 become 440 and 460. The right edge is exclusive, so
    // the button covers 440 to 459 and is 20 wide.
    EXPECT_EQ(r.left(), 500 - 60);
    EXPECT_EQ(r.top(), 3);
    skin->m_sysBtnClose = saved;
}

TEST_F(DocEdit, ASaveThatFailsKeepsTheTabAndWritesNoModifyTime) {
    // A document whose folder goes away while it is open.
    const std::string dir = lib->Path() + "/gone";
    std::filesystem::create_directories(dir);
    const QString path = QString::fromStdString(dir + "/note.odt");
    { QFile f(path); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("hello"); }
    OpenDoc("note.odt", QStringLiteral("note.odt"), path);
    CDocEditWnd* tab = main->CurrentTab();
    ASSERT_TRUE(tab->Frame()->m_bOpened);
    Type(tab, QStringLiteral("!"));
    // The document is already open and changed, so removing the folder now makes the save fail and
    // not the open.
    std::filesystem::remove_all(dir);
    prompter.answer = true;
    Close();
    EXPECT_EQ(prompter.questions, std::vector<std::string>{"docedit.msg.filechanged"});
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"docedit.msg.savefilefailed"});
    // SaveFile returned false, so OnOfficeClose stopped before it closed the framer or removed the
    // page.
    EXPECT_EQ(main->TabCount(), 1);
    EXPECT_EQ(Stamped("note.odt", "ModifyTime"), 0);
    EXPECT_EQ(shell.Count(docedit::WM_DE_LASTCLOSED), 0);
    EXPECT_EQ(script->closes, 0);
    // Declining the save afterwards closes it.
    prompter.answer = false;
    // The question is asked again because the failed save left the document marked as changed.
    // With the answer no, nothing is written and the tab closes.
    Close();
    EXPECT_EQ(main->TabCount(), 0);
}

TEST_F(DocEdit, ADocumentThatCannotOpenLeavesAnEmptyFrame) {
    struct Case {
        const char* name;
        bool backend;
        bool truncated;
    };
    // The two rounds fail at different places: without a factory the frame gets no backend at all,
    // while in the other the backend is there but its Open reports failure.
    for (const Case c : {Case{"no document backend", false, false}, Case{"unreadable file", true, true}}) {
        SCOPED_TRACE(c.name);
        prompter.messages.clear();
        prompter.questions.clear();
        // The main window already exists, so its constructor cannot install the default factory in
        // place of the null one.
        if (!c.backend) C_FramerControl::SetFramerFactory(nullptr);
        const QString path = c.truncated ? QString::fromStdString(lib->Path() + "/missing.odt")
                                         : QString::fromStdString(lib->Path("note.odt"));
        OpenDoc("note.odt", QStringLiteral("note.odt"), path);
        CDocEditWnd* tab = main->CurrentTab();
        ASSERT_NE(tab, nullptr);
        EXPECT_FALSE(tab->Frame()->m_bOpened);
        EXPECT_TRUE(tab->m_bLoaded);
        EXPECT_EQ(prompter.messages, std::vector<std::string>{"docedit.msg.openfilefailed"});
        EXPECT_EQ(Stamped("note.odt", "ReadTime"), 0);
        // Compared with the count after Close, since a document that did not open must not be
        // closed in the framer.
        const int closes = script->closes;
        Close();
        EXPECT_TRUE(prompter.questions.empty());
        EXPECT_EQ(script->closes, closes);
        EXPECT_EQ(main->TabCount(), 0);
        // Puts the text backend back for the next round, which needs one.
        C_FramerControl::SetFramerFactory([s = script] { return std::make_unique<TextFramer>(s); });
    }
}

TEST_F(DocEdit, ANewDocumentAsksForANameWithItsKindsExtension) {
    OpenDoc("note.odt");
    COLEWnd* ole = main->CurrentTab()->Frame();
    // Kinds run from 0 to 4, so 7 is refused before the framer is asked; 3 then selects the Visio
    // row.
    EXPECT_FALSE(ole->CreateNewFile(7));
    ASSERT_TRUE(ole->CreateNewFile(3));
    EXPECT_EQ(ole->m_strDocName, QStringLiteral("tmpVisio.vsd"));
    QString askedFilter, askedExt;
    const QString target = QString::fromStdString(lib->Path() + "/drawing.vsd");
    // The prompt is shared by the whole process and the replacement refers to local variables, so
    // the old one must be back before this test returns.
    auto saved = COLEWnd::SaveAsPrompt();
    COLEWnd::SaveAsPrompt() = [&](QWidget*, const QString& filter, const QString& ext) {
        askedFilter = filter;
        askedExt = ext;
        return target;
    };
    // Needed for the prompt to appear: SaveFile returns at once for an unchanged document, even an
    // untitled one.
    Type(main->CurrentTab(), QStringLiteral("shape"));
    EXPECT_TRUE(ole->SaveFile());
    EXPECT_EQ(askedExt, QStringLiteral("vsd"));
    // Only the start is compared, because the entry for all files follows it.
    EXPECT_TRUE(askedFilter.startsWith(QLatin1String("Visio Files (*.vsd)")));
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(ole->m_strSavePath, target);
    EXPECT_FALSE(ole->m_bUntitled);
    COLEWnd::SaveAsPrompt() = saved;
}

TEST_F(DocEdit, OfficeDocumentsOpenTypeAndSaveOnTheOfficeKit) {
    // This test drives the real office programs and is skipped where they are not installed.
    if (!docframer::OfficeAvailable()) GTEST_SKIP() << "no office programs here";
    C_FramerControl::SetFramerFactory(docframer::Factory());
    const QString path = QString::fromStdString(lib->Path("note.odt"));
    // Replaces the plain text written by SetUp, which is no real ODT package, with one the office
    // kit can load.
    ASSERT_TRUE(odtfile::WriteOdt(path));
    OpenDoc("note.odt");
    CDocEditWnd* tab = main->CurrentTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->Frame()->m_bOpened);
    EXPECT_EQ(Stamped("note.odt", "ReadTime"), 1);
    Type(tab, QStringLiteral("Typed"));
    // The typed text reaches the office document at its own pace, so the test keeps handling
    // events until the document reports a change, for at most 20 seconds.
    QDeadlineTimer deadline(20000);
    while (!tab->Frame()->IsDirty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(tab->Frame()->IsDirty());
    prompter.answer = true;
    Close();
    EXPECT_EQ(prompter.questions, std::vector<std::string>{"docedit.msg.filechanged"});
    EXPECT_EQ(main->TabCount(), 0);
    EXPECT_EQ(Stamped("note.odt", "ModifyTime"), 1);
    EXPECT_TRUE(odtfile::ReadEntry(path, "content.xml").contains("Typed"));

    // Without the office programs, and on a damaged package: the failure path.
    const std::string empty = lib->Path() + "/empty";
    std::filesystem::create_directories(empty);
    // Round 0 points the kit at an empty folder, so no office programs are found. Round 1 gives it
    // the programs back and damages the document instead.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        prompter.messages.clear();
        prompter.questions.clear();
        if (round == 0) {
            docframer::SetOfficeFolder(QString::fromStdString(empty));
        } else {
            docframer::SetOfficeFolder(QStringLiteral("/usr/lib/libreoffice/program"));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            // A ZIP package keeps its directory at the end, so cutting the file to a third of its
            // length removes it.
            f.resize(f.size() / 3);
        }
        OpenDoc("note.odt");
        ASSERT_EQ(main->TabCount(), 1);
        EXPECT_FALSE(main->CurrentTab()->Frame()->m_bOpened);
        EXPECT_EQ(prompter.messages, std::vector<std::string>{"docedit.msg.openfilefailed"});
        Close();
        EXPECT_TRUE(prompter.questions.empty());
        EXPECT_EQ(main->TabCount(), 0);
    }
    // The folder setting belongs to the whole process, so it is left on the installed programs for
    // whatever runs next.
    docframer::SetOfficeFolder(QStringLiteral("/usr/lib/libreoffice/program"));
}

}  // namespace
