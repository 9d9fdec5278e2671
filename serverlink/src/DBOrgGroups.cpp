// Work groups, their members, and the temporary groups of the messages database.
#include "DBLog.h"
#include "DBMsgSupport.h"
#include "DBOrgSql.h"

using namespace srvlink;

namespace {
// Pages count from 1, so page 3 of 20 rows gives offset 40. The cast widens page before the
// multiplication, which keeps a large page number from overflowing int.
int64_t PageOffset(int page, int pageSize) { return (static_cast<int64_t>(page) - 1) * pageSize; }

// Ends at WHERE so that each half of the search can add its own condition. The LEFT JOIN keeps
// groups whose creator has no user_info row, and the creatoraccount alias is what the outer ORDER
// BY sorts on.
const char kGroupSearchSource[] =
    "SELECT g.groupid, g.groupcreator, g.groupname, u.account AS creatoraccount FROM group_info g "
    "LEFT JOIN user_info u ON u.userid = g.groupcreator WHERE ";

// Joins one comparison per field with OR, inside parentheses so that the caller can put NOT in
// front. IFNULL matters for that NOT: a NULL field would make the whole test NULL, and the row
// would drop out of both halves of the search. op and pattern are pasted into the SQL, so they
// must be fixed text, with user input passed only as a bound value.
std::string GroupFields(const char* op, const char* pattern, bool matchAccount) {
    const char* fields[] = {"g.groupname", "u.realname", "u.account"};
    std::string text;
    for (size_t i = 0; i < (matchAccount ? 3u : 2u); ++i) {
        if (i) text += " OR ";
        text += std::string("IFNULL(") + fields[i] + ", '') " + op + " " + pattern;
    }
    return "(" + text + ")";
}
}  // namespace

// Finds an active group in which the local user is an active member. Only the column is
// upper-cased here, so a name that holds the letters a to z matches nothing. groupid is 0 whenever
// the result is false.
bool CDBManager::GetGroupIDByName(std::string name, uint32_t& groupid) {
    groupid = 0;
    int64_t value = 0;
    if (!OrgScalar("SELECT g.groupid FROM group_info g JOIN group_member m ON m.groupid = g.groupid "
                   "WHERE g.state = 1 AND UPPER(g.groupname) = ? AND m.userid = ? AND m.state = 1 LIMIT 1;",
                   {name, GetLocalUserID()}, value))
        return false;
    groupid = static_cast<uint32_t>(value);
    return true;
}

// Reads columns by position, so the SQL must select groupid, groupcreator and groupname in that
// order. Rows are appended to what groups already holds, and false stands for a failed query as
// well as for no rows.
bool CDBManager::ReadGroupInfoRows(const std::string& sql, const CDBParams& values,
                                   std::vector<TagGroupInfo>& groups) {
    CDBQuery q;
    if (!OrgSelect(sql, values, q)) return false;
    bool found = false;
    for (; !q.Eof(); q.NextRow(), found = true) {
        TagGroupInfo group;
        group.groupid = static_cast<uint32_t>(q.GetIntField(0));
        group.groupcreator = static_cast<uint32_t>(q.GetIntField(1));
        group.groupname = q.GetStringField(2);
        groups.push_back(std::move(group));
    }
    return found;
}

// The first half takes fields that start with the text, the second those that merely contain it.
// For "dev", "Development" also contains the text, but NOT prefix keeps it out of the second half,
// while "Web dev" comes only from there. Sorting and paging apply to both halves together.
bool CDBManager::SearchGroups(std::vector<TagGroupInfo>& groups, const uint32_t* groupid, int page, int pageSize,
                              const std::string& text, bool matchAccount) {
    std::string prefix = GroupFields("LIKE", "?1 || '%'", matchAccount);
    std::string contains = GroupFields("LIKE", "'%' || ?1 || '%'", matchAccount);
    // Cuts the closing parenthesis off prefix and closes it again after the id test, so "(A OR B)"
    // becomes "(A OR B OR g.groupid = ?4)".
    std::string byId = groupid ? prefix.substr(0, prefix.size() - 1) + " OR g.groupid = ?4)" : prefix;
    std::string sql = std::string("SELECT groupid, groupcreator, groupname FROM (SELECT * FROM (") +
                      kGroupSearchSource + byId + ") UNION ALL SELECT * FROM (" + kGroupSearchSource + contains +
                      " AND NOT " + prefix + ")) ORDER BY creatoraccount LIMIT ?2 OFFSET ?3;";
    // The order follows the numbers in the SQL: ?1 text, ?2 limit, ?3 offset. The text is bound
    // once though ?1 occurs many times, and a fourth value is added only when the SQL contains ?4.
    CDBParams values{text, pageSize, static_cast<long long>(PageOffset(page, pageSize))};
    if (groupid) values.emplace_back(*groupid);
    return ReadGroupInfoRows(sql, values, groups);
}

// The id widens the search rather than narrowing it: groups that match the text are returned as
// well.
bool CDBManager::GetGroupById(std::vector<TagGroupInfo>& groups, uint32_t groupid, int page, int pageSize,
                              std::string text, bool matchAccount) {
    return SearchGroups(groups, &groupid, page, pageSize, text, matchAccount);
}

bool CDBManager::GetGroupBySearch(std::vector<TagGroupInfo>& groups, int page, int pageSize, std::string text,
                                  bool matchAccount) {
    return SearchGroups(groups, nullptr, page, pageSize, text, matchAccount);
}

// Groups whose creator has no user_info row have a NULL account and, as SQLite sorts NULL first,
// come on the first pages.
bool CDBManager::GetAllGroup(std::vector<TagGroupInfo>& groups, int page, int pageSize) {
    return ReadGroupInfoRows(
        "SELECT g.groupid, g.groupcreator, g.groupname FROM group_info g LEFT JOIN user_info u "
        "ON u.userid = g.groupcreator ORDER BY u.account LIMIT ? OFFSET ?;",
        {pageSize, static_cast<long long>(PageOffset(page, pageSize))}, groups);
}

// Counts without a filter, as GetAllGroup also lists groups of every state, so the total suits its
// paging. On failure count keeps its old value.
bool CDBManager::GetGroupCount(int& count) {
    int64_t value = 0;
    if (!OrgScalar("SELECT COUNT(*) FROM group_info;", {}, value)) return false;
    count = static_cast<int>(value);
    return true;
}

bool CDBManager::GetGroupUpdateTime(uint32_t groupid, uint32_t& updatetime) {
    int64_t value = 0;
    if (!OrgScalar("SELECT updatetime FROM group_info WHERE groupid = ?;", {groupid}, value)) return false;
    updatetime = static_cast<uint32_t>(value);
    return true;
}

// The SELECT does not return groupid, so it is set by hand, even when the group is not found.
// Fields whose columns are not selected, such as createtime, keep the caller's values.
bool CDBManager::GetGroupInfo(uint32_t groupid, tagGROUP_ITEM& item) {
    item.groupid = groupid;
    CDBQuery q;
    if (!OrgSelect("SELECT groupname, groupcreator, grouptype, groupbulletin, groupmemo, IsShield FROM group_info "
                   "WHERE groupid = ?;",
                   {groupid}, q) ||
        q.Eof())
        return false;
    ReadGroupItemRow(q, item);
    return true;
}

// The unnamed first parameter has no effect: the list takes in every row of group_info, whatever
// its state. An empty table gives false, just like a failed query.
bool CDBManager::GetGroupItemList(uint32_t, std::list<tagGROUP_ITEM>& items) {
    CDBQuery q;
    if (!OrgSelect("SELECT groupid, groupname, groupcreator, groupusername, grouptype, groupbulletin, groupmemo, "
                   "groupmode, createtime, IsShield FROM group_info;",
                   {}, q))
        return false;
    bool found = false;
    for (; !q.Eof(); q.NextRow(), found = true) {
        tagGROUP_ITEM item;
        ReadGroupItemRow(q, item);
        items.push_back(std::move(item));
    }
    return found;
}

// Temporary groups are read through ProDB, not through the organisation queries used above. The
// item is reset first so that members from an earlier call do not remain, and a group without
// members gives false.
bool CDBManager::GetTempGroupInfo(uint32_t groupid, tagTempGroupItem& item) {
    item = tagTempGroupItem();
    item.groupid = groupid;
    CDBQuery q;
    if (!ProDB().SelectSql("SELECT userid FROM temp_group_member WHERE groupid = ?;", {groupid}, q)) return false;
    bool found = false;
    for (; !q.Eof(); q.NextRow(), found = true) item.members.insert(static_cast<uint32_t>(q.GetIntField(0)));
    return found;
}

bool CDBManager::GetTempGroupName(uint32_t groupid, std::string& name) {
    name.clear();
    CDBQuery q;
    if (!ProDB().SelectSql("SELECT groupname FROM temp_group_info WHERE groupid = ?;", {groupid}, q) || q.Eof())
        return false;
    name = q.GetStringField(0);
    return true;
}

// The result of the query is not passed on, so 0 can mean an empty group or a failed query.
int CDBManager::GetGroupUserCount(uint32_t groupid) {
    int64_t count = 0;
    OrgScalar("SELECT COUNT(*) FROM group_member WHERE groupid = ? AND state = 1;", {groupid}, count);
    return static_cast<int>(count);
}

// The join leaves out members without a user_info row. A NULL status is not counted either,
// because NULL NOT IN (3, 4) is not true in SQL.
int CDBManager::GetGroupOnLineUser(uint32_t groupid) {
    int64_t count = 0;
    OrgScalar("SELECT COUNT(*) FROM group_member m JOIN user_info u ON u.userid = m.userid WHERE m.groupid = ? "
              "AND m.state = 1 AND u.state = 1 AND u.status NOT IN (3, 4);",
              {groupid}, count);
    return static_cast<int>(count);
}

// Unlike the public getters built on it, this returns true for a group without members and false
// only when the query fails. It copies all rows out first, so its own query is finished before the
// callers look up users.
bool CDBManager::ActiveGroupMembers(uint32_t groupid, std::vector<tagGROUP_MEMBER_ITEM>& rows) {
    CDBQuery q;
    if (!OrgSelect("SELECT groupid, userid, userrole, Type FROM group_member WHERE groupid = ? AND state = 1;",
                   {groupid}, q))
        return false;
    for (; !q.Eof(); q.NextRow()) {
        tagGROUP_MEMBER_ITEM row;
        ReadGroupMemberRow(q, row);
        rows.push_back(std::move(row));
    }
    return true;
}

// Keeps a member even when GetUserInfo finds nothing for it, whereas GetGroupMemberItemVec drops
// such a member.
bool CDBManager::GetGroupMemberItemList(uint32_t groupid, std::list<tagGROUP_MEMBER_ITEM>& members) {
    std::vector<tagGROUP_MEMBER_ITEM> rows;
    if (!ActiveGroupMembers(groupid, rows)) return false;
    for (tagGROUP_MEMBER_ITEM& row : rows) {
        // Type 1 rows get the normal role whatever the table says, and no user lookup is made for
        // them.
        if (row.type == 1) row.userrole = GROUP_MEMBER_NORMAL;
        else GetUserInfo(row.userid, row.userinfo, false);
        members.push_back(std::move(row));
    }
    // The loop moved the contents of the rows but left the elements in place, so this still tells
    // whether the query found members.
    return !rows.empty();
}

// Members other than type 1 are added only if their user is found and has a real name. The result
// tells whether the group has active rows, so it can be true although nothing was added.
bool CDBManager::GetGroupMemberItemVec(uint32_t groupid, std::vector<tagGROUP_MEMBER_ITEM>& members) {
    std::vector<tagGROUP_MEMBER_ITEM> rows;
    if (!ActiveGroupMembers(groupid, rows)) return false;
    for (tagGROUP_MEMBER_ITEM& row : rows) {
        if (row.type == 1) {
            row.userrole = GROUP_MEMBER_NORMAL;
            members.push_back(std::move(row));
            continue;
        }
        row.type = 0;
        if (GetUserInfo(row.userid, row.userinfo, false) && !row.userinfo.realname.empty())
            members.push_back(std::move(row));
    }
    return !rows.empty();
}

bool CDBManager::GetGroupMemberItemMap(uint32_t groupid, std::map<uint32_t, tagGROUP_MEMBER_ITEM>& members) {
    // User ids and roles are gathered in an inner block, so that the query object is gone before
    // GetUserInfo is called for each member.
    std::vector<std::pair<uint32_t, std::string>> rows;
    {
        CDBQuery q;
        if (!OrgSelect("SELECT m.userid, m.userrole FROM group_member m JOIN user_info u ON u.userid = m.userid "
                       "WHERE m.groupid = ? AND m.state = 1 AND u.state = 1 ORDER BY u.realname;",
                       {groupid}, q))
            return false;
        for (; !q.Eof(); q.NextRow()) rows.emplace_back(static_cast<uint32_t>(q.GetIntField(0)), q.GetStringField(1));
    }
    for (const auto& [userid, role] : rows) {
        // An entry already in the map wins, whether it came from the caller or from an earlier
        // row, and its user lookup is skipped.
        if (members.count(userid)) continue;
        tagGROUP_MEMBER_ITEM member;
        member.groupid = groupid;
        member.userrole = GroupMemberRoleFromText(role);
        GetUserInfo(userid, member.userinfo, false);
        members.emplace(userid, std::move(member));
    }
    return !rows.empty();
}

// Finds only active rows of type 0. Once the row exists the result is true, even if GetUserInfo
// fails to fill in the user.
bool CDBManager::GetGroupMemberItem(uint32_t groupid, uint32_t userid, tagGROUP_MEMBER_ITEM& member) {
    CDBQuery q;
    if (!OrgSelect("SELECT userrole FROM group_member WHERE groupid = ? AND userid = ? AND state = 1 AND Type = 0 "
                   "LIMIT 1;",
                   {groupid, userid}, q) ||
        q.Eof())
        return false;
    // The role is copied out before Free ends the query, as the row cannot be read after that.
    std::string role = q.GetStringField(0);
    q.Free();
    member.groupid = groupid;
    member.type = 0;
    member.userrole = GroupMemberRoleFromText(role);
    GetUserInfo(userid, member.userinfo, true);
    return true;
}

// Takes userid before groupid, the reverse of GetGroupMemberItem. The row's state is not tested,
// so an inactive member still gets a role.
bool CDBManager::GetGroupMemberRole(uint32_t userid, uint32_t groupid, GROUP_MEMBER_ROLE& role) {
    CDBQuery q;
    if (!OrgSelect("SELECT m.userrole, g.groupcreator FROM group_member m LEFT JOIN group_info g "
                   "ON g.groupid = m.groupid WHERE m.userid = ? AND m.groupid = ? LIMIT 1;",
                   {userid, groupid}, q) ||
        q.Eof())
        return false;
    role = GroupMemberRoleFromText(q.GetStringField(0));
    // The creator in group_info outranks the role text: a row that says "manager" still gives
    // GROUP_MEMBER_CREATOR if groupcreator is this user. The LEFT JOIN leaves the column NULL when
    // the group is unknown, and the null test keeps that from being taken for user 0.
    if (!q.FieldIsNull(1) && static_cast<uint32_t>(q.GetIntField(1)) == userid) role = GROUP_MEMBER_CREATOR;
    return true;
}

bool CDBManager::GetGroupMemberRole(std::string text, GROUP_MEMBER_ROLE& role) {
    role = GroupMemberRoleFromText(text);
    return false;
}

bool CDBManager::GetGroupManagerCount(uint32_t groupid, int& count) {
    count = 0;
    int64_t value = 0;
    // These are the two texts that GroupMemberRoleFromText maps to something other than
    // GROUP_MEMBER_NORMAL, so a new role there may need adding here.
    if (!OrgScalar("SELECT COUNT(*) FROM group_member WHERE groupid = ? AND state = 1 "
                   "AND userrole IN ('creator', 'manager');",
                   {groupid}, value))
        return false;
    count = static_cast<int>(value);
    return true;
}

// Collects matching ids first and then fetches each member by id, with the query closed in
// between. ESCAPE makes the backslash the escape character, so an escaped % or _ is matched
// literally. A failed query gives an empty vector.
std::vector<tagGROUP_MEMBER_ITEM> CDBManager::FindGroupMembers(uint32_t groupid, const std::string& text) {
    std::vector<uint32_t> ids;
    {
        CDBQuery q;
        if (OrgSelect("SELECT m.userid FROM group_member m JOIN user_info u ON u.userid = m.userid "
                      "WHERE m.groupid = ?1 AND m.state = 1 AND (IFNULL(u.realname, '') LIKE ?2 ESCAPE '\\' "
                      "OR IFNULL(u.account, '') LIKE ?2 ESCAPE '\\');",
                      {groupid, msg::ContainsPatternEscaped(text)}, q))
            for (; !q.Eof(); q.NextRow()) ids.push_back(static_cast<uint32_t>(q.GetIntField(0)));
    }
    std::vector<tagGROUP_MEMBER_ITEM> members(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) GetGroupMemberItem(groupid, ids[i], members[i]);
    return members;
}

namespace {
// One template serves the list and the vector overloads. It appends without clearing, and the
// result depends on what was found, not on what the container held before.
template <class Members>
bool AppendAll(Members& to, const std::vector<tagGROUP_MEMBER_ITEM>& found) {
    to.insert(to.end(), found.begin(), found.end());
    return !found.empty();
}
}  // namespace

bool CDBManager::FindGroupUser(uint32_t groupid, std::string text, std::list<tagGROUP_MEMBER_ITEM>& members) {
    return AppendAll(members, FindGroupMembers(groupid, text));
}

bool CDBManager::FindGroupUser(uint32_t groupid, std::string text, std::vector<tagGROUP_MEMBER_ITEM>& members) {
    return AppendAll(members, FindGroupMembers(groupid, text));
}
