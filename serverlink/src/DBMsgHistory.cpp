// The message history: storing lines, paging a conversation, counts, the overview of
// conversations with their names and pictures, deletions.
#include <unordered_map>
#include <unordered_set>

#include "DBLog.h"
#include "DBMsgPaging.h"
#include "DBMsgSupport.h"
#include "srvlink/DBManager.h"

using namespace srvlink;
using namespace srvlink::msg;

namespace {

// ReadItem reads these columns by position, so the order here and the indexes there must change
// together. The page list repeats the same nine columns and adds the two names at 9 and 10.
const char kItemColumns[] = "uid, fromid, toid, datetime, message, fontface, fontsize, fontcolor, fontflag";
const char kPageColumns[] =
    "uid, fromid, toid, datetime, message, fontface, fontsize, fontcolor, fontflag, fromname, topictitle";

// Pass withNames only for rows selected with kPageColumns, since columns 9 and 10 are not in the
// shorter list. Without it, fromname and topictitle keep what the item already held.
void ReadItem(const CDBQuery& q, tagMSG_DBITEM& item, bool withNames) {
    item.uid = U32Field(q, 0);
    // The sender keeps its whole key, while of the recipient only the id is stored in the item.
    item.from = tagCmdPacketKey::FromStored(q.GetStringField(1));
    item.toid = tagCmdPacketKey::FromStored(q.GetStringField(2)).id;
    item.datetime = q.GetStringField(3);
    item.message = q.GetStringField(4);
    item.fontface = q.GetStringField(5);
    item.fontsize = U32Field(q, 6);
    item.fontcolor = U32Field(q, 7);
    item.fontflag = U32Field(q, 8);
    if (withNames) {
        item.fromname = q.GetStringField(9);
        item.topictitle = q.GetStringField(10);
    }
}

// Appends every row; true when there was one.
bool AppendItems(CDBQuery& q, bool withNames, std::list<tagMSG_DBITEM>& out) {
    bool any = false;
    for (; !q.Eof(); q.NextRow()) {
        tagMSG_DBITEM item;
        ReadItem(q, item, withNames);
        out.push_back(std::move(item));
        any = true;
    }
    return any;
}

// A WHERE text and the values for its placeholders. The values are bound by position, so each
// piece added to the text needs its values appended in the same order.
struct Condition {
    std::string where;
    CDBParams values;
};

// The rows of one conversation between the two datetimes; false for a type without any.
bool ConversationCondition(const tagCmdPacketKey& key, uint32_t type, uint32_t me, const std::string& from,
                           const std::string& to, Condition& c) {
    switch (type) {
    case RES_MSG_GROUP:
    case RES_MSG_TEMPGROUP:
        // A group line is addressed to the group, whoever sent it, so the recipient alone
        // identifies the conversation.
        c.where = "toid = ? AND type = ?";
        c.values = {KeyValue(key), type};
        break;
    case RES_MSG_SINGLE:
    case RES_MSG_MOBILE:
    case RES_MSG_PERSON:
    case RES_MSG_DEPART_BROAD:
        // With oneself: the lines both from and to the signed-in user.
        if (key.IsNumeric() && key.id == me)
            c.where = "fromid = ? AND toid = ? AND type = ?";
        else
            c.where = "(fromid = ? OR toid = ?) AND type = ?";
        c.values = {KeyValue(key), KeyValue(key), type};
        break;
    case RES_MSG_SYSTEM:
        c.where = "type = ?";
        // For system messages the key is no partner: its id is the message type itself.
        c.values = {key.id};
        break;
    default:
        return false;
    }
    // Added after the switch so that the two dates are the last placeholders in every case. Both
    // ends are included.
    c.where += " AND datetime >= ? AND datetime <= ?";
    c.values.emplace_back(from);
    c.values.emplace_back(to);
    return true;
}

// A byte-wise search, so it is case-sensitive. Callers test for an empty keyword first.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A range test, which relies on the system types having consecutive values from user to mail. The
// delete methods use it to check an id before treating it as a type.
bool IsSystemType(uint32_t type) { return type >= RES_MSG_SYS_USER && type <= RES_MSG_SYS_MAIL; }

struct SystemName {
    uint32_t type;
    const char* key;
    const char* fallback;
};
// The order of this table is also the order in which the overview lists the system kinds.
const SystemName kSystemNames[] = {
    {RES_MSG_SYS_USER, "history.sysmsg.user", "\xE7\x94\xA8\xE6\x88\xB7\xE6\xB6\x88\xE6\x81\xAF"},     // 用户消息
    {RES_MSG_SYS_BROAD, "history.sysmsg.broadcast", "\xE7\xB3\xBB\xE7\xBB\x9F\xE5\xB9\xBF\xE6\x92\xAD"},  // 系统广播
    {RES_MSG_SYS_TODO, "history.sysmsg.todo", "\xE5\xBE\x85\xE5\x8A\x9E\xE6\xB6\x88\xE6\x81\xAF"},     // 待办消息
    {RES_MSG_SYS_TOREAD, "history.sysmsg.toread", "\xE5\xBE\x85\xE9\x98\x85\xE6\xB6\x88\xE6\x81\xAF"},  // 待阅消息
    {RES_MSG_SYS_MAIL, "history.sysmsg.mail", "\xE9\x82\xAE\xE4\xBB\xB6\xE6\xB6\x88\xE6\x81\xAF"},     // 邮件消息
};

// Tree-item images of the overview.
const uint32_t kImageUnknownNumber = 0;
const uint32_t kImageGroup = 10;
const uint32_t kImageDepartment = 12;
const uint32_t kImageSystem = 19;

}  // namespace

// The index is created on first use. call_once makes concurrent first callers share one instance,
// so page reads and deletes work against the same index.
srvlink::msg::MsgPageIndex& CDBManager::PageIndex() {
    std::call_once(m_pageIndexOnce, [this] { m_pageIndex = std::make_shared<MsgPageIndex>(); });
    return *m_pageIndex;
}

// Returns an empty string for a type that is not in the table.
std::string CDBManager::GetSystemMsgName(uint32_t type) {
    for (const SystemName& n : kSystemNames)
        if (n.type == type) return ResolveText(n.key, n.fallback);
    return std::string();
}

// ---- storing ----

uint32_t CDBManager::InsertMessage(const std::string* fromname, const std::string* topictitle,
                                   const tagCmdPacketKey& from, const tagCmdPacketKey& to,
                                   const std::string& datetime, const std::string& message, unsigned long type,
                                   const std::string& fontface, unsigned fontsize, unsigned fontcolor,
                                   unsigned fontflag, bool wantUid) {
    // Zero is returned here, after a failed insert, and also for each line written without
    // wantUid. Only a caller that asked for the uid can read 0 as a failure.
    if (!m_ProDB.IsOpen()) return 0;
    const uint32_t me = GetLocalUserID();
    // The partner is the other side of the conversation, under which the recent list keeps its
    // row. With user 7 signed in, a line from 12 to 7 and one from 7 to 12 both give 12; a line to
    // group 300 gives 300.
    const tagCmdPacketKey& partner = (to.IsNumeric() && to.id == me) ? from : to;
    std::string sql =
        "INSERT INTO res_msg(fromid, toid, datetime, message, fontface, fontsize, fontcolor, fontflag, type";
    CDBParams values = {KeyValue(from), KeyValue(to), datetime, message, fontface, fontsize, fontcolor, fontflag,
                        type};
    // The two names are stored only when both are given. The column list has topictitle before
    // fromname, the reverse of the parameters, and the values follow the column list.
    if (fromname && topictitle) {
        sql += ", topictitle, fromname) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
        values.emplace_back(*topictitle);
        values.emplace_back(*fromname);
    } else {
        sql += ") VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?);";
    }
    if (!wantUid) {
        // The line and its recent-list row go to the writer, committed with the lines beside it.
        auto recent = RecentLineJob(partner, type, datetime);
        // The job owns its SQL and values through the moves, because it may run after this method
        // has returned. A failure on the recent-list row is logged but does not hold back the
        // message itself.
        auto line = [sql = std::move(sql), values = std::move(values), recent](CDBBase& db) {
            if (recent && !recent(db)) StoreLog().error("InsertMessage: the recent list row was not written");
            return db.ExecuteSql(sql.c_str(), values);
        };
        // When the queue does not take the job, it runs at once on this thread's call, so the line
        // is still attempted. The job is passed as an lvalue and therefore remains usable here.
        if (!QueueMsgWrite(line)) line(ProDB());
        return 0;
    }
    // A caller that wants the uid cannot wait for the queue, so both writes are made directly, the
    // recent-list row first.
    UpdateRecentList(partner, type, datetime);
    int64_t uid = 0;
    if (!InsertReturningId(ProDB(), sql.c_str(), values, uid)) return 0;
    return static_cast<uint32_t>(uid);
}

// Passing null for both names makes InsertMessage leave those columns out of the statement, which
// differs from storing empty strings.
uint32_t CDBManager::InsertMsgItem(tagCmdPacketKey from, tagCmdPacketKey to, const std::string& datetime,
                                   const std::string& message, unsigned long type, std::string fontface,
                                   unsigned fontsize, unsigned fontcolor, unsigned fontflag, bool wantUid) {
    return InsertMessage(nullptr, nullptr, from, to, datetime, message, type, fontface, fontsize, fontcolor,
                         fontflag, wantUid);
}

uint32_t CDBManager::InsertMsgItemEx(std::string fromname, std::string topictitle, tagCmdPacketKey from,
                                     tagCmdPacketKey to, const std::string& datetime, const std::string& message,
                                     unsigned long type, std::string fontface, unsigned fontsize,
                                     unsigned fontcolor, unsigned fontflag, bool wantUid) {
    return InsertMessage(&fromname, &topictitle, from, to, datetime, message, type, fontface, fontsize, fontcolor,
                         fontflag, wantUid);
}

// ---- reading ----

bool CDBManager::SelectMsgItem(tagCmdPacketKey key, RES_MSG_TYPE type, std::string from, std::string to, int page,
                               int pageSize, std::list<tagMSG_DBITEM>& out) {
    // Pages count from 1. The rows are appended to the list, and an empty page returns false just
    // as a failed read does.
    if (page < 1 || pageSize < 1) return false;
    Condition c;
    if (!ConversationCondition(key, type, GetLocalUserID(), from, to, c)) return false;
    // Widened before the multiplication so that a high page number does not overflow int. Page 3
    // with 20 rows a page skips (3 - 1) * 20 = 40 rows.
    const int64_t offset = static_cast<int64_t>(page - 1) * pageSize;
    CDBQuery q;
    if (!PageIndex().ReadPage(ProDB(), kPageColumns, c.where, c.values, offset, pageSize, q)) return false;
    return AppendItems(q, true, out);
}

// Uses the same condition as SelectMsgItem, so the count matches the pages that method returns for
// the same arguments. On failure the page count stays 1, and mobile conversations are refused here
// although they can be paged.
bool CDBManager::SelectMsgItemCount(tagCmdPacketKey key, RES_MSG_TYPE type, std::string from, std::string to,
                                    int pageSize, int& pages) {
    pages = 1;
    if (pageSize < 1 || type == RES_MSG_MOBILE) return false;
    Condition c;
    if (!ConversationCondition(key, type, GetLocalUserID(), from, to, c)) return false;
    std::string sql = "SELECT COUNT(*) FROM res_msg WHERE " + c.where + ";";
    CDBQuery q;
    if (!ProDB().SelectSql(sql.c_str(), c.values, q) || q.Eof()) return false;
    const int64_t rows = static_cast<int64_t>(q.GetFloatField(0));
    // Rounds up: 41 rows at 20 a page give (41 + 19) / 20 = 3 pages, and 40 rows give 2. No rows
    // give 0 pages with a true result.
    pages = static_cast<int>((rows + pageSize - 1) / pageSize);
    return true;
}

// The item is touched only when the row exists, and its two name fields are not filled.
bool CDBManager::SelectMsgItem(unsigned long uid, tagMSG_DBITEM& item) {
    std::string sql = std::string("SELECT ") + kItemColumns + " FROM res_msg WHERE uid = ?;";
    CDBQuery q;
    if (!ProDB().SelectSql(sql.c_str(), {uid}, q) || q.Eof()) return false;
    ReadItem(q, item, false);
    return true;
}

// Reads a group forward from a known line: passing the last uid received continues where the
// previous call stopped. The bound is exclusive, so that line is not repeated. False covers both a
// failed read and nothing newer.
bool CDBManager::SelectMsgItemGroup(unsigned long toid, unsigned long afterUid, unsigned long count,
                                    std::list<tagMSG_DBITEM>& out) {
    std::string sql = std::string("SELECT ") + kItemColumns +
                      " FROM res_msg WHERE toid = ? AND type = 2 AND uid > ? ORDER BY uid LIMIT ?;";
    CDBQuery q;
    if (!ProDB().SelectSql(sql.c_str(), {toid, afterUid, count}, q)) return false;
    return AppendItems(q, false, out);
}

// The last line is the one with the highest uid, not the one with the latest datetime. The output
// is cleared first, so it is empty whenever false is returned.
bool CDBManager::GetLastMsgTime(tagCmdPacketKey key, RES_MSG_TYPE type, std::string& datetime) {
    datetime.clear();
    CDBQuery q;
    if (!ProDB().SelectSql("SELECT datetime FROM res_msg WHERE (fromid = ? OR toid = ?) AND type = ? "
                           "ORDER BY uid DESC LIMIT 1;",
                           {KeyValue(key), KeyValue(key), static_cast<int>(type)}, q) ||
        q.Eof())
        return false;
    datetime = q.GetStringField(0);
    return true;
}

// The type is both input and output: a lookup happens only when it comes in as RES_MSG_ALL, and
// otherwise it is left alone and false is returned. The answer is the type of the line with the
// lowest uid sent to this id.
bool CDBManager::GetMsgTypeByKey(RES_MSG_TYPE& type, tagCmdPacketKey key) {
    if (type != RES_MSG_ALL) return false;
    CDBQuery q;
    if (!ProDB().SelectSql("SELECT type FROM res_msg WHERE toid = ? ORDER BY uid LIMIT 1;", {key.id}, q)) {
        // The caller gets a usable type even when the lookup fails, but the false result tells it
        // apart from one that was found. An id without lines is treated the same way below.
        type = RES_MSG_SINGLE;
        return false;
    }
    if (q.Eof()) {
        type = RES_MSG_SINGLE;
        return false;
    }
    type = static_cast<RES_MSG_TYPE>(q.GetIntField(0));
    return true;
}

// ---- overview ----

namespace {

// One partner and type pair from the grouped query, copied out so that names can be looked up
// after the query is closed.
struct OverviewRow {
    std::string partner;
    uint32_t type = 0;
    std::string newest;
    uint32_t count = 0;
    std::string topictitle;
};

// The message text as a search pattern: its wildcards keep their meaning.
void AddMessageFilter(const tagMSG_QUERY& query, std::string& where, CDBParams& values) {
    if (query.messagekey.empty()) return;
    where += " AND message LIKE ?";
    // A search for a%b becomes %a%b%, which finds an a followed anywhere later by a b. The
    // selective delete escapes the text instead, so the two can match different lines.
    values.emplace_back("%" + query.messagekey + "%");
}

// The message text and each date that is set.
void AddOverviewFilter(const tagMSG_QUERY& query, std::string& where, CDBParams& values) {
    // Appends placeholders and values in step, so a caller must add its own earlier conditions
    // first and its later ones afterwards.
    AddMessageFilter(query, where, values);
    if (!query.datetimefrom.empty()) {
        where += " AND datetime >= ?";
        values.emplace_back(query.datetimefrom);
    }
    if (!query.datetimeto.empty()) {
        where += " AND datetime <= ?";
        values.emplace_back(query.datetimeto);
    }
}

std::vector<uint32_t> Ids(const std::unordered_set<uint32_t>& set) {
    return std::vector<uint32_t>(set.begin(), set.end());
}

}  // namespace

bool CDBManager::GetMsgShowItemList(RES_MSG_TYPE type, tagMSG_QUERY query, std::list<tagMSG_SHOW>& out) {
    out.clear();
    // Refers into the by-value query parameter, which lives until the method returns.
    const std::string& keyword = query.namekey;

    if (type == RES_MSG_SYSTEM) {
        // The literals must cover the same types as kSystemNames: a type outside the table would
        // be counted by the query but never listed.
        std::string where = "type >= 8 AND type <= 12";
        CDBParams values;
        AddOverviewFilter(query, where, values);
        std::string sql = "SELECT type, MAX(datetime), COUNT(*) FROM res_msg WHERE " + where + " GROUP BY type;";
        CDBQuery q;
        if (!ProDB().SelectSql(sql.c_str(), values, q)) return false;
        std::unordered_map<uint32_t, std::pair<std::string, uint32_t>> found;
        for (; !q.Eof(); q.NextRow()) found[U32Field(q, 0)] = {q.GetStringField(1), U32Field(q, 2)};
        // Walks the table rather than the result, so a kind without messages is listed too, with
        // its date and count left at their defaults. The name keyword is not applied to system
        // kinds.
        for (const SystemName& n : kSystemNames) {
            tagMSG_SHOW row;
            row.key = tagCmdPacketKey(n.type);
            auto it = found.find(n.type);
            if (it != found.end()) {
                row.datetime = it->second.first;
                row.count = it->second.second;
            }
            row.name = ResolveText(n.key, n.fallback);
            row.image = kImageSystem;
            out.push_back(std::move(row));
        }
        return true;
    }

    const uint32_t me = GetLocalUserID();
    std::string where;
    // The CASE stands in the SELECT list, ahead of the WHERE clause, so its value must be the
    // first one bound.
    CDBParams values = {me};  // the partner's CASE
    if (type == RES_MSG_ALL) {
        where = "type IN (1, 2, 3) AND datetime >= ? AND datetime <= ?";
        // Here both dates are bound whether set or not, which is why only the message filter is
        // shared; the other types skip a date that is empty.
        values.emplace_back(query.datetimefrom);
        values.emplace_back(query.datetimeto);
        AddMessageFilter(query, where, values);
    } else {
        if (type == RES_MSG_PERSON) {
            where = "type IN (5, 6)";
        } else {
            where = "type = ?";
            values.emplace_back(static_cast<int>(type));
        }
        AddOverviewFilter(query, where, values);
        // Group lines are addressed to the group and would fail this test when someone else sent
        // them, so only the other types are narrowed to the signed-in user.
        if (type != RES_MSG_GROUP && type != RES_MSG_TEMPGROUP) {
            where += " AND (fromid = ? OR toid = ?)";
            values.emplace_back(me);
            values.emplace_back(me);
        }
    }
    // The topic title comes from the group's newest row.
    std::string sql =
        "SELECT CAST(CASE WHEN toid = ? THEN fromid ELSE toid END AS TEXT) AS partner, type, MAX(datetime) AS newest, COUNT(*), "
        "topictitle FROM res_msg WHERE " +
        where + " GROUP BY partner, type ORDER BY newest DESC, partner, type;";

    std::vector<OverviewRow> rows;
    {
        // The inner block ends the query before the lookups below, one of which uses the same
        // message database.
        CDBQuery q;
        if (!ProDB().SelectSql(sql.c_str(), values, q)) return false;
        for (; !q.Eof(); q.NextRow())
            rows.push_back({q.GetStringField(0), U32Field(q, 1), q.GetStringField(2), U32Field(q, 3),
                            q.GetStringField(4)});
    }

    // Names and pictures, read in batches per table (the structure connection of this thread).
    std::unordered_set<uint32_t> userIds, groupIds, tempIds, departIds;
    std::unordered_map<std::string, uint32_t> mobiles;  // number -> user id (0: none)
    for (const OverviewRow& r : rows) {
        // The partner was cast to TEXT in the query, so ids and mobile numbers arrive in one form
        // and are told apart here.
        tagCmdPacketKey key = tagCmdPacketKey::FromStored(r.partner);
        switch (r.type) {
        case RES_MSG_SINGLE:
        case RES_MSG_PERSON: userIds.insert(key.id); break;
        case RES_MSG_MOBILE:
            if (key.IsNumeric())
                userIds.insert(key.id);
            else
                mobiles.emplace(key.text, 0);
            break;
        case RES_MSG_GROUP: groupIds.insert(key.id); break;
        case RES_MSG_TEMPGROUP: tempIds.insert(key.id); break;
        case RES_MSG_DEPART_BROAD: departIds.insert(key.id); break;
        default: break;
        }
    }
    // The user id is written into the map through the reference, and the second pass over the rows
    // reads it from there. Numbers must be resolved before ReadUsers, or their users would be
    // missing from the batch.
    for (auto& [number, userid] : mobiles)
        if (GetUserIDByMobile(number, userid)) userIds.insert(userid);
    std::unordered_map<uint32_t, tagUserInfo> users;
    std::unordered_map<uint32_t, std::string> groups, temps, departs;
    ReadUsers(StructDb(), Ids(userIds), users);
    ReadNames(StructDb(), "group_info", "groupid", "groupname", Ids(groupIds), groups);
    // Temporary groups have their names in the message database, unlike the other three lookups.
    ReadNames(ProDB(), "temp_group_info", "groupid", "groupname", Ids(tempIds), temps);
    ReadNames(StructDb(), "department_info", "departmentid", "departmentname", Ids(departIds), departs);
    // Stands in for a user that was not read, so the code below can use its fields without a null
    // test. It has to outlive the references userOf returns.
    const tagUserInfo unknownUser;
    auto userOf = [&](uint32_t id) -> const tagUserInfo& {
        auto it = users.find(id);
        return it == users.end() ? unknownUser : it->second;
    };
    const std::string noName;
    auto nameOf = [&](const std::unordered_map<uint32_t, std::string>& names, uint32_t id) -> const std::string& {
        auto it = names.find(id);
        return it == names.end() ? noName : it->second;
    };

    // Type 4: the rows of one user (by id or by mobile number) come out as one.
    std::unordered_map<uint32_t, tagMSG_SHOW*> listedUsers;
    for (const OverviewRow& r : rows) {
        tagMSG_SHOW row;
        row.key = tagCmdPacketKey::FromStored(r.partner);
        row.datetime = r.newest;
        row.count = r.count;
        bool keep = true;
        switch (r.type) {
        case RES_MSG_SINGLE:
        case RES_MSG_PERSON: {
            const tagUserInfo& user = userOf(row.key.id);
            // Without a current name, the topic title stored with the messages is shown, and the
            // keyword is then matched against that title.
            row.name = user.realname.empty() ? r.topictitle : user.realname;
            row.image = UserItemImage(user);
            row.kind = r.type == RES_MSG_SINGLE ? 1 : 0;
            keep = keyword.empty() || Contains(user.account, keyword) || Contains(row.name, keyword);
            break;
        }
        case RES_MSG_MOBILE: {
            // Zero means the number belongs to no known user; such a row is listed under the
            // number itself further down.
            uint32_t userid = row.key.IsNumeric() ? row.key.id : mobiles[row.key.text];
            if (userid) {
                auto listed = listedUsers.find(userid);
                if (listed != listedUsers.end()) {
                    // Rows come newest first, so the entry already listed has the later date and
                    // only the count needs adding. If the row by id has 5 lines and the row by
                    // number 3, one entry with 8 remains.
                    listed->second->count += r.count;
                    continue;
                }
                const tagUserInfo& user = userOf(userid);
                if (row.key.IsNumeric()) {
                    row.name = user.realname.empty() ? r.topictitle : user.realname;
                    keep = keyword.empty() || Contains(user.account, keyword) || Contains(row.name, keyword);
                } else {
                    // The entry is rekeyed from the number to the user id, so both forms lead to
                    // the same key.
                    row.key = tagCmdPacketKey(userid);
                    row.name = user.realname;
                    keep = keyword.empty() || Contains(row.name, keyword);
                }
                row.image = UserItemImage(user);
                // Only an entry that passed the keyword is remembered, since there must be a list
                // element to point to. A later row of the same user is then judged on its own.
                if (keep) {
                    out.push_back(std::move(row));
                    listedUsers[userid] = &out.back();
                }
                // Goes to the next row of the loop; a break would reach the common push at the end
                // and add the moved-from row again.
                continue;
            }
            row.name = row.key.text;
            row.image = kImageUnknownNumber;
            keep = keyword.empty() || Contains(row.name, keyword);
            break;
        }
        case RES_MSG_GROUP:
        case RES_MSG_TEMPGROUP: {
            const std::string& name = nameOf(r.type == RES_MSG_GROUP ? groups : temps, row.key.id);
            // A group whose name cannot be read falls back to the title stored with its messages.
            row.name = name.empty() ? r.topictitle : name;
            row.image = kImageGroup;
            row.kind = r.type;
            keep = keyword.empty() || Contains(row.name, keyword);
            break;
        }
        case RES_MSG_DEPART_BROAD:
            row.name = nameOf(departs, row.key.id);
            row.marker = "depart_broad";
            row.image = kImageDepartment;
            keep = keyword.empty() || Contains(row.name, keyword);
            break;
        default:
            if (IsSystemType(r.type)) {
                row.name = GetSystemMsgName(r.type);
                row.image = kImageSystem;
            }
            break;
        }
        if (keep) out.push_back(std::move(row));
    }
    // False can mean that the keyword removed every row, not only that there were none. The system
    // branch above returns true even without messages.
    return !out.empty();
}

// ---- deleting ----

bool CDBManager::RunMsgDelete(const std::string& sql, const CDBParams& values) {
    MsgPageIndex& pages = PageIndex();
    pages.BeginDelete();
    bool ok = ProDB().ExecuteSql(sql.c_str(), values);
    // Reached after a failed statement as well, so each BeginDelete has its EndDelete.
    pages.EndDelete();
    return ok;
}

// Deletes a conversation regardless of date. Group types match the recipient only; the default
// case matches the partner on either side, which covers lines sent and received.
bool CDBManager::DeleteMsgItem(RES_MSG_TYPE type, tagCmdPacketKey key) {
    switch (type) {
    case RES_MSG_GROUP:
    case RES_MSG_TEMPGROUP:
        return RunMsgDelete("DELETE FROM res_msg WHERE type = ? AND toid = ?;", {type, KeyValue(key)});
    case RES_MSG_SYSTEM:
        // Only the system kinds: another id would name a whole kind of conversation.
        if (!IsSystemType(key.id)) return false;
        return RunMsgDelete("DELETE FROM res_msg WHERE type = ?;", {key.id});
    default:
        return RunMsgDelete("DELETE FROM res_msg WHERE type = ? AND (fromid = ? OR toid = ?);",
                            {type, KeyValue(key), KeyValue(key)});
    }
}

// The same matching as the overload above, limited to a datetime range with both ends included.
bool CDBManager::DeleteMsgItem(RES_MSG_TYPE type, unsigned long id, std::string from, std::string to) {
    if (type == RES_MSG_GROUP || type == RES_MSG_TEMPGROUP)
        return RunMsgDelete("DELETE FROM res_msg WHERE type = ? AND toid = ? AND datetime >= ? AND datetime <= ?;",
                            {type, id, from, to});
    return RunMsgDelete(
        "DELETE FROM res_msg WHERE type = ? AND (fromid = ? OR toid = ?) AND datetime >= ? AND datetime <= ?;",
        {type, id, id, from, to});
}

namespace {
// The dates of a selective delete (both ends included) and its message text, taken literally.
void AddDeleteFilter(const tagMSG_QUERY& query, std::string& where, CDBParams& values) {
    where += " AND datetime >= ? AND datetime <= ?";
    values.emplace_back(query.datetimefrom);
    values.emplace_back(query.datetimeto);
    if (!query.messagekey.empty()) {
        where += " AND message LIKE ? ESCAPE '\\'";
        // LIKE has no escape character in SQLite unless one is named, so the escaped pattern
        // depends on the ESCAPE clause.
        values.emplace_back(ContainsPatternEscaped(query.messagekey));
    }
}
}  // namespace

// Builds the statement without running it; the SQL and the values belong together and must be
// executed as a pair. On false the SQL is left as it came in and the values are empty.
bool CDBManager::GetDeleteMsgSql(RES_MSG_TYPE type, unsigned long id, tagMSG_QUERY query, CQZString& sql,
                                 CDBParams& values) {
    values.clear();
    // Without a partner the statement would delete a whole kind of conversation.
    if (type < RES_MSG_SINGLE || type > RES_MSG_SYSTEM || id == 0) return false;
    std::string where;
    if (type == RES_MSG_SYSTEM) {
        // For system messages the id is bound as the type, so it has to be one of the system
        // kinds.
        if (!IsSystemType(id)) return false;
        where = "type = ?";
        values = {id};
    } else {
        where = type == RES_MSG_PERSON ? "type = ? AND fromid = ?" : "type = ? AND toid = ?";
        values = {type, id};
    }
    AddDeleteFilter(query, where, values);
    // The condition holds only fixed text and placeholders; the search text travels in the values
    // and never becomes part of the SQL.
    sql.format("DELETE FROM res_msg WHERE %s;", where.c_str());
    return true;
}

bool CDBManager::DeleteMsgSelectItem(RES_MSG_TYPE type, unsigned long id, tagMSG_QUERY query) {
    CQZString sql;
    CDBParams values;
    if (!GetDeleteMsgSql(type, id, query, sql, values)) return false;
    return RunMsgDelete(static_cast<const char*>(sql), values);
}

// Takes partners that are not plain ids, such as mobile numbers. KeyValue gives the same stored
// form that InsertMessage writes, so the comparison matches the rows.
bool CDBManager::DeleteMsgSelectItem(RES_MSG_TYPE type, const tagCmdPacketKey& key, tagMSG_QUERY query) {
    if (key.IsEmpty()) return false;
    // System kinds go to the overload by id, where GetDeleteMsgSql checks that the id is a system
    // type.
    if (type == RES_MSG_SYSTEM) return DeleteMsgSelectItem(type, key.id, query);
    const CDBValue partner = KeyValue(key);
    std::string where;
    CDBParams values;
    switch (type) {
    case RES_MSG_SINGLE:
    case RES_MSG_MOBILE:
    case RES_MSG_PERSON:
    case RES_MSG_DEPART_BROAD:
        where = "type = ? AND (fromid = ? OR toid = ?)";
        values = {type, partner, partner};
        break;
    case RES_MSG_GROUP:
    case RES_MSG_TEMPGROUP:
        where = "type = ? AND toid = ?";
        values = {type, partner};
        break;
    default:
        // A type without a known partner column is refused, rather than deleting by date and text
        // alone.
        return false;
    }
    AddDeleteFilter(query, where, values);
    return RunMsgDelete("DELETE FROM res_msg WHERE " + where + ";", values);
}
