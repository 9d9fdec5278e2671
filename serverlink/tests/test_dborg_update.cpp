// Organisation updates from the server: upserts, visibility, time stamps and the download
// bracket with its own connection and rollback.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "OrgTestSupport.h"

namespace {

using D = orgtest::StoreOnFreshFiles::DepartRow;
using U = orgtest::StoreOnFreshFiles::UserRow;

// Builds a packet from two attribute lists: numbers go in through PutAttribUL and texts through
// PutAttrib. Attributes such as valid, virtualflag, default and type have no list here; the tests
// add them with PutAttribUC on the returned packet.
CCmdPacket Packet(std::initializer_list<std::pair<const char*, uint32_t>> numbers,
                  std::initializer_list<std::pair<const char*, const char*>> texts = {}) {
    CCmdPacket p;
    for (const auto& [key, value] : numbers) p.PutAttribUL(key, value);
    for (const auto& [key, value] : texts) p.PutAttrib(key, value);
    return p;
}

// Account and mobile are derived from the id, so different ids do not collide on either: id 10
// gives acc10 and 13910. Equal arguments give equal records, which the test of unchanged writes
// relies on. The password is not empty, so a store that saved it would be caught.
tagUserInfo User(uint32_t id, const char* name, uint8_t status = 0) {
    tagUserInfo u;
    u.userid = id;
    u.account = std::string("acc") + std::to_string(id);
    u.realname = name;
    u.password = "secret";
    u.status = status;
    u.mobile = "139" + std::to_string(id);
    return u;
}

// GoogleTest builds a new fixture object for each test, so each has its own env and store. Tests
// write through Store() and mostly read back through Scalar with plain SQL, which checks the rows
// without relying on the store's own readers. Scalar also stays outside an open download bracket:
// it sees the bracket's rows only after the commit.
class OrgUpdateTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to
    // dereference env.store after a failed setup.
    void SetUp() override { ASSERT_TRUE(env.ok); }
    CDBManager& Store() { return *env.store; }
    int64_t Scalar(const std::string& sql, const CDBParams& values = {}) { return env.Scalar(sql, values); }
    orgtest::StoreOnFreshFiles env;
};

TEST_F(OrgUpdateTest, UserUpsertKeepsPresenceAndNeverStoresThePassword) {
    ASSERT_TRUE(Store().UpdateUserItem(User(10, "Ann", 0)));
    EXPECT_EQ(Scalar("SELECT status FROM user_info WHERE userid = 10;"), 4) << "a new user starts offline";
    EXPECT_EQ(Scalar("SELECT visible FROM user_info WHERE userid = 10;"), 1);
    EXPECT_EQ(Scalar("SELECT updatelevel2 FROM user_info WHERE userid = 10;"), 1);
    // Presence 2 differs both from the initial 4 and from the 0 that the next record carries, so
    // reading 2 afterwards can only mean that the upsert left the column alone.
    ASSERT_TRUE(Store().UpdateUserStatus(10, 2));
    // Both columns are forced to 0 to tell them apart: the next upsert has to bring visible back
    // to 1 and leave state at 0.
    ASSERT_TRUE(env.Sql("UPDATE user_info SET visible = 0, state = 0 WHERE userid = 10;"));
    tagUserInfo changed = User(10, "Ann Lind", 0);
    changed.pinyinname = "annlind";
    ASSERT_TRUE(Store().UpdateUserItem(changed));
    tagUserInfo stored;
    ASSERT_TRUE(Store().GetUserInfo(10, stored, false));
    EXPECT_EQ(stored.realname, "Ann Lind");
    EXPECT_EQ(stored.status, 2) << "a known user's presence is left";
    EXPECT_EQ(stored.state, 0) << "the state column is never written";
    EXPECT_EQ(Scalar("SELECT visible FROM user_info WHERE userid = 10;"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_info WHERE password <> '';"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_info;"), 1);

    ASSERT_TRUE(Store().UpdateUserItem(User(11, "Bo")));
    // From here user 10 is the local user. The reset to 3 has to move user 11 from 4 to 3 and pass
    // over user 10, who stays at 2.
    env.SignIn(10);
    EXPECT_TRUE(Store().ResetAllUserStatus(3));
    EXPECT_EQ(Scalar("SELECT status FROM user_info WHERE userid = 10;"), 2) << "not the local user";
    EXPECT_EQ(Scalar("SELECT status FROM user_info WHERE userid = 11;"), 3);
    EXPECT_TRUE(Store().UpdateUserVisible(11, 0));
    EXPECT_EQ(Scalar("SELECT visible FROM user_info WHERE userid = 11;"), 0);
}

TEST_F(OrgUpdateTest, PresenceWritesOnlyTheRowsWhoseStatusChanges) {
    for (uint32_t id : {10u, 11u, 12u}) ASSERT_TRUE(Store().UpdateUserItem(User(id, "Someone")));
    env.SignIn(10);
    // Every write of a presence leaves its user's id behind.
    ASSERT_TRUE(env.Sql("CREATE TABLE written (userid INTEGER);"));
    // An UPDATE OF trigger fires when a statement sets the column, even to the value it already
    // has. The count therefore shows rows written, not values changed, and a redundant update
    // would be noticed. It is created after the three upserts, so those leave nothing in the
    // table.
    ASSERT_TRUE(env.Sql("CREATE TRIGGER note_written AFTER UPDATE OF status ON user_info "
                        "BEGIN INSERT INTO written VALUES (new.userid); END;"));
    const auto writes = [&] { return Scalar("SELECT COUNT(*) FROM written;"); };
    ASSERT_TRUE(Store().UpdateUserStatus(11, 4)) << "offline already";
    EXPECT_EQ(writes(), 0);
    ASSERT_TRUE(Store().UpdateUserStatus(11, 1));
    // The first call moves user 11 from 4 to 1, the second finds 1 already there, so one write is
    // counted.
    ASSERT_TRUE(Store().UpdateUserStatus(11, 1));
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(Scalar("SELECT status FROM user_info WHERE userid = 11;"), 1);
    // A user without a presence yet takes one.
    ASSERT_TRUE(env.Sql("UPDATE user_info SET status = NULL WHERE userid = 12;"));
    ASSERT_TRUE(Store().UpdateUserStatus(12, 4));
    EXPECT_EQ(Scalar("SELECT status FROM user_info WHERE userid = 12;"), 4);
    EXPECT_EQ(writes(), 3);
    // The reset writes only the users not offline (and never the own one).
    ASSERT_TRUE(Store().UpdateUserStatus(10, 2));
    // The count has to start from zero again, because the presence of user 10 just added a row.
    // Now 10 is at 2, 11 at 1 and 12 at 4. A reset to 4 may write only user 11: 10 is signed in
    // and 12 is there already. That leaves two rows at 4.
    ASSERT_TRUE(env.Sql("DELETE FROM written;"));
    ASSERT_TRUE(Store().ResetAllUserStatus(4));
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(Scalar("SELECT userid FROM written;"), 11);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_info WHERE status = 4;"), 2);
    EXPECT_EQ(Scalar("SELECT status FROM user_info WHERE userid = 10;"), 2);
}

TEST_F(OrgUpdateTest, DepartmentUpserts) {
    CCmdPacket p = Packet({{"departid", 5}, {"parentid", 1}, {"sortid", 9}, {"realdepartid", 17}, {"updatetime", 300}},
                          {{"departname", "Team"}, {"postcode", "12345"}});
    // The packet names realdepartid 17, but with virtualflag 0 the row has to hold the
    // department's own id, 5. The same packet sent with virtualflag 1 further down has to give 17.
    p.PutAttribUC("virtualflag", 0);
    p.PutAttribUC("valid", 1);
    ASSERT_TRUE(Store().UpdateDepartItem(p));
    tagDEPART_ITEM item;
    ASSERT_TRUE(Store().GetDepartItem(5, item));
    EXPECT_EQ(item.realdepartmentid, 5u) << "a plain department stands for itself";
    EXPECT_EQ(item.updatetime, 300u);
    EXPECT_EQ(item.postalcode, "12345");
    EXPECT_EQ(Scalar("SELECT sortid FROM department_info WHERE departmentid = 5;"), 9);

    // The packet is reused, so putting an attribute again has to replace its earlier value. The
    // stamp of 0 must not overwrite 300, while the new name and flag in the same packet are
    // stored.
    p.PutAttribUL("updatetime", 0);
    p.PutAttrib("departname", "Team 2");
    p.PutAttribUC("virtualflag", 1);
    ASSERT_TRUE(Store().UpdateDepartItem(p));
    ASSERT_TRUE(Store().GetDepartItem(5, item));
    EXPECT_EQ(item.departmentname, "Team 2");
    EXPECT_EQ(item.updatetime, 300u) << "a zero time stamp keeps the stored one";
    EXPECT_EQ(item.virtualflag, 1);
    EXPECT_EQ(item.realdepartmentid, 17u);
    // This packet has neither a time stamp nor flags. The upsert still succeeds, and since there
    // is no older stamp to keep, the row gets 0.
    CCmdPacket fresh = Packet({{"departid", 6}}, {{"departname", "New"}});
    ASSERT_TRUE(Store().UpdateDepartItem(fresh));
    EXPECT_EQ(Scalar("SELECT updatetime FROM department_info WHERE departmentid = 6;"), 0);

    // Memberships: the default flag is part of the key.
    CCmdPacket m = Packet({{"departid", 5}, {"userid", 10}, {"sortid", 3}});
    m.PutAttribUC("default", 0);
    m.PutAttribUC("valid", 1);
    ASSERT_TRUE(Store().UpdateDepartMemberItem(m));
    // The sort number is not part of the key, so going from 3 to 4 rewrites the one row. Changing
    // the default flag below gives a second row for the same user and department.
    m.PutAttribUL("sortid", 4);
    ASSERT_TRUE(Store().UpdateDepartMemberItem(m));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM department_member;"), 1);
    EXPECT_EQ(Scalar("SELECT sortid FROM department_member;"), 4);
    m.PutAttribUC("default", 1);
    ASSERT_TRUE(Store().UpdateDepartMemberItem(m));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM department_member WHERE userid = 10;"), 2);

    CCmdPacket r = Packet({{"departid", 5}, {"visibledepartid", 6}, {"updatetime", 8}});
    r.PutAttribUC("valid", 1);
    ASSERT_TRUE(Store().UpdateDepartRelationship(r));
    // An invalid relationship is not deleted: the row stays and its state becomes 0, so the count
    // is still 1.
    r.PutAttribUC("valid", 0);
    ASSERT_TRUE(Store().UpdateDepartRelationship(r));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM department_relationship;"), 1);
    EXPECT_EQ(Scalar("SELECT state FROM department_relationship;"), 0);
}

// Rows the trees show count as written only where they change: a department or a user sent
// again as stored leaves the count, its time stamp still written aside; presence, the root
// list and the download stamps never count.
TEST_F(OrgUpdateTest, TreeWritesCountOnlyTheRowsThatChange) {
    CCmdPacket d = Packet({{"departid", 5}, {"parentid", 1}, {"sortid", 9}, {"updatetime", 300}},
                          {{"departname", "Team"}, {"postcode", "12345"}});
    d.PutAttribUC("virtualflag", 0);
    d.PutAttribUC("valid", 1);
    ASSERT_TRUE(Store().UpdateDepartItem(d));
    ASSERT_TRUE(Store().UpdateUserItem(User(10, "Ann")));
    env.SignIn(10);
    // The baseline is taken after the first inserts, so the checks do not depend on how many
    // writes the setup counted.
    uint64_t before = Store().OrgTreeWrites();
    // Only the time stamp differs from the stored row. It has to be written without raising the
    // count.
    d.PutAttribUL("updatetime", 400);
    ASSERT_TRUE(Store().UpdateDepartItem(d));
    ASSERT_TRUE(Store().UpdateUserItem(User(10, "Ann")));
    ASSERT_TRUE(Store().UpdateUserStatus(10, 2));
    ASSERT_TRUE(Store().ResetAllUserStatus(4));
    ASSERT_TRUE(Store().ClearRootDepart());
    ASSERT_TRUE(Store().InsertRootDepart(5));
    // This puts the stamp of department 5 back from 400 to 0. The same packet sent again below
    // must restore 400, which shows that the stamp is written even when the rest of the row is
    // unchanged.
    ASSERT_TRUE(Store().ResetAllDepartUpdateTime());
    // The first call creates the stamp's row and the second updates it, so both paths are shown
    // not to count.
    ASSERT_TRUE(Store().UpdateTimeStamp(0, 0, 77));
    ASSERT_TRUE(Store().UpdateTimeStamp(0, 0, 78));
    EXPECT_EQ(Store().OrgTreeWrites(), before);
    EXPECT_EQ(Scalar("SELECT updatetime FROM department_info WHERE departmentid = 5;"), 0);
    ASSERT_TRUE(Store().UpdateDepartItem(d));
    EXPECT_EQ(Scalar("SELECT updatetime FROM department_info WHERE departmentid = 5;"), 400);
    unsigned long stamp = 0;
    ASSERT_TRUE(Store().GetTimeStamp(0, 0, &stamp));
    EXPECT_EQ(stamp, 78u);
    EXPECT_EQ(Store().OrgTreeWrites(), before);

    // A changed name, a changed user, a new member: each counts and is stored.
    d.PutAttrib("departname", "Team 2");
    ASSERT_TRUE(Store().UpdateDepartItem(d));
    // The increment moves the baseline on by exactly one, so the check fails if the change was not
    // counted and also if it was counted twice.
    EXPECT_EQ(Store().OrgTreeWrites(), ++before);
    tagDEPART_ITEM item;
    ASSERT_TRUE(Store().GetDepartItem(5, item));
    EXPECT_EQ(item.departmentname, "Team 2");
    ASSERT_TRUE(Store().UpdateUserItem(User(10, "Ann Lind")));
    EXPECT_EQ(Store().OrgTreeWrites(), ++before);
    tagUserInfo user;
    ASSERT_TRUE(Store().GetUserInfo(10, user, false));
    EXPECT_EQ(user.realname, "Ann Lind");
    CCmdPacket m = Packet({{"departid", 5}, {"userid", 10}, {"sortid", 3}});
    m.PutAttribUC("default", 1);
    m.PutAttribUC("valid", 1);
    ASSERT_TRUE(Store().UpdateDepartMemberItem(m));
    EXPECT_EQ(Store().OrgTreeWrites(), ++before);
}

TEST_F(OrgUpdateTest, DefaultDepartments) {
    ASSERT_TRUE(Store().UpdateUserDepartId(10, 5));
    // Repeating the call must not add a row: the user keeps one active default membership.
    ASSERT_TRUE(Store().UpdateUserDepartId(10, 5));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM department_member WHERE userid = 10 AND isdefault = 1 AND state = 1;"), 1);

    // User 11 has no membership at all. This method only moves an existing default row, so it
    // answers false and inserts nothing, whereas UpdateUserDepartId above created the row it
    // needed.
    tagUserInfo user;
    user.userid = 11;
    user.departid = 7;
    EXPECT_FALSE(Store().UpdateLocalDefaultDepartEx(user)) << "no default row to move";
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM department_member WHERE userid = 11;"), 0);
    user.userid = 10;
    EXPECT_TRUE(Store().UpdateLocalDefaultDepartEx(user));
    EXPECT_EQ(Scalar("SELECT departmentid FROM department_member WHERE userid = 10 AND isdefault = 1;"), 7);
    // Two default rows become one row in the new department.
    ASSERT_TRUE(env.AddMember(8, 10, 1));
    user.departid = 9;
    EXPECT_TRUE(Store().UpdateLocalDefaultDepartEx(user));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM department_member WHERE userid = 10;"), 1);
    EXPECT_EQ(Scalar("SELECT departmentid FROM department_member WHERE userid = 10;"), 9);
}

TEST_F(OrgUpdateTest, RootDepartmentsAreCopiedOnce) {
    EXPECT_TRUE(Store().InsertRootDepart(1)) << "nothing to copy yet, still true";
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM department_root;"), 0);
    ASSERT_TRUE(env.AddDepart(D(1, 0).Name("Company")));
    EXPECT_TRUE(Store().InsertRootDepart(1));
    // The root list holds a copy of the department row. After the rename, inserting the root again
    // has to replace that copy: still one row, now with the new name.
    ASSERT_TRUE(env.Sql("UPDATE department_info SET departmentname = 'Company AB' WHERE departmentid = 1;"));
    EXPECT_TRUE(Store().InsertRootDepart(1));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM department_root;"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM department_root WHERE departmentname = 'Company AB';"), 1);
    std::list<uint32_t> roots;
    EXPECT_TRUE(Store().GetRootDepartIDList(roots));
    EXPECT_EQ(roots.size(), 1u);
    EXPECT_TRUE(Store().ClearRootDepart());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM department_root;"), 0);

    // Clearing the roots left department_info alone, so there is still a row to stamp with 55. A
    // maximum of 0 afterwards shows that no positive stamp survived the reset.
    ASSERT_TRUE(env.Sql("UPDATE department_info SET updatetime = 55;"));
    EXPECT_TRUE(Store().ResetAllDepartUpdateTime());
    EXPECT_EQ(Scalar("SELECT MAX(updatetime) FROM department_info;"), 0);
}

TEST_F(OrgUpdateTest, GroupUpserts) {
    CCmdPacket g = Packet({{"groupid", 60}, {"groupcreator", 10}, {"grouptype", 2}, {"grouptime", 40},
                           {"updatetime", 41}, {"domainid", 3}},
                          {{"groupname", "Crew"}, {"grouptheme", "theme"}, {"groupbulletin", "hello"}});
    g.PutAttribUC("valid", 1);
    g.PutAttribUC("groupmode", 2);
    ASSERT_TRUE(Store().UpdateGroupItem(g));
    // As with departments, a zero stamp keeps the stored 41 while the new name is written. The
    // creation time stays at the 40 sent as grouptime, and grouptheme is read back as groupmemo.
    g.PutAttribUL("updatetime", 0);
    g.PutAttrib("groupname", "Crew 2");
    ASSERT_TRUE(Store().UpdateGroupItem(g));
    tagGROUP_ITEM item;
    ASSERT_TRUE(Store().GetGroupInfo(60, item));
    EXPECT_EQ(item.groupname, "Crew 2");
    EXPECT_EQ(item.groupmemo, "theme");
    EXPECT_EQ(Scalar("SELECT updatetime FROM group_info WHERE groupid = 60;"), 41);
    EXPECT_EQ(Scalar("SELECT createtime FROM group_info WHERE groupid = 60;"), 40);

    EXPECT_TRUE(Store().UpdateGroupUpdatetime(60, 99));
    EXPECT_EQ(Scalar("SELECT updatetime FROM group_info WHERE groupid = 60;"), 99);
    // A missing group is reported as false here, while DeleteGroup at the end answers true for the
    // same missing id.
    EXPECT_FALSE(Store().UpdateGroupUpdatetime(61, 99)) << "no such group";

    // Members: the type is part of the key; a known member changes on all its rows.
    CCmdPacket m = Packet({{"groupid", 60}, {"userid", 10}, {"updatetime", 5}}, {{"membertype", "manager"}});
    m.PutAttribUC("valid", 1);
    m.PutAttribUC("type", 0);
    ASSERT_TRUE(Store().UpdateGroupMemberItem(m));
    m.PutAttribUC("type", 1);
    ASSERT_TRUE(Store().UpdateGroupMemberItem(m));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM group_member WHERE groupid = 60 AND userid = 10;"), 2);
    m.PutAttrib("membertype", "creator");
    // The packet carries type 0, yet the new role must also reach the type 1 row: both rows read
    // creator afterwards.
    m.PutAttribUC("type", 0);
    ASSERT_TRUE(Store().UpdateGroupMemberItem(m));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM group_member WHERE userrole = 'creator';"), 2);

    // Removing a member only sets state to 0 on both of the user's rows. Deleting the group then
    // removes the member rows and the group row for good.
    EXPECT_TRUE(Store().DeleteGroupMemberItem(60, 10));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM group_member WHERE state = 0;"), 2) << "the rows stay";
    EXPECT_TRUE(Store().DeleteGroup(60));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM group_member;"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM group_info;"), 0);
    EXPECT_TRUE(Store().DeleteGroup(61)) << "a group without rows";
}

TEST_F(OrgUpdateTest, TimeStampsAreKeyedByIdAndType) {
    // The start value 9 makes it visible that a failed lookup sets the output to 0. A null pointer
    // is accepted as well and gives false.
    unsigned long time = 9;
    EXPECT_FALSE(Store().GetTimeStamp(0, 0, &time));
    EXPECT_EQ(time, 0u);
    EXPECT_FALSE(Store().GetTimeStamp(0, 0, nullptr));
    ASSERT_TRUE(Store().UpdateTimeStamp(0, 0, 100));
    ASSERT_TRUE(Store().UpdateTimeStamp(3, 3, 200));  // only a row of type 0 so far: a new row
    ASSERT_TRUE(Store().UpdateTimeStamp(1, 3, 50));   // same type, another id: a row of its own
    // This changes the existing row from 200 to 300, so the four writes leave three rows.
    ASSERT_TRUE(Store().UpdateTimeStamp(3, 3, 300));
    struct Case {
        uint32_t id, type;
        unsigned long time;
    };
    for (const Case& c : {Case{0, 0, 100}, Case{3, 3, 300}, Case{1, 3, 50}}) {
        EXPECT_TRUE(Store().GetTimeStamp(c.id, c.type, &time));
        EXPECT_EQ(time, c.time) << c.id << "/" << c.type;
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM update_info;"), 3);
}

TEST_F(OrgUpdateTest, VisibilityRecomputation) {
    ASSERT_TRUE(env.AddUser(U(1, "local", "Local").Visible(0)));
    ASSERT_TRUE(env.AddUser(U(2, "two", "Two").Visible(0)));
    // User 3 is the only one who starts visible, so a sum of 0 after the first call shows that
    // this user was hidden.
    ASSERT_TRUE(env.AddUser(U(3, "three", "Three")));
    env.SignIn(1);
    // No roots: everyone but the local user is hidden, and the answer is false.
    EXPECT_FALSE(Store().ResetAllUserRelation());
    EXPECT_EQ(Scalar("SELECT visible FROM user_info WHERE userid = 1;"), 0) << "the local user is left";
    EXPECT_EQ(Scalar("SELECT SUM(visible) FROM user_info;"), 0);

    // Root A(10) with Team(11); root M(20) mirrors X(30), outside the tree, with child Y(31);
    // root G(40) is backed by group 70. Removed department R(12) under A.
    ASSERT_TRUE(env.AddDepart(D(10, 0).Name("A")));
    ASSERT_TRUE(env.AddDepart(D(11, 10).Name("Team")));
    ASSERT_TRUE(env.AddDepart(D(12, 10).Name("Removed").State(0)));
    ASSERT_TRUE(env.AddDepart(D(20, 0).Name("M").Mirror(30)));
    // Parent 99 does not exist, so X can be reached only through the mirror of M. Y hangs below X,
    // which means the walk has to go on downwards from the mirrored department.
    ASSERT_TRUE(env.AddDepart(D(30, 99).Name("X")));
    ASSERT_TRUE(env.AddDepart(D(31, 30).Name("Y")));
    ASSERT_TRUE(env.AddDepart(D(40, 0).Name("G").Group(70)));
    for (uint32_t root : {10u, 20u, 40u}) ASSERT_TRUE(env.AddRoot(root));
    ASSERT_TRUE(env.AddGroup(70, "Seventy", 2));
    struct Row {
        uint32_t user;
        const char* where;
        bool visible;
    };
    // Each hidden case fails for one reason only: 101 belongs to a removed department, 105 is
    // inactive, and 106 has an ended membership in the same department where 100 is visible.
    const Row rows[] = {{100, "team", true},      {101, "removed", false}, {102, "x", true},
                        {103, "y", true},         {104, "group", true},    {105, "inactive user", false},
                        {106, "ended membership", false}};
    for (const Row& r : rows) ASSERT_TRUE(env.AddUser(U(r.user, r.where, r.where).State(r.user == 105 ? 0 : 1)));
    ASSERT_TRUE(env.AddMember(11, 100));
    ASSERT_TRUE(env.AddMember(12, 101));
    ASSERT_TRUE(env.AddMember(30, 102));
    ASSERT_TRUE(env.AddMember(31, 103));
    // User 104 has no department membership, so only group 70 behind root G can make this user
    // visible.
    ASSERT_TRUE(env.AddGroupMember(70, 104));
    ASSERT_TRUE(env.AddMember(11, 105));
    ASSERT_TRUE(env.AddMember(11, 106, 1, 0));
    EXPECT_TRUE(Store().ResetAllUserRelation());
    for (const Row& r : rows)
        EXPECT_EQ(Scalar("SELECT visible FROM user_info WHERE userid = ?;", {r.user}), r.visible ? 1 : 0) << r.where;
}

TEST_F(OrgUpdateTest, DownloadBracketNeedsASignedInUser) {
    EXPECT_FALSE(Store().BeginStruct());
    EXPECT_FALSE(Store().CommitStruct());
    // Without a bracket every statement stands alone and is seen at once.
    ASSERT_TRUE(Store().UpdateUserItem(User(10, "Ann")));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_info;"), 1);

    env.SignIn(10);
    // The capture has to exist before BeginStruct, whose log line is checked at the end.
    imstore::LogCapture log;
    ASSERT_TRUE(Store().BeginStruct());
    EXPECT_FALSE(Store().BeginStruct()) << "no second bracket on the same thread";
    ASSERT_TRUE(Store().UpdateUserItem(User(11, "Bo")));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_info;"), 1) << "not committed yet";
    EXPECT_TRUE(Store().CommitStruct());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_info;"), 2);
    // The first commit closed the bracket, so a second one has nothing to commit and answers
    // false.
    EXPECT_FALSE(Store().CommitStruct()) << "no bracket open";
    EXPECT_TRUE(log.Contains("BeginStruct. Rst = 1"));
    EXPECT_TRUE(log.Contains("CDBManager::CommitStruct(). Rst = 1"));
}

// A statement that fails inside a download rolls the whole download back.
TEST_F(OrgUpdateTest, FailedDownloadIsRolledBack) {
    ASSERT_TRUE(Store().UpdateUserItem(User(10, "Ann")));
    // RAISE(ABORT) undoes only the failing statement and leaves the surrounding transaction open.
    // If user 11 and department 5 disappear, it is because the store rolled back the whole
    // download. Departments other than 666 are not affected by the trigger.
    ASSERT_TRUE(env.Sql("CREATE TRIGGER refuse BEFORE INSERT ON department_info WHEN NEW.departmentid = 666 "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    env.SignIn(10);
    imstore::LogCapture log;
    ASSERT_TRUE(Store().BeginStruct());
    EXPECT_TRUE(Store().UpdateUserItem(User(11, "Bo")));
    CCmdPacket good = Packet({{"departid", 5}}, {{"departname", "Good"}});
    EXPECT_TRUE(Store().UpdateDepartItem(good));
    CCmdPacket bad = Packet({{"departid", 666}}, {{"departname", "Bad"}});
    EXPECT_FALSE(Store().UpdateDepartItem(bad));
    // Nothing is wrong with this record: the same user is stored in the next download. It is
    // refused only because an earlier statement in the bracket failed.
    EXPECT_FALSE(Store().UpdateUserItem(User(12, "Cy"))) << "the rest of a failed download is not run";
    EXPECT_FALSE(Store().CommitStruct());
    EXPECT_TRUE(log.Contains("rolled back"));
    // The one user left is Ann, who was stored before the bracket was opened.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_info;"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM department_info;"), 0);

    // The next download starts clean.
    ASSERT_TRUE(Store().BeginStruct());
    EXPECT_TRUE(Store().UpdateUserItem(User(12, "Cy")));
    EXPECT_TRUE(Store().CommitStruct());
    // Ann and Cy make two. The failure of the earlier download does not carry over into a new
    // bracket.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_info;"), 2);
    // Outside a download a failure is only that statement's.
    EXPECT_FALSE(Store().UpdateDepartItem(bad));
    EXPECT_TRUE(Store().UpdateDepartItem(good));
}

// The download runs on a connection of its own: another thread's statements neither wait
// for it nor join it; they see what was committed before.
TEST_F(OrgUpdateTest, OtherThreadsStayOutOfTheDownload) {
    ASSERT_TRUE(Store().UpdateUserItem(User(10, "Ann")));
    env.SignIn(10);
    // This mutex guards both flags, and the one condition variable serves both directions: the
    // download reports its writes, and the test then lets it commit.
    std::mutex lock;
    std::condition_variable cv;
    bool written = false, release = false;
    // The bracket is opened, filled and committed in this one thread, because statements from
    // other threads do not join it. The async policy matters: a deferred task would not start
    // before get(), and the wait for written would time out. The future is declared after the
    // mutex, the condition variable and the flags, so it is destroyed first, and its destructor
    // waits for the thread while they still exist.
    auto download = std::async(std::launch::async, [&] {
        // The chain stops at the first failure and keeps the result in ok. The thread still
        // signals written, so the test is not left waiting.
        bool ok = Store().BeginStruct() && Store().UpdateUserItem(User(11, "Bo")) &&
                  Store().UpdateUserItem(User(10, "Ann Changed"));
        {
            std::lock_guard<std::mutex> guard(lock);
            written = true;
        }
        cv.notify_all();
        std::unique_lock<std::mutex> guard(lock);
        // The time limit lets the thread finish when the test leaves early on a failed assertion
        // and release is never set.
        cv.wait_for(guard, std::chrono::seconds(20), [&] { return release; });
        guard.unlock();
        // The commit stands first so that it runs even when ok is false. In the other order a
        // failed write would leave the bracket open.
        return Store().CommitStruct() && ok;
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate also covers a download that signalled before this wait began.
        ASSERT_TRUE(cv.wait_for(guard, std::chrono::seconds(20), [&] { return written; }));
    }
    // The clock starts while the download holds its uncommitted rows. A read that waited for the
    // commit would be stuck for about 20 seconds, as release is set only after the reads, so the 5
    // second limit tells the two cases apart.
    auto started = std::chrono::steady_clock::now();
    tagUserInfo user;
    EXPECT_FALSE(Store().GetUserInfo(11, user, false)) << "the download's rows are not seen before its commit";
    ASSERT_TRUE(Store().GetUserInfo(10, user, false));
    EXPECT_EQ(user.realname, "Ann");
    std::list<tagQueryUser> found;
    EXPECT_TRUE(Store().FindUser("Ann", found, false, 10));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "reads did not wait";
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    cv.notify_all();
    // get() returns only after the thread has committed, so the reads below have to see both the
    // new user and the changed name.
    EXPECT_TRUE(download.get());
    EXPECT_TRUE(Store().GetUserInfo(11, user, false));
    ASSERT_TRUE(Store().GetUserInfo(10, user, false));
    EXPECT_EQ(user.realname, "Ann Changed");
}

// Upserts from several threads on the same keys neither fail nor duplicate rows.
TEST_F(OrgUpdateTest, ConcurrentUpsertsOfTheSameRows) {
    // Rounds 0 and 2 write Even, rounds 1 and 3 write Odd, so the threads compete for the same ids
    // with different values.
    auto writer = [&](int round) {
        bool ok = true;
        for (uint32_t id = 1; id <= 12; ++id) {
            // The call stands before && ok so that it still runs after an earlier failure, and one
            // failure is enough to make the result false.
            ok = Store().UpdateUserItem(User(id, round % 2 ? "Odd" : "Even")) && ok;
            // No type is sent, so the four threads use the same key for a given user and must end
            // up sharing one member row.
            CCmdPacket m = Packet({{"groupid", 60}, {"userid", id}}, {{"membertype", "member"}});
            m.PutAttribUC("valid", 1);
            ok = Store().UpdateGroupMemberItem(m) && ok;
        }
        return ok;
    };
    std::vector<std::future<bool>> writers;
    for (int i = 0; i < 4; ++i) writers.push_back(std::async(std::launch::async, writer, i));
    for (auto& w : writers) EXPECT_TRUE(w.get());
    // Four writers with 12 ids make 48 upserts per table, but 12 rows must remain. Which name wins
    // depends on timing and is not checked.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM user_info;"), 12);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM group_member;"), 12);
}

}  // namespace
