#pragma once
// SQLite connections (always keyed, one pragma block) and their result sets.
// SQLite errors never leave these classes: they are logged and reported as false,
// a default value or an empty result.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qzbase/CritSec.h"

struct sqlite3;
struct sqlite3_stmt;
class CDBException;

namespace QZ_Base::detail {
struct CCachedStmt;
class CStmtCache;
}  // namespace QZ_Base::detail

namespace QZ_Base {
// The database key setting: the key of a connection that has no key of its own and opens a
// file outside every folder with a store key (StoreKeys.h), as tools and tests do. Its
// default is the former built-in key, which the template databases are keyed with; the
// program itself keys every store by its folder and never uses it. The key material is every
// byte of the key's UTF-16LE form. An empty key opens databases unencrypted.
void SetDatabaseKey(const std::string& key);
std::string GetDatabaseKey();
}  // namespace QZ_Base

// One value bound to one statement parameter.
class CDBValue {
public:
    enum Kind { Null, Integer, Real, Text, Blob };

    CDBValue() = default;
    CDBValue(std::nullptr_t) {}
    CDBValue(int v) : m_kind(Integer), m_int(v) {}
    CDBValue(unsigned v) : m_kind(Integer), m_int(v) {}
    CDBValue(long v) : m_kind(Integer), m_int(v) {}
    CDBValue(unsigned long v) : m_kind(Integer), m_int(static_cast<int64_t>(v)) {}
    CDBValue(long long v) : m_kind(Integer), m_int(v) {}
    CDBValue(unsigned long long v) : m_kind(Integer), m_int(static_cast<int64_t>(v)) {}
    CDBValue(double v) : m_kind(Real), m_real(v) {}
    // A null pointer binds NULL.
    CDBValue(const char* utf8) : m_kind(utf8 ? Text : Null), m_bytes(utf8 ? utf8 : "") {}
    CDBValue(std::string utf8) : m_kind(Text), m_bytes(std::move(utf8)) {}
    // Wide text is stored as UTF-8.
    CDBValue(const std::u16string& text);
    static CDBValue MakeBlob(const void* data, size_t length);

    Kind GetKind() const { return m_kind; }
    int64_t GetInt() const { return m_int; }
    double GetReal() const { return m_real; }
    const std::string& GetBytes() const { return m_bytes; }

private:
    Kind m_kind = Null;
    int64_t m_int = 0;
    double m_real = 0;
    std::string m_bytes;
};

// Values for the parameters of a text, in order; a text of several statements takes them
// statement by statement.
using CDBParams = std::vector<CDBValue>;

// One prepared and stepped statement. Copying or assigning moves the statement: the target
// releases its own first, the source is left empty. A statement of the connection's cache
// goes back to it when the result set is freed.
class CDBQuery {
public:
    CDBQuery() = default;
    CDBQuery(CDBQuery& other) { Take(other); }
    CDBQuery(CDBQuery&& other) noexcept { Take(other); }
    CDBQuery& operator=(CDBQuery& other);
    CDBQuery& operator=(CDBQuery&& other) noexcept;
    virtual ~CDBQuery();

    int FieldsCount() const;
    bool Eof() const { return m_eof; }
    void NextRow();
    void Free();

    // A column is given by 0-based index or by name. An unknown column, or a read with no
    // current row, is logged and reads as NULL: the default, 0, or an empty text.
    const char* FieldName(int column) const;
    bool FieldIsNull(int column) const;
    bool FieldIsNull(const char* name) const;
    bool FieldIsNull(const char16_t* name) const;
    int GetIntField(int column, int defaultValue = 0) const;
    int GetIntField(const char* name, int defaultValue = 0) const;
    int GetIntField(const char16_t* name, int defaultValue = 0) const;
    double GetFloatField(int column, double defaultValue = 0.0) const;
    double GetFloatField(const char* name, double defaultValue = 0.0) const;
    double GetFloatField(const char16_t* name, double defaultValue = 0.0) const;
    std::string GetStringField(int column, const char* defaultValue = "") const;
    std::string GetStringField(const char* name, const char* defaultValue = "") const;
    // The bytes stay valid until the next step; null with length 0 for NULL.
    const unsigned char* GetBlobField(int column, int& length) const;
    const unsigned char* GetBlobField(const char* name, int& length) const;
    const unsigned char* GetBlobField(const char16_t* name, int& length) const;

    // For readers that fill a record from whatever columns a statement has: maps every
    // column to the index `match` gives for its name (-1 for none). The map is made once per
    // statement for each `table` (the caller's static table of names, passed to `match`).
    using ColumnMatcher = int (*)(const void* table, const char* name);
    const std::vector<int>& MapColumns(const void* table, ColumnMatcher match) const;

private:
    friend class CDBBase;
    struct ColumnMap {
        const void* table;
        std::vector<int> columns;
    };
    CDBQuery(std::unique_ptr<QZ_Base::detail::CCachedStmt> entry, std::shared_ptr<QZ_Base::detail::CStmtCache> cache,
             bool eof);
    void Take(CDBQuery& other) noexcept;
    // Index of a readable column of the current row, or -1 (logged).
    int ColumnOf(int column) const;
    int ColumnOf(const char* name) const;

    sqlite3_stmt* m_stmt = nullptr;
    bool m_eof = true;
    QZ_Base::detail::CCachedStmt* m_entry = nullptr;  // owned; holds m_stmt
    std::shared_ptr<QZ_Base::detail::CStmtCache> m_cache;
    mutable std::vector<ColumnMap> m_columnMaps;
};

// A connection. Statements of one connection are serialised by its lock; a transaction
// holds that lock from Begin to Commit or Rollback, so statements of other threads wait
// until it ends. A transaction belongs to the thread that began it.
// Every statement is prepared once and kept in the connection's cache, keyed by its text;
// the cache is emptied by a statement that changes the schema and by Close.
class CDBBase {
public:
    CDBBase();
    virtual ~CDBBase();
    CDBBase(const CDBBase&) = delete;
    CDBBase& operator=(const CDBBase&) = delete;

    // The key of this connection, used by the next Connect; empty opens unencrypted.
    // Until it is set, the store key of the file's folder is used (StoreKeys.h).
    void SetKey(const std::string& key);
    void SetBusyTimeout(int milliseconds) { m_busyTimeout = milliseconds; }

    // Path in the ANSI code page; the file is created when missing. An open connection is
    // closed first.
    bool Connect(const char* path);
    bool Connect(const char16_t* path);
    bool IsOpen() const { return m_open.load(); }
    bool Close();

    // Runs every statement of the text; with commit set, commits the open transaction
    // afterwards. `changes`, when given, receives the rows the text changed.
    bool ExecuteSql(const char* sql, const CDBParams& values = {}, bool commit = false, int* changes = nullptr);
    bool ExecuteSql(const char16_t* sql, const CDBParams& values = {}, bool commit = false,
                    int* changes = nullptr);
    // Prepares the first statement of the text and steps it once into `query`.
    bool SelectSql(const char* sql, CDBQuery& query) { return SelectSql(sql, {}, query); }
    bool SelectSql(const char* sql, const CDBParams& values, CDBQuery& query);
    bool SelectSql(const char16_t* sql, CDBQuery& query) { return SelectSql(sql, {}, query); }
    bool SelectSql(const char16_t* sql, const CDBParams& values, CDBQuery& query);

    bool Begin();
    bool Commit();
    bool Rollback();
    bool IsBeginTran() const { return m_inTransaction.load(); }

    bool IsExistsTable(const char* table);
    // True when the table's declaration writes the column as [column], between two blanks,
    // after a tab and before a blank, or between two tabs (compared with case).
    bool IsExistsColumn(const char* table, const char* column);
    bool IsExistsIndex(const char* index);
    // True when the table has no rows or cannot be counted.
    bool IsTableEmpty(const char* table);

    // Hands the connection's cached pages back to the heap (they are read from the file again
    // when next needed). A connection busy on another thread is left alone: false.
    bool ReleaseMemory();

private:
    void OpenKeyed(const char* ansiPath);
    void CloseLocked();
    void ReleaseTransaction();
    // Runs COMMIT or ROLLBACK; on success the transaction and its hold on the lock end.
    bool EndTransaction(const char* statement, const char* operation);
    bool CatchError(const char* text, const CDBException& error);
    // Runs one text of statements without values through the cache.
    void ExecCached(const char* sql);

    sqlite3* m_db = nullptr;
    std::shared_ptr<QZ_Base::detail::CStmtCache> m_cache;
    int m_busyTimeout = 60000;
    std::u16string m_path;
    bool m_hasOwnKey = false;
    std::string m_key;
    std::atomic<bool> m_open{false};
    CCritSec m_cs;
    std::atomic<bool> m_inTransaction{false};
    std::thread::id m_transactionOwner;
};

// Text formatted with SQLite's printf (with its %q, %Q and %w conversions); null until the
// first format.
class CQZString {
public:
    CQZString() = default;
    ~CQZString() { clear(); }
    CQZString(const CQZString&) = delete;
    CQZString& operator=(const CQZString&) = delete;

    const char* format(const char* format, ...);
    void clear();
    operator const char*() const { return m_text; }

private:
    char* m_text = nullptr;
};

// The text with every "'" doubled, for text that goes into an SQL string literal.
std::u16string ReplaceStr(const std::u16string& text);
