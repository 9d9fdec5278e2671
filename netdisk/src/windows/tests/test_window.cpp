// The disk window, its task list and its offline and reminder pages over a real controller,
// qzcloud.db and router, with a recording prompt.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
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

namespace {

using QZ_Base::UnicodeToUtf8;
using Strings = std::vector<std::string>;

struct Prompt : IDiskPrompt {
    Strings shown;
    int MessageBox(const std::u16string& text, const std::u16string& caption, int) override {
        shown.push_back(UnicodeToUtf8(text) + " / " + UnicodeToUtf8(caption));
        return kIdOk;
    }
    std::u16string SaveFileDialog(const std::u16string&, const std::u16string&, int&) override { return {}; }
    std::u16string FolderDialog() override { return {}; }
};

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

bool Has(const Strings& list, const std::string& s) { return std::find(list.begin(), list.end(), s) != list.end(); }

// The default skin of the program folder, with a fresh user folder, once for the program.
void LoadDefaultSkin() {
    static QTemporaryDir user;
    static bool loaded = [] {
        QZ_Base::SetUserFilesPath(user.path().toStdU16String());
        CQZSkin* skin = CQZSkin::GetInstance();
        skin->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
        skin->LoadSkin();
        return true;
    }();
    (void)loaded;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadDefaultSkin();
        window = env.Window();
        window->SetPrompt(&prompt);
        window->SetOnline([this] { return online; });
        window->SetSyncService(&sync);
        window->show();
        QCoreApplication::processEvents();
        env.Sent();
    }
    void TearDown() override { window.reset(); }
    QString Text(QTreeWidgetItem* item, int column = 0) { return item ? item->text(column) : QString(); }

    diskwin::Env env;
    Prompt prompt;
    Sync sync;
    bool online = true;
    std::unique_ptr<CDlgDisk> window;
};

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
    window->SelectPage(4, 2);
    EXPECT_EQ(window->TaskList()->CurrentView(), 1);
    // The skin's toolbar marks exactly the current page's button.
    ASSERT_GE(window->Toolbar().size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(window->Toolbar()[i]->Selected(), i == 4) << i;
}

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
    window->SetFilePicker([&](QWidget*) {
        ++picked;
        return QStringList();
    });
    for (const Case& c : cases) {
        window->SelectPage(c.page, c.viewMode);
        window->SetViewMode(c.viewMode);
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
    info.maxSize = 100;
    info.diskSize = 0;
    window->ShowCapacity(info);
    EXPECT_EQ(window->CapacityText()->geometry().right(), right);
}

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
    EXPECT_TRUE(env.Sent().empty());
    // Online again: the server is asked, the page comes back, the synchronisation restarts.
    online = true;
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
    std::thread worker([&] { window->PostToUi([&] { ranOn = std::this_thread::get_id(); }); });
    worker.join();
    EXPECT_EQ(ranOn, std::thread::id());
    ASSERT_TRUE(PumpUntil([&] { return ranOn != std::thread::id(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    window->CallOverList().Remove(token);
}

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
    std::string Local(const std::string& name) {
        const std::string path = env.dir.path().toStdString() + "/" + name;
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data");
        return path;
    }
};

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

TEST_F(TaskTest, ThreeFinishedDownloadsAreCountedInTheTree) {
    for (uint32_t i = 0; i < 3; ++i) env.AddFinished(30 + i, "f" + std::to_string(i), 10, Local("f" + std::to_string(i)));
    window->Command(1005);
    tasks()->ShowView(2);
    EXPECT_EQ(tasks()->List(2)->RowCount(), 3);
    ASSERT_TRUE(PumpUntil([&] { return Text(tasks()->ViewTree()->topLevelItem(2)) == QStringLiteral("已下载(3)"); }))
        << Text(tasks()->ViewTree()->topLevelItem(2)).toStdString();
    // Later rows come one by one; the database load brought these only once.
    tasks()->ShowView(0);
    tasks()->ShowView(2);
    EXPECT_EQ(tasks()->List(2)->RowCount(), 3);
}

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
    env.fm.done = 150u * 1024 * 1024;  // past the point where done x 100 leaves 32 bits
    tasks()->UpdateProgress();
    EXPECT_EQ(Text(tasks()->List(1)->topLevelItem(0), 1), QStringLiteral("75%"));
    // An unknown channel shows 0%.
    window->AddUploadRow(u"x.bin", u"0%", 999);
    tasks()->UpdateProgress();
    EXPECT_EQ(Text(tasks()->List(0)->topLevelItem(0), 1), QStringLiteral("0%"));
    EXPECT_EQ(CDlgRwgl::Percent(50ull * 1024 * 1024, 100ull * 1024 * 1024), 50);
}

// ---- the reminder ---------------------------------------------------------------------------------

TEST_F(WindowTest, ReminderStoresKindFiveOnlyOnOkWithTheBoxChecked) {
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
        uint32_t value = 7;
        ASSERT_TRUE(env.db.GetSyncTime(value, 5));
        EXPECT_EQ(value, c.stored) << c.check << " " << c.button;
    }
}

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

class PaneTest : public ::testing::Test {
protected:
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
    static QStringList Children(QTreeWidgetItem* item) {
        QStringList out;
        for (int i = 0; i < item->childCount(); ++i) out << item->child(i)->text(0);
        return out;
    }
    diskwin::Env env{diskwin::Env::SampleDisk};
    Prompt prompt;
    std::unique_ptr<CDlgDisk> window;
};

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
    window->RightPane()->OpenRow(list, 0);
    EXPECT_EQ(env.ctrl->CurrentFolder(), 9u);
    EXPECT_EQ(left->DiskTree()->currentItem(), left->FindFolderItem(9));
    EXPECT_TRUE(list->RowCount() == 0);
}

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
            EXPECT_EQ(prompt.shown[0].rfind(c.shown, 0), 0u) << prompt.shown[0];
        }
    }
    // The root and the recycle bin are never edited; F2 starts an edit of a folder.
    EXPECT_FALSE(left->BeginRename(left->RootItem()));
    EXPECT_FALSE(left->BeginRename(left->RecycleItem()));
    EXPECT_TRUE(left->BeginRename(docs));
}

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
