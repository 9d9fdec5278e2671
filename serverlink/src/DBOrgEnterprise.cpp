// Enterprise application index and application notices.
#include <set>

#include "DBLog.h"
#include "DBOrgSql.h"

using namespace srvlink;

namespace {
// ReadIndexRow reads by position, so both must change together. The prefix keeps names such as id
// and updatetime unambiguous in the join with DepartmentIndex. The order read is cSortID, so
// entry.sortid returns the user's order and not the stored sortid.
const char kIndexColumns[] =
    "e.id, e.indexname, e.type, e.origin, e.img, e.url, e.homepage, e.cSortID, e.updatetime, e.valid, e.cIsHide, "
    "e.IsForce";

void ReadIndexRow(const CDBQuery& q, tagEnterpriseIndex& entry) {
    entry.id = static_cast<uint32_t>(q.GetIntField(0));
    entry.indexname = q.GetStringField(1);
    entry.type = static_cast<uint8_t>(q.GetIntField(2));
    entry.origin = q.GetIntField(3) != 0;
    entry.img = q.GetStringField(4);
    entry.url = q.GetStringField(5);
    entry.homepage = q.GetStringField(6);
    entry.sortid = q.GetIntField(7);
    entry.updatetime = static_cast<uint32_t>(q.GetIntField(8));
    entry.valid = static_cast<uint8_t>(q.GetIntField(9));
    entry.cIsHide = q.GetIntField(10) != 0;
    entry.isforce = q.GetIntField(11) != 0;
}
}  // namespace

// Example: a new entry with sortid 5 gets 5 in both sortid and cSortID. If the user then moves it
// to 9, a later update with sortid 6 changes sortid alone, and the lists keep sorting by 9.
bool CDBManager::UpdateEnterpriseIndex(tagEnterpriseIndex entry) {
    // The user's hiding and order (cIsHide, cSortID) are set only when the entry is new.
    CDBParams columns{entry.indexname, entry.type,       entry.origin, entry.img,  entry.url,
                      entry.homepage,  entry.sortid,     entry.updatetime, entry.valid, entry.isforce};
    // The insert takes the id first, then the ten shared columns, then sortid once more for
    // cSortID. The update takes the same ten and the id last, for its WHERE. A new column must be
    // added to `columns` and at the same place in both statements.
    CDBParams insert{entry.id};
    Append(insert, columns);
    insert.emplace_back(entry.sortid);
    CDBParams update = columns;
    update.emplace_back(entry.id);
    return OrgUpsert(
        "INSERT OR IGNORE INTO EnterpriseIndex (id, indexname, type, origin, img, url, homepage, sortid, updatetime, "
        "valid, IsForce, cIsHide, cSortID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?);",
        insert,
        "UPDATE EnterpriseIndex SET indexname = ?, type = ?, origin = ?, img = ?, url = ?, homepage = ?, sortid = ?, "
        "updatetime = ?, valid = ?, IsForce = ? WHERE id = ?;",
        update);
}

// Changes the two fields that UpdateEnterpriseIndex leaves alone on existing rows. No row is
// created for an unknown id.
bool CDBManager::UpdateEnterpriseIndexStatus(uint32_t id, bool hidden, uint32_t order) {
    return OrgExec("UPDATE EnterpriseIndex SET cIsHide = ?, cSortID = ? WHERE id = ?;",
                   {hidden ? 1 : 0, static_cast<int>(order), id});
}

// For an id already stored, only updatetime and valid change; the department and the entry it
// links stay as first inserted.
bool CDBManager::UpdateDepartmentIndex(tagDepartmentIndex row) {
    return OrgUpsert(
        "INSERT OR IGNORE INTO DepartmentIndex (id, departmentid, enterpriseindex, updatetime, valid) "
        "VALUES (?, ?, ?, ?, ?);",
        {row.id, row.departmentid, row.enterpriseindex, row.updatetime, row.valid},
        "UPDATE DepartmentIndex SET updatetime = ?, valid = ? WHERE id = ?;", {row.updatetime, row.valid, row.id});
}

// Lists the valid entries the local user may see through its departments. Hidden ones are included
// with cIsHide set, so leaving them out is up to the caller.
bool CDBManager::SelectEnterpriseIndex(std::list<tagEnterpriseIndex>& entries) {
    entries.clear();
    // The local user's departments with all their ancestors.
    std::list<uint32_t> departs, ancestors;
    std::set<uint32_t> visible;
    GetUserDepart(GetLocalUserID(), departs);
    for (uint32_t departid : departs) {
        // `ancestors` is not emptied between rounds and keeps those of earlier departments; the
        // set absorbs the repeats. The department is inserted separately because the ancestor list
        // leaves out its start.
        GetAllDepartParentIDList(departid, ancestors);
        visible.insert(ancestors.begin(), ancestors.end());
        visible.insert(departid);
    }
    COrgIdSet ids(StructDb(), visible);
    if (!ids.Ok()) return OrgFailed();
    CDBParams values;
    ids.Bind(values);
    // An entry is visible when it has no valid link, when a link names department 0, or when a
    // link names one of the user's departments or their ancestors. As d.valid is tested in the
    // join, an entry whose links are all invalid counts as having none and is shown to everybody.
    // DISTINCT is needed since an entry linked to two of the user's departments would come twice.
    std::string sql = std::string("SELECT DISTINCT ") + kIndexColumns +
                      " FROM EnterpriseIndex e LEFT JOIN DepartmentIndex d ON d.enterpriseindex = e.id "
                      "AND d.valid = 1 WHERE e.valid = 1 AND (d.id IS NULL OR d.departmentid = 0 OR d.departmentid" +
                      ids.In() + ") ORDER BY e.type ASC, e.cSortID DESC;";
    StoreLog().debug("SelectEnterpriseindex : %s", sql.c_str());
    CDBQuery q;
    if (!OrgSelect(sql, values, q)) return false;
    for (; !q.Eof(); q.NextRow()) {
        tagEnterpriseIndex entry;
        ReadIndexRow(q, entry);
        entries.push_back(std::move(entry));
    }
    // False means an empty list as well as a failed query.
    return !entries.empty();
}

// Takes in invalid and hidden entries and looks at no department links, so callers must check
// `valid` and `cIsHide` themselves.
bool CDBManager::SelectAllEnterpriseIndex(std::list<tagEnterpriseIndex>& entries) {
    entries.clear();
    std::string sql = std::string("SELECT ") + kIndexColumns +
                      " FROM EnterpriseIndex e ORDER BY e.type ASC, e.cSortID DESC;";
    StoreLog().debug("SelectAllEnterpriseIndex : %s", sql.c_str());
    CDBQuery q;
    if (!OrgSelect(sql, {}, q)) return false;
    for (; !q.Eof(); q.NextRow()) {
        tagEnterpriseIndex entry;
        ReadIndexRow(q, entry);
        entries.push_back(std::move(entry));
    }
    return !entries.empty();
}

bool CDBManager::UpdateEnterpriseNotice(tagEnterpriseNotice notice) {
    // These nine columns follow the id in the insert and precede it in the update, so their order
    // must match both statements. Unlike the enterprise index, no column is kept back for the
    // user: an update overwrites them all.
    CDBParams columns{notice.app_name, notice.app_url,  notice.home_url, notice.app_icon,   notice.is_auto_update,
                      notice.auto_update_time, notice.sort_id, notice.state, notice.update_time};
    CDBParams insert{notice.app_id};
    Append(insert, columns);
    CDBParams update = columns;
    update.emplace_back(notice.app_id);
    return OrgUpsert(
        "INSERT OR IGNORE INTO enterprise_notice (app_id, app_name, app_url, home_url, app_icon, is_auto_update, "
        "auto_update_time, sort_id, state, update_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
        insert,
        "UPDATE enterprise_notice SET app_name = ?, app_url = ?, home_url = ?, app_icon = ?, is_auto_update = ?, "
        "auto_update_time = ?, sort_id = ?, state = ?, update_time = ? WHERE app_id = ?;",
        update);
}

// An existing link keeps its department and application; a later call with the same id changes its
// state and update time.
bool CDBManager::UpdateDepartmentNotice(tagDepartmentNotice link) {
    return OrgUpsert(
        "INSERT OR IGNORE INTO department_notice (id, department_id, app_id, state, update_time) "
        "VALUES (?, ?, ?, ?, ?);",
        {link.id, link.department_id, link.app_id, link.state, link.update_time},
        "UPDATE department_notice SET state = ?, update_time = ? WHERE id = ?;",
        {link.state, link.update_time, link.id});
}

// Returns every notice with state 1, highest sort_id first. The links in department_notice are not
// consulted, so the list does not depend on the user's departments.
bool CDBManager::SelectEnterpriseNotice(std::list<tagEnterpriseNotice>& notices) {
    notices.clear();
    const char sql[] =
        "SELECT app_id, app_name, app_url, home_url, app_icon, is_auto_update, auto_update_time, sort_id, state, "
        "update_time FROM enterprise_notice WHERE state = 1 ORDER BY sort_id DESC;";
    StoreLog().debug("SelectEnterpriseNotice:%s", sql);
    CDBQuery q;
    if (!OrgSelect(sql, {}, q)) return false;
    for (; !q.Eof(); q.NextRow()) {
        tagEnterpriseNotice notice;
        notice.app_id = static_cast<uint32_t>(q.GetIntField(0));
        notice.app_name = q.GetStringField(1);
        notice.app_url = q.GetStringField(2);
        notice.home_url = q.GetStringField(3);
        notice.app_icon = q.GetStringField(4);
        notice.is_auto_update = static_cast<uint8_t>(q.GetIntField(5));
        notice.auto_update_time = q.GetIntField(6);
        notice.sort_id = q.GetIntField(7);
        notice.state = static_cast<uint8_t>(q.GetIntField(8));
        notice.update_time = q.GetIntField(9);
        notices.push_back(std::move(notice));
    }
    return !notices.empty();
}
