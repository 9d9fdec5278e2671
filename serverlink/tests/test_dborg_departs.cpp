// Departments and the tree queries on a small hand-made organisation, cycles in the
// server's data, and id sets larger than a statement's parameter limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "OrgTestSupport.h"

namespace {

using D = orgtest::StoreOnFreshFiles::DepartRow;
using U = orgtest::StoreOnFreshFiles::UserRow;
using Ids = std::vector<uint32_t>;

// Keeps the order of the list, so comparing the result with an Ids literal checks order as well as
// content.
Ids ToVec(const std::list<uint32_t>& l) { return Ids(l.begin(), l.end()); }

// Runs the work on a thread of its own; a walk that does not end fails the program
// instead of hanging it.
template <class F>
void Bounded(const char* what, F work) {
    // The future from std::async blocks in its destructor until the thread ends, so returning or
    // throwing after a timeout would still hang; that is why the timeout branch ends the process
    // with _Exit, which runs no destructors.
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not end\n", what);
        std::_Exit(1);
    }
    done.get();
}

// Company(1)
//   Division(2, sort 5): Team(3), Mirror(4) of Sales
//   Sales(6, sort 3): Crew(7) backed by group 50
//   Closed(8, inactive), Empty(9)
class OrgDepartsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env.ok);
        ASSERT_TRUE(env.AddDepart(D(1, 0).Name("Company")));
        ASSERT_TRUE(env.AddDepart(D(2, 1).Name("Division").Sort(5)));
        ASSERT_TRUE(env.AddDepart(D(3, 2).Name("Team").Sort(1)));
        ASSERT_TRUE(env.AddDepart(D(4, 2).Name("Mirror").Mirror(6)));
        ASSERT_TRUE(env.AddDepart(D(6, 1).Name("Sales").Sort(3)));
        ASSERT_TRUE(env.AddDepart(D(7, 6).Name("Crew").Group(50)));
        ASSERT_TRUE(env.AddDepart(D(8, 1).Name("Closed").State(0).Sort(9)));
        ASSERT_TRUE(env.AddDepart(D(9, 1).Name("Empty")));
        ASSERT_TRUE(env.AddRoot(1));
        ASSERT_TRUE(env.AddUser(U(100, "ann", "Ann")));
        ASSERT_TRUE(env.AddUser(U(101, "ben", "Ben")));
        ASSERT_TRUE(env.AddUser(U(102, "cid", "Cid")));
        ASSERT_TRUE(env.AddUser(U(103, "dag", "Dag")));
        ASSERT_TRUE(env.AddUser(U(104, "eli", "Eli")));
        // After the two ids come the default flag, the state and the sort id; Ann's default
        // department is Team, with sort id 2. The short form used for Ben makes an active default
        // membership.
        ASSERT_TRUE(env.AddMember(3, 100, 1, 1, 2));
        ASSERT_TRUE(env.AddMember(6, 101));
        ASSERT_TRUE(env.AddMember(2, 102, 0));
        // Dag belongs only to the inactive department and so has no default department and no
        // place in the member lists.
        ASSERT_TRUE(env.AddMember(8, 103));
        ASSERT_TRUE(env.AddMember(3, 102, 1, 1, 5));
        ASSERT_TRUE(env.AddMember(3, 999, 0, 1, 1));  // a member without a user row
        ASSERT_TRUE(env.AddMember(9, 101, 0, 0));     // a membership that ended
        ASSERT_TRUE(env.AddGroup(50, "Crew", 104));
        ASSERT_TRUE(env.AddGroupMember(50, 104, "creator"));
        ASSERT_TRUE(env.AddGroupMember(50, 100));
    }
    CDBManager& Store() { return *env.store; }
    // GoogleTest builds a new fixture object for each test, so env is set up anew and departments
    // one test adds do not reach the next.
    orgtest::StoreOnFreshFiles env;
};

// An empty list returns false and leaves the text alone; otherwise the text is replaced, with
// order and duplicates kept. 4000000000 is above the signed 32-bit maximum of 2147483647, so ids
// have to be formatted as unsigned.
TEST_F(OrgDepartsTest, IdListText) {
    std::string text = "untouched";
    EXPECT_FALSE(Store().ConvertListToString({}, text));
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(Store().ConvertListToString({7, 3, 7}, text));
    EXPECT_EQ(text, "7,3,7");
    EXPECT_TRUE(Store().ConvertListToString({4000000000u}, text));
    EXPECT_EQ(text, "4000000000");
}

TEST_F(OrgDepartsTest, UserDepartmentsAndDefaults) {
    // The 42 put in beforehand must be gone: the call replaces the list, and empties it when the
    // user has no department. The order of the ids is left open, hence the sort before comparing.
    std::list<uint32_t> departs{42};
    EXPECT_TRUE(Store().GetUserDepart(102, departs));
    std::vector<uint32_t> sorted = ToVec(departs);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Ids{2, 3}));
    EXPECT_FALSE(Store().GetUserDepart(104, departs));
    EXPECT_TRUE(departs.empty());

    struct Case {
        uint32_t user;
        bool found;
        unsigned long depart;
    };
    env.SignIn(500, 77);  // the local user's department comes from its record, not from a row
    for (const Case& c : {Case{100, true, 3}, Case{101, true, 6}, Case{103, false, 0}, Case{104, false, 0},
                          Case{500, true, 77}}) {
        // A value that none of the cases expects shows that a miss writes 0 instead of leaving the
        // variable as it was.
        unsigned long depart = 1234;
        EXPECT_EQ(Store().GetUserDefaultDepart(c.user, &depart), c.found) << c.user;
        EXPECT_EQ(depart, c.depart) << c.user;
    }
    EXPECT_FALSE(Store().GetUserDefaultDepart(100, nullptr));

    std::string name = "old";
    // The path runs from the root down to the default department, joined with backslashes. For
    // Eli, who has none, the call still returns true and clears the previous name.
    EXPECT_TRUE(Store().GetUserDefaultDepartLongName(100, name));
    EXPECT_EQ(name, "Company\\Division\\Team");
    EXPECT_TRUE(Store().GetUserDefaultDepartLongName(101, name));
    EXPECT_EQ(name, "Company\\Sales");
    EXPECT_TRUE(Store().GetUserDefaultDepartLongName(104, name));
    EXPECT_EQ(name, "");
}

TEST_F(OrgDepartsTest, RecordsRootsAndChildren) {
    tagDEPART_ITEM item;
    // Reading a record leaves usercount alone, so a value set beforehand survives; the inactive
    // department is found all the same.
    item.usercount = 12;
    ASSERT_TRUE(Store().GetDepartItem(8, item));
    EXPECT_EQ(item.departmentname, "Closed");
    EXPECT_EQ(item.state, 0);
    EXPECT_EQ(item.usercount, 12u);
    ASSERT_TRUE(Store().GetDepartItem(4, item));
    EXPECT_EQ(item.virtualflag, 1);
    EXPECT_EQ(item.realdepartmentid, 6u);
    EXPECT_FALSE(Store().GetDepartItem(99, item));
    EXPECT_EQ(item.departmentid, 4u);

    std::list<uint32_t> roots;
    EXPECT_TRUE(Store().GetRootDepartIDList(roots));
    EXPECT_EQ(ToVec(roots), Ids{1});
    std::list<tagDEPART_ITEM> rootItems;
    EXPECT_TRUE(Store().GetRootDepartItemList(rootItems));
    ASSERT_EQ(rootItems.size(), 1u);
    EXPECT_EQ(rootItems.front().departmentname, "Company");

    struct Case {
        uint32_t parent;
        Ids departs, groups;
        bool found;
    };
    // Children are resolved rather than listed as they stand: under 1 the inactive 8 is dropped,
    // under 2 the mirror 4 appears as 6, and under 6 the group-backed 7 appears as its group 50.
    for (const Case& c : {Case{1, {2, 6, 9}, {}, true}, Case{2, {3, 6}, {}, true}, Case{6, {}, {50}, true},
                          Case{3, {}, {}, false}}) {
        std::list<uint32_t> departs, groups;
        EXPECT_EQ(Store().GetDepartIDList(c.parent, departs, groups), c.found) << c.parent;
        EXPECT_EQ(ToVec(departs), c.departs) << c.parent;
        EXPECT_EQ(ToVec(groups), c.groups) << c.parent;
    }

    // Children of every kind, by order and then by name.
    ASSERT_TRUE(env.AddDepart(D(10, 1).Name("Alpha").Sort(3)));
    std::list<tagDEPART_ITEM> children;
    // Here the records come as they stand. Higher sort numbers go first, so Division (5) precedes
    // Alpha and Sales (both 3, settled by name), and Closed is missing despite its 9 because it is
    // inactive.
    EXPECT_TRUE(Store().GetDepartItemList(1, children));
    std::vector<std::string> names;
    for (const auto& c : children) names.push_back(c.departmentname);
    EXPECT_EQ(names, (std::vector<std::string>{"Division", "Alpha", "Sales", "Empty"}));
    children.clear();
    EXPECT_TRUE(Store().GetDepartItemList(2, children));
    EXPECT_EQ(children.size(), 2u);
    EXPECT_FALSE(Store().GetDepartItemList(3, children));
}

// Walks resolve mirrors and groups on the way down. From 2 the walk finds Team (3), then takes the
// mirror 4 as Sales (6), whose child Crew gives group 50; the start itself is left out unless it
// is a plain department without children.
TEST_F(OrgDepartsTest, WalkBelowADepartment) {
    struct Case {
        const char* what;
        uint32_t start;
        bool found;
        Ids departs, groups;
    };
    const Case cases[] = {
        {"a department without children gives itself", 9, true, {9}, {}},
        {"a department with children gives its descendants only", 2, true, {3, 6}, {50}},
        {"the whole tree, the mirror followed into its department", 1, true, {2, 3, 6, 9}, {50}},
        {"a mirror walks its department", 4, true, {6}, {50}},
        {"a group-backed department adds only its group", 7, true, {}, {50}},
        {"a missing department", 99, false, {}, {}},
    };
    for (const Case& c : cases) {
        std::list<uint32_t> departs, groups;
        EXPECT_EQ(Store().GetAllDepartIDList(c.start, departs, groups), c.found) << c.what;
        EXPECT_EQ(ToVec(departs), c.departs) << c.what;
        EXPECT_EQ(ToVec(groups), c.groups) << c.what;
    }
    // What the list held before is sorted and de-duplicated with the walk.
    std::list<uint32_t> departs{9, 1, 9}, groups;
    EXPECT_TRUE(Store().GetAllDepartIDList(7, departs, groups));
    EXPECT_EQ(ToVec(departs), (Ids{1, 9}));

    std::list<uint32_t> all;
    // This overload starts from the roots and keeps them, so 1 is in the result, while the walk
    // from 1 above left it out.
    EXPECT_TRUE(Store().GetAllDepartIDList(all));
    EXPECT_EQ(ToVec(all), (Ids{1, 2, 3, 6, 9}));

    std::u16string departText = u"x", groupText;
    // The text is appended to what is there: x stays in front, then comes the start itself, then
    // its descendants. A missing department still gives its own id.
    Store().GetChildDepartList(1, departText, groupText);
    EXPECT_EQ(departText, u"x1,2,3,6,9");
    EXPECT_EQ(groupText, u"50");
    departText.clear();
    groupText.clear();
    Store().GetChildDepartList(99, departText, groupText);
    EXPECT_EQ(departText, u"99");
    EXPECT_EQ(groupText, u"");
}

TEST_F(OrgDepartsTest, NoRootsMeansNoTree) {
    ASSERT_TRUE(env.Sql("DELETE FROM department_root;"));
    // Without a root there is nowhere to start: the call returns false and the 5 put in beforehand
    // stays.
    std::list<uint32_t> all{5};
    EXPECT_FALSE(Store().GetAllDepartIDList(all));
    EXPECT_EQ(ToVec(all), Ids{5});
    std::list<uint32_t> virtuals;
    EXPECT_FALSE(Store().GetVirtualDepartIDList(virtuals, 1));
}

// The full search also climbs through mirrors. From 7 it reaches Sales (6), and because Mirror (4)
// stands for Sales it takes 4 too, and with it 4's parent 2; the plain search follows parent ids
// alone and gives 1 and 6.
TEST_F(OrgDepartsTest, Ancestors) {
    struct Case {
        uint32_t start;
        bool plainOnly;
        bool found;
        Ids parents;
    };
    const Case cases[] = {
        {3, false, true, {1, 2}},
        {3, true, true, {1, 2}},
        // Sales and its mirror both stand above Crew; each department is listed once.
        {7, false, true, {6, 1, 2, 4}},
        {7, true, true, {1, 6}},
        {1, false, true, {}},
        {99, false, false, {}},
    };
    for (const Case& c : cases) {
        std::list<uint32_t> parents;
        bool found = c.plainOnly ? Store().GetAllRealDepartParentIDList(c.start, parents)
                                 : Store().GetAllDepartParentIDList(c.start, parents);
        EXPECT_EQ(found, c.found) << c.start;
        EXPECT_EQ(ToVec(parents), c.parents) << c.start << " " << c.plainOnly;
    }
}

TEST_F(OrgDepartsTest, VisibilityAndVirtualDepartments) {
    // A relationship counts in both directions: 2 sees 6 through (2, 6) and 9 through (9, 2). The
    // row (6, 2) must not list 6 twice, 8 is dropped as inactive, and (2, 3) has state 0, which
    // also leaves 3 with nothing.
    ASSERT_TRUE(env.Sql("INSERT INTO department_relationship (departmentid, visibledepartmentid, state) VALUES "
                        "(2, 6, 1), (9, 2, 1), (2, 8, 1), (2, 3, 0), (6, 2, 1);"));
    std::list<uint32_t> visible;
    EXPECT_TRUE(Store().GetVisibleDepartIDList({2}, visible));
    EXPECT_EQ(ToVec(visible), (Ids{6, 9}));
    visible.clear();
    EXPECT_FALSE(Store().GetVisibleDepartIDList({}, visible));
    EXPECT_FALSE(Store().GetVisibleDepartIDList({3}, visible));

    std::list<uint32_t> out;
    // Kind 1 picks mirrors and kind 2 group-backed departments out of the ids given; in this
    // organisation those are 4 and 7.
    EXPECT_TRUE(Store().GetVirtualDepartIDList({1, 2, 3, 4, 6, 7, 8, 9}, out, 1));
    EXPECT_EQ(ToVec(out), Ids{4});
    out.clear();
    EXPECT_TRUE(Store().GetVirtualDepartIDList({1, 2, 3, 4, 6, 7, 8, 9}, out, 2));
    EXPECT_EQ(ToVec(out), Ids{7});
    EXPECT_FALSE(Store().GetVirtualDepartIDList({}, out, 1));
    // The tree lists the mirrored department, not the mirror: nothing found, still true.
    out.clear();
    EXPECT_TRUE(Store().GetVirtualDepartIDList(out, 1));
    EXPECT_TRUE(out.empty());
}

TEST_F(OrgDepartsTest, MembersOfDepartmentsAndSubTrees) {
    std::list<tagDEPART_MEMBER_ITEM> members;
    EXPECT_TRUE(Store().GetDepartMemberItemList(3, members));
    std::vector<uint32_t> ids;
    for (const auto& m : members) {
        ids.push_back(m.userinfo.userid);
        EXPECT_EQ(m.departmentid, 3u);
    }
    EXPECT_EQ(ids, (Ids{102, 100, 0}));  // by sort id; the member without a row has a default record
    EXPECT_EQ(members.front().userinfo.depart, "Team");
    EXPECT_FALSE(Store().GetDepartMemberItemList(9, members));

    std::list<tagUserInfo> users;
    EXPECT_TRUE(Store().GetAllDepartMemberList(1, users));
    ids.clear();
    for (const auto& u : users) ids.push_back(u.userid);
    // Division: Cid; Team: Cid, Ann, nobody; the mirror: Sales's Ben, then Crew's group;
    // Sales: Ben, then Crew's group again (members in the table's order).
    EXPECT_EQ(ids, (Ids{102, 102, 100, 0, 101, 100, 104, 101, 100, 104}));

    // The map is keyed by user id, so the repeats of the list above fold into one entry each, and
    // the member without a user row takes key 0.
    std::map<uint32_t, tagUserInfo> map;
    EXPECT_TRUE(Store().GetAllDepartMemberInfo(1, map));
    std::vector<uint32_t> keys;
    for (const auto& [id, u] : map) keys.push_back(id);
    EXPECT_EQ(keys, (Ids{0, 100, 101, 102, 104}));
    EXPECT_EQ(map[100].account, "ann");
    EXPECT_FALSE(Store().GetAllDepartMemberInfo(99, map));
    EXPECT_FALSE(Store().GetAllDepartMemberList(99, users));

    // A mirror of a removed department shows nothing; of a missing one, its rows if any.
    ASSERT_TRUE(env.AddDepart(D(11, 1).Mirror(8)));
    ASSERT_TRUE(env.AddDepart(D(12, 1).Mirror(60)));
    // Department 60 has no row of its own, yet its membership is found through mirror 12; mirror
    // 11 points at the inactive 8, where Dag is not shown though the call returns true.
    ASSERT_TRUE(env.AddMember(60, 104));
    users.clear();
    EXPECT_TRUE(Store().GetAllDepartMemberList(11, users));
    EXPECT_TRUE(users.empty());
    EXPECT_TRUE(Store().GetAllDepartMemberList(12, users));
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users.front().userid, 104u);
}

// Cycles the server may send: a mirror of an ancestor, a parent loop, a department that is
// its own parent. Every walk ends, and each department is listed once.
TEST_F(OrgDepartsTest, CyclesInTheServersDataEnd) {
    ASSERT_TRUE(env.AddDepart(D(20, 3).Name("Back").Mirror(1)));  // under Team, mirrors Company
    ASSERT_TRUE(env.AddDepart(D(30, 31).Name("Loop A")));
    ASSERT_TRUE(env.AddDepart(D(31, 30).Name("Loop B")));
    ASSERT_TRUE(env.AddDepart(D(40, 40).Name("Self")));
    ASSERT_TRUE(env.AddRoot(30));
    ASSERT_TRUE(env.AddRoot(40));
    ASSERT_TRUE(env.AddUser(U(300, "lou", "Lou")));
    ASSERT_TRUE(env.AddMember(31, 300));
    ASSERT_TRUE(env.AddMember(40, 300, 0));
    env.SignIn(100);

    Bounded("the walks", [&] {
        struct Case {
            uint32_t start;
            Ids departs;
        };
        // Back leads from Team up to Company again, so 1 now appears in its own result, unlike in
        // the tree without cycles.
        for (const Case& c : {Case{1, {1, 2, 3, 6, 9}}, Case{20, {1, 2, 3, 6, 9}}, Case{30, {30, 31}},
                              Case{40, {40}}}) {
            std::list<uint32_t> departs, groups;
            EXPECT_TRUE(Store().GetAllDepartIDList(c.start, departs, groups));
            EXPECT_EQ(ToVec(departs), c.departs) << c.start;
        }
        std::list<uint32_t> all;
        EXPECT_TRUE(Store().GetAllDepartIDList(all));
        EXPECT_EQ(ToVec(all), (Ids{1, 2, 3, 6, 9, 30, 31, 40}));
    });
    Bounded("the ancestor searches", [&] {
        for (uint32_t start : {30u, 31u, 40u, 1u, 20u}) {
            std::list<uint32_t> parents, plain;
            EXPECT_TRUE(Store().GetAllDepartParentIDList(start, parents));
            EXPECT_TRUE(Store().GetAllRealDepartParentIDList(start, plain));
            // A set drops repeats, so equal sizes mean that no ancestor was listed twice.
            std::set<uint32_t> once(parents.begin(), parents.end());
            EXPECT_EQ(once.size(), parents.size()) << start;
        }
        std::string name;
        // Lou's default is Loop B (31); the climb goes to its parent 30, whose parent is 31 again,
        // and stops there with two names.
        EXPECT_TRUE(Store().GetUserDefaultDepartLongName(300, name));
        EXPECT_EQ(name, "Loop A\\Loop B");
    });
    Bounded("the member walks", [&] {
        std::list<tagUserInfo> users;
        EXPECT_TRUE(Store().GetAllDepartMemberList(30, users));
        EXPECT_EQ(users.size(), 1u);
        users.clear();
        EXPECT_TRUE(Store().GetAllDepartMemberList(40, users));
        EXPECT_EQ(users.size(), 1u);
        std::map<uint32_t, tagUserInfo> map;
        EXPECT_TRUE(Store().GetAllDepartMemberInfo(1, map));
        EXPECT_TRUE(map.count(100));
    });
    Bounded("the counts and the visibility", [&] {
        EXPECT_EQ(Store().GetChildDepartUserCount(30), 1);
        // The group behind Crew counts only users with memberships of both kinds: Ann.
        EXPECT_EQ(Store().GetChildDepartUserCount(20), 1);
        EXPECT_TRUE(Store().ResetAllUserRelation());
        std::u16string departs, groups;
        Store().GetChildDepartList(20, departs, groups);
        EXPECT_EQ(departs, u"20,1,2,3,6,9");
    });
}

// Sets of ids beyond the parameter limit travel through a temporary table; threads that
// share the connection keep their sets apart.
TEST_F(OrgDepartsTest, LargeIdSets) {
    ASSERT_TRUE(env.Sql("BEGIN;"));
    for (uint32_t id = 1000; id < 4000; ++id) {
        // Every id divisible by 3 becomes a mirror of department 2, the others are plain and name
        // themselves; each id sees the one 10000 above it, so the expected results can be computed
        // from the ids.
        ASSERT_TRUE(env.AddDepart(D(id, 1).Flag(id % 3 == 0 ? 1 : 0, id % 3 == 0 ? 2 : id).Sort(int(id))));
        ASSERT_TRUE(env.Sql("INSERT INTO department_relationship (departmentid, visibledepartmentid, state) "
                            "VALUES (?, ?, 1);",
                            {id, id + 10000}));
        ASSERT_TRUE(env.AddDepart(D(id + 10000, 1)));
    }
    ASSERT_TRUE(env.Sql("COMMIT;"));
    for (size_t n : {size_t(1), size_t(400), size_t(401), size_t(999), size_t(1000), size_t(3000)}) {
        std::list<uint32_t> from;
        for (uint32_t i = 0; i < n; ++i) from.push_back(1000 + i);
        std::list<uint32_t> visible;
        EXPECT_TRUE(Store().GetVisibleDepartIDList(from, visible)) << n;
        EXPECT_EQ(visible.size(), n) << n;
        EXPECT_EQ(visible.front(), 11000u) << n;
        std::list<uint32_t> mirrors;
        // The condition comes down to n >= 3: the ids start at 1000 and the first one divisible by
        // 3 is 1002, the third in the list.
        EXPECT_EQ(Store().GetVirtualDepartIDList(from, mirrors, 1), n >= 3 || n == 1 ? n != 1 : false) << n;
        size_t expected = 0;
        for (uint32_t id : from) expected += id % 3 == 0;
        EXPECT_EQ(mirrors.size(), expected) << n;
        if (!mirrors.empty()) {
            // The last id is 999 + n, and dividing and multiplying by 3 rounds it down to the
            // highest mirror: n = 400 ends at 1399 and gives 1398.
            EXPECT_EQ(mirrors.front(), (999 + static_cast<uint32_t>(n)) / 3 * 3) << "by sort id, descending";
        }
    }

    // The two workers ask for separate ranges, 1000 to 2499 and 2500 to 3999. An id from the other
    // thread's set would change the size, the front (11000 or 12500) or the back (12499 or 13999).
    auto worker = [&](uint32_t first) {
        for (int round = 0; round < 20; ++round) {
            std::list<uint32_t> from, visible;
            for (uint32_t i = 0; i < 1500; ++i) from.push_back(first + i);
            if (!Store().GetVisibleDepartIDList(from, visible)) return false;
            if (visible.size() != 1500 || visible.front() != first + 10000 || visible.back() != first + 11499)
                return false;
        }
        return true;
    };
    auto a = std::async(std::launch::async, worker, 1000u);
    auto b = std::async(std::launch::async, worker, 2500u);
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
}

}  // namespace
