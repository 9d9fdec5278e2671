/*
 * Walks the result rows of one SQLite statement and converts the current row's columns to C++
 * values. ColumnOf checks the statement, index and row, and the value getters go through it before
 * touching SQLite. NextRow and ColumnOf catch the CDBException raised on failure and log it, so a
 * caller sees the end of the rows or a fallback value. A statement has one owner at a time; Free
 * gives it back to the cache it came from or finalizes it.
 */
#include <cerrno>
#include <cstring>

#include "BaseInternal.h"
#include "qzbase/AppLog.h"
#include "SqlWrapper.h"
#include "qzbase/DBBase.h"
#include "qzbase/QZText.h"

using namespace QZ_Base::detail;

namespace {
// Accessor failures are reported in the connection's error format, with the statement's text.
void LogQueryError(sqlite3_stmt* stmt, const CDBException& e) {
    // sqlite3_sql can return null, and a query without a statement has no text, so both are logged
    // as an empty string.
    const char* sql = stmt ? sqlite3_sql(stmt) : nullptr;
    QZ_Base::detail::BaseLog().error("Sql = %s, ErrMsg : %s. GetLastError = %d", sql ? sql : "", e.Message().c_str(), errno);
}
}  // namespace

// Takes ownership away from an lvalue: other is left empty and at the end of its rows. Free must
// run first, because Take overwrites the pointers without releasing them.
CDBQuery& CDBQuery::operator=(CDBQuery& other) {
    if (this != &other) {
        Free();
        Take(other);
    }
    return *this;
}

CDBQuery& CDBQuery::operator=(CDBQuery&& other) noexcept {
    if (this != &other) {
        Free();
        Take(other);
    }
    return *this;
}

// Members are initialised in the order the class declares them, so m_stmt must be declared before
// m_entry: entry.release() leaves entry null, and entry->stmt could no longer be read.
CDBQuery::CDBQuery(std::unique_ptr<CCachedStmt> entry, std::shared_ptr<CStmtCache> cache, bool eof)
    : m_stmt(entry->stmt), m_eof(eof), m_entry(entry.release()), m_cache(std::move(cache)) {}

CDBQuery::~CDBQuery() { Free(); }

void CDBQuery::Take(CDBQuery& other) noexcept {
    m_stmt = other.m_stmt;
    m_eof = other.m_eof;
    m_entry = other.m_entry;
    m_cache = std::move(other.m_cache);
    m_columnMaps = std::move(other.m_columnMaps);
    // Clearing the source's pointers keeps its destructor from releasing the statement a second
    // time.
    other.m_stmt = nullptr;
    other.m_eof = true;
    other.m_entry = nullptr;
    other.m_columnMaps.clear();
}

void CDBQuery::Free() {
    if (m_entry) {
        // m_stmt is the same handle as entry->stmt here, so it is released through the entry
        // alone. The shared pointer to the cache is dropped after the return, which keeps the
        // cache alive until then.
        std::unique_ptr<CCachedStmt> entry(m_entry);
        m_entry = nullptr;
        if (m_cache) m_cache->Give(std::move(entry));
        else sqlite3_finalize(entry->stmt);
    } else if (m_stmt) {
        sqlite3_finalize(m_stmt);
    }
    m_cache.reset();
    m_stmt = nullptr;
    m_eof = true;
    m_columnMaps.clear();
}

// Matches each result column against a table once and remembers the answer under the table's
// address; a column without a match holds whatever the matcher returns, and an unnamed one holds
// -1. The reference points into m_columnMaps, which Free and Take clear.
const std::vector<int>& CDBQuery::MapColumns(const void* table, ColumnMatcher match) const {
    for (const ColumnMap& map : m_columnMaps)
        if (map.table == table) return map.columns;
    ColumnMap map{table, {}};
    int count = m_stmt ? sqlite3_column_count(m_stmt) : 0;
    map.columns.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(m_stmt, i);
        map.columns.push_back(name ? match(table, name) : -1);
    }
    m_columnMaps.push_back(std::move(map));
    return m_columnMaps.back().columns;
}

int CDBQuery::FieldsCount() const { return m_stmt ? sqlite3_column_count(m_stmt) : 0; }

void CDBQuery::NextRow() {
    if (!m_stmt || m_eof) return;
    try {
        int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_DONE) {
            m_eof = true;
        } else if (rc != SQLITE_ROW) {
            // A failed step also ends the rows, so a loop that runs until the end stops instead of
            // stepping the failed statement again.
            m_eof = true;
            ThrowSqlite(sqlite3_db_handle(m_stmt), rc);
        }
    } catch (const CDBException& e) {
        LogQueryError(m_stmt, e);
    }
}

// Returns the index unchanged when it can be read from the current row, else logs the reason and
// returns -1. With three columns, 0 to 2 pass and 3 fails.
int CDBQuery::ColumnOf(int column) const {
    try {
        if (!m_stmt || column < 0 || column >= sqlite3_column_count(m_stmt))
            ThrowWrapper("Invalid field index requested");
        if (m_eof) ThrowWrapper("No current row");
        return column;
    } catch (const CDBException& e) {
        LogQueryError(m_stmt, e);
        return -1;
    }
}

// Compares names case-sensitively, and the first of several equal names wins. A null name gives -1
// without a log entry.
int CDBQuery::ColumnOf(const char* name) const {
    if (!name) return -1;
    int count = m_stmt ? sqlite3_column_count(m_stmt) : 0;
    for (int i = 0; i < count; ++i) {
        const char* n = sqlite3_column_name(m_stmt, i);
        // Going through the index overload adds the check that there is a current row.
        if (n && strcmp(n, name) == 0) return ColumnOf(i);
    }
    try {
        ThrowWrapper("Invalid field name requested");
    } catch (const CDBException& e) {
        LogQueryError(m_stmt, e);
    }
    return -1;
}

const char* CDBQuery::FieldName(int column) const {
    if (!m_stmt || column < 0 || column >= sqlite3_column_count(m_stmt)) return nullptr;
    return sqlite3_column_name(m_stmt, column);
}

bool CDBQuery::FieldIsNull(int column) const {
    int c = ColumnOf(column);
    return c < 0 || sqlite3_column_type(m_stmt, c) == SQLITE_NULL;
}

bool CDBQuery::FieldIsNull(const char* name) const {
    int c = ColumnOf(name);
    return c < 0 || sqlite3_column_type(m_stmt, c) == SQLITE_NULL;
}

bool CDBQuery::FieldIsNull(const char16_t* name) const {
    if (!name) return false;
    return FieldIsNull(QZ_Base::UnicodeToUtf8(name).c_str());
}

int CDBQuery::GetIntField(int column, int defaultValue) const {
    int c = ColumnOf(column);
    if (c < 0 || sqlite3_column_type(m_stmt, c) == SQLITE_NULL) return defaultValue;
    return sqlite3_column_int(m_stmt, c);
}

int CDBQuery::GetIntField(const char* name, int defaultValue) const {
    int c = ColumnOf(name);
    return c < 0 ? defaultValue : GetIntField(c, defaultValue);
}

int CDBQuery::GetIntField(const char16_t* name, int defaultValue) const {
    if (!name) return 0;
    return GetIntField(QZ_Base::UnicodeToUtf8(name).c_str(), defaultValue);
}

double CDBQuery::GetFloatField(int column, double defaultValue) const {
    int c = ColumnOf(column);
    if (c < 0 || sqlite3_column_type(m_stmt, c) == SQLITE_NULL) return defaultValue;
    return sqlite3_column_double(m_stmt, c);
}

double CDBQuery::GetFloatField(const char* name, double defaultValue) const {
    int c = ColumnOf(name);
    return c < 0 ? defaultValue : GetFloatField(c, defaultValue);
}

double CDBQuery::GetFloatField(const char16_t* name, double defaultValue) const {
    if (!name) return 0;
    return GetFloatField(QZ_Base::UnicodeToUtf8(name).c_str(), defaultValue);
}

std::string CDBQuery::GetStringField(int column, const char* defaultValue) const {
    int c = ColumnOf(column);
    if (c < 0 || sqlite3_column_type(m_stmt, c) == SQLITE_NULL) return defaultValue ? defaultValue : "";
    // The text call comes before the length call because it may convert the value to UTF-8, and
    // sqlite3_column_bytes then counts the converted bytes. Using that length keeps embedded NULs.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, c));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(m_stmt, c))) : std::string();
}

std::string CDBQuery::GetStringField(const char* name, const char* defaultValue) const {
    int c = ColumnOf(name);
    if (c < 0) return defaultValue ? defaultValue : "";
    return GetStringField(c, defaultValue);
}

// The bytes belong to SQLite and last until the next step, a type conversion of the column or the
// release of the statement. NULL and zero-length blobs both give a null pointer with length 0.
const unsigned char* CDBQuery::GetBlobField(int column, int& length) const {
    length = 0;
    int c = ColumnOf(column);
    if (c < 0) return nullptr;
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(m_stmt, c));
    length = sqlite3_column_bytes(m_stmt, c);
    return bytes;
}

const unsigned char* CDBQuery::GetBlobField(const char* name, int& length) const {
    length = 0;
    int c = ColumnOf(name);
    return c < 0 ? nullptr : GetBlobField(c, length);
}

const unsigned char* CDBQuery::GetBlobField(const char16_t* name, int& length) const {
    length = 0;
    if (!name) return nullptr;
    return GetBlobField(QZ_Base::UnicodeToUtf8(name).c_str(), length);
}
