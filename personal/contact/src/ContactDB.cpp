// The contact store.
#include "contact/ContactDB.h"

#include <atomic>
#include <mutex>

#include <QString>

#include "ContactLog.h"
#include "contact/ContactPacket.h"
#include "qzui/QZSkin.h"

namespace contact {
// The log is created on first use and is not deleted here, so code that runs late, such as the
// store's destructor at unload, can still write to it.
CAppLog& ContactLog() {
    static CAppLog* log = [] {
        auto* l = new CAppLog;
        l->inilog("contact");
        return l;
    }();
    return *log;
}
}  // namespace contact

using contact::ContactField;
using contact::ContactFields;
using contact::kContactFieldCount;
using contact::kGroupNameField;

namespace {

// Guards the g_instance pointer during creation and release; the store's own data is guarded by
// m_lock.
std::mutex g_instanceLock;
CContactDBManager* g_instance = nullptr;

// The 99 stored fields in column order.
std::vector<const ContactField*> StoredFields() {
    std::vector<const ContactField*> out;
    // The group name is a field of the record but not a column of contactinfo, so it must stay out
    // of the SQL lists.
    for (size_t i = 0; i < kContactFieldCount; ++i)
        if (i != kGroupNameField) out.push_back(&ContactFields()[i]);
    return out;
}

// The position in this list ties the SQL text, the bound values and the row reader together. Index
// 0 has to be the contact id, because the callers pass 1 to leave the key out.
const std::vector<const ContactField*>& Columns() {
    static const std::vector<const ContactField*> columns = StoredFields();
    return columns;
}

// From 0 the list includes the id; from 1 it leaves the id to be assigned by the database. The
// brackets quote the names for SQL.
std::string ColumnList(size_t from) {
    std::string s;
    for (size_t i = from; i < Columns().size(); ++i) {
        if (!s.empty()) s += ", ";
        s += "[";
        s += Columns()[i]->name;
        s += "]";
    }
    return s;
}

// Placeholders(3) gives "?, ?, ?", and 0 gives an empty string.
std::string Placeholders(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += i ? ", ?" : "?";
    return s;
}

// The values of the columns from `from` on.
CDBParams Values(const tagContactInfo& r, size_t from) {
    CDBParams v;
    for (size_t i = from; i < Columns().size(); ++i) {
        const ContactField* f = Columns()[i];
        // Numbers go through int32_t, so 0xFFFFFFFF is stored as -1; ReadRow's cast to uint32_t
        // restores it.
        if (f->text)
            v.emplace_back(r.*f->text);
        else
            v.emplace_back(static_cast<long long>(static_cast<int32_t>(r.*f->number)));
    }
    return v;
}

// Reads by position, so the query must select the columns in the order of Columns(), as SelectAll
// does.
void ReadRow(const CDBQuery& q, tagContactInfo& r) {
    for (size_t i = 0; i < Columns().size(); ++i) {
        const ContactField* f = Columns()[i];
        if (f->text)
            r.*f->text = q.GetStringField(static_cast<int>(i));
        else
            r.*f->number = static_cast<uint32_t>(q.GetIntField(static_cast<int>(i)));
    }
}

// Ends in a space so that SelectContacts can append its WHERE clause directly.
const std::string& SelectAll() {
    static const std::string s = "SELECT " + ColumnList(0) + " FROM contactinfo ";
    return s;
}

}  // namespace

// A transaction still open is committed, not dropped, and Commit also gives back the lock that
// Begin kept.
CContactDBManager::~CContactDBManager() {
    if (m_inTransaction) Commit();
    m_db.Close();
}

// Can return null, because the allocation is nothrow; a later call then tries again.
CContactDBManager* CContactDBManager::GetInstance() {
    std::lock_guard<std::mutex> g(g_instanceLock);
    if (!g_instance) {
        contact::ContactLog().debug("CContactDBManager GetInstance new");
        g_instance = new (std::nothrow) CContactDBManager;
        if (g_instance)
            contact::ContactLog().debug("CContactDBManager GetInstance success");
        else
            contact::ContactLog().debug("CContactDBManager GetInstance falied");
    }
    return g_instance;
}

// Pointers obtained from GetInstance are invalid after this. The next GetInstance call makes a new
// store, which has to be opened again.
void CContactDBManager::ReleaseInstance() {
    std::lock_guard<std::mutex> g(g_instanceLock);
    delete g_instance;
    g_instance = nullptr;
}

// Connects, adds the missing tables and writes the default group. The result reports the
// connection alone. If that failed, InsertContactType finds the database closed and does nothing.
bool CContactDBManager::Open(const std::string& utf8Path) {
    CAutoLock lock(&m_lock);
    bool open = m_db.Connect(QString::fromStdString(utf8Path).toStdU16String().c_str());
    if (open) {
        if (!IsExistsTable("contactinfo")) InitContactDB();
        if (!IsExistsTable("contacttype")) InitContactTypeDB();
        if (!IsExistsTable("update_info")) InitContactUpdateInfoTable();
    }
    tagContactTypeInfo group;
    // Group 0 is the default group: DeleteContactTypeInfoByID refuses it, ClearAllContactData
    // keeps it, and contacts of deleted groups move into it. Since the id is not -1, the row is
    // updated or inserted under 0, so opening again makes no second one.
    group.typeid_ = 0;
    group.typenamechs = "我的联系人";
    group.typenamecht = "我的聯繫人";
    group.typenameen = "My contact";
    InsertContactType(&group, false);
    return open;
}

bool CContactDBManager::ConnectDB(const char* path) { return m_db.Connect(path); }
bool CContactDBManager::CloseDB() { return m_db.Close(); }
// A transaction holds the store's lock from Begin to Commit, so that the store's lock is
// always taken before the connection's.
bool CContactDBManager::Begin() {
    m_lock.Lock();
    // A nested Begin on the owning thread gets past the lock and is refused here. Its extra lock
    // level is released, while the outer transaction keeps its own.
    if (m_inTransaction || !m_db.Begin()) {
        m_lock.Unlock();
        return false;
    }
    // On success m_lock stays locked, so other threads wait until Commit. Calls on this thread
    // lock it again, which requires a recursive lock and a Commit from the same thread.
    m_inTransaction = true;
    return true;
}

// Inside a transaction the lock is held twice here: once by Begin and once by the guard. The
// explicit Unlock gives back Begin's level, the guard its own.
bool CContactDBManager::Commit() {
    CAutoLock lock(&m_lock);
    if (!m_inTransaction) return m_db.Commit();
    const bool ok = m_db.Commit();
    // After a failed commit the rollback ends the transaction, so that the flag and the lock can
    // be released in either case.
    if (!ok) m_db.Rollback();
    m_inTransaction = false;
    m_lock.Unlock();
    return ok;
}
bool CContactDBManager::IsExistsTable(const char* name) { return m_db.IsExistsTable(name); }
bool CContactDBManager::IsExistsColumn(const char* table, const char* column) {
    return m_db.IsExistsColumn(table, column);
}
bool CContactDBManager::IsExistsIndex(const char* name) { return m_db.IsExistsIndex(name); }
bool CContactDBManager::IsTableEmpty(const char* name) { return m_db.IsTableEmpty(name); }

// Builds the table from Columns(), so a new stored field reaches a new database by itself, but not
// an existing one, as Open creates the table only when it is missing.
bool CContactDBManager::InitContactDB() {
    std::string sql = "CREATE TABLE contactinfo ([ulcontactid] INTEGER PRIMARY KEY AUTOINCREMENT";
    for (size_t i = 1; i < Columns().size(); ++i) {
        const ContactField* f = Columns()[i];
        sql += ", [";
        sql += f->name;
        sql += "] ";
        // Column 1 is the one number column declared INT; the other number columns are DOUBLE.
        if (i == 1)
            sql += "INT DEFAULT 0";
        else
            sql += f->text ? "NVARCHAR(100)" : "DOUBLE DEFAULT 0";
    }
    sql += ");";
    return m_db.ExecuteSql(sql.c_str());
}

bool CContactDBManager::InitContactTypeDB() {
    return m_db.ExecuteSql(
        "CREATE TABLE contacttype (typeid INTEGER PRIMARY KEY AUTOINCREMENT, typenamechs VARCHAR(30), "
        "typenamecht NVARCHAR(30), typenameen VARCHAR(30));");
}

bool CContactDBManager::InitContactUpdateInfoTable() {
    return m_db.ExecuteSql("CREATE TABLE update_info (update_id INT, update_time INT);");
}

// Id 0 means a new contact whose id the database assigns; another id is updated, or inserted under
// that id if absent. With returnId false the result is 0 on success too, so it cannot serve as an
// error check.
uint32_t CContactDBManager::InsertContactInfo(tagContactInfo* record, bool returnId) {
    if (!record) return 0;
    CAutoLock lock(&m_lock);
    if (!m_db.IsOpen()) return 0;
    uint32_t id = 0;
    if (record->ulContactID != 0) {
        static const std::string update = [] {
            std::string s = "UPDATE contactinfo SET ";
            for (size_t i = 1; i < Columns().size(); ++i) {
                if (i > 1) s += ", ";
                s += "[" + std::string(Columns()[i]->name) + "] = ?";
            }
            return s + " WHERE ulcontactid = ?;";
        }();
        // Runs after the update in the same call and adds the row only if the id is absent, so
        // exactly one of the two statements takes effect.
        static const std::string insert = "INSERT INTO contactinfo (" + ColumnList(0) + ") SELECT " +
                                          Placeholders(Columns().size()) +
                                          " WHERE NOT EXISTS (SELECT 1 FROM contactinfo WHERE ulcontactid = ?);";
        // The values must follow the placeholders of both statements in turn: 98 columns and the
        // id for the update, then 99 columns and the id for the insert, 199 in all.
        CDBParams v = Values(*record, 1);
        v.emplace_back(record->ulContactID);
        CDBParams all = Values(*record, 0);
        all.emplace_back(record->ulContactID);
        v.insert(v.end(), all.begin(), all.end());
        if (m_db.ExecuteSql((update + insert).c_str(), v)) id = record->ulContactID;
    } else {
        static const std::string insert =
            "INSERT INTO contactinfo (" + ColumnList(1) + ") VALUES (" + Placeholders(Columns().size() - 1) + ");";
        int changes = 0;
        // last_insert_rowid() keeps the id of an earlier insert when nothing was added, so it is
        // asked only after one changed row. The lock keeps other inserts through this store from
        // coming between.
        if (m_db.ExecuteSql(insert.c_str(), Values(*record, 1), false, &changes) && changes == 1) {
            CDBQuery q;
            if (m_db.SelectSql("SELECT last_insert_rowid();", q) && !q.Eof())
                id = static_cast<uint32_t>(q.GetIntField(0));
        }
    }
    return returnId ? id : 0;
}

// Shared reader of the contact queries; returns true when at least one row matched. Null outputs
// are skipped. Records added to list are allocated here and belong to the caller, while out
// receives copies.
bool CContactDBManager::SelectContacts(const char* where, const CDBParams& values,
                                       std::vector<tagContactInfo*>* list, std::list<tagContactInfo>* out,
                                       tagContactInfo* one, uint32_t* lastId) {
    CAutoLock lock(&m_lock);
    CDBQuery q;
    if (!m_db.IsOpen() || !m_db.SelectSql((SelectAll() + where).c_str(), values, q)) return false;
    bool found = false;
    for (; !q.Eof(); q.NextRow()) {
        found = true;
        // With one set, the first row is read into it and the other outputs stay untouched.
        // Without a match, the caller's record keeps its old content.
        if (one) {
            ReadRow(q, *one);
            break;
        }
        tagContactInfo r;
        ReadRow(q, r);
        if (lastId) *lastId = r.ulContactID;
        if (list) list->push_back(new tagContactInfo(r));
        if (out) out->push_back(r);
    }
    return found;
}

bool CContactDBManager::GetContactInfoByID(tagContactInfo* record, uint32_t id) {
    if (!record) return false;
    return SelectContacts("WHERE ulcontactid = ?;", {id}, nullptr, nullptr, record, nullptr);
}

bool CContactDBManager::GetContactInfoFromMobile(const std::string& mobile, tagContactInfo& record) {
    return SelectContacts("WHERE mobilephone = ?;", {mobile}, nullptr, nullptr, &record, nullptr);
}

bool CContactDBManager::GetContactInfo(std::vector<tagContactInfo*>& list, uint32_t groupId) {
    // 0xFFFFFFFF asks for the contacts of all existing groups; a contact whose group id has no row
    // in contacttype is left out.
    if (groupId == 0xFFFFFFFFu)
        return SelectContacts("WHERE ulContactGroupID IN (SELECT typeid FROM contacttype);", {}, &list, nullptr,
                              nullptr, nullptr);
    return SelectContacts("WHERE ulContactGroupID = ?;", {groupId}, &list, nullptr, nullptr, nullptr);
}

// For 0xFFFFFFFF this pages by id: start with lastId 0 and call until it returns false. 450
// contacts come as 200, 200 and 50, then false. A single group comes whole in one call; there
// lastId is only written, not used as a start.
bool CContactDBManager::GetLimitContactInfo(std::vector<tagContactInfo*>& list, uint32_t& lastId, uint32_t groupId) {
    if (groupId == 0xFFFFFFFFu)
        return SelectContacts(
            "WHERE ulContactGroupID IN (SELECT typeid FROM contacttype) AND ulcontactid > ? "
            "ORDER BY ulcontactid LIMIT 200;",
            {lastId}, &list, nullptr, nullptr, &lastId);
    return SelectContacts("WHERE ulContactGroupID = ?;", {groupId}, &list, nullptr, nullptr, &lastId);
}

// Lists matches at the start of a field before matches inside one: for "an", "anna" comes before
// "joanna". The lock spans both queries, so the store cannot change between them.
bool CContactDBManager::FindContact(const std::string& key, std::list<tagContactInfo>& list) {
    CAutoLock lock(&m_lock);
    std::string prefix = key + "%";
    std::string inside = "%" + key + "%";
    bool a = SelectContacts("WHERE emailaddr LIKE ?1 OR chinesename LIKE ?1 OR mobilephone LIKE ?1;", {prefix},
                            nullptr, &list, nullptr, nullptr);
    // Leaves out what the first query already listed, so no contact appears twice. Without IFNULL,
    // a NULL field could make the NOT condition NULL, and SQL would drop the row.
    bool b = SelectContacts(
        "WHERE (emailaddr LIKE ?2 OR chinesename LIKE ?2 OR mobilephone LIKE ?2) AND NOT "
        "(IFNULL(emailaddr, '') LIKE ?1 OR IFNULL(chinesename, '') LIKE ?1 OR IFNULL(mobilephone, '') LIKE ?1);",
        {prefix, inside}, nullptr, &list, nullptr, nullptr);
    return a || b;
}

// Compares the whole name. If several contacts share it, the id of one of them is returned;
// without a match id is unchanged.
bool CContactDBManager::IsExist(const std::string& name, uint32_t& id) {
    CAutoLock lock(&m_lock);
    CDBQuery q;
    if (!m_db.IsOpen() || !m_db.SelectSql("SELECT ulcontactid FROM contactinfo WHERE chinesename = ?;", {name}, q) ||
        q.Eof())
        return false;
    id = static_cast<uint32_t>(q.GetIntField(0));
    return true;
}

bool CContactDBManager::DeleteContactInfoByID(uint32_t id) {
    CAutoLock lock(&m_lock);
    return m_db.IsOpen() && m_db.ExecuteSql("DELETE FROM contactinfo WHERE ulcontactid = ?;", {id});
}

// Removes the contacts and the groups except group 0; the time stamps in update_info stay.
bool CContactDBManager::ClearAllContactData() {
    CAutoLock lock(&m_lock);
    return m_db.IsOpen() && m_db.ExecuteSql("DELETE FROM contactinfo; DELETE FROM contacttype WHERE typeid <> 0;");
}

// Typeid -1 marks a new group, because 0 is a real one. For group 0 the result is 0 on success as
// well as on failure.
uint32_t CContactDBManager::InsertContactType(tagContactTypeInfo* group, bool returnId) {
    if (!group) return 0;
    CAutoLock lock(&m_lock);
    if (!m_db.IsOpen()) return 0;
    uint32_t id = 0;
    if (group->typeid_ == -1) {
        int changes = 0;
        if (m_db.ExecuteSql("INSERT INTO contacttype (typenamechs, typenamecht, typenameen) VALUES (?, ?, ?);",
                            {group->typenamechs, group->typenamecht, group->typenameen}, false, &changes) &&
            changes == 1) {
            CDBQuery q;
            if (m_db.SelectSql("SELECT last_insert_rowid();", q) && !q.Eof())
                id = static_cast<uint32_t>(q.GetIntField(0));
        }
    } else {
        // Nine values serve both statements: three names and the id for the update, the id and
        // three names for the insert, and the id again for its check.
        long long tid = group->typeid_;
        if (m_db.ExecuteSql(
                "UPDATE contacttype SET typenamechs = ?, typenamecht = ?, typenameen = ? WHERE typeid = ?;"
                "INSERT INTO contacttype (typeid, typenamechs, typenamecht, typenameen) SELECT ?, ?, ?, ? "
                "WHERE NOT EXISTS (SELECT 1 FROM contacttype WHERE typeid = ?);",
                {group->typenamechs, group->typenamecht, group->typenameen, tid, tid, group->typenamechs,
                 group->typenamecht, group->typenameen, tid}))
            id = static_cast<uint32_t>(group->typeid_);
    }
    return returnId ? id : 0;
}

// Appends groups allocated here, which the caller must delete. False means that the query failed
// or there are no groups.
bool CContactDBManager::GetContactTypeInfo(std::vector<tagContactTypeInfo*>& list) {
    CAutoLock lock(&m_lock);
    CDBQuery q;
    if (!m_db.IsOpen() ||
        !m_db.SelectSql("SELECT typeid, typenamechs, typenamecht, typenameen FROM contacttype ORDER BY typeid;", q))
        return false;
    bool found = false;
    for (; !q.Eof(); q.NextRow(), found = true) {
        auto* g = new tagContactTypeInfo;
        g->typeid_ = q.GetIntField(0);
        g->typenamechs = q.GetStringField(1);
        g->typenamecht = q.GetStringField(2);
        g->typenameen = q.GetStringField(3);
        list.push_back(g);
    }
    return found;
}

bool CContactDBManager::GetContactTypeInfoByID(tagContactTypeInfo* group, uint32_t id) {
    if (!group) return false;
    CAutoLock lock(&m_lock);
    CDBQuery q;
    if (!m_db.IsOpen() ||
        !m_db.SelectSql("SELECT typeid, typenamechs, typenamecht, typenameen FROM contacttype WHERE typeid = ?;",
                        {id}, q) ||
        q.Eof())
        return false;
    group->typeid_ = q.GetIntField(0);
    group->typenamechs = q.GetStringField(1);
    group->typenamecht = q.GetStringField(2);
    group->typenameen = q.GetStringField(3);
    return true;
}

// The group's contacts are kept and moved to group 0. With the old id they would vanish from the
// all-groups query, which wants an existing group.
bool CContactDBManager::DeleteContactTypeInfoByID(uint32_t id) {
    if (id == 0) return false;
    CAutoLock lock(&m_lock);
    return m_db.IsOpen() && m_db.ExecuteSql(
                                "DELETE FROM contacttype WHERE typeid = ?;"
                                "UPDATE contactinfo SET ulContactGroupID = 0 WHERE ulContactGroupID = ?;",
                                {id, id});
}

// 0 picks the simplified name, 1 the traditional one, and other values the English one. A null
// group gives an empty string.
std::u16string CContactDBManager::GetContactTypeName(const tagContactTypeInfo* group, int langSet) {
    if (!group) return {};
    const std::string& name = langSet == 0 ? group->typenamechs : langSet == 1 ? group->typenamecht : group->typenameen;
    return QString::fromStdString(name).toStdU16String();
}

std::u16string CContactDBManager::GetContactTypeName(const tagContactTypeInfo* group) {
    CQZSkin* skin = CQZSkin::GetInstance();
    return GetContactTypeName(group, skin ? skin->m_nLangSet : 0);
}

bool CContactDBManager::UpdateTimeStamp(uint32_t updateId, uint32_t updateTime) {
    CAutoLock lock(&m_lock);
    // Stored as a signed number: 3000000000 becomes -1294967296, and GetTimeStamp casts it back.
    long long t = static_cast<int32_t>(updateTime);
    return m_db.IsOpen() &&
           m_db.ExecuteSql(
               "UPDATE update_info SET update_time = ? WHERE update_id = ?;"
               "INSERT INTO update_info (update_id, update_time) SELECT ?, ? "
               "WHERE NOT EXISTS (SELECT 1 FROM update_info WHERE update_id = ?);",
               {t, updateId, updateId, t, updateId});
}

// Time is 0 whenever this returns false. A stored 0 returns true, so the result is what tells a
// missing stamp from a zero one.
bool CContactDBManager::GetTimeStamp(uint32_t updateId, uint32_t& time) {
    time = 0;
    CAutoLock lock(&m_lock);
    CDBQuery q;
    if (!m_db.IsOpen() ||
        !m_db.SelectSql("SELECT update_time FROM update_info WHERE update_id = ?;", {updateId}, q) || q.Eof())
        return false;
    time = static_cast<uint32_t>(q.GetIntField(0));
    return true;
}
