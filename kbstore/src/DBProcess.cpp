/*
 * Owns the single CDBProcess: its creation and release, its three SQLite databases, its
 * transactions, its counter thread and its sign-on handler. GetInstance builds the store and opens
 * qz.db, while the other databases wait for their first use. UpdateTotalFileData only raises a
 * flag; the counter thread picks it up, rebuilds the monitored folder list and then the totals
 * that depend on it. The counter flags are guarded by m_counterLock and announced through
 * m_counterCond. The database files have to be in place before a database is opened, as
 * OpenDatabase creates none.
 */
#include "global/DBProcess.h"

#include <errno.h>

#include <filesystem>

#include "DBUnit.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

using namespace kbstore;

namespace {

std::mutex g_instanceLock;
CDBProcess* g_instance = nullptr;

// Indexed by the Database values, so a change of their order has to be made here too.
const char16_t* const kFiles[3] = {u"db/qz.db", u"db/Freq.db", u"db/content.db"};

}  // namespace

// ---- transactions

struct CDBProcess::CTransaction::Impl {
    // Nested, it is a savepoint: its Rollback undoes only its own calls.
    explicit Impl(CDBBase& db) : unit(db, true) {}
    CDBUnit unit;
};

// A null store leaves m_impl null: IsOpen and Commit then answer false and Rollback does nothing.
CDBProcess::CTransaction::CTransaction(CDBProcess* store, Database db)
    : m_impl(store ? std::make_unique<Impl>(store->Db(db)) : nullptr) {}

CDBProcess::CTransaction::~CTransaction() = default;

bool CDBProcess::CTransaction::IsOpen() const {
    return m_impl && m_impl->unit.Ok();
}

bool CDBProcess::CTransaction::Commit() {
    return m_impl && m_impl->unit.End(true);
}

void CDBProcess::CTransaction::Rollback() {
    if (m_impl) m_impl->unit.End(false);
}

// ---- the singleton

CDBProcess::CDBProcess() = default;

// The workers stop before the databases close, because a counter pass in progress still uses
// qz.db.
CDBProcess::~CDBProcess() {
    StopAnalysis();
    StopCounter();
    for (CDBBase& db : m_db) db.Close();
}

CDBProcess* CDBProcess::GetInstance(bool isMainProgram) {
    std::lock_guard<std::mutex> lock(g_instanceLock);
    try {
        if (!g_instance) {
            std::unique_ptr<CDBProcess> store(new CDBProcess());
            store->m_logCategory = isMainProgram ? "global" : "svrglobal";
            store->m_log.inilog(store->m_logCategory.c_str());
            std::u16string app = QZ_Base::GetAppPath();
            while (!app.empty() && (app.back() == u'/' || app.back() == u'\\')) app.pop_back();
            store->m_appPath = app;
            store->InitDatabase(0);
            // Up to here the unique_ptr owns the store, so an exception during setup deletes it
            // and the next call starts afresh.
            g_instance = store.release();
        }
        // The main program analyses what entered the library while it was not running.
        if (isMainProgram && !g_instance->m_mainProgram.exchange(true)) g_instance->AnalyseNewDocuments();
    } catch (...) {
        CAppLog log;
        log.inilog(isMainProgram ? "global" : "svrglobal");
        log.error("Error: GetInstance  ErrorID = %d\n", errno);
    }
    return g_instance;
}

// True when each file is in place at the end, whether copied now or there before. One failed copy
// does not keep the others from being tried.
bool CDBProcess::CopyTemplates() {
    namespace fs = std::filesystem;
    const std::u16string app = QZ_Base::GetAppPath();
    if (QZ_Base::GetUserFilesPath().empty() || app.empty()) return false;
    bool ok = true;
    for (const std::u16string& file : {std::u16string(kFiles[kQz]), std::u16string(kFiles[kContent]),
                                       std::u16string(kFiles[kFreq]), std::u16string(u"conf/mpath/mpathinfo.xml")}) {
        const fs::path to(QZ_Base::UnicodeToUtf8(QZ_Base::UserFilePath(file)));
        std::error_code ec;
        if (fs::exists(to, ec)) continue;
        const fs::path from(QZ_Base::UnicodeToUtf8(QZ_Base::ResolvePath(app, file)));
        fs::create_directories(to.parent_path(), ec);
        // Through a side name: a half-copied database is never taken for a whole one.
        fs::path part = to;
        part += ".part";
        bool copied = fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
        if (copied) {
            fs::rename(part, to, ec);
            copied = !ec;
        }
        if (!copied) {
            fs::remove(part, ec);
            ok = false;
        }
    }
    return ok;
}

// Pointers handed out by GetInstance dangle afterwards. The delete joins the counter thread while
// g_instanceLock is held, so that thread must not call GetInstance. The extension map is
// process-wide and would otherwise outlive the store.
void CDBProcess::ReleaseInstance() {
    std::lock_guard<std::mutex> lock(g_instanceLock);
    delete g_instance;
    g_instance = nullptr;
    ForgetFileTypes();
}

// Db is not const because it may open a database on first use, so this question can itself open
// one.
bool CDBProcess::IsDatabaseOpen(Database db) const {
    return const_cast<CDBProcess*>(this)->Db(db).IsOpen();
}

void CDBProcess::InitDatabase(int) {
    m_log.info("CDBProcess::InitDatabase()");
    // qz.db at once; content.db and Freq.db at their first use (Db).
    Db(kQz);
}

void CDBProcess::OpenDatabase(Database which) {
    // A missing file is not created here: the program copies the templates on first use.
    std::u16string path = QZ_Base::UserFilePath(kFiles[which]);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(QZ_Base::UnicodeToUtf8(path)), ec)) {
        m_log.error(u"CDBProcess::InitDatabase missing database %s", path.c_str());
        return;
    }
    m_db[which].Connect(path.c_str());
}

bool CDBProcess::GenMonitorFolder() {
    m_log.info("CDBProcess::GenMonitorFolder()");
    CDBUnit unit(Db(kQz), true);
    return unit.Ok() && unit.Finish(Exec(Db(kQz),
                                         "DELETE FROM AllMonitorFolder;"
                                         "INSERT INTO AllMonitorFolder (FolderID, FolderPath) "
                                         "SELECT FolderID, FolderPath FROM uv_AllMonitorFolder;"));
}

// ---- counter worker

void CDBProcess::UpdateTotalFileData() {
    m_log.info("CDBProcess::UpdateTotalFileData()");
    std::lock_guard<std::mutex> lock(m_counterLock);
    // After StopCounter a newly started thread would have nobody to join it.
    if (m_counterStop) return;
    // A flag and not a queue: ten calls during one pass lead to a single further pass.
    m_counterRequested = true;
    if (!m_counterThread.joinable()) m_counterThread = std::thread([this] { CounterWork(); });
    m_counterCond.notify_all();
}

void CDBProcess::CounterWork() {
    std::unique_lock<std::mutex> lock(m_counterLock);
    for (;;) {
        m_counterCond.wait(lock, [this] { return m_counterRequested || m_counterStop; });
        if (m_counterStop) break;
        // Requests arriving from here on ask for the next pass.
        m_counterRequested = false;
        // Set under the same lock hold that clears the request, so WaitUpdateTotal cannot find
        // both flags false while a pass is due.
        m_counterRunning = true;
        lock.unlock();
        StartUpdateTotal(this);
        lock.lock();
        m_counterRunning = false;
        m_counterCond.notify_all();
    }
    m_counterRunning = false;
    m_counterCond.notify_all();
}

uint32_t CDBProcess::StartUpdateTotal(CDBProcess* store) {
    if (!store) return 0;
    store->m_log.debug("统计开始");
    {
        CDBUnit unit(store->Db(kQz), true);
        if (unit.Ok()) {
            // The folder list comes first, since both counts below select by AllMonitorFolder.
            bool ok = store->GenMonitorFolder();
            store->SaveMonitorDocCountData();
            store->SaveFileAttDocCount();
            unit.Finish(ok);
        }
    }
    store->m_log.debug("统计结束");
    return 0;
}

void CDBProcess::WaitUpdateTotal() {
    std::unique_lock<std::mutex> lock(m_counterLock);
    // After a stop a pending request is no longer served, so the wait then asks only for the
    // running pass to end.
    m_counterCond.wait(
        lock, [this] { return (!m_counterRequested && !m_counterRunning) || (m_counterStop && !m_counterRunning); });
}

void CDBProcess::StopCounter() {
    {
        std::lock_guard<std::mutex> lock(m_counterLock);
        m_counterStop = true;
        m_counterCond.notify_all();
    }
    // Joined outside the lock: CounterWork needs m_counterLock to see the stop flag and leave its
    // loop.
    if (m_counterThread.joinable()) m_counterThread.join();
}

// ---- single sign-on

void CDBProcess::SetSsoPanram(CSsoInfo* sso) {
    m_log.info("CDBProcess::SetSsoPanram()");
    std::lock_guard<std::mutex> lock(m_ssoLock);
    m_sso = sso;
}

int CDBProcess::AutoSsoTran(const std::u16string& url, const std::u16string& target) {
    m_log.info(u"CDBProcess::AutoSsoTran(%s, %s)", url.c_str(), target.c_str());
    CSsoInfo* sso;
    {
        // Only the pointer is copied under the lock and SsoTran runs without it. The handler must
        // therefore outlive calls in progress, even after SetSsoPanram has replaced it.
        std::lock_guard<std::mutex> lock(m_ssoLock);
        sso = m_sso;
    }
    if (!sso) return 0;
    sso->SsoTran(url, target);
    return 1;
}
