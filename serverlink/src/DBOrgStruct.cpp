// The structure connection of each thread and the download bracket.
#include "DBLog.h"
#include "DBOrgSql.h"

using namespace srvlink;

// While InDownload holds, statements go to the second connection, the one BeginStruct opened its
// transaction on; otherwise they go to the main one.
CDBBase& CDBManager::StructDb() { return InDownload() ? m_StructDownloadDB : m_StructDB; }

// Returns false in both cases so that callers can return it directly. Within a download it also
// sets the flag that makes later statements refuse and CommitStruct roll back.
bool CDBManager::OrgFailed() {
    if (InDownload()) m_orgDownloadFailed = true;
    return false;
}

// Writes without moving m_orgTreeWrites. After one failure in a download the rest are refused
// unrun, as the transaction will be rolled back anyway; the count is zeroed first, so a refused
// statement reports 0 rows.
bool CDBManager::OrgExecAside(const std::string& sql, const CDBParams& values, int* changes) {
    if (changes) *changes = 0;
    if (InDownload() && m_orgDownloadFailed) return false;
    if (StructDb().ExecuteSql(sql.c_str(), values, false, changes)) return true;
    return OrgFailed();
}

bool CDBManager::OrgExec(const std::string& sql, const CDBParams& values, int* changes) {
    int written = 0;
    const bool ok = OrgExecAside(sql, values, &written);
    // Counted before ok is looked at. A statement that changes no row, such as an ignored insert,
    // leaves the counter as it was.
    if (written > 0) m_orgTreeWrites += static_cast<uint64_t>(written);
    if (changes) *changes = written;
    return ok;
}

bool CDBManager::OrgSelect(const std::string& sql, const CDBParams& values, CDBQuery& query) {
    if (InDownload() && m_orgDownloadFailed) return false;
    if (StructDb().SelectSql(sql.c_str(), values, query)) return true;
    return OrgFailed();
}

bool CDBManager::OrgUpsert(const std::string& insert, const CDBParams& insertValues, const std::string& update,
                           const CDBParams& updateValues, bool aside) {
    const auto exec = aside ? &CDBManager::OrgExecAside : &CDBManager::OrgExec;
    int inserted = 0;
    if (!(this->*exec)(insert, insertValues, &inserted)) return false;
    // No row inserted means the key was there already, so the update runs. Its row count is
    // dropped: an update that matches nothing still returns true.
    if (inserted > 0) return true;
    return (this->*exec)(update, updateValues, nullptr);
}

bool CDBManager::OrgScalar(const std::string& sql, const CDBParams& values, int64_t& value) {
    CDBQuery q;
    // A failed statement and an empty result both give false, with value untouched.
    if (!OrgSelect(sql, values, q) || q.Eof()) return false;
    value = q.GetIntField(0);
    return true;
}

int CDBManager::OrgAppendIds(const std::string& sql, const CDBParams& values, std::list<uint32_t>& ids) {
    CDBQuery q;
    // -1 tells a failed statement from a result without rows, which gives 0; found ids go behind
    // those already in the list.
    if (!OrgSelect(sql, values, q)) return -1;
    int rows = 0;
    for (; !q.Eof(); q.NextRow(), ++rows) ids.push_back(static_cast<uint32_t>(q.GetIntField(0)));
    return rows;
}

bool CDBManager::OrgDepartItems(const std::string& sql, const CDBParams& values, std::list<tagDEPART_ITEM>& items) {
    CDBQuery q;
    if (!OrgSelect(sql, values, q)) return false;
    bool found = false;
    for (; !q.Eof(); q.NextRow(), found = true) {
        tagDEPART_ITEM item;
        ReadDepartItemRow(q, item);
        items.push_back(std::move(item));
    }
    return found;
}

void CDBManager::OrgConnectStruct(const std::string& path) {
    ++m_orgTreeWrites;
    std::lock_guard<std::mutex> lock(m_orgPathLock);
    // Only closed here; BeginStruct opens it again from the stored path when the next download
    // starts.
    m_StructDownloadDB.Close();
    m_structPath = path;
}

void CDBManager::OrgCloseStruct() {
    ++m_orgTreeWrites;
    std::lock_guard<std::mutex> lock(m_orgPathLock);
    // Waits for a download in progress on another thread.
    m_StructDownloadDB.Close();
    m_structPath.clear();
}

bool CDBManager::BeginStruct() {
    if (GetLocalUserID() == 0) return false;
    StoreLog().debug("BeginStruct");
    bool rst = false;
    // A second begin inside a running download returns false and leaves that download as it is.
    if (!InDownload()) {
        {
            std::lock_guard<std::mutex> lock(m_orgPathLock);
            if (!m_StructDownloadDB.IsOpen() && !m_structPath.empty() && m_StructDB.IsOpen())
                m_StructDownloadDB.Connect(m_structPath.c_str());
        }
        // Waits while another thread's download holds the connection.
        rst = m_StructDownloadDB.Begin();
        if (rst) {
            // Set only once Begin has succeeded, so a thread that is still waiting cannot clear
            // the failure flag of the download in progress.
            m_orgDownloadFailed = false;
            m_orgDownloadOwner = std::this_thread::get_id();
        }
    }
    StoreLog().debug("BeginStruct. Rst = %d", rst ? 1 : 0);
    return rst;
}

bool CDBManager::RollbackStruct() {
    if (!InDownload()) return false;
    // Given up while the connection is still held. Once the rollback lets a waiting thread in,
    // that thread stores itself as owner, and clearing the field later would wipe it out.
    m_orgDownloadOwner = std::thread::id();
    StoreLog().notice("CDBManager::RollbackStruct(). The download is rolled back");
    if (!m_StructDownloadDB.Rollback()) m_StructDownloadDB.Close();
    return true;
}

bool CDBManager::CommitStruct() {
    bool signedIn = GetLocalUserID() != 0;
    // After a sign-out an open download must still get through, or its transaction would stay
    // open.
    if (!signedIn && !InDownload()) return false;
    bool rst = false;
    if (InDownload()) {
        // Read before the transaction ends, because the next BeginStruct resets the flag.
        bool failed = m_orgDownloadFailed;
        m_orgDownloadOwner = std::thread::id();
        if (failed || !signedIn) {
            StoreLog().error("CDBManager::CommitStruct(). The download is rolled back: %s",
                             failed ? "a statement of it failed" : "nobody is signed in");
        } else {
            rst = m_StructDownloadDB.Commit();
            if (!rst) StoreLog().error("CDBManager::CommitStruct(). The commit failed; the download is rolled back");
        }
        // A transaction that cannot be rolled back is ended by closing the connection.
        if (!rst && !m_StructDownloadDB.Rollback()) m_StructDownloadDB.Close();
    }
    StoreLog().debug("CDBManager::CommitStruct(). Rst = %d", rst ? 1 : 0);
    return rst;
}
