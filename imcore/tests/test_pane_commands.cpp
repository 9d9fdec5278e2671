// The contacts pane's commands on a signed-in module window: conversations and windows by
// id, selection records of new temporary groups, the recent list, locating a user, links
// of the URL protocol and addresses handed to the host.
#include <QCoreApplication>

#include "CardCommon.h"
#include "ContactsPane.h"
#include "DlgCard.h"
#include "DlgDepartFilter.h"
#include "OrgMenus.h"
#include "DlgDepart.h"
#include "GroupMgr.h"
#include "PaneCommands.h"
#include "SessionFixture.h"
#include "qzui/CoolMenu.h"
#include "qzui/SkinEngine.h"
#include "qzui/SkinExports.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/PngButton.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"

using namespace thtest;

namespace {

// Messages go straight to the session's handler, and their effects are read back from three
// places: the chat manager's events, the views' journal and the messages sent to the host.
class PaneCommandTest : public SessionFixture {
protected:
    void SignInNow() {
        PutStructure();
        ASSERT_EQ(SignIn(), 1);
        ASSERT_TRUE(SignedIn());
        other = org.users[3].info.userid;
        // The journal is cleared last, so that the tests see the lines of their own messages and
        // not those of the sign-in. Chat events are not cleared.
        views.journal.Clear();
    }
    intptr_t Msg(uint32_t id, uintptr_t w, intptr_t l) { return S().WindowMessage(id, w, l); }
    // Chat-manager events of a kind, as "kind:id".
    std::vector<std::string> Events(uint32_t kind) {
        std::vector<std::string> v;
        for (auto& e : chat.Events())
            if (e.kind == kind) v.push_back(std::to_string(e.kind) + ":" + std::to_string(e.id));
        return v;
    }
    std::vector<std::string> Lines() { return views.journal.Lines(); }
    // Window messages 1965 (the widget) and 2028 (the downloaded file's name) from now on.
    void SpyOnTopAndDownloads() {
        S().RegisterHandler(1965, [this](uintptr_t w, intptr_t) -> intptr_t {
            raised.push_back(reinterpret_cast<QWidget*>(w));
            return 0;
        });
        S().RegisterHandler(2028, [this](uintptr_t w, intptr_t l) -> intptr_t {
            // The message passes its record as a pointer in the second argument; calls with
            // another first argument or a null record are not counted.
            if (w == 1 && l) downloads.push_back(reinterpret_cast<const talkhub::tagImFileTransReq*>(l)->fileName);
            return 0;
        });
    }
    // The id of org.users[3], and 0 until SignInNow has run.
    uint32_t other = 0;
    std::vector<QWidget*> raised;
    std::vector<std::string> downloads;
};

// The work-group panel's calls.
class GroupPanelSpy : public talkhub::IGroupItemList {
public:
    // Clear, refresh and skin change are the calls noted here; the remaining methods answer
    // without leaving a trace.
    std::vector<std::string> calls;
    bool CreateWnd(QWidget*) override { return true; }
    // The comma expression sets the caller's pointer to null and then returns false: this panel
    // has no window.
    bool GetHwnd(QWidget*& w) override { return (w = nullptr, false); }
    bool CloseWnd() override { return true; }
    bool GetWndRect(QRect&) override { return false; }
    bool ClearTree() override { return Add("clear"); }
    bool RefreshGroupItems() override { return Add("refresh"); }
    bool OnSkinChange() override { return Add("skin"); }
    bool ShowWnd(bool) override { return true; }
    bool UpdateGroupItem(tagGROUP_ITEM) override { return true; }
    bool DeleteGroupItem(uint32_t) override { return true; }
    bool ReloadGroups() override { return true; }
    bool OnSearchGroupResult(CCmdPacket, bool) override { return true; }
    bool Add(const char* c) {
        calls.push_back(c);
        return true;
    }
};

TEST_F(PaneCommandTest, ZeroIdsAndNullRecordsDoNothing) {
    SignInNow();
    // The sign-in may have left events already, so the test compares with a count taken here and
    // not with zero.
    const size_t events = chat.Events().size();
    for (uint32_t id : {1947u, 1949u, 1950u, 1954u, 1957u})
        Msg(id, 0, 0);
    // For these messages the first argument is not the one under test. The 3 is a valid type, and
    // the 0 is the missing id or the null record.
    for (uint32_t id : {1951u, 1953u, 1964u, 1966u, 1967u, 2124u, 115u}) Msg(id, 3, 0);
    Msg(1969, 0, 0);
    // A valid user id does not help when the record in the second argument is null.
    Msg(1973, other, 0);
    EXPECT_EQ(chat.Events().size(), events);
    EXPECT_EQ(Lines(), std::vector<std::string>{});
    EXPECT_EQ(HostMsgs(QZ_MESSAGE_SHOW_WINDOW, 0), 0u);
}

TEST_F(PaneCommandTest, ConversationsByIdAndByType) {
    SignInNow();
    Msg(1950, me.userid, 0);
    EXPECT_TRUE(Events(9).empty()) << "own id";
    Msg(1950, other, 0);
    // Message 1953 takes the type first and the id second. Type 3 is a user, and the own id is
    // ignored here just as with 1950.
    Msg(1953, 3, me.userid);
    Msg(1953, 3, other);
    // Two events for four messages: the two with the own id opened nothing.
    EXPECT_EQ(Events(9), (std::vector<std::string>{"9:" + std::to_string(other), "9:" + std::to_string(other)}));
    Msg(1949, 77, 0);
    Msg(1953, 2, 78);
    // A group opens the same way from 1949, with the id alone, and from 1953 with type 2.
    EXPECT_EQ(Events(11), (std::vector<std::string>{"11:77", "11:78"}));
    Msg(1954, other, 0);
    Msg(1956, 1, other);
    Msg(3136, 0, 0);
    Msg(1975, 200, 5);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"UserInfo " + std::to_string(other),
                                                 "History 1 " + std::to_string(other), "CompanyContacts",
                                                 "PhoneMeeting 200 5"}));
    Msg(3135, 0, 0);
    EXPECT_EQ(Events(4).size(), 1u);
}

TEST_F(PaneCommandTest, ShortMessageWindowNeedsTheRight) {
    SignInNow();
    Msg(1951, 3, other);
    // Without permission 1058 a message box appears in place of the window, and no "Sms" line is
    // written.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"MessageBox im.msg.noatcl QZ"}));
    views.journal.Clear();
    host.SetPermission(1058, 1);
    Msg(1951, 3, other);
    // With the right given, the type and the id are passed on as they came, for a user as well as
    // for type 1.
    Msg(1951, 1, 4100);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Sms 3 " + std::to_string(other), "Sms 1 4100"}));
}

TEST_F(PaneCommandTest, TemporaryGroupsGetSelectionRecords) {
    SignInNow();
    Msg(1947, 12, 0);
    talkhub::tagEngineMsg m;
    m.id = 1966;
    tagUserInfo a, b;
    a.userid = 21;
    b.userid = 22;
    m.users = {a, b};
    // A list of users does not fit into two numbers, so this request travels as an engine message
    // with its `users` filled.
    S().SendEngineMsg(m);
    m.id = 1967;
    // The same message object is used again, so the list has to be replaced; otherwise the first
    // user would go along a second time.
    m.users = {b};
    S().SendEngineMsg(m);
    std::vector<tagUserInfo> users{a};
    // A pointer to a local vector is enough here, because the message is handled before the call
    // returns.
    Msg(1969, reinterpret_cast<uintptr_t>(&users), 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"TempGroup d2:12", "TempGroup u2:21/21 u2:22/22",
                                                 "TempGroup u2:22/22", "SmsUsers 21"}));
}

TEST_F(PaneCommandTest, RemovingARecentEntry) {
    SignInNow();
    CDBManager* db = CDBManager::GetInstance();
    ASSERT_TRUE(db->UpdateRecentList(tagCmdPacketKey(other), 1, "2026-01-01 10:00:00"));
    // The cast gives the key the same argument type as `other` has above. The two entries differ
    // in type as well as in id.
    ASSERT_TRUE(db->UpdateRecentList(tagCmdPacketKey(uint32_t(4100)), 2, "2026-01-01 10:01:00"));
    // A user is type 1 in the recent list, unlike the 3 that message 1953 takes for a user.
    Msg(1964, 1, other);
    std::list<tagRecentContact> rows;
    ASSERT_TRUE(db->GetRecentContact(rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().key.id, 4100u);
}

TEST_F(PaneCommandTest, OrganisationButtonOnTheShownPanelLocatesTheOwnEntry) {
    SignInNow();
    talkhub::ContactsPane* pane = window->Pane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->PanelMode(), 0);
    EXPECT_EQ(pane->Panel(0), static_cast<QWidget*>(window->OrgPage()));
    pane->OnCommand(1112);
    // The organisation panel is shown already, so the button locates the own entry, which asks the
    // host to show its window.
    EXPECT_EQ(HostMsgs(QZ_MESSAGE_SHOW_WINDOW, 0), 1u);
    // From another panel, locating a user switches back and selects the first button.
    pane->OnCommand(1114);
    EXPECT_EQ(pane->PanelMode(), 2);
    Msg(1957, other, 0);
    EXPECT_EQ(pane->PanelMode(), 0);
    EXPECT_EQ(pane->SelectedButton(), 0);
    // The count runs on from the first check, so this is one more request for the second locating.
    EXPECT_EQ(HostMsgs(QZ_MESSAGE_SHOW_WINDOW, 0), 2u);
}

TEST_F(PaneCommandTest, LinksOpenOnlyWhenSignedIn) {
    talkhub::PaneCommands& c = window->Commands();
    c.OnLink(u"velmora://im/?u=" + QString::fromStdString(org.users[3].info.account).toStdU16String() + u"&t=0");
    // A link that comes before the sign-in is dropped, not kept for later: the events further down
    // hold no conversation from it.
    EXPECT_TRUE(c.LinkText().empty());
    SignInNow();
    // The account is written in lower case here and must still lead to the same user.
    const std::u16string link =
        u"velmora://im/?u=" + QString::fromStdString(org.users[3].info.account).toLower().toStdU16String() + u"&t=0";
    c.OnLink(link);
    EXPECT_EQ(c.LinkText(), link);
    EXPECT_EQ(Events(9), (std::vector<std::string>{"9:" + std::to_string(other)}));
    c.OnLink(u"velmora://im/?SSOTOKEN=x");
    // The count covers both links handled after the sign-in: together they ask the host once to
    // show its window.
    EXPECT_EQ(HostMsgs(QZ_MESSAGE_SHOW_WINDOW, 0), 1u);
}

TEST_F(PaneCommandTest, AddressesAndTheCommunityWindow) {
    SignInNow();
    RecordHost();
    std::vector<std::u16string> opened;
    onHostMsg = [&](tagModuleMsg* m) {
        // The address comes as a pointer to UTF-16 text and is copied into a string at once, so
        // the check below does not depend on the sender's buffer.
        if (m->msgId == QZ_MESSAGE_OPENUR && m->param2) opened.push_back(reinterpret_cast<const char16_t*>(m->param2));
        return 1;
    };
    talkhub::tagEngineMsg m;
    m.id = 2124;
    m.text1 = u"https://portal.example/a";
    S().SendEngineMsg(m);
    EXPECT_EQ(opened, (std::vector<std::u16string>{u"https://portal.example/a"}));

    // The message object is used again with other meanings: text1 is now the title, text2 the
    // address and cx the width.
    m.id = 115;
    m.text1 = u"Space";
    m.cx = 400;
    for (const char16_t* address : {u"https://sns.example/x", u"HTTP://sns.example/y", u"file:///etc/passwd",
                                    u"javascript:alert(1)", u""}) {
        m.text2 = address;
        S().SendEngineMsg(m);
    }
    // Two of the five addresses come through. The scheme must be http or https in any letter case;
    // a file, a script and an empty address open nothing.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Web Space https://sns.example/x 400",
                                                 "Web Space HTTP://sns.example/y 400"}));
}

TEST_F(PaneCommandTest, UserCardBesideTheModuleWindow) {
    SignInNow();
    SpyOnTopAndDownloads();
    window->resize(240, 500);
    CDBManager* db = CDBManager::GetInstance();
    tagUserInfo b;
    const uint32_t bid = org.users[4].info.userid;
    ASSERT_TRUE(db->GetUserInfo(bid, b, true));
    b.picture = "face-b.png";
    // Gives this user a face picture while `other` has none, which the check on downloads relies
    // on.
    ASSERT_TRUE(db->UpdateUserItem(b));
    // A bare widget stands for the card, so the position and size checked below come from the card
    // host and not from the card's own class.
    views.userCard = [](const tagUserInfo&, QWidget* parent) { return new QWidget(parent); };
    talkhub::tagEngineMsg m;
    m.id = 1955;
    m.y = 120;
    // No user, no record, or a user the store does not know: no card.
    m.wParam = 0;
    S().SendEngineMsg(m);
    // Sent as a plain message with no record behind it; the user id alone does not make a card.
    Msg(1955, other, 0);
    m.wParam = 987654;
    S().SendEngineMsg(m);
    EXPECT_EQ(Lines(), std::vector<std::string>{});

    talkhub::UserCardHost& cards = window->Commands().Cards();
    m.wParam = other;
    S().SendEngineMsg(m);
    ASSERT_NE(cards.Card(), nullptr);
    EXPECT_EQ(cards.CardUser(), other);
    EXPECT_TRUE(cards.Card()->isVisible());
    EXPECT_TRUE(cards.Card()->testAttribute(Qt::WA_ShowWithoutActivating));
    // The card takes its height on the screen from the message's y.
    EXPECT_EQ(cards.Card()->geometry().y(), 120);
    EXPECT_EQ(cards.Card()->width(), 260);
    // 180 is the height without the community; with it the card is 300 high, as a later test
    // shows.
    EXPECT_EQ(cards.Card()->height(), 180) << "community features off";
    EXPECT_TRUE(downloads.empty()) << "a user without a face picture";
    // The same user again changes nothing; another user closes the card, the next request
    // shows the new one, and its face is fetched.
    QPointer<QWidget> first = cards.Card();
    S().SendEngineMsg(m);
    EXPECT_EQ(cards.Card(), first.data());
    m.wParam = bid;
    S().SendEngineMsg(m);
    // The old card is already destroyed when the message returns, with no pending deletion left to
    // run as for the department card.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(cards.Card(), nullptr);
    S().SendEngineMsg(m);
    ASSERT_NE(cards.Card(), nullptr);
    EXPECT_EQ(cards.CardUser(), bid);
    // Two requests have named this user, one that closed the old card and one that opened the new,
    // and the list holds the file name twice.
    EXPECT_EQ(downloads, (std::vector<std::string>{"face-b.png", "face-b.png"}));
    // Of four requests for known users two made a card. The repeated one and the one that closed
    // the old card did not call the factory.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"MakeUserCard " + std::to_string(other),
                                                 "MakeUserCard " + std::to_string(bid)}));
    // A card closed by its own button is made anew.
    cards.Card()->close();
    S().SendEngineMsg(m);
    // A closed card no longer counts as shown, so the request for the same user is not taken as a
    // repeat.
    EXPECT_TRUE(cards.Card() && cards.Card()->isVisible());
    // A full sign-out releases the card and the client's other windows.
    views.journal.Clear();
    S().processLogout(true);
    EXPECT_EQ(cards.Card(), nullptr);
    EXPECT_TRUE(views.journal.Has("CloseUserWindows"));
}

// The tree's own timer asks for a hover card: the card keeps the node as its anchor; a card
// asked for otherwise has none.
TEST_F(PaneCommandTest, TheTreesHoverCardKeepsItsAnchor) {
    SignInNow();
    // The real card window is made here instead of a bare widget, because the anchor is read back
    // from its close rule.
    views.userCard = [this](const tagUserInfo& user, QWidget* parent) {
        return talkhub::org::MakeUserCardWindow(S(), user, parent);
    };
    talkhub::UserCardHost& cards = window->Commands().Cards();
    talkhub::tagEngineMsg m;
    m.id = 1955;
    m.wParam = other;
    m.x = 30, m.y = 120, m.cx = 90, m.cy = 18;
    // The message carries two rectangles, the node's and the whole row's, and the anchor is the
    // row's: 8, 120, 220, 20.
    m.rowX = 8, m.rowY = 120, m.rowCx = 220, m.rowCy = 20;
    S().SendEngineMsg(m);
    ASSERT_NE(cards.Card(), nullptr);
    ASSERT_NE(talkhub::org::CloseRuleOf(cards.Card()), nullptr);
    EXPECT_EQ(talkhub::org::CloseRuleOf(cards.Card())->HoverAnchor(), QRect(8, 120, 220, 20));
    // The card has to go first, as a request for the user already shown would change nothing.
    cards.Close();
    // A row without width and height means that the card was not asked for by the tree's timer.
    m.rowCx = m.rowCy = 0;
    S().SendEngineMsg(m);
    ASSERT_NE(cards.Card(), nullptr);
    EXPECT_TRUE(talkhub::org::CloseRuleOf(cards.Card())->HoverAnchor().isEmpty());
    cards.Close();
}

TEST_F(PaneCommandTest, UserCardIsTallerWithTheCommunity) {
    SignInNow();
    // Set before the request, since the card gets its height when it is made.
    host.SetInt(QZ_PARAM_MICROBLOG, 1);
    views.userCard = [](const tagUserInfo&, QWidget* parent) { return new QWidget(parent); };
    talkhub::tagEngineMsg m;
    m.id = 1955;
    m.wParam = other;
    m.y = 40;
    S().SendEngineMsg(m);
    ASSERT_NE(window->Commands().Cards().Card(), nullptr);
    EXPECT_EQ(window->Commands().Cards().Card()->height(), 300);
}

TEST_F(PaneCommandTest, ChatWindowsCardBesideItsRectangle) {
    SignInNow();
    views.userCard = [](const tagUserInfo&, QWidget* parent) { return new QWidget(parent); };
    tagUserInfo user;
    ASSERT_TRUE(CDBManager::GetInstance()->GetUserInfo(other, user, true));
    window->ImClient().ShowUserCard(user, 20, 30, 200, 100, 0);
    QWidget* card = window->Commands().Cards().Card();
    ASSERT_NE(card, nullptr);
    // The card starts at the right edge of the given rectangle, 20 + 200 = 220, and at its top,
    // 30.
    EXPECT_EQ(card->geometry(), QRect(220, 30, 260, 180));
    // The card belongs to the module window even when a chat window asks for it.
    EXPECT_EQ(card->parentWidget(), static_cast<QWidget*>(window));
}

TEST_F(PaneCommandTest, UserInformationWithTheUsersRecord) {
    SignInNow();
    SpyOnTopAndDownloads();
    QWidget info;
    // The views hand out this widget as the information window, so the test can recognise it in
    // the list of raised windows.
    views.userInfo = &info;
    Msg(1954, 987654, 0);
    EXPECT_EQ(Lines(), std::vector<std::string>{}) << "a user nobody knows";
    Msg(1954, other, 0);
    EXPECT_EQ(views.shownInfo.account, org.users[3].info.account);
    Msg(1954, me.userid, 0);
    // For the own id the record shown is the host's and not one looked up among the other users.
    EXPECT_EQ(views.shownInfo.userid, me.userid);
    EXPECT_EQ(views.shownInfo.account, host.User().account) << "the own record is the host's";
    EXPECT_EQ(Lines(), (std::vector<std::string>{"UserInfo " + std::to_string(other),
                                                 "UserInfo " + std::to_string(me.userid)}));
    // Two entries for three requests: the unknown user brought no window forward.
    EXPECT_EQ(raised, (std::vector<QWidget*>{&info, &info}));
    // Without a window nothing is brought forward.
    views.userInfo = nullptr;
    Msg(1954, other, 0);
    EXPECT_EQ(raised.size(), 2u);
}

TEST_F(PaneCommandTest, SkinChangeRereadsTheButtonsAndRepaintsThePanels) {
    SignInNow();
    GroupPanelSpy groups;
    // The session is given a pointer to a local object, so the test takes it back at its end,
    // before the spy goes out of scope.
    S().SetGroupPanel(&groups);
    talkhub::ContactsPane* pane = window->Pane();
    stPngInfo r;
    r.SourceID = 2;
    r.right = 40;
    r.bottom = 20;
    // The record holds a language key and the button shows its text, which lets the test see
    // whether the key is looked up again.
    r.stext = QStringLiteral("im.msg.noatcl");
    r.sToolTipText = QStringLiteral("im.msg.noatcl");
    pane->ClearPanelButtons();
    pane->CreateButtons({r});
    ASSERT_EQ(pane->Buttons().size(), 1u);
    PngButton* b = pane->Buttons()[0];
    const QString caption = b->text();
    // An empty caption would make the comparison after the skin change worthless.
    ASSERT_FALSE(caption.isEmpty());
    b->setText(QStringLiteral("stale"));
    const size_t events = chat.Events().size();
    Msg(2139, 0, 0);
    // The stale text is replaced from the stored record, and the button object itself is still the
    // same.
    EXPECT_EQ(b->text(), caption);
    EXPECT_EQ(groups.calls, std::vector<std::string>{"skin"});
    ASSERT_EQ(chat.Events().size(), events + 1);
    EXPECT_EQ(chat.Events().back().kind, 13u);
    S().SetGroupPanel(nullptr);
}

TEST_F(PaneCommandTest, PanelsRefreshBeforeTheyShow) {
    SignInNow();
    GroupPanelSpy groups;
    S().SetGroupPanel(&groups);
    talkhub::ContactsPane* pane = window->Pane();
    pane->OnCommand(1113);
    EXPECT_EQ(pane->PanelMode(), 1);
    // The command itself causes the refresh; the panel was not asked for anything during the
    // sign-in, as the spy came later.
    EXPECT_EQ(groups.calls, std::vector<std::string>{"refresh"});
    pane->OnCommand(1114);
    EXPECT_EQ(pane->PanelMode(), 2);
    EXPECT_EQ(Lines(), std::vector<std::string>{"RefreshRecent"});
    // Another user's signature goes to the contact trees.
    window->Commands().Picker().OnSetTheme(other, "out today");
    // The journal was not cleared in between, so the refresh of the recent list is still its first
    // line.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"RefreshRecent", "Signature " + std::to_string(other) + " out today"}));
    // A sign-out empties the panels.
    S().processLogout(false);
    // This is not a full sign-out, yet it clears the group panel. The other panels are cleared
    // through the views.
    EXPECT_EQ(groups.calls, (std::vector<std::string>{"refresh", "clear"}));
    EXPECT_TRUE(views.journal.Has("ClearPanels"));
    S().SetGroupPanel(nullptr);
}

TEST_F(PaneCommandTest, TheSearchPanelSwitchesTheSearchView) {
    SignInNow();
    talkhub::ContactsPane* pane = window->Pane();
    QWidget* search = new QWidget;
    pane->SetSearchPanel(search);
    window->resize(240, 500);
    stPngInfo r;
    r.SourceID = 1;
    r.right = 40;
    r.bottom = 20;
    pane->CreateButtons({r});
    ASSERT_EQ(pane->Buttons().size(), 1u);
    // The calls go through the engine's interface, so its passing them on to the pane is covered
    // as well.
    talkhub::IImEngine& engine = S();
    engine.EnterSearchView();
    EXPECT_TRUE(pane->SearchShown());
    // isHidden() looks at the widget's own state, so the check holds whether or not the module
    // window is on the screen.
    EXPECT_TRUE(window->OrgPage()->isHidden());
    EXPECT_TRUE(pane->Buttons()[0]->isHidden());
    EXPECT_EQ(search->height(), pane->height() + 25);
    engine.LeaveSearchView();
    EXPECT_FALSE(pane->SearchShown());
    EXPECT_FALSE(window->OrgPage()->isHidden());
    EXPECT_FALSE(pane->Buttons()[0]->isHidden());
    EXPECT_EQ(search->height(), 25);
}

// The window as the program makes it: its skin and language loaded from the program folder
// (the lists' named menus come from them) and the search box over the panel buttons.
class PaneSkinTest : public PaneCommandTest {
protected:
    void SetUp() override {
        CSkin::GetInstance()->Clear();  // nothing left by earlier tests
        // The path must be set before the base class makes the window, because the window loads
        // its skin from there.
        CSkin::GetInstance()->SetAppPath(QStringLiteral(QZ_TEST_BIN));
        PaneCommandTest::SetUp();
    }
    void TearDown() override {
        // The window goes first, while the path still holds. Then the path is reset, since the
        // skin object is shared with later tests.
        PaneCommandTest::TearDown();
        CSkin::GetInstance()->SetAppPath(QString());
    }
};

TEST_F(PaneSkinTest, TheListsMenusAndTheSearchBox) {
    for (const char* name : {"CTreeDepart1", "CTreeDepart2", "CTreeDepartMultiple", "CTreeGroup1", "CTreeGroup2",
                             "CTreeRecentContactsUser", "CTreeRecentContacts", "CTreeCommonContactsUser",
                             "CTreeCommonContactsRoot"})
        EXPECT_NE(GetSkinMenu(QString::fromLatin1(name)), nullptr) << name;
    SignInNow();
    using talkhub::org::MenuKind;
    using talkhub::org::MenuRules;
    auto menu = talkhub::org::BuildOrgMenu(talkhub::org::EngineMenuState(S(), MenuKind::Department, MenuRules::Tree));
    ASSERT_NE(menu, nullptr);
    std::vector<unsigned> commands;
    // Separators and submenus are left out, so the list compares plain commands in the order they
    // appear.
    for (QAction* a : menu->actions())
        if (!a->menu() && !a->isSeparator()) commands.push_back(CoolActionCommand(a));
    EXPECT_EQ(commands, (std::vector<unsigned>{2046, 2050, 2047, 2048, 2049, 2052, 2053, 3032}));

    talkhub::org::CDlgDepartFilter* search = window->SearchPage();
    ASSERT_NE(search, nullptr);
    // The search page is a child of the pane, so its rectangle below is in the pane's coordinates.
    EXPECT_EQ(search->parentWidget(), static_cast<QWidget*>(window->Pane()));
    // Asked for directly, so that the check does not depend on a resize event having arrived.
    window->Pane()->Layout();
    EXPECT_EQ(search->geometry(), QRect(0, 0, window->Pane()->width(), talkhub::ContactsPane::kSearchHeight));
    // isVisibleTo() tells whether the page would be seen once the window is shown, which needs no
    // window on the screen.
    EXPECT_TRUE(search->isVisibleTo(window));
}

TEST_F(PaneCommandTest, FullSignOutEndsTheWatch) {
    talkhub::PaneCommands& c = window->Commands();
    ASSERT_NE(c.Watch(), nullptr);
    // The watch already runs without a sign-in, so the full sign-out has to end it from this state
    // too.
    EXPECT_TRUE(c.Watch()->Running());
    S().processLogout(true);
    EXPECT_FALSE(c.Watch()->Running());
    // The thread itself must be gone when processLogout returns, not merely told to stop.
    EXPECT_FALSE(c.Watch()->HasThread());
}

}  // namespace
