/*
 * Turns SQLite result codes into exceptions, keys connections, binds values and keeps prepared
 * statements for reuse. Failures of SQLite calls that are checked here end in a CDBException whose
 * text is built when it is thrown, so it does not depend on the connection afterwards. The
 * process-wide key setting is shared state behind its own mutex. In the cache, Take removes an
 * entry from the idle list, so a statement has one user at a time, and Give resets it and puts it
 * back or finalises it. Clear advances a generation number, by which Give recognises statements
 * prepared before the clearing.
 */
#include "SqlWrapper.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "qzbase/QZText.h"

namespace {
// Knows primary codes only; an extended code has to be reduced to its low byte first, as
// ThrowSqlite does.
const char* CodeName(int code) {
    switch (code) {
    case SQLITE_OK: return "SQLITE_OK";
    case SQLITE_ERROR: return "SQLITE_ERROR";
    case SQLITE_INTERNAL: return "SQLITE_INTERNAL";
    case SQLITE_PERM: return "SQLITE_PERM";
    case SQLITE_ABORT: return "SQLITE_ABORT";
    case SQLITE_BUSY: return "SQLITE_BUSY";
    case SQLITE_LOCKED: return "SQLITE_LOCKED";
    case SQLITE_NOMEM: return "SQLITE_NOMEM";
    case SQLITE_READONLY: return "SQLITE_READONLY";
    case SQLITE_INTERRUPT: return "SQLITE_INTERRUPT";
    case SQLITE_IOERR: return "SQLITE_IOERR";
    case SQLITE_CORRUPT: return "SQLITE_CORRUPT";
    case SQLITE_NOTFOUND: return "SQLITE_NOTFOUND";
    case SQLITE_FULL: return "SQLITE_FULL";
    case SQLITE_CANTOPEN: return "SQLITE_CANTOPEN";
    case SQLITE_PROTOCOL: return "SQLITE_PROTOCOL";
    case SQLITE_EMPTY: return "SQLITE_EMPTY";
    case SQLITE_SCHEMA: return "SQLITE_SCHEMA";
    case SQLITE_TOOBIG: return "SQLITE_TOOBIG";
    case SQLITE_CONSTRAINT: return "SQLITE_CONSTRAINT";
    case SQLITE_MISMATCH: return "SQLITE_MISMATCH";
    case SQLITE_MISUSE: return "SQLITE_MISUSE";
    case SQLITE_NOLFS: return "SQLITE_NOLFS";
    case SQLITE_AUTH: return "SQLITE_AUTH";
    case SQLITE_FORMAT: return "SQLITE_FORMAT";
    case SQLITE_RANGE: return "SQLITE_RANGE";
    case SQLITE_NOTADB: return "SQLITE_NOTADB";
    case SQLITE_ROW: return "SQLITE_ROW";
    case SQLITE_DONE: return "SQLITE_DONE";
    case QZ_Base::detail::kWrapperError: return "QZDB_ERROR";
    default: return "UNKNOWN_ERROR";
    }
}

std::mutex g_keyLock;
// Hands out a reference to the shared string, so g_keyLock must be held for as long as the
// reference is used. Until SetDatabaseKey is called the value is kFormerDatabaseKey.
std::string& KeySetting() {
    static std::string key = QZ_Base::detail::kFormerDatabaseKey;
    return key;
}
}  // namespace

namespace QZ_Base::detail {
// Every database was keyed with this before stores had keys of their own; the template
// databases and the server's structure file still are. It only ever opens a store to rekey it.
const char kFormerDatabaseKey[] = "Qz7mK2pX9vLw4Rt8Nc3B";
}  // namespace QZ_Base::detail

CDBException::CDBException(int code, const std::string& message)
    : m_code(code), m_text(std::string(CodeName(code)) + "[" + std::to_string(code) + "]: " + message) {}

namespace QZ_Base {
void SetDatabaseKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_keyLock);
    KeySetting() = key;
}

// Returns a copy made under the lock, so no caller holds a reference while another thread sets the
// key.
std::string GetDatabaseKey() {
    std::lock_guard<std::mutex> lock(g_keyLock);
    return KeySetting();
}
}  // namespace QZ_Base

namespace QZ_Base::detail {

void ThrowSqlite(sqlite3* db, int rc) {
    // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE, 2067, gives
    // 19, SQLITE_CONSTRAINT. kWrapperError is 1000, above 255, so it cannot collide with a reduced
    // code.
    int code = rc & 0xff;
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw CDBException(code, message ? message : "");
}

void ThrowWrapper(const std::string& message) { throw CDBException(kWrapperError, message); }

std::string KeyMaterial(const std::string& key) {
    std::u16string wide = Utf8ToUnicode(key);
    std::string material;
    material.reserve(wide.size() * 2);
    // Each UTF-16 unit gives two bytes, low byte first: "A" becomes 41 00. The material can thus
    // contain NUL bytes, and its length must travel with it.
    for (char16_t c : wide) {
        material.push_back(static_cast<char>(c & 0xff));
        material.push_back(static_cast<char>(c >> 8));
    }
    return material;
}

std::string RawKeyMaterial(const std::string& key) {
    static const char digits[] = "0123456789ABCDEF";
    std::string material = "x'";
    material.reserve(key.size() * 2 + 3);
    // The bytes 0A FF become x'0AFF'. The loop variable is unsigned because a negative char would
    // index before the digit table.
    for (unsigned char c : key) {
        material.push_back(digits[c >> 4]);
        material.push_back(digits[c & 0xF]);
    }
    material.push_back('\'');
    return material;
}

void ApplyKeyMaterial(sqlite3* db, const std::string& material) {
    if (material.empty()) return;
    int rc = sqlite3_key(db, material.data(), static_cast<int>(material.size()));
    if (rc != SQLITE_OK) ThrowSqlite(db, rc);
}

void ApplyKey(sqlite3* db, const std::string& key) {
    if (key.empty()) return;
    std::string material = KeyMaterial(key);
    ApplyKeyMaterial(db, material);
    std::fill(material.begin(), material.end(), '\0');
}

// next runs on across calls, so one list can serve several statements: with five values, a
// statement of two parameters takes values 0 and 1 and leaves next at 2 for the following one.
// next must not exceed values.size() on entry, as the subtraction is unsigned.
void BindParams(sqlite3_stmt* stmt, const CDBParams& values, size_t& next, bool inPlace) {
    int count = sqlite3_bind_parameter_count(stmt);
    if (values.size() - next < static_cast<size_t>(count))
        ThrowWrapper("Too few values for the statement's parameters");
    sqlite3* db = sqlite3_db_handle(stmt);
    const sqlite3_destructor_type keep = inPlace ? SQLITE_STATIC : SQLITE_TRANSIENT;
    // SQLite numbers parameters from 1, while values is indexed from 0.
    for (int i = 1; i <= count; ++i) {
        const CDBValue& v = values[next++];
        int rc = SQLITE_OK;
        switch (v.GetKind()) {
        case CDBValue::Null: rc = sqlite3_bind_null(stmt, i); break;
        case CDBValue::Integer: rc = sqlite3_bind_int64(stmt, i, v.GetInt()); break;
        case CDBValue::Real: rc = sqlite3_bind_double(stmt, i, v.GetReal()); break;
        case CDBValue::Text:
            rc = sqlite3_bind_text(stmt, i, v.GetBytes().data(), static_cast<int>(v.GetBytes().size()), keep);
            break;
        case CDBValue::Blob:
            rc = sqlite3_bind_blob(stmt, i, v.GetBytes().data(), static_cast<int>(v.GetBytes().size()), keep);
            break;
        }
        if (rc != SQLITE_OK) ThrowSqlite(db, rc);
    }
}

// Returns null without an error when the text holds only blanks or comments, as SQLite then
// reports SQLITE_OK and makes no statement.
sqlite3_stmt* Prepare(sqlite3* db, const char* sql, const char** tail) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        ThrowSqlite(db, rc);
    }
    return stmt;
}

void ExecPlain(sqlite3* db, const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The text is copied before sqlite3_free releases SQLite's buffer.
        std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw CDBException(rc & 0xff, text);
    }
}

}  // namespace QZ_Base::detail

namespace QZ_Base::detail {

namespace {
// The statement's text past blanks and comments.
const char* FirstWord(const char* p) {
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n') ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* end = std::strstr(p + 2, "*/");
            p = end ? end + 2 : p + std::strlen(p);
        } else {
            return p;
        }
    }
}

bool IsWord(const char* p, const char* word) {
    size_t n = std::strlen(word);
    // The character after the match must not continue a word: "create table" matches CREATE,
    // "CREATED" and "CREATE_X" do not. p[n] is read only after n characters matched, so it is at
    // most the NUL.
    return strncasecmp(p, word, n) == 0 && !std::isalnum(static_cast<unsigned char>(p[n])) && p[n] != '_';
}
}  // namespace

CStmtCache::~CStmtCache() {
    for (auto& entry : m_idle) sqlite3_finalize(entry->stmt);
}

std::unique_ptr<CCachedStmt> CStmtCache::Take(const char* text, size_t& length) {
    // The key is the whole remaining text, not just its first statement. For "A; B" the entry
    // holds A, and length tells the caller where to go on with the rest.
    const std::string_view key(text);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_index.find(key);
        if (found != m_index.end()) {
            List::iterator at = found->second;
            std::unique_ptr<CCachedStmt> entry = std::move(*at);
            // The index key is a view into entry->text. Moving the pointer leaves that string
            // where it is, so the view is still valid while the index entry is erased.
            m_index.erase(found);
            m_idle.erase(at);
            length = entry->length;
            return entry;
        }
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // The length with its NUL lets SQLite read the text in place.
    int rc = sqlite3_prepare_v2(m_db, text, static_cast<int>(key.size() + 1), &stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        ThrowSqlite(m_db, rc);
    }
    length = tail ? static_cast<size_t>(tail - text) : key.size();
    if (!stmt) return nullptr;
    auto entry = std::make_unique<CCachedStmt>();
    entry->stmt = stmt;
    entry->text.assign(key);
    entry->length = length;
    // Many pragmas read or set their value while being prepared: those are prepared anew.
    entry->keep = !IsWord(FirstWord(text), "PRAGMA");
    std::lock_guard<std::mutex> lock(m_lock);
    entry->generation = m_generation;
    return entry;
}

void CStmtCache::Give(std::unique_ptr<CCachedStmt> entry) {
    if (!entry) return;
    sqlite3_reset(entry->stmt);
    sqlite3_clear_bindings(entry->stmt);
    std::unique_ptr<CCachedStmt> evicted;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A statement taken at generation 3 and given back after a Clear finds 4 here and is
        // finalised instead of cached. It leaves through evicted so that sqlite3_finalize runs
        // after the lock is released.
        if (m_closed || !entry->keep || entry->generation != m_generation) {
            evicted = std::move(entry);
        } else {
            m_idle.push_front(std::move(entry));
            // The view must refer to the text owned by the stored entry, which stays in place for
            // as long as the entry is in the list.
            m_index.emplace(std::string_view(m_idle.front()->text), m_idle.begin());
            if (m_idle.size() > kCapacity) {
                List::iterator last = std::prev(m_idle.end());
                // Two simultaneous users of one text each get their own statement, so equal keys
                // can occur. The list position picks out the index entry that belongs to the
                // evicted statement; it must go before the text it views does.
                auto range = m_index.equal_range(std::string_view((*last)->text));
                for (auto it = range.first; it != range.second; ++it) {
                    if (it->second == last) {
                        m_index.erase(it);
                        break;
                    }
                }
                evicted = std::move(*last);
                m_idle.erase(last);
            }
        }
    }
    if (evicted) sqlite3_finalize(evicted->stmt);
}

void CStmtCache::Clear(bool close) {
    List idle;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The swap takes the entries out under the lock and keeps their texts alive while the
        // index, which views them, is emptied.
        idle.swap(m_idle);
        m_index.clear();
        ++m_generation;
        if (close) m_closed = true;
    }
    for (auto& entry : idle) sqlite3_finalize(entry->stmt);
}

size_t CStmtCache::Size() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_idle.size();
}


bool ChangesSchema(sqlite3_stmt* stmt) {
    // Statements that write nothing to the database are ruled out before their text is looked at.
    if (!stmt || sqlite3_stmt_readonly(stmt)) return false;
    const char* sql = sqlite3_sql(stmt);
    if (!sql) return false;
    const char* p = FirstWord(sql);
    return IsWord(p, "CREATE") || IsWord(p, "DROP") || IsWord(p, "ALTER");
}

}  // namespace QZ_Base::detail
