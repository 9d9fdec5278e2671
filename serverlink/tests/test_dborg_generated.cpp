// The store's answers on a generated organisation of a few thousand users, compared with
// what the organisation's description says they must be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>

#include "OrgTestSupport.h"

namespace {

using orgfixture::Department;
using orgfixture::Org;

// What the model says a walk below a department gives: the departments reached through
// plain children and mirrors, and the groups behind group-backed children.
struct Reach {
    // A set, because a department reached both directly and through a mirror counts once.
    std::set<uint32_t> departs;
    // A multiset, because two group-backed children of the same group are expected to yield that
    // group twice.
    std::multiset<uint32_t> groups;
};

// Walks depth first with its own stack. An unknown start gives an empty result, and a group-backed
// start gives just its group. The start is normally missing from departs when it has plain or
// mirrored children, so callers that want it included insert it themselves.
Reach Walk(const Org& org, uint32_t start) {
    Reach r;
    const Department* d = org.FindDepart(start);
    if (!d) return r;
    if (d->virtualflag == 2) {
        r.groups.insert(d->realid);
        return r;
    }
    // A mirror has its walk start at the department it stands for, so the mirror's own id is not
    // what ends up in the result.
    uint32_t first = d->virtualflag == 1 ? d->realid : start;
    std::set<uint32_t> expanded;
    std::vector<uint32_t> stack{first};
    bool firstHasChildren = false;
    while (!stack.empty()) {
        uint32_t id = stack.back();
        stack.pop_back();
        // A target can be pushed more than once, through several mirrors or a mirror of one of its
        // ancestors. Expanding each id only once ends such loops and keeps groups from being added
        // again.
        if (!expanded.insert(id).second) continue;
        for (const Department* c : org.ActiveChildren(id)) {
            if (c->virtualflag == 2) {
                r.groups.insert(c->realid);
                continue;
            }
            uint32_t target = c->virtualflag == 1 ? c->realid : c->id;
            // Only children of the first department matter here, and group-backed ones have
            // already been skipped by the continue above.
            firstHasChildren = firstHasChildren || id == first;
            r.departs.insert(target);
            stack.push_back(target);
        }
    }
    // A department without plain or mirrored children answers with itself. One that has nothing
    // but group-backed children therefore yields its own id together with those groups.
    if (!firstHasChildren) r.departs.insert(first);
    return r;
}

// Generating and downloading the organisation is done once, and all tests share the result. A test
// that changed the store or the model would alter what the others see.
class GeneratedOrgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        orgfixture::OrgSpec spec;
        org = new Org(orgfixture::Generate(spec));
        env = new orgtest::StoreOnFreshFiles;
        ASSERT_TRUE(env->ok);
        ASSERT_TRUE(orgfixture::ApplyDownload(*env->store, *org, env->files.structure));
        // The three lookup maps hold pointers into the organisation's own containers. They stay
        // valid only while org lives and those containers are not modified, which is why teardown
        // clears them along with it.
        for (const auto& u : org->users) byId[u.info.userid] = &u;
        for (const auto& m : org->members) departsOf[m.userid].push_back(&m);
        for (const auto& m : org->groupMembers) groupsOf[m.userid].push_back(&m);
    }
    static void TearDownTestSuite() {
        delete env;
        delete org;
        env = nullptr;
        org = nullptr;
        byId.clear();
        departsOf.clear();
        groupsOf.clear();
    }

    CDBManager& Store() { return *env->store; }

    // The model's idea of visibility after the download.
    static std::set<uint32_t> TreeDeparts() {
        std::set<uint32_t> tree;
        for (uint32_t root : org->roots) {
            // A root that is missing or inactive contributes nothing, not even the departments
            // below it.
            const Department* d = org->FindDepart(root);
            if (!d || d->state != 1) continue;
            // The root is added by hand because Walk leaves out a start that has children.
            tree.insert(root);
            Reach r = Walk(*org, root);
            tree.insert(r.departs.begin(), r.departs.end());
        }
        return tree;
    }
    // Both conditions must hold for the same row: the membership is active and its department is
    // in the set. A user without memberships gets an empty vector from the map and so false.
    static bool ActiveMemberOf(uint32_t userid, const std::set<uint32_t>& departs) {
        for (const auto* m : departsOf[userid])
            if (m->state == 1 && departs.count(m->departid)) return true;
        return false;
    }
    static bool Visible(uint32_t userid) {
        // Computed on the first call and then kept, since Visible runs for every user and
        // department. It relies on the model staying unchanged after the download.
        static std::set<uint32_t> tree = TreeDeparts();
        const auto* u = byId.at(userid);
        // The local user is visible whatever their state or memberships. Everyone else needs to be
        // active and to have an active membership in a department of the tree.
        return userid == org->LocalUser().userid || (u->state == 1 && ActiveMemberOf(userid, tree));
    }

    static Org* org;
    static orgtest::StoreOnFreshFiles* env;
    static std::map<uint32_t, const orgfixture::User*> byId;
    static std::map<uint32_t, std::vector<const orgfixture::Membership*>> departsOf;
    static std::map<uint32_t, std::vector<const orgfixture::GroupMember*>> groupsOf;
};

Org* GeneratedOrgTest::org = nullptr;
orgtest::StoreOnFreshFiles* GeneratedOrgTest::env = nullptr;
std::map<uint32_t, const orgfixture::User*> GeneratedOrgTest::byId;
std::map<uint32_t, std::vector<const orgfixture::Membership*>> GeneratedOrgTest::departsOf;
std::map<uint32_t, std::vector<const orgfixture::GroupMember*>> GeneratedOrgTest::groupsOf;

TEST_F(GeneratedOrgTest, WalkBelowEveryDepartmentMatchesTheModel) {
    for (const Department& d : org->departs) {
        std::list<uint32_t> departs, groups;
        ASSERT_TRUE(Store().GetAllDepartIDList(d.id, departs, groups)) << d.id;
        Reach expected = Walk(*org, d.id);
        // The expected ids come from a set, so the store must return them ascending and without
        // duplicates for the two vectors to be equal.
        EXPECT_EQ(std::vector<uint32_t>(departs.begin(), departs.end()),
                  std::vector<uint32_t>(expected.departs.begin(), expected.departs.end()))
            << "department " << d.id;
        // Groups are compared without regard to order, but the number of times each one appears
        // has to agree.
        EXPECT_EQ(std::multiset<uint32_t>(groups.begin(), groups.end()), expected.groups) << "department " << d.id;
    }
    std::list<uint32_t> all;
    // This overload takes no department and has to give the union over all active roots, again in
    // ascending order.
    ASSERT_TRUE(Store().GetAllDepartIDList(all));
    std::set<uint32_t> tree = TreeDeparts();
    EXPECT_EQ(std::vector<uint32_t>(all.begin(), all.end()), std::vector<uint32_t>(tree.begin(), tree.end()));
}

TEST_F(GeneratedOrgTest, VisibilityFollowsTheTreeAfterTheDownload) {
    int visible = 0;
    for (const auto& u : org->users) {
        int64_t stored = env->Scalar("SELECT visible FROM user_info WHERE userid = ?;", {u.info.userid});
        EXPECT_EQ(stored, Visible(u.info.userid) ? 1 : 0) << "user " << u.info.userid;
        visible += stored == 1;
    }
    // The generated organisation hides some users (inactive ones, members of removed
    // departments only) and shows most.
    EXPECT_LT(visible, static_cast<int>(org->users.size()));
    // Together with the check above this keeps the comparison meaningful: with 3000 users, between
    // 2251 and 2999 must be visible. If all or hardly any were, a broken rule could pass
    // unnoticed.
    EXPECT_GT(visible, static_cast<int>(org->users.size()) * 3 / 4);
    // After the download no row may hold a non-empty password.
    EXPECT_EQ(env->Scalar("SELECT COUNT(*) FROM user_info WHERE password <> '';"), 0);
}

TEST_F(GeneratedOrgTest, SubTreeCountsMatchTheModel) {
    for (const Department& d : org->departs) {
        Reach reach = Walk(*org, d.id);
        std::set<uint32_t> departs = reach.departs;
        // Members of the department itself count too, and Walk omits it when it has children.
        departs.insert(d.id);
        // Repeated groups are collapsed, as a user is counted once however many paths lead to the
        // group.
        std::set<uint32_t> groups(reach.groups.begin(), reach.groups.end());
        int inScope = 0, online = 0, offline = 0, busy = 0;
        for (const auto& u : org->users) {
            uint32_t id = u.info.userid;
            bool member;
            if (groups.empty()) {
                member = ActiveMemberOf(id, departs);
            } else {
                // These two flags look at rows of any state; only activeGroup asks for an active
                // row in one of the groups reached.
                bool anyDepart = !departsOf[id].empty(), anyGroup = !groupsOf[id].empty(), activeGroup = false;
                for (const auto* m : groupsOf[id]) activeGroup = activeGroup || (m->state == 1 && groups.count(m->groupid));
                // Once a group is in reach, a user needs at least one department row and one group
                // row to be considered at all. Someone who is an active member of a department in
                // scope but has no group row is then not counted, although the same user would be
                // counted if no group were in reach.
                member = anyDepart && anyGroup && (ActiveMemberOf(id, departs) || activeGroup);
            }
            if (!member || !Visible(id)) continue;
            uint8_t status = u.info.status;
            // The total leaves out inactive users while the status counts do not. Visible already
            // rejects inactive users other than the local one, so the difference can only show for
            // the local user.
            inScope += u.state == 1;
            // Status 2 counts both as online and as busy. A status above 4, such as 10, falls into
            // neither the online nor the offline count of a department.
            online += status <= 2;
            offline += status == 3 || status == 4;
            busy += status == 2;
        }
        EXPECT_EQ(Store().GetChildDepartUserCount(d.id), inScope) << "department " << d.id;
        int count = -1;
        ASSERT_TRUE(Store().GetUserCount(d.id, true, count));
        EXPECT_EQ(count, online) << "department " << d.id;
        ASSERT_TRUE(Store().GetUserCount(d.id, false, count));
        EXPECT_EQ(count, offline) << "department " << d.id;
        EXPECT_EQ(Store().GetUserStatusCount(d.id, USER_STATUS_BUSY, false), busy) << "department " << d.id;
    }
}

TEST_F(GeneratedOrgTest, OrganisationWideCountsAndOnlinePages) {
    int online = 0, offline = 0, hidden = 0;
    std::vector<std::string> onlineAccounts;
    for (const auto& u : org->users) {
        if (!Visible(u.info.userid)) continue;
        // For the whole organisation, everything except 3 and 4 is online. A status of 10
        // therefore counts here, unlike in the counts per department.
        bool off = u.info.status == 3 || u.info.status == 4;
        online += !off;
        offline += off;
        hidden += u.info.status == 3;
        // The local user is part of the online count but not of the online pages, so the two
        // totals may differ by one.
        if (!off && u.info.userid != org->LocalUser().userid) onlineAccounts.push_back(u.info.account);
    }
    std::sort(onlineAccounts.begin(), onlineAccounts.end());
    int count = -1;
    ASSERT_TRUE(Store().GetUserCount(0, true, count));
    EXPECT_EQ(count, online);
    ASSERT_TRUE(Store().GetUserCount(0, false, count));
    EXPECT_EQ(count, offline);
    EXPECT_EQ(Store().GetUserStatusCount(0, USER_STATUS_HIDE, false), hidden);
    // The last argument inverts the question: with true, the call counts visible users whose
    // status is not the given one.
    EXPECT_EQ(Store().GetUserStatusCount(0, USER_STATUS_HIDE, true), online + offline - hidden);

    // Pages of 30 put together give the whole list in account order, without the local user.
    std::vector<std::string> paged;
    // Pages start at 1, and the loop ends at the first call that returns false. With 65 accounts
    // that would be pages of 30, 30 and 5, then a failing page 4. Odd pages ask for the
    // department's name and even ones for its path.
    for (int page = 1;; ++page) {
        std::vector<tagUserInfo> users;
        if (!Store().GetOnlineUserList(0, users, page, 30, page % 2 == 0)) break;
        ASSERT_LE(users.size(), 30u);
        for (const tagUserInfo& u : users) {
            paged.push_back(u.account);
            const auto* model = byId.at(u.userid);
            EXPECT_EQ(u.realname, model->info.realname);
            // The name of the default department, or its path; nothing when it was removed.
            const Department* home = org->FindDepart(model->info.departid);
            std::string name = home->state == 1 ? home->name : "";
            // On even pages only the end of the path is compared, because it has to finish with
            // the department's own name. A removed department gives an empty text in both forms.
            if (page % 2 == 1 || name.empty()) EXPECT_EQ(u.depart, name) << u.userid;
            else EXPECT_EQ(u.depart.substr(u.depart.size() - name.size()), name) << u.depart;
        }
    }
    // Equality covers order, gaps and repeats at the page borders at once.
    EXPECT_EQ(paged, onlineAccounts);
}

TEST_F(GeneratedOrgTest, IncrementalSearchListsPrefixMatchesFirst) {
    // Both sides are lowered before comparing, so the model's match ignores case.
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), ::tolower);
        return s;
    };
    for (std::string text : {"anna", "Berg", "1382001", "user1001", "a b"}) {
        for (bool matchAccount : {false, true}) {
            std::set<uint32_t> prefix, contained;
            for (const auto& u : org->users) {
                // The state is tested separately because Visible accepts the local user even when
                // inactive.
                if (u.state != 1 || !Visible(u.info.userid)) continue;
                std::vector<std::string> fields{u.info.realname, u.info.mobile, u.info.telephone, u.info.pinyinname};
                if (matchAccount) fields.push_back(u.info.account);
                bool begins = false, contains = false;
                for (const std::string& f : fields) {
                    // Searching backwards from position 0 can only match at the very start, which
                    // makes this a prefix test.
                    begins = begins || lower(f).rfind(lower(text), 0) == 0;
                    contains = contains || lower(f).find(lower(text)) != std::string::npos;
                }
                // A user for whom any field begins with the text belongs to the prefix part only,
                // even if another field merely contains it. The two sets stay disjoint, so their
                // sizes can be added below.
                if (begins) prefix.insert(u.info.userid);
                else if (contains) contained.insert(u.info.userid);
            }
            std::list<tagQueryUser> found;
            // A limit of -1 returns every match, as the size check requires.
            bool any = Store().FindUser(text, found, matchAccount, -1);
            EXPECT_EQ(any, !prefix.empty() || !contained.empty()) << text;
            // Must stop the test on failure, since the loop below advances the iterator once per
            // expected prefix match.
            ASSERT_EQ(found.size(), prefix.size() + contained.size()) << text << " " << matchAccount;
            auto it = found.begin();
            // Checks that all prefix matches come before the rest; the order within each part is
            // left open.
            for (size_t i = 0; i < prefix.size(); ++i, ++it) EXPECT_TRUE(prefix.count(it->userid)) << text;
            for (; it != found.end(); ++it) EXPECT_TRUE(contained.count(it->userid)) << text;
            // The limit cuts the same order.
            std::list<tagQueryUser> limited;
            Store().FindUser(text, limited, matchAccount, 5);
            // With the limit 5 the result has to be the first five of the full list, or all of it
            // when there are fewer.
            ASSERT_EQ(limited.size(), std::min<size_t>(5, found.size()));
            EXPECT_TRUE(std::equal(limited.begin(), limited.end(), found.begin(),
                                   [](const tagQueryUser& a, const tagQueryUser& b) { return a.userid == b.userid; }));
        }
    }
}

TEST_F(GeneratedOrgTest, MembersOfEachRootOnceInTheMap) {
    for (uint32_t root : org->roots) {
        std::map<uint32_t, tagUserInfo> users;
        ASSERT_TRUE(Store().GetAllDepartMemberInfo(root, users));
        // Every active member of a department the walk reaches is there, with its record.
        Reach reach = Walk(*org, root);
        // Adds the root's own members to the expectation, as Walk leaves the root out when it has
        // children.
        reach.departs.insert(root);
        for (const auto& m : org->members) {
            if (m.state != 1 || !reach.departs.count(m.departid)) continue;
            // Has to come before the lookup below, because operator[] on the map would insert an
            // empty record for a missing user. The loop checks one direction only: users beyond
            // these members are not rejected.
            ASSERT_TRUE(users.count(m.userid)) << m.userid;
            EXPECT_EQ(users[m.userid].account, byId.at(m.userid)->info.account);
        }
        std::list<tagUserInfo> list;
        ASSERT_TRUE(Store().GetAllDepartMemberList(root, list));
        std::set<uint32_t> listed;
        for (const tagUserInfo& u : list) listed.insert(u.userid);
        std::set<uint32_t> mapped;
        for (const auto& [id, u] : users) mapped.insert(id);
        EXPECT_EQ(listed, mapped);
        // The list may name a user several times where the map has one record per id, so its size
        // can be larger while the sets of ids are equal.
        EXPECT_GE(list.size(), users.size());
    }
}

}  // namespace
