// Helpers of the message side of the IM store.
#include "DBMsgSupport.h"

#include <ctime>
#include <functional>
#include <mutex>

#include "DBLog.h"
#include "qzbase/QZText.h"
#include "srvlink/DBManager.h"

namespace srvlink::msg {

namespace {
// Values per statement of a batched read; the database takes at most 999.
const size_t kBatch = 500;

// For 3 this gives "?,?,?", and for 0 an empty string.
std::string Placeholders(size_t n) {
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
    return s;
}

// Puts the placeholders between head and tail, so head must end with an open "IN (" and tail must
// close it. 1200 ids make three statements, of 500, 500 and 200 values; no ids make none. A batch
// whose statement fails is passed over and the later ones are still read.
template <class Row>
void ReadBatched(CDBBase& db, const std::string& head, const std::string& tail, const std::vector<uint32_t>& ids,
                 Row row) {
    for (size_t begin = 0; begin < ids.size(); begin += kBatch) {
        size_t n = std::min(kBatch, ids.size() - begin);
        CDBParams values(ids.begin() + begin, ids.begin() + begin + n);
        std::string sql = head + Placeholders(n) + tail;
        CDBQuery q;
        if (!db.SelectSql(sql.c_str(), values, q)) continue;
        for (; !q.Eof(); q.NextRow()) row(q);
    }
}
}  // namespace

// The kind matters wherever values are compared by type as well as content, so reads and writes of
// a key column should both bind through here.
CDBValue KeyValue(const tagCmdPacketKey& key) {
    if (key.IsNumeric()) return CDBValue(key.id);
    return CDBValue(key.text);
}

bool InTransaction(CDBBase& db, const std::function<bool()>& body) {
    // A transaction holds the connection for this thread; when this thread already has one
    // open, that one holds it.
    bool own = db.Begin();
    // No transaction could be started and none is open, so the body isn't run at all.
    if (!own && !db.IsBeginTran()) return false;
    bool ok = body();
    // Only the call that began the transaction ends it. A nested call just passes its result on,
    // so the outer body must answer false itself if the inner failure is to undo the whole.
    if (own) {
        if (ok && !db.Commit()) ok = false;
        // Also reached after a failed commit, which may leave the transaction open and the
        // connection held.
        if (!ok && db.IsBeginTran()) db.Rollback();
    }
    return ok;
}

// last_insert_rowid() belongs to the connection, not to a statement, so another insert in between
// would change the answer. Use rowid only when the call returns true.
bool InsertReturningId(CDBBase& db, const char* sql, const CDBParams& values, int64_t& rowid) {
    rowid = 0;
    return InTransaction(db, [&] {
        CDBQuery q;
        if (!db.ExecuteSql(sql, values) || !db.SelectSql("SELECT last_insert_rowid();", q) || q.Eof()) return false;
        rowid = static_cast<int64_t>(q.GetFloatField(0));  // exact below 2^53
        return true;
    });
}

// SQLite counts the rows an update matches, even when the new values equal the old ones, so
// writing the same data twice doesn't insert a second row.
bool UpdateOrInsert(CDBBase& db, const char* update, const CDBParams& updateValues, const char* insert,
                    const CDBParams& insertValues) {
    return InTransaction(db, [&] {
        int changes = 0;
        if (!db.ExecuteSql(update, updateValues, false, &changes)) return false;
        return changes > 0 || db.ExecuteSql(insert, insertValues);
    });
}

// localtime_r fills the local struct, so threads don't share a buffer. A four-digit year gives 19
// characters, well within the 32.
std::string LocalDateTime(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Images come in pairs, the second for a non-zero sex: status 3 gives 6 or 7, status 10 gives 21
// or 22. Any status not listed shares the pair 0 and 1.
uint32_t UserItemImage(const tagUserInfo& user) {
    uint32_t girl = user.sex ? 1 : 0;
    switch (user.status) {
    case 1: return 2 + girl;
    case 2: return 4 + girl;
    case 3: return 6 + girl;
    case 4: return 8 + girl;
    case 10: return 21 + girl;
    case 20: return 23 + girl;
    default: return girl;
    }
}

namespace {
// ReadUserColumns reads these by position, 0 for userid to 19 for role. A column added anywhere
// but at the end shifts the indices after it.
const char kUserColumns[] =
    "userid, account, realname, sex, telephone, mobile, email, position, picture, signature, userkey, domainid, "
    "updatetime, status, state, birthday, shortno, nativeplace, homepage, role";
}  // namespace

namespace {
// A row of kUserColumns, by position.
void ReadUserColumns(const CDBQuery& q, tagUserInfo& user) {
    auto u8 = [&](int c) { return static_cast<uint8_t>(q.GetIntField(c)); };
    user.userid = U32Field(q, 0);
    user.account = q.GetStringField(1);
    user.realname = q.GetStringField(2);
    user.sex = u8(3);
    user.telephone = q.GetStringField(4);
    user.mobile = q.GetStringField(5);
    user.email = q.GetStringField(6);
    user.position = q.GetStringField(7);
    user.picture = q.GetStringField(8);
    user.signature = q.GetStringField(9);
    user.userkey = q.GetStringField(10);
    user.domain = q.GetStringField(11);
    user.updatetime = U32Field(q, 12);
    user.status = u8(13);
    user.state = u8(14);
    user.birthday = U32Field(q, 15);
    user.shortno = q.GetStringField(16);
    user.nativeplace = q.GetStringField(17);
    user.homepage = q.GetStringField(18);
    user.role = u8(19);
}
}  // namespace

// Writes into out by userid: an entry already there is overwritten, and entries for other ids
// stay.
void ReadUsers(CDBBase& org, const std::vector<uint32_t>& ids, std::unordered_map<uint32_t, tagUserInfo>& out) {
    std::string head = std::string("SELECT ") + kUserColumns + " FROM user_info WHERE userid IN (";
    ReadBatched(org, head, ");", ids, [&](const CDBQuery& q) { ReadUserColumns(q, out[U32Field(q, 0)]); });
}

void ReadNames(CDBBase& db, const char* table, const char* idColumn, const char* nameColumn,
               const std::vector<uint32_t>& ids, std::unordered_map<uint32_t, std::string>& out) {
    // Table and column names can't be bound as statement values, so they become part of the SQL
    // text; the ids are bound.
    std::string head = std::string("SELECT ") + idColumn + ", " + nameColumn + " FROM " + table + " WHERE " +
                       idColumn + " IN (";
    ReadBatched(db, head, ");", ids, [&](const CDBQuery& q) {
        out[U32Field(q, 0)] = q.GetStringField(1);
    });
}

// The text 50%_a becomes %50\%\_a%. An empty text gives %%, which matches any text.
std::string ContainsPatternEscaped(const std::string& text) {
    std::string p = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') p += '\\';
        p += c;
    }
    p += '%';
    return p;
}

}  // namespace srvlink::msg

// ---- records ----

std::string tagCmdPacketKey::ToStored() const { return IsNumeric() ? std::to_string(id) : text; }

// Only text that ToStored would write back unchanged becomes a numeric key. "123" turns into the
// id 123, while "0123" stays text because the number would lose its zero. "4294967295" is the
// largest id and "4294967296" stays text. Empty text and "0" both give the default key.
tagCmdPacketKey tagCmdPacketKey::FromStored(const std::string& stored) {
    if (stored.empty() || stored == "0") return tagCmdPacketKey();
    if (stored.size() > 10 || stored[0] == '0') return tagCmdPacketKey(stored);
    // At most 10 digits arrive here, so the sum can't overflow 64 bits before the range check.
    uint64_t value = 0;
    for (char c : stored) {
        if (c < '0' || c > '9') return tagCmdPacketKey(stored);
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFull) return tagCmdPacketKey(stored);
    return tagCmdPacketKey(static_cast<uint32_t>(value));
}

namespace {
// The default font name in the ANSI code page, converted once.
const std::string& DefaultFontFace() {
    // A function-local static is initialised once even when several threads arrive together, and
    // the reference stays valid for later callers.
    static const std::string face = QZ_Base::Utf8ToAnsi("\xE5\xAE\x8B\xE4\xBD\x93");
    return face;
}
}  // namespace

tagMSG_DBITEM::tagMSG_DBITEM() : fontface(DefaultFontFace()) {}

// ---- host services ----

namespace {
// Guards g_resolver, which is one for the whole process and not kept per manager.
std::mutex g_resolverLock;
CDBManager::TextResolver g_resolver;
}  // namespace

void CDBManager::SetTextResolver(TextResolver resolver) {
    std::lock_guard<std::mutex> lock(g_resolverLock);
    g_resolver = std::move(resolver);
}

std::string CDBManager::ResolveText(const std::string& key, const char* fallback) {
    // Copied under the lock and called outside it, so a slow resolver doesn't block others and one
    // that sets a new resolver doesn't deadlock.
    TextResolver resolver;
    {
        std::lock_guard<std::mutex> lock(g_resolverLock);
        resolver = g_resolver;
    }
    if (resolver) {
        std::string text = resolver(key);
        // The language answers the key itself for a text it lacks.
        if (!text.empty() && text != key) return text;
    }
    // Becomes a std::string, so fallback must not be null.
    return fallback;
}

void CDBManager::SetClock(Clock clock) {
    std::lock_guard<std::mutex> lock(m_clockLock);
    m_clock = std::move(clock);
}

// Seconds since 1970, from the clock that was set or else the system's. The clock is copied first,
// so it runs without m_clockLock held.
int64_t CDBManager::Now() {
    Clock clock;
    {
        std::lock_guard<std::mutex> lock(m_clockLock);
        clock = m_clock;
    }
    return clock ? clock() : static_cast<int64_t>(std::time(nullptr));
}
