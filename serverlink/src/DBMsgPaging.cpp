/*
 * Answers paged reads of res_msg by turning a row offset into a uid bound plus a short skip.
 * ReadPage asks Locate for that bound, Locate lets Learn extend the remembered uids of the
 * condition, and the page is then read by a statement of its own. The remembered entries are
 * shared between threads under m_lock, while deletions announce themselves through two atomic
 * counters. When no bound can be had, the same statement runs with the plain offset.
 */
#include "DBMsgPaging.h"

namespace srvlink::msg {

namespace {
// The kind digit keeps the integer 5 and the text "5" apart, since both would otherwise add the
// same characters to the key.
std::string CacheKey(const std::string& where, const CDBParams& values) {
    std::string key = where;
    for (const CDBValue& v : values) {
        key += '\x1f';
        key += static_cast<char>('0' + v.GetKind());
        key += v.GetKind() == CDBValue::Integer ? std::to_string(v.GetInt()) : v.GetBytes();
    }
    return key;
}
}  // namespace

// Resumes after entry.lastUid, so a repeated call reads only newer rows. A fresh entry holds
// INT64_MIN there and reads them all.
bool MsgPageIndex::Learn(CDBBase& db, const std::string& where, const CDBParams& values, Entry& entry) {
    std::string sql = "SELECT uid FROM res_msg WHERE (" + where + ") AND uid > ? ORDER BY uid;";
    CDBParams v = values;
    v.emplace_back(static_cast<long long>(entry.lastUid));
    CDBQuery q;
    if (!db.SelectSql(sql.c_str(), v, q)) return false;
    for (; !q.Eof(); q.NextRow()) {
        int64_t uid = static_cast<int64_t>(q.GetFloatField(0));
        // Tested before the count goes up, so rows 0, 64, 128 and so on become anchors and
        // anchors[i] is the uid of row i * kStride.
        if (entry.rows % kStride == 0) entry.anchors.push_back(uid);
        ++entry.rows;
        entry.lastUid = uid;
    }
    return true;
}

bool MsgPageIndex::Locate(CDBBase& db, const std::string& where, const CDBParams& values, int64_t offset,
                          int64_t& fromUid, bool& inclusive, int64_t& skip) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_deleting.load() > 0) return false;
    const uint64_t generation = m_generation.load();
    const std::string key = CacheKey(where, values);
    Entry& entry = m_entries[key];
    // A deletion shifts the row numbers behind the anchors, so an entry of an older generation
    // starts again from nothing.
    if (entry.generation != generation) entry = Entry{{}, 0, INT64_MIN, generation, 0};
    // The counters are read again because a deletion may have begun while Learn was reading; what
    // it learnt then can't be relied on and is dropped.
    if (!Learn(db, where, values, entry) || m_deleting.load() > 0 || m_generation.load() != generation) {
        m_entries.erase(key);
        return false;
    }
    entry.used = ++m_tick;
    // With 200 rows learnt, offset 130 gives anchor 2 (row 128), inclusive, and skip 2. Offset 200
    // starts after lastUid with skip 0.
    if (offset < entry.rows) {
        size_t i = static_cast<size_t>(offset / kStride);
        fromUid = entry.anchors[i];
        inclusive = true;
        skip = offset - static_cast<int64_t>(i) * kStride;
    } else {
        fromUid = entry.lastUid;
        inclusive = false;
        skip = offset - entry.rows;
    }
    // The entry just used carries the highest tick, so it isn't the one evicted.
    while (m_entries.size() > kMaxConditions) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.used < oldest->second.used) oldest = it;
        m_entries.erase(oldest);
    }
    return true;
}

bool MsgPageIndex::ReadPage(CDBBase& db, const std::string& columns, const std::string& where,
                            const CDBParams& values, int64_t offset, int64_t count, CDBQuery& rows) {
    int64_t fromUid = 0;
    int64_t skip = offset;
    bool inclusive = false;
    CDBParams v = values;
    std::string sql = "SELECT " + columns + " FROM res_msg WHERE (" + where + ")";
    if (Locate(db, where, values, offset, fromUid, inclusive, skip)) {
        sql += inclusive ? " AND uid >= ?" : " AND uid > ?";
        v.emplace_back(static_cast<long long>(fromUid));
    }
    sql += " ORDER BY uid LIMIT ? OFFSET ?;";
    v.emplace_back(static_cast<long long>(count));
    v.emplace_back(static_cast<long long>(skip));
    return db.SelectSql(sql.c_str(), v, rows);
}

}  // namespace srvlink::msg
