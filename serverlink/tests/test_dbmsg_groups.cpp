/*
 * Tests temporary groups, muting and common contacts by calling the store and then looking at the
 * rows it left. The connections pro and org reach the message and structure files past the store;
 * they count rows, and they also change values to find out whether an answer comes from the file
 * or from the store's memory. Muting needs both: a list held for the sign-in and a stored flag,
 * kept in a different database for each kind of group. Much of the rest pins down which calls
 * append to a list, refuse duplicates or answer false when nothing is found.
 */
#include <gtest/gtest.h>

#include "MsgStoreFixture.h"

using namespace msgtest;

namespace {

class TempGroupTest : public MsgStoreTest {};

// The kind decides where muting is stored: for 0 in the rows of temp_group_member, for 1 in the
// row of group_info in the structure database.
const short kTemp = 0;
const short kWork = 1;

}  // namespace

TEST_F(TempGroupTest, NameAndUpdateTime) {
    // The odd start value shows that a failed read leaves the output untouched.
    unsigned long time = 99;
    EXPECT_FALSE(store->GetTempGroupUpdatetime(500, time));
    EXPECT_EQ(time, 99u);
    EXPECT_TRUE(store->UpdateTempGroupName(500, "Ad hoc"));
    EXPECT_TRUE(store->GetTempGroupUpdatetime(500, time));
    // Naming a group creates its row with update time 0.
    EXPECT_EQ(time, 0u);
    EXPECT_TRUE(store->UpdateTempGroupName(500, "Renamed"));
    // The second name replaced the first in the same row instead of adding another.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM temp_group_info;"), 1);
    {
        CDBQuery q;  // a read left open would hold the file against the store's writes
        ASSERT_TRUE(pro.SelectSql("SELECT groupname FROM temp_group_info WHERE groupid = 500;", q));
        EXPECT_EQ(q.GetStringField(0), "Renamed");
    }
    // Above 2147483647, the largest signed 32-bit number, so the value survives only if no step on
    // the way narrows it to that type.
    EXPECT_TRUE(store->UpdateTempGroupUpdateTime(500, 3000000000u));
    EXPECT_TRUE(store->GetTempGroupUpdatetime(500, time));
    EXPECT_EQ(time, 3000000000u);
}

TEST_F(TempGroupTest, MembersAreAddedOnceAndReadWithTheirRecords) {
    struct Add {
        unsigned long user;
        int type;
        bool inserted;
    } adds[] = {{3, 0, true}, {3, 0, false}, {3, 1, true}, {4, 0, true}, {777, 0, true}, {9, 1, true}};
    for (const Add& a : adds) {
        SCOPED_TRACE(std::to_string(a.user) + "/" + std::to_string(a.type));
        EXPECT_EQ(store->AddTempGroupMember(500, a.user, a.type), a.inserted);
    }
    store->AddTempGroupMember(501, 4, 0);

    // One entry is there before the call and five are appended, which makes six. The members
    // therefore start at index 1, in the order they were added.
    std::vector<tagGROUP_MEMBER_ITEM> members(1);  // appended to
    ASSERT_TRUE(store->GetTempGroupMember(500, members));
    ASSERT_EQ(members.size(), 6u);
    const tagGROUP_MEMBER_ITEM& user3 = members[1];
    EXPECT_EQ(user3.groupid, 500u);
    EXPECT_EQ(user3.userid, 3u);
    EXPECT_EQ(user3.type, 0u);
    EXPECT_EQ(user3.userrole, GROUP_MEMBER_NORMAL);
    EXPECT_EQ(user3.userinfo.userid, 3u);
    EXPECT_EQ(user3.userinfo.realname, UserName(3));
    EXPECT_EQ(user3.userinfo.mobile, Mobile(3));
    EXPECT_TRUE(user3.userinfo.password.empty());
    const tagGROUP_MEMBER_ITEM& other = members[2];  // type 1: not looked up
    EXPECT_EQ(other.type, 1u);
    EXPECT_EQ(other.userid, 3u);
    EXPECT_EQ(other.userinfo.userid, 0u);
    EXPECT_TRUE(other.userinfo.realname.empty());
    // User 777 has type 0 and is looked up, but no record is found; the member is still listed,
    // with an empty record.
    EXPECT_EQ(members[4].userinfo.userid, 0u);  // not in the organisation
    EXPECT_EQ(members[4].userid, 777u);
    std::vector<tagGROUP_MEMBER_ITEM> none;
    EXPECT_FALSE(store->GetTempGroupMember(502, none));

    std::list<unsigned long> groups{1};
    EXPECT_TRUE(store->GetTempGroupIDList(groups));
    // Sorted because the order of the groups is not part of what is tested; the 1 was in the list
    // before the call.
    groups.sort();
    EXPECT_EQ(groups, (std::list<unsigned long>{1, 500, 501}));
    std::list<unsigned long> users;
    EXPECT_TRUE(store->GetTempGroupMemberIDList(500, users));
    // One entry per row, so user 3 appears twice, once for each type.
    EXPECT_EQ(users, (std::list<unsigned long>{3, 3, 4, 777, 9}));
    EXPECT_FALSE(store->GetTempGroupMemberIDList(502, users));
}

TEST_F(TempGroupTest, MutingByKind) {
    store->AddTempGroupMember(500, 3, 0);
    store->AddTempGroupMember(500, 4, 0);
    // The sum of the flags is the number of muted rows, 2 when both members are.
    auto tempShield = [&] { return Count("SELECT SUM(IsShield) FROM temp_group_member WHERE groupid = 500;"); };
    auto workShield = [&](int g) {
        return imstore::ReadInt(org, ("SELECT IsShield FROM group_info WHERE groupid = " + std::to_string(g)).c_str());
    };

    // For this sign-in only.
    EXPECT_FALSE(store->ShieldGroup(kWork, 1, false));
    EXPECT_TRUE(store->IsShieldGroup(kWork, 1));
    EXPECT_FALSE(store->GetDbIsShieldGroup(kWork, 1));
    EXPECT_EQ(workShield(1), 0);

    // Stored: every member row of a temporary group, the group row of a work group.
    EXPECT_TRUE(store->ShieldGroup(kTemp, 500, true));
    EXPECT_EQ(tempShield(), 2);
    EXPECT_TRUE(store->GetDbIsShieldGroup(kTemp, 500));
    EXPECT_TRUE(store->ShieldGroup(kWork, 2, true));
    EXPECT_EQ(workShield(2), 1);
    EXPECT_TRUE(store->ShieldGroup(kWork, 2, true));  // already listed: not twice
    // One cancel has to be enough after two mutes; a second entry in the list would keep the group
    // muted. It also clears the stored flag.
    EXPECT_TRUE(store->CancelShieldGroup(kWork, 2));
    EXPECT_FALSE(store->IsShieldGroup(kWork, 2));
    EXPECT_EQ(workShield(2), 0);

    // Another kind is refused everywhere.
    struct Other {
        short kind;
    } others[] = {{2}, {-1}};
    for (const Other& o : others) {
        EXPECT_FALSE(store->ShieldGroup(o.kind, 500, true));
        EXPECT_FALSE(store->IsShieldGroup(o.kind, 500));
        EXPECT_FALSE(store->CancelShieldGroup(o.kind, 500));
        EXPECT_FALSE(store->GetDbIsShieldGroup(o.kind, 500));
    }

    // Stored muting counts even when the list does not hold it.
    ASSERT_TRUE(org.ExecuteSql("UPDATE group_info SET IsShield = 1 WHERE groupid = 3;"));
    EXPECT_TRUE(store->IsShieldGroup(kWork, 3));
    // Only a stored 1 counts as muted; 2 does not.
    ASSERT_TRUE(org.ExecuteSql("UPDATE group_info SET IsShield = 2 WHERE groupid = 4;"));
    EXPECT_FALSE(store->IsShieldGroup(kWork, 4));

    // The next sign-in loads what was stored; the session-only muting is gone.
    CDBManager::ReleaseInstance();
    // The pointer has to be fetched again, since the released store is closed. The connections pro
    // and org belong to the fixture and stay open.
    store = CDBManager::GetInstance();
    ASSERT_TRUE(store->ConnectProDb(files.messages));
    ASSERT_TRUE(store->ConnectStructDb(files.structure));
    store->RebuildStructDataBase();
    EXPECT_FALSE(store->IsShieldGroup(kWork, 1));
    // Clearing the stored flags behind the store's back leaves its list as the only possible
    // source of the two true answers below.
    ASSERT_TRUE(org.ExecuteSql("UPDATE group_info SET IsShield = 0;"));
    ASSERT_TRUE(pro.ExecuteSql("UPDATE temp_group_member SET IsShield = 0;"));
    EXPECT_TRUE(store->IsShieldGroup(kWork, 3));   // from the loaded list
    EXPECT_TRUE(store->IsShieldGroup(kTemp, 500));
    // Reloads the list from the files. False reports that no work group is muted, and the old
    // entries are dropped, so group 500 is no longer muted either.
    EXPECT_FALSE(store->GetShieldGroupList());     // no work group stored now
    EXPECT_FALSE(store->IsShieldGroup(kTemp, 500));
}

TEST_F(TempGroupTest, CommonContacts) {
    std::string name = "Friends";
    EXPECT_TRUE(store->AddCommonContactsGroup(1, name));
    name = "Team";
    EXPECT_TRUE(store->AddCommonContactsGroup(2, name));
    EXPECT_TRUE(store->IsCommonContactsGroupExist(1));
    EXPECT_FALSE(store->IsCommonContactsGroupExist(3));
    EXPECT_TRUE(store->RenameCommonContactItem(2, "Colleagues"));
    // The entry already in the list stays and the two stored groups are added behind it, giving
    // three.
    std::list<tagCommonContact> groups{{9, "kept"}};
    EXPECT_TRUE(store->GetCommonContactsList(groups));
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups.back().GroupID, 2u);
    EXPECT_EQ(groups.back().GroupName, "Colleagues");

    // A member may be stored twice; callers look first.
    EXPECT_FALSE(store->IsCommonContactMemberExist(1, COMMON_CONTACT_USER, 5));
    EXPECT_TRUE(store->AddCommonContactsMember(1, COMMON_CONTACT_USER, 5));
    EXPECT_TRUE(store->AddCommonContactsMember(1, COMMON_CONTACT_USER, 5));
    EXPECT_TRUE(store->AddCommonContactsMember(2, COMMON_CONTACT_USER, 5));
    EXPECT_TRUE(store->AddCommonContactsMember(2, COMMON_CONTACT_DEPART, 5));
    EXPECT_TRUE(store->IsCommonContactMemberExist(1, COMMON_CONTACT_USER, 5));
    EXPECT_FALSE(store->IsCommonContactMemberExist(1, COMMON_CONTACT_DEPART, 5));
    // User 5 twice in group 1 and once in group 2, plus department 5 in group 2.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CommonContactsMember;"), 4);

    // Moving takes the member out of every group, whatever the kind elsewhere.
    EXPECT_TRUE(store->ChangeGroup(3, COMMON_CONTACT_USER, 5));
    std::list<tagCommonContactMember> members;
    EXPECT_FALSE(store->GetCommonContactMemberList(1, members));
    EXPECT_TRUE(store->GetCommonContactMemberList(3, members));
    // Two rows from group 1 and one from group 2: moving changes the group of each row and does
    // not merge the duplicates. Group 3 was never added as a group, and the move does not ask for
    // it.
    EXPECT_EQ(members.size(), 3u);
    EXPECT_TRUE(store->GetCommonContactMemberList(2, members));
    // The list was not emptied, so the one row left in group 2 comes after the three already
    // there. It is the department, which has the same id as the user but another kind and so did
    // not move.
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members.back().Type, COMMON_CONTACT_DEPART);
    EXPECT_EQ(members.back().PKeyID, 5u);

    // One call removes all three copies, leaving only the department's row.
    EXPECT_TRUE(store->DeleteCommonContactMember(3, COMMON_CONTACT_USER, 5));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CommonContactsMember;"), 1);
    // Deleting a group takes its members with it, so the count falls from 1 to 0. An unknown group
    // also answers true.
    EXPECT_TRUE(store->DeleteCommonContactItem(2));
    EXPECT_TRUE(store->DeleteCommonContactItem(42));  // nothing to delete
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CommonContactsMember;"), 0);
    EXPECT_FALSE(store->IsCommonContactsGroupExist(2));
    // Group 1 still exists, so with this member both tables hold a row before everything is
    // cleared.
    store->AddCommonContactsMember(1, COMMON_CONTACT_USER, 6);
    EXPECT_TRUE(store->ClearAllCommonContactInfo());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CommonContacts;") + Count("SELECT COUNT(*) FROM CommonContactsMember;"), 0);
}
