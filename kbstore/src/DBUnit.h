#pragma once
// Units of work on one connection, and small statement helpers of the store.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qzbase/AppLog.h"
#include "qzbase/DBBase.h"

namespace kbstore {

// A transaction of its own when the calling thread holds none on the connection. Inside the
// thread's own transaction, a unit that writes more than once needs a savepoint: give
// `severalWrites`, or call Protect before the second write. A single statement is atomic
// by itself, so reads and single writes nest without one. Not ended by End: rolled back
// when destroyed.
class CDBUnit {
public:
    explicit CDBUnit(CDBBase& db, bool severalWrites = false);
    ~CDBUnit();
    CDBUnit(const CDBUnit&) = delete;
    CDBUnit& operator=(const CDBUnit&) = delete;

    bool Ok() const { return m_active; }
    // Commits (or releases) on success, rolls back otherwise; returns whether the unit's
    // work now stands.
    bool End(bool success);
    // Ends the unit with success when `ok` is still true.
    bool Finish(bool ok) { return End(ok); }
    // Makes the rest of a nested unit undoable on its own; false when that failed.
    bool Protect();

    // True while the calling thread holds a unit on the connection.
    static bool InUnit(const CDBBase& db);

private:
    CDBBase& m_db;
    bool m_active = false;
    bool m_nested = false;
    bool m_savepoint = false;
};

// A decimal id text ("-"? digits); nothing for anything else.
std::optional<int64_t> ParseId(const std::u16string& text);
std::u16string IdText(int64_t id);

// Runs a write; false on error.
bool Exec(CDBBase& db, const char* sql, const CDBParams& values = {}, int* changes = nullptr);
// Calls `row` for every row; false when the query failed.
bool ForEachRow(CDBBase& db, const char* sql, const CDBParams& values, const std::function<void(CDBQuery&)>& row);
// The first column of the first row; nothing when there is none or the query failed.
std::optional<std::u16string> ReadText(CDBBase& db, const char* sql, const CDBParams& values);
std::optional<int64_t> ReadInt(CDBBase& db, const char* sql, const CDBParams& values);

std::u16string Text(const CDBQuery& q, int column);

// The same, each as a unit of its own.
bool WriteUnit(CDBBase& db, const char* sql, const CDBParams& values = {}, bool severalWrites = false);
bool EachRowUnit(CDBBase& db, const char* sql, const CDBParams& values, const std::function<void(CDBQuery&)>& row);
std::optional<std::u16string> ReadTextUnit(CDBBase& db, const char* sql, const CDBParams& values);
std::optional<int64_t> ReadIntUnit(CDBBase& db, const char* sql, const CDBParams& values);

// Current local time as "%Y-%m-%d %H:%M:%S", from the store's clock.
std::u16string NowText();
int64_t NowSeconds();
std::u16string TimeText(int64_t seconds);
void SetClock(std::function<int64_t()> now);

// An id list: ids joined by ',' (inside '(' ')' when `parens`), blanks around ids allowed;
// repeats dropped. Empty text is the empty list; anything else that does not parse gives
// nothing.
std::optional<std::vector<int64_t>> ParseIdList(const std::u16string& text, bool parens);
// The ids as one bound text ("1,3,"; "" for none), read back as rows by KB_IDS(n), where
// n is the number of the parameter that holds it: "x IN " KB_IDS(3).
std::string IdArray(const std::vector<int64_t>& ids);
#define KB_IDS(n)                                                                              \
    "(WITH RECURSIVE ids(v, rest) AS (SELECT NULL, ?" #n " UNION ALL SELECT CAST(substr(rest, 1, " \
    "instr(rest, ',') - 1) AS INTEGER), substr(rest, instr(rest, ',') + 1) FROM ids WHERE rest <> '') " \
    "SELECT v FROM ids WHERE v IS NOT NULL)"
// Creation (birth time where the file system keeps it, else last write), last-write and
// last-access times of a file; false when it does not exist.
bool GetFileTimes(const std::u16string& path, std::u16string& created, std::u16string& written,
                  std::u16string& accessed);

bool StartsWith(const std::u16string& text, const std::u16string& prefix);
bool EndsWith(const std::u16string& text, const std::u16string& suffix);
std::u16string ToLowerAscii(std::u16string text);
std::u16string Trim(const std::u16string& text);

// Splits a folder's own full path ("/a/b/" or "/a/b") into the FolderName and FolderPath
// of its row: ("b", "/a"); the root "/" is ("/", "/"). False for a path that names no
// folder row.
bool SplitFolderPath(std::u16string path, std::u16string& name, std::u16string& parent);
std::u16string WithSlash(std::u16string path);

// The logger of the library's file operations (category "global").
CAppLog& LibLog();

// Empties the process-wide extension map (the store that filled it is gone).
void ForgetFileTypes();

}  // namespace kbstore
