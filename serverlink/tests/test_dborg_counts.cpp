// User counts and online lists.
#include <gtest/gtest.h>

#include "OrgTestSupport.h"

namespace {

using D = orgtest::StoreOnFreshFiles::DepartRow;
using U = orgtest::StoreOnFreshFiles::UserRow;

// Company(1): Plain(2); Mixed(3) with Crew(4) backed by group 70; Big(5) of 65 online users.
class OrgCountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env.ok);
        ASSERT_TRUE(env.Sql("BEGIN;"));
        ASSERT_TRUE(env.AddDepart(D(1, 0).Name("Company")));
        ASSERT_TRUE(env.AddDepart(D(2, 1).Name("Plain")));
        ASSERT_TRUE(env.AddDepart(D(3, 1).Name("Mixed")));
        ASSERT_TRUE(env.AddDepart(D(4, 3).Name("Crew").Group(70)));
        ASSERT_TRUE(env.AddDepart(D(5, 1).Name("Big")));
        ASSERT_TRUE(env.AddRoot(1));
        ASSERT_TRUE(env.AddGroup(70, "Crew", 403));
        ASSERT_TRUE(env.AddUser(U(400, "local", "Local").Status(0)));
        ASSERT_TRUE(env.AddUser(U(401, "android", "Android").Status(10)));
        ASSERT_TRUE(env.AddUser(U(402, "offline", "Offline").Status(4)));
        ASSERT_TRUE(env.AddUser(U(403, "hidden", "Hidden").Status(3)));
        ASSERT_TRUE(env.AddUser(U(404, "nogroup", "No group").Status(0)));
        ASSERT_TRUE(env.AddUser(U(405, "crewonly", "Crew only").Status(1)));
        ASSERT_TRUE(env.AddUser(U(406, "invisible", "Invisible").Status(0).Visible(0)));
        ASSERT_TRUE(env.AddUser(U(407, "inactive", "Inactive").Status(0).State(0)));
        for (uint32_t userid : {400u, 401u, 402u, 406u, 407u}) ASSERT_TRUE(env.AddMember(2, userid));
        ASSERT_TRUE(env.AddMember(3, 403));
        ASSERT_TRUE(env.AddMember(3, 404));
        ASSERT_TRUE(env.AddMember(2, 405, 0, 0));  // a membership outside, ended
        ASSERT_TRUE(env.AddMember(1, 405, 0, 1));  // and one at the top
        ASSERT_TRUE(env.AddGroupMember(70, 403, "creator"));
        ASSERT_TRUE(env.AddGroupMember(70, 405));
        for (uint32_t i = 0; i < 65; ++i) {
            char account[8];
            std::snprintf(account, sizeof account, "b%02u", i);
            ASSERT_TRUE(env.AddUser(U(500 + i, account, "Big").Status(0)));
            ASSERT_TRUE(env.AddMember(5, 500 + i));
        }
        ASSERT_TRUE(env.Sql("COMMIT;"));
        env.SignIn(400, 2);
    }
    CDBManager& Store() { return *env.store; }
    int Count(uint32_t depart, bool online) {
        int count = -1;
        EXPECT_TRUE(Store().GetUserCount(depart, online, count));
        return count;
    }
    orgtest::StoreOnFreshFiles env;
};

TEST_F(OrgCountsTest, CountsOfSubTreesAndOfTheOrganisation) {
    struct Case {
        const char* what;
        uint32_t depart;
        int all, online, offline;
    };
    const Case cases[] = {
        // Plain: local, android, offline and inactive are visible members. Only active users
        // are counted in all; presence counts take inactive users too, and 10 is neither.
        {"a plain sub-tree counts members without groups", 2, 3, 2, 1},
        // Mixed has a group behind it: only users with both kinds of membership count.
        {"a sub-tree with a group counts members of both kinds", 3, 2, 1, 1},
        {"a group-backed department alone", 4, 2, 1, 1},
        {"a department that does not exist", 99, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Store().GetChildDepartUserCount(c.depart), c.all) << c.what;
        EXPECT_EQ(Count(c.depart, true), c.online) << c.what;
        EXPECT_EQ(Count(c.depart, false), c.offline) << c.what;
    }
    // The whole organisation counts the mobile presences as online; a sub-tree does not.
    EXPECT_EQ(Count(0, true), 65 + 5);  // Big, local, android, no group, crew only, inactive
    EXPECT_EQ(Count(0, false), 2);
    // A group anywhere below puts the count in its combined form: only users with
    // memberships of both kinds count, so the root counts Crew only's user.
    EXPECT_EQ(Count(1, true), 1);
    EXPECT_EQ(Store().GetChildDepartUserCount(1), 2);

    EXPECT_EQ(Store().GetUserStatusCount(0, USER_STATUS_OFFLINE, false), 1);
    EXPECT_EQ(Store().GetUserStatusCount(0, USER_STATUS_OFFLINE, true), 65 + 7 - 1);
    EXPECT_EQ(Store().GetUserStatusCount(2, USER_STATUS_ANDROID, false), 1);
    EXPECT_EQ(Store().GetUserStatusCount(3, USER_STATUS_HIDE, true), 1);
    EXPECT_EQ(Store().GetUserStatusCount(99, USER_STATUS_ONLINE, false), 0);

    std::u16string departs, groups;
    Store().GetChildDepartList(99, departs, groups);
    EXPECT_EQ(departs, u"99");
}

TEST_F(OrgCountsTest, OnlineListsAndPages) {
    std::vector<tagUserInfo> users;
    ASSERT_TRUE(Store().GetOnlineUserList(0, users, 1, 100, false));
    std::vector<uint32_t> ids;
    for (const auto& u : users) ids.push_back(u.userid);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 400u), 0) << "never the local user";
    EXPECT_EQ(ids.size(), 65u + 4);
    EXPECT_EQ(users.front().account, "android");  // by account
    EXPECT_EQ(users.front().depart, "Plain");

    users.clear();
    ASSERT_TRUE(Store().GetOnlineUserList(2, users, 1, 30, true));
    ids.clear();
    for (const auto& u : users) ids.push_back(u.userid);
    EXPECT_EQ(ids, (std::vector<uint32_t>{400, 401, 407})) << "the local user may be listed";
    EXPECT_EQ(users[1].depart, "Company\\Plain");
    EXPECT_EQ(users[1].status, 10);

    // Combined form: both memberships active, one of them in the sub-tree.
    users.clear();
    EXPECT_TRUE(Store().GetOnlineUserList(3, users, 1, 30, false));
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].userid, 405u);

    // Page 2 of 30 holds rows 31 to 60.
    std::vector<tagUserInfo> first, second, third;
    ASSERT_TRUE(Store().GetOnlineUserList(5, first, 1, 30, false));
    ASSERT_TRUE(Store().GetOnlineUserList(5, second, 2, 30, false));
    ASSERT_TRUE(Store().GetOnlineUserList(5, third, 3, 30, false));
    ASSERT_EQ(first.size(), 30u);
    ASSERT_EQ(second.size(), 30u);
    ASSERT_EQ(third.size(), 5u);
    EXPECT_EQ(second.front().userid, 530u);
    EXPECT_EQ(second.back().userid, 559u);
    std::vector<tagUserInfo> none;
    EXPECT_FALSE(Store().GetOnlineUserList(5, none, 4, 30, false));
    EXPECT_FALSE(Store().GetOnlineUserList(99, none, 1, 30, false));
}

}  // namespace
