/*
 * Keeps a local SQLite copy of the network disk's files, folders, shares and transfers, and tells
 * listeners when it changes. Operations hold a StoreWrite, which locks the store and gathers
 * notifications; these go out once the outermost one on the thread has unlocked. A row write is
 * typically an UPDATE, then an INSERT if no row matched, then a counted row and a queued record.
 * BeginBatch and WriteSoon let many such writes share one transaction of the connection, and
 * WriteDurable commits that one first. OpenDatabase has to succeed before the other operations
 * have tables to work on.
 */
#include "qzcloud/QZCloudDB.h"

#include <memory>
#include <set>

#include "CloudLog.h"
#include "qzbase/QZText.h"

namespace {

CAppLog& Log() { return CloudLog(); }

// The inserts below never give a record_id. SQLite allows NULL in a primary key that is not
// declared INTEGER, so several such rows can exist, and uctype is what tells them apart.
const char* const kDiskInfo =
    "CREATE TABLE DiskInfo (record_id BIGINT(32) PRIMARY KEY, disk_size BIGINT(32), max_size BIGINT(32), "
    "single_size BIGINT(32), file_format VARCHAR(255), sync_time BIGINT(32), uctype TINT(3))";
// There is no primary key, because a file id may have rows in several folders. The saving
// operations take file_id and folder_id together as the key.
const char* const kFileData =
    "CREATE TABLE myCloudFileData (file_id BIGINT(32), file_name VARCHAR(255), file_size BIGINT(32), "
    "folder_id BIGINT(32), update_time BIGINT(32), state TINT(3), md5 VARCHAR(255), basefileid BIGINT(32), "
    "file_ext VARCHAR(10), delete_flag TINT(3), file_path VARCHAR(255))";
const char* const kFolderData =
    "CREATE TABLE myCloudfolderData (document_id BIGINT(32) PRIMARY KEY, document_name VARCHAR(255), "
    "parent_id BIGINT(32), update_time BIGINT(32), type TINT(3), folder_path VARCHAR(255), "
    "delete_flag TINT(3), state TINT(3))";
const char* const kFileShare =
    "CREATE TABLE CloudfileshareData (sharefile_id BIGINT(32), sharefile_name VARCHAR(255), "
    "sharefile_size BIGINT(32), user_id BIGINT(32), friend_id BIGINT(32), share_type BIGINT(32), "
    "parent_id BIGINT(32), update_time BIGINT(32), state TINT(3), md5 VARCHAR(255), sharename VARCHAR(100), "
    "sharetoname VARCHAR(100), sharesex TINT(3), sharetosex TINT(3))";
const char* const kFolderShare =
    "CREATE TABLE CloudfolderShareData (sharedocument_id BIGINT(32), sharedocument_name VARCHAR(255), "
    "user_id BIGINT(32), friend_id BIGINT(32), share_type BIGINT(32), parent_id BIGINT(32), "
    "update_time BIGINT(32), syctime BIGINT(32), state TINT(3), sharename VARCHAR(100), "
    "sharetoname VARCHAR(100), sharesex TINT(3), sharetosex TINT(3))";
// Here the local path serves as the key: SaveTransItem and DeleteTransItem find their row by
// file_localpath.
const char* const kTransData =
    "CREATE TABLE FileTransData (file_id INTEGER, file_name VARCHAR(255), file_size BIGINT(32), "
    "file_process BIGINT(32), file_localpath VARCHAR(255), file_webaddress VARCHAR(255), "
    "Trans_type BIGINT(32), state TINT(3), md5 VARCHAR(255))";
// This computer's own time of each work group's last share refresh.
const char* const kGroupTime =
    "CREATE TABLE GroupSyncTime (group_id BIGINT(32) PRIMARY KEY, sync_time BIGINT(32))";

// Notifications waiting for the outermost store operation of this thread to unlock.
thread_local int t_depth = 0;
// Points to the list of the thread's outermost StoreWrite and is null outside of any; Queue then
// delivers at once.
thread_local std::vector<std::function<void()>>* t_pending = nullptr;

// The value passes through a double, which is exact up to 2^53. Negative and missing values become
// 0.
uint64_t U64(const CDBQuery& q, const char* name) {
    const double v = q.GetFloatField(name, 0.0);
    return v > 0 ? static_cast<uint64_t>(v) : 0;
}
uint32_t U32(const CDBQuery& q, const char* name) { return static_cast<uint32_t>(q.GetIntField(name, 0)); }

// Search patterns are LIKE patterns whose literal "%", "_" and "\" are escaped with "\"
// (MakeSearchPattern); the queries carry ESCAPE '\'.
const std::string& Like(const std::string& pattern) { return pattern; }

}  // namespace

// Holds the store lock for one operation; the last one out on this thread delivers what the
// operation queued, after unlocking.
class StoreWrite {
public:
    // Operations call each other, as IsFolderUnder calls GetFolderItem, so the lock must allow the
    // same thread to take it again.
    explicit StoreWrite(CQZCloudDB* db) : m_db(db) {
        m_db->m_store.Lock();
        // Only the outermost object offers its list; nested ones add to it, so their notifications
        // wait for the outer operation as well.
        if (t_depth++ == 0) t_pending = &m_own;
    }
    ~StoreWrite() {
        const bool outer = --t_depth == 0;
        m_db->m_store.Unlock();
        if (!outer) return;
        // Cleared before the delivery, so that a listener's own operation counts as outermost and
        // does not add to the list being walked below.
        t_pending = nullptr;
        // A listener's own writes deliver themselves when they end.
        for (size_t i = 0; i < m_own.size(); ++i) m_own[i]();
    }

private:
    CQZCloudDB* m_db;
    std::vector<std::function<void()>> m_own;
};

CQZCloudDB::CQZCloudDB() = default;
// The committer thread uses this object, so it is stopped first. Rows still waiting in an open
// transaction are then committed, or they would be rolled back.
CQZCloudDB::~CQZCloudDB() {
    StopCommitter();
    if (m_batchOpen) ExecuteSql("COMMIT");
}

// Created once on first use and not deleted here, so don't rely on the destructor at exit:
// CloseDatabase is what commits the rows still waiting. If the allocation fails, the result stays
// null.
CQZCloudDB* CQZCloudDB::GetInstance() {
    static CQZCloudDB* instance = [] {
        Log().debug("CQZCloudDB GetInstance new");
        auto* db = new (std::nothrow) CQZCloudDB;
        if (db) Log().debug("CQZCloudDB GetInstance success");
        else Log().error("CQZCloudDB GetInstance falied");
        return db;
    }();
    return instance;
}

int CQZCloudDB::AddListener(const CDelegateBase& delegate) {
    CAutoLock g(&m_store);
    return m_listeners.Add(delegate);
}

bool CQZCloudDB::RemoveListener(int token) {
    CAutoLock g(&m_store);
    return m_listeners.Remove(token);
}

// Calls the listeners at once and returns false if one of them refuses. Code 13 goes this way
// because its answer is needed before the write; the Queue functions are for news that can wait
// until the store is unlocked.
bool CQZCloudDB::Raise(int code, const void* item, intptr_t extra) {
    tagCloudNotify n{code, item, extra};
    return m_listeners.Notify(&n);
}

void CQZCloudDB::Queue(std::function<void()> deliver) {
    if (t_pending) t_pending->push_back(std::move(deliver));
    else deliver();
}

// The record is copied because delivery may come long after the caller's own is gone, for example
// at the end of a WriteTogether. The shared pointer lives as long as the queued call.
template <class R>
void CQZCloudDB::QueueRecord(int code, const R& record, uint32_t extra) {
    auto copy = std::make_shared<R>(record);
    Queue([this, code, copy, extra] { Raise(code, copy.get(), extra); });
}

// The listeners get a null record, so each of them has to test for null before it reads a code.
void CQZCloudDB::QueueNull() {
    Queue([this] { m_listeners.Notify(nullptr); });
}

// The item pointer carries the number itself and must not be followed.
void CQZCloudDB::QueueCount(int code, intptr_t count) {
    Queue([this, code, count] { Raise(code, reinterpret_cast<const void*>(count), 0); });
}

bool CQZCloudDB::IsPlainName(const std::string& name) {
    // The limit counts bytes, not characters: at three bytes each in UTF-8, 85 Chinese characters
    // fit. "." and ".." are refused because they name folders, and the loop keeps out separators
    // and control characters.
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    return true;
}

// ---- opening ----

bool CQZCloudDB::HasColumn(const char* table, const char* column) {
    // False means either that the column is missing or that the query failed. The name is compared
    // with exact case, although SQLite itself ignores case in column names.
    CDBQuery q;
    CQZString sql;
    if (!SelectSql(sql.format("PRAGMA table_info(\"%w\")", table), q)) return false;
    for (; !q.Eof(); q.NextRow())
        if (q.GetStringField("name") == column) return true;
    return false;
}

// Creates the table, or (rebuild) moves it to the current declaration keeping every column
// the two share, so local state survives.
bool CQZCloudDB::UpdateElseInsert(const char* update, const char* insert, const CDBParams& values) {
    // Both statements get the same values in the same order, so an INSERT must list its columns as
    // the UPDATE does, with the key columns last. SQLite counts a matched row as changed even when
    // its values stay the same, so 0 changes means there is no such row.
    int changes = 0;
    if (!ExecuteSql(update, values, false, &changes)) return false;
    return changes != 0 || ExecuteSql(insert, values);
}

// Reads the old column names, renames the table, creates the new one, copies the shared columns
// and drops the old table. An old table (a, b) and a new one (b, c) share only b: a is lost, and c
// is NULL in the copied rows.
bool CQZCloudDB::CreateOrRebuild(const char* table, const char* createSql, bool rebuild) {
    if (!rebuild) return ExecuteSql(createSql);
    std::vector<std::string> oldColumns;
    {
        // Kept in a block of its own so that the query has ended before the table is renamed and
        // dropped.
        CDBQuery q;
        CQZString sql;
        if (!SelectSql(sql.format("PRAGMA table_info(\"%w\")", table), q)) return false;
        for (; !q.Eof(); q.NextRow()) oldColumns.push_back(q.GetStringField("name"));
    }
    const std::string tmp = std::string(table) + "_old";
    CQZString rename;
    // Removes a table of that name left behind by a rebuild that was cut short, since the rename
    // would fail on it.
    if (!ExecuteSql(rename.format("DROP TABLE IF EXISTS \"%w\"; ALTER TABLE \"%w\" RENAME TO \"%w\"", tmp.c_str(),
                                  table, tmp.c_str())))
        return false;
    if (!ExecuteSql(createSql)) return false;
    std::string shared;
    for (const auto& c : oldColumns) {
        if (!HasColumn(table, c.c_str())) continue;
        if (!shared.empty()) shared += ",";
        shared += "\"" + c + "\"";
    }
    std::string copy;
    if (!shared.empty())
        copy = "INSERT INTO \"" + std::string(table) + "\" (" + shared + ") SELECT " + shared + " FROM \"" + tmp + "\";";
    copy += "DROP TABLE \"" + tmp + "\"";
    return ExecuteSql(copy.c_str());
}

// The file name is added without a separator, so userFolder has to end in one. A table that can't
// be created ends the opening with false, except GroupSyncTime; a failed rebuild or added column
// is only logged.
bool CQZCloudDB::OpenDatabase(const std::u16string& userFolder) {
    StoreWrite w(this);
    const std::u16string path = userFolder + u"qzcloud.db";
    if (!Connect(path.c_str())) {
        Log().error("Connect DB failed");
        return false;
    }
    {
        // A commit syncs its log once, not the journal and the file each time.
        CDBQuery mode;
        // SQLite answers with the mode now in force, so anything but "wal" means the switch did
        // not happen. The store works on in the other mode.
        if (!SelectSql("PRAGMA journal_mode = WAL;", mode) || mode.Eof() || mode.GetStringField(0) != "wal")
            Log().error("qzcloud.db stays out of WAL mode");
    }
    const bool fileExisted = IsExistsTable("myCloudFileData");
    // A file table without file_ext marks the oldest layout, for which the six tables listed below
    // are all rebuilt.
    if (fileExisted && !HasColumn("myCloudFileData", "file_ext")) {
        bool ok = true;
        const std::pair<const char*, const char*> tables[] = {
            {"myCloudfolderData", kFolderData}, {"myCloudFileData", kFileData},      {"FileTransData", kTransData},
            {"DiskInfo", kDiskInfo},           {"CloudfolderShareData", kFolderShare}, {"CloudfileshareData", kFileShare}};
        // The rebuild stands before "&& ok", so one failure does not keep the remaining tables
        // from being rebuilt.
        for (const auto& [name, ddl] : tables)
            if (IsExistsTable(name)) ok = CreateOrRebuild(name, ddl, true) && ok;
        if (ok) Log().debug("drop all table successed");
        else Log().error("drop all table failed");
    }
    if (!IsExistsTable("DiskInfo")) {
        if (!ExecuteSql(kDiskInfo)) {
            Log().error("Create DiskInfo table failed");
            return false;
        }
        Log().debug("Create DiskInfo table successed 1");
    }
    // Asked afresh, since the rebuild above has already brought the column if it ran. A table
    // created just now has it from its declaration.
    if (fileExisted && IsExistsTable("myCloudFileData") && !HasColumn("myCloudFileData", "delete_flag")) {
        if (ExecuteSql("ALTER TABLE myCloudFileData ADD COLUMN delete_flag TINT(3)"))
            Log().debug("add myCloudFileData column delete_flag successed!");
        else
            Log().error("add myCloudFileData column delete_flag failed!");
    }
    if (!IsExistsTable("myCloudFileData")) {
        if (!ExecuteSql(kFileData)) {
            Log().error("Create mycloudfileData table failed");
            return false;
        }
        Log().debug("Create mycloudfileData table successed 1");
    }
    if (IsExistsTable("myCloudfolderData")) {
        if (!HasColumn("myCloudfolderData", "type")) {
            if (CreateOrRebuild("myCloudfolderData", kFolderData, true))
                Log().debug("drop myCloudfolderData table successed");
            else
                Log().error("drop myCloudfolderData table failed");
        }
        if (IsExistsTable("myCloudfolderData") && !HasColumn("myCloudfolderData", "delete_flag")) {
            if (ExecuteSql("ALTER TABLE myCloudfolderData ADD COLUMN delete_flag TINT(3)"))
                Log().debug("add myCloudfolderData column delete_flag successed!");
            else
                Log().error("add myCloudfolderData column delete_flag failed!");
        }
    }
    if (!IsExistsTable("myCloudfolderData")) {
        if (!ExecuteSql(kFolderData)) {
            Log().error("Create myCloudfolderData table failed");
            return false;
        }
        Log().debug("Create myCloudfolderData table successed 2");
    }
    // Either sign tells an older layout. The rebuild drops CDS2FSProcess and adds md5, which is
    // NULL in the rows copied from a table without it.
    if (IsExistsTable("CloudfileshareData") &&
        (HasColumn("CloudfileshareData", "CDS2FSProcess") || !HasColumn("CloudfileshareData", "md5"))) {
        if (CreateOrRebuild("CloudfileshareData", kFileShare, true))
            Log().debug("drop CloudfileshareData table successed");
        else
            Log().error("drop CloudfileshareData table failed");
    }
    if (!IsExistsTable("CloudfileshareData")) {
        if (!ExecuteSql(kFileShare)) {
            Log().error("Create CloudfileshareData table failed");
            return false;
        }
        Log().debug("Create CloudfileshareData table successed 3");
    }
    if (IsExistsTable("CloudfolderShareData")) {
        if (!HasColumn("CloudfolderShareData", "syctime")) {
            if (ExecuteSql("ALTER TABLE CloudfolderShareData ADD COLUMN syctime BIGINT(32)"))
                Log().debug("alter CloudfolderShareData table add column syctime successed");
            else
                Log().error("alter CloudfolderShareData table add column syctime failed");
        }
    } else {
        if (!ExecuteSql(kFolderShare)) {
            Log().error("Create CloudfolderShareData table failed");
            return false;
        }
        Log().debug("Create CloudfolderShareData table successed 4");
    }
    // Not fatal: without this table only the two group sync time functions fail, and they say so
    // by returning false.
    if (!IsExistsTable("GroupSyncTime") && !ExecuteSql(kGroupTime)) Log().error("Create GroupSyncTime table failed");
    // Every write of a file looks its row up by id.
    if (!ExecuteSql("CREATE INDEX IF NOT EXISTS idx_cloudfile_id ON myCloudFileData (file_id, folder_id)"))
        Log().error("Create index of myCloudFileData failed");
    if (IsExistsTable("FileTransData") && !HasColumn("FileTransData", "md5")) {
        if (CreateOrRebuild("FileTransData", kTransData, true))
            Log().debug("drop table FileTransData  successed");
        else
            Log().error("drop table FileTransData  failed");
    }
    if (IsExistsTable("FileTransData")) return true;
    if (!ExecuteSql(kTransData)) {
        Log().error("Create FileTransData table failed");
        return false;
    }
    Log().debug("Create FileTransData table successed 5");
    return true;
}

void CQZCloudDB::CloseDatabase() {
    // Must come before the store lock is taken: the committer takes that lock itself, so joining
    // it while holding the lock could wait for good.
    StopCommitter();
    StoreWrite w(this);
    // SQLite rolls an open transaction back when the connection closes, so the waiting rows are
    // committed first. The flags are then reset for the next OpenDatabase.
    if (m_batchOpen) ExecuteSql("COMMIT");
    m_batchOpen = false;
    m_batch = false;
    m_batchRows = 0;
    Close();
}

// ---- batches ----

void CQZCloudDB::BeginBatch() {
    StoreWrite w(this);
    // Sets just the flag; the first row write opens the transaction, so a refresh without changes
    // makes none. It is a flag and not a counter, so batches don't nest: the first EndBatch ends
    // them.
    m_batch = true;
}

// Commits whatever the shared transaction holds, including rows that a WriteSoon or another thread
// added to it meanwhile.
void CQZCloudDB::EndBatch() {
    StoreWrite w(this);
    if (m_batchOpen && !ExecuteSql("COMMIT")) Log().error("CQZCloudDB commit of a refresh failed");
    m_batchOpen = false;
    m_batch = false;
    m_batchRows = 0;
}

// Keeps the store locked through all the writes, so other threads see them as one step, and their
// notifications go out together at the end.
void CQZCloudDB::WriteTogether(const std::function<void()>& writes) {
    StoreWrite w(this);
    // Opens a transaction only if no shared one is in use. In a nested call BEGIN fails, since
    // SQLite has no transaction within a transaction; own is then false and the commit is left to
    // the outer call.
    const bool own = !m_batch && !m_batchOpen && ExecuteSql("BEGIN");
    writes();
    // Joined a WriteSoon group: committed now, with it, as the writes' own would have been.
    const bool group = !own && !m_batch && m_batchOpen && m_soon == 0;
    if ((own || group) && !ExecuteSql("COMMIT")) Log().error("CQZCloudDB commit of grouped writes failed");
    if (group) m_batchOpen = false, m_batchRows = 0;
}

void CQZCloudDB::WriteSoon(const std::function<void()>& writes) {
    {
        StoreWrite w(this);
        // Counts the calls now running. While it is not 0, row writes open or join the shared
        // transaction. The lock is released before writes() runs, so other threads can work on the
        // store in between.
        ++m_soon;
    }
    writes();
    StoreWrite w(this);
    // The last call to end arms the commit. Nothing is armed during a batch, whose end commits the
    // rows, or if no transaction is open.
    if (--m_soon != 0 || m_batch || !m_batchOpen) return;
    std::lock_guard<std::mutex> g(m_commitLock);
    // A commit already due is not put off, so a steady stream of calls can't delay it again and
    // again.
    if (m_commitDue) return;
    m_commitDue = true;
    m_commitAt = std::chrono::steady_clock::now() + kSoon;
    // Started on first need. After StopCommitter the thread is no longer joinable, so a later
    // WriteSoon starts a new one.
    if (!m_committer.joinable()) m_committer = std::thread([this] { Committer(); });
    m_commitWake.notify_all();
}

// Sleeps until a commit is due, then until its time has come, and returns as soon as m_commitQuit
// is set. A commit that is due at that moment is left to the caller of StopCommitter.
void CQZCloudDB::Committer() {
    std::unique_lock<std::mutex> g(m_commitLock);
    for (;;) {
        m_commitWake.wait(g, [this] { return m_commitQuit || m_commitDue; });
        if (m_commitQuit) return;
        // With a predicate, wait_until returns the predicate's value, so true means quit and false
        // means that the time was reached.
        if (m_commitWake.wait_until(g, m_commitAt, [this] { return m_commitQuit; })) return;
        // Cleared before the commit, so a WriteSoon that ends from now on arms a new one and its
        // rows aren't forgotten.
        m_commitDue = false;
        // WriteSoon takes the store lock first and m_commitLock second. Holding m_commitLock while
        // taking the store lock here could deadlock with it.
        g.unlock();
        {
            StoreWrite w(this);
            // A refresh that took the group over commits it at its end; a WriteSoon running
            // arms the commit again when it ends.
            if (m_batchOpen && !m_batch && m_soon == 0) {
                if (!ExecuteSql("COMMIT")) Log().error("CQZCloudDB commit of pushed rows failed");
                m_batchOpen = false;
                m_batchRows = 0;
            }
        }
        g.lock();
    }
}

// The caller must not hold the store lock, which the thread may need before it can end. It must
// also commit an open transaction itself, as the due commit is dropped.
void CQZCloudDB::StopCommitter() {
    {
        std::lock_guard<std::mutex> g(m_commitLock);
        m_commitQuit = true;
    }
    m_commitWake.notify_all();
    if (m_committer.joinable()) m_committer.join();
    std::lock_guard<std::mutex> g(m_commitLock);
    // Reset after the join so that the thread can be started again when the database is reopened.
    m_commitQuit = false;
    m_commitDue = false;
}

// Commits what is waiting, so the writes no longer depend on a later group commit. The store stays
// locked, so no other thread opens a new transaction in between. While a batch or a WriteSoon
// runs, writes that use QZCLOUD_BATCH_WRITE would still open one again.
void CQZCloudDB::WriteDurable(const std::function<void()>& writes) {
    StoreWrite w(this);
    if (m_batchOpen) {
        if (!ExecuteSql("COMMIT")) Log().error("CQZCloudDB commit before a durable write failed");
        m_batchOpen = false;
        m_batchRows = 0;
    }
    writes();
}

void CQZCloudDB::CountBatchRow() {
    if (!m_batch && m_soon == 0) return;
    // Commits after each kBatchRows rows, which limits both the size of the transaction and what a
    // crash can lose. The next row write opens a new one, since m_batchOpen is false again.
    if (++m_batchRows >= kBatchRows) {
        if (m_batchOpen && !ExecuteSql("COMMIT")) Log().error("CQZCloudDB commit of a refresh failed");
        m_batchOpen = false;
        m_batchRows = 0;
    }
}

// Opens the refresh's transaction when a batch or a WriteSoon runs (called under the store
// lock). It is the connection's, not a thread's: a write of another thread meanwhile joins it.
#define QZCLOUD_BATCH_WRITE() \
    do { \
        if ((m_batch || m_soon) && !m_batchOpen) m_batchOpen = ExecuteSql("BEGIN"); \
    } while (0)

// ---- capacity and sync times ----

bool CQZCloudDB::SetDiskInfo(const tagCloudDiskInfo& info) {
    // The capacity is kept in the row with uctype 0, which also holds the sync time of kind 0. The
    // UPDATE therefore leaves sync_time alone, and only a new row starts it at 0.
    StoreWrite w(this);
    int changes = 0;
    if (!ExecuteSql("UPDATE DiskInfo SET disk_size=?, max_size=?, single_size=?, file_format=? WHERE uctype=0",
                    {CDBValue(static_cast<unsigned long long>(info.diskSize)), info.maxSize, info.singleSize,
                     info.fileFormat},
                    false, &changes))
        return false;
    if (changes == 0 &&
        !ExecuteSql("INSERT INTO DiskInfo (disk_size, max_size, single_size, file_format, sync_time, uctype) "
                    "VALUES (?,?,?,?,0,0)",
                    {CDBValue(static_cast<unsigned long long>(info.diskSize)), info.maxSize, info.singleSize,
                     info.fileFormat}))
        return false;
    QueueRecord(0, info, 0);
    return true;
}

bool CQZCloudDB::GetDiskInfo(tagCloudDiskInfo& info) {
    StoreWrite w(this);
    CDBQuery q;
    if (!SelectSql("SELECT disk_size, max_size, single_size, file_format FROM DiskInfo WHERE uctype=0", {}, q))
        return false;
    if (q.Eof()) return false;
    info.diskSize = U64(q, "disk_size");
    info.maxSize = U32(q, "max_size");
    info.singleSize = U32(q, "single_size");
    info.fileFormat = q.GetStringField("file_format");
    return true;
}

bool CQZCloudDB::GetSyncTime(uint32_t& time, int kind) {
    StoreWrite w(this);
    CDBQuery q;
    if (!SelectSql("SELECT sync_time FROM DiskInfo WHERE uctype=?", {kind}, q)) return false;
    // If this kind has no row yet, the result is still true and time keeps the caller's value, so
    // callers should set it beforehand.
    if (!q.Eof()) time = U32(q, "sync_time");
    return true;
}

bool CQZCloudDB::SetSyncTime(uint32_t time, int kind) {
    StoreWrite w(this);
    int changes = 0;
    if (!ExecuteSql("UPDATE DiskInfo SET sync_time=? WHERE uctype=?", {time, kind}, false, &changes)) return false;
    if (changes == 0 && !ExecuteSql("INSERT INTO DiskInfo (sync_time, uctype) VALUES (?,?)", {time, kind}))
        return false;
    Queue([this, kind] { Raise(12, nullptr, kind); });  // the kind tells which list ended
    return true;
}

bool CQZCloudDB::GetGroupSyncTime(uint32_t groupId, uint32_t& time) {
    StoreWrite w(this);
    CDBQuery q;
    // Unlike GetSyncTime, an unknown group gives 0 here, also when the query fails.
    time = 0;
    if (!SelectSql("SELECT sync_time FROM GroupSyncTime WHERE group_id=?", {groupId}, q)) return false;
    if (!q.Eof()) time = U32(q, "sync_time");
    return true;
}

bool CQZCloudDB::SetGroupSyncTime(uint32_t groupId, uint32_t time) {
    StoreWrite w(this);
    // group_id is the primary key, so REPLACE overwrites the group's row and never makes a second
    // one.
    return ExecuteSql("INSERT OR REPLACE INTO GroupSyncTime (group_id, sync_time) VALUES (?,?)", {groupId, time});
}

// ---- files ----

void CQZCloudDB::ReadFile(const CDBQuery& q, tagCloudItemInfo& item) {
    item.folder = 0;
    item.share = 0;
    item.id = U32(q, "file_id");
    item.name = q.GetStringField("file_name");
    item.size = U64(q, "file_size");
    item.parentId = U32(q, "folder_id");
    item.updateTime = U32(q, "update_time");
    item.state = static_cast<uint8_t>(q.GetIntField("state", 0));
    item.md5 = q.GetStringField("md5");
    item.path = q.GetStringField("file_path");
    item.baseFileId = U32(q, "basefileid");
}

// ReadFile reads these columns by name, so a column added there has to be added here as well.
// SearchFiles carries its own copy of the list, with the table prefix.
static const char* const kFileColumns =
    "file_id, file_name, file_size, folder_id, update_time, state, md5, file_path, basefileid";

// Writes one file row; an id of 0 and folder items are refused. The key includes the folder, so
// saving a moved file here would add a second row: moves go through ChangeFileItemFolder.
// file_path and delete_flag are not touched.
bool CQZCloudDB::SaveFileItem(const tagCloudItemInfo& item, int state) {
    if (item.id == 0 || item.folder != 0) return false;
    // Listeners are asked before this function takes the lock, and one refusal stops the save
    // before anything is written.
    if (!Raise(13, &item, 1)) {
        Log().error("ChangeFileItemFolder error");
        return false;
    }
    StoreWrite w(this);
    QZCLOUD_BATCH_WRITE();
    // The state stored is the argument, not item.state. The same value goes out with the
    // notification as its extra.
    const CDBParams values = {item.name,  CDBValue(static_cast<unsigned long long>(item.size)), item.updateTime,
                              state,      item.md5, item.baseFileId, item.id, item.parentId};
    if (!UpdateElseInsert("UPDATE myCloudFileData SET file_name=?, file_size=?, update_time=?, state=?, md5=?, basefileid=? "
                    "WHERE file_id=? AND folder_id=?",
                          "INSERT INTO myCloudFileData (file_name, file_size, update_time, state, md5, basefileid, file_id, "
                    "folder_id) VALUES (?,?,?,?,?,?,?,?)",
                          values))
        return false;
    CountBatchRow();
    QueueRecord(2, item, static_cast<uint32_t>(state));
    return true;
}

// Finds the row by its old folder and gives it the new one. No row is made if none matches, and
// the item is announced in that case too.
bool CQZCloudDB::ChangeFileItemFolder(const tagCloudItemInfo& item, uint32_t oldFolderId) {
    if (item.id == 0 || item.folder != 0) return false;
    if (!Raise(13, &item, 1)) {
        Log().error("ChangeFileItemFolder error");
        return false;
    }
    StoreWrite w(this);
    QZCLOUD_BATCH_WRITE();
    // The item as it now is: a move may rename, delete or bring a new version at once.
    if (!ExecuteSql("UPDATE myCloudFileData SET folder_id=?, file_name=?, file_size=?, update_time=?, state=?, md5=?, "
                    "basefileid=? WHERE file_id=? AND folder_id=?",
                    {item.parentId, item.name, CDBValue(static_cast<unsigned long long>(item.size)), item.updateTime,
                     int(item.state), item.md5, item.baseFileId, item.id, oldFolderId}))
        return false;
    CountBatchRow();
    QueueRecord(2, item, item.state);
    return true;
}

// Takes a row of any state. If the file has rows in several folders, LIMIT 1 without an order
// returns an unspecified one of them.
bool CQZCloudDB::GetFileItem(tagCloudItemInfo& item, uint32_t fileId) {
    StoreWrite w(this);
    CDBQuery q;
    const std::string sql = std::string("SELECT ") + kFileColumns + " FROM myCloudFileData WHERE file_id=? LIMIT 1";
    if (!SelectSql(sql.c_str(), {fileId}, q) || q.Eof()) return false;
    ReadFile(q, item);
    return true;
}

// Sees only rows with state 1. id is left as it was when nothing is found; GetFileByName and
// GetFileIDByLocalPath rely on this and set it to 0 before.
bool CQZCloudDB::FindFileInFolder(const std::string& name, uint32_t folderId, uint32_t& id) {
    StoreWrite w(this);
    CDBQuery q;
    if (!SelectSql("SELECT file_id FROM myCloudFileData WHERE file_name=? AND folder_id=? AND state=1 LIMIT 1",
                   {name, folderId}, q) ||
        q.Eof())
        return false;
    id = U32(q, "file_id");
    return true;
}

bool CQZCloudDB::GetFolderFiles(uint32_t folderId, std::vector<tagCloudItemInfo>& list) {
    return SelectFiles(" WHERE folder_id=? AND state=1", {folderId}, list);
}

// Takes rows of any state, where GetFolderFiles keeps those with state 1. CollectFolderTree uses
// this one so that no row of the tree is left out.
bool CQZCloudDB::GetAllFolderFiles(std::vector<tagCloudItemInfo>& list, uint32_t folderId) {
    return SelectFiles(" WHERE folder_id=?", {folderId}, list);
}

bool CQZCloudDB::GetOrphanVersions(std::vector<tagCloudItemInfo>&, uint32_t) { return true; }

// Sets the path in all rows with this file id, whichever folder they are in. SetFileDeleteFlag
// works in the same way.
bool CQZCloudDB::SetFilePath(uint32_t fileId, const std::u16string& path) {
    StoreWrite w(this);
    return ExecuteSql("UPDATE myCloudFileData SET file_path=? WHERE file_id=?", {CDBValue(path), fileId});
}

bool CQZCloudDB::SetFileDeleteFlag(uint32_t fileId, int flag) {
    StoreWrite w(this);
    return ExecuteSql("UPDATE myCloudFileData SET delete_flag=? WHERE file_id=?", {flag, fileId});
}

bool CQZCloudDB::GetFileDeleteFlag(uint32_t fileId, int& flag) {
    StoreWrite w(this);
    CDBQuery q;
    if (!SelectSql("SELECT delete_flag FROM myCloudFileData WHERE file_id=? LIMIT 1", {fileId}, q) || q.Eof())
        return false;
    flag = q.GetIntField("delete_flag", 0);
    return true;
}

bool CQZCloudDB::HasFileVersions(uint32_t fileId) {
    StoreWrite w(this);
    CDBQuery q;
    // Id 0 is turned away first, because the query would otherwise match rows whose basefileid is
    // 0.
    return fileId != 0 && SelectSql("SELECT 1 FROM myCloudFileData WHERE basefileid=? LIMIT 1", {fileId}, q) && !q.Eof();
}

bool CQZCloudDB::GetFileVersion(tagCloudItemInfo& item, uint32_t fileId) {
    StoreWrite w(this);
    CDBQuery q;
    const std::string sql = std::string("SELECT ") + kFileColumns + " FROM myCloudFileData WHERE basefileid=? LIMIT 1";
    if (!SelectSql(sql.c_str(), {fileId}, q) || q.Eof()) return false;
    ReadFile(q, item);
    return true;
}

bool CQZCloudDB::SearchFiles(std::vector<tagCloudItemInfo>& list, const std::string& pattern, int limit) {
    StoreWrite w(this);
    const std::string like = Like(pattern);
    // Four searches in a fixed order: names with the pattern inside, in live folders and then at
    // the top level, and after them names that start with it, again in both places. NOT LIKE keeps
    // a name out of the first pair if the second will find it: for "ab", "xab" comes from the
    // first pair and "abc" from the second.
    const char* const groups[] = {
        "f.folder_id<>0 AND EXISTS (SELECT 1 FROM myCloudfolderData d WHERE d.document_id=f.folder_id AND d.state=1) "
        "AND f.file_name LIKE '%'||?||'%' ESCAPE '\\' AND f.file_name NOT LIKE ?||'%' ESCAPE '\\'",
        "f.folder_id=0 AND f.file_name LIKE '%'||?||'%' ESCAPE '\\' AND f.file_name NOT LIKE ?||'%' ESCAPE '\\'",
        "f.folder_id<>0 AND EXISTS (SELECT 1 FROM myCloudfolderData d WHERE d.document_id=f.folder_id AND d.state=1) "
        "AND f.file_name LIKE ?||'%' ESCAPE '\\'",
        "f.folder_id=0 AND f.file_name LIKE ?||'%' ESCAPE '\\'"};
    for (const char* where : groups) {
        if (static_cast<int>(list.size()) >= limit) break;
        const std::string sql = "SELECT f.file_id, f.file_name, f.file_size, f.folder_id, f.update_time, f.state, "
                                "f.md5, f.file_path, f.basefileid FROM myCloudFileData f WHERE f.state=1 AND " +
                                std::string(where) + " LIMIT ?";
        CDBQuery q;
        // The limit counts what is already in the list: with a limit of 50 and 30 entries, the
        // next query may add 20.
        const int left = limit - static_cast<int>(list.size());
        // Tells the groups apart by pointer, which works because where is taken from the array
        // itself. The first two have three placeholders, the others two.
        const bool contains = where == groups[0] || where == groups[1];
        const CDBParams values = contains ? CDBParams{like, like, left} : CDBParams{like, left};
        if (!SelectSql(sql.c_str(), values, q)) return false;
        for (; !q.Eof(); q.NextRow()) {
            tagCloudItemInfo item;
            ReadFile(q, item);
            list.push_back(item);
        }
    }
    return true;
}

// ---- folders ----

void CQZCloudDB::ReadFolder(const CDBQuery& q, tagCloudItemInfo& item) {
    item.folder = 1;
    item.share = 0;
    item.id = U32(q, "document_id");
    item.name = q.GetStringField("document_name");
    item.parentId = U32(q, "parent_id");
    item.updateTime = U32(q, "update_time");
    item.state = static_cast<uint8_t>(q.GetIntField("state", 0));
    item.folderType = static_cast<uint8_t>(q.GetIntField("type", 0));
    item.path = q.GetStringField("folder_path");
}

static const char* const kFolderColumns =
    "document_id, document_name, parent_id, update_time, state, type, folder_path";

// Rows of the own disk's file or folder table, appended to the list.
bool CQZCloudDB::SelectItems(bool files, const std::string& where, const CDBParams& values,
                             std::vector<tagCloudItemInfo>& list) {
    StoreWrite w(this);
    CDBQuery q;
    // where is joined into the SQL as it stands, so it must be fixed text, with values passed
    // through the placeholders.
    const std::string sql = std::string("SELECT ") + (files ? kFileColumns : kFolderColumns) +
                            (files ? " FROM myCloudFileData" : " FROM myCloudfolderData") + where;
    if (!SelectSql(sql.c_str(), values, q)) return false;
    for (; !q.Eof(); q.NextRow()) {
        tagCloudItemInfo item;
        if (files) ReadFile(q, item);
        else ReadFolder(q, item);
        list.push_back(item);
    }
    return true;
}

bool CQZCloudDB::InsertFolderItem(const tagCloudItemInfo& item, bool show) {
    if (item.id == 0 || item.folder != 1) return false;
    if (!Raise(13, &item, 1)) {
        Log().error("UpdataFolderItem error");
        return false;
    }
    StoreWrite w(this);
    CDBQuery q;
    if (!SelectSql("SELECT 1 FROM myCloudfolderData WHERE document_id=?", {item.id}, q)) return false;
    // A folder that is already known stays as it is, and nobody is notified; changes to it go
    // through UpdataFolderItem.
    if (!q.Eof()) return true;
    q.Free();
    QZCLOUD_BATCH_WRITE();
    if (!ExecuteSql("INSERT INTO myCloudfolderData (document_id, document_name, parent_id, update_time, state, type) "
                    "VALUES (?,?,?,?,1,?)",
                    {item.id, item.name, item.parentId, item.updateTime, static_cast<int>(item.folderType)}))
        return false;
    CountBatchRow();
    // The extra tells listeners whether the caller wants the new folder shown.
    QueueRecord(11, item, show ? 1 : 0);
    return true;
}

// The server's "folderpath" never reaches folder_path: only this computer's user binds a
// synchronised folder to a local folder (SetFolderPath).
bool CQZCloudDB::UpdataFolderItem(const tagCloudItemInfo& item, int state) {
    if (item.id == 0 || item.folder != 1) return false;
    // A refusal is only logged here and the write goes on, unlike in InsertFolderItem and
    // SaveFileItem.
    if (!Raise(13, &item, static_cast<uint32_t>(state))) Log().error("UpdataFolderItem error");
    StoreWrite w(this);
    QZCLOUD_BATCH_WRITE();
    const CDBParams values = {item.name, item.parentId, item.updateTime, state, static_cast<int>(item.folderType),
                              item.id};
    if (!UpdateElseInsert("UPDATE myCloudfolderData SET document_name=?, parent_id=?, update_time=?, state=?, type=? "
                    "WHERE document_id=?",
                          "INSERT INTO myCloudfolderData (document_name, parent_id, update_time, state, type, document_id) "
                    "VALUES (?,?,?,?,?,?)",
                          values))
        return false;
    CountBatchRow();
    QueueRecord(1, item, static_cast<uint32_t>(state));
    return true;
}

bool CQZCloudDB::GetFolderItem(tagCloudItemInfo& item, uint32_t folderId, int* state) {
    StoreWrite w(this);
    CDBQuery q;
    const std::string sql = std::string("SELECT ") + kFolderColumns + " FROM myCloudfolderData WHERE document_id=?";
    if (!SelectSql(sql.c_str(), {folderId}, q) || q.Eof()) return false;
    ReadFolder(q, item);
    if (state) *state = item.state;
    return true;
}

// With liveOnly only folders with state 1 are found, otherwise those of any state. id is left as
// it was when there is none.
bool CQZCloudDB::FindFolderInParent(const std::string& name, uint32_t parentId, uint32_t& id, bool liveOnly) {
    StoreWrite w(this);
    CDBQuery q;
    const char* sql = liveOnly
                          ? "SELECT document_id FROM myCloudfolderData WHERE document_name=? AND parent_id=? AND state=1"
                          : "SELECT document_id FROM myCloudfolderData WHERE document_name=? AND parent_id=?";
    if (!SelectSql(sql, {name, parentId}, q) || q.Eof()) return false;
    id = U32(q, "document_id");
    return true;
}

bool CQZCloudDB::GetSubFolders(std::vector<tagCloudItemInfo>& list, uint32_t parentId) {
    return SelectFolders(" WHERE parent_id=? AND state=1", {parentId}, list);
}

bool CQZCloudDB::GetAllSubFolders(std::vector<tagCloudItemInfo>& list, uint32_t parentId) {
    return SelectFolders(" WHERE parent_id=?", {parentId}, list);
}

// Walks up from parent to parent. A folder counts as under itself, and without deep only the
// direct parent is compared: with 9 in 7 and 7 in 3, folder 9 is under 3 only if deep is set. A
// missing row ends the walk with false.
bool CQZCloudDB::IsFolderUnder(uint32_t folderId, uint32_t ancestorId, bool deep) {
    if (folderId == ancestorId) return true;
    StoreWrite w(this);
    std::set<uint32_t> seen;
    uint32_t current = folderId;
    while (current != 0) {
        // An id met twice means that the stored parents form a circle, in which the loop would
        // never reach 0.
        if (!seen.insert(current).second) {
            Log().error("CQZCloudDB::IsFolderUnder parent cycle at %u", current);
            return false;
        }
        tagCloudItemInfo item;
        if (!GetFolderItem(item, current)) return false;
        if (item.parentId == ancestorId) return true;
        if (!deep) return false;
        current = item.parentId;
    }
    return false;
}

// Appends the folders from the top one down to folderId: with 9 in 7 and 7 in 3, the list gets 3,
// 7, 9. A missing row or a circle returns false and leaves the list as it was. So does folder 0,
// whose chain is empty.
bool CQZCloudDB::GetFolderChain(std::vector<tagCloudItemInfo>& list, uint32_t folderId) {
    StoreWrite w(this);
    std::vector<tagCloudItemInfo> chain;
    std::set<uint32_t> seen;
    uint32_t current = folderId;
    while (current != 0) {
        if (!seen.insert(current).second) {
            Log().error("CQZCloudDB::GetFolderChain parent cycle at %u", current);
            return false;
        }
        tagCloudItemInfo item;
        if (!GetFolderItem(item, current)) return false;
        chain.push_back(item);
        current = item.parentId;
    }
    list.insert(list.end(), chain.rbegin(), chain.rend());
    return !chain.empty();
}

bool CQZCloudDB::GetTopFolder(tagCloudItemInfo& item, uint32_t folderId) {
    std::vector<tagCloudItemInfo> chain;
    if (!GetFolderChain(chain, folderId)) return false;
    item = chain.front();
    return true;
}

// path is both input and output: what it holds on entry is appended below the folder. With a top
// folder "Docs" whose stored path is "/data", its subfolder "a" and "x.txt" passed in, the result
// is "/data/Docs/a/x.txt". The stored path thus names the place that holds the top folder, not the
// folder itself.
bool CQZCloudDB::GetSynFolderPath(uint32_t folderId, std::u16string& path) {
    std::vector<tagCloudItemInfo> chain;
    if (!GetFolderChain(chain, folderId)) return false;
    std::u16string names;
    // Local paths take '/' here.
    for (const auto& f : chain) names += (names.empty() ? u"" : u"/") + QZ_Base::Utf8ToUnicode(f.name);
    if (!path.empty()) names += u"/" + path;
    path = QZ_Base::Utf8ToUnicode(chain.front().path) + u"/" + names;
    return true;
}

bool CQZCloudDB::SetFolderPath(uint32_t folderId, const std::u16string& path) {
    StoreWrite w(this);
    return ExecuteSql("UPDATE myCloudfolderData SET folder_path=? WHERE document_id=?", {CDBValue(path), folderId});
}

bool CQZCloudDB::SetFolderDeleteFlag(uint32_t folderId, int flag) {
    StoreWrite w(this);
    return ExecuteSql("UPDATE myCloudfolderData SET delete_flag=? WHERE document_id=?", {flag, folderId});
}

bool CQZCloudDB::SearchFolders(std::vector<tagCloudItemInfo>& list, const std::string& pattern, int limit) {
    StoreWrite w(this);
    const std::string like = Like(pattern);
    const std::string cols = std::string("SELECT ") + kFolderColumns + " FROM myCloudfolderData WHERE state=1 AND ";
    // As in SearchFiles, names with the pattern inside come first and those starting with it
    // second, without repeats. Parent folders are not checked for being live.
    const std::string sqls[] = {
        cols + "document_name LIKE '%'||?||'%' ESCAPE '\\' AND document_name NOT LIKE ?||'%' ESCAPE '\\' LIMIT ?",
        cols + "document_name LIKE ?||'%' ESCAPE '\\' LIMIT ?"};
    for (int g = 0; g < 2; ++g) {
        const int left = limit - static_cast<int>(list.size());
        if (left <= 0) break;
        CDBQuery q;
        const CDBParams values = g == 0 ? CDBParams{like, like, left} : CDBParams{like, left};
        if (!SelectSql(sqls[g].c_str(), values, q)) return false;
        for (; !q.Eof(); q.NextRow()) {
            tagCloudItemInfo item;
            ReadFolder(q, item);
            list.push_back(item);
        }
    }
    return true;
}

// ---- shares ----

bool CQZCloudDB::SaveFileShare(const tagCloudShareInfo& s, int state) {
    StoreWrite w(this);
    QZCLOUD_BATCH_WRITE();
    // The last five values form the key, so a file shared with two friends has two rows. A new
    // column has to go in front of them, in both statements.
    const CDBParams values = {s.name,        CDBValue(static_cast<unsigned long long>(s.size)), state, s.updateTime,
                              s.md5,         s.shareName, s.shareToName, static_cast<int>(s.shareSex),
                              static_cast<int>(s.shareToSex), s.id, s.parentId, s.friendId, s.shareType, s.userId};
    if (!UpdateElseInsert("UPDATE CloudfileshareData SET sharefile_name=?, sharefile_size=?, state=?, update_time=?, md5=?, "
                    "sharename=?, sharetoname=?, sharesex=?, sharetosex=? WHERE sharefile_id=? AND parent_id=? AND "
                    "friend_id=? AND share_type=? AND user_id=?",
                          "INSERT INTO CloudfileshareData (sharefile_name, sharefile_size, state, update_time, md5, sharename, "
                    "sharetoname, sharesex, sharetosex, sharefile_id, parent_id, friend_id, share_type, user_id) "
                    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                          values))
        return false;
    CountBatchRow();
    QueueRecord(8, s, static_cast<uint32_t>(state));
    return true;
}

bool CQZCloudDB::SaveFolderShare(const tagCloudShareInfo& s, int state) {
    StoreWrite w(this);
    QZCLOUD_BATCH_WRITE();
    // The key has the same five parts as that of a file share, but they are bound in another
    // order: id, user, friend, type, parent.
    const CDBParams values = {s.name,     state,      s.updateTime, s.shareName, s.shareToName,
                              static_cast<int>(s.shareSex), static_cast<int>(s.shareToSex), s.id, s.userId,
                              s.friendId, s.shareType, s.parentId};
    if (!UpdateElseInsert("UPDATE CloudfolderShareData SET sharedocument_name=?, state=?, update_time=?, sharename=?, "
                    "sharetoname=?, sharesex=?, sharetosex=? WHERE sharedocument_id=? AND user_id=? AND friend_id=? "
                    "AND share_type=? AND parent_id=?",
                          "INSERT INTO CloudfolderShareData (sharedocument_name, state, update_time, sharename, sharetoname, "
                    "sharesex, sharetosex, sharedocument_id, user_id, friend_id, share_type, parent_id) "
                    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                          values))
        return false;
    CountBatchRow();
    QueueRecord(9, s, static_cast<uint32_t>(state));
    return true;
}

namespace {
// Takes both separators and skips empty parts, so "/a//b/" gives "a" and "b".
std::vector<std::u16string> SplitPath(const std::u16string& path) {
    std::vector<std::u16string> parts;
    std::u16string cur;
    for (char16_t c : path) {
        if (c == u'/' || c == u'\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// Cuts at the last separator: "/a/b" gives "/a". "/a" and a bare name give empty text, for which
// GetFolderIDByLocalPath returns 0.
std::u16string Parent(const std::u16string& path) {
    const auto cut = path.find_last_of(u"/\\");
    return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
}

void ReadShare(const CDBQuery& q, tagCloudShareInfo& s, bool file) {
    s.share = 1;
    s.folder = file ? 0 : 1;
    s.id = U32(q, file ? "sharefile_id" : "sharedocument_id");
    s.name = q.GetStringField(file ? "sharefile_name" : "sharedocument_name");
    // The folder share table has no size or md5 column, so these two are read for files only.
    if (file) {
        s.size = U64(q, "sharefile_size");
        s.md5 = q.GetStringField("md5");
    }
    s.userId = U32(q, "user_id");
    s.friendId = U32(q, "friend_id");
    s.shareType = U32(q, "share_type");
    s.parentId = U32(q, "parent_id");
    s.updateTime = U32(q, "update_time");
    s.state = static_cast<uint8_t>(q.GetIntField("state", 0));
    s.shareName = q.GetStringField("sharename");
    s.shareToName = q.GetStringField("sharetoname");
    s.shareSex = static_cast<uint8_t>(q.GetIntField("sharesex", 0));
    s.shareToSex = static_cast<uint8_t>(q.GetIntField("sharetosex", 0));
}
}  // namespace

namespace {
// Rows of a share table; at parent 0 the rows of that receiver, else every row of the parent.
bool SelectShares(CQZCloudDB& db, bool file, const std::string& where, const CDBParams& values,
                  std::vector<tagCloudShareInfo>& list, const tagCloudShareInfo* stamp) {
    const std::string sql =
        std::string("SELECT * FROM ") + (file ? "CloudfileshareData" : "CloudfolderShareData") + " WHERE state=1" + where;
    CDBQuery q;
    if (!db.SelectSql(sql.c_str(), values, q)) return false;
    for (; !q.Eof(); q.NextRow()) {
        tagCloudShareInfo s;
        ReadShare(q, s, file);
        // With a stamp, the rows show the parent, friend and type that were asked for instead of
        // their own. ShareList needs this below a shared folder, where rows are picked by parent
        // alone.
        if (stamp) {
            s.parentId = stamp->parentId;
            s.friendId = stamp->friendId;
            s.shareType = stamp->shareType;
        }
        list.push_back(s);
    }
    return true;
}

bool ShareList(CQZCloudDB& db, bool file, std::vector<tagCloudShareInfo>& list, uint32_t friendId, uint32_t shareType,
               uint32_t parentId) {
    tagCloudShareInfo stamp;
    stamp.parentId = parentId;
    stamp.friendId = friendId;
    stamp.shareType = shareType;
    // Only shares at the top level are picked by friend and type. Further down the parent id is
    // enough, and every live row of that folder is returned.
    return parentId != 0 ? SelectShares(db, file, " AND parent_id=?", {parentId}, list, &stamp)
                         : SelectShares(db, file, " AND parent_id=0 AND share_type=? AND friend_id=?",
                                        {shareType, friendId}, list, &stamp);
}
}  // namespace

bool CQZCloudDB::GetShareFiles(std::vector<tagCloudShareInfo>& list, uint32_t friendId, uint32_t shareType,
                               uint32_t parentId) {
    StoreWrite w(this);
    return ShareList(*this, true, list, friendId, shareType, parentId);
}

bool CQZCloudDB::GetShareFolders(std::vector<tagCloudShareInfo>& list, uint32_t friendId, uint32_t shareType,
                                 uint32_t parentId) {
    StoreWrite w(this);
    return ShareList(*this, false, list, friendId, shareType, parentId);
}

bool CQZCloudDB::GetShareFriendIDs(std::u16string& ids) {
    StoreWrite w(this);
    CDBQuery q;
    // UNION drops duplicates, so a friend with both file and folder shares appears once.
    if (!SelectSql("SELECT friend_id FROM CloudfileshareData WHERE share_type=1 UNION "
                   "SELECT friend_id FROM CloudfolderShareData WHERE share_type=1",
                   {}, q))
        return false;
    std::string out;
    // Builds a list such as "3,8"; without shares the result is an empty string.
    for (; !q.Eof(); q.NextRow()) out += (out.empty() ? "" : ",") + std::to_string(U32(q, "friend_id"));
    ids = QZ_Base::Utf8ToUnicode(out);
    return true;
}

// Sets the time in all rows of the folder, whoever it is shared with, so GetFolderShareSyncTime
// can read any one of them.
bool CQZCloudDB::SetFolderShareSyncTime(uint32_t folderId, uint32_t time) {
    StoreWrite w(this);
    if (!ExecuteSql("UPDATE CloudfolderShareData SET syctime=? WHERE sharedocument_id=?", {time, folderId}))
        return false;
    QueueNull();
    return true;
}

bool CQZCloudDB::GetFolderShareSyncTime(uint32_t folderId, uint32_t& time) {
    StoreWrite w(this);
    CDBQuery q;
    if (!SelectSql("SELECT syctime FROM CloudfolderShareData WHERE sharedocument_id=? LIMIT 1", {folderId}, q))
        return false;
    // An unknown folder still returns true and leaves time as the caller set it.
    if (!q.Eof()) time = U32(q, "syctime");
    return true;
}

// ---- transfers ----

bool CQZCloudDB::LoadTransList(std::vector<tagCloudTransInfo>& list) {
    StoreWrite w(this);
    CDBQuery q;
    if (!SelectSql("SELECT * FROM FileTransData WHERE state=1", {}, q)) return false;
    for (; !q.Eof(); q.NextRow()) {
        tagCloudTransInfo t;
        t.fileId = U32(q, "file_id");
        t.name = q.GetStringField("file_name");
        t.size = U64(q, "file_size");
        t.progress = static_cast<int64_t>(q.GetFloatField("file_process", 0));
        t.localPath = q.GetStringField("file_localpath");
        t.address = q.GetStringField("file_webaddress");
        t.transType = q.GetIntField("Trans_type", 0);
        t.state = 1;
        t.md5 = q.GetStringField("md5");
        list.push_back(t);
    }
    return true;
}

// The local path is the key, so saving another transfer for the same path overwrites the first one
// and sets its state back to 1.
bool CQZCloudDB::SaveTransItem(tagCloudTransInfo& t) {
    StoreWrite w(this);
    const CDBParams values = {t.name,      t.fileId,  CDBValue(static_cast<unsigned long long>(t.size)),
                              CDBValue(static_cast<long long>(t.progress)), t.address, t.transType, t.md5,
                              t.localPath};
    if (!UpdateElseInsert("UPDATE FileTransData SET file_name=?, file_id=?, file_size=?, file_process=?, file_webaddress=?, "
                    "Trans_type=?, state=1, md5=? WHERE file_localpath=?",
                          "INSERT INTO FileTransData (file_name, file_id, file_size, file_process, file_webaddress, "
                    "Trans_type, state, md5, file_localpath) VALUES (?,?,?,?,?,?,1,?,?)",
                          values))
        return false;
    CDBQuery q;
    if (SelectSql("SELECT file_id FROM FileTransData WHERE file_localpath=?", {t.localPath}, q) && !q.Eof())
        t.fileId = U32(q, "file_id");
    q.Free();
    return NotifyTransCount();
}

bool CQZCloudDB::DeleteTransItem(const std::string& localPath) {
    StoreWrite w(this);
    if (!ExecuteSql("DELETE FROM FileTransData WHERE file_localpath=?", {localPath})) return false;
    // Two messages follow a deletion, in this order: the null record and then the new count.
    QueueNull();
    return NotifyTransCount();
}

// Queues the number of transfers with state 1. When called from SaveTransItem or DeleteTransItem,
// its StoreWrite is nested, so the count goes out after theirs has unlocked.
bool CQZCloudDB::NotifyTransCount() {
    StoreWrite w(this);
    CDBQuery q;
    if (!SelectSql("SELECT COUNT(*) AS n FROM FileTransData WHERE state=1", {}, q) || q.Eof()) return false;
    QueueCount(7, q.GetIntField("n", 0));
    return true;
}

// Goes out at once, without a copy, so info has to live only for the call. Inside another
// operation it arrives before that one's queued records.
void CQZCloudDB::NotifyFileAdded(const tagCloudAddFileInfo& info) { Raise(10, &info, 0); }

// ---- more files ----

bool CQZCloudDB::GetFileByName(uint32_t& id, uint32_t folderId, const std::u16string& name) {
    id = 0;
    FindFileInFolder(QZ_Base::UnicodeToUtf8(name), folderId, id);
    // True in all cases: a file that is not found shows as id 0, not as a false return.
    // GetFolderIDByName does the same.
    return true;
}

bool CQZCloudDB::HasLiveFileInFolder(const std::string& name, uint32_t folderId, uint32_t& id) {
    return FindFileInFolder(name, folderId, id);
}

bool CQZCloudDB::GetFolderFilesEx(std::vector<tagCloudItemInfo>& list, uint32_t folderId) {
    return GetFolderFiles(folderId, list);
}

// Gives the same path to all files directly in the folder; files in its subfolders keep theirs.
bool CQZCloudDB::SetFolderFilesPath(uint32_t folderId, const std::u16string& path) {
    StoreWrite w(this);
    return ExecuteSql("UPDATE myCloudFileData SET file_path=? WHERE folder_id=?", {CDBValue(path), folderId});
}

// Needs the delete flag and state 0 together, so a flagged file that is live again is left out.
bool CQZCloudDB::GetRecycledFiles(std::vector<tagCloudItemInfo>& list) {
    return SelectFiles(" WHERE delete_flag=1 AND state=0", {}, list);
}

bool CQZCloudDB::GetRecycledFile(tagCloudItemInfo& item, uint32_t fileId) {
    StoreWrite w(this);
    CDBQuery q;
    const std::string sql = std::string("SELECT ") + kFileColumns +
                            " FROM myCloudFileData WHERE file_id=? AND delete_flag=1 AND state=0 LIMIT 1";
    if (!SelectSql(sql.c_str(), {fileId}, q) || q.Eof()) return false;
    ReadFile(q, item);
    return true;
}

// Resolves the folder part first and then looks for the last name in it. A file at the top level
// gives 0, as its folder has no id.
uint32_t CQZCloudDB::GetFileIDByLocalPath(const std::u16string& path) {
    const auto parts = SplitPath(path);
    if (parts.empty()) return 0;
    const uint32_t folder = GetFolderIDByLocalPath(Parent(path));
    if (folder == 0) return 0;
    uint32_t id = 0;
    FindFileInFolder(QZ_Base::UnicodeToUtf8(parts.back()), folder, id);
    return id;
}

// ---- more folders ----

bool CQZCloudDB::GetFolderItemEx(tagCloudItemInfo& item, uint32_t folderId) { return GetFolderItem(item, folderId); }

bool CQZCloudDB::GetFolderIDByName(uint32_t parentId, const std::u16string& name, uint32_t& id) {
    id = 0;
    FindFolderInParent(QZ_Base::UnicodeToUtf8(name), parentId, id, true);
    return true;
}

bool CQZCloudDB::GetChildFolders(std::vector<tagCloudItemInfo>& list, uint32_t parentId) {
    // At the top level only live folders of type 1 are listed; below it, folders of any state and
    // type.
    return SelectFolders(std::string(" WHERE parent_id=?") +
                            (parentId == 0 ? " AND state=1 AND type=1" : ""), {parentId}, list);
}

bool CQZCloudDB::GetChildFoldersEx(std::vector<tagCloudItemInfo>& list, uint32_t parentId) {
    return GetSubFolders(list, parentId);
}

bool CQZCloudDB::GetFoldersByName(std::vector<tagCloudItemInfo>& list, const std::u16string& name) {
    return SelectFolders(" WHERE document_name=? AND state=1", {CDBValue(name)}, list);
}

bool CQZCloudDB::FilterSyncFolders(std::vector<tagCloudItemInfo>& list) {
    std::vector<tagCloudItemInfo> kept;
    for (const auto& f : list) {
        tagCloudItemInfo top;
        // What counts is the type of the topmost folder, not the folder's own. A folder whose
        // chain can't be followed up to the top is dropped.
        if (GetTopFolder(top, f.id) && top.folderType == 1) kept.push_back(f);
    }
    list.swap(kept);
    return true;
}

// The last name gives the candidates, and the full local path is then built for each and compared.
// The match is exact, so the case must agree, separators must be "/", and a path with a trailing
// "/" is not found.
uint32_t CQZCloudDB::GetFolderIDByLocalPath(const std::u16string& path) {
    const auto parts = SplitPath(path);
    if (parts.empty()) return 0;
    std::vector<tagCloudItemInfo> candidates;
    GetFoldersByName(candidates, parts.back());
    for (const auto& f : candidates) {
        // Has to start empty for each candidate, because GetSynFolderPath appends what it is
        // given.
        std::u16string local;
        if (GetSynFolderPath(f.id, local) && local == path) return f.id;
    }
    return 0;
}

// Returns 2 for a folder, 1 for a file and 0 for a path that is neither. Folders are tried first,
// so a folder wins if both carry the name.
int CQZCloudDB::GetLocalPathKind(const std::u16string& path) {
    if (path.empty()) return 0;
    if (GetFolderIDByLocalPath(path) != 0) return 2;
    return GetFileIDByLocalPath(path) != 0 ? 1 : 0;
}

bool CQZCloudDB::GetRecycledFolders(std::vector<tagCloudItemInfo>& list) {
    // Looks at the delete flag only, whereas GetRecycledFiles also wants state 0.
    return SelectFolders(" WHERE delete_flag=1", {}, list);
}

bool CQZCloudDB::GetRecycledFileFolders(std::vector<tagCloudItemInfo>& list, uint32_t fileId) {
    if (fileId == 0) return false;
    tagCloudItemInfo file;
    if (!GetFileItem(file, fileId)) return false;
    // Gives the folders above the file, topmost first. A file at the top level returns false,
    // because its chain is empty.
    return GetFolderChain(list, file.parentId);
}

bool CQZCloudDB::CollectFolderTree(std::vector<tagCloudItemInfo>& files, std::vector<tagCloudItemInfo>& folders,
                                   uint32_t folderId) {
    // Starting with folderId in seen stops a circle that leads back to it. The folder itself is
    // not put in the result.
    std::set<uint32_t> seen{folderId};
    std::vector<uint32_t> todo{folderId};
    // Walks the tree with a list of its own instead of recursion, so deep trees don't use up the
    // stack. A folder is added before the folders inside it, and rows of any state are taken.
    while (!todo.empty()) {
        const uint32_t id = todo.back();
        todo.pop_back();
        if (!GetAllFolderFiles(files, id)) return false;
        std::vector<tagCloudItemInfo> subs;
        if (!GetAllSubFolders(subs, id)) return false;
        for (const auto& f : subs) {
            if (!seen.insert(f.id).second) {
                Log().error("CQZCloudDB::CollectFolderTree parent cycle at %u", f.id);
                continue;
            }
            folders.push_back(f);
            todo.push_back(f.id);
        }
    }
    return true;
}

// ---- more shares ----

bool CQZCloudDB::GetMyShareFiles(uint32_t parentId, std::vector<tagCloudShareInfo>& list, uint32_t userId) {
    StoreWrite w(this);
    // Without a stamp, the rows keep the friend and type they were stored with.
    return SelectShares(*this, true, " AND parent_id=? AND user_id=?", {parentId, userId}, list, nullptr);
}

bool CQZCloudDB::GetMyShareFolders(uint32_t parentId, std::vector<tagCloudShareInfo>& list, uint32_t userId) {
    StoreWrite w(this);
    return SelectShares(*this, false, " AND parent_id=? AND user_id=?", {parentId, userId}, list, nullptr);
}

bool CQZCloudDB::GetShareFileMD5(std::string& md5, uint32_t fileId) {
    StoreWrite w(this);
    CDBQuery q;
    if (!SelectSql("SELECT md5 FROM CloudfileshareData WHERE sharefile_id=? LIMIT 1", {fileId}, q)) return false;
    // A file without a share row still returns true and leaves md5 as it was.
    if (!q.Eof()) md5 = q.GetStringField("md5");
    return true;
}

namespace {
bool SearchShares(CQZCloudDB& db, CQZCloudDB::ShareSearch& search, bool file) {
    // An unknown kind counts as success without results.
    if (search.kind < 0 || search.kind > 3) return true;
    const std::string table = file ? "CloudfileshareData" : "CloudfolderShareData";
    const std::string id = file ? "sharefile_id" : "sharedocument_id";
    const std::string name = file ? "sharefile_name" : "sharedocument_name";
    std::string sql = "SELECT * FROM " + table + " WHERE state=1 AND " + name + " LIKE '%'||?||'%' ESCAPE '\\'";
    CDBParams values = {Like(search.pattern)};
    // Kind 0 looks only at the user's own shares. An item shared with several friends has several
    // rows, and GROUP BY leaves one of them, so it is listed once. Kinds 1 to 3 search the shares
    // of all users and may list an item more than once.
    if (search.kind == 0) {
        sql += " AND user_id=? GROUP BY " + id;
        values.push_back(search.userId);
    }
    sql += " LIMIT ?";
    values.push_back(search.limit);
    CDBQuery q;
    if (!db.SelectSql(sql.c_str(), values, q)) return false;
    for (; !q.Eof(); q.NextRow()) {
        tagCloudShareInfo s;
        ReadShare(q, s, file);
        search.results.push_back(s);
    }
    return true;
}
}  // namespace

bool CQZCloudDB::SearchFolderShares(ShareSearch& search) {
    StoreWrite w(this);
    return SearchShares(*this, search, false);
}

bool CQZCloudDB::SearchFileShares(ShareSearch& search) {
    StoreWrite w(this);
    return SearchShares(*this, search, true);
}

// ---- more transfers ----

uint32_t CQZCloudDB::GetTransFileID(const std::string& localPath) {
    StoreWrite w(this);
    CDBQuery q;
    if (!SelectSql("SELECT file_id FROM FileTransData WHERE file_localpath=? AND state=1", {localPath}, q) || q.Eof())
        return 0;
    return U32(q, "file_id");
}

// Several paths may carry the same file id, and the first row read decides. On false, both outputs
// keep their values.
bool CQZCloudDB::GetTransLocalPath(uint32_t fileId, std::string& localPath, std::string& md5) {
    StoreWrite w(this);
    CDBQuery q;
    if (!SelectSql("SELECT file_localpath, md5 FROM FileTransData WHERE file_id=? AND state=1", {fileId}, q) || q.Eof())
        return false;
    localPath = q.GetStringField("file_localpath");
    md5 = q.GetStringField("md5");
    return true;
}
