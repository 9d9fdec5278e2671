// The work-group window's commands on the real window: the tool row and its requests, the
// history pane and its width rules, the side tabs with the file list, the close question,
// the screen capture, and the push link of keyword lines.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "ChatmsgLib.h"
#include "CaptureSupport.h"
#include "GroupWindowSupport.h"
#include "qzbase/ServerTime.h"
#include "qzui/QZSkin.h"
#include "qzui/SysBtnIds.h"
#include "snapsel/SnapSel.h"

using namespace chattest;
using namespace groupwindowtest;

namespace {

class GroupCommands : public GroupWindow {
protected:
    void SetUp() override {
        GroupWindow::SetUp();
        CQZSkin::GetInstance()->LoadSkin();  // the tool row and the tabs come from the skin
    }
    void TearDown() override {
        chatmsg::SetMessageBoxHandler(nullptr);
        GroupWindow::TearDown();
    }
    // Message boxes answered by answer; their texts recorded.
    void AnswerBoxes(int answer) {
        chatmsg::SetMessageBoxHandler([this, answer](QWidget*, const QString& text, const QString& caption, unsigned) {
            asked.push_back(text);
            captions.push_back(caption);
            return answer;
        });
    }
    std::vector<QString> asked, captions;
};

}  // namespace

TEST_F(GroupCommands, ToolRowSendsItsRequestsAndHidesWhatIsNotAllowed) {
    for (const bool allowed : {false, true}) {
        core->SetPermission(1058, allowed ? 1 : 0);
        core->SetPermission(1089, allowed ? 1 : 0);
        CDlgGroupMsg* dlg = Open();
        ASSERT_NE(dlg, nullptr);
        for (int id = CDlgGroupMsg::ID_SENDFILE; id <= CDlgGroupMsg::ID_EXITGROUP; ++id) ASSERT_NE(dlg->ToolButton(id), nullptr) << id;
        EXPECT_EQ(!dlg->ToolButton(CDlgGroupMsg::ID_MOBILEMSG)->isHidden(), allowed);
        EXPECT_EQ(!dlg->ToolButton(CDlgGroupMsg::ID_PHONEMEETING)->isHidden(), allowed);
        // The row starts at 9 and closes up over hidden buttons.
        dlg->repaint();
        QCoreApplication::processEvents();
        const QWidget* first = dlg->ToolButton(CDlgGroupMsg::ID_SENDFILE);
        EXPECT_EQ(first->x(), 9);
        const QWidget* third = dlg->ToolButton(CDlgGroupMsg::ID_GROUPSET);
        EXPECT_EQ(third->x(), 9 + (first->width() + 6) * (allowed ? 2 : 1));
        Mgr().CloseGroupMsgDlg(kGroup);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    CCmdPacket self = Member("ADD_GROUP_MEMBER", 100, 0, "manager");
    dlg->OnProcessCmdPacket(self);
    const struct {
        int command;
        uint32_t request;
        uintptr_t first;
        bool groupSecond;  // the group id as second value
    } cases[] = {
        {CDlgGroupMsg::ID_MOBILEMSG, CHATMSG_REQ_MOBILEMSG, 1, true},
        {CDlgGroupMsg::ID_GROUPSET, CHATMSG_REQ_GROUPSETTING, 1, false},
        {CDlgGroupMsg::ID_MAIL, CHATMSG_REQ_MAIL, 1, true},
        {CDlgGroupMsg::ID_PHONEMEETING, CHATMSG_REQ_PHONEMEETING, 1, true},
    };
    for (const auto& c : cases) {
        const size_t before = core->RequestsOf(c.request).size();
        EXPECT_TRUE(dlg->OnCommand(c.command, 0));
        const auto requests = core->RequestsOf(c.request);
        ASSERT_EQ(requests.size(), before + 1) << c.command;
        EXPECT_EQ(requests.back().first, c.first) << c.command;
        if (c.groupSecond) EXPECT_EQ(requests.back().second, kGroup) << c.command;
        else EXPECT_NE(requests.back().second, 0u);
    }
    // An ordinary member's settings dialog is read-only.
    CCmdPacket demote("XNS_GROUP", "SET_MEMBER_TYPE", 0, 0);
    demote.PutAttribUL("memberid", 100);
    demote.PutAttrib("membertype", "member");
    dlg->OnProcessCmdPacket(demote);
    dlg->OnCommand(CDlgGroupMsg::ID_GROUPSET, 0);
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_GROUPSETTING).back().first, 0u);
    // The rest of the row and the further tabs change nothing.
    const size_t all = core->Requests().size();
    const int tab = dlg->SelectedTab();
    for (int id : {29109, 29110, 29111, 29112, 1113, 1114, 1115}) EXPECT_TRUE(dlg->OnCommand(id, 0)) << id;
    EXPECT_EQ(core->Requests().size(), all);
    EXPECT_EQ(dlg->SelectedTab(), tab);
}

TEST_F(GroupCommands, HistoryPaneWidensTheWindowOrTheRestoreRectangle) {
    // A line of a minute ago by the clock the pane pages by.
    CCmdPacket line = Line("kept in the store", QZ_Base::AfxGetUlServerTime() - 60);
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    dlg->OnProcessCmdPacket(line);
    const QRect before = dlg->geometry();
    const int threshold = dlg->WidthThreshold();
    dlg->OnShowHistory();
    EXPECT_TRUE(dlg->IsHistoryOpen());
    EXPECT_EQ(dlg->geometry().width(), before.width() + 350);
    EXPECT_EQ(dlg->geometry().topLeft(), before.topLeft());
    EXPECT_EQ(dlg->WidthThreshold(), threshold + 300);
    EXPECT_EQ(dlg->SelectedTab(), 2);
    ASSERT_NE(dlg->ChatLogPane(), nullptr);
    EXPECT_TRUE(dlg->ChatLogPane()->isVisible());
    EXPECT_FALSE(dlg->Right().isVisible());
    EXPECT_GT(dlg->ChatLogPane()->x(), dlg->Left().geometry().right());
    // It shows the group's stored lines.
    EXPECT_TRUE(dlg->ChatLogPane()->m_msgView.toPlainText().contains(QStringLiteral("kept in the store")));
    dlg->OnShowHistory();
    EXPECT_FALSE(dlg->IsHistoryOpen());
    EXPECT_EQ(dlg->geometry().width(), before.width());
    EXPECT_EQ(dlg->WidthThreshold(), threshold);
    EXPECT_FALSE(dlg->ChatLogPane()->isVisible());
    EXPECT_TRUE(dlg->Right().isVisible());

    // Maximised by the frame: the size stays, the restore rectangle widens by 300 and back.
    dlg->OnCommand(qz::UI::Dialogs::IDC_SYSBTN_MAX, 0);
    ASSERT_TRUE(dlg->IsFrameMaximized());
    const QRect maxed = dlg->geometry();
    const QRect restore = dlg->RestoreRect();
    dlg->OnShowHistory();
    EXPECT_EQ(dlg->geometry(), maxed);
    EXPECT_EQ(dlg->RestoreRect().right(), restore.right() + 300);
    EXPECT_EQ(dlg->RestoreRect().left(), restore.left());
    dlg->OnShowHistory();
    EXPECT_EQ(dlg->RestoreRect(), restore);
}

TEST_F(GroupCommands, SideTabsSwitchBetweenFilesAndHistory) {
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    dlg->FileList().AddFileStatus(true, "Wang", 1, QStringLiteral("plan.txt"), 100, false);
    dlg->OnCommand(CDlgGroupMsg::kFileTab, 0);
    // Files only: the file list takes the side, no tab buttons.
    EXPECT_EQ(dlg->SelectedTab(), 1);
    EXPECT_TRUE(dlg->FileList().isVisible());
    EXPECT_FALSE(dlg->Right().isVisible());
    EXPECT_FALSE(dlg->TabButton(CDlgGroupMsg::kFileTab).isVisible());
    // History and files: both tabs, the history selected and shown below them.
    dlg->OnShowHistory();
    EXPECT_EQ(dlg->SelectedTab(), 2);
    EXPECT_TRUE(dlg->TabButton(CDlgGroupMsg::kFileTab).isVisible());
    EXPECT_TRUE(dlg->TabButton(CDlgGroupMsg::kHistoryTab).isVisible());
    EXPECT_EQ(dlg->TabButton(CDlgGroupMsg::kHistoryTab).width(), 82);
    EXPECT_TRUE(dlg->ChatLogPane()->isVisible());
    EXPECT_FALSE(dlg->FileList().isVisible());
    EXPECT_EQ(dlg->ChatLogPane()->y(), dlg->TabButton(CDlgGroupMsg::kFileTab).y() - 1 + 20);
    dlg->OnCommand(CDlgGroupMsg::kFileTab, 0);
    EXPECT_EQ(dlg->SelectedTab(), 1);
    EXPECT_EQ(dlg->TabButton(CDlgGroupMsg::kFileTab).width(), 82);
    EXPECT_TRUE(dlg->FileList().isVisible());
    EXPECT_FALSE(dlg->ChatLogPane()->isVisible());
    dlg->OnCommand(CDlgGroupMsg::kHistoryTab, 0);
    EXPECT_TRUE(dlg->ChatLogPane()->isVisible());
    EXPECT_FALSE(dlg->FileList().isVisible());
}

TEST(GroupSideTabRule, SelectionFollowsWhatTheSideHolds) {
    const QRect side(600, 90, 180, 400);
    const struct {
        int selected;
        bool history, files;
        int after;
        bool buttons;
    } cases[] = {{2, false, true, 1, false}, {1, true, false, 2, false}, {1, true, true, 1, true},
                 {2, true, true, 2, true}, {0, false, false, 0, false}};
    for (const auto& c : cases) {
        const chatmsg::GroupSideTabs t = chatmsg::GroupSideTabLayout(side, c.selected, c.history, c.files);
        EXPECT_EQ(t.selected, c.after) << c.selected << c.history << c.files;
        EXPECT_EQ(t.buttons, c.buttons);
        EXPECT_EQ(t.sideTop, c.buttons ? 110 : 90);
    }
}

TEST_F(GroupCommands, ClosingAsksWhileFilesAreListed) {
    QPointer<CDlgGroupMsg> dlg = Open();
    ASSERT_TRUE(dlg);
    dlg->FileList().AddFileStatus(false, "Wang", 2, QStringLiteral("big.iso"), 1000, false);
    AnswerBoxes(chatmsg::IDNO);
    dlg->close();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), chatmsg::LangText("im.msg.sending file"));
    EXPECT_EQ(Mgr().FindGroupMsgDlg(kGroup), dlg.data());
    AnswerBoxes(chatmsg::IDYES);
    dlg->close();
    EXPECT_EQ(Mgr().FindGroupMsgDlg(kGroup), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
}

TEST_F(GroupCommands, CaptureTakenGoesIntoTheInputAndCancelledLeavesItAlone) {
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    CheckCaptureIntoInput(dlg);
}

TEST_F(GroupCommands, KeywordLinesDrawThePushLinkThatOpensTheQuestion) {
    CDlgGroupMsg* dlg = OpenAsAskingCreator(u"budget;");
    ASSERT_NE(dlg, nullptr);
    CCmdPacket line = Line("the budget is due");
    dlg->OnProcessCmdPacket(line);
    const QString shown = dlg->View().Viewer().toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("the budget is due  ") + chatmsg::LangText("chatmsg.dlgmsgview.pushfaq")));
    // One's own keyword line carries it too, whatever the role.
    CMsgRichEdit& edit = dlg->Left().Input().RichEdit();
    edit.setPlainText(QStringLiteral("budget again"));
    ASSERT_EQ(dlg->OnSendMessage(&edit), 1);
    EXPECT_TRUE(dlg->View().Viewer().toPlainText().contains(QStringLiteral("budget again  ") + chatmsg::LangText("chatmsg.dlgmsgview.pushfaq")));
    // The link of the first line opens the question dialog on that line's stored id.
    dlg->OnAskLink(1);
    ASSERT_EQ(dlg->RvsAskDlgs().size(), 1u);
    auto* ask = static_cast<CDlgGroupRvsAsk*>(dlg->RvsAskDlgs().front());
    EXPECT_EQ(ask->MessageId(), dlg->StoredIds().at(1));
    EXPECT_TRUE(ask->isVisible());
    // A line without stored id: the store-error box, the dialog still opens.
    const size_t before = boxes.size();
    dlg->OnAskLink(99);
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().text, chatmsg::LangText("chatmsg.dlgmsgview.dberr"));
    EXPECT_EQ(dlg->RvsAskDlgs().size(), 2u);
    EXPECT_EQ(static_cast<CDlgGroupRvsAsk*>(dlg->RvsAskDlgs().back())->MessageId(), 0u);
    // The dialogs go with the window.
    QPointer<CDlgGroupRvsAsk> kept = ask;
    Mgr().CloseGroupMsgDlg(kGroup);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(kept.isNull());
}
