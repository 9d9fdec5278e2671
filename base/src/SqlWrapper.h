#pragma once
// The thin layer over the SQLite C API that the connection classes and the repair share.
// Its errors are exceptions; they never leave the base library.
#include <sqlite3.h>

#include <string>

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

// Key material of a key text: every byte of its UTF-16LE form.
std::string KeyMaterial(const std::string& key);
// Keys the connection; an empty key leaves it unencrypted.
void ApplyKey(sqlite3* db, const std::string& key);

// Binds values[next...] to the statement's parameters and advances next.
// Throws when fewer values remain than the statement has parameters.
void BindParams(sqlite3_stmt* stmt, const CDBParams& values, size_t& next);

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

}  // namespace QZ_Base::detail
