/*
 * Runs database work in transactions that nest per thread, and supplies the small id, time, path
 * and statement helpers used around them. A CDBUnit begins a transaction when its thread holds
 * none on the connection; otherwise it joins the open one, behind a savepoint if asked. A
 * per-thread list of depths tells the two cases apart. The helpers ending in Unit open a unit,
 * check Ok, run the plain helper and then finish, so a failed write is rolled back. Current times
 * come from one replaceable clock behind a mutex.
 */
#include "DBUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "qzbase/QZText.h"

namespace kbstore {
namespace {

// Connections on which the calling thread holds units, with their depth.
thread_local std::vector<std::pair<const CDBBase*, int>> t_units;

// The pointer leads into t_units, so it is good only until Enter or Leave changes the list.
int* DepthOf(const CDBBase& db) {
    for (auto& entry : t_units)
        if (entry.first == &db) return &entry.second;
    return nullptr;
}

void Enter(const CDBBase& db) {
    if (int* depth = DepthOf(db))
        ++*depth;
    else
        t_units.emplace_back(&db, 1);
}

// The entry goes at depth 0, so that the thread's next unit on this connection begins a
// transaction again.
void Leave(const CDBBase& db) {
    for (auto it = t_units.begin(); it != t_units.end(); ++it) {
        if (it->first != &db) continue;
        if (--it->second == 0) t_units.erase(it);
        return;
    }
}

std::u16string FormatTime(time_t seconds) {
    struct tm local {};
    localtime_r(&seconds, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return QZ_Base::Utf8ToUnicode(text);
}

}  // namespace

bool CDBUnit::InUnit(const CDBBase& db) {
    return DepthOf(db) != nullptr;
}

// The unit is counted only if it became active, so a failed Begin or savepoint leaves the depth
// alone. The depth is per thread: a unit must end on the thread that made it.
CDBUnit::CDBUnit(CDBBase& db, bool severalWrites) : m_db(db) {
    if (!db.IsOpen()) return;
    if (InUnit(db)) {
        m_nested = true;
        m_active = true;
        if (severalWrites) m_active = Protect();
    } else {
        // Waits while another thread holds a transaction on the connection.
        m_active = db.Begin();
    }
    if (m_active) Enter(db);
}

// An outermost unit needs no savepoint, as its own transaction can be rolled back. Repeated calls
// keep the first savepoint.
bool CDBUnit::Protect() {
    if (!m_nested || m_savepoint) return true;
    m_savepoint = m_db.ExecuteSql("SAVEPOINT kbunit;");
    return m_savepoint;
}

CDBUnit::~CDBUnit() {
    if (m_active) End(false);
}

bool CDBUnit::End(bool success) {
    if (!m_active) return false;
    // Cleared first, so that a second End, or the destructor after End, does nothing.
    m_active = false;
    Leave(m_db);
    if (m_nested) {
        // Without a savepoint nothing is undone here; the outer unit has to act on the failure.
        if (!m_savepoint) return success;
        if (success && m_db.ExecuteSql("RELEASE kbunit;")) return true;
        // ROLLBACK TO undoes the work but keeps the savepoint open, hence the RELEASE. Nested
        // units can share the name because SQLite picks the most recent match.
        m_db.ExecuteSql("ROLLBACK TO kbunit; RELEASE kbunit;");
        return false;
    }
    if (success && m_db.Commit()) return true;
    m_db.Rollback();
    return false;
}

std::optional<int64_t> ParseId(const std::u16string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == u'-') {
        negative = true;
        ++i;
    }
    // Eighteen digits always fit in int64_t, so the loop cannot overflow. A lone "-" is refused
    // here too.
    if (i == text.size() || text.size() - i > 18) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
        value = value * 10 + (text[i] - u'0');
    }
    return negative ? -value : value;
}

std::u16string IdText(int64_t id) {
    return QZ_Base::Utf8ToUnicode(std::to_string(id));
}

bool Exec(CDBBase& db, const char* sql, const CDBParams& values, int* changes) {
    return db.ExecuteSql(sql, values, false, changes);
}

bool ForEachRow(CDBBase& db, const char* sql, const CDBParams& values, const std::function<void(CDBQuery&)>& row) {
    CDBQuery q;
    if (!db.SelectSql(sql, values, q)) return false;
    for (; !q.Eof(); q.NextRow()) row(q);
    return true;
}

std::optional<std::u16string> ReadText(CDBBase& db, const char* sql, const CDBParams& values) {
    CDBQuery q;
    if (!db.SelectSql(sql, values, q) || q.Eof()) return std::nullopt;
    return Text(q, 0);
}

// Nothing means no row or a failed query; a value that ParseId refuses becomes 0.
std::optional<int64_t> ReadInt(CDBBase& db, const char* sql, const CDBParams& values) {
    auto text = ReadText(db, sql, values);
    if (!text) return std::nullopt;
    return ParseId(*text).value_or(0);
}

bool WriteUnit(CDBBase& db, const char* sql, const CDBParams& values, bool severalWrites) {
    CDBUnit unit(db, severalWrites);
    return unit.Ok() && unit.Finish(Exec(db, sql, values));
}

// The callback runs while the unit is held, so units it opens on this connection join the same
// transaction.
bool EachRowUnit(CDBBase& db, const char* sql, const CDBParams& values, const std::function<void(CDBQuery&)>& row) {
    CDBUnit unit(db);
    return unit.Ok() && unit.Finish(ForEachRow(db, sql, values, row));
}

std::optional<std::u16string> ReadTextUnit(CDBBase& db, const char* sql, const CDBParams& values) {
    CDBUnit unit(db);
    if (!unit.Ok()) return std::nullopt;
    auto text = ReadText(db, sql, values);
    // The result can be ignored: a failed commit takes nothing away from the text already read.
    unit.Finish(true);
    return text;
}

std::optional<int64_t> ReadIntUnit(CDBBase& db, const char* sql, const CDBParams& values) {
    CDBUnit unit(db);
    if (!unit.Ok()) return std::nullopt;
    auto value = ReadInt(db, sql, values);
    unit.Finish(true);
    return value;
}

std::u16string Text(const CDBQuery& q, int column) {
    return QZ_Base::Utf8ToUnicode(q.GetStringField(column));
}

namespace {
std::mutex g_clockLock;
std::function<int64_t()> g_clock;
}  // namespace

void SetClock(std::function<int64_t()> now) {
    std::lock_guard<std::mutex> lock(g_clockLock);
    g_clock = std::move(now);
}

// The clock runs under the lock, so it must not call SetClock or NowSeconds itself. An empty
// function brings back the system time.
int64_t NowSeconds() {
    std::lock_guard<std::mutex> lock(g_clockLock);
    return g_clock ? g_clock() : static_cast<int64_t>(time(nullptr));
}

std::u16string TimeText(int64_t seconds) {
    return FormatTime(static_cast<time_t>(seconds));
}

std::u16string NowText() {
    return FormatTime(static_cast<time_t>(NowSeconds()));
}

// Keeps the order of first appearance: "(3, 1,3)" gives 3 and 1.
std::optional<std::vector<int64_t>> ParseIdList(const std::u16string& text, bool parens) {
    std::u16string body = Trim(text);
    std::vector<int64_t> ids;
    if (body.empty()) return ids;
    if (parens) {
        if (body.size() < 2 || body.front() != u'(' || body.back() != u')') return std::nullopt;
        body = Trim(body.substr(1, body.size() - 2));
        if (body.empty()) return ids;
    }
    size_t start = 0;
    while (true) {
        size_t comma = body.find(u',', start);
        auto id = ParseId(Trim(body.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start)));
        // One bad entry rejects the whole list, and so does an empty one, as in "1,,2" or "1,".
        if (!id) return std::nullopt;
        if (std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
        if (comma == std::u16string::npos) break;
        start = comma + 1;
    }
    return ids;
}

// The comma after the last id is required: KB_IDS cuts at each comma, and without one its
// recursion would never shorten the rest.
std::string IdArray(const std::vector<int64_t>& ids) {
    std::string text;
    for (int64_t id : ids) text += std::to_string(id) + ",";
    return text;
}

bool GetFileTimes(const std::u16string& path, std::u16string& created, std::u16string& written,
                  std::u16string& accessed) {
    std::string utf8 = QZ_Base::UnicodeToUtf8(path);
    struct statx sx {};
    if (statx(AT_FDCWD, utf8.c_str(), 0, STATX_MTIME | STATX_ATIME | STATX_BTIME, &sx) != 0) return false;
    if (!S_ISREG(sx.stx_mode)) return false;
    written = FormatTime(static_cast<time_t>(sx.stx_mtime.tv_sec));
    accessed = FormatTime(static_cast<time_t>(sx.stx_atime.tv_sec));
    // The mask tells whether the file system supplied a birth time; without that bit the field
    // means nothing.
    created = (sx.stx_mask & STATX_BTIME) ? FormatTime(static_cast<time_t>(sx.stx_btime.tv_sec)) : written;
    return true;
}

bool StartsWith(const std::u16string& text, const std::u16string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::u16string& text, const std::u16string& suffix) {
    // The size test must come first, or the subtraction would wrap and compare would throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::u16string ToLowerAscii(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

std::u16string Trim(const std::u16string& text) {
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000; };
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

// Only one trailing slash is dropped: "/a" gives ("a", "/"), while "//" and a name without any
// slash are refused.
bool SplitFolderPath(std::u16string path, std::u16string& name, std::u16string& parent) {
    if (path == u"/") {
        name = parent = u"/";
        return true;
    }
    if (EndsWith(path, u"/")) path.pop_back();
    size_t slash = path.rfind(u'/');
    if (slash == std::u16string::npos || slash + 1 == path.size()) return false;
    name = path.substr(slash + 1);
    parent = slash == 0 ? std::u16string(u"/") : path.substr(0, slash);
    return true;
}

std::u16string WithSlash(std::u16string path) {
    if (!EndsWith(path, u"/")) path.push_back(u'/');
    return path;
}

// Made once, on first use, and never deleted, so it stays usable while other statics are
// destroyed.
CAppLog& LibLog() {
    static CAppLog* log = [] {
        auto* made = new CAppLog;
        made->inilog("global");
        return made;
    }();
    return *log;
}

}  // namespace kbstore
