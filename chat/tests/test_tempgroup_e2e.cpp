// A temporary group among three IM cores through the chat relay of the loopback messaging
// server: creation, the members at the first line, lines both ways, a rename, a member who
// leaves.
#include "ChatTestSupport.h"
#include "DlgTempGroupMsg.h"
#include "FakeIMCore.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/MsgServer.h"
#include "srvlink/DBManager.h"

using namespace chattest;
using fakeimcore::FakeIMCore;

namespace {

constexpr uint32_t kA = 100, kB = 200, kC = 300;

tagUserInfo Rec(uint32_t id) {
    tagUserInfo u;
    u.userid = id;
    u.realname = "user" + std::to_string(id);
    u.depart = "Sales";
    return u;
}

class TempGroupE2E : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        chatmsg::SetChatDlgFactory(chatmsg::OneToOneDlgFactory());
        c2n.SetAnswer("127.0.0.1", im.Port(), 1700000000);
        for (uint32_t id : {kA, kB, kC}) AddUser(id, "user" + std::to_string(id), "Sales");
        a = std::make_unique<FakeIMCore>(Rec(kA), folder.Path() + "/a");
        b = std::make_unique<FakeIMCore>(Rec(kB), folder.Path() + "/b");
        c = std::make_unique<FakeIMCore>(Rec(kC), folder.Path() + "/c");
        for (FakeIMCore* core : {a.get(), b.get(), c.get()}) core->SetPermission(1063, 1);
        CDBManager::GetInstance()->SetClock([this] { return now; });
        chatmsg::SetMessageBoxHandler([](QWidget*, const QString&, const QString&, unsigned) { return chatmsg::IDYES; });
    }
    void TearDown() override {
        a.reset();
        b.reset();
        c.reset();
        Drain();
        CDBManager::GetInstance()->SetClock(nullptr);
        ChatFixture::TearDown();
    }
    bool Link(FakeIMCore& core) {
        return core.Connect(c2n.Port()) && PumpUntil([&] { return core.IsLinked(); });
    }
    static CDlgTempGroupMsg* Window(FakeIMCore& core, uint32_t groupid) {
        return dynamic_cast<CDlgTempGroupMsg*>(static_cast<CImDlgManager*>(core.Manager())->FindTempGroupMsgDlg(groupid));
    }
    static size_t Lines(FakeIMCore& core) {
        size_t n = 0;
        for (auto& p : core.Received()) n += p.GetCmd() == "TEMP_GROUP_MSG";
        return n;
    }
    static void Say(CDlgTempGroupMsg* w, const char* text) {
        w->Left().Input().RichEdit().setPlainText(QString::fromUtf8(text));
        w->OnSendMessage(&w->Left().Input().RichEdit());
    }
    // Opens the window at the first line and lets it complete its members and show its lines.
    // The members' timer is short: under load it may fire by itself while the events are
    // pumped, so the wait is for the timer or for what it does.
    CDlgTempGroupMsg* OpenAtFirstLine(FakeIMCore& core, uint32_t groupid) {
        if (!PumpUntil([&] { return core.KeptTemp(groupid) > 0; }) || !core.OpenTempGroup(groupid)) return nullptr;
        CDlgTempGroupMsg* w = Window(core, groupid);
        if (!w || !PumpUntil([&] { return w->MembersTimer().isActive() || w->IsReady(); })) return nullptr;
        w->FireMembersTimer();
        if (!PumpUntil([&] { return w->MembersStored(); })) return nullptr;
        w->FireQueueTimer();
        while (w->FirePopTimer()) {
        }
        return w;
    }

    msgserver::Server im;
    msgserver::ConnectionServer c2n;
    msgserver::ChatRelay relay{im};
    std::unique_ptr<FakeIMCore> a, b, c;
    int64_t now = 1700000000;  // the store's clock of unacknowledged lines
};

}  // namespace

TEST_F(TempGroupE2E, CreatedJoinedTalkedRenamedAndLeft) {
    ASSERT_TRUE(Link(*a));
    ASSERT_TRUE(Link(*b));
    ASSERT_TRUE(Link(*c));
    std::list<tagInviteItem> items;
    for (uint32_t id : {kB, kC}) items.push_back(tagInviteItem{Rec(id), kInviteUser, id});
    a->Notify(CHATMSG_CREATE_TEMPGROUP, &items);
    ASSERT_TRUE(PumpUntil([&] { return Window(*a, 5001) != nullptr; }));
    CDlgTempGroupMsg* wa = Window(*a, 5001);
    ASSERT_TRUE(PumpUntil([&] { return relay.TempMembers(5001).size() == 3; }));
    wa->FireMembersTimer();
    ASSERT_TRUE(PumpUntil([&] { return wa->MembersStored(); }));
    Say(wa, "first");

    CDlgTempGroupMsg* wb = OpenAtFirstLine(*b, 5001);
    CDlgTempGroupMsg* wc = OpenAtFirstLine(*c, 5001);
    ASSERT_TRUE(wb && wc);
    for (CDlgTempGroupMsg* w : {wb, wc}) {
        EXPECT_TRUE(w->IsReady());
        EXPECT_EQ(w->MemberItems().size(), 3u);
        EXPECT_TRUE(w->IsMember(kA, 0));
    }
    std::list<tagMSG_DBITEM> rows;
    CDBManager::GetInstance()->SelectMsgItem(tagCmdPacketKey(5001), RES_MSG_TEMPGROUP, "0", "9", 1, 100, rows);
    EXPECT_EQ(rows.size(), 3u);  // A's own line and the copies of B and C

    // B answers; A sees it.
    Say(wb, "second");
    ASSERT_TRUE(PumpUntil([&] { return Lines(*a) == 1 && Lines(*c) == 2; }));

    // The rename reaches every window.
    ASSERT_TRUE(wa->RenameGroup(QStringLiteral("Spring samples")));
    ASSERT_TRUE(PumpUntil([&] { return wb->GroupName() == QStringLiteral("Spring samples") &&
                                       wc->GroupName() == QStringLiteral("Spring samples"); }));

    // B's link is cut: A's line waits in the relay and B's window shows it once, and it is
    // stored once more (A, B and C each keep one row), when B links again.
    size_t bConn = 0;
    ASSERT_TRUE(relay.ConnOf(kB, bConn));
    b->ReleaseLink();
    ASSERT_TRUE(im.WaitClosed(bConn));
    b->Notify(CHATMSG_DISCONNECT);
    Say(wa, "while B was cut");
    ASSERT_TRUE(relay.WaitHeldCount(kB, 1));
    ASSERT_TRUE(Link(*b));
    const auto shownInB = [&] {
        wb->FireQueueTimer();
        while (wb->FirePopTimer()) {
        }
        return wb->View().Viewer().toPlainText().count(QStringLiteral("while B was cut"));
    };
    ASSERT_TRUE(PumpUntil([&] { return shownInB() == 1 && relay.Held(kB).empty(); }));
    Drain();
    EXPECT_EQ(shownInB(), 1);
    {
        std::list<tagMSG_DBITEM> held;
        CDBManager::GetInstance()->SelectMsgItem(tagCmdPacketKey(5001), RES_MSG_TEMPGROUP, "0", "9", 1, 100, held);
        EXPECT_EQ(std::count_if(held.begin(), held.end(),
                                [](const tagMSG_DBITEM& r) { return r.message == "while B was cut"; }),
                  3);
    }

    // A line of A the relay swallows comes back to A's window as lost (event 18); its resend
    // reaches B and C once.
    const size_t bBefore = Lines(*b), cBefore = Lines(*c);
    relay.SwallowNext("TEMP_GROUP_MSG");
    Say(wa, "lost and resent");
    ASSERT_TRUE(PumpUntil([&] { return relay.Dropped().size() == 1; }));
    EXPECT_EQ(a->CheckLost(), 0);  // not yet overdue
    now += 30;
    EXPECT_EQ(a->CheckLost(), 1);
    ASSERT_EQ(wa->View().LostCount(), 1u);
    wa->View().OnLinkClicked(CDlgGroupViewBase::kQuestion * 10 + CDlgGroupViewBase::kResend,
                             CDlgTempGroupMsgView::LastKey());
    ASSERT_TRUE(PumpUntil([&] { return Lines(*b) == bBefore + 1 && Lines(*c) == cBefore + 1; }));
    Drain();
    EXPECT_EQ(Lines(*b), bBefore + 1);
    EXPECT_EQ(Lines(*c), cBefore + 1);
    EXPECT_EQ(a->CheckLost(), 0);

    // C leaves: the next line reaches A and B only.
    wc->OnExitGroup();
    ASSERT_TRUE(PumpUntil([&] { return relay.TempMembers(5001).size() == 2 && !wa->IsMember(kC, 0) &&
                                       !wb->IsMember(kC, 0); }));
    EXPECT_EQ(Window(*c, 5001), nullptr);
    const size_t cLines = Lines(*c);
    Say(wb, "third");
    ASSERT_TRUE(PumpUntil([&] { return Lines(*a) == 2; }));
    Drain();
    EXPECT_EQ(Lines(*c), cLines);
}
