// The work-group window opened through the chat manager: title, bulletin and member pane; the
// group's packets (by namespace); received lines shown and stored once; own lines sent as
// request 4025 and stored once; the exit rules; the layout.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "DlgGroupMsg.h"
#include "FakeIMCore.h"
#include "MsgViewSupport.h"
#include "srvlink/DBManager.h"

using namespace chattest;

namespace {

constexpr uint32_t kGroup = 55;

class GroupWindow : public MsgViewFixture {
protected:
    void SetUp() override {
        MsgViewFixture::SetUp();
        chatmsg::SetChatDlgFactory(chatmsg::OneToOneDlgFactory());
        CCmdPacket g("XNS_GROUP", "GROUP_ITEM", 0, 0);
        g.PutAttribUL("groupid", kGroup);
        g.PutAttrib("groupname", "Team");
        g.PutAttribUL("groupcreator", 100);
        g.PutAttrib("groupbulletin", "Stand-up at nine");
        CDBManager::GetInstance()->UpdateGroupItem(g);
        core->Notify(CHATMSG_LOGINSUCCESS);
    }
    void TearDown() override {
        if (Mgr().FindGroupMsgDlg(kGroup)) Mgr().CloseGroupMsgDlg(kGroup);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MsgViewFixture::TearDown();
    }
    CImDlgManager& Mgr() { return *static_cast<CImDlgManager*>(core->Manager()); }
    CDlgGroupMsg* Open() {
        uint32_t id = kGroup;
        uint8_t flag = 0;
        core->Notify(CHATMSG_OPEN_GROUPMSGDLG, &id, &flag);
        return dynamic_cast<CDlgGroupMsg*>(Mgr().FindGroupMsgDlg(kGroup));
    }
    static CCmdPacket Line(const std::string& msg, uint32_t time = uint32_t(kNow)) {
        CCmdPacket p("XNS_GROUP", "GROUP_MSG", 7, 0);
        p.PutAttribUL("fromuid", 7);
        p.PutAttribUL("groupid", kGroup);
        p.PutAttrib("msg", msg);
        p.PutAttribUL("time", time);
        p.PutAttrib("username", "Wang");
        p.PutAttrib("depart", "Sales");
        p.PutAttrib("groupname", "Team");
        p.PutAttrib("fontface", "宋体");
        p.PutAttribUL("fontsize", 10);
        return p;
    }
    std::vector<CCmdPacket> SentPackets() {
        std::vector<CCmdPacket> out;
        for (auto& r : core->RequestsOf(CHATMSG_REQ_SENDPACKET))
            if (r.packet.GetCmd() == "GROUP_MSG") out.push_back(r.packet);
        return out;
    }
    // The group's stored lines, in order.
    std::vector<tagMSG_DBITEM> Stored() {
        std::list<tagMSG_DBITEM> rows;
        CDBManager::GetInstance()->SelectMsgItemGroup(kGroup, 0, 100, rows);
        return {rows.begin(), rows.end()};
    }
};

}  // namespace

TEST_F(GroupWindow, OpensThroughTheManagerWithTitleBulletinAndMembers) {
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->windowTitle().contains(QStringLiteral("Team")));
    EXPECT_EQ(dlg->Group().groupbulletin, "Stand-up at nine");
    EXPECT_NE(dlg->Members(), nullptr);
    EXPECT_TRUE(dlg->Left().isVisible());
    EXPECT_TRUE(dlg->Right().isVisible());
    // A second open finds the same window.
    EXPECT_EQ(Open(), dlg);
}

TEST_F(GroupWindow, ReceivedLinesAreShownAndStoredOnceWithTheirTime) {
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    dlg->SetClock([] { return uint32_t(kNow); });
    CCmdPacket a = Line("hello all");
    dlg->OnProcessCmdPacket(a);
    CCmdPacket b = Line("no time", 0);
    dlg->OnProcessCmdPacket(b);
    EXPECT_EQ(dlg->StoredIds().size(), 2u);
    const std::vector<tagMSG_DBITEM> rows = Stored();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].message, "hello all");
    EXPECT_EQ(rows[0].toid, kGroup);
    // Time 0 is the local clock.
    EXPECT_EQ(rows[1].datetime, rows[0].datetime);
    EXPECT_TRUE(dlg->View().Viewer().toPlainText().contains(QStringLiteral("hello all")));
}

TEST_F(GroupWindow, PacketsOfOtherNamespacesAndBeforeThePaneChangeNothing) {
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    const size_t boxesBefore = boxes.size();
    CCmdPacket other("XNS_IM", "DELETE_GROUP", 0, 0);
    dlg->OnProcessCmdPacket(other);
    EXPECT_EQ(boxes.size(), boxesBefore);
    CCmdPacket del("XNS_GROUP", "DELETE_GROUP", 0, 0);
    dlg->OnProcessCmdPacket(del);
    ASSERT_EQ(boxes.size(), boxesBefore + 1);
    EXPECT_EQ(boxes.back().text, QStringLiteral("imgroup.group.deleted"));
    CCmdPacket item("XNS_GROUP", "GROUP_ITEM", 0, 0);
    item.PutAttribUL("groupid", kGroup);
    item.PutAttrib("groupname", "Renamed");
    item.PutAttrib("groupbulletin", "New text");
    dlg->OnProcessCmdPacket(item);
    EXPECT_TRUE(dlg->windowTitle().contains(QStringLiteral("Renamed")));
    EXPECT_EQ(dlg->Group().groupbulletin, "New text");
}

TEST_F(GroupWindow, OwnLinesGoOutAsRequest4025AndAreStoredOnce) {
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    CMsgRichEdit& edit = dlg->Left().Input().RichEdit();
    edit.setPlainText(QStringLiteral("good morning"));
    EXPECT_EQ(dlg->OnSendMessage(&edit), 1);
    const std::vector<CCmdPacket> sent = SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().GetXns(), "XNS_GROUP");
    EXPECT_EQ(sent.front().GetCmd(), "GROUP_MSG");
    EXPECT_EQ(sent.front().GetAttribUL("groupid"), kGroup);
    EXPECT_EQ(sent.front().GetAttrib("msg"), "good morning");
    EXPECT_FALSE(sent.front().GetAttrib("msgid").empty());
    ASSERT_EQ(Stored().size(), 1u);
    EXPECT_EQ(Stored().front().message, "good morning");
    EXPECT_TRUE(edit.toPlainText().isEmpty());
    // Nothing to send.
    EXPECT_EQ(dlg->OnSendMessage(&edit), 0);
    // Disconnected: a system line, the text stays.
    core->Notify(CHATMSG_DISCONNECT);
    edit.setPlainText(QStringLiteral("later"));
    EXPECT_EQ(dlg->OnSendMessage(&edit), 0);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("later"));
    EXPECT_EQ(SentPackets().size(), 1u);
}

TEST_F(GroupWindow, ClosingDropsTheWindowFromTheManagerFirst) {
    QPointer<CDlgGroupMsg> dlg = Open();
    ASSERT_TRUE(dlg);
    dlg->close();
    EXPECT_EQ(Mgr().FindGroupMsgDlg(kGroup), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
    CCmdPacket late = Line("late");
    core->Notify(CHATMSG_GROUP_CMDPACKET, &late);  // reaches nothing
}

TEST(GroupLayoutRule, PanesFollowTheHistoryAndFileState) {
    const QRect client(0, 0, 800, 600);
    const struct {
        bool history, files;
        int leftRight;
    } cases[] = {{false, false, 800 - 1 - 194 - 2}, {true, false, 800 - 1 - 194 - 2 - 350}, {false, true, 800 - 1 - 194 - 2 - 50}};
    for (const auto& c : cases) {
        const chatmsg::GroupLayout l = chatmsg::GroupMsgLayout(client, c.history, c.files);
        EXPECT_EQ(l.left.right(), c.leftRight);
        EXPECT_EQ(l.left.top(), 30 + 58 + 2);
        EXPECT_EQ(l.side.left(), l.left.right() + 8);
        EXPECT_EQ(l.side.right(), 799 - 7);
    }
}
