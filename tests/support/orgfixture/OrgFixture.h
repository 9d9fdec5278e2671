#pragma once
// A generated organisation: departments in several trees with mirrors, group-backed and
// inactive departments, users in one or two departments, work groups with members of
// every role and member rows that are not users. The same description is written into a
// structure database either through the store's own download operations or with plain
// SQL, and serves tests as the model to compare the store's answers with.
#include <cstdint>
#include <string>
#include <vector>

#include "qzbase/CmdPacket.h"
#include "qzbase/DBBase.h"
#include "srvlink/DBManager.h"

namespace orgfixture {

struct Department {
    uint32_t id = 0;
    std::string name;
    uint32_t parentid = 0;
    uint32_t sortid = 0;
    uint8_t virtualflag = 0;  // 0 plain, 1 mirror of realid, 2 backed by group realid
    uint32_t realid = 0;
    uint8_t state = 1;
};

struct User {
    tagUserInfo info;    // status holds the presence the fixture gives the user
    uint8_t state = 1;   // user_info.state
};

struct Membership {
    uint32_t departid = 0;
    uint32_t userid = 0;
    uint32_t sortid = 0;
    uint8_t isdefault = 0;
    uint8_t state = 1;
};

struct Relationship {
    uint32_t departid = 0;
    uint32_t visibleid = 0;
    uint8_t state = 1;
};

struct Group {
    uint32_t id = 0;
    std::string name;
    uint32_t creator = 0;
    uint8_t state = 1;
};

struct GroupMember {
    uint32_t groupid = 0;
    uint32_t userid = 0;
    std::string role;  // "creator", "manager" or ""
    uint8_t type = 0;  // 1: a member row that is not a user
    uint8_t state = 1;
};

struct OrgSpec {
    uint32_t roots = 2;
    uint32_t departs = 300;        // plain departments, roots included
    uint32_t mirrors = 12;
    uint32_t groupBacked = 8;
    uint32_t inactive = 10;        // plain departments (not roots) with state 0
    uint32_t users = 3000;
    uint32_t groups = 30;
    uint32_t membersPerGroup = 25;
    uint32_t secondDepartEvery = 7;  // every n-th user also belongs to a second department
    uint32_t inactiveUserEvery = 50;
    uint32_t seed = 1;
};

struct Org {
    std::vector<Department> departs;  // plain ones first, then mirrors, then group-backed
    std::vector<uint32_t> roots;
    std::vector<User> users;          // users[0] is the local user
    std::vector<Membership> members;
    std::vector<Relationship> relations;
    std::vector<Group> groups;
    std::vector<GroupMember> groupMembers;
    uint32_t structTime = 1000;  // time stamps of the download (kinds 0 and 3)
    uint32_t userTime = 2000;

    const tagUserInfo& LocalUser() const { return users.front().info; }
    const Department* FindDepart(uint32_t id) const;
    // Active children of a department in the store's order (sortid descending, then id).
    std::vector<const Department*> ActiveChildren(uint32_t parentid) const;

    // The items as the server sends them.
    CCmdPacket DepartPacket(const Department& d) const;
    CCmdPacket MemberPacket(const Membership& m) const;
    CCmdPacket RelationPacket(const Relationship& r) const;
    CCmdPacket GroupPacket(const Group& g) const;
    CCmdPacket GroupMemberPacket(const GroupMember& m) const;
};

// Ids: departments from 100, groups from 5000, users from 10000; member rows that are not
// users carry ids from 900000.
Org Generate(const OrgSpec& spec);

// Signs the organisation's local user in and applies the organisation as one download
// (every item through the store's update operations, time stamps, visibility, commit),
// then the presence of every user as one presence batch. The user_info state column,
// which the store never writes, is set with plain SQL on a connection of its own.
bool ApplyDownload(CDBManager& store, const Org& org, const std::string& structurePath);

}  // namespace orgfixture
