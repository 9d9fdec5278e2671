// Organisation updates from the server: users, departments, memberships, visibility, root
// departments, work groups, presence and the download time stamps. Each upsert inserts
// over the table's unique key and updates the row when the key was there already.
#include <algorithm>
#include <memory>
#include <unordered_set>

#include "DBLog.h"
#include "DBOrgSql.h"

using namespace srvlink;

bool CDBManager::UpdateUserItem(tagUserInfo user) {
    // The password is never stored; a new user starts offline; a known user's presence is
    // left as it is. The visibility is set in the same statement.
    static const std::string insert =
        "INSERT OR IGNORE INTO user_info (userid, account, password, realname, sex, telephone, mobile, email, "
        "position, picture, signature, status, shortno, userkey, domainid, updatetime, birthday, nativeplace, "
        "homepage, role, pinyinname, updatelevel1, updatelevel2, updatelevel3, visible) "
        "VALUES (?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?, 4, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 1, 1, 1);";
    static const std::string update =
        "UPDATE user_info SET account = ?, password = '', realname = ?, sex = ?, telephone = ?, mobile = ?, "
        "email = ?, position = ?, picture = ?, signature = ?, shortno = ?, userkey = ?, domainid = ?, "
        "updatetime = ?, birthday = ?, nativeplace = ?, homepage = ?, role = ?, pinyinname = ?, updatelevel1 = 1, "
        "updatelevel2 = 1, updatelevel3 = 1, visible = 1 WHERE userid = ? AND NOT (account IS ? AND "
        "realname IS ? AND sex IS ? AND telephone IS ? AND mobile IS ? AND email IS ? AND position IS ? AND "
        "picture IS ? AND signature IS ? AND shortno IS ? AND userkey IS ? AND domainid IS ? AND updatetime IS ? "
        "AND birthday IS ? AND nativeplace IS ? AND homepage IS ? AND role IS ? AND pinyinname IS ? AND "
        "password IS '' AND updatelevel1 IS 1 AND updatelevel2 IS 1 AND updatelevel3 IS 1 AND visible IS 1);";
    // A download writes every user through here: the texts are moved into one list, and the
    // update's list is the insert's with the id moved from the front to the end, then the
    // values again (a row that holds them already is left as it is).
    CDBParams values = Values(user.userid, std::move(user.account), std::move(user.realname), user.sex,
                              std::move(user.telephone), std::move(user.mobile), std::move(user.email),
                              std::move(user.position), std::move(user.picture), std::move(user.signature),
                              std::move(user.shortno), std::move(user.userkey), std::move(user.domain), user.updatetime,
                              user.birthday, std::move(user.nativeplace), std::move(user.homepage), user.role,
                              std::move(user.pinyinname));
    int inserted = 0;
    if (!OrgExec(insert, values, &inserted)) return false;
    if (inserted > 0) return true;
    std::rotate(values.begin(), values.begin() + 1, values.end());
    const CDBParams again(values.begin(), values.end() - 1);
    Append(values, again);
    return OrgExec(update, values);
}

bool CDBManager::UpdateUserDepartId(uint32_t userid, uint32_t departid) {
    return OrgUpsert(
        "INSERT OR IGNORE INTO department_member (departmentid, userid, isdefault, state) VALUES (?, ?, 1, 1);",
        {departid, userid},
        "UPDATE department_member SET isdefault = 1, state = 1 WHERE departmentid = ? AND userid = ? "
        "AND isdefault = 1;",
        {departid, userid});
}

bool CDBManager::UpdateLocalDefaultDepartEx(tagUserInfo user) {
    int64_t rows = 0;
    if (!OrgScalar("SELECT COUNT(*) FROM department_member WHERE userid = ? AND isdefault = 1;", {user.userid},
                   rows) ||
        rows == 0)
        return false;
    // Several default rows become one: a row that would repeat the key replaces the other.
    return OrgExec("UPDATE OR REPLACE department_member SET departmentid = ?, isdefault = 1 "
                   "WHERE userid = ? AND isdefault = 1 AND departmentid IS NOT ?;",
                   {user.departid, user.userid, user.departid});
}

bool CDBManager::UpdateUserVisible(uint32_t userid, int visible) {
    return OrgExec("UPDATE user_info SET visible = ? WHERE userid = ?;", {visible, userid});
}

// Presence comes in lists of every user, most of them as they were: only rows whose presence
// changes are written.
bool CDBManager::UpdateUserStatus(uint32_t userid, uint8_t status) {
    return OrgExecAside("UPDATE user_info SET status = ? WHERE userid = ? AND status IS NOT ?;",
                        {status, userid, status});
}

bool CDBManager::ResetAllUserStatus(uint16_t status) {
    return OrgExecAside("UPDATE user_info SET status = ? WHERE userid <> ? AND status IS NOT ?;",
                        {status, GetLocalUserID(), status});
}

bool CDBManager::ResetAllUserRelation() {
    const uint32_t me = GetLocalUserID();
    bool written = false;
    const bool ok = [&] {
        std::list<uint32_t> tree;
        if (!GetAllDepartIDList(tree)) return false;
        std::unordered_set<uint32_t> departs(tree.begin(), tree.end());

        // Mirrors in the tree whose departments lie outside it bring those sub-trees in.
        std::vector<std::pair<uint32_t, uint32_t>> mirrors;
        {
            COrgIdSet ids(StructDb(), departs);
            if (!ids.Ok()) return OrgFailed();
            CDBParams values;
            ids.Bind(values);
            CDBQuery q;
            if (!OrgSelect("SELECT departmentid, realdepartmentid FROM department_info WHERE state = 1 "
                           "AND virtualflag = 1 AND departmentid" + ids.In() + ";",
                           values, q))
                return false;
            for (; !q.Eof(); q.NextRow())
                mirrors.emplace_back(static_cast<uint32_t>(q.GetIntField(0)), static_cast<uint32_t>(q.GetIntField(1)));
        }
        OrgWalk walk;
        for (const auto& mirror : mirrors) {
            uint32_t real = mirror.second;
            if (departs.count(real)) continue;
            departs.insert(real);
            std::list<uint32_t> below, groups;
            WalkBelow(walk, real, below, groups);
            departs.insert(below.begin(), below.end());
        }

        COrgIdSet ids(StructDb(), departs);
        if (!ids.Ok()) return OrgFailed();
        CDBParams values;
        ids.Bind(values);
        std::vector<uint32_t> groups;
        {
            CDBQuery q;
            if (!OrgSelect("SELECT realdepartmentid FROM department_info WHERE state = 1 AND virtualflag = 2 "
                           "AND departmentid" + ids.In() +
                               " AND realdepartmentid IN (SELECT groupid FROM group_info WHERE state = 1);",
                           values, q))
                return false;
            for (; !q.Eof(); q.NextRow()) groups.push_back(static_cast<uint32_t>(q.GetIntField(0)));
        }
        // Visible: the active members of those departments and of the groups behind them; every
        // other user but the own one is not. Only rows whose flag changes are written (after a
        // download nearly every user is visible already). The user table is scanned with the
        // cheap flag test first ("+userid" keeps the planner from looking up every member by
        // its key instead), so rows that stay as they are cost no membership lookup.
        std::string visible = "state = 1 AND (+userid IN (SELECT userid FROM department_member WHERE state = 1 AND "
                              "departmentid" + ids.In() + ")";
        std::unique_ptr<COrgIdSet> groupIds;
        if (!groups.empty()) {
            groupIds = std::make_unique<COrgIdSet>(StructDb(), groups);
            if (!groupIds->Ok()) return OrgFailed();
            groupIds->Bind(values);
            visible += " OR +userid IN (SELECT userid FROM group_member WHERE state = 1 AND groupid" + groupIds->In() + ")";
        }
        visible += ")";
        written = true;
        if (!OrgExec("UPDATE user_info SET visible = 1 WHERE visible IS NOT 1 AND " + visible + ";", values))
            return false;
        CDBParams others{me};
        Append(others, values);
        return OrgExec("UPDATE user_info SET visible = 0 WHERE visible IS NOT 0 AND userid <> ? AND NOT (" + visible + ");",
                       others);
    }();
    // Without the tree nobody but the own user is visible.
    if (!written) OrgExec("UPDATE user_info SET visible = 0 WHERE visible IS NOT 0 AND userid <> ?;", {me});
    return ok;
}

bool CDBManager::UpdateDepartItem(const CCmdPacket& packet) {
    uint32_t departid = packet.GetAttribUL("departid");
    std::string name = packet.GetAttrib("departname");
    uint32_t parentid = packet.GetAttribUL("parentid");
    uint32_t sortid = packet.GetAttribUL("sortid");
    uint8_t virtualflag = packet.GetAttribUC("virtualflag");
    uint32_t realid = virtualflag == 0 ? departid : packet.GetAttribUL("realdepartid");
    uint8_t state = packet.GetAttribUC("valid");
    uint32_t updatetime = packet.GetAttribUL("updatetime");
    CDBParams columns{name, parentid, sortid, virtualflag, realid, state,
                      packet.GetAttrib("address"), packet.GetAttrib("postcode"), packet.GetAttrib("fax")};
    // A zero time stamp leaves the stored one.
    std::string stamp = updatetime ? ", updatetime" : "";
    CDBParams insert{departid};
    Append(insert, columns);
    if (updatetime) insert.emplace_back(updatetime);
    int inserted = 0;
    if (!OrgExec("INSERT OR IGNORE INTO department_info (departmentid, departmentname, parentid, sortid, "
                 "virtualflag, realdepartmentid, state, address, postalcode, fax" + stamp +
                     ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?" + (updatetime ? ", ?" : "") + ");",
                 insert, &inserted))
        return false;
    if (inserted > 0) return true;
    // A known department is written only where it changed (a refresh sends its roots again
    // as they are); its time stamp is not shown and is kept aside.
    CDBParams update = columns;
    update.emplace_back(departid);
    Append(update, columns);
    if (!OrgExec("UPDATE department_info SET departmentname = ?, parentid = ?, sortid = ?, virtualflag = ?, "
                 "realdepartmentid = ?, state = ?, address = ?, postalcode = ?, fax = ? WHERE departmentid = ? "
                 "AND NOT (departmentname IS ? AND parentid IS ? AND sortid IS ? AND virtualflag IS ? AND "
                 "realdepartmentid IS ? AND state IS ? AND address IS ? AND postalcode IS ? AND fax IS ?);",
                 update))
        return false;
    return !updatetime ||
           OrgExecAside("UPDATE department_info SET updatetime = ? WHERE departmentid = ?;", {updatetime, departid});
}

bool CDBManager::UpdateDepartMemberItem(const CCmdPacket& packet) {
    uint32_t departid = packet.GetAttribUL("departid");
    uint32_t userid = packet.GetAttribUL("userid");
    uint32_t sortid = packet.GetAttribUL("sortid");
    uint8_t isdefault = packet.GetAttribUC("default");
    uint8_t state = packet.GetAttribUC("valid");
    return OrgUpsert(
        "INSERT OR IGNORE INTO department_member (departmentid, userid, sortid, isdefault, state) "
        "VALUES (?, ?, ?, ?, ?);",
        {departid, userid, sortid, isdefault, state},
        "UPDATE department_member SET sortid = ?, isdefault = ?, state = ? WHERE departmentid = ? AND userid = ? "
        "AND isdefault = ?;",
        {sortid, isdefault, state, departid, userid, isdefault});
}

bool CDBManager::UpdateDepartRelationship(const CCmdPacket& packet) {
    uint32_t departid = packet.GetAttribUL("departid");
    uint32_t visibleid = packet.GetAttribUL("visibledepartid");
    uint32_t updatetime = packet.GetAttribUL("updatetime");
    uint8_t state = packet.GetAttribUC("valid");
    return OrgUpsert(
        "INSERT OR IGNORE INTO department_relationship (departmentid, visibledepartmentid, updatetime, state) "
        "VALUES (?, ?, ?, ?);",
        {departid, visibleid, updatetime, state},
        "UPDATE department_relationship SET updatetime = ?, state = ? WHERE departmentid = ? "
        "AND visibledepartmentid = ?;",
        {updatetime, state, departid, visibleid});
}

bool CDBManager::InsertRootDepart(uint32_t departid) {
    // One copy per department: a repeated root replaces its copy with the current row.
    const char sql[] =
        "DELETE FROM department_root WHERE departmentid = ?; "
        "INSERT INTO department_root (departmentid, departmentname, parentid, sortid, virtualflag, "
        "realdepartmentid, state, address, postalcode, fax, updatetime) SELECT departmentid, departmentname, "
        "parentid, sortid, virtualflag, realdepartmentid, state, address, postalcode, fax, updatetime "
        "FROM department_info WHERE departmentid = ?;";
    StoreLog().debug("SQL : %s", sql);
    return OrgExecAside(sql, {departid, departid});
}

bool CDBManager::ClearRootDepart() {
    const char sql[] = "DELETE FROM department_root;";
    StoreLog().debug("SQL : %s", sql);
    return OrgExecAside(sql);
}

bool CDBManager::ResetAllDepartUpdateTime() {
    const char sql[] = "UPDATE department_info SET updatetime = 0;";
    StoreLog().debug("SQL : %s", sql);
    return OrgExecAside(sql);
}

bool CDBManager::UpdateGroupUpdatetime(uint32_t groupid, uint32_t updatetime) {
    int changes = 0;
    return OrgExec("UPDATE group_info SET updatetime = ? WHERE groupid = ?;", {updatetime, groupid}, &changes) &&
           changes > 0;
}

bool CDBManager::UpdateGroupItem(const CCmdPacket& packet) {
    uint32_t groupid = packet.GetAttribUL("groupid");
    uint32_t updatetime = packet.GetAttribUL("updatetime");
    CDBParams columns{packet.GetAttrib("groupname"),     packet.GetAttribUL("groupcreator"),
                      packet.GetAttrib("groupusername"), packet.GetAttribUL("grouptype"),
                      packet.GetAttrib("groupbulletin"), packet.GetAttrib("grouptheme"),
                      packet.GetAttribUC("groupmode"),   packet.GetAttribUL("domainid"),
                      packet.GetAttribUL("grouptime"),   packet.GetAttribUC("valid")};
    CDBParams insert{groupid};
    Append(insert, columns);
    insert.emplace_back(updatetime);
    CDBParams update = columns;
    if (updatetime) update.emplace_back(updatetime);
    update.emplace_back(groupid);
    return OrgUpsert(
        "INSERT OR IGNORE INTO group_info (groupid, groupname, groupcreator, groupusername, grouptype, "
        "groupbulletin, groupmemo, groupmode, domainid, createtime, state, updatetime) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
        insert,
        "UPDATE group_info SET groupname = ?, groupcreator = ?, groupusername = ?, grouptype = ?, "
        "groupbulletin = ?, groupmemo = ?, groupmode = ?, domainid = ?, createtime = ?, state = ?" +
            std::string(updatetime ? ", updatetime = ?" : "") + " WHERE groupid = ?;",
        update);
}

bool CDBManager::UpdateGroupMemberItem(const CCmdPacket& packet) {
    uint32_t groupid = packet.GetAttribUL("groupid");
    uint32_t userid = packet.GetAttribUL("userid");
    std::string role = packet.GetAttrib("membertype");
    uint32_t updatetime = packet.GetAttribUL("updatetime");
    uint8_t state = packet.GetAttribUC("valid");
    uint8_t type = packet.GetAttribUC("type");
    // A known member's role, time and state change on all its rows of the group.
    return OrgUpsert(
        "INSERT OR IGNORE INTO group_member (groupid, userid, userrole, updatetime, Type, state) "
        "VALUES (?, ?, ?, ?, ?, ?);",
        {groupid, userid, role, updatetime, type, state},
        "UPDATE group_member SET userrole = ?, updatetime = ?, state = ? WHERE groupid = ? AND userid = ?;",
        {role, updatetime, state, groupid, userid});
}

bool CDBManager::DeleteGroupMemberItem(uint32_t groupid, uint32_t userid) {
    return OrgExec("UPDATE group_member SET state = 0 WHERE groupid = ? AND userid = ?;", {groupid, userid});
}

bool CDBManager::DeleteGroup(uint32_t groupid) {
    if (!OrgExec("DELETE FROM group_info WHERE groupid = ?;", {groupid})) return false;
    return OrgExec("DELETE FROM group_member WHERE groupid = ?;", {groupid});
}

bool CDBManager::GetTimeStamp(uint32_t updateid, uint32_t updatetype, unsigned long* updatetime) {
    if (!updatetime) return false;
    *updatetime = 0;
    int64_t value = 0;
    if (!OrgScalar("SELECT updatetime FROM update_info WHERE updateid = ? AND updatetype = ?;",
                   {updateid, updatetype}, value))
        return false;
    *updatetime = static_cast<uint32_t>(value);
    return true;
}

bool CDBManager::UpdateTimeStamp(uint32_t updateid, uint32_t updatetype, uint32_t updatetime) {
    return OrgUpsert("INSERT OR IGNORE INTO update_info (updateid, updatetype, updatetime) VALUES (?, ?, ?);",
                     {updateid, updatetype, updatetime},
                     "UPDATE update_info SET updatetime = ? WHERE updateid = ? AND updatetype = ?;",
                     {updatetime, updateid, updatetype}, true);
}
