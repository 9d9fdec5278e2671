#pragma once
// The thin layer over the SQLite C API that the connection classes and the repair share.
// Its errors are exceptions; they never leave the base library.
#include <sqlite3.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qzbase/DBBase.h"

// The layer's error: its text is the code's name, the code in brackets, a colon and the
// message, as "SQLITE_NOTADB[26]: file is encrypted or is not a database".
class CDBException {
public:
    CDBException(int code, const std::string& message);
    int Code() const { return m_code; }
    const std::string& Message() const { return m_text; }

private:
    int m_code;
    std::string m_text;
};

namespace QZ_Base::detail {

// Code of the layer's own errors (bad field, bad parameters).
constexpr int kWrapperError = 1000;

[[noreturn]] void ThrowSqlite(sqlite3* db, int rc);
[[noreturn]] void ThrowWrapper(const std::string& message);

// The key every database had before stores were keyed by their folder (StoreKeys.h).
extern const char kFormerDatabaseKey[];

// Key material of a key text: every byte of its UTF-16LE form.
std::string KeyMaterial(const std::string& key);
// Key material of a raw key ("x'<hex>'"): SQLCipher takes it as the key itself, with no
// passphrase derivation.
std::string RawKeyMaterial(const std::string& key);
// Keys the connection with material as above; empty material leaves it unencrypted.
void ApplyKeyMaterial(sqlite3* db, const std::string& material);
// Keys the connection with a key text; an empty key leaves it unencrypted.
void ApplyKey(sqlite3* db, const std::string& key);

// Binds values[next...] to the statement's parameters and advances next.
// Throws when fewer values remain than the statement has parameters. With inPlace the texts
// and blobs are read where they are, not copied: the values must outlive the statement's
// run, up to its reset.
void BindParams(sqlite3_stmt* stmt, const CDBParams& values, size_t& next, bool inPlace = false);

// Runs one text of statements that take no values.
void ExecPlain(sqlite3* db, const char* sql);

// Finalises a statement at the end of a scope.
class CStmtGuard {
public:
    explicit CStmtGuard(sqlite3_stmt* stmt = nullptr) : m_stmt(stmt) {}
    ~CStmtGuard() { sqlite3_finalize(m_stmt); }
    CStmtGuard(const CStmtGuard&) = delete;
    CStmtGuard& operator=(const CStmtGuard&) = delete;
    sqlite3_stmt* Get() const { return m_stmt; }
    void Reset(sqlite3_stmt* stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = stmt;
    }
    sqlite3_stmt* Release() {
        sqlite3_stmt* s = m_stmt;
        m_stmt = nullptr;
        return s;
    }

private:
    sqlite3_stmt* m_stmt;
};

// Prepares the first statement of sql; throws on failure.
sqlite3_stmt* Prepare(sqlite3* db, const char* sql, const char** tail = nullptr);

// A prepared statement of a connection's cache, keyed by the text it was prepared from
// (the statement and whatever follows it in that text).
struct CCachedStmt {
    sqlite3_stmt* stmt = nullptr;
    std::string text;
    size_t length = 0;      // bytes of the text the statement took; the rest follows it
    uint64_t generation = 0;  // the cache's generation when it was prepared
    bool keep = true;         // false for a pragma, which may act when prepared
};

// The prepared statements of one open connection that no one is using. A statement is
// taken out while it runs and given back afterwards, reset and with its values cleared.
// Taking happens under the connection's lock; giving back may come from any thread, so the
// cache has a lock of its own (held only around its lists, never while SQLite works).
// After Close every statement given back is finalised.
class CStmtCache {
public:
    static constexpr size_t kCapacity = 64;

    explicit CStmtCache(sqlite3* db) : m_db(db) {}
    ~CStmtCache();
    CStmtCache(const CStmtCache&) = delete;
    CStmtCache& operator=(const CStmtCache&) = delete;

    // The statement for the start of `text`: a cached one, or one prepared now (throws on
    // failure). Null for a text that starts with a comment or an empty statement; `length`
    // then receives the bytes to skip.
    std::unique_ptr<CCachedStmt> Take(const char* text, size_t& length);
    void Give(std::unique_ptr<CCachedStmt> entry);
    // Finalises every cached statement (after a schema change, or before the connection
    // closes); with `close`, later ones given back are finalised too.
    void Clear(bool close = false);
    size_t Size();

private:
    using List = std::list<std::unique_ptr<CCachedStmt>>;
    sqlite3* m_db;
    std::mutex m_lock;
    bool m_closed = false;
    uint64_t m_generation = 0;  // advanced by every Clear
    List m_idle;  // most recently used first
    std::unordered_multimap<std::string_view, List::iterator> m_index;
};

// A statement taken from a cache for one scope, given back at its end.
class CCachedStmtRef {
public:
    CCachedStmtRef(std::shared_ptr<CStmtCache> cache, std::unique_ptr<CCachedStmt> entry)
        : m_cache(std::move(cache)), m_entry(std::move(entry)) {}
    ~CCachedStmtRef() {
        if (m_entry) m_cache->Give(std::move(m_entry));
    }
    CCachedStmtRef(const CCachedStmtRef&) = delete;
    CCachedStmtRef& operator=(const CCachedStmtRef&) = delete;
    sqlite3_stmt* Get() const { return m_entry ? m_entry->stmt : nullptr; }
    std::unique_ptr<CCachedStmt> Release() { return std::move(m_entry); }

private:
    std::shared_ptr<CStmtCache> m_cache;
    std::unique_ptr<CCachedStmt> m_entry;
};

// True when the statement may change the schema (CREATE, DROP or ALTER).
bool ChangesSchema(sqlite3_stmt* stmt);

}  // namespace QZ_Base::detail
