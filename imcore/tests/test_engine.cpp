// The session as the engine of the organisation and group windows: its command bus with
// owning payloads, the server link and the named operations.
#include "ContactsPane.h"
#include "OrgSessionFixture.h"

using namespace thtest;

namespace {

class EngineTest : public SessionFixture {
protected:
    talkhub::IImEngine& E() { return S(); }
};

TEST_F(EngineTest, RequestsReachTheirHandlersWithTheirPayloads) {
    std::vector<std::string> seen;
    S().RegisterHandler(talkhub::EM_USERS_TEMPGROUP, [&](uintptr_t w, intptr_t l) -> intptr_t {
        const auto* m = reinterpret_cast<const talkhub::tagEngineMsg*>(l);
        seen.push_back("users " + std::to_string(w) + " " + std::to_string(m->users.size()) + " " +
                       m->users.back().realname);
        return 7;
    });
    S().RegisterHandler(talkhub::EM_HISTORY, [&](uintptr_t w, intptr_t l) -> intptr_t {
        seen.push_back("history " + std::to_string(w) + " " + std::to_string(l));
        return 0;
    });
    talkhub::tagEngineMsg users;
    users.id = talkhub::EM_USERS_TEMPGROUP;
    users.users = {org.users[1].info, org.users[2].info};
    EXPECT_EQ(E().SendEngineMsg(users), 7);
    talkhub::tagEngineMsg history;
    history.id = talkhub::EM_HISTORY;
    history.wParam = 2;
    history.lParam = 5001;
    E().SendEngineMsg(history);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], "history 2 5001");

    // A posted request keeps its own copy until it is handled.
    seen.clear();
    {
        talkhub::tagEngineMsg posted;
        posted.id = talkhub::EM_USERS_TEMPGROUP;
        posted.users = {org.users[3].info};
        E().PostEngineMsg(posted);
    }
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(PumpUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen[0], "users 0 1 " + org.users[3].info.realname);
}

TEST_F(EngineTest, ConversationRequestsCarryTheirKey) {
    std::vector<talkhub::tagConversation> got;
    S().RegisterHandler(talkhub::EM_DISCARD_LEAVEMSG, [&](uintptr_t w, intptr_t) -> intptr_t {
        got.push_back(*reinterpret_cast<const talkhub::tagConversation*>(w));
        return 0;
    });
    talkhub::tagEngineMsg m;
    m.id = talkhub::EM_DISCARD_LEAVEMSG;
    m.wParam = 4;
    m.lParam = 0;
    m.text1 = u"13800000000";
    E().SendEngineMsg(m);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cls, 4);
    EXPECT_EQ(got[0].keyText, "13800000000");
}

// The contacts pane and its pages wait until the window is first needed: the sign-in's
// start, its first showing or a message that reaches it; a cancelled sign-in makes none.
class LazyPanesTest : public EngineTest {
protected:
    LazyPanesTest() { makePanes = false; }
    bool NoPanes() {
        return !window->HasPanes() && !E().GroupPanel() && !E().OrganisationTree().ctrl;
    }
    bool Panes() {
        return window->HasPanes() && window->Pane() && window->Pane()->parentWidget() == window && E().GroupPanel() &&
               E().OrganisationTree().ctrl;
    }
    int Message(int id) {
        tagModuleMsg m{};
        m.msgId = id;
        return module->DealModuleMsg(&m);
    }
};

TEST_F(LazyPanesTest, NoneUntilTheSignInStarts) {
    EXPECT_TRUE(window->HasHandle());
    EXPECT_TRUE(NoPanes());
    Message(QZ_IM_LOGIN_CANCEL);
    EXPECT_TRUE(NoPanes());
    Message(QZ_IM_LOGIN);
    EXPECT_TRUE(Panes());
    // Made once: the pages stay the same objects.
    talkhub::ContactsPane* pane = window->Pane();
    talkhub::org::CDlgDepart* page = window->OrgPage();
    Message(QZ_BROADCAST_SKINCHANGED);
    EXPECT_EQ(window->Pane(), pane);
    EXPECT_EQ(window->OrgPage(), page);
}

TEST_F(LazyPanesTest, MadeWhenFirstShown) {
    EXPECT_TRUE(NoPanes());
    window->show();
    EXPECT_TRUE(Panes());
    EXPECT_EQ(window->Pane()->geometry(), window->rect());
}

TEST_F(LazyPanesTest, MadeByAMessageForTheWindow) {
    Message(QZ_BROADCAST_SKINCHANGED);
    EXPECT_TRUE(Panes());
}

TEST_F(EngineTest, StateAndLinkBeforeSignIn) {
    EXPECT_EQ(E().OwnUserId(), 0u);
    EXPECT_FALSE(E().IsSignedIn());
    CCmdPacket p("XNS_GROUP", "FETCH_GROUP_TYPE", 0, 0);
    EXPECT_FALSE(E().SendData(p));  // no server link: dropped
    EXPECT_NE(E().DepartRegistry(), nullptr);
    EXPECT_NE(E().GroupWindows(), nullptr);
    EXPECT_NE(E().GroupPanel(), nullptr);  // the window's group page, made with it
    EXPECT_NE(E().OrganisationTree().ctrl, nullptr);  // the window's organisation page, made with it
    host.SetPermission(1085, 1);
    EXPECT_EQ(E().PermissionValue(1085), 1);
    S().SetWallClock([] { return 42u; });
    EXPECT_EQ(E().Now(), 42u);
}

}  // namespace
