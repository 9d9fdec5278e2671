// Work groups and their members, and the temporary-group readers.
#include <gtest/gtest.h>

#include "OrgTestSupport.h"

namespace {

using D = orgtest::StoreOnFreshFiles::DepartRow;
using U = orgtest::StoreOnFreshFiles::UserRow;

// Every test starts from the same small cast, chosen so that each row hits one rule: user 202 has
// no name, 203 is inactive, group 61 is removed, and group 60 mixes active, ended and non-user
// rows. Changing a row here shifts the expected lists and counts in several tests.
class OrgGroupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env.ok);
        // Puts all the rows into one transaction; the sign-in follows only after the commit.
        ASSERT_TRUE(env.Sql("BEGIN;"));
        ASSERT_TRUE(env.AddDepart(D(1, 0).Name("Company")));
        ASSERT_TRUE(env.AddUser(U(200, "ann", "Ann").Status(0)));
        ASSERT_TRUE(env.AddUser(U(201, "bob2", "Bo").Status(3)));
        ASSERT_TRUE(env.AddUser(U(202, "cy", "").Status(10)));
        ASSERT_TRUE(env.AddUser(U(203, "dee", "Dee").State(0).Status(0)));
        ASSERT_TRUE(env.AddUser(U(204, "zed", "Zed Alpha").Status(4)));
        ASSERT_TRUE(env.AddMember(1, 200));
        ASSERT_TRUE(env.AddGroup(60, "Alpha team", 200));
        ASSERT_TRUE(env.AddGroup(61, "Beta", 201, 0));
        ASSERT_TRUE(env.AddGroup(62, "Soup alphabet", 204));
        ASSERT_TRUE(env.AddGroupMember(60, 200, "manager"));  // the creator, whatever the row says
        ASSERT_TRUE(env.AddGroupMember(60, 201, "manager"));
        ASSERT_TRUE(env.AddGroupMember(60, 202, "Manager"));
        ASSERT_TRUE(env.AddGroupMember(60, 203));
        ASSERT_TRUE(env.AddGroupMember(60, 204, "", 0, 0));  // left the group
        // User 204 now has two rows in group 60, an ended one of type 0 and an active one of type
        // 1. The tests on lists, roles and search tell the readers apart by which of them they
        // use.
        ASSERT_TRUE(env.AddGroupMember(60, 204, "", 1));     // a row that is not a user
        // There is no user 900, so readers that need a user record drop this row while plain row
        // lists and counts keep it.
        ASSERT_TRUE(env.AddGroupMember(60, 900, "", 1));
        ASSERT_TRUE(env.AddGroupMember(61, 200, "creator"));
        ASSERT_TRUE(env.AddGroupMember(62, 200));
        ASSERT_TRUE(env.Sql("COMMIT;"));
        env.SignIn(200, 1);
    }
    CDBManager& Store() { return *env.store; }
    orgtest::StoreOnFreshFiles env;
};

// Keeps the order of the result, so comparisons through it also check the sorting.
std::vector<uint32_t> GroupIds(const std::vector<TagGroupInfo>& groups) {
    std::vector<uint32_t> ids;
    for (const auto& g : groups) ids.push_back(g.groupid);
    return ids;
}

TEST_F(OrgGroupsTest, GroupRecords) {
    tagGROUP_ITEM item;
    // A marker that must survive: the row gets groupmode 3 below, and the single lookup leaves the
    // 7 alone, whereas the item list does read the 3.
    item.groupmode = 7;
    EXPECT_FALSE(Store().GetGroupInfo(99, item));
    // Even a failed lookup writes the requested id into the item, so the id alone does not tell a
    // caller that the group exists.
    EXPECT_EQ(item.groupid, 99u);
    ASSERT_TRUE(env.Sql("UPDATE group_info SET groupbulletin = 'news', IsShield = 1, groupmode = 3 WHERE groupid = 60;"));
    ASSERT_TRUE(Store().GetGroupInfo(60, item));
    EXPECT_EQ(item.groupname, "Alpha team");
    EXPECT_EQ(item.groupcreator, 200u);
    EXPECT_EQ(item.groupbulletin, "news");
    EXPECT_TRUE(item.isshield);
    EXPECT_EQ(item.groupmode, 7) << "not read by this lookup";

    std::list<tagGROUP_ITEM> items;
    EXPECT_TRUE(Store().GetGroupItemList(0, items));
    EXPECT_EQ(items.size(), 3u) << "removed groups too";
    EXPECT_EQ(items.front().groupmode, 3);
    int count = -1;
    EXPECT_TRUE(Store().GetGroupCount(count));
    EXPECT_EQ(count, 3);

    uint32_t time = 5;
    ASSERT_TRUE(env.Sql("UPDATE group_info SET updatetime = 77 WHERE groupid = 62;"));
    EXPECT_TRUE(Store().GetGroupUpdateTime(62, time));
    EXPECT_EQ(time, 77u);
    EXPECT_FALSE(Store().GetGroupUpdateTime(99, time));
}

TEST_F(OrgGroupsTest, GroupByNameOfTheLocalUsersGroups) {
    struct Case {
        const char* name;
        uint32_t id;
    };
    // The stored name is put into upper case but the text is taken as given, so callers must pass
    // upper case: "ALPHA TEAM" finds 60 while the exact "Alpha team" finds nothing. "BETA" fails
    // because group 61 is removed, although user 200 has a row in it.
    for (const Case& c : {Case{"ALPHA TEAM", 60}, Case{"Alpha team", 0}, Case{"BETA", 0}, Case{"SOUP ALPHABET", 62}}) {
        // Starts at 1 so that a miss is seen to reset the id to 0.
        uint32_t id = 1;
        EXPECT_EQ(Store().GetGroupIDByName(c.name, id), c.id != 0) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
    // User 201 belongs to group 60 but not to 62, so the name found a moment ago must no longer
    // match.
    env.SignIn(201);
    uint32_t id = 1;
    EXPECT_FALSE(Store().GetGroupIDByName("SOUP ALPHABET", id)) << "not a member";
}

TEST_F(OrgGroupsTest, SearchAndPages) {
    struct Case {
        const char* what;
        const char* text;
        bool matchAccount;
        // Null selects the plain search; otherwise the call that also takes a group id is used.
        const uint32_t* id;
        std::vector<uint32_t> groups;
    };
    // The table stores this constant's address, so it has to be declared before the cases and
    // outlive them.
    const uint32_t sixtyOne = 61;
    // Removed groups are searched as well: group 61 turns up through its creator's account and by
    // id.
    const Case cases[] = {
        // Ordered by the creator's account: ann (60), bob2 (61), zed (62).
        {"names that begin or contain", "alpha", false, nullptr, {60, 62}},
        {"the creator's name", "Zed", false, nullptr, {62}},
        {"creator accounts only when asked", "bob", false, nullptr, {}},
        {"creator accounts when asked", "bob", true, nullptr, {61}},
        {"the id joins the prefix part", "alpha", false, &sixtyOne, {60, 61, 62}},
        {"nothing", "none", false, nullptr, {}},
    };
    for (const Case& c : cases) {
        std::vector<TagGroupInfo> found;
        bool any = c.id ? Store().GetGroupById(found, *c.id, 1, 20, c.text, c.matchAccount)
                        : Store().GetGroupBySearch(found, 1, 20, c.text, c.matchAccount);
        EXPECT_EQ(GroupIds(found), c.groups) << c.what;
        EXPECT_EQ(any, !c.groups.empty()) << c.what;
        // The creator's account decides the order but is not handed back in the result.
        for (const auto& g : found) EXPECT_EQ(g.creatoraccount, "");
    }

    ASSERT_TRUE(env.Sql("BEGIN;"));
    for (uint32_t i = 0; i < 25; ++i) {
        char account[8];
        // The two-digit padding makes text order equal to number order, so account p00 to p24 puts
        // groups 100 to 124 in sequence.
        std::snprintf(account, sizeof account, "p%02u", i);
        ASSERT_TRUE(env.AddUser(U(300 + i, account, "Pager")));
        ASSERT_TRUE(env.AddGroup(100 + i, "Paged", 300 + i));
    }
    ASSERT_TRUE(env.Sql("COMMIT;"));
    struct Page {
        int page, size;
        uint32_t first;
        size_t count;
    };
    // With 25 matches and a size of 20, page 2 starts at group 120 and holds 5. Page 0 behaves
    // like page 1, and a page past the end returns false with nothing in it.
    for (const Page& p : {Page{1, 20, 100, 20}, Page{2, 20, 120, 5}, Page{0, 20, 100, 20}, Page{3, 20, 0, 0}}) {
        std::vector<TagGroupInfo> found;
        EXPECT_EQ(Store().GetGroupBySearch(found, p.page, p.size, "Paged", false), p.count != 0) << p.page;
        EXPECT_EQ(found.size(), p.count) << p.page;
        if (!found.empty()) {
            EXPECT_EQ(found.front().groupid, p.first) << p.page;
        }
    }
    std::vector<TagGroupInfo> all;
    EXPECT_TRUE(Store().GetAllGroup(all, 1, 100));
    // The 3 groups of the fixture plus the 25 added here, the removed one included.
    ASSERT_EQ(all.size(), 28u);
    EXPECT_EQ(all.front().groupid, 60u);
    EXPECT_EQ(all.back().groupid, 62u);
    all.clear();
    EXPECT_TRUE(Store().GetAllGroup(all, 2, 3));
    // By creator account the order is 60, 61, 100 to 124, 62. Page 1 of size 3 takes 60, 61 and
    // 100, so page 2 begins at 101.
    EXPECT_EQ(GroupIds(all), (std::vector<uint32_t>{101, 102, 103}));
}

TEST_F(OrgGroupsTest, MemberRoles) {
    struct Case {
        uint32_t user, group;
        bool found;
        GROUP_MEMBER_ROLE role;
    };
    const Case cases[] = {
        {200, 60, true, GROUP_MEMBER_CREATOR},  // the creator, though the row says manager
        {201, 60, true, GROUP_MEMBER_MANAGER},
        {202, 60, true, GROUP_MEMBER_NORMAL},   // "Manager" with a capital M
        {204, 60, true, GROUP_MEMBER_NORMAL},   // a row that ended still answers
        {205, 60, false, GROUP_MEMBER_MANAGER}, // untouched
    };
    for (const Case& c : cases) {
        // Preset to manager so that the case of user 205, who has no row, shows that a miss leaves
        // the role as it was.
        GROUP_MEMBER_ROLE role = GROUP_MEMBER_MANAGER;
        EXPECT_EQ(Store().GetGroupMemberRole(c.user, c.group, role), c.found) << c.user;
        EXPECT_EQ(role, c.role) << c.user;
    }
    GROUP_MEMBER_ROLE role = GROUP_MEMBER_NORMAL;
    // The overload taking the role's text sets the role but returns false even for known texts, so
    // the result says nothing about whether the text was recognised.
    EXPECT_FALSE(Store().GetGroupMemberRole("creator", role));
    EXPECT_EQ(role, GROUP_MEMBER_CREATOR);
    EXPECT_FALSE(Store().GetGroupMemberRole("manager", role));
    EXPECT_EQ(role, GROUP_MEMBER_MANAGER);
    int managers = -1;
    EXPECT_TRUE(Store().GetGroupManagerCount(60, managers));
    // Counts rows whose text is exactly "manager": those of 200 and 201. The creator is included
    // because the row's text decides here, and "Manager" of 202 is not.
    EXPECT_EQ(managers, 2);
    // An unknown group is no failure; it succeeds and overwrites the earlier 2 with 0.
    EXPECT_TRUE(Store().GetGroupManagerCount(99, managers));
    EXPECT_EQ(managers, 0);
}

TEST_F(OrgGroupsTest, MemberListsInTheirShapes) {
    std::list<tagGROUP_MEMBER_ITEM> list;
    EXPECT_TRUE(Store().GetGroupMemberItemList(60, list));
    std::vector<std::pair<uint32_t, uint32_t>> rows;  // (userid, type)
    for (const auto& m : list) {
        rows.emplace_back(m.userid, m.type);
        EXPECT_EQ(m.groupid, 60u);
        // Rows of type 1 are listed but carry no user record, even for 204, which is also the id
        // of a real user.
        if (m.type == 1) {
            EXPECT_EQ(m.userinfo.userid, 0u);
            EXPECT_EQ(m.userrole, GROUP_MEMBER_NORMAL);
        } else {
            EXPECT_EQ(m.userinfo.userid, m.userid);
            EXPECT_EQ(m.userinfo.depart, "") << "no department name here";
        }
    }
    // The order of the items is not part of the expectation, so the rows are sorted before
    // comparing.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::pair<uint32_t, uint32_t>>{{200, 0}, {201, 0}, {202, 0}, {203, 0}, {204, 1}, {900, 1}}));

    // The vector leaves out users without a name (and without a row).
    std::vector<tagGROUP_MEMBER_ITEM> vec;
    EXPECT_TRUE(Store().GetGroupMemberItemVec(60, vec));
    rows.clear();
    for (const auto& m : vec) rows.emplace_back(m.userid, m.type);
    std::sort(rows.begin(), rows.end());
    // Only 202 is missing compared with the list, for its empty name. The inactive user 203 stays.
    EXPECT_EQ(rows, (std::vector<std::pair<uint32_t, uint32_t>>{{200, 0}, {201, 0}, {203, 0}, {204, 1}, {900, 1}}));

    // The map: active users only, keyed by id, first item kept.
    std::map<uint32_t, tagGROUP_MEMBER_ITEM> map;
    // Plants an item under a key the group also has. The 1234 must still be there afterwards,
    // since an existing key is not overwritten.
    map[201].groupid = 1234;
    EXPECT_TRUE(Store().GetGroupMemberItemMap(60, map));
    std::vector<uint32_t> keys;
    for (const auto& [id, m] : map) keys.push_back(id);
    // User 203 is left out as inactive and 900 for lack of a user, while 202 is kept despite the
    // empty name.
    EXPECT_EQ(keys, (std::vector<uint32_t>{200, 201, 202, 204}));
    EXPECT_EQ(map[201].groupid, 1234u);
    // Here the creator reads as manager, unlike in GetGroupMemberRole, which puts the group's
    // creator above the row's text.
    EXPECT_EQ(map[200].userrole, GROUP_MEMBER_MANAGER) << "the row's text";
    // The item's own userid is not filled in; the map key and userinfo identify the member.
    EXPECT_EQ(map[200].userid, 0u);
    EXPECT_EQ(map[200].userinfo.account, "ann");

    tagGROUP_MEMBER_ITEM one;
    EXPECT_TRUE(Store().GetGroupMemberItem(60, 200, one));
    // The single lookup does fill in the department name, which the list above leaves empty.
    EXPECT_EQ(one.userinfo.depart, "Company");
    EXPECT_EQ(one.type, 0u);
    EXPECT_FALSE(Store().GetGroupMemberItem(60, 204, one)) << "only a row that is not a user is active";
    EXPECT_FALSE(Store().GetGroupMemberItemList(99, list));

    // Active rows of both types count, so 204 and 900 are in the 6 and the ended row of 204 is
    // not.
    EXPECT_EQ(Store().GetGroupUserCount(60), 6);
    EXPECT_EQ(Store().GetGroupUserCount(99), 0);
    // Online: Ann (0) and Cy (10); Bo is hidden, Dee inactive, Zed offline.
    EXPECT_EQ(Store().GetGroupOnLineUser(60), 2);
}

TEST_F(OrgGroupsTest, SearchAmongMembers) {
    struct Case {
        const char* text;
        std::vector<uint32_t> users;  // 0: a default item
    };
    // An empty text matches every row that has a user record: four users plus the default item
    // from the type 1 row of 204. User 900 has no record to match and is absent.
    const Case cases[] = {
        {"ann", {200}},
        {"E", {203, 0}},  // Dee (inactive user, active row); Zed matches only through a row that is not a user
        {"%", {}},  // wildcards match only themselves
        {"_", {}},
        {"", {200, 201, 202, 203, 0}},
        {"nobody", {}},
    };
    for (const Case& c : cases) {
        std::list<tagGROUP_MEMBER_ITEM> list;
        // Starts with one element, and the size check below expects it to remain: the vector
        // overload appends to what is there.
        std::vector<tagGROUP_MEMBER_ITEM> vec(1);
        bool any = Store().FindGroupUser(60, c.text, list);
        EXPECT_EQ(Store().FindGroupUser(60, c.text, vec), any) << c.text;
        EXPECT_EQ(any, !c.users.empty()) << c.text;
        std::vector<uint32_t> ids;
        // Read from userinfo rather than from the item, which is why a row that is not a user
        // shows as 0.
        for (const auto& m : list) ids.push_back(m.userinfo.userid);
        EXPECT_EQ(ids, c.users) << c.text;
        EXPECT_EQ(vec.size(), c.users.size() + 1) << c.text;
    }
}

TEST_F(OrgGroupsTest, TemporaryGroupsComeFromTheMessagesDatabase) {
    // A connection of its own writes the rows into the messages file, and the store then has to
    // find them there.
    CDBBase messages;
    ASSERT_TRUE(messages.Connect(env.files.messages.c_str()));
    ASSERT_TRUE(messages.ExecuteSql("INSERT INTO temp_group_info (groupid, groupname) VALUES (7, 'Lunch');"
                                    "INSERT INTO temp_group_member (groupid, userid, Type) VALUES (7, 200, 0), "
                                    "(7, 201, 0), (7, 201, 1), (8, 202, 0);"));
    tagTempGroupItem item;
    // Old members that must be replaced, not merged with those of the group.
    item.members = {1, 2, 3};
    EXPECT_TRUE(Store().GetTempGroupInfo(7, item));
    EXPECT_EQ(item.groupid, 7u);
    // User 201 has two rows in group 7 and appears once, as the members form a set.
    EXPECT_EQ(item.members, (std::set<uint32_t>{200, 201}));
    // For an unknown group the call fails, yet it still sets the id and clears the members left
    // from group 7.
    EXPECT_FALSE(Store().GetTempGroupInfo(9, item));
    EXPECT_EQ(item.groupid, 9u);
    EXPECT_TRUE(item.members.empty());

    std::string name = "old";
    EXPECT_TRUE(Store().GetTempGroupName(7, name));
    EXPECT_EQ(name, "Lunch");
    // Group 8 has a member row but no record of its own, so there is no name to find, and the
    // previous "Lunch" is cleared.
    EXPECT_FALSE(Store().GetTempGroupName(8, name));
    EXPECT_EQ(name, "");
}

}  // namespace
