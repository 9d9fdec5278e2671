// Recent conversations: the list in memory and the table RecentList, changed together under
// the list's lock.
#include "DBLog.h"
#include "DBMsgSupport.h"
#include "srvlink/DBManager.h"

using namespace srvlink;
using namespace srvlink::msg;

namespace {
// Also the count that SetRecentContactCount falls back to when it refuses a value.
const int kDefaultRecentCount = 25;
const int kMaxRecentCount = 50;

// The type an entry is recorded under: 1, 4 and 5 as 1, the others as they are; 0 for a
// department broadcast (6), which is not recorded.
const char kUpdateRecent[] = "UPDATE RecentList SET datetime = ? WHERE Toid = ? AND type = ?;";
const char kInsertRecent[] = "INSERT INTO RecentList(Toid, type, datetime) VALUES(?, ?, ?);";

// The answer 0 makes UpdateRecentList and RecentLineJob return before they touch the list or the
// table.
uint32_t RecordedType(unsigned long type) {
    switch (type) {
    case RES_MSG_SINGLE:
    case RES_MSG_MOBILE:
    case RES_MSG_PERSON: return RES_MSG_SINGLE;
    case RES_MSG_DEPART_BROAD: return 0;
    default: return static_cast<uint32_t>(type);
    }
}

// The type of an entry read back.
uint32_t ReadBackType(uint32_t type) {
    return (type == RES_MSG_SINGLE || type == RES_MSG_MOBILE || type == RES_MSG_PERSON ||
            type == RES_MSG_DEPART_BROAD)
               ? static_cast<uint32_t>(RES_MSG_SINGLE)
               : type;
}

// Conversations rebuilt from the history, as recording them would have listed them.
const char kFromHistory[] =
    "SELECT partner, type, MAX(datetime) AS newest FROM ("
    "SELECT CAST(CASE WHEN toid = ? THEN fromid ELSE toid END AS TEXT) AS partner, "
    "CASE WHEN type IN (1, 4, 5) THEN 1 ELSE type END AS type, datetime FROM res_msg WHERE type <> 6) "
    "WHERE partner <> ? GROUP BY partner, type ORDER BY newest DESC LIMIT ?;";
// Sorting the datetime text sorts by time, because LocalDateTime writes fixed-width fields from
// the year down to the second.
const char kFromTable[] = "SELECT Toid, type, datetime FROM RecentList ORDER BY datetime DESC LIMIT ?;";

// Key and type together identify an entry, so one key may be listed under several types. The
// caller must hold m_csRecent for as long as it uses the iterator.
std::list<tagRecentContact>::iterator FindEntry(std::list<tagRecentContact>& list, const tagCmdPacketKey& key,
                                                uint32_t type) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->type == type && it->key == key) return it;
    return list.end();
}
}  // namespace

// Takes 1 to 50; 0 or 51 sets 25 and answers false. The list itself isn't resized here:
// UpdateShowRecentList does that.
bool CDBManager::SetRecentContactCount(int count) {
    CAutoLock lock(&m_csRecent);
    bool taken = count >= 1 && count <= kMaxRecentCount;
    m_nRecentContactCount = taken ? count : kDefaultRecentCount;
    return taken;
}

int CDBManager::GetRecentContactCount() {
    CAutoLock lock(&m_csRecent);
    return m_nRecentContactCount;
}

// Hands out a copy, so the caller can walk it without the lock while other threads change the
// list.
std::list<tagRecentContact> CDBManager::GetRecentContactList() {
    CAutoLock lock(&m_csRecent);
    return m_listRecentContact;
}

// GetRecentContact takes m_csRecent again while it is held here, so the lock has to be re-entrant.
void CDBManager::ReloadRecentContact() {
    CAutoLock lock(&m_csRecent);
    std::list<tagRecentContact> fresh;
    GetRecentContact(fresh);
    m_listRecentContact.swap(fresh);
}

// Fits the list to the current count. With a count of 25, a list of 30 loses its last 5 entries,
// the oldest by position, while a list of 10 is read again because the database may hold more.
bool CDBManager::UpdateShowRecentList() {
    CAutoLock lock(&m_csRecent);
    const size_t limit = static_cast<size_t>(m_nRecentContactCount);
    if (m_listRecentContact.size() < limit)
        ReloadRecentContact();
    else
        while (m_listRecentContact.size() > limit) m_listRecentContact.pop_back();
    return true;
}

bool CDBManager::GetRecentContact(std::list<tagRecentContact>& out) {
    out.clear();
    // Held throughout, so that a rebuilt table is not written twice.
    CAutoLock lock(&m_csRecent);
    const int limit = m_nRecentContactCount;
    const bool rebuild = ProDB().IsTableEmpty("RecentList");
    // From the history, the partner is the sender of a message addressed to the local user, else
    // the addressee. For local user 7, messages from 9 to 7 and from 7 to 9 both count for partner
    // 9, and the second bound id drops messages of 7 to itself.
    const char* sql = rebuild ? kFromHistory : kFromTable;
    StoreLog().debug("GetRecentContact(%s) begin", sql);
    CDBParams values;
    if (rebuild) values = {std::to_string(GetLocalUserID()), std::to_string(GetLocalUserID()), limit};
    else values = {limit};
    CDBQuery q;
    if (ProDB().SelectSql(sql, values, q)) {
        for (; !q.Eof(); q.NextRow()) {
            tagRecentContact entry;
            entry.key = tagCmdPacketKey::FromStored(q.GetStringField(0));
            entry.type = ReadBackType(U32Field(q, 1));
            entry.datetime = q.GetStringField(2);
            out.push_back(std::move(entry));
        }
    }
    // Ends the read before the loop below writes through the same database.
    q.Free();
    // Stores the rebuilt entries with their own times, so they keep their order when read back.
    // Once a row is stored, the next call reads the table instead of the history.
    if (rebuild)
        for (const tagRecentContact& entry : out) UpdateDataToRecentList(entry.key, entry.type, entry.datetime);
    StoreLog().debug("GetRecentContact end");
    // An empty result and a failed statement give the same answer.
    return !out.empty();
}

bool CDBManager::UpdateRecentList(tagCmdPacketKey key, unsigned long type, std::string datetime) {
    const uint32_t recorded = RecordedType(type);
    if (!recorded) return false;
    CAutoLock lock(&m_csRecent);
    // Filled in before both steps, so the table and the list carry the same time.
    if (datetime.empty()) datetime = LocalDateTime(Now());
    // The list follows the table: a failed write leaves both as they were.
    if (!UpdateDataToRecentList(key, recorded, datetime)) return false;
    MoveRecentToTop(key, recorded, datetime);
    return true;
}

// Changes only the list in memory. The old entry goes first, so a conversation appears once per
// type. One entry is added, so dropping one from the back is enough to keep a full list at its
// count.
void CDBManager::MoveRecentToTop(const tagCmdPacketKey& key, uint32_t recorded, const std::string& datetime) {
    CAutoLock lock(&m_csRecent);
    auto old = FindEntry(m_listRecentContact, key, recorded);
    if (old != m_listRecentContact.end()) m_listRecentContact.erase(old);
    m_listRecentContact.push_front({key, recorded, datetime});
    if (m_listRecentContact.size() > static_cast<size_t>(m_nRecentContactCount)) m_listRecentContact.pop_back();
}

// Moves the entry up in memory at once and leaves the table write to the returned job, which runs
// on the connection it is given. The job holds copies of its values, so it can outlive this call,
// and it writes the time fixed here, not the time it runs. For a type that isn't recorded the
// returned function is empty, so test it before calling.
std::function<bool(CDBBase&)> CDBManager::RecentLineJob(const tagCmdPacketKey& key, unsigned long type,
                                                        std::string datetime) {
    const uint32_t recorded = RecordedType(type);
    if (!recorded) return {};
    if (datetime.empty()) datetime = LocalDateTime(Now());
    MoveRecentToTop(key, recorded, datetime);
    return [key, recorded, datetime](CDBBase& db) {
        return UpdateOrInsert(db, kUpdateRecent, {datetime, KeyValue(key), recorded}, kInsertRecent,
                              {KeyValue(key), recorded, datetime});
    };
}

// The type is compared as given, so pass the recorded one: 1 for a conversation of type 4 or 5.
// The table is changed first, and false can also mean that the row is gone but the list had no
// such entry.
bool CDBManager::RemoveRecentList(tagCmdPacketKey key, unsigned long type) {
    CAutoLock lock(&m_csRecent);
    if (!RemoveDataToRecentList(key, type)) return false;
    auto it = FindEntry(m_listRecentContact, key, static_cast<uint32_t>(type));
    if (it == m_listRecentContact.end()) return false;
    m_listRecentContact.erase(it);
    return true;
}

// Writes the table only and stores the type as given; UpdateRecentList maps it beforehand.
bool CDBManager::UpdateDataToRecentList(tagCmdPacketKey key, unsigned long type, std::string datetime) {
    CAutoLock lock(&m_csRecent);
    if (datetime.empty()) datetime = LocalDateTime(Now());
    return UpdateOrInsert(ProDB(), kUpdateRecent, {datetime, KeyValue(key), type}, kInsertRecent,
                          {KeyValue(key), type, datetime});
}

bool CDBManager::RemoveDataToRecentList(tagCmdPacketKey key, unsigned long type) {
    CAutoLock lock(&m_csRecent);
    return ProDB().ExecuteSql("DELETE FROM RecentList WHERE Toid = ? AND type = ?;", {KeyValue(key), type});
}
