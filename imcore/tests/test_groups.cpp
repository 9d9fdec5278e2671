// Temporary-group commands, join requests and answers, and work-group member changes of a
// signed-in module window: the picker is scripted, the member change recorded.
#include <QApplication>

#include "LangTexts.h"
#include "DlgAllGroup.h"
#include "SessionFixture.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImReceive.h"

using namespace thtest;
using talkhub::CIMCImpl;

namespace {

// Stands in for the member picker. A test sets the outcome in advance, and the double keeps how
// often it ran and how many members it was handed.
class ScriptedPicker : public talkhub::IWorkGroupPicker {
public:
    bool Choose(std::map<unsigned long, tagDEPART_ITEM>& departs, std::map<unsigned long, tagUserInfo>& users,
                talkhub::tagWorkGroupChoice& choice) override {
        ++runs;
        // Both sizes are taken before the cancel check, so they describe what the client passed
        // in, not what was chosen. A cancelled run still counts in runs and leaves choice
        // untouched.
        preDeparts = departs.size();
        preUsers = users.size();
        if (!ok) return false;
        choice = next;
        return true;
    }
    bool ok = true;
    int runs = 0;
    size_t preDeparts = 0, preUsers = 0;
    talkhub::tagWorkGroupChoice next;
};

// Takes the place of the real member change: it copies the computed differences and reports
// success, so a test can read exactly what would be added and removed.
class RecordingUpdater : public talkhub::IGroupMemberUpdater {
public:
    bool UpdateGroupMembers(std::vector<uint32_t>& addUsers, uint32_t groupid, std::vector<uint32_t>& removeUsers,
                            std::vector<uint32_t>& addDeparts, std::vector<uint32_t>& removeDeparts,
                            bool membersOnly) override {
        // The braces follow the field order of Call, where the group comes first, not the
        // parameter order, where it comes second. Most fields share one type, so a swapped pair
        // would still compile.
        calls.push_back({groupid, addUsers, removeUsers, addDeparts, removeDeparts, membersOnly});
        return true;
    }
    struct Call {
        uint32_t group;
        std::vector<uint32_t> addUsers, removeUsers, addDeparts, removeDeparts;
        bool membersOnly;
    };
    std::vector<Call> calls;
};

// Collects join pop-ups instead of showing them. Requests and answers land in the same list, in
// order of arrival, and are told apart by their request flag.
class JoinViews : public talkhub::IReceiveViews {
public:
    void ShowJoinGroup(const talkhub::tagJoinGroupPopup& p) override { popups.push_back(p); }
    std::vector<talkhub::tagJoinGroupPopup> popups;
};

class GroupsTest : public SessionFixture {
protected:
    // Signs in, then puts the three doubles in place and aims group at the first group of the test
    // organisation. A test that needs the module's own views must not call this, because the
    // pop-ups would go to joins.
    void SignInNow() {
        RecordHost();
        SignInOnStore();
        C().SetWorkGroupPicker(&picker);
        C().SetMemberUpdater(&updater);
        window->Waiting().SetViews(&joins);
        group.groupid = org.groups[0].id;
        group.groupname = org.groups[0].name;
    }
    CIMCImpl& C() { return window->ImClient(); }
    tagUserInfo U(size_t i) { return org.users[i].info; }
    tagDEPART_ITEM D(size_t i) {
        tagDEPART_ITEM d;
        d.departmentid = org.departs[i].id;
        return d;
    }
    tagGROUP_MEMBER_ITEM MemberUser(size_t i) {
        tagGROUP_MEMBER_ITEM m;
        m.groupid = group.groupid;
        m.userinfo = U(i);
        m.userid = U(i).userid;
        return m;
    }
    // A department is a member item too: type 1 marks it, and userid then holds the department id.
    // MemberUser leaves type at its default.
    tagGROUP_MEMBER_ITEM MemberDepart(size_t i) {
        tagGROUP_MEMBER_ITEM m;
        m.groupid = group.groupid;
        m.type = 1;
        m.userid = org.departs[i].id;
        return m;
    }
    // Scripts the next picker result by index into the test organisation. The old choice is reset
    // first, so nothing carries over from an earlier call; picker.ok is not touched.
    void Choose(std::vector<size_t> users, std::vector<size_t> departs, bool membersOnly = false) {
        picker.next = {};
        for (size_t i : users) picker.next.users.push_back(U(i));
        for (size_t i : departs) picker.next.departs.push_back(D(i));
        picker.next.membersOnly = membersOnly;
    }
    // Builds the server's answer to a count request. The requestid is the group id, just as in the
    // request the client sends, so the department list is needed as well to tell two requests for
    // one group apart.
    CCmdPacket Reply(uint32_t requestid, uint32_t usercount, const std::string& list) {
        CCmdPacket p("XNS_GROUP", "GET_DEPART_USER_COUNT", 0, me.userid);
        p.PutAttribUL("requestid", requestid);
        p.PutAttribUL("usercount", usercount);
        p.PutAttrib("departlist", list);
        return p;
    }
    std::string DepartList(std::vector<size_t> departs) {
        std::string s;
        // The comma goes in front of each id but the first, so ids 7 and 9 give "7,9" and no
        // departments give an empty string.
        for (size_t i : departs) s += (s.empty() ? "" : ",") + std::to_string(org.departs[i].id);
        return s;
    }
    // Counts the message boxes journalled so far. The journal keeps growing, so callers compare
    // with an earlier count.
    size_t Boxes() { return views.journal.Starting("MessageBox").size(); }

    tagGROUP_ITEM group;
    ScriptedPicker picker;
    RecordingUpdater updater;
    JoinViews joins;
};

// The limit is applied twice: at the choice each department counts as one, and at the reply the
// real number of department users takes its place.
TEST_F(GroupsTest, MemberLimitAtTheChoiceAndAtTheReply) {
    LangTexts lang({{"im.msg.limit", "At most %d members."}, {"talkhub.group.memberlimit", "Too many users."}});
    SignInNow();
    const std::list<tagGROUP_MEMBER_ITEM> members{MemberUser(0), MemberUser(1)};
    host.SetPermission(1062, 5);

    // Three users and three departments: refused at once, nothing asked.
    Choose({0, 1, 2}, {1, 2, 3});
    // Three users plus three departments make 6, over the limit of 5; the next choice makes
    // exactly 5 and passes.
    C().ChooseUsersForWorkGroup(members, group);
    EXPECT_TRUE(views.journal.Has("MessageBox At most 5 members. QZ"));
    EXPECT_TRUE(C().PendingMemberRequests().empty());

    // Three and two: the server is asked.
    Choose({0, 1, 2}, {1, 2});
    C().ChooseUsersForWorkGroup(members, group);
    ASSERT_EQ(C().PendingMemberRequests().size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return Sent("GET_DEPART_USER_COUNT").size() == 1; }));
    const CCmdPacket ask = Sent("GET_DEPART_USER_COUNT")[0];
    EXPECT_EQ(ask.GetAttribUL("requestid"), group.groupid);
    EXPECT_EQ(ask.GetAttrib("departlist"), DepartList({1, 2}));
    // The server's own answer arrives through the group manager.
    ASSERT_TRUE(PumpUntil([&] { return C().PendingMemberRequests().empty(); }));

    // The replies by the same rule: more than the limit is refused, exactly the limit is not.
    struct Row {
        uint32_t usercount;
        bool accepted;
    };
    // With three users chosen and a limit of 5, a reply of 3 makes 6 and is refused, 2 makes 5 and
    // passes, and 0 leaves 3.
    for (const Row& r : {Row{3, false}, Row{2, true}, Row{0, true}}) {
        SCOPED_TRACE(r.usercount);
        updater.calls.clear();
        const size_t boxes = Boxes();
        C().ChooseUsersForWorkGroup(members, group);
        ASSERT_EQ(C().PendingMemberRequests().size(), 1u);
        // The reply is handed over directly, without pumping for the server's own answer. Accepted
        // or refused, it uses up the pending request.
        EXPECT_EQ(C().OnDepartUserCount(Reply(group.groupid, r.usercount, DepartList({1, 2}))), r.accepted);
        EXPECT_TRUE(C().PendingMemberRequests().empty());
        EXPECT_EQ(updater.calls.size(), r.accepted ? 1u : 0u);
        EXPECT_EQ(Boxes(), boxes + (r.accepted ? 0 : 1));
        if (!r.accepted) {
            EXPECT_TRUE(views.journal.Has("MessageBox Too many users. QZ"));
        }
    }
    const auto& call = updater.calls.back();
    EXPECT_EQ(call.group, group.groupid);
    // Users 0 and 1 are members already, so of the three chosen only user 2 counts as added.
    EXPECT_EQ(call.addUsers, std::vector<uint32_t>{U(2).userid});
    EXPECT_TRUE(call.removeUsers.empty());
    EXPECT_EQ(call.addDeparts, (std::vector<uint32_t>{org.departs[1].id, org.departs[2].id}));

    // Limit 0 checks nothing at either step; a cancelled picker asks nothing.
    host.SetPermission(1062, 0);
    // Seven users and five departments, then a reply of 500, would both break the earlier limit of
    // 5.
    Choose({0, 1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5});
    C().ChooseUsersForWorkGroup(members, group);
    EXPECT_TRUE(C().OnDepartUserCount(Reply(group.groupid, 500, DepartList({1, 2, 3, 4, 5}))));
    picker.ok = false;
    C().ChooseUsersForWorkGroup(members, group);
    EXPECT_TRUE(C().PendingMemberRequests().empty());
    // Nothing for group 0 or without members.
    const int runs = picker.runs;
    tagGROUP_ITEM none;
    C().ChooseUsersForWorkGroup(members, none);
    C().ChooseUsersForWorkGroup({}, group);
    EXPECT_EQ(picker.runs, runs);
}

// Two requests for the same group are open at once, and each reply must find its own by group id
// and department list together.
TEST_F(GroupsTest, RepliesAreMatchedByGroupAndDepartmentList) {
    SignInNow();
    const std::list<tagGROUP_MEMBER_ITEM> members{MemberUser(0), MemberUser(1), MemberDepart(1)};
    Choose({0}, {2}, true);
    C().ChooseUsersForWorkGroup(members, group);
    EXPECT_EQ(picker.preUsers, 2u);
    EXPECT_EQ(picker.preDeparts, 1u);
    // This overwrites the scripted choice while the first request is still open. The first must
    // therefore keep its own users, departments and membersOnly flag, which the checks on calls[1]
    // confirm.
    Choose({0, 1}, {1, 3});
    C().ChooseUsersForWorkGroup(members, group);
    ASSERT_EQ(C().PendingMemberRequests().size(), 2u);

    // An unmatched reply is ignored: no change for group 0, both requests stay.
    EXPECT_FALSE(C().OnDepartUserCount(Reply(0, 1, "")));
    // The group is right, but no open request has departments 2 and 3, so the group id alone is
    // not enough for a match.
    EXPECT_FALSE(C().OnDepartUserCount(Reply(group.groupid, 1, DepartList({2, 3}))));
    EXPECT_TRUE(updater.calls.empty());
    EXPECT_EQ(C().PendingMemberRequests().size(), 2u);

    // The second request's answer first.
    EXPECT_TRUE(C().OnDepartUserCount(Reply(group.groupid, 4, DepartList({1, 3}))));
    EXPECT_TRUE(C().OnDepartUserCount(Reply(group.groupid, 4, DepartList({2}))));
    ASSERT_EQ(updater.calls.size(), 2u);
    EXPECT_EQ(updater.calls[0].addDeparts, std::vector<uint32_t>{org.departs[3].id});
    EXPECT_TRUE(updater.calls[0].removeDeparts.empty());
    EXPECT_FALSE(updater.calls[0].membersOnly);
    // The first request chose user 0 and department 2 where users 0 and 1 and department 1 were
    // members, so user 1 and department 1 go and department 2 comes.
    EXPECT_EQ(updater.calls[1].removeUsers, std::vector<uint32_t>{U(1).userid});
    EXPECT_EQ(updater.calls[1].addDeparts, std::vector<uint32_t>{org.departs[2].id});
    EXPECT_EQ(updater.calls[1].removeDeparts, std::vector<uint32_t>{org.departs[1].id});
    EXPECT_TRUE(updater.calls[1].membersOnly);
    // The same reply again matches nothing.
    EXPECT_FALSE(C().OnDepartUserCount(Reply(group.groupid, 4, DepartList({2}))));
}

// Even a choice without departments takes the round trip to the server, because the member change
// is only carried out when the reply comes in.
TEST_F(GroupsTest, RemovalWithoutDepartmentsStillAsksAndIsCarriedOut) {
    SignInNow();
    C().SetMemberUpdater(nullptr);  // the group manager's own request
    const std::list<tagGROUP_MEMBER_ITEM> members{MemberUser(0), MemberUser(1)};
    // User 1 is left out of the choice, which makes this a pure removal.
    Choose({0}, {});
    C().ChooseUsersForWorkGroup(members, group);
    ASSERT_TRUE(PumpUntil([&] { return Sent("GET_DEPART_USER_COUNT").size() == 1; }));
    const CCmdPacket ask = Sent("GET_DEPART_USER_COUNT")[0];
    // Checked apart from the value, so that an attribute sent empty is not confused with one left
    // out.
    EXPECT_TRUE(ask.HasAttrib("departlist"));
    EXPECT_EQ(ask.GetAttrib("departlist"), "");
    // The server's answer carries the removal out.
    ASSERT_TRUE(PumpUntil([&] { return Sent("DELETE_GROUP_MEMBER").size() == 1; }));
    EXPECT_TRUE(C().PendingMemberRequests().empty());
}

// Joining writes plain decimal ids up to the largest 32-bit value. Splitting keeps the order and
// drops each piece that is not a whole valid id, without giving up on the rest.
TEST_F(GroupsTest, IdListsJoinAndSplit) {
    EXPECT_EQ(CIMCImpl::JoinIdList({}), u"");
    EXPECT_EQ(CIMCImpl::JoinIdList({5}), u"5");
    EXPECT_EQ(CIMCImpl::JoinIdList({5, 7, 4294967295u}), u"5,7,4294967295");
    struct Row {
        std::u16string text;
        std::vector<uint32_t> ids;
    };
    for (const Row& r : std::vector<Row>{{u"", {}},
                                         {u"5", {5}},
                                         {u"5,7", {5, 7}},
                                         {u"5,", {5}},
                                         {u",5,,7,", {5, 7}},
                                         {u"x,5,7y,-3,8", {5, 8}},
                                         {u"99999999999,6", {6}},
                                         {u"4294967296,1", {1}}}) {
        SCOPED_TRACE(QString::fromStdU16String(r.text).toStdString());
        EXPECT_EQ(CIMCImpl::SplitIdList(r.text), r.ids);
    }
}

// Covers both directions: requests pushed by the server wait until the unread items are shown,
// while an answer handed to the client pops up at once.
TEST_F(GroupsTest, JoinRequestsEachGetAPopUpAndTheAnswerGoesOut) {
    SignInNow();
    const uint32_t applicant = U(3).userid;
    // The two packets are identical on purpose: equal requests must not be merged into one waiting
    // item.
    for (int i = 0; i < 2; ++i) {
        CCmdPacket join("XNS_GROUP", "JOIN_GROUP", applicant, me.userid);
        join.PutAttribUL("groupid", group.groupid);
        join.PutAttribUL("userid", applicant);
        ASSERT_TRUE(service.PushTo(me.userid, join));
    }
    ASSERT_TRUE(PumpUntil([&] { return window->Waiting().Items().size() == 2; }));
    S().WindowMessage(talkhub::WM_IM_SHOWUNREAD, 0, 0);
    ASSERT_EQ(joins.popups.size(), 2u);
    for (auto& p : joins.popups) {
        EXPECT_TRUE(p.request);
        EXPECT_EQ(p.applicant, applicant);
        EXPECT_EQ(p.group, group.groupid);
        EXPECT_EQ(QString::fromStdU16String(p.userName).toStdString(), U(3).realname);
        EXPECT_EQ(QString::fromStdU16String(p.groupName).toStdString(), group.groupname);
    }
    CCmdPacket answer("XNS_GROUP", "JOIN_GROUP_ACK", applicant, me.userid);
    answer.PutAttribUL("groupid", group.groupid);
    answer.PutAttribUL("rec", 1);
    C().OnJoinGroupCmd(answer);
    // No unread message was sent this time, so the third pop-up came straight from the call above.
    ASSERT_EQ(joins.popups.size(), 3u);
    EXPECT_FALSE(joins.popups[2].request);
    EXPECT_EQ(joins.popups[2].rec, 1u);

    EXPECT_TRUE(C().SendJoinGroupAck(applicant, group.groupid, 1));
    ASSERT_TRUE(PumpUntil([&] { return Sent("JOIN_GROUP_ACK").size() == 1; }));
    const CCmdPacket ack = Sent("JOIN_GROUP_ACK")[0];
    EXPECT_EQ(ack.GetAttribUL("userid"), applicant);
    EXPECT_EQ(ack.GetAttribUL("groupid"), group.groupid);
    EXPECT_EQ(ack.GetAttribUL("rec"), 1u);
    EXPECT_EQ(ack.GetAttribUL("msgid"), 4025u);
    EXPECT_EQ(ack.GetFromUID(), me.userid);
}

// Six known commands each reach the chat manager as one event carrying the packet; an unknown one
// is dropped without an event.
TEST_F(GroupsTest, TemporaryGroupCommandsGoToTheChatManager) {
    SignInNow();
    for (const char* cmd : {"CREATE_TEMP_GROUP", "GET_TEMP_GROUP_MEMBER", "JOIN_TEMP_GROUP", "EXIT_TEMP_GROUP",
                            "GET_TEMP_GROUP_MEMBER_FINISH", "EDIT_GROUP_NAME", "SOMETHING_ELSE"}) {
        SCOPED_TRACE(cmd);
        const auto before = chat.Events().size();
        CCmdPacket p("XNS_IM", cmd, U(3).userid, me.userid);
        C().OnTempGroupCmd(p);
        const auto events = chat.Events();
        if (std::string(cmd) == "SOMETHING_ELSE") {
            EXPECT_EQ(events.size(), before);
        } else {
            ASSERT_EQ(events.size(), before + 1);
            EXPECT_EQ(events.back().kind, uint32_t(CHATMSG_TEMPGROUP_CMDPACKET));
            EXPECT_EQ(chat.Packets().back().GetCmd(), cmd);
        }
    }
    // None of these commands may leave a waiting item behind, unlike the join requests pushed by
    // the server.
    EXPECT_TRUE(window->Waiting().Items().empty());

    // A new temporary group for a list of users; a packet forwarded to the server.
    EXPECT_TRUE(C().OpenTempGroupDlgMsg({U(3).userid, U(4).userid}));
    EXPECT_EQ(ChatEvents(CHATMSG_CREATE_TEMPGROUP), 1u);
    CCmdPacket fwd("XNS_GROUP", "FORWARDED_THING", me.userid, 0);
    fwd.PutAttribUL("groupid", group.groupid);
    C().ForwardCmdPacket(fwd);
    EXPECT_TRUE(PumpUntil([&] { return Sent("FORWARDED_THING").size() == 1; }));
}

// Runs the join request through the real dialog, so sign-in is done step by step here and the
// recording views are never set.
TEST_F(GroupsTest, TheModulesOwnViewsShowTheJoinPopUpAndItsAnswerGoesOut) {
    RecordHost();
    SignInOnStore();
    group.groupid = org.groups[0].id;
    const uint32_t applicant = U(3).userid;
    // Searches the application's top-level widgets afresh on each call, and skips hidden ones so
    // that a dialog already closed is not counted.
    auto popups = [] {
        std::vector<talkhub::org::CDlgJoinGroup*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<talkhub::org::CDlgJoinGroup*>(w); d && d->isVisible()) out.push_back(d);
        return out;
    };
    CCmdPacket join("XNS_GROUP", "JOIN_GROUP", applicant, me.userid);
    join.PutAttribUL("groupid", group.groupid);
    // The applicant is given as fromuid here, where the pushed requests of the other join test use
    // userid.
    join.PutAttribUL("fromuid", applicant);
    C().OnJoinGroupCmd(join);
    ASSERT_EQ(popups().size(), 1u);
    // Calls the dialog's agree handler directly in place of a click; the acknowledgement it sends
    // must carry rec 1.
    popups()[0]->OnAgree();
    ASSERT_TRUE(PumpUntil([&] { return Sent("JOIN_GROUP_ACK").size() == 1; }));
    EXPECT_EQ(Sent("JOIN_GROUP_ACK")[0].GetAttribUL("rec"), 1u);
    // Closes whatever is still visible, so that no dialog is left to be counted later. The list is
    // built once before the loop, so closing a dialog does not disturb the iteration.
    for (auto* d : popups()) d->close();
}

}  // namespace
