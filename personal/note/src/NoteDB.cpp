// The notes' store.
#include "note/NoteDB.h"

#include <mutex>

#include <QString>

#include "NoteLog.h"
#include "note/NoteModule.h"

namespace note {
// The first call builds and names the log, and later calls return the same object. It is held by
// pointer and not deleted here, so code that runs during library unload can still write to it.
CAppLog& NoteLog() {
    static CAppLog* log = [] {
        auto* l = new CAppLog;
        l->inilog("note");
        return l;
    }();
    return *log;
}
}  // namespace note

namespace {

// Guards only the g_instance pointer; the statements of an instance are serialised by its own
// m_lock.
std::mutex g_instanceLock;
CNoteDBManager* g_instance = nullptr;

// Values binds and ReadRow reads by position in this list, so a column added or moved here must
// change in both, along with the count of question marks in SaveNoteInfo.
const char* const kColumns =
    "strGUID, isremind, state, important, urgency, icircle, circle, ulremindtime, theme, content, remindobjectid";

CDBParams Values(const stNoteInfo& n) {
    // The reminder time is unsigned, so it is widened before binding: 3000000000 would turn
    // negative as an int.
    return {CDBValue(n.strGUID),  n.isremind, n.state, n.important, n.urgency, n.icircle, CDBValue(n.circle),
            static_cast<long long>(n.ulremindtime), CDBValue(n.theme), CDBValue(n.content),
            CDBValue(n.remindobjectid)};
}

std::u16string Text(const CDBQuery& q, int column) {
    return QString::fromStdString(q.GetStringField(column)).toStdU16String();
}

void ReadRow(const CDBQuery& q, stNoteInfo& n) {
    n.strGUID = Text(q, 0);
    n.isremind = q.GetIntField(1);
    n.state = q.GetIntField(2);
    n.important = q.GetIntField(3);
    n.urgency = q.GetIntField(4);
    n.icircle = q.GetIntField(5);
    n.circle = Text(q, 6);
    // Written as an unsigned number: read the whole 64-bit value back.
    n.ulremindtime = static_cast<uint32_t>(static_cast<uint64_t>(q.GetFloatField(7)));
    n.theme = Text(q, 8);
    n.content = Text(q, 9);
    n.remindobjectid = Text(q, 10);
}

}  // namespace

// The name is appended without a separator, so the host's folder must end in one: "/a/b/" gives
// "/a/b/noteinfo.db". The result of opening is not kept; callers learn of a failure from IsOpen or
// from the operations.
CNoteDBManager::CNoteDBManager() {
    CNoteModule* module = CNoteModule::Instance();
    const std::u16string folder = module ? module->GetUserPath() : std::u16string();
    if (folder.empty()) return;  // no account folder: every operation fails
    InitNoteDB(QString::fromStdU16String(folder + u"noteinfo.db").toStdString());
}

CNoteDBManager::~CNoteDBManager() { m_db.Close(); }

CNoteDBManager* CNoteDBManager::GetInstance() {
    std::lock_guard<std::mutex> g(g_instanceLock);
    // The constructor runs with g_instanceLock held, and it asks the host for the folder. Nothing
    // on that path may call GetInstance or ReleaseInstance, because std::mutex is not recursive.
    if (!g_instance) g_instance = new CNoteDBManager;
    return g_instance;
}

// Pointers obtained from GetInstance dangle after this. The next GetInstance builds a new store
// and asks for the account folder again.
void CNoteDBManager::ReleaseInstance() {
    std::lock_guard<std::mutex> g(g_instanceLock);
    delete g_instance;
    g_instance = nullptr;
}

bool CNoteDBManager::InitNoteDB(const std::string& utf8Path) {
    CAutoLock lock(&m_lock);
    if (!m_db.Connect(QString::fromStdString(utf8Path).toStdU16String().c_str())) return false;
    bool ok = true;
    if (!m_db.IsExistsTable("noteinfo"))
        ok = m_db.ExecuteSql(
                 "CREATE TABLE noteinfo (strGUID NVARCHAR(100) PRIMARY KEY, isremind INT, state INT, important INT, "
                 "urgency INT, icircle INT, circle NVARCHAR(30), ulremindtime INT, theme NVARCHAR(200), "
                 "content NVARCHAR(500), remindobjectid NVARCHAR(200))") &&
             ok;
    // ExecuteSql stands before "&& ok" so that this table is attempted even when creating the
    // first one failed. False can therefore come back with the connection open.
    if (!m_db.IsExistsTable("update_info"))
        ok = m_db.ExecuteSql("CREATE TABLE update_info (update_id INT, update_time INT)") && ok;
    return ok;
}

void CNoteDBManager::CloseDB() {
    CAutoLock lock(&m_lock);
    m_db.Close();
}

// Updates the row with this id, or inserts it if there is none. BEGIN IMMEDIATE takes the write
// lock first, so another connection cannot insert the same id between the two statements. The 24
// values are bound in statement order: 11 + 1 for the update, 11 + 1 for the insert.
bool CNoteDBManager::SaveNoteInfo(const stNoteInfo* note) {
    if (!note || note->strGUID.empty()) return false;
    CAutoLock lock(&m_lock);
    CDBParams values;
    // The update's eleven values and its key, then the insert's eleven values and its key.
    CDBParams v = Values(*note);
    values.insert(values.end(), v.begin(), v.end());
    values.emplace_back(note->strGUID);
    values.insert(values.end(), v.begin(), v.end());
    values.emplace_back(note->strGUID);
    const std::string sql = std::string("BEGIN IMMEDIATE; UPDATE noteinfo SET (") + kColumns +
                            ") = (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) WHERE strGUID = ?; INSERT INTO noteinfo (" +
                            kColumns +
                            ") SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ? WHERE NOT EXISTS "
                            "(SELECT 1 FROM noteinfo WHERE strGUID = ?); COMMIT;";
    if (m_db.ExecuteSql(sql.c_str(), values)) return true;
    // A failure after BEGIN can leave the transaction open on this connection, and the next BEGIN
    // would then fail.
    m_db.ExecuteSql("ROLLBACK");
    return false;
}

// True means the query ran, not that a note was found. With no matching row the note is left
// untouched, so pass a fresh one and test strGUID for empty.
bool CNoteDBManager::GetNoteInfoByID(stNoteInfo* note, const std::u16string& id) {
    if (!note) return false;
    CAutoLock lock(&m_lock);
    CDBQuery q;
    const std::string sql = std::string("SELECT ") + kColumns + " FROM noteinfo WHERE strGUID = ?";
    if (!m_db.SelectSql(sql.c_str(), {CDBValue(id)}, q)) return false;
    if (!q.Eof()) ReadRow(q, *note);
    return true;
}

bool CNoteDBManager::DeleteNoteInfoByID(const std::u16string& id) {
    CAutoLock lock(&m_lock);
    return m_db.ExecuteSql("DELETE FROM noteinfo WHERE strGUID = ?", {CDBValue(id)});
}

// Empties the notes only; the time stamps in update_info remain.
bool CNoteDBManager::ClearAllNoteData() {
    CAutoLock lock(&m_lock);
    return m_db.ExecuteSql("DELETE FROM noteinfo");
}

// The condition is pasted directly after the table name, so it must be empty or begin with a
// space.
bool CNoteDBManager::Select(const char* where, std::list<stNoteInfo>* notes) {
    if (!notes) return false;
    CAutoLock lock(&m_lock);
    CDBQuery q;
    const std::string sql = std::string("SELECT ") + kColumns + " FROM noteinfo" + where;
    if (!m_db.SelectSql(sql.c_str(), q)) return false;
    // One object serves all rows, which works because ReadRow overwrites every field.
    stNoteInfo row;
    for (; !q.Eof(); q.NextRow()) {
        ReadRow(q, row);
        notes->push_back(row);
    }
    return true;
}

bool CNoteDBManager::GetNoteInfo(std::list<stNoteInfo>* notes) { return Select("", notes); }

bool CNoteDBManager::GetNoteShow(std::list<stNoteInfo>* notes) {
    // Rows in state 2 stay in the table and are still returned by GetNoteInfo.
    return Select(" WHERE state = 1 OR state = 0", notes);
}

// The table has no unique key, so the NOT EXISTS test is what keeps a second row for an id from
// being added. The values follow the question marks: id, time, id for the update, then id, time,
// id for the insert.
bool CNoteDBManager::UpdateTimeStamp(uint32_t id, uint32_t time) {
    return m_db.ExecuteSql(
        "BEGIN IMMEDIATE; UPDATE update_info SET update_id = ?, update_time = ? WHERE update_id = ?; "
        "INSERT INTO update_info (update_id, update_time) SELECT ?, ? WHERE NOT EXISTS "
        "(SELECT 1 FROM update_info WHERE update_id = ?); COMMIT;",
        {static_cast<long long>(id), static_cast<long long>(time), static_cast<long long>(id),
         static_cast<long long>(id), static_cast<long long>(time), static_cast<long long>(id)});
}

bool CNoteDBManager::GetTimeStamp(uint32_t id, uint32_t* time) {
    if (!time) return false;
    *time = 0;
    CDBQuery q;
    if (!m_db.SelectSql("SELECT update_time FROM update_info WHERE update_id = ?", {static_cast<long long>(id)}, q))
        return false;
    // An id without a stamp gives false and a time of 0, the same as a failed query.
    if (q.Eof()) return false;
    *time = static_cast<uint32_t>(static_cast<uint64_t>(q.GetFloatField(0)));
    return true;
}
