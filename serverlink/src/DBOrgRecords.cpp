// Organisation records from packets and from rows.
#include <strings.h>

#include <variant>

#include "DBLog.h"
#include "srvlink/DBManager.h"

using namespace srvlink;

namespace {

// One field of a record and the packet key or column it travels under.
template <class T>
struct FieldKey {
    // Only the pointer is kept, so the text must outlive the table; the tables below use string
    // literals.
    const char* key;
    // The kind of member pointer decides how a value is read or written. A field of another type,
    // such as an enum, cannot be put in a table and needs its own code, as userrole does.
    std::variant<std::string T::*, uint32_t T::*, uint8_t T::*> field;
};

// Assigns every field in the table without asking whether the packet has the key, so earlier
// values in the record do not survive. ReadFields differs: it leaves fields alone when their
// column is absent.
template <class T, size_t N>
void PopFields(const CCmdPacket& packet, T& record, const FieldKey<T> (&keys)[N]) {
    for (const FieldKey<T>& k : keys) {
        std::visit(
            [&](auto member) {
                using Field = std::remove_reference_t<decltype(record.*member)>;
                // The branch is chosen at compile time for each member type. The last one serves
                // uint8_t, the only type left in the variant.
                if constexpr (std::is_same_v<Field, std::string>)
                    record.*member = packet.GetAttrib(k.key);
                else if constexpr (std::is_same_v<Field, uint32_t>)
                    record.*member = packet.GetAttribUL(k.key);
                else
                    record.*member = packet.GetAttribUC(k.key);
            },
            k.field);
    }
}

// The counterpart of PopFields. One table can serve both directions, which keeps the keys for
// reading and writing the same.
template <class T, size_t N>
void PushFields(const T& record, CCmdPacket& packet, const FieldKey<T> (&keys)[N]) {
    for (const FieldKey<T>& k : keys) {
        std::visit(
            [&](auto member) {
                using Field = std::remove_cv_t<std::remove_reference_t<decltype(record.*member)>>;
                // The record is const here, so the member type is const too. Without remove_cv_t
                // no comparison would hold, and strings would fall through to the uint8_t branch.
                if constexpr (std::is_same_v<Field, std::string>)
                    packet.PutAttrib(k.key, record.*member);
                else if constexpr (std::is_same_v<Field, uint32_t>)
                    packet.PutAttribUL(k.key, record.*member);
                else
                    packet.PutAttribUC(k.key, record.*member);
            },
            k.field);
    }
}

// Index of the field whose column has the name, or -1.
template <class T, size_t N>
int MatchColumn(const void* table, const char* name) {
    // The table arrives as an untyped pointer because MapColumns takes one kind of matcher for
    // every table. T and N must be those of the table that was passed, or the cast reads the wrong
    // layout; ReadFields takes both from the same argument.
    const auto& columns = *static_cast<const FieldKey<T>(*)[N]>(table);
    // Case is ignored, so the column "Type" finds the key "type". If a key stood twice in a table,
    // the first would win.
    for (size_t i = 0; i < N; ++i)
        if (strcasecmp(name, columns[i].key) == 0) return static_cast<int>(i);
    return -1;
}

// Sets the fields whose column the row holds; the columns are matched once per statement.
template <class T, size_t N>
void ReadFields(const CDBQuery& row, T& record, const FieldKey<T> (&columns)[N]) {
    // Past the last row the record is left unchanged, and the caller is not told.
    if (row.Eof()) return;
    // The map is indexed by result column and holds table positions. For groupid, userid,
    // userrole, Type read with kGroupMemberColumns it is 0, 1, -1, 2.
    const std::vector<int>& map = row.MapColumns(&columns, &MatchColumn<T, N>);
    for (size_t i = 0; i < map.size(); ++i) {
        // A column without a table entry is skipped, so a SELECT may carry extra ones. Fields
        // whose column was not selected keep their value.
        if (map[i] < 0) continue;
        const int column = static_cast<int>(i);
        std::visit(
            [&](auto member) {
                using Field = std::remove_reference_t<decltype(record.*member)>;
                // Numbers are narrowed to the field's type, so a uint8_t field keeps only the low
                // eight bits: 257 is stored as 1.
                if constexpr (std::is_same_v<Field, std::string>)
                    record.*member = row.GetStringField(column);
                else
                    record.*member = static_cast<Field>(row.GetIntField(column));
            },
            columns[map[i]].field);
    }
}

// One column read beside a record's fields.
const char kShieldColumn[] = "IsShield";
// Stored as text but held as an enum in the record, so it is converted by GroupMemberRoleFromText
// instead of going through a table.
const char kRoleColumn[] = "userrole";
// Follows the convention of MatchColumn as if for a table with a single entry: 0 is the match, -1
// is none. That is why the callers test for map[i] == 0.
int MatchName(const void* name, const char* column) {
    return strcasecmp(column, static_cast<const char*>(name)) == 0 ? 0 : -1;
}

// Packet keys of the user record, in the order they are read.
const FieldKey<tagUserInfo> kUserKeys[] = {
    {"userid", &tagUserInfo::userid},       {"account", &tagUserInfo::account},
    {"realname", &tagUserInfo::realname},   {"password", &tagUserInfo::password},
    {"email", &tagUserInfo::email},         {"state", &tagUserInfo::status},
    {"signature", &tagUserInfo::signature}, {"telephone", &tagUserInfo::telephone},
    {"mobile", &tagUserInfo::mobile},       {"position", &tagUserInfo::position},
    {"sex", &tagUserInfo::sex},             {"domain", &tagUserInfo::domain},
    {"picture", &tagUserInfo::picture},     {"userkey", &tagUserInfo::userkey},
    {"shortno", &tagUserInfo::shortno},     {"nativeplace", &tagUserInfo::nativeplace},
    {"birthday", &tagUserInfo::birthday},   {"homepage", &tagUserInfo::homepage},
    {"updatetime", &tagUserInfo::updatetime}, {"role", &tagUserInfo::role},
    {"depart", &tagUserInfo::depart},       {"departid", &tagUserInfo::departid},
    {"pinyinname", &tagUserInfo::pinyinname},
};

// user_info columns; the password column is not among them.
const FieldKey<tagUserInfo> kUserColumns[] = {
    {"userid", &tagUserInfo::userid},         {"account", &tagUserInfo::account},
    {"realname", &tagUserInfo::realname},     {"sex", &tagUserInfo::sex},
    {"telephone", &tagUserInfo::telephone},   {"mobile", &tagUserInfo::mobile},
    {"email", &tagUserInfo::email},           {"position", &tagUserInfo::position},
    {"picture", &tagUserInfo::picture},       {"signature", &tagUserInfo::signature},
    {"userkey", &tagUserInfo::userkey},       {"domainid", &tagUserInfo::domain},
    {"updatetime", &tagUserInfo::updatetime}, {"status", &tagUserInfo::status},
    {"state", &tagUserInfo::state},           {"birthday", &tagUserInfo::birthday},
    {"shortno", &tagUserInfo::shortno},       {"nativeplace", &tagUserInfo::nativeplace},
    {"homepage", &tagUserInfo::homepage},     {"role", &tagUserInfo::role},
    {"pinyinname", &tagUserInfo::pinyinname},
};

// Matching is by name, so neither the order here nor that of the SELECT matters.
const FieldKey<tagDEPART_ITEM> kDepartColumns[] = {
    {"departmentid", &tagDEPART_ITEM::departmentid},
    {"departmentname", &tagDEPART_ITEM::departmentname},
    {"parentid", &tagDEPART_ITEM::parentid},
    {"virtualflag", &tagDEPART_ITEM::virtualflag},
    {"realdepartmentid", &tagDEPART_ITEM::realdepartmentid},
    {"state", &tagDEPART_ITEM::state},
    {"address", &tagDEPART_ITEM::address},
    {"postalcode", &tagDEPART_ITEM::postalcode},
    {"fax", &tagDEPART_ITEM::fax},
    {"updatetime", &tagDEPART_ITEM::updatetime},
};

const FieldKey<tagDEPART_MEMBER_ITEM> kDepartMemberColumns[] = {
    {"departmentid", &tagDEPART_MEMBER_ITEM::departmentid},
    {"sortid", &tagDEPART_MEMBER_ITEM::sortid},
};

// IsShield is missing on purpose: it is compared with 1 rather than copied, which ReadGroupItemRow
// does itself.
const FieldKey<tagGROUP_ITEM> kGroupColumns[] = {
    {"groupid", &tagGROUP_ITEM::groupid},
    {"groupname", &tagGROUP_ITEM::groupname},
    {"groupcreator", &tagGROUP_ITEM::groupcreator},
    {"groupusername", &tagGROUP_ITEM::groupusername},
    {"grouptype", &tagGROUP_ITEM::grouptype},
    {"groupbulletin", &tagGROUP_ITEM::groupbulletin},
    {"groupmemo", &tagGROUP_ITEM::groupmemo},
    {"groupmode", &tagGROUP_ITEM::groupmode},
    {"createtime", &tagGROUP_ITEM::createtime},
};

const FieldKey<tagGROUP_MEMBER_ITEM> kGroupMemberColumns[] = {
    {"groupid", &tagGROUP_MEMBER_ITEM::groupid},
    {"userid", &tagGROUP_MEMBER_ITEM::userid},
    {"type", &tagGROUP_MEMBER_ITEM::type},
};

const FieldKey<tagIMS_USER_ITEM> kImsUserKeys[] = {
    {"groupid", &tagIMS_USER_ITEM::groupid},
    {"invitatorid", &tagIMS_USER_ITEM::invitatorid},
    {"acceptflag", &tagIMS_USER_ITEM::acceptflag},
};

const FieldKey<tagMemberBaseItem> kMemberKeys[] = {
    {"meetingid", &tagMemberBaseItem::meetingid},     {"memberstatus", &tagMemberBaseItem::memberstatus},
    {"membertype", &tagMemberBaseItem::membertype},   {"audiocount", &tagMemberBaseItem::audiocount},
    {"videocount", &tagMemberBaseItem::videocount},
};

// The id travels as "meeting" here, but as "meetingid" in kMemberKeys. The table is used for both
// reading and writing packets, so changing a key alters both directions.
const FieldKey<tagMeetingBaseItem> kMeetingKeys[] = {
    {"meeting", &tagMeetingBaseItem::meetingid},
    {"meetingname", &tagMeetingBaseItem::meetingname},
    {"meetingtitle", &tagMeetingBaseItem::meetingtitle},
    {"meetingmode", &tagMeetingBaseItem::meetingmode},
    {"creatorid", &tagMeetingBaseItem::creatorid},
    {"creatornickname", &tagMeetingBaseItem::creatornickname},
    {"userlectureid", &tagMeetingBaseItem::userlectureid},
    {"meetingtype", &tagMeetingBaseItem::meetingtype},
    {"meetingstatus", &tagMeetingBaseItem::meetingstatus},
    {"meetingnumber", &tagMeetingBaseItem::meetingnumber},
    {"starttime", &tagMeetingBaseItem::starttime},
    {"endtime", &tagMeetingBaseItem::endtime},
    {"pass", &tagMeetingBaseItem::pass},
    {"hostpass", &tagMeetingBaseItem::hostpass},
};

}  // namespace

void CDBManager::PopCmdPacketToUserInfo(CCmdPacket& packet, tagUserInfo& user) {
    // A closed database is only logged. The fields are still filled, since they come from the
    // packet alone.
    if (!IsStructDbOpen()) StoreLog().error("struct database is not open.can't PopCmdPacketToUserInfo");
    // The packet key "state" fills status, whereas in kUserColumns the column "state" fills state
    // and "status" fills status. The two tables are therefore not interchangeable.
    PopFields(packet, user, kUserKeys);
}

// The user's fields and the item's own lie side by side in one packet, so both passes read the
// same packet with different tables.
void CDBManager::PopCmdPacketToImsUserItem(CCmdPacket& packet, tagIMS_USER_ITEM& item) {
    PopCmdPacketToUserInfo(packet, item.userinfo);
    PopFields(packet, item, kImsUserKeys);
}

void CDBManager::PopCmdPacketToMemberBaseItem(CCmdPacket& packet, tagMemberBaseItem& item) {
    PopCmdPacketToUserInfo(packet, item.userinfo);
    PopFields(packet, item, kMemberKeys);
}

void CDBManager::PopCmdPacketToMeetingBaseItem(CCmdPacket& packet, tagMeetingBaseItem& item) {
    PopFields(packet, item, kMeetingKeys);
}

void CDBManager::PushMeetingBaseItemToCmdPacket(tagMeetingBaseItem& item, CCmdPacket& packet) {
    PushFields(item, packet, kMeetingKeys);
}

void CDBManager::ReadUserInfoRow(const CDBQuery& row, tagUserInfo& user) { ReadFields(row, user, kUserColumns); }

void CDBManager::ReadDepartItemRow(const CDBQuery& row, tagDEPART_ITEM& item) {
    ReadFields(row, item, kDepartColumns);
}

void CDBManager::ReadDepartMemberRow(const CDBQuery& row, tagDEPART_MEMBER_ITEM& item) {
    ReadFields(row, item, kDepartMemberColumns);
}

void CDBManager::ReadGroupItemRow(const CDBQuery& row, tagGROUP_ITEM& item) {
    ReadFields(row, item, kGroupColumns);
    // ReadFields returns silently at the end of the rows, so the check is repeated before the row
    // is read again.
    if (row.Eof()) return;
    // Only the value 1 sets the flag; 0 or 2 clears it. If the SELECT has no IsShield column,
    // isshield keeps its earlier value.
    const std::vector<int>& map = row.MapColumns(kShieldColumn, &MatchName);
    for (size_t i = 0; i < map.size(); ++i)
        if (map[i] == 0) item.isshield = row.GetIntField(static_cast<int>(i)) == 1;
}

void CDBManager::ReadGroupMemberRow(const CDBQuery& row, tagGROUP_MEMBER_ITEM& item) {
    ReadFields(row, item, kGroupMemberColumns);
    if (row.Eof()) return;
    // Without a userrole column the role stays as it was. With one, even an empty text sets it, to
    // GROUP_MEMBER_NORMAL.
    const std::vector<int>& map = row.MapColumns(kRoleColumn, &MatchName);
    for (size_t i = 0; i < map.size(); ++i)
        if (map[i] == 0) item.userrole = GroupMemberRoleFromText(row.GetStringField(static_cast<int>(i)));
}

// The comparison is exact, so "Manager" or an unknown text gives GROUP_MEMBER_NORMAL.
GROUP_MEMBER_ROLE CDBManager::GroupMemberRoleFromText(const std::string& role) {
    if (role == "creator") return GROUP_MEMBER_CREATOR;
    if (role == "manager") return GROUP_MEMBER_MANAGER;
    return GROUP_MEMBER_NORMAL;
}
