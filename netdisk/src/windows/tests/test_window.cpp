// The disk window, its task list and its offline and reminder pages over a real controller,
// qzcloud.db and router, with a recording prompt.
#include <deque>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <thread>

#include "DiskWindowHost.h"
#include "CloudFixture.h"
#include "WinFixture.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzcloud/DiskPath.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/XPButton.h"
#include <QLineEdit>

namespace {

using QZ_Base::UnicodeToUtf8;
using Strings = std::vector<std::string>;

// Takes the place of the message boxes and file dialogs, so no test blocks on a modal window. Each
// box is recorded as "text / caption" and answered at once, and the tests compare these strings in
// full, so the wording and the caption are both under test.
struct Prompt : IDiskPrompt {
    Strings shown;
    // Answers given in turn; OK once they run out. The folder the browser picks.
    std::deque<int> answers;
    // Returned by FolderDialog as it stands. While it is empty the dialogs treat the browse as one
    // without a choice and leave their path alone.
    std::u16string folder;
    // The third argument is ignored, so a Yes/No question with no queued answer gets kIdOk.
    // Callers that test for kIdYes see that as a refusal, which the Delete-key test uses. A test
    // that wants a question accepted must queue kIdYes first.
    int MessageBox(const std::u16string& text, const std::u16string& caption, int) override {
        shown.push_back(UnicodeToUtf8(text) + " / " + UnicodeToUtf8(caption));
        if (answers.empty()) return kIdOk;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    // Gives an empty path and leaves the reference argument untouched, so a test that has to get
    // past the save dialog needs its own answer here.
    std::u16string SaveFileDialog(const std::u16string&, const std::u16string&, int&) override { return {}; }
    // Counts the folder dialogs opened, so that a click which browses twice is noticed. It is
    // never reset by itself; a test sets it to 0 before the click it measures.
    int browsed = 0;
    std::u16string FolderDialog() override {
        ++browsed;
        return folder;
    }
};

// Records what the window asks of the synchronisation without starting a thread. StartSynThread
// only counts and does not touch the flags, so a change of `running` during a test shows that
// SetFlags was called.
struct Sync : ISyncService {
    int starts = 0;
    bool finished = false, running = false;
    void StartSynThread() override { ++starts; }
    void SetFlags(bool f, bool r) override { finished = f, running = r; }
    void OnServerItemChanged(const tagCloudItemInfo&) override {}
    bool UpdateFinished() const override { return finished; }
    bool Running() const override { return running; }
};

using cloudtest::PumpUntil;

// A person's click on the dialog's button of that command.
void ClickButton(QWidget* dialog, int id) {
    // Sends real mouse events rather than calling the dialog's Command, so the button's own wiring
    // is covered, and a click handled twice shows as a doubled effect. The ASSERT below leaves
    // only this helper; the calling test carries on after the failure.
    QWidget* button = qzui::GetDlgItem(dialog, id);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// For checks where other messages may have gone out as well. Where exactly one message is allowed,
// the tests compare the whole list instead.
bool Has(const Strings& list, const std::string& s) { return std::find(list.begin(), list.end(), s) != list.end(); }

// The default skin of the program folder, with a fresh user folder, once for the program.
void LoadDefaultSkin() {
    // Static, so the folder lives until the program ends and is not removed while later tests
    // still use the skin. It is declared before `loaded`, whose initialiser reads its path.
    static QTemporaryDir user;
    // The initialiser of a function-local static runs once, so later calls from other fixtures and
    // tests return without loading again. Both paths are set before LoadSkin is called.
    static bool loaded = [] {
        QZ_Base::SetUserFilesPath(user.path().toStdU16String());
        CQZSkin* skin = CQZSkin::GetInstance();
        skin->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
        skin->LoadSkin();
        return true;
    }();
    (void)loaded;
}

// Fixture for the window with an online switch and a synchronisation service under the test's
// control. The window is handed the addresses of `prompt` and `sync` and a lambda over `this`, so
// these members must outlive it.
class WindowTest : public ::testing::Test {
protected:
    // The skin is loaded before the window is built. The prompt is in place before the window is
    // shown, so no real box can open. The last call drains the commands sent while starting up:
    // Sent returns the recorded names and empties the record, so each test begins with none.
    void SetUp() override {
        LoadDefaultSkin();
        window = env.Window();
        window->SetPrompt(&prompt);
        // The lambda reads the member at each call, so a test can flip `online` halfway and the
        // window sees the new value at its next question.
        window->SetOnline([this] { return online; });
        window->SetSyncService(&sync);
        window->show();
        QCoreApplication::processEvents();
        env.Sent();
    }
    // Destroys the window while the environment, the prompt and the service it points to are still
    // whole.
    void TearDown() override { window.reset(); }
    // A missing item gives an empty string, so a row that never came fails the comparison instead
    // of crashing the run.
    QString Text(QTreeWidgetItem* item, int column = 0) { return item ? item->text(column) : QString(); }

    // Declared before `window`. Members are destroyed in reverse order, so the window would go
    // first even without TearDown.
    diskwin::Env env;
    Prompt prompt;
    Sync sync;
    bool online = true;
    std::unique_ptr<CDlgDisk> window;
};

// Commands 1001 to 1005 stand for pages 0 to 4. The cases are ordered so that each command after
// the first has to leave another page, and the last one ends on page 4, which the checks after the
// loop rely on.
TEST_F(WindowTest, ToolbarCommandsSwitchPagesAndTheSamePageChangesNothing) {
    struct Case {
        int command;
        int page;
    } cases[] = {{1005, 4}, {1002, 1}, {1003, 2}, {1004, 3}, {1001, 0}, {1005, 4}};
    for (const Case& c : cases) {
        window->Command(c.command);
        EXPECT_EQ(window->CurrentPage(), c.page) << c.command;
        EXPECT_EQ(window->Pages()->currentIndex(), c.page) << c.command;
    }
    // Page 4 again with another view keeps the view that is shown.
    window->TaskList()->ShowView(1);
    // The view argument counts only when the page changes: page 4 is already current, so the 2 is
    // dropped and view 1 stays.
    window->SelectPage(4, 2);
    EXPECT_EQ(window->TaskList()->CurrentView(), 1);
    // The skin's toolbar marks exactly the current page's button.
    ASSERT_GE(window->Toolbar().size(), 5u);
    // Toolbar buttons 0 to 4 follow the page numbers, so with page 4 current button 4 alone is
    // selected. Buttons after the fifth, if the skin has more, are not looked at.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(window->Toolbar()[i]->Selected(), i == 4) << i;
}

// Two refusals with different texts: another page (1, 3 or 4) names the disk, while page 0 in view
// mode 1 or 2 names the disk's files. Upload (1006) and new folder (1007) share both texts, so the
// wording depends on the place and not on the command.
TEST_F(WindowTest, UploadAndNewFolderAreRefusedOutsideTheOwnDiskView) {
    struct Case {
        int page;
        int viewMode;
        int command;
        const char* message;
    } cases[] = {
        {1, 0, 1006, "请在我的网盘中创建文件夹!"},     {3, 0, 1007, "请在我的网盘中创建文件夹!"},
        {4, 0, 1007, "请在我的网盘中创建文件夹!"},     {0, 1, 1006, "请在我的网盘文件中创建文件夹!"},
        {0, 2, 1007, "请在我的网盘文件中创建文件夹!"},
    };
    int picked = 0;
    // Counts how often files are asked for. The count must still be 0 after the refusals, which
    // proves that the place is checked before the picker opens. The empty list it returns means
    // nothing was picked.
    window->SetFilePicker([&](QWidget*) {
        ++picked;
        return QStringList();
    });
    for (const Case& c : cases) {
        window->SelectPage(c.page, c.viewMode);
        window->SetViewMode(c.viewMode);
        env.Sent();  // a share page asks for its rows when shown
        prompt.shown.clear();
        window->Command(c.command);
        EXPECT_EQ(prompt.shown, Strings{std::string(c.message) + " / QZ云网盘"}) << c.page << " " << c.command;
    }
    EXPECT_EQ(picked, 0);
    EXPECT_TRUE(env.Sent().empty());
    // In the own-disk view the upload asks for files.
    window->SelectPage(0, 0);
    window->SetViewMode(0);
    prompt.shown.clear();
    window->Command(1006);
    EXPECT_EQ(picked, 1);
    EXPECT_TRUE(prompt.shown.empty());
}

// Qt dialogs take Escape as reject and Return as a press of the default button, so these keys need
// handling of their own here. Return leaves the search running, Escape ends it and clears the
// text, and a further Escape sent to the window itself must not hide it either.
TEST_F(WindowTest, EscapeAndEnterInTheSearchBoxKeepTheWindowOpen) {
    window->SearchBox()->setFocus();
    QTest::keyClicks(window->SearchBox(), "plan");
    EXPECT_TRUE(window->SearchActive());
    QTest::keyClick(window->SearchBox(), Qt::Key_Return);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->SearchActive());
    QTest::keyClick(window->SearchBox(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->SearchActive());
    EXPECT_TRUE(window->SearchBox()->text().isEmpty());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
}

// maxSize counts megabytes and diskSize counts bytes. 2560 x 1024 x 1024 bytes are 2560 MB, and
// 2560 of 10240 MB gives 25%. The ull suffix matters because the product, 2684354560, does not fit
// a 32-bit int.
TEST_F(WindowTest, CapacityShowsTheTotalAndTheUsedPercent) {
    tagCloudDiskInfo info;
    window->ShowCapacity(info);
    EXPECT_EQ(window->CapacityBar()->value(), 0);
    info.maxSize = 10240;
    info.diskSize = 2560ull * 1024 * 1024;
    window->ShowCapacity(info);
    EXPECT_EQ(window->CapacityText()->GetLabel(), QStringLiteral("总容量：10240M"));
    EXPECT_EQ(window->CapacityBar()->value(), 25);
    EXPECT_EQ(window->CapacityBar()->Text(), QStringLiteral("25%"));
    // The text keeps its right edge.
    const int right = window->CapacityText()->geometry().right();
    // The total shrinks from 10240M to 100M, so the label's text gets shorter. A label held at its
    // left edge and fitted to its text would move its right edge here.
    info.maxSize = 100;
    info.diskSize = 0;
    window->ShowCapacity(info);
    EXPECT_EQ(window->CapacityText()->geometry().right(), right);
}

// Page 4 is chosen before going offline so that the return can be checked against it. Offline mode
// and the `online` callback are separate: the mode stays on until the refresh button asks the
// callback and hears true.
TEST_F(WindowTest, OfflineHidesEverythingAndBackOnlineRefreshes) {
    window->SelectPage(4, 1);
    window->SetOfflineMode(true);
    EXPECT_TRUE(window->Offline());
    EXPECT_TRUE(window->OfflinePage()->isVisible());
    for (QWidget* w : std::initializer_list<QWidget*>{window->Pages(), window->SearchBox(), window->SearchButton(),
                                                      window->CapacityBar(), window->CapacityText()})
        EXPECT_FALSE(w->isVisible());
    for (CPngRButton* b : window->Toolbar()) EXPECT_FALSE(b->isVisible());
    // The refresh while the host still reports offline changes and sends nothing.
    online = false;
    window->OfflinePage()->RefreshButton()->click();
    EXPECT_TRUE(window->Offline());
    // Nothing has drained the record since SetUp, so this also covers the page change and the
    // switch to offline mode, not just the refused refresh.
    EXPECT_TRUE(env.Sent().empty());
    // Online again: the server is asked, the page comes back, the synchronisation restarts.
    online = true;
    // The restart is checked against a service whose earlier run has finished. `running` can
    // become true only through SetFlags, so the last check needs that call as well as the start
    // counted in `starts`.
    sync.finished = true;
    window->OfflinePage()->RefreshButton()->click();
    EXPECT_FALSE(window->Offline());
    EXPECT_FALSE(window->OfflinePage()->isVisible());
    EXPECT_TRUE(window->Pages()->isVisible());
    EXPECT_EQ(window->CurrentPage(), 4);
    EXPECT_EQ(window->Pages()->currentIndex(), 4);
    EXPECT_TRUE(Has(env.Sent(), "UPDATE_DISK"));
    EXPECT_EQ(sync.starts, 1);
    EXPECT_TRUE(sync.running);
}

// Closing must hide the window and not delete it. The test keeps using the same object afterwards,
// and the transfer row, the page and the search text have to be there still when it is shown
// again.
TEST_F(WindowTest, HideAndShowKeepPageListsAndSearchText) {
    window->SelectPage(4, 0);
    window->AddUploadRow(u"a.bin", u"0%", 100);
    window->SearchBox()->setText(QStringLiteral("report"));
    window->close();
    EXPECT_FALSE(window->isVisible());
    window->show();
    EXPECT_EQ(window->CurrentPage(), 4);
    EXPECT_EQ(window->TaskList()->List(0)->RowCount(), 1);
    EXPECT_EQ(window->SearchBox()->text(), QStringLiteral("report"));
}

// The error in a DOWNLOAD_FILE_REQ reply picks the text: 1 and 3 have one, 7 shows no box at all.
// The text appears although this test never started a transfer with local id 5.
TEST_F(WindowTest, RouterErrorsShowTheirTexts) {
    struct Case {
        int error;
        std::string shown;
    } cases[] = {{1, "文件服务器没有启动 / QZ云盘"}, {3, "服务器上未找到此文件 / QZ云盘"}, {7, ""}};
    for (const Case& c : cases) {
        prompt.shown.clear();
        CCmdPacket p("XNS_DISK", "DOWNLOAD_FILE_REQ", 0, 0);
        p.PutAttribUL("localfileid", 5);
        p.PutAttribUL("error", c.error);
        env.Feed(p);
        EXPECT_EQ(prompt.shown, c.shown.empty() ? Strings{} : Strings{c.shown}) << c.error;
    }
}

// The third argument of Message reaches the listener as `extra`, here 77. The result starts at -1,
// so reading 0 afterwards proves it was written, and that it is not the listener's own return
// value of true.
TEST_F(WindowTest, CallOverListRunsOnTheUiThreadAndOtherThreadsPost) {
    struct Listener {
        std::vector<intptr_t> seen;
        bool On(tagCloudNotify* n) {
            seen.push_back(n->extra);
            return true;
        }
    } listener;
    const int token = window->CallOverList().Add(CDelegate<Listener, tagCloudNotify>(&listener, &Listener::On));
    intptr_t result = -1;
    EXPECT_TRUE(window->Message(CDlgDisk::WM_CALLOVER, 0, 77, &result));
    EXPECT_EQ(listener.seen, std::vector<intptr_t>{77});
    EXPECT_EQ(result, 0);
    // Work from another thread is posted and runs on the UI thread.
    std::thread::id ranOn;
    // The worker is joined before the first check, and no events have been processed since, so
    // `ranOn` still holds the id that stands for no thread. PumpUntil then lets the UI thread run
    // the posted work. If PostToUi ran the work directly, the first check would fail.
    std::thread worker([&] { window->PostToUi([&] { ranOn = std::this_thread::get_id(); }); });
    worker.join();
    EXPECT_EQ(ranOn, std::thread::id());
    ASSERT_TRUE(PumpUntil([&] { return ranOn != std::thread::id(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // The delegate was made from the address of a local object, while the window lives on until
    // TearDown, so the registration has to end before the test body does.
    window->CallOverList().Remove(token);
}

// The first parameter carries the address of an int with the notice's kind. It points to a local
// variable, which works because Message handles it before returning. Kind 3 leaves the hidden
// window hidden; kind 7 shows it and moves to page 1.
TEST_F(WindowTest, ShareNoticeOfKindSevenShowsTheColleaguePage) {
    window->hide();
    int kind = 3;
    window->Message(CDlgDisk::WM_SHOWSHARE, reinterpret_cast<uintptr_t>(&kind), 0, nullptr);
    EXPECT_FALSE(window->isVisible());
    kind = 7;
    window->Message(CDlgDisk::WM_SHOWSHARE, reinterpret_cast<uintptr_t>(&kind), 0, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->CurrentPage(), 1);
}

// ---- the task list ------------------------------------------------------------------------------

class TaskTest : public WindowTest {
protected:
    CDlgRwgl* tasks() { return window->TaskList(); }
    // Writes a real file of 4 bytes into the environment's temporary folder and returns its full
    // path. The file is closed when `f` goes out of scope. EXPECT is used because the ASSERT
    // macros cannot return from a function that has a result.
    std::string Local(const std::string& name) {
        const std::string path = env.dir.path().toStdString() + "/" + name;
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data");
        return path;
    }
};

// One timer serves uploads and downloads, so removing upload 100 must not stop it while download
// 101 is listed. It stops with the last row and starts again with the next. RemoveTransferRow
// finds the row in either list, reports through `download` which it was, and returns false for an
// id already removed.
TEST_F(TaskTest, ProgressTimerRunsExactlyWhileRowsExist) {
    EXPECT_FALSE(tasks()->TimerRunning());
    window->AddUploadRow(u"a.bin", u"0%", 100);
    EXPECT_TRUE(tasks()->TimerRunning());
    window->AddDownloadRow(u"b.bin", u"0%", 101);
    bool download = false;
    EXPECT_TRUE(window->RemoveTransferRow(100, download));
    EXPECT_FALSE(download);
    EXPECT_TRUE(tasks()->TimerRunning());
    EXPECT_FALSE(window->RemoveTransferRow(100, download));
    EXPECT_TRUE(window->RemoveTransferRow(101, download));
    EXPECT_TRUE(download);
    EXPECT_FALSE(tasks()->TimerRunning());
    window->AddDownloadRow(u"c.bin", u"0%", 102);
    EXPECT_TRUE(tasks()->TimerRunning());
}

// The rows are in list 2 as soon as its view is shown, while the count in the tree is waited for
// with the event loop running, as it may be updated later.
TEST_F(TaskTest, ThreeFinishedDownloadsAreCountedInTheTree) {
    for (uint32_t i = 0; i < 3; ++i) env.AddFinished(30 + i, "f" + std::to_string(i), 10, Local("f" + std::to_string(i)));
    window->Command(1005);
    tasks()->ShowView(2);
    EXPECT_EQ(tasks()->List(2)->RowCount(), 3);
    ASSERT_TRUE(PumpUntil([&] { return Text(tasks()->ViewTree()->topLevelItem(2)) == QStringLiteral("已下载(3)"); }))
        << Text(tasks()->ViewTree()->topLevelItem(2)).toStdString();
    // Later rows come one by one; the database load brought these only once.
    tasks()->ShowView(0);
    // Coming back to the view must not load the table again: a second load would make 6 rows out
    // of 3.
    tasks()->ShowView(2);
    EXPECT_EQ(tasks()->List(2)->RowCount(), 3);
}

// ButtonRect takes the row and then the button, in coordinates of the viewport, which is why the
// click goes there and not to the list. Button 2 drops the entry from the list and from the
// database, and the file on disk must survive it.
TEST_F(TaskTest, DeletingAnEntryRemovesTheRowAndTheDatabaseRowButNotTheFile) {
    const std::string kept = Local("kept.txt"), other = Local("other.txt");
    env.AddFinished(31, "kept.txt", 4, kept);
    env.AddFinished(32, "other.txt", 4, other);
    tasks()->ShowView(2);
    ASSERT_EQ(tasks()->List(2)->RowCount(), 2);
    QTest::mouseClick(tasks()->List(2)->viewport(), Qt::LeftButton, {}, tasks()->List(2)->ButtonRect(0, 2).center());
    ASSERT_EQ(tasks()->List(2)->RowCount(), 1);
    EXPECT_EQ(Text(tasks()->List(2)->topLevelItem(0)), QStringLiteral("other.txt"));
    std::vector<tagCloudTransInfo> rows;
    ASSERT_TRUE(env.db.LoadTransList(rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fileId, 32u);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(kept)));
    // The remaining row's buttons moved up with it.
    EXPECT_NE(tasks()->List(2)->Button(0, 2), nullptr);
    EXPECT_EQ(tasks()->List(2)->Button(1, 2), nullptr);
}

// Button 0 needs the file and reports its absence in a single box, of which only the caption is
// checked. The row stays after that, and button 2 still removes it without the file being there.
TEST_F(TaskTest, AMissingFileGivesTheNotFoundMessageAndCanStillBeRemoved) {
    const std::string gone = env.dir.path().toStdString() + "/gone.txt";
    env.AddFinished(33, "gone.txt", 4, gone);
    tasks()->ShowView(2);
    prompt.shown.clear();
    QTest::mouseClick(tasks()->List(2)->viewport(), Qt::LeftButton, {}, tasks()->List(2)->ButtonRect(0, 0).center());
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_NE(prompt.shown[0].find("QZ云网盘"), std::string::npos);
    QTest::mouseClick(tasks()->List(2)->viewport(), Qt::LeftButton, {}, tasks()->List(2)->ButtonRect(0, 2).center());
    EXPECT_EQ(tasks()->List(2)->RowCount(), 0);
}

// Takes a download through its real path: the request is created, the server's grant is fed to the
// router, and the row appears in list 1. The grant is tied to the request by its localfileid. The
// test assumes channel 100 for the first transfer, and the FindTransChannel check fails if that
// numbering changes.
TEST_F(TaskTest, ProgressComesFromTheFileManagerIn64Bits) {
    tagCloudDownloadInfo d;
    d.id = 55;
    d.name = "big.iso";
    d.path = env.dir.path().toStdString() + "/big.iso";
    ASSERT_EQ(env.ctrl->Transfers().CreateDownloadDiskFile(d), 1);
    const uint32_t channel = 100;
    CCmdPacket grant("XNS_DISK", "DOWNLOAD_FILE_REQ", 0, 0);
    grant.PutAttribUL("localfileid", channel);
    grant.PutAttribUL("fileid", 55);
    grant.PutAttribUL("size", 200u * 1024 * 1024);
    grant.PutAttrib("filename", "big.iso");
    grant.PutAttrib("serverip", "127.0.0.1");
    grant.PutAttribUL("serverport", 9000);
    grant.PutAttribUL("error", 0);
    env.Feed(grant);
    ASSERT_TRUE(env.ctrl->Transfers().FindTransChannel(channel).has_value());
    ASSERT_TRUE(PumpUntil([&] { return tasks()->List(1)->RowCount() == 1; }));
    // 150 MB are 157286400 bytes, and times 100 that is 15728640000, above the 32-bit limit of
    // 4294967295. Wrapped to 32 bits it would be 2843738112, and divided by the size of 209715200
    // it would show 13% instead of 75%.
    env.fm.done = 150u * 1024 * 1024;  // past the point where done x 100 leaves 32 bits
    tasks()->UpdateProgress();
    EXPECT_EQ(Text(tasks()->List(1)->topLevelItem(0), 1), QStringLiteral("75%"));
    // An unknown channel shows 0%.
    window->AddUploadRow(u"x.bin", u"0%", 999);
    tasks()->UpdateProgress();
    EXPECT_EQ(Text(tasks()->List(0)->topLevelItem(0), 1), QStringLiteral("0%"));
    // The same limit on the bare calculation: 52428800 x 100 is 5242880000, which in 32 bits would
    // wrap and give 9 instead of 50.
    EXPECT_EQ(CDlgRwgl::Percent(50ull * 1024 * 1024, 100ull * 1024 * 1024), 50);
}

// ---- the reminder ---------------------------------------------------------------------------------

TEST_F(WindowTest, ReminderStoresKindFiveOnlyOnOkWithTheBoxChecked) {
    // Button 1 is OK and 2 is Cancel. The stored value is set back to 0 before each case, so a 1
    // can only come from that case's dialog. Cancel with the box checked and OK with it unchecked
    // both leave the 0.
    struct Case {
        bool check;
        int button;
        uint32_t stored;
    } cases[] = {{true, 2, 0}, {false, 1, 0}, {true, 1, 1}};
    for (const Case& c : cases) {
        env.db.SetSyncTime(0, 5);
        CDlgRemind remind(&env.db, window.get());
        remind.Create();
        EXPECT_FALSE(remind.Check()->isChecked());
        remind.Check()->setChecked(c.check);
        remind.Command(c.button);
        EXPECT_EQ(remind.result(), c.button);
        // Starts from a value that no case expects, so a read that succeeds without filling it in
        // is caught.
        uint32_t value = 7;
        ASSERT_TRUE(env.db.GetSyncTime(value, 5));
        EXPECT_EQ(value, c.stored) << c.check << " " << c.button;
    }
}

// The one pixel of tolerance covers the rounding of centres to whole pixels, as the width of 415
// is odd. Vertically the dialog only has to lie inside the available area.
TEST_F(WindowTest, ReminderOpensCentredOnTheDiskWindowsScreen) {
    CDlgRemind remind(&env.db, window.get());
    remind.Create();
    EXPECT_EQ(remind.size(), QSize(415, 160));
    const QRect area = window->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(remind.geometry()));
    EXPECT_LE(std::abs(remind.geometry().center().x() - area.center().x()), 1);
}

}  // namespace

namespace {

// Creating the window already asks the server for the disk, although nothing is visible yet.
// ShowDiskWindow(false) opens it in offline mode. SetOffline comes from a worker thread, so its
// effect is waited for with the event loop running instead of being read right after the join.
// Closing hides the window and keeps the object.
TEST(DiskWindowHostTest, CreatesHiddenShowsOfflineAndTakesStateFromOtherThreads) {
    LoadDefaultSkin();
    diskwin::Env env;
    CDiskWindowHost host(*env.ctrl, nullptr);
    host.CreateDiskWindow();
    ASSERT_NE(host.Window(), nullptr);
    EXPECT_FALSE(host.Window()->isVisible());
    EXPECT_TRUE(Has(env.Sent(), "UPDATE_DISK"));
    host.ShowDiskWindow(false);
    EXPECT_TRUE(host.Window()->isVisible());
    EXPECT_TRUE(host.Window()->Offline());
    std::thread worker([&] { host.SetOffline(false); });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return !host.Window()->Offline(); }));
    host.CloseDiskWindow();
    EXPECT_FALSE(host.Window()->isVisible());
}

}  // namespace

// ---- the own-disk panes ------------------------------------------------------------------------

namespace {

// Fixture for the folder tree (left pane) and the lists (right pane) over a small sample disk. The
// root holds folders 7 (项目资料) and 8 (同步文档) and two files; folder 7 holds folder 9 (2026) and one
// file; one file is recycled. The tests name these ids and the row order directly, so a change to
// the sample changes them too.
class PaneTest : public ::testing::Test {
protected:
    // Unlike the window fixture, this one leaves the start-up commands in the record. A test that
    // compares what was sent has to call env.Sent() first.
    void SetUp() override {
        LoadDefaultSkin();
        window = env.Window();
        window->SetPrompt(&prompt);
        window->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override { window.reset(); }
    static QStringList Texts(QTreeWidget* list, int column = 0) {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(column);
        return out;
    }
    // Direct children in their shown order, without descending further.
    static QStringList Children(QTreeWidgetItem* item) {
        QStringList out;
        for (int i = 0; i < item->childCount(); ++i) out << item->child(i)->text(0);
        return out;
    }
    diskwin::Env env{diskwin::Env::SampleDisk};
    Prompt prompt;
    std::unique_ptr<CDlgDisk> window;
};

// The tree takes folders only, while the list shows folders before files. FindFolderItem searches
// below the given item, or the whole tree without one, and gives null for an unknown id such as
// 99.
TEST_F(PaneTest, TreeAndListAreFilledFromTheItemTable) {
    CDlgDiskLeft* left = window->LeftPane();
    EXPECT_EQ(Children(left->RootItem()), (QStringList{"项目资料", "同步文档"}));
    QTreeWidgetItem* docs = left->FindFolderItem(7);
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(Children(docs), QStringList{"2026"});
    EXPECT_EQ(left->FindFolderItem(9, docs), docs->child(0));
    EXPECT_EQ(left->FindFolderItem(99), nullptr);
    CFileDropListCtrl* list = window->RightPane()->List(0);
    EXPECT_EQ(Texts(list), (QStringList{"项目资料", "同步文档", "季度报告.docx", "预算.xlsx"}));
    EXPECT_EQ(list->topLevelItem(2)->text(1), QString::fromStdU16String(FormatFileSize(245760)));
    // A click on a folder lists it; a double click on a folder row opens it in the tree.
    left->ClickItem(docs);
    EXPECT_EQ(env.ctrl->CurrentFolder(), 7u);
    EXPECT_EQ(Texts(list), (QStringList{"2026", "路线图.pptx"}));
    // Row 0 of folder 7 is the folder 2026 with id 9. Opening it must move three things together:
    // the controller's current folder, the tree's selection and the list, which is empty because
    // folder 9 has nothing in it.
    window->RightPane()->OpenRow(list, 0);
    EXPECT_EQ(env.ctrl->CurrentFolder(), 9u);
    EXPECT_EQ(left->DiskTree()->currentItem(), left->FindFolderItem(9));
    EXPECT_TRUE(list->RowCount() == 0);
}

// View mode 2 goes with list 2. In that mode new folder is refused although the page is still page
// 0, and a click on the root restores mode 0 and its list.
TEST_F(PaneTest, RecycleBinShowsRecycledItemsAndTheRefusalsOfItsView) {
    CDlgDiskLeft* left = window->LeftPane();
    left->ClickItem(left->RecycleItem());
    EXPECT_EQ(window->ViewMode(), 2);
    EXPECT_EQ(window->RightPane()->VisibleList(), window->RightPane()->List(2));
    EXPECT_EQ(Texts(window->RightPane()->List(2)), QStringList{"旧合同.pdf"});
    window->Command(1007);
    EXPECT_EQ(prompt.shown, Strings{"请在我的网盘文件中创建文件夹! / QZ云网盘"});
    left->ClickItem(left->RootItem());
    EXPECT_EQ(window->ViewMode(), 0);
    EXPECT_EQ(window->RightPane()->VisibleList(), window->RightPane()->List(0));
}

// Typing is enough to start the search, without Return. The hits go to list 3, so the folder's own
// rows in list 0 are not overwritten, and Escape just has to show that list again.
TEST_F(PaneTest, SearchShowsItsListAndEscapeBringsTheFolderBack) {
    window->SearchBox()->setFocus();
    QTest::keyClicks(window->SearchBox(), "docx");
    CDlgDiskRight* right = window->RightPane();
    EXPECT_TRUE(right->InSearchMode());
    EXPECT_EQ(right->VisibleList(), right->List(3));
    EXPECT_EQ(Texts(right->List(3)), QStringList{"季度报告.docx"});
    QTest::keyClick(window->SearchBox(), Qt::Key_Escape);
    EXPECT_FALSE(right->InSearchMode());
    EXPECT_EQ(right->VisibleList(), right->List(0));
    EXPECT_TRUE(window->isVisible());
}

// The id decides what UpdateFolderItem does: the unknown id 30 is appended under its parent, the
// known id 7 is renamed in place instead of being added twice, and false as the fourth argument
// takes the folder out together with folder 9 below it.
TEST_F(PaneTest, ServerChangesUpdateTreeAndRows) {
    CDlgDiskLeft* left = window->LeftPane();
    window->UpdateFolderItem(0, u"新项目", 30, true, 0);
    EXPECT_EQ(Children(left->RootItem()).last(), QStringLiteral("新项目"));
    window->UpdateFolderItem(0, u"项目(改)", 7, true, 0);
    EXPECT_EQ(left->FindFolderItem(7)->text(0), QStringLiteral("项目(改)"));
    window->UpdateFolderItem(0, u"", 7, false, 0);
    EXPECT_EQ(left->FindFolderItem(7), nullptr);
    EXPECT_EQ(left->FindFolderItem(9), nullptr);  // its sub-folder went with it
    // Rows: an uploading row is busy under its file id until the upload ends.
    CFileDropListCtrl* list = window->RightPane()->List(0);
    // New rows go to the end, so the old row count is also the index of the row added next.
    const int before = list->RowCount();
    window->AddItemRow(u"new.bin", u"1KB", u"", 77, true, false);
    bool busy = false;
    ASSERT_TRUE(list->GetRowBusy(before, busy));
    EXPECT_TRUE(busy);
    window->RightPane()->OpenRow(list, before);  // a busy row ignores the open
    window->RemoveUploadingRow(77);
    EXPECT_EQ(list->RowCount(), before);
}

}  // namespace

namespace {

// A name is sent only if something is left once forbidden characters are taken out, it differs
// from the old one and no sibling has it. Even the accepted name is not shown at once, so the item
// still reads 项目资料 after every case and the cases do not disturb each other.
TEST_F(PaneTest, TreeRenameSendsOnlyARealNewNameAndKeepsTheOldTextUntilTheServerAnswers) {
    CDlgDiskLeft* left = window->LeftPane();
    QTreeWidgetItem* docs = left->FindFolderItem(7);
    ASSERT_NE(docs, nullptr);
    env.Sent();
    struct Case {
        const char16_t* typed;
        bool sent;
        const char* shown;
    } cases[] = {
        {u"项目资料", false, ""},                       // the same text
        {u"", false, ""},                               // empty
        {u"/:*?", false, ""},                           // only forbidden characters
        {u"同步文档", false, "此文件夹已经存在 / QZ"},  // a sibling's name
        {u"新名字", true, ""},
    };
    for (const Case& c : cases) {
        prompt.shown.clear();
        left->EndRename(docs, QString::fromUtf16(c.typed));
        EXPECT_EQ(docs->text(0), QStringLiteral("项目资料")) << UnicodeToUtf8(c.typed);
        const Strings sent = env.Sent();
        EXPECT_EQ(Has(sent, "DOCUMENT_ITEM"), c.sent) << UnicodeToUtf8(c.typed);
        if (*c.shown) {
            ASSERT_EQ(prompt.shown.size(), 1u);
            // rfind with position 0 is a "starts with" test: the expected text gives just the
            // beginning of the caption.
            EXPECT_EQ(prompt.shown[0].rfind(c.shown, 0), 0u) << prompt.shown[0];
        }
    }
    // The root and the recycle bin are never edited; F2 starts an edit of a folder.
    EXPECT_FALSE(left->BeginRename(left->RootItem()));
    EXPECT_FALSE(left->BeginRename(left->RecycleItem()));
    EXPECT_TRUE(left->BeginRename(docs));
}

// The root and the recycle bin are passed over without a question. Folder 7 asks, and the prompt
// has no queued answer and returns OK, which does not count as Yes, so the folder stays.
TEST_F(PaneTest, DeleteKeyOnRootOrRecycleOrAnsweredNoSendsNothing) {
    CDlgDiskLeft* left = window->LeftPane();
    env.Sent();
    for (QTreeWidgetItem* item : {left->RootItem(), left->RecycleItem(), left->FindFolderItem(7)}) {
        left->DiskTree()->setCurrentItem(item);
        QTest::keyClick(left->DiskTree(), Qt::Key_Delete);
    }
    EXPECT_TRUE(env.Sent().empty());
    ASSERT_EQ(prompt.shown.size(), 1u);  // only the folder asked, and the answer was not Yes
    EXPECT_NE(left->FindFolderItem(7), nullptr);
}

}  // namespace

// ---- menus, keys, drops, the recycle bin and the sync-folder commands ----------------------------

namespace {

// Entries with command 0 are skipped, which leaves the command numbers in menu order.
std::vector<int> Commands(const PaneMenu& menu) {
    std::vector<int> out;
    for (const auto& e : menu)
        if (e.command) out.push_back(e.command);
    return out;
}

std::vector<int> Enabled(const PaneMenu& menu) {
    std::vector<int> out;
    for (const auto& e : menu)
        if (e.command && e.enabled) out.push_back(e.command);
    return out;
}

// The first row with exactly this name in column 0, or -1. Deleting or renaming can shift the
// rows, so look the index up again afterwards instead of keeping it.
int RowNamed(QTreeWidget* list, const QString& name) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == name) return i;
    return -1;
}

// In the tree's menu 8 binds a folder to a local one, 7 cancels that and 10 enters the local
// folder. The item menu of the lists has its own numbering, where the same numbers mean other
// commands.
TEST_F(PaneTest, MenusFollowTheirRules) {
    CDlgDiskLeft* left = window->LeftPane();
    EXPECT_TRUE(left->TreeMenu(left->RootItem()).empty());
    EXPECT_TRUE(left->TreeMenu(left->RecycleItem()).empty());
    EXPECT_EQ(Commands(left->TreeMenu(left->FindFolderItem(7))), (std::vector<int>{4, 5, 8}));         // top level
    EXPECT_EQ(Commands(left->TreeMenu(left->FindFolderItem(8))), (std::vector<int>{4, 5, 7, 9, 10}));  // synchronised
    EXPECT_EQ(Commands(left->TreeMenu(left->FindFolderItem(9))), (std::vector<int>{4, 5}));            // below

    CDlgDiskRight* right = window->RightPane();
    CFileDropListCtrl* list = right->List(0);
    const int folder = RowNamed(list, "项目资料"), file = RowNamed(list, "季度报告.docx");
    ASSERT_GE(folder, 0);
    ASSERT_GE(file, 0);
    // The clipboard outlives a single test, so a copy left from before would enable paste and
    // change the expected lists.
    window->ClearClipboard(CDiskCtrl::kClipboardFormat);
    struct Case {
        int row;
        bool copied, search;
        std::vector<int> enabled;
    } cases[] = {
        {-1, false, false, {8}},
        {-1, true, false, {8, 5}},
        {-1, true, true, {}},
        {folder, false, false, {2, 3, 4, 6, 7, 10}},
        {file, true, false, {1, 2, 3, 4, 5, 6, 7, 9}},
        {file, true, true, {1, 2, 3, 4, 6, 7, 9}},
    };
    // Row -1 is the empty space below the rows. Paste (5) needs a copied item and no search. 1 and
    // 9 are enabled for a file and 10 for a folder. In a search the empty space offers nothing,
    // while a file's row loses just the paste.
    for (const Case& c : cases) {
        window->ClearClipboard(CDiskCtrl::kClipboardFormat);
        // CopyItem takes the item index stored with the row, not the row number.
        if (c.copied) env.ctrl->CopyItem(list->topLevelItem(file)->data(0, CDlgDiskRight::kIndexRole).toInt(), false);
        right->SetSearchMode(c.search);
        EXPECT_EQ(Enabled(right->ItemMenu(list, c.row)), c.enabled) << c.row << c.copied << c.search;
        right->SetSearchMode(false);
    }
    const PaneMenu fileMenu = right->ItemMenu(list, file);
    EXPECT_EQ(Commands(fileMenu), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 9, 10}));
    EXPECT_EQ(fileMenu.back(), (PaneMenuEntry{10, QStringLiteral("文件夹日志"), 16, false}));
    // A busy row has no menu, and the menu of a row runs the command chosen.
    window->AddItemRow(u"up.bin", u"1KB", u"", 91, true, false);
    EXPECT_TRUE(right->ItemMenu(list, list->RowCount() - 1).empty());
    std::vector<uint32_t> histories, logs;
    // The tracker stands for the person at the menu and always picks 9, the file history. For the
    // folder 9 is disabled, so the choice is dropped, and the history hook gets just the file's
    // id, 20.
    right->SetHostHooks([&](uint32_t id) { histories.push_back(id); }, [&](uint32_t id) { logs.push_back(id); });
    int offered = 0;
    right->SetMenuTracker([&](QMenu& menu, const QPoint&) {
        offered = int(menu.actions().size());
        return 9;
    });
    right->ShowItemMenu(list, file, QPoint());
    right->ShowItemMenu(list, folder, QPoint());  // 9 is disabled for a folder
    // Holds the size of the menu shown last, the folder's: 9 commands and 3 separators.
    EXPECT_EQ(offered, 12);
    EXPECT_EQ(histories, std::vector<uint32_t>{20});
    EXPECT_TRUE(logs.empty());
}

TEST_F(PaneTest, KeysOfTheListNeverCloseTheWindowAndWorkOnTheSelectedRow) {
    CDlgDiskRight* right = window->RightPane();
    CFileDropListCtrl* list = right->List(0);
    const int file = RowNamed(list, "预算.xlsx");
    list->setCurrentItem(list->topLevelItem(file));
    list->setFocus();
    env.Sent();
    for (auto key : {Qt::Key_Escape, Qt::Key_Return}) QTest::keyClick(list, key);
    EXPECT_TRUE(window->isVisible());
    // Copy and paste into the same folder: nothing goes out.
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(env.ctrl->CanPaste());
    QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_F2);
    // The editor is found through the focus, and the check after it makes sure that it is a line
    // edit inside the list. Its Escape has to end the edit without reaching the window.
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QLineEdit*>(editor) && list->isAncestorOf(editor));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(list->topLevelItem(file)->text(0), QStringLiteral("预算.xlsx"));
    // Delete: a file goes without a question, its row with it.
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(file));
    QTest::keyClick(list, Qt::Key_Delete);
    // Nothing has drained the record since the start of the key presses, so this single message
    // proves that Escape, Return, copy, paste into the same folder and the abandoned edit sent
    // nothing.
    EXPECT_EQ(env.Sent(), Strings{"FILE_ITEM"});
    EXPECT_EQ(RowNamed(list, "预算.xlsx"), -1);
    // The tree consumes Enter and Esc as well.
    QTest::keyClick(window->LeftPane()->DiskTree(), Qt::Key_Return);
    QTest::keyClick(window->LeftPane()->DiskTree(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
}

// Here the accepted name shows at once, unlike in the tree. Forbidden characters are taken out, so
// 年报:.docx becomes 年报.docx and is sent, while /:*? leaves nothing and counts as empty. The
// accepted case stands last because it changes the row that the others compare with.
TEST_F(PaneTest, ARowRenameSendsOnlyAUsableNameAndARefusalKeepsTheOldText) {
    CDlgDiskRight* right = window->RightPane();
    CFileDropListCtrl* list = right->List(0);
    const int row = RowNamed(list, "季度报告.docx");
    env.Sent();
    struct Case {
        const char16_t* typed;
        const char* shows;
        bool sent;
    } cases[] = {
        {u"季度报告.docx", "季度报告.docx", false},
        {u"", "季度报告.docx", false},
        {u"/:*?", "季度报告.docx", false},  // only forbidden characters: the old text, nothing sent
        {u"预算.xlsx", "季度报告.docx", false},  // taken in the folder
        {u"年报:.docx", "年报.docx", true},
    };
    for (const Case& c : cases) {
        prompt.shown.clear();
        right->EndRowRename(list, row, QString::fromUtf16(c.typed), QStringLiteral("季度报告.docx"));
        EXPECT_EQ(list->topLevelItem(row)->text(0), QString::fromUtf8(c.shows)) << UnicodeToUtf8(c.typed);
        EXPECT_EQ(Has(env.Sent(), "FILE_ITEM"), c.sent) << UnicodeToUtf8(c.typed);
    }
}

// What a person does: F2, a new name, Enter. The row's editor takes the Enter; the list
// neither opens the row nor drops the typed name.
TEST_F(PaneTest, ANameTypedIntoTheRowsEditorGoesOutOnEnter) {
    CDlgDiskRight* right = window->RightPane();
    CFileDropListCtrl* list = right->List(0);
    // One file and one folder, as Enter on a folder's row would open it if the list received the
    // key meant for the editor.
    const std::pair<const char*, const char*> cases[] = {{"预算.xlsx", "budget.xlsx"}, {"项目资料", "projects"}};
    for (const auto& [name, renamed] : cases) {
        const int row = RowNamed(list, name);
        ASSERT_GE(row, 0) << name;
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(row));
        env.Sent();
        QTest::keyClick(list, Qt::Key_F2);
        QWidget* editor = QApplication::focusWidget();
        ASSERT_TRUE(qobject_cast<QLineEdit*>(editor) && list->isAncestorOf(editor)) << name;
        // Selects the whole old name, extension included, so that the typed text replaces it and
        // is not mixed with a remainder.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QString::fromUtf8(renamed));
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(PumpUntil([&] { return RowNamed(list, renamed) >= 0; })) << name;
        const Strings sent = env.Sent();
        EXPECT_TRUE(Has(sent, "FILE_ITEM") || Has(sent, "DOCUMENT_ITEM")) << name;
        EXPECT_EQ(RowNamed(list, name), -1);
        // Still the same folder's rows.
        EXPECT_GE(RowNamed(list, "季度报告.docx"), 0) << name;
    }
}

TEST_F(PaneTest, RestoringOverATakenNameSendsNothingButClearsTheRowAndTheMark) {
    CDlgDiskLeft* left = window->LeftPane();
    CDlgDiskRight* right = window->RightPane();
    left->ClickItem(left->RecycleItem());
    ASSERT_EQ(right->List(2)->RowCount(), 1);
    // Puts a live file of the same name into the root after the recycled row was listed, so the
    // clash has to be found in the database at the moment of restoring.
    env.db.SaveFileItem(diskwin::Env::Item(24, "旧合同.pdf", 0, false, 10), 1);
    env.Sent();
    // Choice 1 of the recycle menu is restore. With the name taken, the live file wins: the server
    // is told nothing, but the row and the recycled mark go, so the entry does not come back with
    // the next load.
    right->SetMenuTracker([](QMenu&, const QPoint&) { return 1; });
    right->ShowRecycleMenu(0, QPoint());
    EXPECT_TRUE(env.Sent().empty());
    EXPECT_EQ(right->List(2)->RowCount(), 0);
    std::vector<tagCloudItemInfo> recycled;
    env.db.GetRecycledFiles(recycled);
    EXPECT_TRUE(recycled.empty());
}

TEST_F(PaneTest, ARecycledFileWithAFreeNameIsRestored) {
    CDlgDiskLeft* left = window->LeftPane();
    CDlgDiskRight* right = window->RightPane();
    left->ClickItem(left->RecycleItem());
    env.Sent();
    // With no file of that name in the folder the restore goes to the server as FILE_ITEM. The row
    // leaves the list at once, so the second call for row 0 finds no row and must do nothing.
    right->RestoreRecycleRow(0);
    EXPECT_EQ(env.Sent(), Strings{"FILE_ITEM"});
    EXPECT_EQ(right->List(2)->RowCount(), 0);
    right->RestoreRecycleRow(0);  // no row: nothing
    EXPECT_TRUE(env.Sent().empty());
}

TEST_F(PaneTest, DroppedFilesAreUploadedWithQuestionsAndARefusalStops) {
    CDlgDiskRight* right = window->RightPane();
    tagCloudDiskInfo info;
    // Gives the disk a total and a limit for single files well above the 7 bytes dropped below, so
    // that the upload is not turned away for its size.
    info.maxSize = 10;
    info.singleSize = 8;
    env.db.SetDiskInfo(info);
    env.Sent();
    // Cancel at the question about a missing file makes DropPath return false, which tells the
    // caller to stop with the rest of the drop.
    prompt.answers = {IDiskPrompt::kIdCancel};
    EXPECT_FALSE(right->DropPath(QString::fromStdU16String(env.folder) + "missing.txt"));
    EXPECT_EQ(prompt.shown.size(), 1u);
    QFile f(QString::fromStdU16String(env.folder) + "drop.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("dropped");
    // Closing flushes the 7 bytes to disk before DropPath looks at the file.
    f.close();
    EXPECT_TRUE(right->DropPath(f.fileName()));
    // The record was emptied before the first drop, so this also shows that the missing path sent
    // nothing.
    EXPECT_EQ(env.Sent(), Strings{"ADD_FILE"});
    EXPECT_EQ(right->List(0)->DropFlags(), 39);
    // 3247 hands the next queued file over; with none queued nothing goes out.
    EXPECT_TRUE(right->Message(CDlgDiskRight::WM_UPLOADNEXT, 0, 0));
    // False is the answer for a message number the pane does not handle.
    EXPECT_FALSE(right->Message(3248, 0, 0));
    EXPECT_TRUE(env.Sent().empty());
}

TEST_F(PaneTest, BindingAndCancellingThroughTheSyncDialog) {
    CDlgDiskLeft* left = window->LeftPane();
    CDlgAddToSyn* dlg = left->SyncDialog();
    const QString parent = QString::fromStdU16String(env.folder) + "local";
    QDir().mkpath(parent);
    env.Sent();
    // Bind: the dialog opens in mode 1; without a path it only tells.
    left->RunTreeCommand(left->FindFolderItem(7), 8);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Title(), QStringLiteral("添加同步文件夹"));
    EXPECT_EQ(dlg->Mode(), 1);
    dlg->Command(1);
    EXPECT_EQ(prompt.shown, Strings{"请选择同步目录! / QZ云网盘"});
    EXPECT_TRUE(dlg->isVisible());
    // Browse without a choice changes nothing; with one, the path shows.
    dlg->Command(CDlgAddToSyn::IDC_BROWSE);
    EXPECT_TRUE(dlg->LocalPath().isEmpty());
    // The browser's path ends in a slash, and the dialog stores it without one, so that the
    // folder's name can be joined to it later.
    prompt.folder = (parent + "/").toStdU16String();
    dlg->Command(CDlgAddToSyn::IDC_BROWSE);
    EXPECT_EQ(dlg->LocalPath(), parent);
    // A folder of the name there already: asked, and No keeps the dialog.
    QDir().mkpath(parent + "/项目资料");
    prompt.shown.clear();
    prompt.answers = {IDiskPrompt::kIdNo};
    dlg->Command(1);
    EXPECT_EQ(prompt.shown, Strings{"已存在该文件夹,是否同步到该文件夹? / QZ云网盘"});
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(env.Sent().empty());
    prompt.answers = {IDiskPrompt::kIdYes};
    dlg->Command(1);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(env.Sent(), Strings{"DOCUMENT_ITEM"});
    tagCloudItemInfo folder;
    ASSERT_TRUE(env.db.GetFolderItem(folder, 7));
    // What is stored is the chosen parent, not the folder made inside it: the local copy of folder
    // 7 lives at this path plus its name.
    EXPECT_EQ(QString::fromStdString(folder.path), parent);
    // Clicked by a person: Browse asks once, and OK makes the missing folder and binds it
    // once, without asking about the folder it has just made.
    QDir(parent).removeRecursively();
    // The earlier round left a folder 项目资料 here. With it gone the dialog has to create it itself,
    // and an OK handled twice would find the new folder and ask about it, which the empty prompt
    // list rules out.
    QDir().mkpath(parent);
    left->RunTreeCommand(left->FindFolderItem(7), 8);
    prompt.shown.clear();
    prompt.browsed = 0;
    ClickButton(dlg, CDlgAddToSyn::IDC_BROWSE);
    EXPECT_EQ(prompt.browsed, 1);
    ClickButton(dlg, 1);
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_TRUE(QFileInfo(parent + "/项目资料").isDir());
    EXPECT_EQ(env.Sent(), Strings{"DOCUMENT_ITEM"});

    // Cancelling a binding shows the stored path read-only and never asks.
    env.db.SetFolderPath(8, parent.toStdU16String());
    prompt.shown.clear();
    left->RunTreeCommand(left->FindFolderItem(8), 7);
    EXPECT_EQ(dlg->Mode(), 0);
    EXPECT_EQ(dlg->Title(), QStringLiteral("取消同步文件夹"));
    EXPECT_FALSE(dlg->PathEdit()->isEnabled());
    dlg->Command(1);
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(env.Sent(), Strings{"DOCUMENT_ITEM"});
    // "进入文件夹" on a folder without a local place tells so.
    env.db.SetFolderPath(7, u"");
    left->RunTreeCommand(left->FindFolderItem(7), 10);
    EXPECT_EQ(prompt.shown, Strings{"请先同步该文件夹! / QZ云网盘"});
}

// Folder 0 is reported until a folder has been clicked. After that the choice lasts from one OK to
// the next, so the second OK without a click reports 5 again. The share index set once goes along
// with each report.
TEST(DiskDialogs, CopyToDiskReportsTheFolderChosenBefore) {
    LoadDefaultSkin();
    std::vector<std::pair<uint32_t, int>> reports;
    CDlgAddToDisk dlg([&](uint32_t folder, int share) { reports.emplace_back(folder, share); });
    dlg.Create();
    // A null parent puts the folder below the tree's top item, which stays when the folders are
    // cleared; the last check counts the children of that item.
    QTreeWidgetItem* a = dlg.InsertFolderItem(nullptr, QStringLiteral("a"), 5);
    dlg.InsertFolderItem(a, QStringLiteral("b"), 6);
    dlg.SetShareIndex(3);
    dlg.Command(1);
    dlg.ClickItem(a);
    dlg.Command(1);
    dlg.Command(1);  // no click this time: the folder chosen before
    dlg.Command(2);  // cancel reports nothing
    EXPECT_EQ(reports, (std::vector<std::pair<uint32_t, int>>{{0, 3}, {5, 3}, {5, 3}}));
    // Shown at the size the share controller gives it, the buttons stay inside.
    dlg.setGeometry(100, 100, 306, 349);
    dlg.show();
    for (int id : {1, 2}) EXPECT_TRUE(dlg.rect().contains(qzui::GetDlgItem(&dlg, id)->geometry())) << id;
    // A click on OK copies once.
    reports.clear();
    ClickButton(&dlg, 1);
    EXPECT_EQ(reports, (std::vector<std::pair<uint32_t, int>>{{5, 3}}));
    dlg.ClearFolders();
    EXPECT_EQ(dlg.Tree()->topLevelItem(0)->childCount(), 0);
}

TEST(DiskDialogs, ManagingSyncFoldersChangesOnlyTheBrowsedFolder) {
    LoadDefaultSkin();
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/old/有");
    QDir().mkpath(dir.path() + "/new/有");
    tagCloudItemInfo with = diskwin::Env::Item(8, "有", 0, true, 0, 1), without = diskwin::Env::Item(9, "无", 0, true, 0, 1);
    with.path = (dir.path() + "/old").toStdString();
    // An item's path is the parent of its local copy, so the name is joined to it: old plus 有
    // exists, and the answer is true. The second item has no path and so no copy.
    EXPECT_TRUE(CDlgSetSyncFolder::LocalCopyExists(with));
    EXPECT_FALSE(CDlgSetSyncFolder::LocalCopyExists(without));
    Prompt prompt;
    CDlgSetSyncFolder dlg(&prompt);
    dlg.SetFolders({with, without});
    dlg.Create();
    EXPECT_TRUE(dlg.BrowseButton()->isEnabled());
    // No row is selected yet, so the button tells the user to choose a folder first and changes
    // nothing.
    dlg.Command(CDlgSetSyncFolder::IDC_BROWSE);
    EXPECT_EQ(prompt.shown, Strings{"请选择文件夹再设置目录! / QZ云网盘"});
    // The second folder moves; the first keeps its place.
    dlg.List()->setCurrentItem(dlg.List()->topLevelItem(1));
    // This folder already holds 有 but not 无. Moving the second item here therefore passes without
    // a question, and moving the first one later asks.
    prompt.folder = (dir.path() + "/new/").toStdU16String();
    dlg.Command(CDlgSetSyncFolder::IDC_BROWSE);
    EXPECT_EQ(dlg.PathEdit()->text(), dir.path() + "/new");
    // The first to a place where its name exists: asked, No keeps the old place.
    dlg.List()->setCurrentItem(dlg.List()->topLevelItem(0));
    prompt.answers = {IDiskPrompt::kIdNo};
    dlg.Command(CDlgSetSyncFolder::IDC_BROWSE);
    std::vector<tagCloudItemInfo> out;
    dlg.GetFolders(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].path, with.path);
    EXPECT_EQ(out[1].path, (dir.path() + "/new").toStdString());
    CDlgSetSyncFolder empty(&prompt);
    empty.Create();
    EXPECT_FALSE(empty.BrowseButton()->isEnabled());
}

}  // namespace

// ---- the version and folder-log dialogs -------------------------------------------------------------

namespace {

// `base` is the id of the version this one was made from, 0 for the first. The dialogs build the
// chain of versions from these links.
tagCloudItemInfo Version(uint32_t id, const std::string& name, uint32_t base, uint64_t size, bool folder = false) {
    tagCloudItemInfo r = diskwin::Env::Item(id, name, 7, folder, size);
    r.baseFileId = base;
    return r;
}

QStringList Column(QTreeWidget* list, int column) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(column);
    return out;
}

// The entries arrive one by one and an end message closes the reply. Rows keep the order of
// arrival, oldest first, and are numbered downwards: of three versions, 18 gets 3, 19 gets 2 and
// the last, 20, is labelled as the current one. The entry with id 0 is ignored and not counted.
TEST_F(PaneTest, FileHistoryNumbersTheVersionsAndRestoresTheChosenOne) {
    env.Sent();
    window->ShowFileHistory(20);
    CDlgFileHistory* dlg = window->FileHistory();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(env.Sent(), Strings{"GET_FILE_LOG"});
    // An empty reply leaves the list empty.
    dlg->OnLogMessage(CDlgDiskLog::WM_FILEEND, 0, nullptr);
    EXPECT_EQ(dlg->List()->RowCount(), 0);
    for (const auto& v : {Version(18, "季度报告.docx", 0, 100), Version(0, "dropped", 0, 1),
                          Version(19, "季度报告.docx", 18, 2048), Version(20, "季度报告.docx", 19, 4096)})
        dlg->OnLogMessage(CDlgDiskLog::WM_FILEENTRY, 0, &v);
    dlg->OnLogMessage(CDlgDiskLog::WM_FILEEND, 0, nullptr);
    EXPECT_EQ(Column(dlg->List(), 0), (QStringList{"3", "2", "当前版本"}));
    EXPECT_EQ(dlg->List()->topLevelItem(1)->text(3), QString::fromStdU16String(FormatFileSize(2048)));
    dlg->Command(CDlgDiskLog::IDC_DOWNLOAD);
    dlg->Command(CDlgDiskLog::IDC_RESTORE);
    EXPECT_EQ(prompt.shown, (Strings{"请选择一个版本 / QZ云网盘", "请选择一个版本 / QZ云网盘"}));
    dlg->ClickRow(0);
    prompt.answers = {IDiskPrompt::kIdNo};
    dlg->Command(CDlgDiskLog::IDC_RESTORE);
    EXPECT_TRUE(env.Sent().empty());
    // A click on Restore asks once and restores once.
    prompt.shown.clear();
    // Two answers are queued although one question is expected. A click handled twice would then
    // be accepted twice and show as a second box and a second command.
    prompt.answers = {IDiskPrompt::kIdYes, IDiskPrompt::kIdYes};
    ClickButton(dlg, CDlgDiskLog::IDC_RESTORE);
    EXPECT_EQ(prompt.shown.size(), 1u);
    ASSERT_EQ(env.sent.size(), 1u);
    EXPECT_EQ(env.sent[0].GetCmd(), "RECOVER_FILE_ITEM");
    // fileid names the current version, which is replaced, and recoverfileid the chosen one: row 0
    // holds version 18.
    EXPECT_EQ(env.sent[0].GetAttribUL("fileid"), 20u);
    EXPECT_EQ(env.sent[0].GetAttribUL("recoverfileid"), 18u);
    env.Sent();
    // A new request starts from an empty list.
    window->ShowFileHistory(21);
    EXPECT_EQ(dlg->List()->RowCount(), 0);
    EXPECT_EQ(dlg->FileId(), 21u);
}

// An entry with base 0 counts as created and one with a base as modified. Versions 30 and 31 form
// a chain, as 31 names 30 as its base. Row 1 is therefore the newest, and just row 0 has something
// to go back to. The size column stays blank for the empty file and for the folder.
TEST_F(PaneTest, FolderLogTellsCreatedFromModifiedAndRestoresOnlyOlderVersions) {
    window->ShowFolderLog(7);
    CDlgFolderLog* dlg = window->FolderLog();
    ASSERT_NE(dlg, nullptr);
    env.Sent();
    const auto first = Version(30, "a.txt", 0, 0), second = Version(31, "a.txt", 30, 5),
               sub = Version(40, "sub", 0, 0, true);
    dlg->OnLogMessage(CDlgDiskLog::WM_FILEENTRY, 0, &first);
    dlg->OnLogMessage(CDlgDiskLog::WM_FILEENTRY, 0, &second);
    dlg->OnLogMessage(CDlgDiskLog::WM_FOLDERENTRY, 0, &sub);
    dlg->OnLogMessage(CDlgDiskLog::WM_FOLDEREND, 0, nullptr);
    EXPECT_EQ(Column(dlg->List(), 0), (QStringList{"3", "2", "1"}));
    EXPECT_EQ(Column(dlg->List(), 2), (QStringList{"创建", "修改", "创建"}));
    EXPECT_EQ(Column(dlg->List(), 4), (QStringList{"", QString::fromStdU16String(FormatFileSize(5)), ""}));
    // The newest of the chain: nothing to restore.
    dlg->ClickRow(1);
    prompt.answers = {IDiskPrompt::kIdYes};
    dlg->Command(CDlgDiskLog::IDC_RESTORE);
    EXPECT_EQ(prompt.shown.back(), "该文件版本是最新版本 / QZ云网盘");
    EXPECT_TRUE(env.Sent().empty());
    dlg->ClickRow(0);
    // Assigning replaces an answer left over from the case before, so this question gets exactly
    // one Yes.
    prompt.answers = {IDiskPrompt::kIdYes};
    dlg->Command(CDlgDiskLog::IDC_RESTORE);
    ASSERT_EQ(env.sent.size(), 1u);
    // The dialog walks from the clicked version 30 to the newest one made from it, 31, and sends
    // that as the file to replace.
    EXPECT_EQ(env.sent[0].GetAttribUL("fileid"), 31u);
    EXPECT_EQ(env.sent[0].GetAttribUL("recoverfileid"), 30u);
    env.Sent();
    // A folder entry can be neither saved nor restored.
    dlg->ClickRow(2);
    dlg->Command(CDlgDiskLog::IDC_DOWNLOAD);
    EXPECT_EQ(prompt.shown.back(), "请选择文件 / QZ云网盘");
    EXPECT_FALSE(dlg->MenuEntry(1).enabled);
    EXPECT_FALSE(dlg->MenuEntry(2).enabled);
    // Versions that name each other as base end the walk.
    const auto x = Version(50, "x", 51, 1), y = Version(51, "x", 50, 1);
    dlg->OnLogMessage(CDlgDiskLog::WM_FILEENTRY, 0, &x);
    dlg->OnLogMessage(CDlgDiskLog::WM_FILEENTRY, 0, &y);
    dlg->OnLogMessage(CDlgDiskLog::WM_FOLDEREND, 0, nullptr);
    // The walk goes from an id to the version that names it as base. From 50 it reaches 51, whose
    // successor is 50 again; as that was visited, it stops at 51. Without this stop the loop would
    // never end.
    EXPECT_EQ(dlg->NewestVersion(50), 51u);
    EXPECT_EQ(dlg->NewestVersion(51), 50u);
    EXPECT_TRUE(env.Sent().empty());
}

}  // namespace

// The share command of the item menu runs the share controller's picker and sends the share.
TEST_F(PaneTest, ShareCommandSendsThePickedReceivers) {
    // Answers the share controller without a user interface: the picker accepts at once with a
    // single receiver, user 77, and the lookups of departments, groups and names find nothing.
    struct PickEnv : IShareEnv {
        uint32_t MyUserId() override { return 42; }
        bool DepartName(uint32_t, std::string&) override { return false; }
        bool GroupName(uint32_t, std::string&) override { return false; }
        std::string UserRealName(uint32_t) override { return {}; }
        bool MyGroupIds(std::string&) override { return false; }
        bool HasPicker() override { return true; }
        bool Pick(ShareReceivers& r) override {
            r.users[77] = "李四";
            return true;
        }
    } pick;
    window->Shares().SetEnv(&pick);
    CFileDropListCtrl* list = window->RightPane()->List(0);
    ASSERT_EQ(list->topLevelItem(2)->text(0), QStringLiteral("季度报告.docx"));
    env.sent.clear();
    // The arguments are the row and then the command: row 2 is the file checked above, and command
    // 2 shares it.
    window->RightPane()->RunItemCommand(list, 2, 2);
    ASSERT_EQ(env.sent.size(), 1u);
    EXPECT_EQ(env.sent[0].GetCmd(), "FILE_SHARE");
    EXPECT_EQ(env.sent[0].GetAttribUL("fileid"), 20u);
    EXPECT_EQ(env.sent[0].GetAttribUL("friendid"), 77u);
    EXPECT_EQ(env.sent[0].GetAttrib("sharetoname"), "李四");
    // The environment is a local object and the window outlives the test body, so the pointer is
    // taken back before the object goes.
    window->Shares().SetEnv(nullptr);
}
