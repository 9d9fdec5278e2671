// Temporary groups and their members (messages database) and the muted groups (temporary
// groups in temp_group_member, work groups in group_info of the structure database).
#include <algorithm>
#include <unordered_map>

#include "DBMsgSupport.h"
#include "srvlink/DBManager.h"

using namespace srvlink::msg;

namespace {
const short kShieldTempGroup = 0;
const short kShieldWorkGroup = 1;

bool ValidShieldKind(short kind) { return kind == kShieldTempGroup || kind == kShieldWorkGroup; }

// Adds to the end of out without clearing it. False means that the statement failed or that no row
// matched.
template <class List>
bool AppendIds(CDBBase& db, const char* sql, const CDBParams& values, List& out) {
    CDBQuery q;
    if (!db.SelectSql(sql, values, q)) return false;
    bool any = false;
    for (; !q.Eof(); q.NextRow()) {
        out.push_back(U32Field(q, 0));
        any = true;
    }
    return any;
}
}  // namespace

// A new group starts with updatetime 0; renaming a known one leaves its updatetime alone.
bool CDBManager::UpdateTempGroupName(unsigned long groupid, std::string name) {
    return UpdateOrInsert(ProDB(), "UPDATE temp_group_info SET groupname = ? WHERE groupid = ?;", {name, groupid},
                          "INSERT INTO temp_group_info(groupid, groupname, updatetime) VALUES(?, ?, 0);",
                          {groupid, name});
}

// Creates no row: a group must already be in temp_group_info, for example through
// UpdateTempGroupName, for the time to be kept.
bool CDBManager::UpdateTempGroupUpdateTime(unsigned long groupid, unsigned long updatetime) {
    return ProDB().ExecuteSql("UPDATE temp_group_info SET updatetime = ? WHERE groupid = ?;", {updatetime, groupid});
}

// On false, for a failed statement or an unknown group, updatetime keeps the caller's value.
bool CDBManager::GetTempGroupUpdatetime(unsigned long groupid, unsigned long& updatetime) {
    CDBQuery q;
    if (!ProDB().SelectSql("SELECT updatetime FROM temp_group_info WHERE groupid = ?;", {groupid}, q) || q.Eof())
        return false;
    updatetime = U32Field(q, 0);
    return true;
}

// Works in two steps because members and user records are in different databases: first the member
// rows, then all needed users in batches instead of one lookup per member. For rows (7, type 0),
// (9, type 1) and (8, type 0), users 7 and 8 are looked up and three items are appended in the
// order 7, 9, 8.
bool CDBManager::GetTempGroupMember(unsigned long groupid, std::vector<tagGROUP_MEMBER_ITEM>& out) {
    std::vector<std::pair<uint32_t, uint32_t>> rows;  // userid, Type
    {
        CDBQuery q;
        if (!ProDB().SelectSql("SELECT userid, Type FROM temp_group_member WHERE groupid = ? ORDER BY rowid;", {groupid}, q))
            return false;
        for (; !q.Eof(); q.NextRow()) rows.emplace_back(U32Field(q, 0), U32Field(q, 1));
    }
    std::vector<uint32_t> userIds;
    for (const auto& [userid, type] : rows)
        if (type != 1) userIds.push_back(userid);
    std::unordered_map<uint32_t, tagUserInfo> users;
    ReadUsers(StructDb(), userIds, users);
    for (const auto& [userid, type] : rows) {
        tagGROUP_MEMBER_ITEM item;
        item.groupid = static_cast<uint32_t>(groupid);
        item.userid = userid;
        if (type == 1) {
            item.type = 1;  // not an organisation user: no record
        } else {
            item.type = 0;
            item.userrole = GROUP_MEMBER_NORMAL;
            auto user = users.find(userid);
            // A user without a record is still listed, with the default userinfo.
            if (user != users.end()) item.userinfo = user->second;
        }
        out.push_back(std::move(item));
    }
    return !rows.empty();
}

// The check and the insert are one statement, so two threads adding the same member can't both
// pass the check. The type is part of the comparison: a user stored with type 0 can be added again
// with type 1. True means a row was really added; a duplicate answers false.
bool CDBManager::AddTempGroupMember(unsigned long groupid, unsigned long userid, int type) {
    int changes = 0;
    bool ok = ProDB().ExecuteSql(
        "INSERT INTO temp_group_member(groupid, userid, Type) SELECT ?, ?, ? WHERE NOT EXISTS "
        "(SELECT 1 FROM temp_group_member WHERE groupid = ? AND userid = ? AND Type = ?);",
        {groupid, userid, type, groupid, userid, type}, false, &changes);
    return ok && changes == 1;
}

// The groups are taken from the member table, so one with a name but no members isn't listed. Ids
// are appended to out.
bool CDBManager::GetTempGroupIDList(std::list<unsigned long>& out) {
    return AppendIds(ProDB(), "SELECT DISTINCT groupid FROM temp_group_member;", {}, out);
}

bool CDBManager::GetTempGroupMemberIDList(unsigned long groupid, std::list<unsigned long>& out) {
    return AppendIds(ProDB(), "SELECT userid FROM temp_group_member WHERE groupid = ? ORDER BY rowid;", {groupid}, out);
}

// ---- muted groups ----

bool CDBManager::GetShieldGroupList() {
    // Both databases are read before the lock is taken, so IsShieldGroup on another thread doesn't
    // wait for them. The list is then replaced as a whole, which drops groups muted without being
    // stored. The answer tells only whether a muted work group was found.
    std::list<unsigned long> temp, work;
    AppendIds(ProDB(), "SELECT DISTINCT groupid FROM temp_group_member WHERE IsShield = 1;", {}, temp);
    bool anyWork = AppendIds(StructDb(), "SELECT DISTINCT groupid FROM group_info WHERE IsShield = 1;", {}, work);
    CAutoLock lock(&m_csShield);
    m_listShieldGroup.clear();
    for (unsigned long g : temp) m_listShieldGroup.push_back({kShieldTempGroup, static_cast<uint32_t>(g)});
    for (unsigned long g : work) m_listShieldGroup.push_back({kShieldWorkGroup, static_cast<uint32_t>(g)});
    return anyWork;
}

namespace {
// A temporary group has its flag on its member rows, so the update covers every member row the
// group has at that moment; a work group has it in group_info.
bool WriteShield(CDBBase& pro, CDBBase& org, short kind, unsigned long groupid, int value) {
    if (kind == kShieldTempGroup)
        return pro.ExecuteSql("UPDATE temp_group_member SET IsShield = ? WHERE groupid = ?;", {value, groupid});
    return org.ExecuteSql("UPDATE group_info SET IsShield = ? WHERE groupid = ?;", {value, groupid});
}
}  // namespace

// Mutes in memory first, adding the group only if it isn't listed yet, and releases the lock
// before the database write. With store false the answer is false although the group is now muted,
// so true means that the write succeeded.
bool CDBManager::ShieldGroup(short kind, unsigned long groupid, bool store) {
    if (!ValidShieldKind(kind)) return false;
    {
        CAutoLock lock(&m_csShield);
        tagShieldGroup entry{kind, static_cast<uint32_t>(groupid)};
        if (std::find(m_listShieldGroup.begin(), m_listShieldGroup.end(), entry) == m_listShieldGroup.end())
            m_listShieldGroup.push_back(entry);
    }
    // Without store the group is muted for this sign-in only.
    return store && WriteShield(ProDB(), StructDb(), kind, groupid, 1);
}

// The stored flag is cleared even when the list doesn't hold the group, because IsShieldGroup
// would otherwise still find it in the database.
bool CDBManager::CancelShieldGroup(short kind, unsigned long groupid) {
    if (!ValidShieldKind(kind)) return false;
    {
        CAutoLock lock(&m_csShield);
        auto it = std::find(m_listShieldGroup.begin(), m_listShieldGroup.end(),
                            tagShieldGroup{kind, static_cast<uint32_t>(groupid)});
        if (it != m_listShieldGroup.end()) m_listShieldGroup.erase(it);
    }
    return WriteShield(ProDB(), StructDb(), kind, groupid, 0);
}

// The list is asked first, since it alone knows groups muted without store. A group not listed
// there costs a database read on each call.
bool CDBManager::IsShieldGroup(short kind, unsigned long groupid) {
    {
        CAutoLock lock(&m_csShield);
        if (std::find(m_listShieldGroup.begin(), m_listShieldGroup.end(),
                      tagShieldGroup{kind, static_cast<uint32_t>(groupid)}) != m_listShieldGroup.end())
            return true;
    }
    return GetDbIsShieldGroup(kind, groupid);
}

// Reads the flag from one row of the group. An unknown kind, a failed statement and a group
// without rows all count as not muted.
bool CDBManager::GetDbIsShieldGroup(short kind, unsigned long groupid) {
    const char* sql = nullptr;
    if (kind == kShieldTempGroup)
        sql = "SELECT IsShield FROM temp_group_member WHERE groupid = ? LIMIT 1;";
    else if (kind == kShieldWorkGroup)
        sql = "SELECT IsShield FROM group_info WHERE groupid = ? LIMIT 1;";
    else
        return false;
    CDBBase& db = kind == kShieldTempGroup ? ProDB() : StructDb();
    CDBQuery q;
    return db.SelectSql(sql, {groupid}, q) && !q.Eof() && q.GetIntField(0) == 1;
}
