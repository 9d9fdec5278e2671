/*
 * Owns the process-wide store: one connection to the pro database, one to the structure database,
 * and a writer that runs queued jobs on the pro database. Code reaches the pro connection through
 * ProDB(), which first waits for the writer, so reads see lines queued earlier. After a database
 * is connected, the Rebuild functions add tables, columns and an index that older files lack.
 * Releasing the instance closes it but keeps the object, and the next GetInstance makes a fresh
 * one that must be connected again.
 */
#include "srvlink/DBManager.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <new>
#include <vector>

#include "DBLog.h"
#include "DBMsgWriter.h"

using namespace srvlink;

namespace {
// Guards both the instance pointer and the list of retired stores.
std::mutex g_instanceLock;
CDBManager* g_instance = nullptr;

// Stores of earlier sign-ins, closed. They stay allocated until the process ends, so a
// thread that still holds one gets failures instead of a dangling pointer.
std::vector<std::unique_ptr<CDBManager>>& RetiredStores() {
    static std::vector<std::unique_ptr<CDBManager>> stores;
    return stores;
}

// Declarations of what the checks create. The template scripts declare the same text.
const char kCreateWaitMsg[] =
    "CREATE TABLE [WaitMsg] ([msgid] INTEGER PRIMARY KEY NOT NULL, [msgtype] INTEGER NOT NULL, "
    "[msg] NVARCHAR(1024) NOT NULL, [loginid] INTEGER NOT NULL)";
const char kCreateRecentList[] =
    "CREATE TABLE [RecentList] ([Toid] VARCHAR(40) NOT NULL, [type] INTEGER NOT NULL, "
    "[datetime] VARCHAR(20) NOT NULL, PRIMARY KEY ([Toid], [type]))";
const char kCreateTempGroupInfo[] =
    "CREATE TABLE [temp_group_info] ([groupid] int not null, [groupname] varchar(200) not null, "
    "[updatetime] int not null default 0, PRIMARY KEY ([groupid]))";
const char kCreateRvsScene[] =
    "CREATE TABLE [RvsScene] ([SceneCode] VARCHAR(40) NOT NULL, [SceneName] NVARCHAR(40) DEFAULT '', "
    "[CaptionMatch] NVARCHAR(200) DEFAULT '', [UrlMatch] NVARCHAR(1024) DEFAULT '', "
    "[AppNameMatch] NVARCHAR(200) DEFAULT '', PRIMARY KEY ([SceneCode]))";
const char kCreateResMsgIndex[] = "CREATE INDEX [uix_res_msg_toid] ON [res_msg] ([toid])";

// False means either that the table was there already or that creating it failed; true means it
// was created now.
bool CreateTableIfMissing(CDBBase& db, const char* table, const char* create) {
    if (db.IsExistsTable(table)) return false;
    return db.ExecuteSql(create);
}

// Runs each ALTER whose column the table's declaration lacks; true when all that ran succeeded.
bool AddColumnsIfMissing(CDBBase& db, const char* table, std::initializer_list<std::pair<const char*, const char*>> columns) {
    bool ran = false;
    bool ok = true;
    for (const auto& [column, alter] : columns) {
        if (db.IsExistsColumn(table, column)) continue;
        ran = true;
        // ExecuteSql stands on the left of && so that a failed ALTER does not keep the later ones
        // from running.
        ok = db.ExecuteSql(alter) && ok;
    }
    return ran && ok;
}
}  // namespace

CDBManager* CDBManager::GetInstance() {
    std::lock_guard<std::mutex> lock(g_instanceLock);
    if (!g_instance) {
        StoreLog().debug("CDBManager GetInstance new");
        // A failed allocation leaves the pointer null, so the next call tries again.
        g_instance = new (std::nothrow) CDBManager;
        if (!g_instance) {
            StoreLog().debug("CDBManager GetInstance falied");
            return nullptr;
        }
        StoreLog().debug("CDBManager GetInstance success");
    }
    return g_instance;
}

void CDBManager::ReleaseInstance() {
    CDBManager* store;
    {
        // The pointer is detached under the lock but the shutdown runs outside it. Shutdown can
        // wait for running statements, and GetInstance must not block meanwhile.
        std::lock_guard<std::mutex> lock(g_instanceLock);
        store = g_instance;
        g_instance = nullptr;
    }
    if (!store) return;
    // Waits for the statements and the transaction still running on its connections.
    store->Shutdown();
    std::lock_guard<std::mutex> lock(g_instanceLock);
    RetiredStores().emplace_back(store);
}

// The writer stops first, because it works on the same database file as m_ProDB.
CDBManager::~CDBManager() {
    m_writer->Stop();
    m_ProDB.Close();
    m_StructDB.Close();
}

void CDBManager::Shutdown() {
    CloseProDb();
    CloseStructDb();
    std::lock_guard<std::mutex> lock(m_localUserLock);
    m_LocalUserInfo = tagUserInfo();
}

bool CDBManager::ConnectProDb(std::string path) {
    StoreLog().debug("ConnectProDb. DBPath : %s.begin", path.c_str());
    // The old writer must finish before the connection moves to another file.
    Writer().Stop();
    {
        std::lock_guard<std::mutex> lock(m_orgPathLock);
        // Cleared before connecting, so after a failed attempt IsProDbOpenAt matches no path.
        m_proPath.clear();
    }
    if (!m_ProDB.Connect(path.c_str())) return false;
    {
        std::lock_guard<std::mutex> lock(m_orgPathLock);
        m_proPath = path;
    }
    // Lines are written by the writer, in WAL mode, while this connection reads.
    if (Writer().Start(path)) {
        // Reached only when the writer started. A writer that does not start leaves the call
        // successful, since the result speaks for the connection alone.
        std::lock_guard<std::mutex> g(m_waitIdLock);
        m_nextWaitId = 0;
    }
    return true;
}

CDBManager::CDBManager() : m_writer(std::make_shared<srvlink::msg::MsgWriter>()) {}

srvlink::msg::MsgWriter& CDBManager::Writer() { return *m_writer; }

CDBBase& CDBManager::ProDB() {
    // Callers that need no written data, such as IsProDbOpen and QueueMsgWrite, use m_ProDB
    // directly and avoid this wait.
    m_writer->WaitIdle();
    return m_ProDB;
}

// False tells the caller that the job was not queued and will not run.
bool CDBManager::QueueMsgWrite(std::function<bool(CDBBase&)> job) {
    // A transaction of this connection holds the database: the writer would wait for it.
    if (m_ProDB.IsBeginTran()) return false;
    return m_writer->Queue(std::move(job));
}

void CDBManager::WhenDurable(std::function<void(bool durable)> done) { m_writer->WhenDurable(std::move(done)); }

void CDBManager::WaitWritten() { m_writer->WaitIdle(); }

void CDBManager::WhenDurableOnMainThread(std::function<void(bool durable)> done) {
    // The writer may report from another thread. With no application object, or already on its
    // thread, done runs at once inside this call; otherwise it is posted and runs when the main
    // event loop gets to it.
    WhenDurable([done = std::move(done)](bool durable) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread()) {
            done(durable);
            return;
        }
        QMetaObject::invokeMethod(app, [done, durable] { done(durable); }, Qt::QueuedConnection);
    });
}

bool CDBManager::ConnectStructDb(std::string path) {
    StoreLog().debug("ConnectStructDb. DBPath : %s.begin", path.c_str());
    OrgConnectStruct(path);
    return m_StructDB.Connect(path.c_str());
}

void CDBManager::CloseProDb() {
    // Stopped before the close, so no job is still writing when the connection goes.
    m_writer->Stop();
    m_ProDB.Close();
    std::lock_guard<std::mutex> lock(m_orgPathLock);
    m_proPath.clear();
}
void CDBManager::CloseStructDb() {
    OrgCloseStruct();
    m_StructDB.Close();
}
bool CDBManager::IsProDbOpen() { return m_ProDB.IsOpen(); }
bool CDBManager::IsStructDbOpen() { return m_StructDB.IsOpen(); }
bool CDBManager::IsProDbOpenAt(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_orgPathLock);
    // The empty path is refused explicitly because m_proPath is empty while nothing is connected,
    // and the two would compare equal.
    return m_ProDB.IsOpen() && !path.empty() && m_proPath == path;
}
bool CDBManager::IsStructDbOpenAt(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_orgPathLock);
    return m_StructDB.IsOpen() && !path.empty() && m_structPath == path;
}

void CDBManager::ReleaseMemory() {
    for (CDBBase* db : {&m_ProDB, &m_StructDB, &m_StructDownloadDB}) db->ReleaseMemory();
}

void CDBManager::SetLocalUserInfo(tagUserInfo user) {
    StoreLog().debug("SetLocalUserInfo.LocalUserID = %u", user.userid);
    std::lock_guard<std::mutex> lock(m_localUserLock);
    m_LocalUserInfo = std::move(user);
}

tagUserInfo CDBManager::GetLocalUserInfo() const {
    std::lock_guard<std::mutex> lock(m_localUserLock);
    return m_LocalUserInfo;
}

uint32_t CDBManager::GetLocalUserID() const {
    std::lock_guard<std::mutex> lock(m_localUserLock);
    return m_LocalUserInfo.userid;
}

CDBBase* CDBManager::GetDatabase(DATABASE_NAME db) {
    switch (db) {
    // Asking for the pro database waits for the writer, so the IsExists and IsTableEmpty checks
    // below see queued work as done.
    case PRO_DATABASE: return &ProDB();
    case STRUCT_DATABASE: return &m_StructDB;
    default: return nullptr;
    }
}

bool CDBManager::IsExistsTable(std::string table, DATABASE_NAME db) {
    CDBBase* base = GetDatabase(db);
    return base && base->IsExistsTable(table.c_str());
}

bool CDBManager::IsExistsColumn(std::string table, std::string column, DATABASE_NAME db) {
    CDBBase* base = GetDatabase(db);
    return base && base->IsExistsColumn(table.c_str(), column.c_str());
}

bool CDBManager::IsExistsIndex(std::string index, DATABASE_NAME db) {
    CDBBase* base = GetDatabase(db);
    return base && base->IsExistsIndex(index.c_str());
}

bool CDBManager::IsTableEmpty(std::string table, DATABASE_NAME db) {
    CDBBase* base = GetDatabase(db);
    // False also covers an unknown database, so it does not prove that the table has rows.
    return base && base->IsTableEmpty(table.c_str());
}

// The results of the checks are ignored: one that fails does not stop the later ones. As they test
// what exists first, they can run at each sign-in.
void CDBManager::RebuildProDataBase() {
    CheckWaitMsg();
    CheckRecentList();
    CheckTempGroupInfo();
    CheckTempGroupMember();
    CheckResMsg();
    StoreLog().debug("CheckRvsScene Finished");
    CheckResMsgIndex();
    ReloadRecentContact();
    StoreLog().debug("GetRecentContact Finished");
}

void CDBManager::RebuildStructDataBase() {
    CheckRvsScene();
    CheckGroupMember();
    GetShieldGroupList();
    CheckUserRole();
    CheckPinyinName();
    StoreLog().debug("GetShieldGroupList Finished");
}

bool CDBManager::CheckWaitMsg() {
    if (!ProDB().IsExistsTable("WaitMsg")) return ProDB().ExecuteSql(kCreateWaitMsg);
    // An empty table takes the current declaration (one that has it already is left as it is,
    // which spares the store a write at each sign-in); one with rows, or one that cannot be
    // counted, is kept.
    CDBQuery count;
    // ProDB() has let the writer finish, so rows still queued are counted too. A failed count is
    // treated like a table with rows.
    if (!ProDB().SelectSql("SELECT COUNT(*) FROM [WaitMsg];", count) || count.Eof() || count.GetIntField(0) != 0)
        return false;
    // An open SELECT would make SQLite refuse the DROP TABLE below, so both queries are freed
    // before it.
    count.Free();
    // Held to the end of the function, so the counter cannot be used under this lock while the
    // table is being replaced.
    std::lock_guard<std::mutex> g(m_waitIdLock);
    m_nextWaitId = 0;
    CDBQuery declared;
    // SQLite keeps the CREATE text as it was given, so this is an exact text comparison. Changing
    // even a space in kCreateWaitMsg causes one rebuild of an empty table, after which the texts
    // match again. An unreadable declaration also leads to a rebuild, which loses no rows.
    if (ProDB().SelectSql("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'WaitMsg';", declared) &&
        !declared.Eof() && declared.GetStringField(0) == kCreateWaitMsg)
        return false;
    declared.Free();
    return ProDB().ExecuteSql((std::string("DROP TABLE [WaitMsg]; ") + kCreateWaitMsg).c_str());
}

bool CDBManager::CheckRecentList() { return CreateTableIfMissing(ProDB(), "RecentList", kCreateRecentList); }

bool CDBManager::CheckTempGroupInfo() {
    return CreateTableIfMissing(ProDB(), "temp_group_info", kCreateTempGroupInfo);
}

bool CDBManager::CheckTempGroupMember() {
    return AddColumnsIfMissing(ProDB(), "temp_group_member",
                               {{"Type", "ALTER TABLE [temp_group_member] ADD COLUMN [Type] INTEGER Default 0"}});
}

bool CDBManager::CheckResMsg() {
    // The two columns are tested separately: a table that has topictitle but not fromname gets
    // just the second ALTER. With both present nothing runs and the result is false.
    return AddColumnsIfMissing(ProDB(), "res_msg",
                               {{"topictitle", "ALTER TABLE [res_msg] ADD COLUMN [topictitle] VARCHAR(300) Default ''"},
                                {"fromname", "ALTER TABLE [res_msg] ADD COLUMN [fromname] VARCHAR(300) Default ''"}});
}

bool CDBManager::CheckResMsgIndex() {
    // CREATE INDEX fails when the name is taken, hence the test. It also fails without a res_msg
    // table, and false is returned then too.
    if (ProDB().IsExistsIndex("uix_res_msg_toid")) return false;
    return ProDB().ExecuteSql(kCreateResMsgIndex);
}

bool CDBManager::CheckRvsScene() { return CreateTableIfMissing(m_StructDB, "RvsScene", kCreateRvsScene); }

// The structure database has no queued writer, so this check and its neighbours use m_StructDB
// without waiting.
bool CDBManager::CheckGroupMember() {
    return AddColumnsIfMissing(m_StructDB, "group_member",
                               {{"Type", "ALTER TABLE [group_member] ADD COLUMN [Type] INTEGER Default 0"}});
}

bool CDBManager::CheckUserRole() {
    // Existing rows read the default '5' for the new column, in line with the initial role in
    // tagUserInfo.
    return AddColumnsIfMissing(m_StructDB, "user_info",
                               {{"role", "ALTER TABLE [user_info] ADD COLUMN [role] NUMERIC Default '5'"}});
}

bool CDBManager::CheckPinyinName() {
    return AddColumnsIfMissing(m_StructDB, "user_info",
                               {{"pinyinname", "ALTER TABLE [user_info] ADD COLUMN [pinyinname] TEXT Default ''"}});
}
