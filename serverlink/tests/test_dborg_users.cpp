// User lookup and search on small hand-made organisations.
#include <gtest/gtest.h>

#include "OrgTestSupport.h"

namespace {

using U = orgtest::StoreOnFreshFiles::UserRow;

// Each test starts from one root department and four users who differ in what the lookups depend
// on: 10 has all fields and a membership, 11 has no membership, 12 is hidden and 13 is inactive.
// Tests that need more users add them on top.
class OrgUsersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env.ok);
        ASSERT_TRUE(env.AddDepart(orgtest::StoreOnFreshFiles::DepartRow(1, 0).Name("Company")));
        ASSERT_TRUE(env.AddRoot(1));
        ASSERT_TRUE(env.AddUser(U(10, "alice", "Alice Berg").Status(2).Mobile("13800000010").Phone("010-1").Pinyin("aliceberg")));
        ASSERT_TRUE(env.AddUser(U(11, "bob", "Bob Lund").Mobile("13800000011")));
        ASSERT_TRUE(env.AddUser(U(12, "hidden", "Hidden One").Visible(0).Mobile("13800000012")));
        ASSERT_TRUE(env.AddUser(U(13, "gone", "Gone Away").State(0)));
        ASSERT_TRUE(env.AddMember(1, 10));
    }
    CDBManager& Store() { return *env.store; }
    orgtest::StoreOnFreshFiles env;
};

TEST_F(OrgUsersTest, UserRecordIsReadWithoutPasswordAndPhoneticName) {
    tagUserInfo user;
    // These three values are set beforehand to show that the lookup does not touch the fields:
    // they must come back unchanged, although Alice has a phonetic name stored.
    user.pinyinname = "kept";
    user.password = "kept";
    user.departid = 77;
    ASSERT_TRUE(Store().GetUserInfo(10, user, true));
    EXPECT_EQ(user.userid, 10u);
    EXPECT_EQ(user.account, "alice");
    EXPECT_EQ(user.realname, "Alice Berg");
    EXPECT_EQ(user.status, 2);
    EXPECT_EQ(user.state, 1);
    EXPECT_EQ(user.sex, 1);
    EXPECT_EQ(user.depart, "Company");
    EXPECT_EQ(user.pinyinname, "kept");
    EXPECT_EQ(user.password, "kept");
    EXPECT_EQ(user.departid, 77u);

    // Without a default department the name becomes empty; the lookup still succeeds.
    user.depart = "old";
    ASSERT_TRUE(Store().GetUserInfo(11, user, true));
    EXPECT_EQ(user.depart, "");
    // Visible or not, active or not: the record is there.
    EXPECT_TRUE(Store().GetUserInfo(12, user, false));
    EXPECT_TRUE(Store().GetUserInfo(13, user, false));
}

TEST_F(OrgUsersTest, MissingUserLeavesTheRecordAsItWas) {
    tagUserInfo user;
    user.userid = 5;
    user.realname = "before";
    user.status = 0;
    EXPECT_FALSE(Store().GetUserInfo(99, user, true));
    EXPECT_EQ(user.userid, 5u);
    EXPECT_EQ(user.realname, "before");
    EXPECT_EQ(user.status, 0);

    // Unlike GetUserInfo, this method writes its output on a miss as well: the 0 becomes 4, the
    // value a user without a set status has.
    uint8_t status = 0;
    EXPECT_FALSE(Store().GetUserStatus(99, status));
    EXPECT_EQ(status, 4);
    EXPECT_TRUE(Store().GetUserStatus(10, status));
    EXPECT_EQ(status, 2);
}

TEST_F(OrgUsersTest, IdByMobileAndByAccount) {
    struct Case {
        const char* what;
        bool byAccount;
        const char* text;
        bool found;
        uint32_t id;
    };
    const Case cases[] = {
        {"mobile of a visible user", false, "13800000010", true, 10},
        {"mobile of a hidden user", false, "13800000012", false, 0},
        {"unknown mobile", false, "139", false, 0},
        {"upper-cased account", true, "ALICE", true, 10},
        {"account as stored: the stored value is upper-cased, the text is not", true, "alice", false, 0},
        {"account of a hidden user", true, "HIDDEN", false, 0},
        {"account of an inactive user", true, "GONE", false, 0},
    };
    for (const Case& c : cases) {
        // The start value is neither 0 nor a known id, so a miss must actively set the id to 0.
        uint32_t id = 1234;
        bool found = c.byAccount ? Store().GetUserIDByAccount(c.text, id) : Store().GetUserIDByMobile(c.text, id);
        EXPECT_EQ(found, c.found) << c.what;
        EXPECT_EQ(id, c.id) << c.what;
    }
}

TEST_F(OrgUsersTest, ExactSearchTakesTheLastRow) {
    // Two users share one name, so the search has two equal hits and must settle on the later row,
    // 21.
    ASSERT_TRUE(env.AddUser(U(20, "twin1", "Twin").Mobile("1")));
    ASSERT_TRUE(env.AddUser(U(21, "twin2", "Twin").Mobile("2")));
    struct Case {
        const char* text;
        bool matchAccount;
        bool found;
        uint32_t id;
    };
    // Whole field values are compared: Alice finds nothing, while the phonetic name aliceberg and
    // the phone number 010-1 do. The account bob counts only when matchAccount is set.
    const Case cases[] = {
        {"Twin", false, true, 21},         {"aliceberg", false, true, 10},    {"010-1", false, true, 10},
        {"bob", false, false, 0},          {"bob", true, true, 11},           {"Alice", false, false, 0},
        {"Hidden One", false, false, 0},   {"Gone Away", true, false, 0},
    };
    for (const Case& c : cases) {
        tagQueryUser user;
        EXPECT_EQ(Store().FindSingeUser(c.text, user, c.matchAccount), c.found) << c.text;
        EXPECT_EQ(user.userid, c.id) << c.text;
        if (c.found) {
            // The department name stays empty even for Alice, who is a member of Company.
            EXPECT_EQ(user.departmentname, "");
        }
    }
}

TEST_F(OrgUsersTest, IncrementalSearchCases) {
    // Abel matches "abel" in name, account and mobile at once, which tests that a user is listed
    // once. Quinn can be found by zed7 only through the account.
    ASSERT_TRUE(env.AddUser(U(30, "abel", "Abel Kvist").Mobile("555abel")));
    ASSERT_TRUE(env.AddUser(U(32, "zed77", "Quinn")));
    // Plain SQL is used to get real NULLs. In SQL, joining texts with a NULL gives NULL, so a
    // search over joined fields could lose Xavier.
    ASSERT_TRUE(env.Sql("INSERT INTO user_info (userid, account, realname, visible, telephone, mobile) "
                        "VALUES (31, 'xav', 'Xavier Holm', 1, NULL, NULL);"));
    struct Case {
        const char* what;
        const char* text;
        bool matchAccount;
        int limit;
        std::vector<uint32_t> ids;  // in order
    };
    // For "b", Bob Lund starts with the letter and comes first; Alice Berg and Abel Kvist only
    // contain it and follow. A limit of 1 therefore leaves Bob alone, and -1 means no limit.
    const Case cases[] = {
        {"limit 0 gives nothing", "A", false, 0, {}},
        {"prefix rows first, each user once", "abel", false, -1, {30}},
        {"prefix then contained", "b", false, -1, {11, 10, 30}},
        {"the limit cuts after the prefix rows", "b", false, 1, {11}},
        {"the percent sign keeps its meaning", "a%", false, -1, {10, 30, 31}},
        {"the underscore keeps its meaning", "_ob", false, -1, {11}},
        {"case is ignored", "ALICE", false, -1, {10}},
        {"accounts are not compared unless asked", "zed7", false, -1, {}},
        {"accounts compared when asked", "zed7", true, -1, {32}},
        {"empty fields do not hide a contained match", "avie", false, -1, {31}},
        {"hidden and inactive users are never found", "o", false, -1, {11, 31}},
    };
    for (const Case& c : cases) {
        std::list<tagQueryUser> found;
        bool any = Store().FindUser(c.text, found, c.matchAccount, c.limit);
        std::vector<uint32_t> ids;
        for (const tagQueryUser& u : found) ids.push_back(u.userid);
        // Inside each part the order is the table's; the parts' order is fixed.
        if (std::string(c.what) == "prefix then contained") {
            // This has to be fatal: with fewer rows the index and the sort range below would run
            // past the end.
            ASSERT_EQ(ids.size(), 3u);
            EXPECT_EQ(ids[0], 11u);
            std::sort(ids.begin() + 1, ids.end());
        }
        EXPECT_EQ(ids, c.ids) << c.what;
        EXPECT_EQ(any, !c.ids.empty()) << c.what;
    }
    // The list is appended to.
    std::list<tagQueryUser> found(1);
    EXPECT_TRUE(Store().FindUser("Bob", found, false, 50));
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(found.back().account, "bob");
    EXPECT_EQ(found.back().status, 4);
}

TEST_F(OrgUsersTest, SearchLogsCarryNoSearchText) {
    imstore::LogCapture log;
    std::list<tagQueryUser> found;
    tagQueryUser one;
    // The results do not matter here, only what is logged. The checks for the begin and end lines
    // come first, so the missing search text cannot be explained by an empty capture.
    Store().FindUser("Zebulon4711", found, true, 50);
    Store().FindSingeUser("Zebulon4711", one, true);
    EXPECT_TRUE(log.Contains("begin. FindUser("));
    EXPECT_TRUE(log.Contains("end. FindUser."));
    EXPECT_TRUE(log.Contains("begin. FindSingeUser("));
    EXPECT_FALSE(log.Contains("Zebulon4711"));
}

}  // namespace
