// Departments and the organisation tree.
#include <unordered_set>

#include "DBLog.h"
#include "DBOrgSql.h"
#include "qzbase/QZText.h"

using namespace srvlink;

namespace {
// The queries that fill a tagDEPART_ITEM share this order. A query that needs a further column
// puts it behind these, as GetDepartItemList does with sortid, so that the positions stay the
// same.
const char kDepartColumns[] =
    "departmentid, departmentname, parentid, virtualflag, realdepartmentid, state, address, postalcode, fax, "
    "updatetime";

std::string JoinIds(const std::list<uint32_t>& ids) {
    std::string text;
    for (uint32_t id : ids) {
        if (!text.empty()) text += ',';
        text += std::to_string(id);
    }
    return text;
}
}  // namespace

// An empty list gives false and leaves `text` as it was; the ids 3 and 7 give "3,7".
bool CDBManager::ConvertListToString(const std::list<uint32_t>& ids, std::string& text) {
    if (ids.empty()) return false;
    text = JoinIds(ids);
    return true;
}

// Lists the departments with an active membership, default or not. The state of the department
// itself is not checked here.
bool CDBManager::GetUserDepart(uint32_t userid, std::list<uint32_t>& departs) {
    departs.clear();
    return OrgAppendIds("SELECT departmentid FROM department_member WHERE userid = ? AND state = 1;", {userid},
                        departs) > 0;
}

// The local user's answer comes from the record in memory, with no look at the database, and is
// true even if that record holds 0. For others the default membership and its department must both
// be active; if there is none, the result is false and the id 0.
bool CDBManager::GetUserDefaultDepart(uint32_t userid, unsigned long* departid) {
    if (!departid) return false;
    tagUserInfo local = GetLocalUserInfo();
    if (userid == local.userid) {
        *departid = local.departid;
        return true;
    }
    *departid = 0;
    int64_t value = 0;
    if (!OrgScalar("SELECT m.departmentid FROM department_member m JOIN department_info d "
                   "ON d.departmentid = m.departmentid WHERE m.userid = ? AND m.isdefault = 1 AND m.state = 1 "
                   "AND d.state = 1 LIMIT 1;",
                   {userid}, value))
        return false;
    *departid = static_cast<uint32_t>(value);
    return true;
}

// The name stays empty when the user has no default department or its row cannot be read.
std::string CDBManager::DefaultDepartName(uint32_t userid, bool longName) {
    std::string name;
    if (longName) {
        GetUserDefaultDepartLongName(userid, name);
        return name;
    }
    unsigned long departid = 0;
    tagDEPART_ITEM item;
    if (GetUserDefaultDepart(userid, &departid) && GetDepartItem(static_cast<uint32_t>(departid), item))
        name = item.departmentname;
    return name;
}

// Builds the path from the topmost ancestor down, such as "A\B\C" for department C below B below
// A. The result is true even when there is no default department, so callers must look at whether
// `name` is empty.
bool CDBManager::GetUserDefaultDepartLongName(uint32_t userid, std::string& name) {
    name.clear();
    unsigned long departid = 0;
    tagDEPART_ITEM item;
    if (!GetUserDefaultDepart(userid, &departid) || !GetDepartItem(static_cast<uint32_t>(departid), item))
        return true;
    std::list<uint32_t> parents;
    // Plain departments only, so that mirrors of an ancestor do not add further names to the path.
    // The list comes with the farthest ancestor in front, which is the order the path needs.
    GetAllRealDepartParentIDList(item.departmentid, parents);
    for (uint32_t id : parents) {
        tagDEPART_ITEM parent;
        if (GetDepartItem(id, parent)) name += parent.departmentname;
        name += '\\';
    }
    name += item.departmentname;
    return true;
}

// Finds departments in any state, so a caller that wants only active ones must check item.state.
// False covers both a missing row and a failed query.
bool CDBManager::GetDepartItem(uint32_t departid, tagDEPART_ITEM& item) {
    CDBQuery q;
    if (!OrgSelect(std::string("SELECT ") + kDepartColumns + " FROM department_info WHERE departmentid = ?;",
                   {departid}, q) ||
        q.Eof())
        return false;
    ReadDepartItemRow(q, item);
    return true;
}

bool CDBManager::GetRootDepartIDList(std::list<uint32_t>& departs) {
    return OrgAppendIds("SELECT departmentid FROM department_info WHERE state = 1 AND departmentid IN "
                        "(SELECT departmentid FROM department_root) ORDER BY sortid DESC, departmentid;",
                        {}, departs) > 0;
}

bool CDBManager::GetRootDepartItemList(std::list<tagDEPART_ITEM>& items) {
    return OrgDepartItems(std::string("SELECT ") + kDepartColumns +
                              " FROM department_info WHERE state = 1 AND departmentid IN "
                              "(SELECT departmentid FROM department_root) ORDER BY sortid DESC, departmentid;",
                          {}, items);
}

// Sorts the direct children by virtualflag: 0 gives the child's own id, 1 the id of the department
// it mirrors, 2 the id of a group. Example: children 11 (flag 0), 12 (flag 1, real 40) and 13
// (flag 2, real 7) give departments 11 and 40 and group 7. The result is true if either kind was
// found.
bool CDBManager::GetDepartIDList(uint32_t parentid, std::list<uint32_t>& departs, std::list<uint32_t>& groups) {
    int children = OrgAppendIds("SELECT CASE virtualflag WHEN 1 THEN realdepartmentid ELSE departmentid END "
                                "FROM department_info WHERE parentid = ? AND state = 1 AND virtualflag IN (0, 1) "
                                "ORDER BY sortid DESC, departmentid;",
                                {parentid}, departs);
    int backed = OrgAppendIds("SELECT realdepartmentid FROM department_info WHERE parentid = ? AND state = 1 "
                              "AND virtualflag = 2 ORDER BY sortid DESC, departmentid;",
                              {parentid}, groups);
    return children > 0 || backed > 0;
}

// The walk level by level. Each department is expanded once, so a mirror that leads back
// into its own ancestors, or a parent loop, ends the walk instead of repeating it.
bool CDBManager::WalkBelow(OrgWalk& walk, uint32_t departid, std::list<uint32_t>& departs,
                           std::list<uint32_t>& groups) {
    tagDEPART_ITEM item;
    if (!GetDepartItem(departid, item)) return false;
    // `pending` is the level being expanded and `children` gathers the level below. Example: 10
    // has 11 and 40, and 11 has 12. Expanding 10 adds 11 and 40 to `departs`, expanding those two
    // adds 12, and the result is 11, 12, 40.
    std::list<uint32_t> pending, children, levelGroups;
    // A group has no departments to walk, so it adds its id to `groups` and leaves `pending`
    // empty. A mirror is walked from the department it stands for.
    if (item.virtualflag == 2) groups.push_back(item.realdepartmentid);
    else if (item.virtualflag == 1) pending.push_back(item.realdepartmentid);
    else pending.push_back(departid);
    std::unordered_set<uint32_t> expanded;
    while (!pending.empty()) {
        // The insertion is tested first, so an id met again is not read a second time. A failed
        // read ends the walk and leaves what was gathered so far in the caller's lists.
        if (expanded.insert(pending.front()).second && !walk.ChildrenOf(*this, pending.front(), children, levelGroups))
            return false;
        // This matters for a start without children, which is then its own result. Ids on lower
        // levels were already added as children of the level above, and the repeats go in the
        // final unique(). A start that has children is absent unless a loop leads back to it.
        if (children.empty()) departs.insert(departs.end(), pending.begin(), pending.end());
        pending.pop_front();
        groups.splice(groups.end(), levelGroups);
        // The next level begins only when the current one is used up. Ids already expanded are
        // still listed in `departs`, but are not queued again.
        if (pending.empty()) {
            departs.insert(departs.end(), children.begin(), children.end());
            for (uint32_t id : children)
                if (!expanded.count(id)) pending.push_back(id);
            children.clear();
        }
    }
    // Sorting covers the whole list, including what the caller had put in before, and brings equal
    // ids together, which unique() needs. The tree's display order is lost; `groups` is left
    // unsorted and may hold repeats.
    departs.sort();
    departs.unique();
    return true;
}

bool CDBManager::GetAllDepartIDList(uint32_t departid, std::list<uint32_t>& departs, std::list<uint32_t>& groups) {
    OrgWalk walk;
    return WalkBelow(walk, departid, departs, groups);
}

// Lists the departments below all active roots, with the roots themselves. One OrgWalk serves
// every root, so the loaded tree is shared between the walks.
bool CDBManager::GetAllDepartIDList(std::list<uint32_t>& departs) {
    std::list<uint32_t> roots;
    if (!GetRootDepartIDList(roots)) return false;
    // The whole tree: every department at once.
    OrgWalk walk;
    walk.Load(*this);
    // Each root is added by hand because the walk leaves out a start that has children. The groups
    // found are dropped, and a root whose walk fails stays in the list.
    for (uint32_t root : roots) {
        std::list<uint32_t> groups;
        departs.push_back(root);
        WalkBelow(walk, root, departs, groups);
    }
    return true;
}

// Ancestors: each department is taken once, so a parent loop ends.
bool CDBManager::CollectParents(uint32_t departid, bool plainOnly, std::list<uint32_t>& departs) {
    // Holding the start from the beginning keeps it out of its own ancestors, even in a loop.
    std::unordered_set<uint32_t> seen{departid};
    // Depth first in the order read, as a recursion would go.
    struct Frame {
        std::vector<uint32_t> parents;
        size_t next = 0;
    };
    std::vector<Frame> frames;
    // A parent is looked up by realdepartmentid, so one parentid can lead to several rows.
    // Example: for parentid 40, department 40 (flag 0, real 40) and its mirror 12 (flag 1, real
    // 40) both match, and the ancestors of both places are followed; with `plainOnly` just 40
    // matches. False means the department itself could not be read; a failed parent query gives no
    // parents.
    auto parentsOf = [&](uint32_t id, Frame& frame) {
        tagDEPART_ITEM item;
        if (!GetDepartItem(id, item)) return false;
        CDBQuery q;
        std::string sql = "SELECT departmentid FROM department_info WHERE state = 1 AND realdepartmentid = ? AND ";
        sql += plainOnly ? "virtualflag = 0;" : "virtualflag <> 2;";
        if (OrgSelect(sql, {item.parentid}, q))
            for (; !q.Eof(); q.NextRow()) frame.parents.push_back(static_cast<uint32_t>(q.GetIntField(0)));
        return true;
    };
    frames.emplace_back();
    // An unknown start fails the call. Further up, an unreadable ancestor merely has no parents of
    // its own.
    if (!parentsOf(departid, frames.back())) return false;
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next == top.parents.size()) {
            frames.pop_back();
            continue;
        }
        // The id is copied and the position moved on before a frame is pushed, since growing the
        // vector may move the frames and leave `top` dangling.
        uint32_t id = top.parents[top.next++];
        if (!seen.insert(id).second) continue;
        // Adding in front puts the farthest ancestor first: from 30 below 20 below 10 the list
        // becomes 10, 20. The list is not cleared, so ids from an earlier call stay behind the new
        // ones.
        departs.push_front(id);
        Frame frame;
        parentsOf(id, frame);
        frames.push_back(std::move(frame));
    }
    return true;
}

// Follows mirrors too, so the ancestors of every place where a parent is mirrored are included.
bool CDBManager::GetAllDepartParentIDList(uint32_t departid, std::list<uint32_t>& departs) {
    return CollectParents(departid, false, departs);
}

bool CDBManager::GetAllRealDepartParentIDList(uint32_t departid, std::list<uint32_t>& departs) {
    return CollectParents(departid, true, departs);
}

bool CDBManager::GetVirtualDepartIDList(const std::list<uint32_t>& from, std::list<uint32_t>& departs,
                                        uint8_t virtualflag) {
    if (from.empty()) return false;
    COrgIdSet ids(StructDb(), from);
    if (!ids.Ok()) return OrgFailed();
    // The flag is bound before the ids because its placeholder comes first in the statement.
    CDBParams values{virtualflag};
    ids.Bind(values);
    return OrgAppendIds("SELECT departmentid FROM department_info WHERE state = 1 AND virtualflag = ? "
                        "AND departmentid" + ids.In() + " ORDER BY sortid DESC, departmentid;",
                        values, departs) > 0;
}

bool CDBManager::GetVirtualDepartIDList(std::list<uint32_t>& departs, uint8_t virtualflag) {
    std::list<uint32_t> all;
    if (!GetAllDepartIDList(all)) return false;
    // The result is not passed on: finding no department with this flag still counts as success,
    // and false means that the tree gave no list.
    GetVirtualDepartIDList(all, departs, virtualflag);
    return true;
}

// Reads each relationship in both directions: a row linking 5 to 8 yields 8 when `from` holds 5,
// and 5 when it holds 8. The department that is returned must itself be active. UNION removes ids
// that both halves find.
bool CDBManager::GetVisibleDepartIDList(const std::list<uint32_t>& from, std::list<uint32_t>& departs) {
    if (from.empty()) return false;
    COrgIdSet ids(StructDb(), from);
    if (!ids.Ok()) return OrgFailed();
    CDBParams values;
    ids.Bind(values);
    // Bound a second time because the id set appears in both halves of the UNION.
    ids.Bind(values);
    return OrgAppendIds("SELECT r.visibledepartmentid FROM department_relationship r JOIN department_info d "
                        "ON d.departmentid = r.visibledepartmentid WHERE r.state = 1 AND d.state = 1 "
                        "AND r.departmentid" + ids.In() +
                            " UNION SELECT r.departmentid FROM department_relationship r JOIN department_info d "
                            "ON d.departmentid = r.departmentid WHERE r.state = 1 AND d.state = 1 "
                            "AND r.visibledepartmentid" + ids.In() + ";",
                        values, departs) > 0;
}

bool CDBManager::GetDepartItemList(uint32_t parentid, std::list<tagDEPART_ITEM>& items) {
    return OrgDepartItems(std::string("SELECT DISTINCT ") + kDepartColumns +
                              ", sortid FROM department_info WHERE parentid = ? AND state = 1 "
                              "ORDER BY sortid DESC, departmentname;",
                          {parentid}, items);
}

// GetDepartMemberItemList relies on the positions: column 1 is the member's sort value, column 2
// is NULL when the user row is missing, and the default department's name must stay last. DISTINCT
// merges equal memberships, but a user with two different sort values still gives two rows.
const char* const CDBManager::kDepartMemberListSql =
    "SELECT m.userid AS memberid, m.sortid AS membersort, u.userid, u.account, u.realname, u.sex, "
    "u.telephone, u.mobile, u.email, u.position, u.picture, u.signature, u.userkey, u.domainid, "
    "u.updatetime, u.status, u.state, u.birthday, u.shortno, u.nativeplace, u.homepage, u.role, "
    "(SELECT d.departmentname FROM department_member dm JOIN department_info d "
    "ON d.departmentid = dm.departmentid WHERE dm.userid = m.userid AND dm.isdefault = 1 "
    "AND dm.state = 1 AND d.state = 1 LIMIT 1) AS defaultname "
    "FROM (SELECT DISTINCT userid, sortid FROM department_member WHERE departmentid = ? AND state = 1) m "
    "LEFT JOIN user_info u ON u.userid = m.userid ORDER BY m.sortid DESC;";

bool CDBManager::GetDepartMemberItemList(uint32_t departid, std::list<tagDEPART_MEMBER_ITEM>& members) {
    // One statement for the members, their records and their default departments' names.
    CDBQuery q;
    if (!OrgSelect(kDepartMemberListSql, {departid}, q)) return false;
    uint32_t local = GetLocalUserID();
    bool found = false;
    for (; !q.Eof(); q.NextRow(), found = true) {
        tagDEPART_MEMBER_ITEM member;
        member.departmentid = departid;
        member.sortid = static_cast<uint32_t>(q.GetIntField(1));
        // A member without a user row keeps a default record.
        if (!q.FieldIsNull(2)) {
            ReadUserInfoRow(q, member.userinfo);
            // The name is taken from the last column, so user columns added before it do not shift
            // it.
            member.userinfo.depart = q.GetStringField(q.FieldsCount() - 1);
        }
        members.push_back(std::move(member));
    }
    // The query is released before DefaultDepartName runs its own statements.
    q.Free();
    // The local user's default department is the one of its record.
    for (tagDEPART_MEMBER_ITEM& member : members)
        if (member.userinfo.userid == local && local != 0) member.userinfo.depart = DefaultDepartName(local, false);
    return found;
}

// Users of one department and, depth first, of its children. `path` holds the departments
// being walked, so a cycle ends where it would repeat.
void CDBManager::CollectMembers(uint32_t departid, std::vector<uint32_t>& path, std::list<tagUserInfo>& users) {
    // Only the departments between the start and this one are compared. One reached by two
    // separate branches is therefore walked twice, and its users are listed twice.
    for (uint32_t id : path)
        if (id == departid) return;
    tagDEPART_ITEM item;
    if (!GetDepartItem(departid, item)) return;
    path.push_back(departid);
    std::list<tagDEPART_ITEM> children;
    std::list<tagDEPART_MEMBER_ITEM> members;
    // For a group, `children` and `members` stay empty, so the loops at the end add nothing more.
    if (item.virtualflag == 2) {
        std::list<tagGROUP_MEMBER_ITEM> groupMembers;
        GetGroupMemberItemList(item.realdepartmentid, groupMembers);
        for (const tagGROUP_MEMBER_ITEM& m : groupMembers) users.push_back(m.userinfo);
    } else {
        uint32_t source = departid;
        bool walk = true;
        // A mirror shows the members and children of its real department, but `path` holds the
        // mirror's own id. Example: 12 lies under 10 and mirrors it. The walk reads 10, then 12
        // with the content of 10 again, and stops at the second 12, so the members of 10 appear
        // twice.
        if (item.virtualflag == 1) {
            source = item.realdepartmentid;
            tagDEPART_ITEM real;
            // The walk is skipped only when the real department is found with state 0; one without
            // a row is still queried by its id.
            walk = !GetDepartItem(source, real) || real.state != 0;
        }
        if (walk) {
            GetDepartItemList(source, children);
            GetDepartMemberItemList(source, members);
        }
    }
    for (const tagDEPART_MEMBER_ITEM& m : members) users.push_back(m.userinfo);
    for (const tagDEPART_ITEM& child : children) CollectMembers(child.departmentid, path, users);
    // Leaving the path lets a sibling branch enter this department again.
    path.pop_back();
}

// The department is read here first because CollectMembers reports nothing to its caller. A user
// with several memberships in the sub-tree can appear several times in the list.
bool CDBManager::GetAllDepartMemberList(uint32_t departid, std::list<tagUserInfo>& users) {
    tagDEPART_ITEM item;
    if (!GetDepartItem(departid, item)) return false;
    std::vector<uint32_t> path;
    CollectMembers(departid, path, users);
    return true;
}

bool CDBManager::GetAllDepartMemberInfo(uint32_t departid, std::map<uint32_t, tagUserInfo>& users) {
    tagDEPART_ITEM item;
    if (!GetDepartItem(departid, item)) return false;
    std::list<tagUserInfo> list;
    std::vector<uint32_t> path;
    CollectMembers(departid, path, list);
    // emplace keeps the entry already present, so a user found several times keeps the first
    // record, and entries the caller had in the map are not replaced.
    for (tagUserInfo& user : list) users.emplace(user.userid, std::move(user));
    return true;
}

// Puts the department itself in front, once, followed by what the walk found: 10 with 11, 12 and
// 40 below it gives 10, 11, 12, 40. The walk's result is ignored, so after a failure the scope
// still has at least the department. `departs` is added to, while `groups` is replaced.
void CDBManager::ChildScope(uint32_t departid, std::vector<uint32_t>& departs, std::vector<uint32_t>& groups) {
    std::list<uint32_t> walked, walkedGroups;
    GetAllDepartIDList(departid, walked, walkedGroups);
    departs.push_back(departid);
    for (uint32_t id : walked)
        if (id != departid) departs.push_back(id);
    groups.assign(walkedGroups.begin(), walkedGroups.end());
}

void CDBManager::GetChildDepartList(uint32_t departid, std::u16string& departs, std::u16string& groups) {
    StoreLog().debug("CDBManager GetChildDepartList begin");
    std::vector<uint32_t> departIds, groupIds;
    ChildScope(departid, departIds, groupIds);
    std::string departText, groupText;
    for (uint32_t id : departIds) departText += std::to_string(id) + ",";
    for (uint32_t id : groupIds) groupText += std::to_string(id) + ",";
    // ChildScope has put at least one department in, so there is a trailing comma to remove; the
    // groups may be empty and need the check.
    departText.pop_back();
    if (!groupText.empty()) groupText.pop_back();
    departs += QZ_Base::Utf8ToUnicode(departText);
    groups += QZ_Base::Utf8ToUnicode(groupText);
    StoreLog().debug("GetChildDepartList CDBManager GetChildDepartList end.DeaprtList = %s, GroupList = %s",
                     departText.c_str(), groupText.c_str());
}
