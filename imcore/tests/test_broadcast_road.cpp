// Broadcasts over the signed-in module window and the loopback server: pushed broadcasts
// wait or join their sender's open pop-up, the leave-message list opens them, and the
// composer's packets reach the server.
#include "NoticeViews.h"
#include "SessionFixture.h"
#include "ImLang.h"

using namespace thtest;

namespace {

// Pushes broadcasts from a second user through the loopback server to the signed-in one, then
// watches the waiting list and the pop-ups of the module window. Arrival is asynchronous, so tests
// pump events until the expected state shows.
class BroadcastRoadTest : public SessionFixture {
protected:
    void SignInNow() {
        RecordHost();
        SignInOnStore();
        // Push() and PopupText() both go by this user, so signing in has to come before either.
        other = org.users[3].info;
    }
    talkhub::history::CNoticeViews& V() { return window->NoticeViews(); }
    std::vector<talkhub::tagWaitPopMsg> Items() { return window->Waiting().Items(); }
    // The offline flag is left out entirely for a live broadcast rather than sent as 0. A failed
    // ASSERT inside this helper ends only the helper, while the test itself carries on.
    void Push(const char* msg, bool offline = false) {
        CCmdPacket p("XNS_IM", "SEND_USER_BROADCAST", other.userid, me.userid);
        if (offline) p.PutAttribUL("offlineflag", 1);
        p.PutAttrib("msg", msg);
        p.PutAttrib("username", other.realname);
        p.PutAttribUL("time", 1700000000);
        ASSERT_TRUE(service.PushTo(me.userid, p));
    }
    // Gives an empty string while no pop-up exists, so it can be polled inside PumpUntil().
    QString PopupText() {
        talkhub::history::CDlgRsvBroadcast* dlg = V().BroadcastWindow(other.userid);
        return dlg ? dlg->View()->toPlainText() : QString();
    }
    tagUserInfo other;
};

}  // namespace

TEST_F(BroadcastRoadTest, PushedBroadcastsWaitOrJoinTheOpenPopup) {
    SignInNow();
    Push("one");
    ASSERT_TRUE(PumpUntil([&] { return Items().size() == 1; }));
    EXPECT_EQ(Items()[0].kind, 19u);
    // Arrival alone opens nothing; the pop-up appears only when the conversation is opened.
    EXPECT_EQ(V().BroadcastWindow(other.userid), nullptr);

    // The 3 picks the sender's broadcasts, where the call tests use 0 for the user's chat. The
    // message carries a pointer to this local, which must stay alive during the call.
    talkhub::tagConversation conv{other.userid, 3, {}};
    S().WindowMessage(talkhub::WM_IM_OPEN_CONVERSATION, reinterpret_cast<uintptr_t>(&conv), 0);
    ASSERT_NE(V().BroadcastWindow(other.userid), nullptr);
    EXPECT_TRUE(V().BroadcastWindow(other.userid)->isVisible());
    EXPECT_TRUE(PopupText().contains("one"));
    EXPECT_TRUE(Items().empty());

    Push("two/:<hy>http://portal.loopback/two</hy>");
    ASSERT_TRUE(PumpUntil([&] { return PopupText().contains("two"); }));
    EXPECT_TRUE(Items().empty());
    EXPECT_LT(PopupText().indexOf("one"), PopupText().indexOf("two"));
    // "one" had no link, so the count of 1 comes from the broadcast that joined later.
    EXPECT_EQ(V().BroadcastWindow(other.userid)->LinkCount(), 1);

    // Closed, the pop-up goes; the next broadcast waits and opens a fresh one.
    V().BroadcastWindow(other.userid)->OnClose();
    // The lookup has to be empty as soon as OnClose() returns, before events run; otherwise the
    // next push could join the closed window.
    EXPECT_EQ(V().BroadcastWindow(other.userid), nullptr);
    QCoreApplication::processEvents();
    Push("three");
    ASSERT_TRUE(PumpUntil([&] { return Items().size() == 1; }));
    S().WindowMessage(talkhub::WM_IM_OPEN_CONVERSATION, reinterpret_cast<uintptr_t>(&conv), 0);
    EXPECT_TRUE(PopupText().contains("three"));
    EXPECT_FALSE(PopupText().contains("one"));
}

TEST_F(BroadcastRoadTest, TheLeaveListOpensAWaitingBroadcast) {
    SignInNow();
    Push("while away", true);
    ASSERT_TRUE(PumpUntil([&] { return Items().size() == 1; }));
    window->Waiting().OpenLeaveMsgDlg();
    talkhub::history::CDlgLeaveMsg* list = V().LeaveMsgWindow();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->List()->topLevelItemCount(), 1);
    EXPECT_EQ(list->List()->topLevelItem(0)->text(0), talkhub::LangText("talkhub.leavemsg.boardcastmsg"));
    EXPECT_EQ(list->List()->topLevelItem(0)->text(1), QString::fromStdString(other.realname));
    list->List()->topLevelItem(0)->setSelected(true);
    list->OnOpen();
    // The only row was opened, so the list closes. The pointer is still used here, which means
    // closing must not delete the window on the spot.
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(Items().empty());
    EXPECT_TRUE(PopupText().contains("while away"));
}

TEST_F(BroadcastRoadTest, TheComposerSendsThroughTheServerLink) {
    SignInNow();
    host.SetPermission(1060, 1);
    const uint32_t depart = org.departs[0].id;
    ASSERT_TRUE(window->ImClient().OpenBroadcastDlg(depart, me.userid));
    auto composers = V().Composers();
    ASSERT_EQ(composers.size(), 1u);
    EXPECT_TRUE(composers[0]->isVisible());
    ASSERT_EQ(composers[0]->DepartSendList().size(), 1u);
    composers[0]->Editor()->setPlainText("Office closed on Friday");
    ASSERT_TRUE(composers[0]->SendBroadcast());
    // A successful SendBroadcast() only hands the packet to the link; the server sees it while
    // events are pumped.
    ASSERT_TRUE(PumpUntil([&] { return Sent("SEND_DEPARTMENT_BROADCAST").size() == 1; }));
    const CCmdPacket p = Sent("SEND_DEPARTMENT_BROADCAST")[0];
    EXPECT_EQ(p.GetAttribUL("departmentid"), depart);
    EXPECT_EQ(p.GetAttrib("msg"), "Office closed on Friday");
    EXPECT_EQ(p.GetAttribUL("type"), 2u);
    EXPECT_EQ(p.GetAttrib("username"), me.realname);
    // The composer released itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(V().Composers().empty());
}
