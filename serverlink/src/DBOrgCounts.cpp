// User counts and online lists of the organisation and of sub-trees.
#include <memory>

#include "DBLog.h"
#include "DBOrgSql.h"

using namespace srvlink;

namespace {
// The users of a sub-tree: D its departments, G the groups behind it. With no groups, the
// users with an active membership of a department of D; otherwise the users that have
// memberships of both kinds, one of them active and in D or G. With `activeRows` both
// memberships of the pair must be active.
class CScope {
public:
    CScope(CDBBase& db, const std::vector<uint32_t>& departs, const std::vector<uint32_t>& groups)
        : m_departs(db, departs), m_groups(db, groups) {}
    bool Ok() const { return m_departs.Ok() && m_groups.Ok(); }

    // Appends the values in the order in which their placeholders stand in the returned text:
    // departments first, groups last. Example with D = {5} and G = {9}: a user whose membership of
    // department 5 has ended but who is active in group 9 matches when `activeRows` is false, and
    // with true matches only if another department membership is active.
    std::string Where(bool activeRows, CDBParams& values) const {
        std::string inDeparts = "u.userid IN (SELECT userid FROM department_member WHERE state = 1 AND departmentid" +
                                m_departs.In() + ")";
        if (m_groups.Empty()) {
            m_departs.Bind(values);
            return inDeparts;
        }
        const char* active = activeRows ? " WHERE state = 1" : "";
        m_departs.Bind(values);
        m_groups.Bind(values);
        return std::string("u.userid IN (SELECT userid FROM department_member") + active +
               ") AND u.userid IN (SELECT userid FROM group_member" + active + ") AND (" + inDeparts +
               " OR u.userid IN (SELECT userid FROM group_member WHERE state = 1 AND groupid" + m_groups.In() + "))";
    }

private:
    COrgIdSet m_departs;
    COrgIdSet m_groups;
};
}  // namespace

// Counts the users that meet `condition`, limited to the sub-tree of `departid`. Department 0
// means the whole user table when `zeroIsAll` is set; otherwise 0 is treated like any other
// department id.
bool CDBManager::CountUsers(uint32_t departid, bool zeroIsAll, const std::string& condition,
                            const CDBParams& values, int64_t& count) {
    // The values of `condition` come first because its text stands before the scope's in the
    // statement. The scope is declared outside the block so that its id sets still exist when the
    // query runs.
    CDBParams all = values;
    std::string sql = "SELECT COUNT(*) FROM user_info u WHERE " + condition;
    std::unique_ptr<CScope> scope;
    if (departid != 0 || !zeroIsAll) {
        std::vector<uint32_t> departs, groups;
        ChildScope(departid, departs, groups);
        scope = std::make_unique<CScope>(StructDb(), departs, groups);
        if (!scope->Ok()) return OrgFailed();
        sql += " AND " + scope->Where(false, all);
    }
    return OrgScalar(sql + ";", all, count);
}

int CDBManager::GetChildDepartUserCount(uint32_t departid) {
    StoreLog().debug("CDBManager GetChildDepartUserCount begin");
    StoreLog().debug("execQuery sql begin");
    int64_t count = 0;
    // A failed count is reported as 0, so the caller cannot tell it from an empty sub-tree.
    if (!CountUsers(departid, false, "u.visible = 1 AND u.state = 1", {}, count)) count = 0;
    StoreLog().debug("execQuery sql end");
    StoreLog().debug("CDBManager GetChildDepartUserCount end");
    return static_cast<int>(count);
}

bool CDBManager::GetUserCount(uint32_t departid, bool online, int& count) {
    std::string condition = "u.visible = 1 AND u.status ";
    // The two cases differ for statuses outside 0 to 4: a user with status 7 is online in the
    // count of everybody, but in a department's count is neither online nor offline.
    if (departid == 0) condition += online ? "NOT IN (3, 4)" : "IN (3, 4)";
    else condition += online ? "IN (0, 1, 2)" : "IN (3, 4)";
    int64_t value = 0;
    // On failure `count` keeps the value the caller gave it.
    if (!CountUsers(departid, true, condition, {}, value)) return false;
    count = static_cast<int>(value);
    return true;
}

// Returns 0 on failure as well as when nobody matches. With `notEqual` it counts the visible users
// in every status but the given one.
int CDBManager::GetUserStatusCount(uint32_t departid, USER_STATUS_TYPE status, bool notEqual) {
    int64_t value = 0;
    if (!CountUsers(departid, true, notEqual ? "u.visible = 1 AND u.status <> ?" : "u.visible = 1 AND u.status = ?",
                    {static_cast<int>(status)}, value))
        return 0;
    return static_cast<int>(value);
}

// Adds one page of online users to `users` without clearing it; the result tells whether this page
// had rows, not whether `users` holds any. Department 0 lists everybody but the local user, by
// account. A department's list is ordered by user id and may include the local user.
bool CDBManager::GetOnlineUserList(uint32_t departid, std::vector<tagUserInfo>& users, int page, int pageSize,
                                   bool longNames) {
    // Pages count from 1: page 3 with 20 to a page skips 40 rows. Widening before the
    // multiplication keeps large page numbers from overflowing an int.
    long long offset = (static_cast<long long>(page) - 1) * pageSize;
    std::string sql =
        "SELECT DISTINCT u.account, u.realname, u.userid, u.sex, u.status FROM user_info u "
        "WHERE u.status NOT IN (4, 3) AND u.visible = 1 AND ";
    CDBParams values;
    std::unique_ptr<CScope> scope;
    if (departid == 0) {
        sql += "u.userid <> ? ORDER BY u.account";
        values.emplace_back(GetLocalUserID());
    } else {
        std::vector<uint32_t> departs, groups;
        ChildScope(departid, departs, groups);
        scope = std::make_unique<CScope>(StructDb(), departs, groups);
        if (!scope->Ok()) return OrgFailed();
        // With groups in the scope, both memberships must be active here, while CountUsers accepts
        // a pair with one ended. The list can therefore be shorter than a count over the same
        // department.
        sql += scope->Where(true, values) + " ORDER BY u.userid";
    }
    sql += " LIMIT ? OFFSET ?;";
    values.emplace_back(pageSize);
    values.emplace_back(offset);
    std::vector<tagUserInfo> found;
    {
        CDBQuery q;
        if (!OrgSelect(sql, values, q)) return false;
        for (; !q.Eof(); q.NextRow()) {
            tagUserInfo user;
            user.account = q.GetStringField(0);
            user.realname = q.GetStringField(1);
            user.userid = static_cast<uint32_t>(q.GetIntField(2));
            user.sex = static_cast<uint8_t>(q.GetIntField(3));
            user.status = static_cast<uint8_t>(q.GetIntField(4));
            found.push_back(std::move(user));
        }
    }
    // The names are looked up after the block above has released its query, as each
    // DefaultDepartName may run statements of its own.
    for (tagUserInfo& user : found) {
        user.depart = DefaultDepartName(user.userid, longNames);
        users.push_back(std::move(user));
    }
    return !found.empty();
}
