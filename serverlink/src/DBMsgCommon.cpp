// Common contacts: the mirror of the user's named groups of favourite members.
#include "DBMsgSupport.h"
#include "srvlink/DBManager.h"

using namespace srvlink::msg;

// A plain insert with no upsert clause; where the id may already be present,
// IsCommonContactsGroupExist can tell beforehand.
bool CDBManager::AddCommonContactsGroup(unsigned long groupid, std::string& name) {
    return ProDB().ExecuteSql("INSERT INTO CommonContacts(GroupID, GroupName) VALUES(?, ?);", {groupid, name});
}

// Removes the group together with its memberships, as member rows refer to the group only through
// GroupID. The result reports the second statement, the one on the group's own row.
bool CDBManager::DeleteCommonContactItem(unsigned long groupid) {
    ProDB().ExecuteSql("DELETE FROM CommonContactsMember WHERE GroupID = ?;", {groupid});
    return ProDB().ExecuteSql("DELETE FROM CommonContacts WHERE GroupID = ?;", {groupid});
}

bool CDBManager::RenameCommonContactItem(unsigned long groupid, std::string name) {
    return ProDB().ExecuteSql("UPDATE CommonContacts SET GroupName = ? WHERE GroupID = ?;", {name, groupid});
}

// True needs both a successful read and a row, so a failed query looks the same as an absent
// group.
bool CDBManager::IsCommonContactsGroupExist(unsigned long groupid) {
    CDBQuery q;
    return ProDB().SelectSql("SELECT 1 FROM CommonContacts WHERE GroupID = ?;", {groupid}, q) && !q.Eof();
}

// Appends to the list without clearing it. False means either a failed query or an empty table.
bool CDBManager::GetCommonContactsList(std::list<tagCommonContact>& out) {
    CDBQuery q;
    if (!ProDB().SelectSql("SELECT GroupID, GroupName FROM CommonContacts;", q)) return false;
    bool any = false;
    for (; !q.Eof(); q.NextRow()) {
        out.push_back({U32Field(q, 0), q.GetStringField(1)});
        any = true;
    }
    return any;
}

bool CDBManager::ClearAllCommonContactInfo() {
    // Both results are taken before they are combined, so the groups are still deleted when
    // deleting the members fails.
    bool members = ProDB().ExecuteSql("DELETE FROM CommonContactsMember;");
    bool groups = ProDB().ExecuteSql("DELETE FROM CommonContacts;");
    return members && groups;
}

bool CDBManager::IsCommonContactMemberExist(unsigned long groupid, COMMON_CONTACT_TYPE type, unsigned long keyid) {
    CDBQuery q;
    return ProDB().SelectSql("SELECT 1 FROM CommonContactsMember WHERE GroupID = ? AND Type = ? AND PKeyID = ?;",
                             {groupid, static_cast<uint32_t>(type), keyid}, q) &&
           !q.Eof();
}

bool CDBManager::AddCommonContactsMember(unsigned long groupid, COMMON_CONTACT_TYPE type, unsigned long keyid) {
    return ProDB().ExecuteSql("INSERT INTO CommonContactsMember(GroupID, Type, PKeyID) VALUES(?, ?, ?);",
                              {groupid, static_cast<uint32_t>(type), keyid});
}

bool CDBManager::DeleteCommonContactMember(unsigned long groupid, COMMON_CONTACT_TYPE type, unsigned long keyid) {
    return ProDB().ExecuteSql("DELETE FROM CommonContactsMember WHERE GroupID = ? AND Type = ? AND PKeyID = ?;",
                              {groupid, static_cast<uint32_t>(type), keyid});
}

// The old group is not part of the condition: the rows of this type and key move to the new group
// from whichever group holds them.
bool CDBManager::ChangeGroup(unsigned long groupid, COMMON_CONTACT_TYPE type, unsigned long keyid) {
    return ProDB().ExecuteSql("UPDATE CommonContactsMember SET GroupID = ? WHERE Type = ? AND PKeyID = ?;",
                              {groupid, static_cast<uint32_t>(type), keyid});
}

// Like GetCommonContactsList, this appends to the list and returns false both for a failed read
// and for a group without members.
bool CDBManager::GetCommonContactMemberList(unsigned long groupid, std::list<tagCommonContactMember>& out) {
    CDBQuery q;
    if (!ProDB().SelectSql("SELECT GroupID, Type, PKeyID FROM CommonContactsMember WHERE GroupID = ?;", {groupid},
                           q))
        return false;
    bool any = false;
    for (; !q.Eof(); q.NextRow()) {
        out.push_back({U32Field(q, 0), static_cast<COMMON_CONTACT_TYPE>(U32Field(q, 1)), U32Field(q, 2)});
        any = true;
    }
    return any;
}
