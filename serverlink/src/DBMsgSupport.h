#pragma once
// Helpers of the message side of the IM store: key binding, inserts that answer their
// own row id, local times, and the organisation lookups the history overview needs.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "qzbase/DBBase.h"
#include "srvlink/DBMsgRecords.h"
#include "srvlink/DBOrgRecords.h"

namespace srvlink::msg {

// An unsigned 32-bit column (the low 32 bits of the stored integer).
inline uint32_t U32Field(const CDBQuery& q, int column) { return static_cast<uint32_t>(q.GetIntField(column)); }

// A key as a statement value: a numeric key binds its id, a text key its text.
CDBValue KeyValue(const tagCmdPacketKey& key);

// Runs the body inside a transaction of this thread (or inside the one it already has open),
// so that no statement of another thread comes between its statements; commits when it
// answers true, else rolls back.
bool InTransaction(CDBBase& db, const std::function<bool()>& body);

// Runs one INSERT and reads the id of the row it inserted, in one transaction: inserts of other
// threads cannot come between.
bool InsertReturningId(CDBBase& db, const char* sql, const CDBParams& values, int64_t& rowid);

// Runs the update; when it changed no row, the insert, under the same hold of the connection.
bool UpdateOrInsert(CDBBase& db, const char* update, const CDBParams& updateValues, const char* insert,
                    const CDBParams& insertValues);

// "year-month-day hours:minutes:seconds" of the seconds since 1970, in local time.
std::string LocalDateTime(int64_t seconds);

// The tree-item image of a user: by sex (0 the first set) and presence.
uint32_t UserItemImage(const tagUserInfo& user);

// Users by id, read in batches, with the fields a user lookup reads (no department, no
// password); ids without a row are left out.
void ReadUsers(CDBBase& org, const std::vector<uint32_t>& ids, std::unordered_map<uint32_t, tagUserInfo>& out);

// Names by id from one table, read in batches: `table` and the two columns are the store's
// own constants, never outside text.
void ReadNames(CDBBase& db, const char* table, const char* idColumn, const char* nameColumn,
               const std::vector<uint32_t>& ids, std::unordered_map<uint32_t, std::string>& out);

// A LIKE pattern that matches the text anywhere, literally: %, _ and the escape character
// '\' of the text match only themselves (use with ESCAPE '\').
std::string ContainsPatternEscaped(const std::string& text);

}  // namespace srvlink::msg
