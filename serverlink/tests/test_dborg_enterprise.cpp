// Enterprise application index and notices.
#include <gtest/gtest.h>

#include "OrgTestSupport.h"

namespace {

using D = orgtest::StoreOnFreshFiles::DepartRow;

// Builds an entry whose name and URL follow from the id, so only type, sortid and valid vary
// between tests. The updatetime is 10 for every entry, so a second update of the same id is not
// newer than the first and must still be applied.
tagEnterpriseIndex Entry(uint32_t id, uint8_t type, int32_t sortid, uint8_t valid = 1) {
    tagEnterpriseIndex e;
    e.id = id;
    e.indexname = "App " + std::to_string(id);
    e.type = type;
    e.sortid = sortid;
    e.valid = valid;
    e.url = "https://apps.example/" + std::to_string(id);
    e.updatetime = 10;
    return e;
}

// Ties one entry to one department. The first argument is the key of the restriction row itself,
// so sending it again addresses the same row rather than adding one.
tagDepartmentIndex Restriction(uint32_t id, uint32_t depart, uint32_t entry, uint8_t valid = 1) {
    tagDepartmentIndex r;
    r.id = id;
    r.departmentid = depart;
    r.enterpriseindex = entry;
    r.valid = valid;
    return r;
}

std::vector<uint32_t> Ids(const std::list<tagEnterpriseIndex>& entries) {
    std::vector<uint32_t> ids;
    for (const auto& e : entries) ids.push_back(e.id);
    return ids;
}

// Each test gets its own store with four departments and user 7 signed in. No membership is added
// here, so a test that depends on departments has to add its own rows for user 7.
class OrgEnterpriseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env.ok);
        // Company(1) > Division(12) > Team(13); Other(20) under Company.
        ASSERT_TRUE(env.AddDepart(D(1, 0)));
        ASSERT_TRUE(env.AddDepart(D(12, 1)));
        ASSERT_TRUE(env.AddDepart(D(13, 12)));
        ASSERT_TRUE(env.AddDepart(D(20, 1)));
        env.SignIn(7);
    }
    CDBManager& Store() { return *env.store; }
    orgtest::StoreOnFreshFiles env;
};

TEST_F(OrgEnterpriseTest, UserHidingAndOrderSurviveServerUpdates) {
    ASSERT_TRUE(Store().UpdateEnterpriseIndex(Entry(7, 1, 40)));
    std::list<tagEnterpriseIndex> all;
    ASSERT_TRUE(Store().SelectAllEnterpriseIndex(all));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().sortid, 40) << "a new entry's user order starts as the server's";
    EXPECT_FALSE(all.front().cIsHide);

    // Hides entry 7 and gives it the user's order 3. The server update that follows carries sortid
    // 90, and neither the hiding nor the 3 may be lost to it.
    ASSERT_TRUE(Store().UpdateEnterpriseIndexStatus(7, true, 3));
    tagEnterpriseIndex changed = Entry(7, 1, 90);
    changed.indexname = "Renamed";
    changed.isforce = true;
    ASSERT_TRUE(Store().UpdateEnterpriseIndex(changed));
    // The list still holds the result of the first call. A size of 1 afterwards shows that the
    // select replaces the content instead of appending to it.
    ASSERT_TRUE(Store().SelectAllEnterpriseIndex(all));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().indexname, "Renamed");
    EXPECT_TRUE(all.front().cIsHide);
    EXPECT_EQ(all.front().sortid, 3);
    EXPECT_TRUE(all.front().isforce);
    // The server's order is stored apart from the user's: the table column takes the new 90 while
    // the list above still reports 3.
    EXPECT_EQ(env.Scalar("SELECT sortid FROM EnterpriseIndex WHERE id = 7;"), 90);
}

TEST_F(OrgEnterpriseTest, EntriesForTheLocalUsersDepartments) {
    // 1: everyone; 2: Division only; 3: Other only; 4: department 0; 5: invalid;
    // 6: restricted by a row that is no longer valid, so for everyone.
    for (const auto& e : {Entry(1, 2, 5), Entry(2, 1, 9), Entry(3, 1, 8), Entry(4, 1, 7), Entry(5, 1, 6, 0),
                          Entry(6, 2, 9)})
        ASSERT_TRUE(Store().UpdateEnterpriseIndex(e));
    // A restriction on department 0 (row 3) does not narrow entry 4, which even a user without
    // departments gets. Row 4 points at an entry that is itself invalid, so entry 5 stays out of
    // the per-user list although Division matches.
    for (const auto& r : {Restriction(1, 12, 2), Restriction(2, 20, 3), Restriction(3, 0, 4), Restriction(4, 12, 5),
                          Restriction(5, 20, 6, 0)})
        ASSERT_TRUE(Store().UpdateDepartmentIndex(r));
    // Row 5 already exists with department 20. The second write names department 99, and the
    // stored row must keep 20.
    ASSERT_TRUE(Store().UpdateDepartmentIndex(Restriction(5, 99, 6, 0)));
    EXPECT_EQ(env.Scalar("SELECT departmentid FROM DepartmentIndex WHERE id = 5;"), 20) << "only time and validity change";

    struct Case {
        const char* who;
        std::vector<uint32_t> departs;
        std::vector<uint32_t> entries;  // by type, then user order descending
    };
    // Restrictions reach downwards: a member of Team (13) gets entry 2 because Division (12) is
    // its parent. That user's order is 2 (type 1, order 9), 4 (type 1, order 7), 6 (type 2, order
    // 9), then 1 (type 2, order 5).
    const Case cases[] = {
        {"a user below Division", {13}, {2, 4, 6, 1}},
        {"a user of Other", {20}, {3, 4, 6, 1}},
        {"a user of two departments", {13, 20}, {2, 3, 4, 6, 1}},
        {"a user without departments", {}, {4, 6, 1}},
    };
    for (const Case& c : cases) {
        // All cases use user 7, so memberships of the previous case must go first or their
        // departments would add entries to this one.
        ASSERT_TRUE(env.Sql("DELETE FROM department_member;"));
        for (uint32_t d : c.departs) ASSERT_TRUE(env.AddMember(d, 7, d == c.departs.front()));
        // Starts with one default element; the exact comparison of ids fails if the select leaves
        // it in.
        std::list<tagEnterpriseIndex> entries(1);
        EXPECT_TRUE(Store().SelectEnterpriseIndex(entries)) << c.who;
        EXPECT_EQ(Ids(entries), c.entries) << c.who;
    }
    std::list<tagEnterpriseIndex> all;
    EXPECT_TRUE(Store().SelectAllEnterpriseIndex(all));
    // The unfiltered list ignores departments and validity, so the invalid entry 5 takes its place
    // by order 6, between 4 (order 7) and the type 2 entries.
    EXPECT_EQ(Ids(all), (std::vector<uint32_t>{2, 3, 4, 5, 6, 1}));
}

TEST_F(OrgEnterpriseTest, NoticesAndTheirResults) {
    tagEnterpriseNotice n;
    n.app_id = 3;
    n.app_name = "Mail";
    n.sort_id = 1;
    n.state = 1;
    ASSERT_TRUE(Store().UpdateEnterpriseNotice(n));
    n.app_name = "Mail 2";
    // The same app_id again renames the stored notice instead of adding a second, which the count
    // of 2 below depends on.
    ASSERT_TRUE(Store().UpdateEnterpriseNotice(n));
    tagEnterpriseNotice other = n;
    other.app_id = 4;
    other.sort_id = 5;
    ASSERT_TRUE(Store().UpdateEnterpriseNotice(other));
    other.app_id = 5;
    other.state = 0;
    ASSERT_TRUE(Store().UpdateEnterpriseNotice(other));
    std::list<tagEnterpriseNotice> notices(1);
    EXPECT_TRUE(Store().SelectEnterpriseNotice(notices));
    // Apps 3 and 4 remain; app 5 was written with state 0 and is not listed. The higher sort_id
    // comes first, so app 4 (5) precedes app 3 (1).
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices.front().app_id, 4u);
    EXPECT_EQ(notices.back().app_name, "Mail 2");
    // The test never assigns this field, so 1 is what a notice reads back as by default.
    EXPECT_EQ(notices.back().is_auto_update, 1);

    tagDepartmentNotice link;
    link.id = 1;
    link.app_id = 3;
    link.department_id = 12;
    link.state = 1;
    EXPECT_TRUE(Store().UpdateDepartmentNotice(link));
    link.state = 0;
    link.department_id = 99;
    // As with restrictions, a repeated id changes the state but leaves the department at 12.
    EXPECT_TRUE(Store().UpdateDepartmentNotice(link));
    EXPECT_EQ(env.Scalar("SELECT department_id FROM department_notice WHERE id = 1;"), 12);
    EXPECT_EQ(env.Scalar("SELECT state FROM department_notice WHERE id = 1;"), 0);

    // A write that cannot happen is reported as such.
    Store().CloseStructDb();
    // With the structure database closed, every write has to return false instead of claiming
    // success.
    EXPECT_FALSE(Store().UpdateEnterpriseNotice(n));
    EXPECT_FALSE(Store().UpdateEnterpriseIndex(Entry(9, 1, 1)));
    EXPECT_FALSE(Store().UpdateDepartmentNotice(link));
    EXPECT_FALSE(Store().SelectEnterpriseNotice(notices));
    // The list held two notices from the earlier select, so a failed select must also empty it.
    EXPECT_TRUE(notices.empty());
}

}  // namespace
