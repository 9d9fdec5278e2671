/*
 * Supplies SQL for matching against a set of ids, and reads the children of a department.
 * COrgIdSet writes a small set as placeholders and puts a larger one in a temporary table under
 * its own tag. In() gives the text and Bind() the matching values, so both must be used for the
 * same statement, on the same connection and while the set is alive, as its destructor deletes the
 * rows. OrgWalk queries parent by parent at first, then loads all active departments and answers
 * from memory.
 */
#include "DBOrgSql.h"

#include <algorithm>
#include <atomic>

namespace srvlink {

namespace {
// Starts at 1 because a nonzero m_tag marks a set kept in the table.
std::atomic<int64_t> g_nextTag{1};

const char kCreateIdTable[] =
    "CREATE TEMP TABLE IF NOT EXISTS [qz_idset] ([tag] INTEGER NOT NULL, [id] INTEGER NOT NULL, "
    "PRIMARY KEY ([tag], [id])) WITHOUT ROWID;";
// Rows per insert: two values each, well below the parameter limit.
constexpr size_t kRowsPerInsert = 400;
}  // namespace

std::string Placeholders(size_t n) {
    std::string text;
    text.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) text += i ? ",?" : "?";
    return text;
}

COrgIdSet::COrgIdSet(CDBBase& db, std::vector<uint32_t> ids) : m_db(db), m_ids(std::move(ids)) {
    // Sorting brings duplicates together for unique, so 7, 3, 7 becomes 3, 7 before the size is
    // compared with kMaxInline.
    std::sort(m_ids.begin(), m_ids.end());
    m_ids.erase(std::unique(m_ids.begin(), m_ids.end()), m_ids.end());
    if (m_ids.size() <= kMaxInline) return;
    m_tag = g_nextTag.fetch_add(1);
    m_ok = m_db.ExecuteSql(kCreateIdTable);
    std::string insert;
    // 1000 ids take three inserts, of 400, 400 and 200 rows. The first failure clears m_ok and
    // ends the loop.
    for (size_t first = 0; m_ok && first < m_ids.size(); first += kRowsPerInsert) {
        size_t n = std::min(kRowsPerInsert, m_ids.size() - first);
        insert = "INSERT OR IGNORE INTO temp.[qz_idset] ([tag], [id]) VALUES (?,?)";
        for (size_t i = 1; i < n; ++i) insert += ",(?,?)";
        CDBParams values;
        values.reserve(n * 2);
        for (size_t i = 0; i < n; ++i) {
            values.emplace_back(static_cast<long long>(m_tag));
            values.emplace_back(m_ids[first + i]);
        }
        m_ok = m_db.ExecuteSql(insert.c_str(), values);
    }
}

COrgIdSet::~COrgIdSet() {
    if (m_tag) m_db.ExecuteSql("DELETE FROM temp.[qz_idset] WHERE [tag] = ?;", {static_cast<long long>(m_tag)});
}

std::string COrgIdSet::In() const {
    if (m_tag) return " IN (SELECT [id] FROM temp.[qz_idset] WHERE [tag] = ?)";
    return " IN (" + Placeholders(m_ids.size()) + ")";
}

// Values go at the end, so call this when the placeholders before In() have been bound.
void COrgIdSet::Bind(CDBParams& values) const {
    if (m_tag) {
        values.emplace_back(static_cast<long long>(m_tag));
        return;
    }
    for (uint32_t id : m_ids) values.emplace_back(id);
}

}  // namespace srvlink

namespace {
const char kChildColumns[] = "SELECT departmentid, parentid, virtualflag, realdepartmentid FROM department_info ";
}  // namespace

CDBManager::OrgWalk::Child CDBManager::OrgWalk::Read(const CDBQuery& q) {
    return {static_cast<uint32_t>(q.GetIntField(0)), static_cast<uint8_t>(q.GetIntField(2)),
            static_cast<uint32_t>(q.GetIntField(3))};
}

bool CDBManager::OrgWalk::Load(CDBManager& store) {
    children.clear();
    CDBQuery q;
    if (!store.OrgSelect(std::string(kChildColumns) + "WHERE state = 1 ORDER BY parentid, sortid DESC, departmentid;",
                         {}, q))
        return false;
    for (; !q.Eof(); q.NextRow()) children[static_cast<uint32_t>(q.GetIntField(1))].push_back(Read(q));
    loaded = true;
    return true;
}

bool CDBManager::OrgWalk::ChildrenOf(CDBManager& store, uint32_t parentid, std::list<uint32_t>& departs,
                                     std::list<uint32_t>& groups) {
    // The count rises only until the load succeeds. The first kQueriesBeforeLoad calls query for
    // themselves and the next one loads everything.
    if (!loaded && ++queries > kQueriesBeforeLoad && !Load(store)) return false;
    std::vector<Child> queried;
    const std::vector<Child>* list = &queried;
    if (loaded) {
        auto found = children.find(parentid);
        if (found == children.end()) return true;
        list = &found->second;
    } else {
        CDBQuery q;
        if (!store.OrgSelect(std::string(kChildColumns) +
                                 "WHERE parentid = ? AND state = 1 ORDER BY sortid DESC, departmentid;",
                             {parentid}, q))
            return false;
        for (; !q.Eof(); q.NextRow()) queried.push_back(Read(q));
    }
    for (const Child& c : *list) {
        // Flag 0 gives the row's own id, flag 1 the department it points to: id 12 with realid 5
        // adds 5. Flag 2 adds realid to groups below.
        if (c.virtualflag == 0) departs.push_back(c.id);
        else if (c.virtualflag == 1) departs.push_back(c.realid);
    }
    for (const Child& c : *list)
        if (c.virtualflag == 2) groups.push_back(c.realid);
    return true;
}
