/*
 * Checks how command packets and database rows become the plain records of the IM store, and how a
 * meeting record goes into a packet and back. Packet tests call the shared CDBManager, which
 * teardown releases after each test; row tests open a database of their own in a temporary folder
 * and pass a CDBQuery to the static row readers. Many records get a value beforehand, which shows
 * whether a conversion overwrote a field or left it alone. The two sources differ there: a missing
 * presence, sex or role attribute reads as 0, while a column the row does not hold leaves its
 * field as it was.
 */
#include <gtest/gtest.h>

#include "ImStoreFixture.h"
#include "srvlink/DBManager.h"

namespace {

// googletest builds a new fixture object for each test, so the initializer of store asks for the
// instance again after the previous TearDown gave it up. Keep the two paired: a local user or an
// open database from one test could otherwise be met by the next. The pointer must not be used
// once TearDown has run.
class OrgRecordsTest : public ::testing::Test {
protected:
    void TearDown() override { CDBManager::ReleaseInstance(); }

    CDBManager* store = CDBManager::GetInstance();
};

// Gives the attributes values that differ from one another, so that a field filled from the wrong
// attribute is noticed. The small numbers count too: state is 2, sex is 1 and role is 3. A new
// attribute should get an unused value as well.
CCmdPacket UserPacket() {
    CCmdPacket p("XNS_IM", "USER_ITEM", 0, 0);
    p.PutAttribUL("userid", 4001);
    p.PutAttrib("account", "alice");
    p.PutAttrib("realname", "Alice Doe");
    p.PutAttrib("password", "s3cret-pass");
    p.PutAttrib("email", "alice@example.org");
    p.PutAttribUC("state", 2);
    p.PutAttrib("signature", "hello");
    p.PutAttrib("telephone", "010-1");
    p.PutAttrib("mobile", "13800000001");
    p.PutAttrib("position", "engineer");
    p.PutAttribUC("sex", 1);
    p.PutAttrib("domain", "12");
    p.PutAttrib("picture", "p.png");
    p.PutAttrib("userkey", "uk");
    p.PutAttrib("shortno", "601");
    p.PutAttrib("nativeplace", "north");
    p.PutAttribUL("birthday", 19900101);
    p.PutAttrib("homepage", "http://h");
    // Larger than 2147483647, the top of a signed 32-bit integer, so a conversion through a signed
    // type would not give this number back.
    p.PutAttribUL("updatetime", 3000000000u);
    p.PutAttribUC("role", 3);
    p.PutAttrib("depart", "R&D");
    p.PutAttribUL("departid", 55);
    p.PutAttrib("pinyinname", "alicedoe");
    return p;
}

}  // namespace

// Pins what a record holds before a packet or row touches it. These values stay visible later,
// because ReadUserInfoRow skips columns that the query did not select.
TEST_F(OrgRecordsTest, DefaultsOfTheRecords) {
    tagUserInfo user;
    EXPECT_EQ(user.status, USER_STATUS_OFFLINE);
    EXPECT_EQ(user.state, 0);
    // This 5 survives only until a packet is converted: one without a role attribute sets the
    // field to 0.
    EXPECT_EQ(user.role, 5);
    EXPECT_EQ(user.userid, 0u);
    EXPECT_TRUE(user.account.empty());
    EXPECT_EQ(tagGROUP_MEMBER_ITEM().userrole, GROUP_MEMBER_NORMAL);
    EXPECT_EQ(tagQueryUser().status, USER_STATUS_OFFLINE);
    EXPECT_FALSE(tagGROUP_ITEM().isshield);
}

TEST_F(OrgRecordsTest, UserPacketFillsEveryField) {
    tagUserInfo user;
    // The packet does have an attribute called state, but it lands in status. With 1 here and 2 in
    // the packet, mixing up the two fields would show in the last check.
    user.state = 1;  // not carried by the packet
    CCmdPacket p = UserPacket();
    store->PopCmdPacketToUserInfo(p, user);
    EXPECT_EQ(user.userid, 4001u);
    EXPECT_EQ(user.account, "alice");
    EXPECT_EQ(user.realname, "Alice Doe");
    EXPECT_EQ(user.password, "s3cret-pass");  // in memory only
    EXPECT_EQ(user.email, "alice@example.org");
    EXPECT_EQ(user.status, 2);
    EXPECT_EQ(user.signature, "hello");
    EXPECT_EQ(user.telephone, "010-1");
    EXPECT_EQ(user.mobile, "13800000001");
    EXPECT_EQ(user.position, "engineer");
    EXPECT_EQ(user.sex, 1);
    EXPECT_EQ(user.domain, "12");
    EXPECT_EQ(user.picture, "p.png");
    EXPECT_EQ(user.userkey, "uk");
    EXPECT_EQ(user.shortno, "601");
    EXPECT_EQ(user.nativeplace, "north");
    EXPECT_EQ(user.birthday, 19900101u);
    EXPECT_EQ(user.homepage, "http://h");
    EXPECT_EQ(user.updatetime, 3000000000u);
    EXPECT_EQ(user.role, 3);
    EXPECT_EQ(user.depart, "R&D");
    EXPECT_EQ(user.departid, 55u);
    EXPECT_EQ(user.pinyinname, "alicedoe");
    EXPECT_EQ(user.state, 1);
}

// The attributes are put in as text, which allows input that PutAttribUC could not express, such
// as "abc" or "256". Text that is no number reads as 0, and so does 256, which does not fit in
// eight bits, while 255 is kept.
TEST_F(OrgRecordsTest, PresenceAndSexConvertAsTheirAttributesSay) {
    struct Case {
        const char* state;  // null: attribute missing
        const char* sex;
        uint8_t status;
        uint8_t sexValue;
    };
    const Case cases[] = {
        {nullptr, nullptr, USER_STATUS_ONLINE, 0},  // a missing presence overwrites the default 4
        {"4", "0", USER_STATUS_OFFLINE, 0},
        {"10", "1", USER_STATUS_ANDROID, 1},
        {"20", "2", USER_STATUS_IPHONE, 2},  // any non-zero sex is female
        {"3", "255", USER_STATUS_HIDE, 255},
        {"1", "abc", USER_STATUS_LEAVE, 0},
        {"2", "256", USER_STATUS_BUSY, 0},  // 8-bit attribute
    };
    for (const Case& c : cases) {
        CCmdPacket p("XNS_IM", "USER_ITEM", 0, 0);
        if (c.state) p.PutAttrib("state", c.state);
        if (c.sex) p.PutAttrib("sex", c.sex);
        // A new record for each case starts at status offline and role 5, so no result can be left
        // over from the case before.
        tagUserInfo user;
        store->PopCmdPacketToUserInfo(p, user);
        EXPECT_EQ(user.status, c.status) << (c.state ? c.state : "(none)");
        EXPECT_EQ(user.sex, c.sexValue) << (c.sex ? c.sex : "(none)");
        EXPECT_EQ(user.sex != 0, c.sexValue != 0);
        EXPECT_EQ(user.role, 0);  // a missing attribute reads as 0
    }
}

// A closed structure database does not stop the conversion: the record is filled and one error
// line is written. The second half connects the database and converts the same packet again to
// show that the line then stays away.
TEST_F(OrgRecordsTest, ConversionWithoutStructureDatabaseLogsOnceAndNeverThePassword) {
    imstore::LogCapture log;
    CCmdPacket p = UserPacket();
    tagUserInfo user;
    store->PopCmdPacketToUserInfo(p, user);
    EXPECT_EQ(user.userid, 4001u);
    // Must be fatal, since the next line reads element 0.
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_EQ(log.Errors()[0], "struct database is not open.can't PopCmdPacketToUserInfo");
    // Hands over the record with its password still in it, so the search below covers what this
    // call logs as well as the conversion.
    store->SetLocalUserInfo(user);
    EXPECT_FALSE(log.Contains("s3cret-pass"));

    imstore::TempFolder dir;
    imstore::StoreFiles files;
    ASSERT_TRUE(imstore::CreateStoreDatabases(dir.Path(), files));
    ASSERT_TRUE(store->ConnectStructDb(files.structure));
    // Made after the connection is open, so that the check judges the second conversion and not
    // the connecting.
    imstore::LogCapture quiet;
    store->PopCmdPacketToUserInfo(p, user);
    EXPECT_TRUE(quiet.Errors().empty());
}

// One packet feeds two kinds of record. The user attributes go into the nested userinfo, and each
// conversion picks its own further attributes by name, so the ones meant for the other record do
// no harm.
TEST_F(OrgRecordsTest, InvitationMemberAndMeetingPackets) {
    CCmdPacket p = UserPacket();
    p.PutAttribUL("groupid", 70);
    p.PutAttribUL("invitatorid", 71);
    p.PutAttribUC("acceptflag", 1);
    p.PutAttribUL("meetingid", 80);
    p.PutAttribUC("memberstatus", 2);
    p.PutAttribUC("membertype", 3);
    p.PutAttribUC("audiocount", 4);
    p.PutAttribUC("videocount", 5);
    imstore::LogCapture quiet;
    tagIMS_USER_ITEM invite;
    store->PopCmdPacketToImsUserItem(p, invite);
    EXPECT_EQ(invite.userinfo.account, "alice");
    EXPECT_EQ(invite.groupid, 70u);
    EXPECT_EQ(invite.invitatorid, 71u);
    EXPECT_EQ(invite.acceptflag, 1);
    tagMemberBaseItem member;
    store->PopCmdPacketToMemberBaseItem(p, member);
    EXPECT_EQ(member.userinfo.userid, 4001u);
    EXPECT_EQ(member.meetingid, 80u);
    EXPECT_EQ(member.memberstatus, 2);
    EXPECT_EQ(member.membertype, 3);
    EXPECT_EQ(member.audiocount, 4);
    EXPECT_EQ(member.videocount, 5);

    tagMeetingBaseItem meeting;
    meeting.meetingid = 9;
    meeting.meetingname = "weekly";
    meeting.meetingtitle = "status";
    meeting.meetingmode = 1;
    meeting.creatorid = 4001;
    meeting.creatornickname = "al";
    meeting.userlectureid = 4002;
    meeting.meetingtype = 2;
    meeting.meetingstatus = 3;
    meeting.meetingnumber = 12345;
    meeting.starttime = 100;
    meeting.endtime = 200;
    meeting.pass = "p";
    meeting.hostpass = "h";
    CCmdPacket out("XNS_IM", "MEETING", 0, 0);
    store->PushMeetingBaseItemToCmdPacket(meeting, out);
    // The id travels under the name "meeting", not "meetingid". The round trip below would pass
    // with any name both directions agree on, so the name is checked in the packet itself.
    EXPECT_EQ(out.GetAttribUL("meeting"), 9u);
    EXPECT_EQ(out.GetAttrib("meetingname"), "weekly");
    tagMeetingBaseItem back;
    store->PopCmdPacketToMeetingBaseItem(out, back);
    EXPECT_EQ(back.meetingid, 9u);
    EXPECT_EQ(back.meetingname, "weekly");
    EXPECT_EQ(back.meetingtitle, "status");
    EXPECT_EQ(back.meetingmode, 1);
    EXPECT_EQ(back.creatorid, 4001u);
    EXPECT_EQ(back.creatornickname, "al");
    EXPECT_EQ(back.userlectureid, 4002u);
    EXPECT_EQ(back.meetingtype, 2);
    EXPECT_EQ(back.meetingstatus, 3);
    EXPECT_EQ(back.meetingnumber, 12345u);
    EXPECT_EQ(back.starttime, 100u);
    EXPECT_EQ(back.endtime, 200u);
    EXPECT_EQ(back.pass, "p");
    EXPECT_EQ(back.hostpass, "h");
}

// Works on a CDBBase directly, because the row readers are static and need a query but no store
// instance. Members are destroyed in reverse order, so db goes before dir; keep the folder
// declared first.
class OrgRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can rely on
        // an open database.
        ASSERT_TRUE(imstore::CreateStoreDatabases(dir.Path(), files));
        ASSERT_TRUE(db.Connect(files.structure.c_str()));
    }
    imstore::TempFolder dir;
    imstore::StoreFiles files;
    CDBBase db;
};

TEST_F(OrgRowsTest, UserRowFillsTheColumnsItHolds) {
    // User 7 has a value in each column that is checked, and user 8 has NULL for both names. The
    // update time 4000000000 again lies beyond the signed 32-bit range.
    ASSERT_TRUE(db.ExecuteSql(
        "INSERT INTO user_info(userid, account, realname, sex, telephone, mobile, email, position, picture, signature,"
        " status, state, shortno, userkey, domainid, updatetime, birthday, nativeplace, homepage, role, pinyinname)"
        " VALUES(7, 'bob', 'Bob', 2, 't', 'm', 'e', 'p', 'pic', 'sig', 1, 1, 's', 'k', 'd9', 4000000000, 19800202,"
        " 'n', 'h', 6, 'bob');"
        "INSERT INTO user_info(userid, account, realname) VALUES(8, NULL, NULL);"));
    CDBQuery q;
    // After a successful select the query already stands on its first row, so it is read without a
    // NextRow before it.
    ASSERT_TRUE(db.SelectSql("SELECT * FROM user_info WHERE userid = 7;", q));
    tagUserInfo user;
    user.password = "kept";
    user.depart = "kept";
    CDBManager::ReadUserInfoRow(q, user);
    EXPECT_EQ(user.userid, 7u);
    EXPECT_EQ(user.account, "bob");
    EXPECT_EQ(user.realname, "Bob");
    EXPECT_EQ(user.sex, 2);
    EXPECT_EQ(user.telephone, "t");
    EXPECT_EQ(user.mobile, "m");
    EXPECT_EQ(user.email, "e");
    EXPECT_EQ(user.position, "p");
    EXPECT_EQ(user.picture, "pic");
    EXPECT_EQ(user.signature, "sig");
    EXPECT_EQ(user.status, 1);
    EXPECT_EQ(user.state, 1);
    EXPECT_EQ(user.shortno, "s");
    EXPECT_EQ(user.userkey, "k");
    // The column is called domainid, the field domain.
    EXPECT_EQ(user.domain, "d9");
    EXPECT_EQ(user.updatetime, 4000000000u);
    EXPECT_EQ(user.birthday, 19800202u);
    EXPECT_EQ(user.nativeplace, "n");
    EXPECT_EQ(user.homepage, "h");
    EXPECT_EQ(user.role, 6);
    EXPECT_EQ(user.pinyinname, "bob");
    EXPECT_EQ(user.password, "kept");  // the password column is never read
    EXPECT_EQ(user.depart, "kept");

    // NULL reads as empty; columns the row does not hold keep their values.
    ASSERT_TRUE(db.SelectSql("SELECT userid, account, realname FROM user_info WHERE userid = 8;", q));
    // The record still holds Bob's values. The account goes from "bob" to empty because its column
    // was selected and is NULL; mobile keeps "m" because this query has no such column.
    CDBManager::ReadUserInfoRow(q, user);
    EXPECT_EQ(user.userid, 8u);
    EXPECT_EQ(user.account, "");
    EXPECT_EQ(user.realname, "");
    EXPECT_EQ(user.mobile, "m");
    // A row set at its end changes nothing.
    q.NextRow();
    // The query matched one row, so one step reaches the end. Without this check the read below
    // might not be testing the end at all.
    ASSERT_TRUE(q.Eof());
    CDBManager::ReadUserInfoRow(q, user);
    EXPECT_EQ(user.userid, 8u);
}

TEST_F(OrgRowsTest, DepartmentAndMembershipRows) {
    // The department insert names no columns, so its values follow the column order of the table
    // and must be changed along with the schema.
    ASSERT_TRUE(db.ExecuteSql(
        "INSERT INTO department_info VALUES(5, 'Team', 2, 9, 1, 17, 1, 'addr', '100000', 'fax', 123);"
        "INSERT INTO department_member(departmentid, userid, sortid, isdefault, state) VALUES(5, 7, 3, 1, 1);"));
    CDBQuery q;
    ASSERT_TRUE(db.SelectSql("SELECT * FROM department_info;", q));
    tagDEPART_ITEM depart;
    depart.usercount = 11;
    CDBManager::ReadDepartItemRow(q, depart);
    EXPECT_EQ(depart.departmentid, 5u);
    EXPECT_EQ(depart.departmentname, "Team");
    EXPECT_EQ(depart.parentid, 2u);
    EXPECT_EQ(depart.virtualflag, 1);
    EXPECT_EQ(depart.realdepartmentid, 17u);
    EXPECT_EQ(depart.state, 1);
    EXPECT_EQ(depart.address, "addr");
    EXPECT_EQ(depart.postalcode, "100000");
    EXPECT_EQ(depart.fax, "fax");
    EXPECT_EQ(depart.updatetime, 123u);
    EXPECT_EQ(depart.usercount, 11u);  // never filled by the store

    ASSERT_TRUE(db.SelectSql("SELECT departmentid, userid, sortid FROM department_member;", q));
    tagDEPART_MEMBER_ITEM member;
    // The row carries userid 7, but this reader does not copy it into the nested user record,
    // whose id stays at 0.
    CDBManager::ReadDepartMemberRow(q, member);
    EXPECT_EQ(member.departmentid, 5u);
    EXPECT_EQ(member.sortid, 3u);
    EXPECT_EQ(member.userinfo.userid, 0u);  // the user record comes from its own lookup
}

TEST_F(OrgRowsTest, GroupIsMutedOnlyWhenTheColumnHoldsOne) {
    struct Case {
        const char* value;
        bool muted;
    };
    // IsShield is left out here and set by the UPDATE in the loop, which needs no WHERE as the
    // table has this single row.
    ASSERT_TRUE(db.ExecuteSql("INSERT INTO group_info(groupid, groupname, groupcreator, groupusername, grouptype,"
                              " groupbulletin, groupmemo, groupmode, createtime) VALUES(9, 'g', 7, 'Bob', 2, 'b', 'm', 1, 55);"));
    for (const Case& c : {Case{"0", false}, Case{"1", true}, Case{"2", false}, Case{"NULL", false}}) {
        // The value is joined into the statement instead of being bound, so that NULL arrives as
        // the SQL null and not as a text.
        ASSERT_TRUE(db.ExecuteSql((std::string("UPDATE group_info SET IsShield = ") + c.value + ";").c_str()));
        CDBQuery q;
        ASSERT_TRUE(db.SelectSql("SELECT * FROM group_info;", q));
        tagGROUP_ITEM group;
        // Starts at the opposite of the expected result, so the reader has to write the field: for
        // "2" it begins as true and must end as false.
        group.isshield = !c.muted;
        CDBManager::ReadGroupItemRow(q, group);
        EXPECT_EQ(group.isshield, c.muted) << c.value;
        EXPECT_EQ(group.groupid, 9u);
        EXPECT_EQ(group.groupname, "g");
        EXPECT_EQ(group.groupcreator, 7u);
        EXPECT_EQ(group.groupusername, "Bob");
        EXPECT_EQ(group.grouptype, 2u);
        EXPECT_EQ(group.groupbulletin, "b");
        EXPECT_EQ(group.groupmemo, "m");
        EXPECT_EQ(group.groupmode, 1);
        EXPECT_EQ(group.createtime, 55u);
    }
}

// The comparison is exact and case-sensitive: "manager" gives the manager role, while "Manager",
// "member" and an empty text all fall back to the normal one.
TEST_F(OrgRowsTest, GroupMemberRoleComesFromItsText) {
    struct Case {
        const char* role;
        GROUP_MEMBER_ROLE expected;
    };
    const Case cases[] = {{"creator", GROUP_MEMBER_CREATOR}, {"manager", GROUP_MEMBER_MANAGER},
                          {"Manager", GROUP_MEMBER_NORMAL},  {"member", GROUP_MEMBER_NORMAL},
                          {"", GROUP_MEMBER_NORMAL}};
    int userid = 100;
    for (const Case& c : cases) {
        // Counting up before binding gives the rows the user ids 101 to 105, so the select below
        // finds just the row of this case.
        ASSERT_TRUE(db.ExecuteSql("INSERT INTO group_member(groupid, userid, userrole, Type) VALUES(9, ?, ?, 1);",
                                  {++userid, c.role}));
        CDBQuery q;
        ASSERT_TRUE(db.SelectSql("SELECT groupid, userid, userrole, type FROM group_member WHERE userid = ?;", {userid}, q));
        tagGROUP_MEMBER_ITEM item;
        CDBManager::ReadGroupMemberRow(q, item);
        EXPECT_EQ(item.userrole, c.expected) << c.role;
        EXPECT_EQ(item.groupid, 9u);
        EXPECT_EQ(item.userid, static_cast<uint32_t>(userid));
        EXPECT_EQ(item.type, 1u);
        // The same text goes through the plain mapping too, which ties the row reader and the
        // function to one result.
        EXPECT_EQ(CDBManager::GroupMemberRoleFromText(c.role), c.expected);
    }
}
