// User lookup and search.
#include "DBLog.h"
#include "DBOrgSql.h"

using namespace srvlink;

namespace {
// The user_info columns a user lookup copies (not the password, the phonetic name nor the
// department fields).
const char kUserLookupColumns[] =
    "userid, account, realname, sex, telephone, mobile, email, position, picture, signature, userkey, domainid, "
    "updatetime, status, state, birthday, shortno, nativeplace, homepage, role";

// ReadQueryUser reads these by position, 0 for realname up to 6 for email, so a change of order
// here must be made there too.
const char kQueryUserColumns[] = "realname, account, userid, mobile, status, sex, email";

// The fields a search compares, each through the operator and the pattern given.
std::string AnyField(const char* op, const char* pattern, bool matchAccount) {
    // The account stands last so that leaving it out only means stopping the loop at 4 instead of
    // 5.
    std::string fields[] = {"realname", "mobile", "telephone", "pinyinname", "account"};
    std::string text;
    for (size_t i = 0; i < (matchAccount ? 5u : 4u); ++i) {
        if (i) text += " OR ";
        // With "=" and "?1" the first term is IFNULL(realname, '') = ?1. Without IFNULL one NULL
        // field could turn the whole test into NULL, and the NOT in FindUser would then drop the
        // row.
        text += "IFNULL(" + fields[i] + ", '') " + op + " " + pattern;
    }
    // The brackets keep the ORs together behind the AND or NOT that callers put in front.
    return "(" + text + ")";
}

void ReadQueryUser(const CDBQuery& q, tagQueryUser& user) {
    user.realname = q.GetStringField(0);
    user.account = q.GetStringField(1);
    user.userid = static_cast<uint32_t>(q.GetIntField(2));
    user.mobile = q.GetStringField(3);
    user.status = q.GetIntField(4);
    user.sex = static_cast<uint8_t>(q.GetIntField(5));
    user.email = q.GetStringField(6);
    // The caller's object may hold an earlier result, and the searches supply no department name.
    user.departmentname.clear();
}
}  // namespace

bool CDBManager::GetUserInfo(uint32_t userid, tagUserInfo& user, bool withDepart) {
    CDBQuery q;
    if (!OrgSelect(std::string("SELECT ") + kUserLookupColumns + " FROM user_info WHERE userid = ?;", {userid}, q) ||
        q.Eof())
        return false;
    ReadUserInfoRow(q, user);
    user.userid = userid;
    // The row is let go before the department name is looked up, so this query is not held open
    // meanwhile.
    q.Free();
    if (withDepart) user.depart = DefaultDepartName(userid, false);
    return true;
}

bool CDBManager::GetUserStatus(uint32_t userid, uint8_t& status) {
    // An unknown user or a failed statement leaves offline in status, along with the false result.
    status = USER_STATUS_OFFLINE;
    int64_t value = 0;
    if (!OrgScalar("SELECT status FROM user_info WHERE userid = ? LIMIT 1;", {userid}, value)) return false;
    status = static_cast<uint8_t>(value);
    return true;
}

bool CDBManager::GetUserIDByMobile(std::string mobile, uint32_t& userid) {
    userid = 0;
    int64_t value = 0;
    if (!OrgScalar("SELECT userid FROM user_info WHERE mobile = ? AND visible = 1 LIMIT 1;", {mobile}, value))
        return false;
    userid = static_cast<uint32_t>(value);
    return true;
}

bool CDBManager::GetUserIDByAccount(std::string account, uint32_t& userid) {
    userid = 0;
    int64_t value = 0;
    // Only the stored side is put in upper case, so the caller must pass the account that way:
    // "BOB" finds a stored "Bob", "bob" does not.
    if (!OrgScalar("SELECT userid FROM user_info WHERE UPPER(account) = ? AND state = 1 AND visible = 1 LIMIT 1;",
                   {account}, value))
        return false;
    userid = static_cast<uint32_t>(value);
    return true;
}

bool CDBManager::FindSingeUser(std::string text, tagQueryUser& user, bool matchAccount) {
    std::string sql = std::string("SELECT DISTINCT ") + kQueryUserColumns +
                      ", '' AS departmentname FROM user_info WHERE state = 1 AND visible = 1 AND " +
                      AnyField("=", "?1", matchAccount) + ";";
    // The statement's text holds no values: the search text is bound.
    StoreLog().notice("begin. FindSingeUser(%s).", sql.c_str());
    CDBQuery q;
    bool found = false;
    if (OrgSelect(sql, {text}, q)) {
        for (; !q.Eof(); q.NextRow()) {
            // Each match overwrites the one before, so with several the last row read is what the
            // caller gets.
            ReadQueryUser(q, user);
            found = true;
        }
    }
    StoreLog().notice("end. FindSingeUser.");
    return found;
}

bool CDBManager::FindUser(std::string text, std::list<tagQueryUser>& users, bool matchAccount, int limit) {
    std::string prefix = AnyField("LIKE", "?1 || '%'", matchAccount);
    std::string contains = AnyField("LIKE", "'%' || ?1 || '%'", matchAccount);
    std::string select = std::string("SELECT DISTINCT ") + kQueryUserColumns +
                         ", '' AS departmentname FROM user_info WHERE state = 1 AND visible = 1 AND ";
    // For "an" the first half finds "Anna" and the second "Joanna". NOT prefix keeps a row out of
    // both halves, so UNION ALL brings no repeats. The numbered parameters let one bound text
    // serve every comparison, and ?2 limits the two halves together.
    std::string sql = "SELECT * FROM (" + select + prefix + ") UNION ALL SELECT * FROM (" + select + contains +
                      " AND NOT " + prefix + ") LIMIT ?2;";
    StoreLog().notice("begin. FindUser(%s).", sql.c_str());
    CDBQuery q;
    bool found = false;
    if (OrgSelect(sql, {text, limit}, q)) {
        for (; !q.Eof(); q.NextRow()) {
            tagQueryUser user;
            ReadQueryUser(q, user);
            users.push_back(std::move(user));
            found = true;
        }
    }
    StoreLog().notice("end. FindUser.");
    return found;
}
