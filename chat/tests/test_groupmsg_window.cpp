// The work-group window opened through the chat manager: title, bulletin and member pane; the
// group's packets (by namespace); received lines shown and stored once; own lines sent as
// request 4025 and stored once; the exit rules; the layout.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "GroupWindowSupport.h"

using namespace chattest;
using namespace groupwindowtest;

TEST_F(GroupWindow, OpensThroughTheManagerWithTitleBulletinAndMembers) {
    CDlgGroupMsg* dlg = Open();
    // A fatal assertion, since a null window would crash on the next line instead of failing the
    // test.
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
    // The clock is pinned before the first packet because the second line carries time 0 and its
    // stored datetime is later compared with the first one's; a running clock would make that
    // comparison unstable.
    dlg->SetClock([] { return uint32_t(kNow); });
    CCmdPacket a = Line("hello all");
    dlg->OnProcessCmdPacket(a);
    CCmdPacket b = Line("no time", 0);
    dlg->OnProcessCmdPacket(b);
    // One entry per received line, matched below by exactly two rows, so a line stored twice or
    // dropped shows up in either count.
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
    // The command is the same as in the packet below and only the namespace differs, so an
    // unchanged box count is down to the namespace alone.
    CCmdPacket other("XNS_IM", "DELETE_GROUP", 0, 0);
    dlg->OnProcessCmdPacket(other);
    EXPECT_EQ(boxes.size(), boxesBefore);
    // The box of the group's end opens after the packet's handler has returned: while it is
    // open the server link's next packets keep coming.
    CCmdPacket del("XNS_GROUP", "DELETE_GROUP", 0, 0);
    dlg->OnProcessCmdPacket(del);
    EXPECT_EQ(boxes.size(), boxesBefore);
    // Pumping lets the deferred box appear. The wait is fatal because boxes.back() on the next
    // line needs an entry.
    ASSERT_TRUE(PumpUntil([&] { return boxes.size() == boxesBefore + 1; }));
    EXPECT_EQ(boxes.back().text, QStringLiteral("imgroup.group.deleted"));
    // The window still takes packets after the group's end was announced: name and bulletin are
    // replaced in place, without reopening.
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
    // Only the presence of the message id is checked, as its value is made during sending and is
    // not known here.
    EXPECT_FALSE(sent.front().GetAttrib("msgid").empty());
    ASSERT_EQ(Stored().size(), 1u);
    EXPECT_EQ(Stored().front().message, "good morning");
    // The emptied input is also the precondition of the next call, which must return 0 because
    // nothing is left to send.
    EXPECT_TRUE(edit.toPlainText().isEmpty());
    // Nothing to send.
    EXPECT_EQ(dlg->OnSendMessage(&edit), 0);
    // Disconnected: the strip says so; sending leaves a system line and keeps the text.
    core->Notify(CHATMSG_DISCONNECT);
    EXPECT_TRUE(dlg->Left().IsNoticeShown());
    edit.setPlainText(QStringLiteral("later"));
    EXPECT_EQ(dlg->OnSendMessage(&edit), 0);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("later"));
    // Still the one packet from "good morning": neither the empty attempt nor the disconnected one
    // reached the link.
    EXPECT_EQ(SentPackets().size(), 1u);
}

TEST_F(GroupWindow, ClosingDropsTheWindowFromTheManagerFirst) {
    // QPointer turns null when the window is destroyed, so its end can be tested below without
    // touching a dangling pointer.
    QPointer<CDlgGroupMsg> dlg = Open();
    ASSERT_TRUE(dlg);
    dlg->close();
    // The manager must have forgotten the window as soon as close() returns, while the object
    // itself still waits for its deferred deletion; otherwise a lookup in between could hand out a
    // dying window.
    EXPECT_EQ(Mgr().FindGroupMsgDlg(kGroup), nullptr);
    // Delivers the pending deferred deletion at once, as the test does not return to an event loop
    // that would do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
    CCmdPacket late = Line("late");
    core->Notify(CHATMSG_GROUP_CMDPACKET, &late);  // reaches nothing
}

TEST(GroupLayoutRule, PanesFollowTheHistoryAndFileState) {
    const QRect client(0, 0, 800, 600);
    // The expected right edges come to 603 with both panes off, 253 with history and 553 with
    // files. QRect::right() is left + width - 1, hence the 1 taken from 800.
    const struct {
        bool history, files;
        int leftRight;
    } cases[] = {{false, false, 800 - 1 - 194 - 2}, {true, false, 800 - 1 - 194 - 2 - 350}, {false, true, 800 - 1 - 194 - 2 - 50}};
    for (const auto& c : cases) {
        const chatmsg::GroupLayout l = chatmsg::GroupMsgLayout(client, c.history, c.files);
        EXPECT_EQ(l.left.right(), c.leftRight);
        EXPECT_EQ(l.left.top(), 30 + 58 + 2);
        // The side pane starts 8 after the left pane's last pixel and always ends at 792, so it
        // gains what the left pane gives up: it spans 611 to 792 in the plain case and 261 to 792
        // with history.
        EXPECT_EQ(l.side.left(), l.left.right() + 8);
        EXPECT_EQ(l.side.right(), 799 - 7);
    }
}


TEST_F(GroupWindow, MemberPacketsChangeThePane) {
    AddUser(7, "Wang", "Sales");
    AddUser(8, "", "Sales");  // known without realname
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    CDBManager* db = CDBManager::GetInstance();
    // Cleared after opening, so that the counts in the table come from the member packets alone.
    db->m_listStatusRequest.clear();
    // The steps build on each other in one window, so requests is a running total: user 7 brings
    // it to 1, user 8 adds none, 900 makes it 2 and 100 makes it 3. The last packet repeats id 100
    // under type 5 and changes neither column.
    const struct {
        CCmdPacket packet;
        bool member;       // the signed-in user is listed as a person afterwards
        size_t requests;   // status requests queued so far
    } steps[] = {
        {Member("ADD_GROUP_MEMBER", 7, 0), false, 1},
        {Member("ADD_GROUP_MEMBER", 8, 0), false, 1},
        {Member("ADD_GROUP_MEMBER", 900, 0), false, 2},  // unknown here: added and asked for
        {Member("ADD_GROUP_MEMBER", 100, 0, "creator"), true, 3},
        {Member("ADD_GROUP_MEMBER", 100, 5), true, 3},   // another type
    };
    for (const auto& s : steps) {
        // The table is const, so the handler gets a copy it may modify.
        CCmdPacket p = s.packet;
        dlg->OnProcessCmdPacket(p);
        EXPECT_EQ(dlg->Members()->IsMember(), s.member) << p.GetAttribUL("userid");
        EXPECT_EQ(db->m_listStatusRequest.size(), s.requests) << p.GetAttribUL("userid");
    }
    ASSERT_FALSE(db->m_listStatusRequest.empty());
    EXPECT_EQ(db->m_listStatusRequest.back().type, STATUS_REQUEST_USER);
    EXPECT_TRUE(dlg->Members()->IsManager(100));
    // Oneself deleted: the box first, then the pane.
    const size_t before = boxes.size();
    CCmdPacket gone = Member("DELETE_GROUP_MEMBER", 100, 0);
    dlg->OnProcessCmdPacket(gone);
    EXPECT_EQ(boxes.size(), before);
    EXPECT_TRUE(dlg->Members()->IsMember());
    ASSERT_TRUE(PumpUntil([&] { return boxes.size() == before + 1; }));
    EXPECT_EQ(boxes.back().text, QStringLiteral("imgroup.group.exited"));
    // Checked straight after the box has appeared, with no further pumping: the pane follows as
    // part of the same deferred step.
    EXPECT_FALSE(dlg->Members()->IsMember());
}

TEST_F(GroupWindow, ExitRulesFollowMembershipAndManagers) {
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    // Counts afresh on each call, so the same lambda proves both that the refusals sent nothing
    // and that the last attempt sent one request.
    const auto exits = [&] { return core->RequestsOf(CHATMSG_REQ_EXITGROUP).size(); };
    // Listed only through a department.
    CCmdPacket depart = Member("ADD_GROUP_MEMBER", 3, 1);
    dlg->OnProcessCmdPacket(depart);
    dlg->OnExitGroup();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, QStringLiteral("imgroup.group.departmemCannotdeleted"));
    // The sole creator.
    CCmdPacket self = Member("ADD_GROUP_MEMBER", 100, 0, "creator");
    dlg->OnProcessCmdPacket(self);
    dlg->OnExitGroup();
    EXPECT_EQ(boxes.back().text, QStringLiteral("imgroup.group.LastManaCannotExit"));
    EXPECT_EQ(exits(), 0u);
    // After a second manager the creator may leave.
    CCmdPacket other = Member("ADD_GROUP_MEMBER", 901, 0, "member");
    dlg->OnProcessCmdPacket(other);
    CCmdPacket promote("XNS_GROUP", "SET_MEMBER_TYPE", 0, 0);
    promote.PutAttribUL("memberid", 901);
    promote.PutAttrib("membertype", "manager");
    dlg->OnProcessCmdPacket(promote);
    dlg->OnExitGroup();
    ASSERT_EQ(exits(), 1u);
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_EXITGROUP).front().second, kGroup);
}

TEST_F(GroupWindow, SettingsWrittenByOneWindowAreReadByAnotherOnActivation) {
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    bool value = true;
    dlg->GetCtrlEnterSend(value);
    EXPECT_TRUE(value);
    dlg->SetCtrlEnterSend(false);
    dlg->SetSnapHide(true);
    tagGROUP_ITEM g;
    g.groupid = 56;
    g.groupname = "Other";
    tagUserInfo me;
    me.userid = 100;
    // Built directly and not through the manager, so the unique_ptr owns it. It belongs to another
    // group but the same user, so the settings can only be shared outside the window object.
    std::unique_ptr<CDlgGroupMsg> second(new CDlgGroupMsg(*core, Mgr(), g, me));
    ASSERT_TRUE(second->CreateDlg());
    second->ApplyInputSettings();
    second->GetCtrlEnterSend(value);
    EXPECT_FALSE(value);
    // value is false from the check above, so true can only have been written by this call.
    second->GetSnapHide(value);
    EXPECT_TRUE(value);
}

TEST_F(GroupWindow, ReceivedKeywordLinesCarryThePushLinkOnlyForManagersWithPermission) {
    core->SetHostText(1087, u"budget;");
    const struct {
        int permission;
        const char* role;  // the signed-in user's role, none when null
        // The link needs both conditions: permission 1, and the role creator or manager. A creator
        // with permission 0 gets none, nor does a user who is not listed at all.
        bool link;
    } cases[] = {{1, "creator", true}, {1, "manager", true}, {1, "member", false}, {0, "creator", false},
                 {1, nullptr, false}};
    for (const auto& c : cases) {
        core->SetPermission(1086, c.permission);
        CDlgGroupMsg* dlg = Open();
        ASSERT_NE(dlg, nullptr);
        if (c.role) {
            CCmdPacket self = Member("ADD_GROUP_MEMBER", 100, 0, c.role);
            dlg->OnProcessCmdPacket(self);
        }
        // Contains the word set before the semicolon in the host text, so in each round only
        // permission and role decide.
        CCmdPacket line = Line("the budget is due");
        dlg->OnProcessCmdPacket(line);
        // The stored id is kept for lines with the link (the question needs it).
        ASSERT_EQ(dlg->StoredIds().size(), 1u);
        // The entry exists either way; its value is the stored row's id with the link and 0
        // without it.
        EXPECT_EQ(dlg->StoredIds().begin()->second != 0, c.link) << c.permission << " " << (c.role ? c.role : "-");
        // Closing and flushing the deletion gives the next round a new window. Otherwise Open()
        // would return the same one, with the earlier role and stored ids, and the size check of 1
        // would fail.
        Mgr().CloseGroupMsgDlg(kGroup);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(GroupWindow, PictureTokensBeyondJpgAndGifStayAsText) {
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    CCmdPacket line = Line("see /:<bo>a.jpg</bo> and /:<bo>b.png</bo>");
    dlg->OnProcessCmdPacket(line);
    std::string name;
    // a.jpg waits for its picture under a placeholder; b.png is not awaited.
    bool aWaits = false, bWaits = false;
    // The placeholder ids are not known here, so a range is searched. The early exit needs both
    // names, so when the test passes the whole range is walked, which is what shows that b.png is
    // absent from it.
    for (int id = 0; id < 100000 && !(aWaits && bWaits); ++id)
        if (dlg->FindWaitingImageName(id, name)) {
            aWaits = aWaits || name == "a.jpg";
            bWaits = bWaits || name == "b.png";
        }
    EXPECT_TRUE(aWaits);
    EXPECT_FALSE(bWaits);
    ASSERT_EQ(Stored().size(), 1u);
    // The stored text keeps both tokens as received; the placeholder exists only in the view.
    EXPECT_EQ(Stored().front().message, "see /:<bo>a.jpg</bo> and /:<bo>b.png</bo>");
}
