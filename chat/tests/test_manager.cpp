// The chat manager: its event table, opening and creating windows, routing, temporary groups,
// sending and its end, with recording windows and the tests' IM core.
#include "ChatTestSupport.h"
#include "FakeIMCore.h"
#include "OrgFixture.h"

using namespace chattest;
using fakeimcore::FakeIMCore;

namespace {

constexpr uint32_t kSelf = 100;
// Named ahead so that CheckGroupRouting can take a vector of it by reference; the definition comes
// beside its cases further down, in the same unnamed namespace.
struct GroupCase;

tagUserInfo Self() {
    tagUserInfo u;
    u.userid = kSelf;
    u.realname = "Self";
    return u;
}

// Drives the manager through core->Notify and reads results in two places: the journal holds what
// the recording windows were told, the core holds the requests the manager made of it. Windows
// come from the recording factory, so no real chat window opens.
class ManagerTest : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        core = std::make_unique<FakeIMCore>(Self(), folder.Path() + "/core");
        // 1063 is the permission to create temporary groups and 1064 the size limit, where 0 sets
        // none; a change of either counts from the next creation.
        core->SetPermission(1063, 1);
    }
    void TearDown() override {
        // Goes before the base's TearDown, so the core ends while the folder and the factory are
        // still in place.
        core.reset();
        ChatFixture::TearDown();
    }
    CImDlgManager& Mgr() { return *static_cast<CImDlgManager*>(core->Manager()); }
    // A small organisation (one root, three departments, six users, `groups` groups of three)
    // downloaded into the store.
    bool StoreSmallOrg(orgfixture::Org& org, uint32_t groups) {
        orgfixture::OrgSpec spec;
        spec.roots = 1;
        spec.departs = 3;
        spec.mirrors = spec.groupBacked = spec.inactive = 0;
        spec.users = 6;
        spec.groups = groups;
        if (groups) spec.membersPerGroup = 3;
        org = orgfixture::Generate(spec);
        return orgfixture::ApplyDownload(*CDBManager::GetInstance(), org, files.structure);
    }
    // Returns what the manager answers: 1 for handled, 0 for refused or, for the HAS questions,
    // not open.
    int Event(uint32_t e, void* a = nullptr, void* b = nullptr) { return core->Notify(e, a, b); }
    // The parameters' own addresses are passed, valid only during the call, so the manager must
    // read them before it returns. Flag 0 just opens, 1 also starts sending a file.
    int Open(uint32_t id, uint8_t flag = 0) { return Event(CHATMSG_OPEN_USERMSGDLG, &id, &flag); }
    int OpenGroup(uint32_t id, uint8_t flag = 0) { return Event(CHATMSG_OPEN_GROUPMSGDLG, &id, &flag); }
    int OpenTemp(uint32_t id, uint8_t flag = 0) { return Event(CHATMSG_OPEN_TEMPGROUPMSGDLG, &id, &flag); }
    int Has(uint32_t e, uint32_t id) { return Event(e, &id); }
    // Taken by value, so the manager works on a copy and a test can send its packet again.
    void User(CCmdPacket p) { Event(CHATMSG_USER_CMDPACKET, &p); }
    void Group(CCmdPacket p) { Event(CHATMSG_GROUP_CMDPACKET, &p); }
    void Temp(CCmdPacket p) { Event(CHATMSG_TEMPGROUP_CMDPACKET, &p); }
    // Invitees with consecutive ids: Users(1000, 3) gives 1000, 1001 and 1002. The id is written
    // both in the item and in its user record.
    std::list<tagInviteItem> Users(uint32_t first, uint32_t count) {
        std::list<tagInviteItem> l;
        for (uint32_t i = 0; i < count; ++i) {
            tagInviteItem it;
            it.type = kInviteUser;
            it.id = first + i;
            it.userinfo.userid = first + i;
            l.push_back(it);
        }
        return l;
    }
    size_t Sent(const std::string& cmd) {
        size_t n = 0;
        for (auto& r : core->RequestsOf(CHATMSG_REQ_SENDPACKET)) n += r.packet.GetCmd() == cmd;
        return n;
    }

    // Each case: a packet of that command and attributes reaches these windows, with or
    // without a flash, and nothing else happens.
    void CheckGroupRouting(const char* xns, uint32_t event, const std::vector<GroupCase>& cases);

    std::unique_ptr<FakeIMCore> core;
};

}  // namespace

// ---- the event table ----

TEST_F(ManagerTest, NullRequiredPointersAreRefusedWithWrongParameter) {
    uint32_t id = 7;
    uint8_t status = 1;
    // Each row has null in a pointer its event requires. Where the other one is set it is only
    // non-null: &status stands for a whole lost-message record in one row, which works because the
    // null id is refused before the record is read.
    struct Case {
        uint32_t event;
        void* first;
        void* second;
    } cases[] = {
        {CHATMSG_USER_CMDPACKET, nullptr, nullptr},       {CHATMSG_TEMPGROUP_CMDPACKET, nullptr, nullptr},
        {CHATMSG_GROUP_CMDPACKET, nullptr, nullptr},      {CHATMSG_UPDATA_USERSTAUS, nullptr, &status},
        {CHATMSG_UPDATA_USERSTAUS, &id, nullptr},         {CHATMSG_OPEN_USERMSGDLG, nullptr, nullptr},
        {CHATMSG_CREATE_TEMPGROUP, nullptr, nullptr},     {CHATMSG_OPEN_TEMPGROUPMSGDLG, nullptr, nullptr},
        {CHATMSG_OPEN_GROUPMSGDLG, nullptr, nullptr},     {CHATMSG_HAS_USERMSGDLG, nullptr, nullptr},
        {CHATMSG_HAS_TEMPGROUPMSGDLG, nullptr, nullptr},  {CHATMSG_HAS_GROUPMSGDLG, nullptr, nullptr},
        {CHATMSG_ONLOST_USERMSG, &id, nullptr},           {CHATMSG_ONLOST_TEMPGROUPMSG, nullptr, &status},
        {CHATMSG_ONLOST_GROUPMSG, &id, nullptr},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so one row's error line cannot count for the next.
        imstore::LogCapture log;
        EXPECT_EQ(Event(c.event, c.first, c.second), 0) << c.event;
        EXPECT_EQ(log.Errors(), std::vector<std::string>{"wrong parameter!"}) << c.event;
    }
    EXPECT_TRUE(journal.lines.empty());
}

TEST_F(ManagerTest, UnknownEventsAreRefusedAndLogged) {
    for (uint32_t e : {0u, 22u, 4025u}) {
        imstore::LogCapture log;
        EXPECT_EQ(Event(e), 0);
        EXPECT_EQ(log.Errors(),
                  std::vector<std::string>{"CHATMSGMOUDLE recieved unknow notify  msgtype = " + std::to_string(e)});
    }
}

TEST_F(ManagerTest, HandledEventsLogTheirNameButOpenQuestionsLogNothing) {
    {
        imstore::LogCapture log;
        EXPECT_EQ(Event(CHATMSG_ONCHECK_TEMPGROUPREADY), 1);
        EXPECT_TRUE(log.Contains("OnChatmsgNotify:CHATMSG_ONCHECK_TEMPGROUPREADY"));
    }
    ASSERT_EQ(Open(7), 1);
    // Starts after Open, whose own lines would spoil the check for an empty log.
    imstore::LogCapture log;
    EXPECT_EQ(Has(CHATMSG_HAS_USERMSGDLG, 7), 1);
    EXPECT_EQ(Has(CHATMSG_HAS_USERMSGDLG, 8), 0);
    // Ids are looked up per kind of window: 7 is open one-to-one but not as a temporary or work
    // group.
    EXPECT_EQ(Has(CHATMSG_HAS_TEMPGROUPMSGDLG, 7), 0);
    EXPECT_EQ(Has(CHATMSG_HAS_GROUPMSGDLG, 7), 0);
    EXPECT_TRUE(log.Lines().empty());
}

// One window of each kind is kept open through the connection's life. The steps build on each
// other: the capture needs an activated window, and the release at the end empties all three maps.
TEST_F(ManagerTest, StatusDisconnectSignInAndReleaseReachTheWindows) {
    ASSERT_EQ(Open(7), 1);
    ASSERT_EQ(OpenGroup(30), 1);
    ASSERT_EQ(OpenTemp(40), 1);
    uint32_t id = 7;
    uint8_t status = 2;
    EXPECT_EQ(Event(CHATMSG_UPDATA_USERSTAUS, &id, &status), 1);
    EXPECT_TRUE(journal.Has("user 7 status 7 2"));
    EXPECT_TRUE(journal.Has("group 30 status 7 2"));
    EXPECT_TRUE(journal.Has("temp 40 status 7 2"));

    // One-to-one and work-group windows refresh within the call; the temporary group gets a posted
    // message, which arrives only once the event queue runs.
    EXPECT_EQ(Event(CHATMSG_UPDATAALL_USERSTAUS), 1);
    EXPECT_TRUE(journal.Has("user 7 refresh"));
    EXPECT_TRUE(journal.Has("group 30 refresh"));
    Drain();  // 2029 is posted
    EXPECT_TRUE(journal.Has("temp 40 msg 2029"));

    EXPECT_EQ(Event(CHATMSG_DISCONNECT), 1);
    EXPECT_FALSE(Mgr().IsConnected());
    // No Drain before this check: 2031 has to arrive within the call.
    for (auto w : {"user 7", "group 30", "temp 40"}) EXPECT_TRUE(journal.Has(std::string(w) + " msg 2031")) << w;

    EXPECT_EQ(Event(CHATMSG_LOGINSUCCESS), 1);
    EXPECT_TRUE(Mgr().IsConnected());
    EXPECT_TRUE(journal.Has("temp 40 msg 2032"));
    EXPECT_FALSE(journal.Has("user 7 msg 2032"));

    // Screen capture done: the most recently activated window.
    Mgr().AddActiveWnd(factory.User(7));
    EXPECT_EQ(Event(CHATMSG_SCRELCOMPLETE), 1);
    EXPECT_TRUE(journal.Has("user 7 msg 1384"));

    EXPECT_EQ(Event(CHATMSG_RELEASECONNECT), 1);
    EXPECT_FALSE(Mgr().IsConnected());
    for (auto w : {"user 7", "group 30", "temp 40"}) EXPECT_TRUE(journal.Has(std::string(w) + " release")) << w;
    EXPECT_EQ(Has(CHATMSG_HAS_USERMSGDLG, 7), 0);
    EXPECT_EQ(Has(CHATMSG_HAS_GROUPMSGDLG, 30), 0);
    EXPECT_EQ(Has(CHATMSG_HAS_TEMPGROUPMSGDLG, 40), 0);
    EXPECT_EQ(Mgr().GetOpenDlgCount(), 0);
    // Release takes the windows out of the maps at once, but the objects are deleted later from
    // the event queue, so the pointer is checked only after Drain.
    Drain();
    EXPECT_TRUE(factory.users[0].isNull());
    // A capture finishing after its window is gone goes nowhere.
    EXPECT_EQ(Event(CHATMSG_SCRELCOMPLETE), 1);
}

TEST_F(ManagerTest, LostMessageRecordsAreCopiedForTheWindows) {
    ASSERT_EQ(Open(7), 1);
    ASSERT_EQ(OpenGroup(30), 1);
    ASSERT_EQ(OpenTemp(40), 1);
    for (uint32_t e : {CHATMSG_ONLOST_USERMSG, CHATMSG_ONLOST_GROUPMSG, CHATMSG_ONLOST_TEMPGROUPMSG}) {
        uint32_t id = e == CHATMSG_ONLOST_USERMSG ? 7 : e == CHATMSG_ONLOST_GROUPMSG ? 30 : 40;
        // On the heap so that it can be destroyed right after the call; a window that kept the
        // pointer would then read freed memory.
        auto record = std::make_unique<tagLostMsgInfo>();
        record->msgid = 55;
        record->packet = CCmdPacket("XNS_IM", "MESSAGE", kSelf, 7);
        record->packet.PutAttrib("message", std::string(200, 'x'));
        EXPECT_EQ(Event(e, &id, record.get()), 1);
        record.reset();  // the caller's record is gone; the window kept its own
    }
    ASSERT_EQ(factory.User(7)->lost.size(), 1u);
    EXPECT_EQ(factory.User(7)->lost[0].msgid, 55u);
    EXPECT_EQ(factory.User(7)->lost[0].packet.GetAttrib("message"), std::string(200, 'x'));
    EXPECT_TRUE(journal.Has("group 30 lost"));
    EXPECT_TRUE(journal.Has("temp 40 lost"));
    // No window: nothing, still handled.
    uint32_t none = 8;
    tagLostMsgInfo r;
    // Handled means understood, so 1 comes back though no window took the record.
    EXPECT_EQ(Event(CHATMSG_ONLOST_USERMSG, &none, &r), 1);
}

TEST_F(ManagerTest, SkinChangeRepaintsEveryWindow) {
    ASSERT_EQ(Open(7), 1);
    ASSERT_EQ(OpenGroup(30), 1);
    // Opening may paint as well; those lines are run through and cleared so that only the repaints
    // of the skin change remain.
    Drain();
    journal.lines.clear();
    EXPECT_EQ(Event(CHATMSG_CHANGE_SKIN), 1);
    Drain();
    EXPECT_TRUE(journal.Has("user 7 paint"));
    EXPECT_TRUE(journal.Has("group 30 paint"));
}

// ---- opening ----

TEST_F(ManagerTest, OpeningForOneselfOpensNothing) {
    EXPECT_EQ(Open(kSelf), 0);
    EXPECT_TRUE(factory.users.empty());
    EXPECT_TRUE(CDBManager::GetInstance()->m_listStatusRequest.empty());
    EXPECT_TRUE(core->RequestsOf(CHATMSG_REQ_TOPWINDOW).empty());
}

TEST_F(ManagerTest, OpeningCreatesOnceQueuesTheUserAndBringsTheWindowUp) {
    EXPECT_EQ(Open(7), 1);
    // The second call finds the open window: one window and one queued status request, but two
    // requests to bring it up.
    EXPECT_EQ(Open(7), 1);
    ASSERT_EQ(factory.users.size(), 1u);
    auto& queued = CDBManager::GetInstance()->m_listStatusRequest;
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued.front().type, STATUS_REQUEST_USER);
    EXPECT_EQ(queued.front().id, 7u);
    auto tops = core->RequestsOf(CHATMSG_REQ_TOPWINDOW);
    ASSERT_EQ(tops.size(), 2u);
    // The window travels as an integer made from its QWidget pointer. The cast to QWidget comes
    // first, since a base's address may differ from the object's.
    EXPECT_EQ(tops[0].first, reinterpret_cast<uintptr_t>(static_cast<QWidget*>(factory.User(7))));
    EXPECT_EQ(journal.Count("user 7 shown"), 1u);
    EXPECT_FALSE(journal.Has("user 7 sendfile"));
    EXPECT_EQ(Mgr().GetOpenDlgCount(), 1);
    // Flag 1 starts a file send in the open window.
    EXPECT_EQ(Open(7, 1), 1);
    EXPECT_EQ(journal.Count("user 7 sendfile"), 1u);
    EXPECT_EQ(Open(7, 2), 1);
    EXPECT_EQ(journal.Count("user 7 sendfile"), 1u);
}

TEST_F(ManagerTest, APeerWithoutNameIsAskedForFromTheServer) {
    // User 9 is not in the store, so the window opens with the bare id and the rest is asked for.
    ASSERT_EQ(Open(9), 1);
    auto asks = core->RequestsOf(CHATMSG_REQ_GETUSERITEM);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].packet.GetAttribUL("userid"), 9u);
    EXPECT_EQ(factory.User(9)->peer.userid, 9u);
}

TEST_F(ManagerTest, StoredPeersAndGroupsReachTheirWindowsFromTheStore) {
    orgfixture::Org org;
    ASSERT_TRUE(StoreSmallOrg(org, 1));
    const tagUserInfo& peer = org.users[2].info;
    ASSERT_FALSE(peer.realname.empty());
    ASSERT_EQ(Open(peer.userid), 1);
    EXPECT_TRUE(core->RequestsOf(CHATMSG_REQ_GETUSERITEM).empty());
    FakeUserDlg* dlg = factory.User(peer.userid);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->peer.realname, peer.realname);
    EXPECT_FALSE(dlg->peer.depart.empty());

    const uint32_t groupid = org.groups[0].id;
    ASSERT_EQ(OpenGroup(groupid), 1);
    EXPECT_TRUE(journal.Has("group " + std::to_string(groupid) + " shown"));
}

TEST_F(ManagerTest, TheOwnRecordCarriesTheOwnDepartmentsNameFromTheStore) {
    orgfixture::Org org;
    ASSERT_TRUE(StoreSmallOrg(org, 0));
    // The sign-in's record names no department; the organisation does.
    tagUserInfo me = org.users[1].info;
    me.depart.clear();
    // The new core is built before the assignment destroys the old one, so both exist for a
    // moment; the folder of its own keeps them apart.
    core = std::make_unique<FakeIMCore>(me, folder.Path() + "/core-own");
    tagUserInfo stored;
    ASSERT_TRUE(CDBManager::GetInstance()->GetUserInfo(me.userid, stored, true));
    ASSERT_FALSE(stored.depart.empty());
    // Opening a window makes the manager hand its own record to the factory, where lastSelf keeps
    // it.
    ASSERT_EQ(Open(org.users[2].info.userid), 1);
    EXPECT_EQ(factory.lastSelf.userid, me.userid);
    EXPECT_EQ(factory.lastSelf.depart, stored.depart);
}

TEST_F(ManagerTest, AFailedCreationIsReleasedAndInNoMap) {
    // The factory still makes the windows, but their creation reports failure. Each is released,
    // none is entered in a map or brought up, and the caller gets 0.
    factory.failCreate = true;
    EXPECT_EQ(Open(7), 0);
    EXPECT_EQ(OpenGroup(30), 0);
    EXPECT_EQ(OpenTemp(40), 0);
    EXPECT_TRUE(journal.Has("user 7 release"));
    EXPECT_TRUE(journal.Has("group 30 release"));
    EXPECT_TRUE(journal.Has("temp 40 release"));
    EXPECT_EQ(Has(CHATMSG_HAS_USERMSGDLG, 7), 0);
    EXPECT_EQ(Has(CHATMSG_HAS_GROUPMSGDLG, 30), 0);
    EXPECT_EQ(Has(CHATMSG_HAS_TEMPGROUPMSGDLG, 40), 0);
    EXPECT_EQ(Mgr().GetOpenDlgCount(), 0);
    EXPECT_TRUE(core->RequestsOf(CHATMSG_REQ_TOPWINDOW).empty());
    Drain();
    EXPECT_TRUE(factory.users[0].isNull());
    // Without a factory nothing opens either.
    chatmsg::SetChatDlgFactory(nullptr);
    EXPECT_EQ(Open(8), 0);
}

TEST_F(ManagerTest, GroupWindowsOpenWithTheirOwnFileActions) {
    EXPECT_EQ(OpenGroup(30, 1), 1);
    EXPECT_TRUE(journal.Has("group 30 sendfile"));
    auto& queued = CDBManager::GetInstance()->m_listStatusRequest;
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued.front().type, STATUS_REQUEST_GROUP);
    EXPECT_EQ(OpenTemp(40, 1), 1);
    EXPECT_TRUE(journal.Has("temp 40 sendfile"));
    EXPECT_EQ(queued.size(), 1u);  // temporary groups are not queued
    EXPECT_EQ(factory.temps[0]->title, QStringLiteral("im.adding.user"));
    EXPECT_EQ(Mgr().GetOpenDlgCount(), 1);  // one-to-one and temporary-group windows
}

TEST_F(ManagerTest, ClosingTakesTheWindowOutOfItsMapAndReleasesIt) {
    ASSERT_EQ(Open(7), 1);
    ASSERT_EQ(OpenGroup(30), 1);
    ASSERT_EQ(OpenTemp(40), 1);
    // Removal from the map comes with the close itself, so closing 7 again finds nothing and
    // releases nothing twice.
    Mgr().CloseUserMsgDlg(7);
    Mgr().CloseGroupMsgDlg(30);
    Mgr().CloseTempGroupMsgDlg(40);
    Mgr().CloseUserMsgDlg(7);  // again: nothing
    EXPECT_EQ(journal.Count("user 7 release"), 1u);
    EXPECT_EQ(journal.Count("group 30 release"), 1u);
    EXPECT_EQ(journal.Count("temp 40 release"), 1u);
    EXPECT_EQ(Has(CHATMSG_HAS_USERMSGDLG, 7), 0);
    Drain();
    EXPECT_EQ(Event(CHATMSG_SCRELCOMPLETE), 1);
    EXPECT_FALSE(journal.Has("user 7 msg 1384"));
}

TEST_F(ManagerTest, MutedAutoRepliesAreAskedOfTheOpenWindow) {
    EXPECT_FALSE(core->Manager()->IsUserMsgDlgFlag(7));
    ASSERT_EQ(Open(7), 1);
    EXPECT_FALSE(core->Manager()->IsUserMsgDlgFlag(7));
    factory.User(7)->muted = true;
    EXPECT_TRUE(core->Manager()->IsUserMsgDlgFlag(7));
}

// ---- routing ----

TEST_F(ManagerTest, OneToOneRouting) {
    // Two windows are open, so a row sent by 7 that reaches 8 shows that an attribute chose the
    // window and not the sender. MESSAGE goes by sender, UPLOAD_REQ by recipient, the downloads by
    // the sender attribute and GET_DEPART_USER_COUNT by requestid. Id 9 has no window: its packets
    // are dropped, and none is opened for it. A msgtype of 15 or a filetype of 2 arrives without a
    // flash.
    ASSERT_EQ(Open(7), 1);
    ASSERT_EQ(Open(8), 1);
    struct Case {
        const char* cmd;
        std::vector<std::pair<const char*, uint32_t>> attrs;
        uint32_t from;
        const char* reaches;  // "" dropped
        bool flash;
    } cases[] = {
        {"MESSAGE", {}, 7, "user 7", true},
        {"MESSAGE", {{"msgtype", 15}}, 7, "user 7", false},
        {"MESSAGE", {}, 9, "", false},
        {"MESSAGE", {}, 0, "", false},
        {"UPLOAD_REQ", {{"recipient", 8}}, 7, "user 8", false},
        {"DOWNLOAD_FILE", {{"sender", 8}}, 7, "user 8", true},
        {"DOWNLOAD_OFFLINE_FILE", {{"sender", 8}, {"filetype", 2}}, 7, "user 8", false},
        {"DOWNLOAD_FILE", {{"sender", 9}}, 7, "", false},
        {"GET_DEPART_USER_COUNT", {{"requestid", 8}}, 9, "user 8", false},
        {"GET_DEPART_USER_COUNT", {{"requestid", 9}}, 9, "", false},
    };
    for (const Case& c : cases) {
        journal.lines.clear();
        CCmdPacket p("XNS_IM", c.cmd, c.from, kSelf);
        for (auto& [k, v] : c.attrs) p.PutAttribUL(k, v);
        User(p);
        const std::string reach = std::string(c.reaches) + " packet " + c.cmd;
        if (*c.reaches) EXPECT_TRUE(journal.Has(reach)) << c.cmd << " " << c.from;
        else EXPECT_EQ(journal.lines.size(), 0u) << c.cmd << " " << c.from;
        EXPECT_EQ(journal.Has("flash"), c.flash) << c.cmd << " " << c.from;
    }
}

namespace {
struct GroupCase {
    const char* cmd;
    std::vector<std::pair<const char*, uint32_t>> attrs;
    std::vector<const char*> reaches;
    bool flash;
};
}  // namespace

// Compares the whole journal's length too: a file for group 30 gives one packet line and one
// flash, 2 in all, so a packet that reached another window as well would make 3 and fail.
void ManagerTest::CheckGroupRouting(const char* xns, uint32_t event, const std::vector<GroupCase>& cases) {
    for (const GroupCase& c : cases) {
        journal.lines.clear();
        // The sender is fixed at 7 and the target at 0, so only the command and its attributes can
        // decide the route.
        CCmdPacket p(xns, c.cmd, 7, 0);
        for (auto& [k, v] : c.attrs) p.PutAttribUL(k, v);
        Event(event, &p);
        size_t reached = 0;
        for (const char* w : c.reaches) reached += journal.Count(std::string(w) + " packet " + c.cmd);
        EXPECT_EQ(reached, c.reaches.size()) << c.cmd;
        EXPECT_EQ(journal.lines.size(), c.reaches.size() + (c.flash ? 1 : 0)) << c.cmd;
        EXPECT_EQ(journal.Has("flash"), c.flash) << c.cmd;
    }
}

TEST_F(ManagerTest, WorkGroupRouting) {
    ASSERT_EQ(OpenGroup(30), 1);
    ASSERT_EQ(OpenGroup(31), 1);
    // DEPART_ITEM names no group and reaches both windows. File packets go by recipient, the
    // others by groupid; with an unknown groupid, 32, or none the packet is dropped. A message or
    // an ordinary file flashes, but not a filetype of 2 or a change of members.
    CheckGroupRouting("XNS_GROUP", CHATMSG_GROUP_CMDPACKET, {
        {"DEPART_ITEM", {}, {"group 30", "group 31"}, false},
        {"UPLOAD_REQ", {{"recipient", 31}}, {"group 31"}, false},
        {"DOWNLOAD_FILE", {{"recipient", 30}}, {"group 30"}, true},
        {"DOWNLOAD_FILE", {{"recipient", 30}, {"filetype", 2}}, {"group 30"}, false},
        {"GROUP_MESSAGE", {{"groupid", 31}}, {"group 31"}, true},
        {"GROUP_MEMBER_ITEM", {{"groupid", 31}}, {"group 31"}, false},
        {"DELETE_GROUP_MEMBER", {{"groupid", 31}}, {"group 31"}, false},
        {"EXIT_GROUP", {{"groupid", 31}}, {"group 31"}, false},
        {"GROUP_ITEM", {{"groupid", 31}}, {"group 31"}, false},
        {"SET_MEMBER_TYPE", {{"groupid", 31}}, {"group 31"}, false},
        {"GET_GROUP_MEMBER_FINISH", {{"groupid", 31}}, {"group 31"}, false},
        {"GROUP_MESSAGE", {{"groupid", 32}}, {}, false},
        {"GROUP_MESSAGE", {}, {}, false},
    });
}

TEST_F(ManagerTest, TemporaryGroupRouting) {
    ASSERT_EQ(OpenTemp(40), 1);
    ASSERT_EQ(OpenTemp(41), 1);
    // Same scheme under the temporary groups' commands. A GET_DEPART_USER_COUNT without
    // issingledlg goes to the window whose id is in requestid; the replies to the manager's own
    // count carry issingledlg 3, see DepartmentsAreCountedFirstUnderANumberedRequest.
    CheckGroupRouting("XNS_TEMP_GROUP", CHATMSG_TEMPGROUP_CMDPACKET, {
        {"DEPART_ITEM", {}, {"temp 40", "temp 41"}, false},
        {"UPLOAD_REQ", {{"recipient", 41}}, {"temp 41"}, false},
        {"GET_DEPART_USER_COUNT", {{"requestid", 40}}, {"temp 40"}, false},
        {"DOWNLOAD_OFFLINE_FILE", {{"recipient", 40}}, {"temp 40"}, true},
        {"DOWNLOAD_FILE", {{"recipient", 40}, {"filetype", 2}}, {"temp 40"}, false},
        {"TEMP_GROUP_MESSAGE", {{"groupid", 41}}, {"temp 41"}, true},
        {"JOIN_TEMP_GROUP", {{"groupid", 41}}, {"temp 41"}, false},
        {"EXIT_TEMP_GROUP", {{"groupid", 41}}, {"temp 41"}, false},
        {"TEMP_GROUP_MESSAGE", {{"groupid", 42}}, {}, false},
        {"TEMP_GROUP_MESSAGE", {}, {}, false},
    });
}

// ---- temporary groups ----

TEST_F(ManagerTest, DirectCreationHonoursPermissionLimitAndTheCap) {
    // Sizes include the creator: limit 5 allows 4 others and refuses 5, which make 6. The cap of
    // 200 holds beside it, with no limit and with 300 alike, so 200 others make 201 and are
    // refused. A creator alone gets neither a group nor a message.
    struct Case {
        int permission;
        int limit;
        uint32_t others;  // chosen users besides the creator
        bool created;
        const char* box;
    } cases[] = {
        {1, 0, 0, false, nullptr},                              // the creator alone
        {1, 0, 1, true, nullptr},
        {0, 0, 3, false, "im.msg.noatcl"},
        {1, 5, 5, false, "im.msg.limit"},                       // 6 > 5
        {1, 5, 4, true, nullptr},                               // exactly the limit
        {1, 0, 200, false, "talkhub.yxmeetingdlg.maxmember"},  // 201 with the creator
        {1, 0, 199, true, nullptr},                             // 200
        {1, 300, 200, false, "talkhub.yxmeetingdlg.maxmember"},
    };
    for (const Case& c : cases) {
        core->SetPermission(1063, c.permission);
        core->SetPermission(1064, c.limit);
        boxes.clear();
        journal.lines.clear();
        EXPECT_EQ(Mgr().CreateTempGroup(Users(1000, c.others)), c.created) << c.others;
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u) << c.others;
            EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.box)) << c.others;
        } else {
            EXPECT_TRUE(boxes.empty()) << c.others;
        }
        // The new window has id 0 until the server names the group; the number after create counts
        // the creator as well.
        EXPECT_EQ(journal.Has("temp 0 create " + std::to_string(c.others + 1)), c.created) << c.others;
    }
}

TEST_F(ManagerTest, TheCreatorIsAddedOnceAndTheNewWindowWaitsForItsGroupId) {
    auto items = Users(1000, 2);
    // The caller already lists the creator here. The window still gets 3 members, so the manager
    // adds the creator only when missing, and not in the caller's list.
    items.push_back(Users(kSelf, 1).front());
    const int before = static_cast<int>(items.size());
    EXPECT_EQ(Event(CHATMSG_CREATE_TEMPGROUP, &items), 1);
    EXPECT_EQ(static_cast<int>(items.size()), before);  // the caller's list is left as it was
    ASSERT_EQ(factory.temps.size(), 1u);
    EXPECT_EQ(factory.temps[0]->members.size(), 3u);
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_TOPWINDOW).size(), 1u);
    // A waiting window is kept outside the map, where several unanswered creations would share the
    // key 0.
    EXPECT_EQ(Has(CHATMSG_HAS_TEMPGROUPMSGDLG, 0), 0);

    // The server's answer moves the waiting window to its group id.
    CCmdPacket created("XNS_TEMP_GROUP", "CREATE_TEMP_GROUP", 0, kSelf);
    // 501 is the client id under which this manager keeps its first waiting window; the answer
    // repeats it and so finds that window.
    created.PutAttribUL("clientgroupid", 501);
    created.PutAttribUL("groupid", 77);
    Temp(created);
    EXPECT_TRUE(journal.Has("temp 77 join"));
    EXPECT_EQ(Has(CHATMSG_HAS_TEMPGROUPMSGDLG, 77), 1);
    // A second answer for the same client id finds nothing.
    imstore::LogCapture log;
    // The first answer took the window out of the waiting ones, so this one only logs.
    Temp(created);
    EXPECT_TRUE(log.Contains("CREATE_TEMP_GROUP. find clientgroupid failed. clientgroupid = 501"));
    EXPECT_EQ(journal.Count("temp 77 join"), 1u);
}

TEST_F(ManagerTest, TemporaryGroupsWithoutMembersAskForThem) {
    ASSERT_EQ(OpenTemp(40), 1);
    ASSERT_EQ(OpenTemp(41), 1);
    // Makes this window report that its members are missing; the check then asks for them there
    // and leaves 40 alone.
    factory.temps[1]->ready = false;
    EXPECT_EQ(Event(CHATMSG_ONCHECK_TEMPGROUPREADY), 1);
    EXPECT_FALSE(journal.Has("temp 40 getmembers"));
    EXPECT_TRUE(journal.Has("temp 41 getmembers"));
}

namespace {
std::list<tagInviteItem> WithDepart(std::list<tagInviteItem> users, uint32_t depart) {
    tagInviteItem d;
    d.type = kInviteDepart;
    d.id = depart;
    users.push_back(d);
    return users;
}
}  // namespace

TEST_F(ManagerTest, DepartmentsAreCountedFirstUnderANumberedRequest) {
    core->SetPermission(1064, 10);
    auto items = WithDepart(WithDepart(Users(1000, 2), 5), 6);
    // False means not created yet: the size of departments 5 and 6 is unknown here, so the list
    // waits and the server is asked first.
    EXPECT_FALSE(Mgr().CreateTempGroup(items));
    auto sent = core->RequestsOf(CHATMSG_REQ_SENDPACKET);
    ASSERT_EQ(sent.size(), 1u);
    const CCmdPacket& ask = sent[0].packet;
    EXPECT_EQ(ask.GetXns(), "XNS_GROUP");
    EXPECT_EQ(ask.GetCmd(), "GET_DEPART_USER_COUNT");
    EXPECT_EQ(ask.GetFromUID(), kSelf);
    EXPECT_EQ(ask.GetToUID(), 0u);
    // The number ties a reply to its request. This new manager's first is 8, and the ones below
    // get 9 and 10.
    EXPECT_EQ(ask.GetAttribUL("requestid"), 8u);
    EXPECT_EQ(ask.GetAttrib("departlist"), "5,6");
    // The reply built below carries the same 3, which marks it as meant for the manager and not
    // for a window.
    EXPECT_EQ(ask.GetAttribUL("issingledlg"), 3u);
    EXPECT_TRUE(factory.temps.empty());

    // A second creation overwrites the first under the next number.
    EXPECT_FALSE(Mgr().CreateTempGroup(WithDepart(Users(2000, 1), 7)));
    ASSERT_EQ(core->RequestsOf(CHATMSG_REQ_SENDPACKET).size(), 2u);
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_SENDPACKET)[1].packet.GetAttribUL("requestid"), 9u);

    auto reply = [&](uint32_t requestid, uint32_t count) {
        CCmdPacket r("XNS_GROUP", "GET_DEPART_USER_COUNT", 0, kSelf);
        r.PutAttribUL("requestid", requestid);
        r.PutAttribUL("usercount", count);
        r.PutAttribUL("issingledlg", 3);
        Temp(r);
    };
    // The late reply to the first request is ignored.
    reply(8, 1);
    // A count of 1 would fit the limit (2 users + the creator + 1 = 4), so only the outdated
    // number stops it.
    EXPECT_TRUE(factory.temps.empty());
    EXPECT_TRUE(boxes.empty());
    // 1 user + the creator + 9 = 11: over the limit of 10, refused with this road's text.
    reply(9, 9);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("chatmsg.tempgroup.overlimit"));
    EXPECT_TRUE(factory.temps.empty());
    // The request is answered: a repeated reply does nothing.
    reply(9, 1);
    // 1 user + the creator + 1 = 3 would fit, so a window here would mean that the refused request
    // was still waiting.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(factory.temps.empty());

    // 1 + creator + 8 = 10, the limit itself: created from the pending list (one user, one
    // department, the creator).
    EXPECT_FALSE(Mgr().CreateTempGroup(WithDepart(Users(2000, 1), 7)));
    reply(10, 8);
    ASSERT_EQ(factory.temps.size(), 1u);
    // Entries are counted here, not people: the department stays one entry however many users it
    // holds.
    EXPECT_EQ(factory.temps[0]->members.size(), 3u);
}

TEST_F(ManagerTest, TheDepartmentRoadCountsTheCreatorAgainstTheCap) {
    auto reply = [&](uint32_t count) {
        CCmdPacket r("XNS_GROUP", "GET_DEPART_USER_COUNT", 0, kSelf);
        // Asks the manager for the number in use, so the replies match whichever request is
        // pending.
        r.PutAttribUL("requestid", Mgr().PendingDepartRequest());
        r.PutAttribUL("usercount", count);
        r.PutAttribUL("issingledlg", 3);
        Temp(r);
    };
    // No limit: 199 in the department + the creator = 200, accepted.
    EXPECT_FALSE(Mgr().CreateTempGroup(WithDepart({}, 5)));
    reply(199);
    EXPECT_EQ(factory.temps.size(), 1u);
    EXPECT_TRUE(boxes.empty());
    // 200 + the creator = 201, refused.
    EXPECT_FALSE(Mgr().CreateTempGroup(WithDepart({}, 5)));
    reply(200);
    EXPECT_EQ(factory.temps.size(), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("chatmsg.tempgroup.overlimit"));
    // The creator among the chosen users counts once: 1 + 199 = 200, accepted.
    EXPECT_FALSE(Mgr().CreateTempGroup(WithDepart(Users(kSelf, 1), 5)));
    reply(199);
    EXPECT_EQ(factory.temps.size(), 2u);
}

// ---- sending ----

TEST_F(ManagerTest, NothingIsSentWhileNotConnected) {
    // A new manager counts as connected, so the first packet goes out unchanged.
    CCmdPacket p("XNS_IM", "MESSAGE", kSelf, 7);
    Mgr().SendCmdpacket(p);
    ASSERT_EQ(core->RequestsOf(CHATMSG_REQ_SENDPACKET).size(), 1u);
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_SENDPACKET)[0].packet.GetString(), p.GetString());
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_SENDPACKET)[0].first, 0u);
    Event(CHATMSG_DISCONNECT);
    imstore::LogCapture log;
    Mgr().SendCmdpacket(p);
    // A department creation would have to ask the server for the count; without a connection that
    // request is not sent either.
    EXPECT_FALSE(Mgr().CreateTempGroup(WithDepart({}, 5)));
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_SENDPACKET).size(), 1u);
    EXPECT_TRUE(log.Contains("the net disconnected"));
    EXPECT_TRUE(log.Errors().empty());
    Event(CHATMSG_LOGINSUCCESS);
    Mgr().SendCmdpacket(p);
    // Two in all: the packet refused while disconnected was not kept and sent later.
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_SENDPACKET).size(), 2u);
}

// ---- the end ----

TEST_F(ManagerTest, DeletingTheManagerReleasesTheWindowsStillOpen) {
    EXPECT_EQ(DeleteChatmsgManager(nullptr), 0);
    // A journal and factory of its own, so the release seen below belongs to this manager's
    // window.
    Journal j;
    FakeFactory f(j);
    chatmsg::SetChatDlgFactory(&f);
    auto* extra = new FakeIMCore(Self(), folder.Path() + "/extra");
    CHATMSGManager* m = CreateChatmsgManager(*extra);
    ASSERT_NE(m, nullptr);
    CCmdPacket ev;
    ev.PutAttribUL(kChatmsgRecMsg, CHATMSG_OPEN_USERMSGDLG);
    uint32_t id = 7;
    ASSERT_EQ(m->OnChatmsgNotify(ev, &id, nullptr), 1);
    // Deletion releases the window left open; its object goes with the event queue, hence Drain.
    EXPECT_EQ(DeleteChatmsgManager(m), 1);
    EXPECT_TRUE(j.Has("user 7 release"));
    Drain();
    EXPECT_TRUE(f.users[0].isNull());
    // The core is deleted after the manager that was built on it, and the fixture's factory goes
    // back because f ends with this scope.
    delete extra;
    chatmsg::SetChatDlgFactory(&factory);
}
