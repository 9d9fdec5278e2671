// The work-group manager on the real server road: requests as the loopback server receives
// them, its answers back through the dispatcher, group messages and group files as waiting
// messages, the member-list listeners and the group types.
#include "OrgSessionFixture.h"
#include "qzbase/DBBase.h"

using namespace thtest;

namespace {

using Attrs = std::map<std::string, std::string>;

// Fixture for a signed-in session. Tests aim at the first group of the test organisation and see
// three sides of the manager: the requests that reached the loopback server, the messages left
// waiting, and what the recorders for the panel, the chat manager and the views noted.
class GroupTest : public OrgSessionFixture {
protected:
    void SetUp() override {
        OrgSessionFixture::SetUp();
        SignInReady();
        group = org.groups.front().id;
        // Throws away the packets that signing in produced, so the first Requests call of a test
        // sees only what the test itself caused.
        SentToServer();
    }
    talkhub::CGroupMgrC& G() { return *S().GroupManager(); }
    talkhub::CGroupMgrCImpl& W() { return *S().GroupWindows(); }
    std::string Me() const { return std::to_string(me.userid); }
    // The "XNS_GROUP" packets the server received since the last call, once n have come.
    std::vector<CCmdPacket> Requests(size_t n) {
        std::vector<CCmdPacket> out;
        // Each poll takes the newly received packets and adds the group ones to out, so packets
        // arriving in separate polls add up; packets of other kinds are discarded. The result of
        // PumpUntil is ignored: on a timeout the list comes back short, and on a burst it may hold
        // more than n, so callers check the size before they index it.
        PumpUntil([&] {
            for (auto& p : SentToServer())
                if (p.GetXns() == "XNS_GROUP") out.push_back(p);
            return out.size() >= n;
        });
        return out;
    }
    CCmdPacket FromServer(const std::string& cmd) {
        CCmdPacket p("XNS_GROUP", cmd, 0, me.userid);
        // The default group. Putting the attribute again replaces it, which the tests with group
        // ids 61 and 5999 rely on.
        p.PutAttribUL("groupid", group);
        return p;
    }
    std::vector<talkhub::tagWaitPopMsg> Waiting() { return window->Waiting().Items(); }
    uint32_t group = 0;
};

// Issues seven different requests in a row and compares complete attribute maps in sending order,
// so an added, missing or renamed attribute fails as well as a wrong value. Leaving uses group + 1
// and joining group + 2, so that the ids cannot be mixed up unnoticed.
TEST_F(GroupTest, RequestsLeaveWithTheirExactAttributes) {
    tagGROUP_ITEM g;
    g.groupid = group;
    g.groupname = "Team";
    g.grouptype = 2;
    g.groupbulletin = "Bulletin";
    g.groupmemo = "Theme";
    EXPECT_TRUE(G().AddGroup(g));
    EXPECT_TRUE(G().ModifyGroup(g));
    EXPECT_TRUE(G().DeleteGroup(group));
    EXPECT_TRUE(G().ExitGroup(group + 1));
    EXPECT_TRUE(G().FetchGroupType());
    EXPECT_TRUE(G().SearchGroup("Te"));
    EXPECT_TRUE(G().JoinGroup(group + 2));
    const std::string id = std::to_string(group);
    // The link marks every packet's text as UTF-8.
    const Attrs head = {{"xns", "XNS_GROUP"}, {"fromuid", Me()}, {"touid", Me()}, {"utf-8", "1"}};
    // insert keeps a key that is already there, so a case can override the common head:
    // SEARCH_GROUP brings its own touid "0" and keeps it over the user's id. The command is
    // assigned afterwards and so is set in each case.
    auto with = [&](Attrs a, const std::string& cmd) {
        a.insert(head.begin(), head.end());
        a["cmd"] = cmd;
        return a;
    };
    const std::vector<Attrs> expected = {
        with({{"groupname", "Team"}, {"grouptype", "2"}, {"groupbulletin", "Bulletin"}, {"grouptheme", "Theme"}},
             "ADD_GROUP"),
        with({{"groupid", id}, {"groupname", "Team"}, {"grouptype", "2"}, {"groupbulletin", "Bulletin"},
              {"grouptheme", "Theme"}},
             "MODIFY_GROUP"),
        with({{"groupid", id}}, "DELETE_GROUP"),
        with({{"groupid", std::to_string(group + 1)}}, "EXIT_GROUP"),
        with({}, "FETCH_GROUP_TYPE"),
        with({{"keyword", "Te"}, {"touid", "0"}}, "SEARCH_GROUP"),
        with({{"groupid", std::to_string(group + 2)}, {"userid", Me()}, {"msgid", "4025"}}, "JOIN_GROUP"),
    };
    const std::vector<CCmdPacket> got = Requests(expected.size());
    // Must stop the test on a mismatch, because the loop below uses the index of got for expected
    // too.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].Attribs(), expected[i]) << i;
}

// One member update turns into two packets, additions first and removals second, even when the
// lists are empty. The receiver can then count on a pair for each update.
TEST_F(GroupTest, MemberChangesAlwaysSendBothPackets) {
    const std::string id = std::to_string(group);
    const Attrs head = {{"xns", "XNS_GROUP"}, {"fromuid", Me()}, {"touid", Me()}, {"groupid", id}, {"utf-8", "1"}};
    auto with = [&](Attrs a, const std::string& cmd) {
        a.insert(head.begin(), head.end());
        a["cmd"] = cmd;
        return a;
    };
    struct Case {
        std::vector<uint32_t> addUsers, removeUsers, addDeparts, removeDeparts;
        bool expanded;
        Attrs add, remove;
    };
    // The empty case still yields both packets with counts of 0. The flag expanded is sent
    // inverted as departitem: false gives "1", true gives "0", and only the adding packet has it.
    // Ids are numbered from 0, so departments 100, 101 and 102 become departid0 to departid2 with
    // departcount 3.
    const std::vector<Case> cases = {
        {{}, {}, {}, {}, false,
         with({{"membercount", "0"}, {"departitem", "1"}, {"departcount", "0"}}, "ADD_GROUP_MEMBER"),
         with({{"membercount", "0"}, {"departcount", "0"}}, "DELETE_GROUP_MEMBER")},
        {{10001, 10002}, {10003}, {100, 101, 102}, {103, 104}, true,
         with({{"membercount", "2"}, {"departitem", "0"}, {"memberid0", "10001"}, {"memberid1", "10002"},
               {"departcount", "3"}, {"departid0", "100"}, {"departid1", "101"}, {"departid2", "102"}},
              "ADD_GROUP_MEMBER"),
         with({{"membercount", "1"}, {"memberid0", "10003"}, {"departcount", "2"}, {"departid0", "103"},
               {"departid1", "104"}},
              "DELETE_GROUP_MEMBER")},
    };
    for (const Case& c : cases) {
        // UpdateGroupMembers empties the four lists it is given, as the next check requires, so it
        // works on copies and the const case stays whole.
        auto au = c.addUsers, ru = c.removeUsers, ad = c.addDeparts, rd = c.removeDeparts;
        EXPECT_TRUE(G().UpdateGroupMembers(au, group, ru, ad, rd, c.expanded));
        EXPECT_TRUE(au.empty() && ru.empty() && ad.empty() && rd.empty());
        const std::vector<CCmdPacket> got = Requests(2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].Attribs(), c.add);
        EXPECT_EQ(got[1].Attribs(), c.remove);
    }
}

// Follows groups through their life with real server answers. The stages build on each other: the
// group made first is the one searched for and then deleted, and panel.updated keeps its entry, so
// the second group is awaited as entry number two.
TEST_F(GroupTest, AnswersComeBackThroughTheDispatcher) {
    // A new group: the store, the panel, the chat manager.
    tagGROUP_ITEM g;
    g.groupname = "Release crew";
    g.grouptype = 3;
    g.groupbulletin = "Ship it";
    g.groupmemo = "Weekly";
    G().AddGroup(g);
    ASSERT_TRUE(PumpUntil([&] { return !panel.updated.empty(); }));
    // The request carried no id, so the group is picked up from what the panel was told; the later
    // stages use this id.
    const tagGROUP_ITEM made = panel.updated.back();
    EXPECT_EQ(made.groupname, "Release crew");
    // Creator, creator's name and creation time were not among the attributes of the request, so
    // these values can only have come with the answer.
    EXPECT_EQ(made.groupcreator, me.userid);
    EXPECT_EQ(made.groupusername, me.realname);
    EXPECT_EQ(made.grouptype, 3u);
    EXPECT_EQ(made.groupbulletin, "Ship it");
    EXPECT_EQ(made.groupmemo, "Weekly");
    EXPECT_EQ(made.createtime, service.ServerTime());
    EXPECT_FALSE(made.isshield);
    tagGROUP_ITEM stored;
    EXPECT_TRUE(Store().GetGroupInfo(made.groupid, stored));
    EXPECT_EQ(stored.groupname, "Release crew");
    // The panel's update shows only that one receiver has run. The barrier lets the remaining
    // deliveries finish before the chat events are read.
    Barrier();
    // A packet handed to the chat manager is recorded as event 3 with its command as text.
    EXPECT_EQ(ChatSince(), (std::vector<std::pair<uint32_t, std::string>>{{3, "GROUP_ITEM"}}));

    // The search: every hit, then the end.
    G().SearchGroup("crew");
    ASSERT_TRUE(PumpUntil([&] { return panel.journal.Has("OnSearchGroupResult SEARCH_GROUP_ITEM_FINISH 1"); }));
    // The number at the end tells hits from the end of the search: 0 with a found group, 1 with
    // the finish. Exactly one hit is expected, since just one group has "crew" in its name.
    EXPECT_EQ(panel.journal.Count("OnSearchGroupResult SEARCH_GROUP_ITEM 0"), 1u);
    EXPECT_EQ(panel.results.front().GetAttribUL("groupid"), made.groupid);

    // The members, then the end: the panel re-titles, the chat manager hears of it.
    MarkChat();
    // Built by hand and sent through the session, not through a manager method, with the user's
    // own id on both sides.
    CCmdPacket ask("XNS_GROUP", "GET_GROUP_MEMBER", me.userid, me.userid);
    ask.PutAttribUL("groupid", group);
    S().SendData(ask);
    ASSERT_TRUE(PumpUntil([&] { return panel.journal.Has("RefreshGroupItems"); }));
    Barrier();
    // Only the end of the list is passed on to the chat manager; member rows that come before it
    // leave no event.
    EXPECT_EQ(ChatSince(), (std::vector<std::pair<uint32_t, std::string>>{{3, "GET_GROUP_MEMBER_FINISH"}}));

    // Deleting it: off the panel and out of the store.
    MarkChat();
    G().DeleteGroup(made.groupid);
    ASSERT_TRUE(PumpUntil([&] { return panel.journal.Has("DeleteGroupItem " + std::to_string(made.groupid)); }));
    EXPECT_FALSE(Store().GetGroupInfo(made.groupid, stored));
    Barrier();
    EXPECT_EQ(ChatSince(), (std::vector<std::pair<uint32_t, std::string>>{{3, "DELETE_GROUP"}}));

    // Leaving a group: the server takes it away from the leaver.
    g.groupname = "Leavers";
    G().AddGroup(g);
    // Deleting the first group did not shorten panel.updated, so the second creation brings it to
    // 2. Apart from the name, g still has the values of the first group.
    ASSERT_TRUE(PumpUntil([&] { return panel.updated.size() == 2; }));
    const uint32_t left = panel.updated.back().groupid;
    G().ExitGroup(left);
    ASSERT_TRUE(PumpUntil([&] { return panel.journal.Has("DeleteGroupItem " + std::to_string(left)); }));
    // Leaving is checked on both sides: the server no longer counts the user as a member, and the
    // local store has lost the group.
    EXPECT_EQ(service.GroupMembersOf(left).count(me.userid), 0u);
    EXPECT_FALSE(Store().GetGroupInfo(left, stored));
}

// Each message is acknowledged, but whether it waits, pops up or sounds depends on the group
// window, the shield and the offline flag. An open window outranks the shield: the message is
// queued quietly. With the window closed, a shielded group's message is dropped after its
// acknowledgement.
TEST_F(GroupTest, GroupMessagesAreAcknowledgedAndWait) {
    struct Case {
        bool open, shielded;
        uint32_t offline;
        bool queued;
        uint32_t kind;
        bool popup;
        int sound;
    };
    // Kind 9 is a live message and 10 an offline one. Only the last row, with the window closed,
    // no shield and offline flag 0, gives both a pop-up and a sound; the row before it differs
    // just in the offline flag and waits silently as kind 10.
    const std::vector<Case> cases = {
        {true, false, 0, true, 9, false, 0},   {true, true, 0, true, 9, false, 0},
        {true, false, 1, true, 10, false, 0},  {true, true, 1, true, 10, false, 0},
        {false, true, 0, false, 0, false, 0},  {false, true, 1, false, 0, false, 0},
        {false, false, 1, true, 10, false, 0}, {false, false, 0, true, 9, true, 1},
    };
    uint32_t msgid = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.open) + " " + std::to_string(c.shielded) + " " + std::to_string(c.offline));
        window->Waiting().Clear();
        // Forgets the window opened by an earlier case; otherwise the later rows with a closed
        // window would still find it open.
        chat.Reset();
        if (c.open) chat.SetOpen(CHATMSG_HAS_GROUPMSGDLG, group);
        // The shield is kept in the store and outlasts a case, so each round sets or cancels it
        // explicitly.
        if (c.shielded) Store().ShieldGroup(1, group, true);
        else Store().CancelShieldGroup(1, group);
        sounds.played = 0;
        CCmdPacket m = FromServer("GROUP_MSG");
        // A fresh id for each case, beginning with 701, ties the acknowledgement below to this
        // message and not to an earlier one.
        m.PutAttribUL("msgid", ++msgid);
        m.PutAttribUL("offlineflag", c.offline);
        m.PutAttrib("text", "hello");
        Push(m);
        Barrier();
        // Acknowledged in every case.
        const std::vector<CCmdPacket> acks = Requests(1);
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0].GetCmd(), "SEND_OK");
        EXPECT_EQ(acks[0].GetAttribUL("msgid"), msgid);
        const auto items = Waiting();
        // Checked first because items[0] is read below whenever the case expects a queued message.
        ASSERT_EQ(items.size(), c.queued ? 1u : 0u);
        if (c.queued) {
            EXPECT_EQ(items[0].kind, c.kind);
            EXPECT_EQ(items[0].key, group);
            EXPECT_EQ(items[0].keyText, "");
            EXPECT_EQ(items[0].notifier, c.popup);
            EXPECT_TRUE(items[0].packet.HasAttrib("local_msg_id"));  // stored
        }
        EXPECT_EQ(sounds.played, c.sound);
    }
    Store().CancelShieldGroup(1, group);
    chat.Reset();
}

// Uses the one situation that sounds, a live message for an unshielded group with its window
// closed, and varies only the settings. Either setting at 0 silences it; both at 1 play it once.
TEST_F(GroupTest, TheMessageSoundFollowsBothSettings) {
    for (const char* setting : {"EnableSound=0\nEnableSoundMsg=1\n", "EnableSound=1\nEnableSoundMsg=0\n",
                                "EnableSound=1\nEnableSoundMsg=1\n"}) {
        WriteUserConfig(std::string("[Setting]\n") + setting);
        // Writing the file alone changes nothing in the running session; the settings have to be
        // loaded again before the message is pushed.
        S().LoadUserSetting();
        sounds.played = 0;
        CCmdPacket m = FromServer("GROUP_MSG");
        // The same msgid goes out in all three rounds, and the last one must still sound.
        m.PutAttribUL("msgid", 800);
        Push(m);
        Barrier();
        EXPECT_EQ(sounds.played, std::string(setting) == "EnableSound=1\nEnableSoundMsg=1\n" ? 1 : 0) << setting;
    }
}

// A group file becomes one waiting message whose kind follows from command, file type and offline
// flag, while the window decides the rest. With it closed the message is stored, with it open the
// message still waits but is neither stored nor announced.
TEST_F(GroupTest, GroupFilesWaitByTypeAndWindow) {
    struct Case {
        std::string cmd;
        uint8_t type;
        uint32_t offline;
        bool open;
        uint32_t kind;
        bool popup, stored;
    };
    // Type 1 is kind 11 when live and 12 when offline, and the command DOWNLOAD_OFFLINE_FILE
    // counts as offline even with the flag at 0. Type 2 gives 13 either way. Types 3 and 0 end as
    // 11, even with the offline command and the flag at 1.
    const std::vector<Case> cases = {
        {"DOWNLOAD_FILE", 1, 0, false, 11, true, true},
        {"DOWNLOAD_FILE", 1, 1, false, 12, false, true},
        {"DOWNLOAD_OFFLINE_FILE", 1, 0, false, 12, false, true},
        {"DOWNLOAD_FILE", 2, 0, false, 13, false, true},
        {"DOWNLOAD_OFFLINE_FILE", 2, 1, false, 13, false, true},
        // Another type waits as the group's live file offer.
        {"DOWNLOAD_FILE", 3, 0, false, 11, true, true},
        {"DOWNLOAD_OFFLINE_FILE", 0, 1, false, 11, true, true},
        {"DOWNLOAD_FILE", 1, 0, true, 11, false, false},
        {"DOWNLOAD_OFFLINE_FILE", 1, 0, true, 12, false, false},
        {"DOWNLOAD_FILE", 2, 0, true, 13, false, false},
        {"DOWNLOAD_FILE", 3, 0, true, 11, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd + " " + std::to_string(c.type) + " " + std::to_string(c.offline) + " " +
                     std::to_string(c.open));
        window->Waiting().Clear();
        chat.Reset();
        if (c.open) chat.SetOpen(CHATMSG_HAS_GROUPMSGDLG, group);
        // File packets name the group in "recipient" and mark it with sendtype 2, not with
        // "groupid", so FromServer does not fit here.
        CCmdPacket f("XNS_FILE", c.cmd, 0, me.userid);
        f.PutAttribUC("sendtype", 2);
        f.PutAttribUC("filetype", c.type);
        f.PutAttribUL("recipient", group);
        f.PutAttribUL("offlineflag", c.offline);
        Push(f);
        Barrier();
        const auto items = Waiting();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].kind, c.kind);
        EXPECT_EQ(items[0].key, group);
        EXPECT_EQ(items[0].notifier, c.popup);
        EXPECT_EQ(items[0].packet.HasAttrib("local_msg_id"), c.stored);
        // Kinds 11, 12 and 13 must all fall into class 1.
        EXPECT_EQ(talkhub::WaitingList::KindClass(items[0].kind), 1);
    }
    // An upload request reaches an open group window only; other commands are ignored.
    window->Waiting().Clear();
    for (bool open : {false, true}) {
        chat.Reset();
        if (open) chat.SetOpen(CHATMSG_HAS_GROUPMSGDLG, group);
        MarkChat();
        for (const char* cmd : {"UPLOAD_REQ", "CANCEL_FILE"}) {
            CCmdPacket f("XNS_FILE", cmd, 0, me.userid);
            f.PutAttribUC("sendtype", 2);
            f.PutAttribUL("recipient", group);
            Push(f);
        }
        Barrier();
        // Two commands are pushed, but the event 16 with the group's id is expected once:
        // UPLOAD_REQ leads to it, and CANCEL_FILE leaves no trace. The packet itself follows as
        // event 3 only when the window is open.
        std::vector<std::pair<uint32_t, std::string>> expected = {{16, std::to_string(group)}};
        if (open) expected.push_back({3, "UPLOAD_REQ"});
        EXPECT_EQ(ChatSince(), expected);
    }
    EXPECT_TRUE(Waiting().empty());
    chat.Reset();
}

TEST_F(GroupTest, TheOtherReceivers) {
    // A role change: the chat manager first, then the store with the engine's clock.
    uint32_t member = 0;
    std::string was;
    // There is no break, so the last ordinary member who is not the creator is taken, together
    // with the role held now.
    for (auto& m : org.groupMembers)
        if (m.groupid == group && m.type == 0 && m.userid != org.groups.front().creator) {
            member = m.userid;
            was = m.role;
        }
    ASSERT_NE(member, 0u);
    // Turns the present role into the other one, so the store has to change for the checks to
    // pass; setting the same role again would prove nothing.
    const bool toManager = was != "manager";
    CCmdPacket role = FromServer("SET_MEMBER_TYPE");
    role.PutAttribUL("memberid", member);
    role.PutAttrib("membertype", toManager ? "manager" : "");
    Push(role);
    Barrier();
    EXPECT_EQ(ChatSince(), (std::vector<std::pair<uint32_t, std::string>>{{3, "SET_MEMBER_TYPE"}}));
    GROUP_MEMBER_ROLE r = GROUP_MEMBER_NORMAL;
    EXPECT_TRUE(Store().GetGroupMemberRole(member, group, r));
    EXPECT_EQ(r, toManager ? GROUP_MEMBER_MANAGER : GROUP_MEMBER_NORMAL);
    {
        // Opens the user's database file directly to see the time and state columns of the
        // member's row. The block ends the query and the connection before the test goes on.
        CDBBase db;
        ASSERT_TRUE(db.Connect((userFolder + "structural.db").c_str()));
        CDBQuery q;
        ASSERT_TRUE(db.SelectSql("SELECT updatetime, state FROM group_member WHERE groupid = ? AND userid = ?;",
                                 {group, member}, q));
        ASSERT_FALSE(q.Eof());
        // The packet carried no time, so the value must come from the engine's clock, which the
        // fixture holds in wallClock.
        EXPECT_EQ(static_cast<uint32_t>(q.GetIntField(0)), wallClock);
        EXPECT_EQ(q.GetIntField(1), 1);
    }

    // A temporary group made on the server opens its window, exactly on "success".
    MarkChat();
    for (const char* ret : {"failed", "Success", "success"}) {
        CCmdPacket t = FromServer("CREATE_TEMP_GROUP");
        // Replaces the fixture's group id, so the single event 12 with "61" can be told from
        // events about the usual group. "Success" with a capital letter must not open anything.
        t.PutAttribUL("groupid", 61);
        t.PutAttrib("ret", ret);
        Push(t);
    }
    Barrier();
    EXPECT_EQ(ChatSince(), (std::vector<std::pair<uint32_t, std::string>>{{12, "61"}}));

    // Join requests and answers wait as kind 24 with a pop-up.
    window->Waiting().Clear();
    Push(FromServer("JOIN_GROUP"));
    Push(FromServer("JOIN_GROUP_ACK"));
    Barrier();
    const auto items = Waiting();
    // Both concern the same group and still stay two separate messages.
    ASSERT_EQ(items.size(), 2u);
    for (auto& i : items) {
        EXPECT_EQ(i.kind, 24u);
        EXPECT_EQ(i.key, group);
        EXPECT_TRUE(i.notifier);
        EXPECT_TRUE(i.packet.HasAttrib("local_msg_id"));
    }
    window->Waiting().Clear();

    // Department counts by dialog kind.
    MarkChat();
    // Department 100 + kind shows who got which packet. Kind 0 goes to the views as department
    // 100. Kinds 1 to 4 leave three chat events, one numbered 1 and two numbered 2, so one of
    // these kinds reaches nobody.
    for (int kind : {0, 1, 2, 3, 4}) {
        CCmdPacket c = FromServer("GET_DEPART_USER_COUNT");
        c.PutAttribUL("issingledlg", kind);
        c.PutAttribUL("departid", 100 + kind);
        Push(c);
    }
    Barrier();
    EXPECT_TRUE(views.journal.Has("DepartUserCount 100"));
    EXPECT_EQ(views.journal.Starting("DepartUserCount").size(), 1u);
    EXPECT_EQ(ChatSince(), (std::vector<std::pair<uint32_t, std::string>>{
                               {1, "GET_DEPART_USER_COUNT"}, {2, "GET_DEPART_USER_COUNT"}, {2, "GET_DEPART_USER_COUNT"}}));

    // The list's time stamp, member states, member rows and unknown commands.
    CCmdPacket list = FromServer("UPDATE_GROUP_LIST");
    list.PutAttribUL("updatetime", 4321);
    Push(list);
    CCmdPacket status = FromServer("GET_USER_STATUS");
    // Another group than the fixture's, so that the RequestGroupStatus(5999) check below concerns
    // this packet and not something from signing in.
    status.PutAttribUL("groupid", 5999);
    Push(status);
    CCmdPacket row = FromServer("GROUP_MEMBER_ITEM");
    row.PutAttribUL("userid", org.users[7].info.userid);
    row.PutAttrib("membertype", "");
    row.PutAttribUC("valid", 1);
    Push(row);
    MarkChat();
    Push(FromServer("NO_SUCH_COMMAND"));
    Barrier();
    unsigned long stamp = 0;
    EXPECT_TRUE(Store().GetTimeStamp(5, 5, &stamp));
    EXPECT_EQ(stamp, 4321u);
    EXPECT_TRUE(S().RequestGroupStatus(5999));
    EXPECT_TRUE(Store().GetGroupMemberRole(org.users[7].info.userid, group, r));
    EXPECT_TRUE(ChatSince().empty());
}

// The end of a member list calls the listeners in the order they were added, until one returns
// false. The list has to stand being changed from inside a call.
TEST_F(GroupTest, ListenersOfTheMemberList) {
    talkhub::CDelegateList& list = G().Listeners();
    std::vector<std::string> calls;
    // Only the addresses matter: each listener is identified by its owner pointer and a number,
    // and these variables serve as four distinct owners.
    int ta = 0, tb = 0, tc = 0, td = 0;
    auto finish = [&] {
        Push(FromServer("GET_GROUP_MEMBER_FINISH"));
        Barrier();
    };
    ASSERT_TRUE(list.Add(talkhub::CDelegate(&ta, 0, [&](const uint32_t* id) {
        calls.push_back("A " + std::to_string(*id));
        // Removes itself and adds D while the pass is still running. The first pass then calls B,
        // which returns false, so neither C nor D is reached.
        list.Remove(&ta, 0);
        list.Add(talkhub::CDelegate(&td, 0, [&](const uint32_t*) {
            calls.push_back("D");
            return true;
        }));
        return true;
    })));
    ASSERT_TRUE(list.Add(talkhub::CDelegate(&tb, 0, [&](const uint32_t*) {
        calls.push_back("B");
        return false;
    })));
    // Same owner and number as B, so it is refused although the callback differs.
    EXPECT_FALSE(list.Add(talkhub::CDelegate(&tb, 0, [&](const uint32_t*) { return true; })));
    ASSERT_TRUE(list.Add(talkhub::CDelegate(&tc, 0, [&](const uint32_t*) {
        calls.push_back("C");
        return true;
    })));
    finish();
    EXPECT_EQ(calls, (std::vector<std::string>{"A " + std::to_string(group), "B"}));
    // The next pass: B still stops it; the one added meanwhile waits behind C.
    calls.clear();
    // With B removed nothing stops the pass any more. A took itself out earlier, so C runs first
    // and D, added last, runs after it.
    list.Remove(&tb, 0);
    finish();
    EXPECT_EQ(calls, (std::vector<std::string>{"C", "D"}));

    // One whose owner is gone is skipped and dropped.
    auto owner = std::make_unique<QObject>();
    ASSERT_TRUE(list.Add(talkhub::CDelegate(owner.get(), 0, [&](const uint32_t*) {
        calls.push_back("owned");
        return true;
    })));
    // The owner dies without calling Remove. The pass must not call its callback, and the count of
    // 2 afterwards shows that the entry is gone and only C and D are left.
    owner.reset();
    calls.clear();
    finish();
    EXPECT_EQ(calls, (std::vector<std::string>{"C", "D"}));
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_FALSE(list.Remove(&ta, 0));
    // The callbacks refer to local variables of this test, so they must leave the list before
    // those variables go out of scope.
    list.Remove(&tc, 0);
    list.Remove(&td, 0);
}

TEST_F(GroupTest, GroupTypesAndWindows) {
    G().FetchGroupType();
    // Waits for one particular name to know that the types have arrived. Type 4 is named but does
    // not appear among the three top types read next.
    ASSERT_TRUE(PumpUntil([&] { return W().GetGroupTypeName(4) == u"读书会"; }));
    std::vector<talkhub::tagGroupType> top;
    W().GetTopGroupTypes(top);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].id, 1u);
    EXPECT_EQ(top[2].id, 3u);
    // An unknown id gives an empty text.
    EXPECT_EQ(W().GetGroupTypeName(99), u"");
    // A known type id keeps its name.
    CCmdPacket again = FromServer("GROUP_TYPE_ITEM");
    again.PutAttribUL("typeid", 1);
    again.PutAttrib("typename", "Renamed");
    Push(again);
    Barrier();
    EXPECT_EQ(W().GetGroupTypeName(1), u"部门群");

    // Opening a group's window asks the chat manager with the bring-to-top flag.
    MarkChat();
    EXPECT_TRUE(W().OpenGroupMsgDlg(group));
    W().ShowGroupMsgDlg(group);
    // The window message has the same effect as the direct calls, while group 0 produces no event,
    // so four calls give three events.
    S().WindowMessage(talkhub::EM_OPEN_GROUP, group, 0);
    S().WindowMessage(talkhub::EM_OPEN_GROUP, 0, 0);  // ignored
    EXPECT_EQ(ChatSince(), (std::vector<std::pair<uint32_t, std::string>>{
                               {12, std::to_string(group)}, {12, std::to_string(group)}, {12, std::to_string(group)}}));
    // ChatSince does not show the flag, so it is read from the raw events. Only ShowGroupMsgDlg,
    // the second of the three, sets it to 1.
    std::vector<uint8_t> flags;
    for (auto& e : chat.Events())
        if (e.kind == CHATMSG_OPEN_GROUPMSGDLG) flags.push_back(e.flag);
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 1, 0}));
    // The settings dialog goes to the views, also on a chat window's request.
    tagGROUP_ITEM g;
    g.groupid = group;
    // Two roads to the same dialog, told apart by the editable flag: true is recorded as 1, false
    // as 0.
    W().ShowGroupSettingDlg(g, true);
    window->ShowGroupSettingDlg(g, false);
    EXPECT_TRUE(views.journal.Has("GroupSetting " + std::to_string(group) + " 1"));
    EXPECT_TRUE(views.journal.Has("GroupSetting " + std::to_string(group) + " 0"));
}

TEST_F(GroupTest, BadFramesLeaveTheStoreIntact) {
    std::list<tagGROUP_ITEM> before, after;
    Store().GetGroupItemList(0, before);
    size_t conn = 0;
    // Damaged frames cannot be made with Push, so they are written straight to the connection that
    // belongs to the user.
    ASSERT_TRUE(service.ConnOf(me.userid, conn));
    // A frame whose packet text is cut and one that is no packet are dropped; one far too
    // large ends the connection.
    CCmdPacket item = FromServer("GROUP_ITEM");
    item.PutAttrib("groupname", "Broken");
    const std::string bytes = msgserver::PacketBytes(item);
    // Half of a valid packet behind the leading zero byte: the start looks right and the text
    // breaks off.
    im.SendFrame(conn, std::string(1, '\0') + bytes.substr(0, bytes.size() / 2));
    im.SendFrame(conn, std::string(1, '\0') + "garbage without a packet");
    CCmdPacket huge = FromServer("GROUP_ITEM");
    // 4 << 20 is 4,194,304 characters for the name alone.
    huge.PutAttrib("groupname", std::string(4 << 20, 'x'));
    // The condition is never true, so this pumps for its whole time limit. A dropped frame gives
    // no sign to wait for.
    PumpUntil([] { return false; }, 300);
    // Has to come before the oversized frame, which ends the connection and leaves nothing for a
    // barrier to travel on.
    Barrier();  // the link still delivers
    im.SendFrame(conn, std::string(1, '\0') + msgserver::PacketBytes(huge));
    PumpUntil([] { return false; }, 300);
    Store().GetGroupItemList(0, after);
    // Equal sizes are needed before both lists are walked in step; b would otherwise run past the
    // end of before.
    ASSERT_EQ(after.size(), before.size());
    auto b = before.begin();
    for (auto& g : after) {
        EXPECT_EQ(g.groupid, b->groupid);
        EXPECT_EQ(g.groupname, b->groupname);
        ++b;
    }
}

}  // namespace
