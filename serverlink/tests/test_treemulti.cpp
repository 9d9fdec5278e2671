// The organisation tree filler over an in-memory tree and a real structure database.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "MemTree.h"
#include "OrgTestSupport.h"
#include "qzbase/TreeIcons.h"
#include "srvlink/TreeMulti.h"

namespace {

using Requests = std::vector<std::pair<uint16_t, uint32_t>>;

// The defaults make an offline user: 4 is the presence the tests treat as offline, so a test that
// needs somebody online has to pass 0. Fields not set here, such as the signature and the default
// department, keep the record's own defaults.
tagUserInfo User(uint32_t id, std::string name, uint8_t status = 4, uint8_t sex = 0) {
    tagUserInfo u;
    u.userid = id;
    u.realname = std::move(name);
    u.status = status;
    u.sex = sex;
    return u;
}

tagDEPART_MEMBER_ITEM Member(uint32_t depart, tagUserInfo user, uint32_t sortid = 0) {
    tagDEPART_MEMBER_ITEM m;
    m.departmentid = depart;
    m.userinfo = std::move(user);
    m.sortid = sortid;
    return m;
}

// No store or tree is needed here: the title is built from the record passed in and the filler's
// current mode. Modes 0 and 2 put the signature in brackets, mode 1 the job title, and an empty
// text drops the brackets too.
TEST(TreeMultiTitle, JobTitleOrSignatureByMode) {
    ITreeMulti filler;
    EXPECT_EQ(filler.GetTitleShowPosition(), 0);
    tagUserInfo ann = User(1, "Ann");
    ann.position = "Engineer";
    ann.signature = "hi";
    EXPECT_EQ(filler.GetUserItemTitle(ann), u"Ann (hi)");
    filler.SetTitleShowPosition(1);
    EXPECT_EQ(filler.GetUserItemTitle(ann), u"Ann (Engineer)");
    ann.position.clear();
    EXPECT_EQ(filler.GetUserItemTitle(ann), u"Ann");  // mode 1 never shows the signature
    filler.SetTitleShowPosition(2);
    // Carriage return and line feed each turn into one space, so the pair leaves two spaces in the
    // expected title and the node text stays on one line.
    ann.signature = "line one\r\nline two";
    EXPECT_EQ(filler.GetUserItemTitle(ann), u"Ann (line one  line two)");
    ann.signature.clear();
    EXPECT_EQ(filler.GetUserItemTitle(ann), u"Ann");
    ann.realname = "\xE5\xBC\xA0\xE4\xB8\x89";  // UTF-8 in the store, UTF-16 in the tree
    EXPECT_EQ(filler.GetUserItemTitle(ann), u"\u5f20\u4e09");
}

// The comparison is static and works on the item data values of two nodes, not on their handles,
// so plain records on the stack and heap are enough to test it without a tree.
TEST(TreeMultiSort, ComparisonTable) {
    tagDEPART_ITEM depart;
    // The record is allocated with new because the item data holds only a raw pointer to it.
    // Whoever takes the result owns that record and deletes it through its real type.
    auto member = [](uint8_t status, uint32_t sortid, const char* name) {
        return tagTreeItemData{TREE_ITEM_DEPART_MEMBER, 1, new tagDEPART_MEMBER_ITEM(Member(1, User(1, name, status), sortid))};
    };
    tagTreeItemData d1{TREE_ITEM_DEPART, 7, &depart}, d2{TREE_ITEM_DEPART, 8, &depart};
    tagUserInfo plain = User(3, "U");
    tagTreeItemData user{TREE_ITEM_USER, 3, &plain};
    // The rows fix the priority of the keys: presence first, then the larger sort id, then the
    // name. With presence 4 and sort id 9 against presence 3 and sort id 0, the result is 1, so
    // neither the sort id nor the earlier name can outweigh presence.
    struct Case {
        tagTreeItemData a, b;
        int expected;
    } cases[] = {
        {member(10, 0, "B"), member(0, 0, "A"), 1},   // 10 counts as 0: by name
        {member(20, 0, "A"), member(0, 0, "B"), -1},  // 20 counts as 0
        {member(0, 9, "Z"), member(0, 3, "A"), -1},   // larger sort id first
        {member(1, 0, "A"), member(0, 0, "Z"), 1},    // away after online
        {member(4, 9, "A"), member(3, 0, "Z"), 1},    // offline after hidden
        {member(2, 5, "Same"), member(2, 5, "Same"), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ITreeMulti::CompareItemData(uintptr_t(&c.a), uintptr_t(&c.b)), c.expected);
        // Swapping the arguments must negate the result, otherwise a sort using this comparison
        // would have no consistent order. For the row of equal records this still holds, since
        // both results are 0.
        EXPECT_EQ(ITreeMulti::CompareItemData(uintptr_t(&c.b), uintptr_t(&c.a)), -c.expected);
        delete static_cast<tagDEPART_MEMBER_ITEM*>(c.a.data);
        delete static_cast<tagDEPART_MEMBER_ITEM*>(c.b.data);
    }
    tagTreeItemData m = member(0, 0, "A");
    // Two departments compare equal whatever their ids, so the comparison leaves their order open.
    // A department goes after anything that is not one, which keeps sub-departments below the
    // members, and pairs without a department that are not two member records give 0.
    EXPECT_EQ(ITreeMulti::CompareItemData(uintptr_t(&d1), uintptr_t(&d2)), 0);
    EXPECT_EQ(ITreeMulti::CompareItemData(uintptr_t(&d1), uintptr_t(&m)), 1);
    EXPECT_EQ(ITreeMulti::CompareItemData(uintptr_t(&m), uintptr_t(&d1)), -1);
    EXPECT_EQ(ITreeMulti::CompareItemData(uintptr_t(&user), uintptr_t(&d1)), -1);
    EXPECT_EQ(ITreeMulti::CompareItemData(0, uintptr_t(&d1)), -1);  // a node without data too
    EXPECT_EQ(ITreeMulti::CompareItemData(uintptr_t(&user), uintptr_t(&m)), 0);
    EXPECT_EQ(ITreeMulti::CompareItemData(0, uintptr_t(&m)), 0);
    delete static_cast<tagDEPART_MEMBER_ITEM*>(m.data);
}

// A small organisation:
//   1 Company (root)            2 Branch (root)
//     10 Sales: Ann 0, Bob 10, Cid 4 (sort 9)   30 Old (state 0)
//     11 Dev: Ann, Dee 1                         14 mirror of Dev
//       20 Backend: alice                        15 mirror of 40 (missing)
//     12 mirror of Old
//     13 backed by group 500
//   group 500 Project: Bob, Dee (+ a row that is not a user); group 501 Muted: Ann
class TreeMultiTest : public ::testing::Test {
protected:
    // Builds the organisation drawn above in fresh database files. Each insert is asserted, so a
    // test never runs on half an organisation.
    void SetUp() override {
        ASSERT_TRUE(env.ok);
        using D = orgtest::StoreOnFreshFiles::DepartRow;
        using U = orgtest::StoreOnFreshFiles::UserRow;
        // A larger sort value comes first among departments: Company with 10 precedes Branch with
        // 5, and below Company the values 4, 3, 2, 1 give Sales, Dev, OldMirror, Team.
        ASSERT_TRUE(env.AddDepart(D(1, 0).Name("Company").Sort(10)));
        ASSERT_TRUE(env.AddDepart(D(2, 0).Name("Branch").Sort(5)));
        ASSERT_TRUE(env.AddRoot(1) && env.AddRoot(2));
        ASSERT_TRUE(env.AddDepart(D(10, 1).Name("Sales").Sort(4)));
        ASSERT_TRUE(env.AddDepart(D(11, 1).Name("Dev").Sort(3)));
        ASSERT_TRUE(env.AddDepart(D(12, 1).Name("OldMirror").Sort(2).Mirror(30)));
        ASSERT_TRUE(env.AddDepart(D(13, 1).Name("Team").Sort(1).Group(500)));
        ASSERT_TRUE(env.AddDepart(D(20, 11).Name("Backend")));
        ASSERT_TRUE(env.AddDepart(D(30, 2).Name("Old").State(0)));
        ASSERT_TRUE(env.AddDepart(D(14, 2).Name("DevMirror").Sort(3).Mirror(11)));
        ASSERT_TRUE(env.AddDepart(D(15, 2).Name("Gone").Sort(2).Mirror(40)));
        // Parent 99 has no row, so the way up from department 60 ends before it reaches a root.
        // The path expansion test relies on this.
        ASSERT_TRUE(env.AddDepart(D(60, 99).Name("Orphan")));
        ASSERT_TRUE(env.AddUser(U(100, "ann", "Ann").Status(0)));
        ASSERT_TRUE(env.AddUser(U(101, "bob", "Bob").Status(10)));
        ASSERT_TRUE(env.AddUser(U(102, "cid", "Cid").Status(4)));
        ASSERT_TRUE(env.AddUser(U(103, "dee", "Dee").Status(1)));
        // Account and display name differ on purpose: a search for part of "alice" can only
        // succeed through the account, because the node's text is Zed.
        ASSERT_TRUE(env.AddUser(U(104, "alice", "Zed").Status(2)));
        ASSERT_TRUE(env.AddMember(10, 100, 1) && env.AddMember(10, 101, 1) && env.AddMember(10, 102, 1, 1, 9));
        ASSERT_TRUE(env.AddMember(11, 100, 0, 1, 5) && env.AddMember(11, 103, 1));
        ASSERT_TRUE(env.AddMember(20, 104, 1));
        ASSERT_TRUE(env.AddGroup(500, "Project", 101) && env.AddGroup(501, "Muted", 100));
        ASSERT_TRUE(env.Sql("UPDATE group_info SET IsShield = 1 WHERE groupid = 501;"));
        // Row 900001 matches none of the users added above. It still counts as a member and gets a
        // node, which is why group 500 shows three members and not two.
        ASSERT_TRUE(env.AddGroupMember(500, 101, "creator") && env.AddGroupMember(500, 103) &&
                    env.AddGroupMember(500, 900001, "", 1));
        ASSERT_TRUE(env.AddGroupMember(501, 100));
        env.SignIn(100, 10);
        // Drops whatever was queued while the data was set up, so the requests a test sees later
        // come from its own calls to the filler.
        env.store->m_listStatusRequest.clear();
    }
    // Runs while the tree and filler still exist, since both are members of the fixture. It also
    // follows tests that have already emptied the tree, so a second call must be harmless.
    void TearDown() override { filler.UnInitTree(&tree); }

    // Reads and empties the queue in one step, so each check sees just the requests made since the
    // last one. In the pairs, type 0 goes with a department id and type 1 with a group id.
    Requests TakeRequests() {
        Requests out;
        for (const tagStatusRequest& r : env.store->m_listStatusRequest) out.emplace_back(r.type, r.id);
        env.store->m_listStatusRequest.clear();
        return out;
    }
    // Finds only nodes that have already been created. As levels are filled on demand, a
    // department whose parent level has not been filled yet gives null.
    HTREEITEM Depart(uint32_t id) { return filler.GetTreeItem(&tree, TVI_ROOT, id, TREE_ITEM_DEPART); }
    // Fills the root level and one department below it.
    HTREEITEM Open(uint32_t id, bool members = true) {
        // The root level is filled only while the tree is empty, so Open(1) followed by Open(2)
        // does not add the roots twice. The department asked for must be a root or already loaded,
        // otherwise nothing is filled and null comes back.
        if (!tree.GetRootItem()) filler.InsertDepartTree(&tree, TVI_ROOT, members);
        HTREEITEM node = Depart(id);
        if (node) filler.InsertDepartTree(&tree, node, members);
        return node;
    }
    std::pair<int, int> Images(HTREEITEM node) {
        // The start value -1 is none of the icon numbers the tests expect, so a call that sets no
        // icon shows up as a failed comparison.
        int a = -1, b = -1;
        tree.GetItemImage(node, a, b);
        return {a, b};
    }

    // Declared first, so it is built before the tree and the filler and destroyed after them.
    orgtest::StoreOnFreshFiles env;
    CMemTreeCtrl tree;
    ITreeMulti filler;
};

TEST_F(TreeMultiTest, RootLevelHoldsTheRootDepartmentsWithoutRequests) {
    filler.InsertDepartTree(&tree, TVI_ROOT, true);
    EXPECT_EQ(tree.ChildTexts(TVI_ROOT), (std::vector<std::u16string>{u"Company", u"Branch"}));
    HTREEITEM company = tree.GetRootItem();
    EXPECT_TRUE(filler.IsDepartItem(&tree, company));
    EXPECT_EQ(filler.GetDepartItemData(&tree, company)->departmentid, 1u);
    // 14 and 15 are the icon pair of a closed department, for the normal and the selected state.
    // An expanded one has 12 and 13.
    EXPECT_EQ(Images(company), std::make_pair(14, 15));
    EXPECT_FALSE(tree.ItemHasChildren(company));  // lazy: nothing below until expanded
    EXPECT_TRUE(TakeRequests().empty());
}

TEST_F(TreeMultiTest, PlainDepartmentListsSortedMembersThenSubDepartments) {
    HTREEITEM company = Open(1);
    EXPECT_EQ(tree.ChildTexts(company), (std::vector<std::u16string>{u"Sales", u"Dev", u"OldMirror", u"Team"}));
    // Filling the level below a department queues one presence request for that department, here
    // type 0 with id 1, although Company has no members of its own. Filling the root level queues
    // none.
    EXPECT_EQ(TakeRequests(), (Requests{{0, 1}}));

    HTREEITEM sales = Depart(10);
    filler.InsertDepartTree(&tree, sales, true);
    // Ann (online) and Bob (Android counts as online) by name, then offline Cid despite sort id 9.
    EXPECT_EQ(tree.ChildTexts(sales), (std::vector<std::u16string>{u"Ann", u"Bob", u"Cid"}));
    EXPECT_EQ(TakeRequests(), (Requests{{0, 10}}));
    const std::vector<HTREEITEM> members = tree.Children(sales);
    for (HTREEITEM m : members) {
        ASSERT_TRUE(filler.IsDepartMemberItem(&tree, m));
        const tagDEPART_MEMBER_ITEM* rec = filler.GetDepartMemberItemData(&tree, m);
        EXPECT_EQ(rec->departmentid, 10u);
        EXPECT_EQ(Images(m), std::make_pair(QZ_Base::GetUserItemImage(rec->userinfo),
                                            QZ_Base::GetUserItemImage(rec->userinfo)));
    }
    EXPECT_EQ(Images(members[1]).first, 22);  // Bob: sex 1, presence 10
    EXPECT_EQ(filler.GetDepartMemberItemData(&tree, members[2])->sortid, 9u);
    // Three levels have been filled by now, the root, Company and Sales, but only Sales has
    // members. Levels that hold departments alone are therefore not sorted.
    EXPECT_EQ(tree.sorts, 1);  // one sort for the whole level

    // Without members only the sub-departments.
    HTREEITEM dev = Depart(11);
    filler.InsertDepartTree(&tree, dev, false);
    EXPECT_EQ(tree.ChildTexts(dev), (std::vector<std::u16string>{u"Backend"}));
}

TEST_F(TreeMultiTest, MirrorsAndGroupBackedDepartments) {
    Open(1);
    Open(2);
    // Opening both roots queued requests of its own. They are taken out here so that the checks
    // below see one fill each.
    TakeRequests();
    // A mirror of an inactive department: nothing below, the request still names it.
    HTREEITEM oldMirror = Depart(12);
    filler.InsertDepartTree(&tree, oldMirror, true);
    EXPECT_FALSE(tree.ItemHasChildren(oldMirror));
    // The request carries the id of the mirrored department, 30, and not that of the mirror node,
    // 12. The same rule gives 11 and 40 further down.
    EXPECT_EQ(TakeRequests(), (Requests{{0, 30}}));
    // A mirror of an active department shows that department's level.
    HTREEITEM devMirror = Depart(14);
    filler.InsertDepartTree(&tree, devMirror, true);
    EXPECT_EQ(tree.ChildTexts(devMirror), (std::vector<std::u16string>{u"Ann", u"Dee", u"Backend"}));
    EXPECT_EQ(TakeRequests(), (Requests{{0, 11}}));
    // A mirror of a missing department: its (empty) level is read.
    filler.InsertDepartTree(&tree, Depart(15), true);
    EXPECT_FALSE(tree.ItemHasChildren(Depart(15)));
    EXPECT_EQ(TakeRequests(), (Requests{{0, 40}}));
    // Backed by a group: the group's members as members of this department, sort id 0.
    HTREEITEM team = Depart(13);
    filler.InsertDepartTree(&tree, team, true);
    const std::vector<std::u16string> texts = tree.ChildTexts(team);
    EXPECT_EQ(texts.size(), 3u);  // Bob, Dee and the row that is not a user
    // Bob leads because his presence 10 counts as 0, while Dee's is 1; the sort ids are all 0 and
    // so decide nothing.
    EXPECT_EQ(texts[0], u"Bob");
    for (HTREEITEM m : tree.Children(team)) {
        const tagDEPART_MEMBER_ITEM* rec = filler.GetDepartMemberItemData(&tree, m);
        ASSERT_NE(rec, nullptr);
        // The group's rows are turned into member records that carry the id of the department
        // node, 13, not the group's 500. Only the presence request names the group.
        EXPECT_EQ(rec->departmentid, 13u);
        EXPECT_EQ(rec->sortid, 0u);
    }
    EXPECT_EQ(TakeRequests(), (Requests{{1, 500}}));
    // A node that is neither the root nor a department: nothing.
    filler.InsertDepartTree(&tree, tree.Children(team)[0], true);
    EXPECT_TRUE(TakeRequests().empty());
}

// Takes a department record instead of a node, adds a top node for it and fills and expands that
// node in the same call. Unlike InsertDepartTree, it queues no presence request.
TEST_F(TreeMultiTest, OwnDepartmentIsANewExpandedTopNode) {
    tagDEPART_ITEM dev;
    ASSERT_TRUE(env.store->GetDepartItem(11, dev));
    filler.InsertOwnDepartTree(&tree, dev, true);
    HTREEITEM node = tree.GetRootItem();
    EXPECT_EQ(tree.GetItemText(node), u"Dev");
    EXPECT_TRUE(tree.IsExpanded(node));
    EXPECT_EQ(tree.ChildTexts(node), (std::vector<std::u16string>{u"Ann", u"Dee", u"Backend"}));
    EXPECT_TRUE(TakeRequests().empty());
    tagDEPART_ITEM team;
    ASSERT_TRUE(env.store->GetDepartItem(13, team));
    filler.InsertOwnDepartTree(&tree, team, true);
    // Team is backed by a group, and on this path its members are not listed, although
    // InsertDepartTree on a Team node does show them. Index 1 is Team because Dev was added first.
    EXPECT_FALSE(tree.ItemHasChildren(tree.Children(TVI_ROOT)[1]));
}

TEST_F(TreeMultiTest, ExpandingThePathDownToADepartmentAndAUser) {
    filler.InsertDepartTree(&tree, TVI_ROOT, true);
    const int before = tree.Count();
    EXPECT_EQ(filler.ExpendDepartItem(&tree, 60, true), nullptr);  // no root on its path
    EXPECT_EQ(tree.Count(), before);

    // Only the root level exists at this point. The call fills each missing level on the way, 1,
    // then 11, then 20, and returns the node of the last one.
    HTREEITEM backend = filler.ExpendDepartItem(&tree, 20, true);
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(filler.GetDepartItemData(&tree, backend)->departmentid, 20u);
    for (uint32_t id : {1u, 11u, 20u}) {
        HTREEITEM n = Depart(id);
        EXPECT_TRUE(tree.IsExpanded(n)) << id;
        EXPECT_EQ(Images(n), std::make_pair(12, 13)) << id;
    }
    EXPECT_EQ(tree.ChildTexts(backend), (std::vector<std::u16string>{u"Zed"}));
    // Dev's mirror under Branch counts as a parent of Backend: that path is opened as well.
    EXPECT_TRUE(tree.IsExpanded(Depart(2)));
    EXPECT_TRUE(tree.IsExpanded(Depart(14)));
    // Sales has its node, because the whole level below Company was filled, but it is not on the
    // path and stays closed.
    EXPECT_FALSE(tree.IsExpanded(Depart(10)));

    // Clearing the selection first makes sure that the node found selected below was selected by
    // the call under test and not by an earlier one.
    tree.SelectItem(nullptr);
    filler.ExpendDepartMemberItem(&tree, 104);
    ASSERT_NE(tree.GetSelectedItem(), nullptr);
    EXPECT_EQ(filler.GetDepartMemberItemData(&tree, tree.GetSelectedItem())->userinfo.userid, 104u);
    // The local user's default department comes from the signed-in record (Sales).
    filler.ExpendDepartMemberItem(&tree, 100);
    EXPECT_EQ(tree.GetParentItem(tree.GetSelectedItem()), Depart(10));

    // The third argument is the tree's expand or collapse code, which picks the icon pair: 14 and
    // 15 for collapse, 12 and 13 for expand.
    filler.SetDepartItemImage(&tree, backend, TVE_COLLAPSE);
    EXPECT_EQ(Images(backend), std::make_pair(14, 15));
    filler.SetDepartItemImage(&tree, backend, TVE_EXPAND);
    EXPECT_EQ(Images(backend), std::make_pair(12, 13));
}

TEST_F(TreeMultiTest, FindingNodes) {
    Open(1);
    filler.InsertDepartTree(&tree, Depart(10), true);
    filler.InsertDepartTree(&tree, Depart(11), true);
    filler.InsertDepartTree(&tree, Depart(20), true);
    std::list<HTREEITEM> nodes;
    // The unsigned argument picks the search by user id, a std::string the search by text. The
    // list is cleared between searches so that each count belongs to one search alone.
    filler.FindUserItem(&tree, TVI_ROOT, 100u, nodes);
    EXPECT_EQ(nodes.size(), 2u);  // Ann in Sales and in Dev
    nodes.clear();
    // The text is matched without regard to case and as a part of the account or of the name.
    // Below, "e" fits both alice's account and her name Zed, yet her node is listed once.
    filler.FindUserItem(&tree, TVI_ROOT, std::string("ALI"), nodes);
    ASSERT_EQ(nodes.size(), 1u);  // account alice
    EXPECT_EQ(tree.GetItemText(nodes.front()), u"Zed");
    nodes.clear();
    filler.FindUserItem(&tree, TVI_ROOT, std::string("e"), nodes);  // Dee, alice/Zed
    EXPECT_EQ(nodes.size(), 2u);
    nodes.clear();
    filler.FindDepartItem(&tree, TVI_ROOT, 20, nodes);
    EXPECT_EQ(nodes.size(), 1u);
    // A walk from a node covers its sub-tree and its following siblings only.
    nodes.clear();
    // Ann's node in Sales is missed because Sales comes before Dev in its level. To cover the
    // whole tree a search has to start at TVI_ROOT.
    filler.FindUserItem(&tree, Depart(11), 100u, nodes);
    EXPECT_EQ(nodes.size(), 1u);
    EXPECT_EQ(filler.GetTreeItem(&tree, Depart(11), 10, TREE_ITEM_DEPART), nullptr);
}

TEST_F(TreeMultiTest, PresenceOfAUserUnderTwoDepartments) {
    Open(1);
    HTREEITEM sales = Depart(10), dev = Depart(11);
    filler.InsertDepartTree(&tree, sales, true);
    filler.InsertDepartTree(&tree, dev, true);
    filler.UpdateUserStatus(&tree, 100, 4, true);  // Ann goes offline
    std::list<HTREEITEM> nodes;
    filler.FindUserItem(&tree, TVI_ROOT, 100u, nodes);
    ASSERT_EQ(nodes.size(), 2u);
    for (HTREEITEM n : nodes) {
        EXPECT_EQ(filler.GetDepartMemberItemData(&tree, n)->userinfo.status, 4);
        EXPECT_EQ(Images(n).first, 9);
    }
    // Offline with Cid now, after Cid's larger sort id.
    EXPECT_EQ(tree.ChildTexts(sales), (std::vector<std::u16string>{u"Bob", u"Cid", u"Ann"}));
    // Dee with presence 1 now precedes Ann with 4. Backend stays last after the new sort, because
    // departments compare greater than members.
    EXPECT_EQ(tree.ChildTexts(dev), (std::vector<std::u16string>{u"Dee", u"Ann", u"Backend"}));
    filler.UpdateUserStatus(&tree, 100, 20, false);  // no sort asked: the order stays
    EXPECT_EQ(tree.ChildTexts(sales), (std::vector<std::u16string>{u"Bob", u"Cid", u"Ann"}));
    EXPECT_EQ(Images(tree.Children(sales)[2]).first, 24);
    // The presence is 20 already, so the value does not change here. The level is sorted all the
    // same, because the flag asks for it.
    filler.UpdateUserStatus(&tree, 100, 20, true);  // 20 counts as online
    EXPECT_EQ(tree.ChildTexts(sales), (std::vector<std::u16string>{u"Ann", u"Bob", u"Cid"}));
}

TEST_F(TreeMultiTest, MembershipUpdatesKeepEachNodesOwnDepartment) {
    Open(1);
    HTREEITEM sales = Depart(10), dev = Depart(11);
    filler.InsertDepartTree(&tree, sales, true);
    filler.InsertDepartTree(&tree, dev, true);
    tagUserInfo ann = User(100, "Ann", 0, 1);
    ann.signature = "new";
    filler.UpdateDepartMemberItem(&tree, Member(10, ann, 7), true);
    ann.signature = "newer";
    // The user part of the record goes to all of Ann's nodes, while department id and sort id
    // belong to one membership. After this call both nodes carry "newer", but Sales keeps sort id
    // 7 from the call before and Dev gets 3.
    filler.UpdateDepartMemberItem(&tree, Member(11, ann, 3), true);
    std::map<uint32_t, const tagDEPART_MEMBER_ITEM*> byDepart;
    std::list<HTREEITEM> nodes;
    filler.FindUserItem(&tree, TVI_ROOT, 100u, nodes);
    ASSERT_EQ(nodes.size(), 2u);
    for (HTREEITEM n : nodes) {
        const tagDEPART_MEMBER_ITEM* rec = filler.GetDepartMemberItemData(&tree, n);
        byDepart[rec->departmentid] = rec;
        EXPECT_EQ(tree.GetItemText(n), u"Ann (newer)");  // titles follow the record
        EXPECT_EQ(rec->userinfo.signature, "newer");
    }
    ASSERT_EQ(byDepart.size(), 2u);  // one node under each department still
    EXPECT_EQ(byDepart[10]->sortid, 7u);
    EXPECT_EQ(byDepart[11]->sortid, 3u);
    EXPECT_EQ(tree.GetParentItem(*std::find_if(nodes.begin(), nodes.end(), [&](HTREEITEM n) {
                  return filler.GetDepartMemberItemData(&tree, n)->departmentid == 11;
              })),
              dev);

    // A member without a node appears under every node of its department.
    filler.UpdateDepartMemberItem(&tree, Member(11, User(105, "Eve", 0)), true);
    // Eve and Ann are both online, so the sort id decides: Ann's 3 beats Eve's 0. Dee is away and
    // follows, and the sub-department closes the level.
    EXPECT_EQ(tree.ChildTexts(dev), (std::vector<std::u16string>{u"Ann (newer)", u"Eve", u"Dee", u"Backend"}));
}

TEST_F(TreeMultiTest, UserRecordUpdates) {
    Open(1);
    HTREEITEM sales = Depart(10);
    filler.InsertDepartTree(&tree, sales, true);
    // A user with nodes: the record is replaced, the title stays.
    tagUserInfo bob = User(101, "Robert", 3, 1);
    filler.UpdateUserItem(&tree, bob, true);
    // Bob keeps index 1 after the sort: his new presence 3 lies between Ann's 0 and Cid's 4.
    HTREEITEM bobNode = tree.Children(sales)[1];
    EXPECT_EQ(tree.GetItemText(bobNode), u"Bob");
    EXPECT_EQ(filler.GetDepartMemberItemData(&tree, bobNode)->userinfo.realname, "Robert");
    EXPECT_EQ(Images(bobNode).first, 7);
    // The call passed a plain user record, but the existing node keeps its member type and with it
    // the department id and sort id.
    EXPECT_TRUE(filler.IsDepartMemberItem(&tree, bobNode));
    // A user without nodes lands under the nodes of the default department as a user node.
    tagUserInfo fay = User(106, "Fay", 0);
    // This field alone places the new node, because UpdateUserItem gets no membership. The result
    // is a user node, not a member node.
    fay.departid = 10;
    filler.UpdateUserItem(&tree, fay, true);
    std::list<HTREEITEM> nodes;
    filler.FindUserItem(&tree, TVI_ROOT, 106u, nodes);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(filler.IsUserItem(&tree, nodes.front()));
    EXPECT_EQ(tree.GetParentItem(nodes.front()), sales);
    EXPECT_EQ(filler.GetUserItemData(&tree, nodes.front())->realname, "Fay");

    // The member node's user record with title and icon, scrolled back to the left.
    tagUserInfo ann = User(100, "Annie", 1);
    filler.UpdateDepartMemberNode(&tree, ann);
    EXPECT_EQ(tree.GetItemText(tree.Children(sales)[0]), u"Annie");
    EXPECT_EQ(tree.m_scrollsLeft, 1);

    // Department records: replaced on their nodes (titles stay); a new one under its parent.
    tagDEPART_ITEM renamed;
    ASSERT_TRUE(env.store->GetDepartItem(10, renamed));
    // The address is kept to show that the update writes into the existing record instead of
    // allocating a new one. Code that holds a pointer from GetDepartItemData sees the new values
    // through it.
    const tagDEPART_ITEM* before = filler.GetDepartItemData(&tree, sales);
    renamed.departmentname = "Sales and Marketing";
    filler.UpdateDepartItemData(&tree, renamed);
    EXPECT_EQ(filler.GetDepartItemData(&tree, sales), before);  // pointers handed out stay valid
    EXPECT_EQ(before->departmentname, "Sales and Marketing");
    EXPECT_EQ(tree.GetItemText(sales), u"Sales");
    tagDEPART_ITEM fresh;
    fresh.departmentid = 70;
    fresh.parentid = 1;
    fresh.departmentname = "New";
    // Department 70 has no node yet, so one is created below the node of its parent 1, as the last
    // child and with the closed icons.
    filler.UpdateDepartItemData(&tree, fresh);
    EXPECT_EQ(tree.ChildTexts(Depart(1)).back(), u"New");
    EXPECT_EQ(Images(Depart(70)), std::make_pair(14, 15));
}

TEST_F(TreeMultiTest, GroupsAndTheirMembers) {
    // With no parent node given, the groups become top nodes. The number in the title counts
    // member rows, including the one that is not a user.
    filler.InsertAllGroupTree(&tree, nullptr, 0);
    EXPECT_EQ(tree.ChildTexts(TVI_ROOT), (std::vector<std::u16string>{u"Project(3)", u"Muted(1)"}));
    const std::vector<HTREEITEM> groups = tree.Children(TVI_ROOT);
    EXPECT_EQ(Images(groups[0]), std::make_pair(10, 11));
    EXPECT_EQ(Images(groups[1]), std::make_pair(25, 25));
    filler.InsertAllGroupMember(&tree, groups[0], 0);
    const std::vector<HTREEITEM> members = tree.Children(groups[0]);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_TRUE(filler.IsGroupMemberItem(&tree, members[0]));
    EXPECT_EQ(filler.GetGroupMemberItemData(&tree, members[0])->userinfo.userid, 101u);
    tagGROUP_ITEM project;
    ASSERT_TRUE(env.store->GetGroupInfo(500, project));
    // Bob (Android), Dee (away) and the row that is not a user (offline) have no online icon.
    EXPECT_EQ(filler.GetOnLineUser(project), 0);
    tagGROUP_ITEM muted;
    ASSERT_TRUE(env.store->GetGroupInfo(501, muted));
    EXPECT_EQ(filler.GetOnLineUser(muted), 1);
    filler.InsertAllGroupMember(&tree, members[0], 0);  // not a group node: nothing
    EXPECT_FALSE(tree.ItemHasChildren(members[0]));

    // The handles were taken before the release, so the checks below look at the same nodes: their
    // records are gone and the item data is 0, which makes the type checks return false.
    filler.ReleaseTreeMemory(&tree, TVI_ROOT);
    EXPECT_FALSE(filler.IsGroupItem(&tree, groups[0]));
    EXPECT_FALSE(filler.IsGroupMemberItem(&tree, members[0]));
    EXPECT_EQ(tree.GetItemData(groups[0]), 0u);
}

TEST_F(TreeMultiTest, ReleaseKeepsDepartmentRecordsAndTeardownEmptiesTheTree) {
    Open(1);
    filler.InsertDepartTree(&tree, Depart(10), true);
    filler.InsertAllGroupTree(&tree, nullptr, 0);
    filler.ReleaseTreeMemory(&tree, TVI_ROOT);
    EXPECT_TRUE(filler.IsDepartItem(&tree, Depart(1)));
    // Unlike the release above, which leaves department nodes and their records in place, this
    // removes the nodes themselves as well.
    filler.UnInitTree(&tree);
    EXPECT_EQ(tree.Count(), 0);
    filler.UnInitTree(&tree);  // again: harmless
    EXPECT_EQ(tree.Count(), 0);
}

TEST_F(TreeMultiTest, WithoutAWindowNothingChanges) {
    Open(1);
    filler.InsertDepartTree(&tree, Depart(10), true);
    const int count = tree.Count();
    // From here the control reports no window. The presence update, the update of a user without
    // nodes and the teardown must then all leave the tree as it is.
    tree.SetWindow(false);
    filler.UpdateUserStatus(&tree, 100, 4, true);
    filler.UpdateUserItem(&tree, User(107, "Gus"), true);
    filler.UnInitTree(&tree);
    EXPECT_EQ(tree.Count(), count);
    // The window has to come back before the test ends, since UnInitTree in TearDown does not
    // empty the tree without one.
    tree.SetWindow(true);
    std::list<HTREEITEM> nodes;
    filler.FindUserItem(&tree, TVI_ROOT, 100u, nodes);
    ASSERT_EQ(nodes.size(), 1u);
    // Still 0 and not 4: the update made without a window was dropped, not kept for later.
    EXPECT_EQ(filler.GetDepartMemberItemData(&tree, nodes.front())->userinfo.status, 0);
}

TEST_F(TreeMultiTest, SetRecordOfAnotherTypeReplacesIt) {
    filler.InsertDepartTree(&tree, TVI_ROOT, true);
    HTREEITEM node = tree.GetRootItem();
    filler.SetUserItemData(&tree, node, User(9, "X"));
    EXPECT_TRUE(filler.IsUserItem(&tree, node));
    // The typed getters check the type of the node's record first and return null for another
    // type, so a caller has to test the result after a node has changed its kind.
    EXPECT_EQ(filler.GetDepartItemData(&tree, node), nullptr);
    tagGROUP_MEMBER_ITEM gm;
    gm.userinfo = User(8, "Y");
    filler.SetGroupMemberItemData(&tree, node, gm);
    EXPECT_TRUE(filler.IsGroupMemberItem(&tree, node));
    std::list<HTREEITEM> nodes;
    // The search by user id also looks at group member nodes, not just at user and department
    // member nodes.
    filler.FindUserItem(&tree, TVI_ROOT, 8u, nodes);
    EXPECT_EQ(nodes.size(), 1u);
}

// A generated organisation: every department opened through the filler shows exactly its
// active members and children, in the filler's order.
TEST(TreeMultiGenerated, EveryLevelMatchesTheOrganisation) {
    orgtest::StoreOnFreshFiles env;
    ASSERT_TRUE(env.ok);
    orgfixture::OrgSpec spec;
    spec.departs = 60;
    spec.users = 600;
    const orgfixture::Org org = orgfixture::Generate(spec);
    ASSERT_TRUE(orgfixture::ApplyDownload(*env.store, org, env.files.structure));

    CMemTreeCtrl tree;
    ITreeMulti filler;
    filler.InsertDepartTree(&tree, TVI_ROOT, true);
    ASSERT_EQ(tree.Children(TVI_ROOT).size(), org.roots.size());
    std::map<uint32_t, int> shown;  // user -> member nodes
    std::vector<HTREEITEM> pending = tree.Children(TVI_ROOT);
    std::set<uint32_t> opened;
    // Walks the tree with a stack of nodes still to open, as children exist only after their
    // parent has been filled. Each pass fills one department and pushes its sub-departments.
    while (!pending.empty()) {
        HTREEITEM node = pending.back();
        pending.pop_back();
        const tagDEPART_ITEM* d = filler.GetDepartItemData(&tree, node);
        // The id is recorded before the fill, so a department that turns up again is not opened
        // twice and each membership adds one to the user's count in shown.
        if (!d || d->virtualflag != 0 || !opened.insert(d->departmentid).second) continue;
        filler.InsertDepartTree(&tree, node, true);
        std::set<uint32_t> expectedUsers;
        for (const auto& m : org.members)
            if (m.departid == d->departmentid && m.state == 1) expectedUsers.insert(m.userid);
        std::set<uint32_t> users;
        // Becomes true at the first sub-department of the level. A member found after that breaks
        // the rule that members come first.
        bool departsSeen = false;
        HTREEITEM previous = nullptr;
        for (HTREEITEM c : tree.Children(node)) {
            if (filler.IsDepartItem(&tree, c)) {
                departsSeen = true;
                pending.push_back(c);
                continue;
            }
            EXPECT_FALSE(departsSeen) << "member after a department";
            const tagDEPART_MEMBER_ITEM* rec = filler.GetDepartMemberItemData(&tree, c);
            ASSERT_NE(rec, nullptr);
            users.insert(rec->userinfo.userid);
            ++shown[rec->userinfo.userid];
            EXPECT_EQ(tree.GetItemText(c), filler.GetUserItemTitle(rec->userinfo));
            // Comparing each member with the one before it is enough to check the whole level.
            // Equal neighbours are allowed, hence at most 0 and not below it.
            if (previous) EXPECT_LE(ITreeMulti::CompareItemData(tree.GetItemData(previous), tree.GetItemData(c)), 0);
            previous = c;
        }
        EXPECT_EQ(users, expectedUsers) << d->departmentid;
        std::vector<uint32_t> children;
        for (HTREEITEM c : tree.Children(node))
            if (const tagDEPART_ITEM* cd = filler.GetDepartItemData(&tree, c)) children.push_back(cd->departmentid);
        std::vector<uint32_t> expectedChildren;
        for (const auto* c : org.ActiveChildren(d->departmentid)) expectedChildren.push_back(c->id);
        // Compared as sets, so this checks which sub-departments are there and not their order.
        EXPECT_EQ(std::set<uint32_t>(children.begin(), children.end()),
                  std::set<uint32_t>(expectedChildren.begin(), expectedChildren.end()))
            << d->departmentid;
    }
    // Guards against a walk that ends early and would pass with hardly anything compared: more
    // than 20 of the 60 departments must have been opened.
    EXPECT_GT(opened.size(), 20u);
    // Users of two departments show twice; a presence change reaches every node.
    const auto twice = std::find_if(shown.begin(), shown.end(), [](const auto& p) { return p.second == 2; });
    ASSERT_NE(twice, shown.end());
    filler.UpdateUserStatus(&tree, twice->first, 2, true);
    std::list<HTREEITEM> nodes;
    filler.FindUserItem(&tree, TVI_ROOT, twice->first, nodes);
    ASSERT_EQ(nodes.size(), 2u);
    for (HTREEITEM n : nodes) EXPECT_EQ(filler.GetDepartMemberItemData(&tree, n)->userinfo.status, 2);
    // This test has no fixture and so no TearDown; the tree has to be emptied here while the
    // filler still exists.
    filler.UnInitTree(&tree);
}

}  // namespace
