#include "qzbase/DBBase.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "BaseInternal.h"
#include "qzbase/AppLog.h"
#include "SqlWrapper.h"
#include "StoreOpen.h"
#include "qzbase/QZText.h"

using namespace QZ_Base::detail;

namespace {
// Executed after every open. Full synchronisation keeps a database intact when the machine
// loses power.
const char kPragmaBlock[] =
    "PRAGMA auto_vacuum = 0;                     PRAGMA cache_size  = 8000;                     "
    "PRAGMA case_sensitive_like = 0;                     PRAGMA count_changes = 0;                     "
    "PRAGMA synchronous = FULL;                     PRAGMA temp_store = MEMORY;";

// Null counts as blank, and so do semicolons, so a trailing ";" does not look like one more
// statement. A comment is not blank.
bool IsBlank(const char* text) {
    for (; text && *text; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n' && *text != ';') return false;
    }
    return true;
}
}  // namespace

CDBValue::CDBValue(const std::u16string& text) : m_kind(Text), m_bytes(QZ_Base::UnicodeToUtf8(text)) {}

CDBValue CDBValue::MakeBlob(const void* data, size_t length) {
    CDBValue v;
    v.m_kind = Blob;
    // The bytes are copied, so the caller's buffer may go away. With length 0 data is not touched
    // and may be null; the value is still a blob, an empty one.
    if (length) v.m_bytes.assign(static_cast<const char*>(data), length);
    return v;
}

CDBBase::CDBBase() = default;

CDBBase::~CDBBase() { Close(); }

void CDBBase::SetKey(const std::string& key) {
    CAutoLock lock(&m_cs);
    // OpenKeyed looks at this flag and the key, so a change takes effect at the next Connect and
    // leaves an open handle as it is.
    m_hasOwnKey = true;
    m_key = key;
}

bool CDBBase::CatchError(const char* text, const CDBException& error) {
    if (!text) return false;
    QZ_Base::detail::BaseLog().error("Sql = %s, ErrMsg : %s. GetLastError = %d", text, error.Message().c_str(), errno);
    return true;
}

void CDBBase::OpenKeyed(const char* ansiPath) {
    std::string utf8 = QZ_Base::AnsiToUtf8(ansiPath);
    sqlite3* db = nullptr;
    if (m_hasOwnKey) {
        std::string material = KeyMaterial(m_key);
        try {
            db = OpenWithKey(utf8, material, m_busyTimeout);
        } catch (...) {
            std::fill(material.begin(), material.end(), '\0');
            throw;
        }
        std::fill(material.begin(), material.end(), '\0');
    } else {
        db = OpenStore(utf8, m_busyTimeout);
    }
    try {
        ExecPlain(db, kPragmaBlock);
    } catch (...) {
        // m_db is not set yet, so CloseLocked would never see this handle; it has to be closed
        // here.
        sqlite3_close_v2(db);
        throw;
    }
    m_db = db;
    m_cache = std::make_shared<CStmtCache>(db);
    NoteOpen(db, utf8);
}

void CDBBase::ExecCached(const char* sql) {
    size_t length = 0;
    CCachedStmtRef stmt(m_cache, m_cache->Take(sql, length));
    // Take reports how much text it used. Anything left after the first statement is refused,
    // before a step is run.
    if (!stmt.Get() || sql[length] != '\0') ThrowWrapper("Not one statement");
    int rc;
    while ((rc = sqlite3_step(stmt.Get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) ThrowSqlite(m_db, rc);
}

bool CDBBase::Connect(const char* path) {
    if (!path) return false;
    CAutoLock lock(&m_cs);
    // The old connection goes first, so a failed Connect leaves the object closed, not on its
    // former database. A null path returns earlier and changes nothing.
    CloseLocked();
    m_path = QZ_Base::AnsiToUnicode(path);
    try {
        OpenKeyed(path);
    } catch (const CDBException& e) {
        CatchError("Connect", e);
        return false;
    }
    m_open = true;
    return true;
}

bool CDBBase::Connect(const char16_t* path) {
    if (!path) return false;
    std::string ansi = QZ_Base::UnicodeToAnsi(path);
    return Connect(ansi.c_str());
}

void CDBBase::ReleaseTransaction() {
    if (!m_inTransaction) return;
    // The state is cleared before the unlock, because another thread may enter as soon as the lock
    // is free. Only the thread that called Begin may get here, as it gives back that thread's
    // hold.
    m_inTransaction = false;
    m_transactionOwner = std::thread::id();
    m_cs.Unlock();
}

void CDBBase::CloseLocked() {
    if (m_db) {
        // Statements still held by result sets keep the handle alive until they finish;
        // they are finalised when freed.
        m_cache->Clear(true);
        m_cache.reset();
        NoteClosed(m_db);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_open = false;
    // Closing rolls back an open transaction of this thread and ends its hold on the lock.
    if (m_inTransaction && m_transactionOwner == std::this_thread::get_id()) ReleaseTransaction();
}

bool CDBBase::Close() {
    CAutoLock lock(&m_cs);
    CloseLocked();
    return true;
}

bool CDBBase::ExecuteSql(const char* sql, const CDBParams& values, bool commit, int* changes) {
    if (changes) *changes = 0;
    if (!sql) return false;
    {
        CAutoLock lock(&m_cs);
        if (!m_db) return false;
        try {
            // The count is taken as a difference over the whole script: 120 before and 123 after
            // gives 3. Rows changed by triggers are included.
            int before = sqlite3_total_changes(m_db);
            size_t next = 0;
            const char* rest = sql;
            while (!IsBlank(rest)) {
                size_t length = 0;
                CCachedStmtRef stmt(m_cache, m_cache->Take(rest, length));
                rest += length;
                // rest has already moved past the text, so the loop cannot stall here.
                if (!stmt.Get()) continue;  // a comment or an empty statement
                // The values outlive the statement's run: it is reset as it goes back.
                BindParams(stmt.Get(), values, next, true);
                // next runs on through the script: with one placeholder in the first statement and
                // two in the second, three values are used up in order. Checking before the last
                // statement steps keeps it from running with surplus values; earlier statements
                // have already run and are not undone here.
                if (IsBlank(rest) && next != values.size()) ThrowWrapper("Too many values for the statement");
                int rc;
                while ((rc = sqlite3_step(stmt.Get())) == SQLITE_ROW) {
                }
                if (rc != SQLITE_DONE) ThrowSqlite(m_db, rc);
                // A schema change can make prepared statements out of date, so the cache is
                // emptied and later ones are prepared anew.
                if (ChangesSchema(stmt.Get())) m_cache->Clear();
            }
            // Catches surplus values when the text ends in a comment or holds no statement, where
            // the check inside the loop does not apply.
            if (next != values.size()) ThrowWrapper("Too many values for the statement");
            if (changes) *changes = sqlite3_total_changes(m_db) - before;
        } catch (const CDBException& e) {
            CatchError(sql, e);
            return false;
        }
    }
    // Failures have returned by now, so after an error an open transaction stays open and keeps
    // its lock until Commit or Rollback.
    if (commit) Commit();
    return true;
}

bool CDBBase::ExecuteSql(const char16_t* sql, const CDBParams& values, bool commit, int* changes) {
    if (!sql) {
        if (changes) *changes = 0;
        return false;
    }
    std::string utf8 = QZ_Base::UnicodeToUtf8(sql);
    return ExecuteSql(utf8.c_str(), values, commit, changes);
}

bool CDBBase::SelectSql(const char* sql, const CDBParams& values, CDBQuery& query) {
    if (!sql) return false;
    CAutoLock lock(&m_cs);
    if (!m_db) return false;
    try {
        size_t length = 0;
        CCachedStmtRef stmt(m_cache, m_cache->Take(sql, length));
        if (!stmt.Get()) ThrowWrapper("The text holds no statement");
        size_t next = 0;
        // Unlike in ExecuteSql, the result set may go on stepping after the caller's values are
        // gone, so the last argument is left out.
        BindParams(stmt.Get(), values, next);
        if (next != values.size()) ThrowWrapper("Too many values for the statement");
        // The first step is taken here, so errors in running the query show up now and Eof can be
        // answered at once.
        int rc = sqlite3_step(stmt.Get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) ThrowSqlite(m_db, rc);
        // Must be asked before Release gives the statement away.
        bool schema = rc == SQLITE_DONE && ChangesSchema(stmt.Get());
        CDBQuery result(stmt.Release(), m_cache, rc == SQLITE_DONE);
        if (schema) m_cache->Clear();
        // Assigned last, so on failure the caller's query keeps what it held.
        query = result;
    } catch (const CDBException& e) {
        CatchError(sql, e);
        return false;
    }
    return true;
}

bool CDBBase::SelectSql(const char16_t* sql, const CDBParams& values, CDBQuery& query) {
    if (!sql) return false;
    std::string utf8 = QZ_Base::UnicodeToUtf8(sql);
    return SelectSql(utf8.c_str(), values, query);
}

bool CDBBase::Begin() {
    CAutoLock lock(&m_cs);
    // Transactions do not nest: a second Begin returns false and leaves the first one running.
    if (m_inTransaction || !m_db) return false;
    try {
        ExecCached("BEGIN IMMEDIATE;");
    } catch (const CDBException& e) {
        CatchError("Begin", e);
        return false;
    }
    // Held until Commit or Rollback.
    m_cs.Lock();
    m_transactionOwner = std::this_thread::get_id();
    m_inTransaction = true;
    return true;
}

bool CDBBase::EndTransaction(const char* statement, const char* operation) {
    try {
        if (!m_db) ThrowWrapper("The database is not open");
        ExecCached(statement);
    } catch (const CDBException& e) {
        CatchError(operation, e);
        // SQLite may have rolled the transaction back by itself (disk full, I/O error): then
        // neither COMMIT nor ROLLBACK can end it, and the hold on the lock must end here.
        if (!m_db || sqlite3_get_autocommit(m_db)) ReleaseTransaction();
        return false;
    }
    ReleaseTransaction();
    return true;
}

bool CDBBase::Commit() {
    CAutoLock lock(&m_cs);
    return m_inTransaction && EndTransaction("COMMIT;", "Commit");
}

bool CDBBase::Rollback() {
    CAutoLock lock(&m_cs);
    // m_inTransaction is not checked, so this also ends a transaction started by SQL text. With
    // none open SQLite reports an error, which is logged, and the result is false.
    return EndTransaction("ROLLBACK;", "Rollback");
}

bool CDBBase::IsExistsTable(const char* table) {
    if (!table) return false;
    CDBQuery q;
    return SelectSql("SELECT 1 FROM sqlite_master WHERE type = 'table' AND tbl_name = ?;", {table}, q) && !q.Eof();
}

bool CDBBase::IsExistsIndex(const char* index) {
    if (!index) return false;
    CDBQuery q;
    return SelectSql("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?;", {index}, q) && !q.Eof();
}

bool CDBBase::IsExistsColumn(const char* table, const char* column) {
    if (!table || !column) return false;
    CDBQuery q;
    if (!SelectSql("SELECT sql FROM sqlite_master WHERE type = 'table' AND tbl_name = ?;", {table}, q) || q.Eof())
        return false;
    std::string declaration = q.GetStringField(0);
    std::string name = column;
    // Searches the text of the CREATE TABLE statement instead of parsing it, and the case must
    // match. For the column age, "[age]" is one of the four spellings accepted.
    for (const std::string& form : {"[" + name + "]", " " + name + " ", "\t" + name + " ", "\t" + name + "\t"}) {
        if (declaration.find(form) != std::string::npos) return true;
    }
    return false;
}

bool CDBBase::IsTableEmpty(const char* table) {
    if (!table) return true;
    CQZString sql;
    CDBQuery q;
    // %w doubles any double quote in the name, so a"b becomes "a""b" and stays one identifier. A
    // failed query also returns true, so true does not prove that the table exists.
    if (!SelectSql(sql.format("SELECT COUNT(*) FROM \"%w\";", table), q) || q.Eof()) return true;
    return q.GetIntField(0) == 0;
}

const char* CQZString::format(const char* format, ...) {
    // Frees the previous text first, so no argument may point into this object's own text. The
    // returned pointer is valid until the next format or clear, and is null if memory runs out.
    clear();
    va_list args;
    va_start(args, format);
    m_text = sqlite3_vmprintf(format, args);
    va_end(args);
    return m_text;
}

void CQZString::clear() {
    sqlite3_free(m_text);
    m_text = nullptr;
}

std::u16string ReplaceStr(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        out.push_back(c);
        // Doubles each single quote for use inside an SQL string literal: it's becomes it''s.
        if (c == u'\'') out.push_back(c);
    }
    return out;
}

bool CDBBase::ReleaseMemory() {
    // Does not wait: if another thread holds the lock, for instance during its transaction,
    // nothing is released and the result is false. With no open database the result is still true.
    if (!m_cs.TryLock()) return false;
    if (m_db) sqlite3_db_release_memory(m_db);
    m_cs.Unlock();
    return true;
}
