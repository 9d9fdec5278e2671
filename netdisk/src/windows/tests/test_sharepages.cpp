// The colleague, department and group share pages inside the disk window, over a seeded
// qzcloud.db and a recording router, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <deque>

#include "DlgSharePages.h"
#include "WinFixture.h"
#include "qzbase/QZText.h"
#include "qzui/WndMsg.h"

namespace {

using Strings = std::vector<std::string>;

// Answers message boxes from a queue and keeps their texts. With an empty queue the answer is No,
// so a question a test did not plan for confirms nothing.
struct PagePrompt : IDiskPrompt {
    Strings shown, saves;
    std::deque<int> answers;
    int MessageBox(const std::u16string& text, const std::u16string&, int) override {
        shown.push_back(QZ_Base::UnicodeToUtf8(text));
        if (answers.empty()) return kIdNo;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    // Only the proposed name is kept. The returned path is empty, so no target file is ever
    // chosen.
    std::u16string SaveFileDialog(const std::u16string& name, const std::u16string&, int&) override {
        saves.push_back(QZ_Base::UnicodeToUtf8(name));
        return {};
    }
    std::u16string FolderDialog() override { return {}; }
};

tagCloudShareInfo Shared(uint32_t id, const std::string& name, bool folder, uint32_t type, uint32_t friendId,
                         uint32_t user, uint32_t parent = 0) {
    return diskwin::Env::Shared(id, name, folder, type, friendId, user, parent);
}

// Reads the top-level rows from top to bottom, so comparing the result also checks the order of
// the list.
Strings Column(QTreeWidget* list, int column = 0) {
    Strings out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(column).toStdString());
    return out;
}

// Gives -1 for a missing name. A row number is good only until the list changes.
int RowOf(CFileDropListCtrl* list, const QString& name) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == name) return i;
    return -1;
}

// Drives the pages through the whole disk window: a test clicks, sends keys or reports a share
// change, then reads the widgets and the recorded requests. Each test gets its own window.
class SharePages : public ::testing::Test {
protected:
    // The environment and the prompt are set before a page is opened, since loading one already
    // needs names. Sent() also empties the record, so the requests made at start-up do not show up
    // in a test.
    void SetUp() override {
        window = env.Window();
        window->Shares().SetEnv(&script);
        window->SetPrompt(&prompt);
        window->resize(900, 600);
        window->show();
        QCoreApplication::processEvents();
        env.Sent();
    }
    // Destroys the window while the script, the prompt and env that it uses still exist.
    void TearDown() override { window.reset(); }
    // Events are processed after the switch so that pending layout and paint work is done before a
    // test looks at the page.
    CDlgSharePage* Show(int page) {
        window->SelectPage(page, 0);
        QCoreApplication::processEvents();
        return window->SharePage(page);
    }

    diskwin::Env env{diskwin::Env::SampleShares};
    diskwin::NamedShareEnv script;
    PagePrompt prompt;
    std::unique_ptr<CDlgDisk> window;
};

TEST_F(SharePages, ColleaguePageLoadsOnceAndASecondClickOnlyToggles) {
    CDlgSharePage* page = Show(1);
    ASSERT_EQ(page, window->Pages()->currentWidget());
    QTreeWidget* tree = page->Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("王8"));
    // The first root is current, its folders are in the tree and the list shows folders first.
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(page->SelectedNode(), root);
    EXPECT_TRUE(root->isExpanded());
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("个人"));
    // The folder's own subfolder is already in the tree, before the folder has been opened.
    EXPECT_EQ(root->child(0)->childCount(), 1);
    EXPECT_EQ(Column(page->MainList()), (Strings{"个人", "计划.doc"}));
    // Column 2 is the sharer, with the name from the environment; the tree root uses the name
    // stored with the share.
    EXPECT_EQ(Column(page->MainList(), 2), (Strings{"用户8", "用户8"}));
    EXPECT_EQ(page->MainList()->headerItem()->text(0), QStringLiteral("同事分享：名称"));
    EXPECT_EQ(page->TitleButton()->text(), QStringLiteral("同事分享"));
    // Loading the page costs one request, although two colleagues are listed.
    EXPECT_EQ(env.Sent(), Strings{"UPDATE_SHAREME"});

    // Back to the page: nothing is loaded or asked again.
    Show(4);
    Show(1);
    EXPECT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_TRUE(env.Sent().empty());

    // A second click on the selected node folds it and asks nothing.
    page->OnTreeClick(root);
    EXPECT_FALSE(root->isExpanded());
    page->OnTreeClick(root);
    EXPECT_TRUE(root->isExpanded());
    EXPECT_TRUE(env.Sent().empty());

    // A folder node shows its contents and asks the server for that folder.
    page->OnTreeClick(root->child(0));
    EXPECT_EQ(Column(page->MainList()), (Strings{"子目录", "内层.txt"}));
    EXPECT_EQ(env.Sent(), Strings{"UPDATE_DOCUMENT"});
    // The other colleague's root.
    page->OnTreeClick(tree->topLevelItem(1));
    EXPECT_EQ(Column(page->MainList()), (Strings{"公开"}));
    // Selecting a root asks for the colleague's shares again, while selecting a folder asks for
    // that folder's contents.
    EXPECT_EQ(env.Sent(), Strings{"UPDATE_SHAREME"});
}

TEST_F(SharePages, RowChangesReachOnlyTheSelectedFolder) {
    CDlgSharePage* page = Show(1);
    QTreeWidgetItem* root = page->Tree()->topLevelItem(0);
    page->OnTreeClick(root->child(0));
    ASSERT_EQ(Column(page->MainList()), (Strings{"子目录", "内层.txt"}));
    CShareCtrl& shares = window->Shares();
    // Into another colleague's folder: the list stays as it is.
    shares.OnOtherShareChanged(Shared(90, "别处.txt", false, 3, 0, 9, 67), true);
    EXPECT_EQ(Column(page->MainList()), (Strings{"子目录", "内层.txt"}));
    // Into the folder shown: added once, then removed.
    shares.OnOtherShareChanged(Shared(91, "新来.txt", false, 0, 42, 8, 61), true);
    shares.OnOtherShareChanged(Shared(91, "新来.txt", false, 0, 42, 8, 61), true);
    EXPECT_EQ(Column(page->MainList()), (Strings{"子目录", "内层.txt", "新来.txt"}));
    shares.OnOtherShareChanged(Shared(91, "新来.txt", false, 0, 42, 8, 61), false);
    EXPECT_EQ(Column(page->MainList()), (Strings{"子目录", "内层.txt"}));

    // On the root: a new folder gets a node and a row; removing it takes both away.
    page->OnTreeClick(root);
    // Without a parent argument the folder belongs to the top level of user 8, which is the root
    // now shown.
    shares.OnOtherShareChanged(Shared(92, "新目录", true, 0, 42, 8), true);
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("新目录"));
    EXPECT_NE(RowOf(page->MainList(), QStringLiteral("新目录")), -1);
    shares.OnOtherShareChanged(Shared(92, "新目录", true, 0, 42, 8), false);
    EXPECT_EQ(root->childCount(), 1);
    EXPECT_EQ(RowOf(page->MainList(), QStringLiteral("新目录")), -1);
}

TEST_F(SharePages, OwnSharesHaveNoCopyAndACopyGoesIntoTheChosenFolder) {
    CDlgSharePage* page = Show(2);
    ASSERT_EQ(page->Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(page->Tree()->topLevelItem(0)->text(0), QStringLiteral("研发"));
    EXPECT_EQ(Column(page->MainList()), (Strings{"部门资料", "我的目录", "规范.pdf", "预算.xlsx"}));
    EXPECT_EQ(env.Sent(), Strings{"UPDATE_DEPART_SHARE"});
    CFileDropListCtrl* list = page->MainList();
    const int other = RowOf(list, QStringLiteral("规范.pdf")), mine = RowOf(list, QStringLiteral("预算.xlsx")),
              myFolder = RowOf(list, QStringLiteral("我的目录")), folder = RowOf(list, QStringLiteral("部门资料"));
    // The first value of a menu entry is the number RunRowCommand takes: 1 downloads and 2 copies
    // to the own disk. Folders cannot be downloaded and own shares cannot be copied, so an own
    // folder is left with an empty menu.
    struct Case {
        int row;
        bool download, copy;
        PaneMenu menu;
    } cases[] = {
        {other, true, true, {{1, QStringLiteral("下载"), 0, true}, {2, QStringLiteral("转到我的网盘"), 8, true}}},
        {mine, true, false, {{1, QStringLiteral("下载"), 0, true}}},
        {folder, false, true, {{2, QStringLiteral("转到我的网盘"), 8, true}}},
        {myFolder, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_NE(c.row, -1);
        // Both buttons exist on each of these rows. A command that does not apply has its button
        // disabled, not left out.
        ASSERT_TRUE(list->Button(c.row, 0) && list->Button(c.row, 1));
        EXPECT_EQ(list->Button(c.row, 0)->enabled, c.download);
        EXPECT_EQ(list->Button(c.row, 1)->enabled, c.copy);
        EXPECT_EQ(page->RowMenu(c.row), c.menu);
    }
    // The own folder's right click shows no menu at all.
    int menus = 0;
    // Counts menus instead of opening them, which would wait for a user. The comma makes the
    // tracker return 0 after counting.
    page->SetMenuTracker([&](QMenu&, const QPoint&) { return ++menus, 0; });
    // The right click is tested with the own folder as the current row, so that row is selected
    // first.
    list->setCurrentItem(list->topLevelItem(myFolder));
    page->OnListRClick(QPoint());
    EXPECT_EQ(menus, 0);

    // Copying another's file: the dialog lists the own folders; the copy goes to the chosen one.
    page->RunRowCommand(other, 2);
    CDlgAddToDisk* dlg = window->AddToDisk();
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->size(), QSize(306, 349));
    QTreeWidgetItem* top = dlg->Tree()->topLevelItem(0);
    ASSERT_EQ(top->childCount(), 2);
    EXPECT_TRUE(top->isExpanded());
    // Looks the folder up by name, so the test does not depend on the order of the two children.
    QTreeWidgetItem* projects = top->child(0)->text(0) == QStringLiteral("项目资料") ? top->child(0) : top->child(1);
    ASSERT_EQ(projects->childCount(), 1);
    EXPECT_EQ(projects->child(0)->text(0), QStringLiteral("2026"));
    dlg->ClickItem(projects);
    // Command 1 confirms the dialog with the folder clicked last.
    dlg->Command(1);
    ASSERT_EQ(env.sent.size(), 1u);
    EXPECT_EQ(env.sent[0].GetCmd(), "FILE_ITEM");
    // 7 is the id of the folder chosen in the dialog, so the request names the target of the copy.
    EXPECT_EQ(env.sent[0].GetAttribUL("documentid"), 7u);
    EXPECT_EQ(env.sent[0].GetAttribUC("bcopy"), 1);
    EXPECT_EQ(env.sent[0].GetAttribUC("state"), 1);
    env.Sent();
    // The row button asks first; a file of that name in the root is refused.
    prompt.answers = {IDiskPrompt::kIdYes};
    EXPECT_TRUE(page->OnRowButton(mine, 1));
    dlg->ClickItem(top);
    dlg->Command(1);
    // The queued Yes answers the question. The second text is the refusal, shown when the dialog
    // is confirmed for the root; the earlier menu command has left no text here.
    EXPECT_EQ(prompt.shown, (Strings{"是否把该文件转到我的网盘", "该文件夹下已存在同名文件!"}));
    EXPECT_TRUE(env.Sent().empty());
    // The folder is copied as a folder.
    page->RunRowCommand(folder, 2);
    // Confirmed without clicking a folder first, and a request must still go out.
    dlg->Command(1);
    ASSERT_EQ(env.sent.size(), 1u);
    EXPECT_EQ(env.sent[0].GetCmd(), "DOCUMENT_ITEM");
    EXPECT_EQ(env.sent[0].GetAttribUC("bcopy"), 1);
}

TEST_F(SharePages, EnterOpensAndEscapeIsSwallowed) {
    CDlgSharePage* page = Show(1);
    CFileDropListCtrl* list = page->MainList();
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(RowOf(list, QStringLiteral("计划.doc"))));
    // A file without a local copy: asked, and on Yes the save dialog gets its name.
    prompt.answers = {IDiskPrompt::kIdNo, IDiskPrompt::kIdYes};
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(prompt.shown, (Strings{"是否下载该文件", "是否下载该文件"}));
    EXPECT_EQ(prompt.saves, Strings{"计划.doc"});
    // A folder opens in the page.
    list->setCurrentItem(list->topLevelItem(RowOf(list, QStringLiteral("个人"))));
    // Key_Enter is the keypad key and has to work like Key_Return above.
    QTest::keyClick(list, Qt::Key_Enter);
    EXPECT_EQ(Column(list), (Strings{"子目录", "内层.txt"}));
    // Opening a folder from the list must move the tree selection with it, or the two would show
    // different places.
    EXPECT_EQ(page->SelectedNode()->text(0), QStringLiteral("个人"));
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(page->isVisible());
    // The page on its own swallows Escape too.
    CDlgTsfx alone(window->Shares(), {});
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // A plain QWidget ignores a key press it does not handle, so an event that is still accepted
    // shows that the key was consumed here.
    EXPECT_TRUE(QCoreApplication::sendEvent(alone.MainList(), &esc) && esc.isAccepted());
}

TEST_F(SharePages, SplitterReturnsOnResizeAndEveryPageFollowsADrag) {
    for (int type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        CDlgSharePage* page = Show(type);
        page->Splitter()->move(260, 0);
        // Moving the splitter widget alone does not lay out the page; this message tells the page
        // about the drag.
        qzui::SendMessageTo(page, qzui::WM_SPLITTERMOVED);
        // The list starts 6 to the right of the splitter, 260 + 6 = 266, and the tree ends up 10
        // narrower than the splitter position. The search list has to follow although it is
        // hidden.
        EXPECT_EQ(page->MainList()->x(), 266);
        EXPECT_EQ(page->SearchList()->x(), 266);
        EXPECT_EQ(page->Tree()->width(), 250);
        // The name column takes the width that the fixed columns leave over.
        EXPECT_EQ(page->MainList()->columnWidth(0), page->width() - 264 - 4 - CDlgSharePage::FixedColumnsWidth(page->MainList()));
        // A whole time text fits its column.
        EXPECT_GE(page->MainList()->columnWidth(3),
                  page->MainList()->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-27 19:54:36")));
        page->resize(page->width() - 10, page->height());
        // A change in size puts the splitter back at 150 and drops the dragged position, so the
        // list starts at 150 + 6 = 156.
        EXPECT_EQ(page->Splitter()->x(), 150);
        EXPECT_EQ(page->Splitter()->height(), page->height());
        EXPECT_EQ(page->MainList()->x(), 156);
        EXPECT_EQ(page->SearchList()->geometry(), page->MainList()->geometry());
    }
}

TEST_F(SharePages, SearchTakesTheListsPlaceAndAnEmptyTextGivesItBack) {
    CDlgSharePage* page = Show(3);
    EXPECT_EQ(Column(page->MainList()), (Strings{"群文件.doc"}));
    window->SearchBox()->setText(QStringLiteral("群"));
    window->OnEditTextChange(QStringLiteral("群"));
    EXPECT_TRUE(page->SearchShown());
    // The two lists share one place, so exactly one of them may be visible.
    EXPECT_TRUE(page->SearchList()->isVisible());
    EXPECT_FALSE(page->MainList()->isVisible());
    EXPECT_EQ(Column(page->SearchList()), (Strings{"群文件.doc"}));
    EXPECT_EQ(page->SearchList()->headerItem()->text(0), QStringLiteral("群组分享搜索结果：名称"));
    window->OnEditTextChange(QString());
    EXPECT_FALSE(page->SearchShown());
    EXPECT_EQ(Column(page->MainList()), (Strings{"群文件.doc"}));
    // Leaving the page and coming back shows the normal list.
    window->OnEditTextChange(QStringLiteral("群"));
    Show(1);
    Show(3);
    // Switching pages must end the search, even though the search text was not cleared first.
    EXPECT_FALSE(page->SearchShown());
}

TEST_F(SharePages, MySharesLoadOnceWithReceiversAndButtonsOnTopLevelRows) {
    CDlgDiskLeft* left = window->LeftPane();
    CDlgDiskRight* right = window->RightPane();
    left->SwitchView(CDlgDiskLeft::kShares);
    // The section is filled on its first opening, with one request.
    EXPECT_EQ(env.Sent(), Strings{"UPDATE_MYSHARE"});
    QTreeWidgetItem* root = left->ShareRoot();
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("我的目录"));
    CFileDropListCtrl* list = right->List(1);
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(Column(list), (Strings{"我的目录", "预算.xlsx"}));
    // Column 3 holds the receivers here, here the department both items are shared with.
    EXPECT_EQ(Column(list, 3), (Strings{"研发", "研发"}));
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("我的分享：名称"));
    EXPECT_TRUE(list->HasButtons(0) && list->HasButtons(1));
    // Entry 1 changes the receivers and entry 2 cancels the share. Both need a top-level row.
    EXPECT_EQ(right->ShareMenu(list, 1),
              (PaneMenu{{1, QStringLiteral("修改分享"), 9, true}, {2, QStringLiteral("取消分享"), 10, true}}));
    // The section loads once.
    left->SwitchView(CDlgDiskLeft::kOwnDisk);
    left->SwitchView(CDlgDiskLeft::kShares);
    EXPECT_TRUE(env.Sent().empty());
    EXPECT_EQ(root->childCount(), 1);

    // A folder: its items without receivers or buttons, and the server is asked for it.
    left->ClickShareItem(root->child(0));
    EXPECT_EQ(Column(list), Strings{"内页.txt"});
    // One empty string: the row exists but has no receiver text, since it is only shared through
    // its folder.
    EXPECT_EQ(Column(list, 3), Strings{""});
    EXPECT_FALSE(list->HasButtons(0));
    EXPECT_TRUE(right->ShareMenu(list, 0).empty());
    EXPECT_EQ(env.Sent(), Strings{"UPDATE_DOCUMENT"});
    // A second click on the folder already shown asks the server nothing.
    left->ClickShareItem(root->child(0));
    EXPECT_TRUE(env.Sent().empty());
    // Opening the folder row from the root list does the same; the cancel button asks first.
    left->ClickShareItem(root);
    // Drops whatever the click on the root has sent, so the later checks start from an empty
    // record.
    env.Sent();
    EXPECT_EQ(Column(list), (Strings{"我的目录", "预算.xlsx"}));
    right->OpenShareRow(list, 0);
    EXPECT_EQ(Column(list), Strings{"内页.txt"});
    // The controller remembers the open folder by the number kept in the tree node, so opening it
    // from the list and clicking it in the tree lead to the same state.
    EXPECT_EQ(window->Shares().m_myShareFolder, root->child(0)->data(0, CDlgDiskLeft::kFolderRole).toInt());
    left->ClickShareItem(root);
    env.Sent();
    prompt.answers = {IDiskPrompt::kIdNo, IDiskPrompt::kIdYes};
    // Row 1 is 预算.xlsx and button 1 cancels. The call returns true after a No as well, so the
    // return value does not tell whether anything was sent.
    EXPECT_TRUE(right->OnShareButton(1, 1));
    EXPECT_TRUE(env.Sent().empty());
    EXPECT_TRUE(right->OnShareButton(1, 1));
    EXPECT_EQ(prompt.shown, (Strings{"是否取消分享该文件", "是否取消分享该文件"}));
    ASSERT_EQ(env.sent.size(), 1u);
    // The row is a file, so the cancel goes out as FILE_SHARE with state 0, and one receiver means
    // one request.
    EXPECT_EQ(env.sent[0].GetCmd(), "FILE_SHARE");
    EXPECT_EQ(env.sent[0].GetAttribUC("state"), 0);
}

}  // namespace
