#pragma once
// The IM store: the two local databases of the signed-in account (messages "im_msg.db",
// structure "structural.db") and the in-memory state that goes with them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qzbase/CmdPacket.h"
#include "qzbase/CritSec.h"
#include "qzbase/DBBase.h"
#include "srvlink/DBIndexRecords.h"
#include "srvlink/DBMsgRecords.h"
#include "srvlink/DBOrgRecords.h"
#include "srvlink/DBTempGroupRecords.h"
#include "srvlink/StatusRequest.h"

namespace srvlink::msg {
class MsgPageIndex;
class MsgWriter;
}

// Connection of a schema probe.
enum DATABASE_NAME {
    PRO_DATABASE = 0,     // messages
    STRUCT_DATABASE = 1,  // structure
};

class CDBManager {
public:
    // The process-wide store, created empty on first use.
    static CDBManager* GetInstance();
    // Sign-out: closes the store's databases and forgets it; the next GetInstance creates a
    // new, empty store. Threads still holding the old store's pointer stay safe: its
    // connections are closed (after the statements and transaction in progress end), so
    // its operations fail, and it never reaches the next account's databases.
    static void ReleaseInstance();

    virtual ~CDBManager();
    CDBManager(const CDBManager&) = delete;
    CDBManager& operator=(const CDBManager&) = delete;

    // Connections. Paths are in the ANSI code page.
    bool ConnectProDb(std::string path);
    bool ConnectStructDb(std::string path);
    void CloseProDb();
    void CloseStructDb();
    bool IsProDbOpen();
    bool IsStructDbOpen();
    // The message or the structure store is open on that file.
    bool IsProDbOpenAt(const std::string& path);
    bool IsStructDbOpenAt(const std::string& path);
    // Grows with every row written that the organisation's trees show (departments, members,
    // users, visibility, groups) and with each structure store opened or closed; presence,
    // the root list and time stamps leave it as it is.
    uint64_t OrgTreeWrites() const { return m_orgTreeWrites.load(); }
    // The page caches of the profile and structure connections go back to the heap (those
    // busy on another thread keep theirs).
    void ReleaseMemory();
    // Only the download connection's, which the windows do not read from.
    void ReleaseDownloadMemory() { m_StructDownloadDB.ReleaseMemory(); }

    void SetLocalUserInfo(tagUserInfo user);

    // Schema probes; a DATABASE_NAME other than the two answers false.
    bool IsExistsTable(std::string table, DATABASE_NAME db);
    bool IsExistsColumn(std::string table, std::string column, DATABASE_NAME db);
    bool IsExistsIndex(std::string index, DATABASE_NAME db);
    bool IsTableEmpty(std::string table, DATABASE_NAME db);

    // Schema checks run after opening: they create or extend what the database lacks and
    // change nothing on an up-to-date one. Each check answers the result of the statements
    // it ran, or false when it had nothing to do.
    void RebuildProDataBase();
    void RebuildStructDataBase();
    bool CheckWaitMsg();
    bool CheckRecentList();
    bool CheckTempGroupInfo();
    bool CheckTempGroupMember();
    bool CheckResMsg();
    bool CheckResMsgIndex();
    bool CheckRvsScene();
    bool CheckGroupMember();
    bool CheckUserRole();
    bool CheckPinyinName();

    // Records from packets (a missing attribute reads as 0 or the empty text).
    void PopCmdPacketToUserInfo(CCmdPacket& packet, tagUserInfo& user);
    void PopCmdPacketToImsUserItem(CCmdPacket& packet, tagIMS_USER_ITEM& item);
    void PopCmdPacketToMemberBaseItem(CCmdPacket& packet, tagMemberBaseItem& item);
    void PopCmdPacketToMeetingBaseItem(CCmdPacket& packet, tagMeetingBaseItem& item);
    void PushMeetingBaseItemToCmdPacket(tagMeetingBaseItem& item, CCmdPacket& packet);

    // Records from rows: every field whose column (matched by name, without case) the row
    // holds is set, the others keep their values; NULL reads as 0 or the empty text. The
    // password column is never read.
    static void ReadUserInfoRow(const CDBQuery& row, tagUserInfo& user);
    static void ReadDepartItemRow(const CDBQuery& row, tagDEPART_ITEM& item);
    static void ReadDepartMemberRow(const CDBQuery& row, tagDEPART_MEMBER_ITEM& item);
    static void ReadGroupItemRow(const CDBQuery& row, tagGROUP_ITEM& item);  // isshield: exactly 1
    static void ReadGroupMemberRow(const CDBQuery& row, tagGROUP_MEMBER_ITEM& item);
    // "creator" 0, "manager" 1, any other text 2 (compared with case).
    static GROUP_MEMBER_ROLE GroupMemberRoleFromText(const std::string& role);

    // Organisation: users, departments, groups, counts, updates, enterprise index
    // ---------------------------------------------------------------------------------------
    // Queries and updates of the organisation on the structure database. Ids are unsigned
    // 32-bit; texts UTF-8; out lists are appended to unless an operation says otherwise.
    // Search texts go into match patterns unchanged (the pattern's wildcards keep their
    // meaning); every value is a bound parameter. Walks over the tree visit each department
    // once, so cycles in the server's data (a mirror of an ancestor, a parent loop) end.

    // Users.
    bool GetUserInfo(uint32_t userid, tagUserInfo& user, bool withDepart);
    bool GetUserStatus(uint32_t userid, uint8_t& status);
    bool GetUserIDByMobile(std::string mobile, uint32_t& userid);
    // The caller upper-cases the account.
    bool GetUserIDByAccount(std::string account, uint32_t& userid);
    // Exact search: the last matching row wins.
    bool FindSingeUser(std::string text, tagQueryUser& user, bool matchAccount);
    // Incremental search: rows whose fields begin with the text, then rows that contain it;
    // at most `limit` rows (a negative limit: all).
    bool FindUser(std::string text, std::list<tagQueryUser>& users, bool matchAccount, int limit);

    // Departments and the tree.
    bool ConvertListToString(const std::list<uint32_t>& ids, std::string& text);
    bool GetUserDepart(uint32_t userid, std::list<uint32_t>& departs);
    bool GetUserDefaultDepart(uint32_t userid, unsigned long* departid);
    // "Company\Division\Team" for the user's default department; always true.
    bool GetUserDefaultDepartLongName(uint32_t userid, std::string& name);
    bool GetDepartItem(uint32_t departid, tagDEPART_ITEM& item);
    bool GetRootDepartIDList(std::list<uint32_t>& departs);
    bool GetRootDepartItemList(std::list<tagDEPART_ITEM>& items);
    // Active children: plain ones by id and mirrors by their mirrored department, then the
    // groups behind group-backed children.
    bool GetDepartIDList(uint32_t parentid, std::list<uint32_t>& departs, std::list<uint32_t>& groups);
    // Every department of the tree, sorted, without repeats; false without root departments.
    bool GetAllDepartIDList(std::list<uint32_t>& departs);
    // The walk below a department (mirrors followed into their departments); departs ends
    // sorted without repeats, groups in the order found.
    bool GetAllDepartIDList(uint32_t departid, std::list<uint32_t>& departs, std::list<uint32_t>& groups);
    // Ancestors, the topmost first: through plain parents and their mirrors, or plain only.
    bool GetAllDepartParentIDList(uint32_t departid, std::list<uint32_t>& departs);
    bool GetAllRealDepartParentIDList(uint32_t departid, std::list<uint32_t>& departs);
    bool GetVirtualDepartIDList(std::list<uint32_t>& departs, uint8_t virtualflag);
    bool GetVirtualDepartIDList(const std::list<uint32_t>& from, std::list<uint32_t>& departs, uint8_t virtualflag);
    bool GetVisibleDepartIDList(const std::list<uint32_t>& from, std::list<uint32_t>& departs);
    bool GetDepartItemList(uint32_t parentid, std::list<tagDEPART_ITEM>& items);
    bool GetDepartMemberItemList(uint32_t departid, std::list<tagDEPART_MEMBER_ITEM>& members);
    // Its statement (one value, the department): per member its id and sortid, the user
    // record's columns and the default department's name, last.
    static const char* const kDepartMemberListSql;
    // Users of a sub-tree: once per membership in the list, the first occurrence in the map.
    bool GetAllDepartMemberList(uint32_t departid, std::list<tagUserInfo>& users);
    bool GetAllDepartMemberInfo(uint32_t departid, std::map<uint32_t, tagUserInfo>& users);
    // The sub-tree as id texts "5,8,9": the department itself first, then the walk.
    void GetChildDepartList(uint32_t departid, std::u16string& departs, std::u16string& groups);

    // Work groups and their members.
    // The caller upper-cases the name; only groups the local user belongs to.
    bool GetGroupIDByName(std::string name, uint32_t& groupid);
    bool GetGroupById(std::vector<TagGroupInfo>& groups, uint32_t groupid, int page, int pageSize, std::string text,
                      bool matchAccount);
    bool GetGroupBySearch(std::vector<TagGroupInfo>& groups, int page, int pageSize, std::string text,
                          bool matchAccount);
    bool GetAllGroup(std::vector<TagGroupInfo>& groups, int page, int pageSize);
    bool GetGroupCount(int& count);
    bool GetGroupUpdateTime(uint32_t groupid, uint32_t& updatetime);
    bool GetGroupInfo(uint32_t groupid, tagGROUP_ITEM& item);
    bool GetGroupItemList(uint32_t unused, std::list<tagGROUP_ITEM>& items);
    bool GetTempGroupInfo(uint32_t groupid, tagTempGroupItem& item);
    bool GetTempGroupName(uint32_t groupid, std::string& name);
    int GetGroupUserCount(uint32_t groupid);
    int GetGroupOnLineUser(uint32_t groupid);
    bool GetGroupMemberItemList(uint32_t groupid, std::list<tagGROUP_MEMBER_ITEM>& members);
    bool GetGroupMemberItemMap(uint32_t groupid, std::map<uint32_t, tagGROUP_MEMBER_ITEM>& members);
    bool GetGroupMemberItemVec(uint32_t groupid, std::vector<tagGROUP_MEMBER_ITEM>& members);
    bool GetGroupMemberItem(uint32_t groupid, uint32_t userid, tagGROUP_MEMBER_ITEM& member);
    bool GetGroupMemberRole(uint32_t userid, uint32_t groupid, GROUP_MEMBER_ROLE& role);
    // Always false; only the role is meant.
    bool GetGroupMemberRole(std::string text, GROUP_MEMBER_ROLE& role);
    bool GetGroupManagerCount(uint32_t groupid, int& count);
    bool FindGroupUser(uint32_t groupid, std::string text, std::list<tagGROUP_MEMBER_ITEM>& members);
    bool FindGroupUser(uint32_t groupid, std::string text, std::vector<tagGROUP_MEMBER_ITEM>& members);

    // Counts and online lists; department 0 is the whole organisation.
    int GetChildDepartUserCount(uint32_t departid);
    bool GetUserCount(uint32_t departid, bool online, int& count);
    int GetUserStatusCount(uint32_t departid, USER_STATUS_TYPE status, bool notEqual);
    bool GetOnlineUserList(uint32_t departid, std::vector<tagUserInfo>& users, int page, int pageSize,
                           bool longNames);

    // Updates from the server. A download runs between BeginStruct and CommitStruct on the
    // thread that began it, on a connection of its own: the other threads' statements stay
    // out of it and read what was committed before. When a statement of the download fails,
    // CommitStruct rolls the whole download back and answers false.
    bool BeginStruct();
    bool CommitStruct();
    // Ends the calling thread's download and keeps nothing of it.
    bool RollbackStruct();
    // True while the calling thread's download runs and none of its statements failed.
    bool StructIntact() const { return InDownload() && !m_orgDownloadFailed; }
    bool UpdateUserItem(tagUserInfo user);
    bool UpdateUserDepartId(uint32_t userid, uint32_t departid);
    bool UpdateUserVisible(uint32_t userid, int visible);
    bool UpdateUserStatus(uint32_t userid, uint8_t status);
    // Every user but the signed-in one (whose row it leaves) gets the status.
    bool ResetAllUserStatus(uint16_t status);
    uint32_t SignedInUserId() const { return GetLocalUserID(); }
    bool ResetAllUserRelation();
    bool UpdateDepartItem(const CCmdPacket& packet);
    bool UpdateDepartMemberItem(const CCmdPacket& packet);
    bool UpdateLocalDefaultDepartEx(tagUserInfo user);
    bool UpdateDepartRelationship(const CCmdPacket& packet);
    bool InsertRootDepart(uint32_t departid);
    bool ClearRootDepart();
    bool ResetAllDepartUpdateTime();
    bool UpdateGroupUpdatetime(uint32_t groupid, uint32_t updatetime);
    bool UpdateGroupItem(const CCmdPacket& packet);
    bool UpdateGroupMemberItem(const CCmdPacket& packet);
    bool DeleteGroupMemberItem(uint32_t groupid, uint32_t userid);
    bool DeleteGroup(uint32_t groupid);
    bool GetTimeStamp(uint32_t updateid, uint32_t updatetype, unsigned long* updatetime);
    bool UpdateTimeStamp(uint32_t updateid, uint32_t updatetype, uint32_t updatetime);

    // Enterprise application index and notices.
    bool UpdateEnterpriseIndex(tagEnterpriseIndex entry);
    // The valid entries for the local user's departments and their ancestors.
    bool SelectEnterpriseIndex(std::list<tagEnterpriseIndex>& entries);
    bool SelectAllEnterpriseIndex(std::list<tagEnterpriseIndex>& entries);
    bool UpdateEnterpriseIndexStatus(uint32_t id, bool hidden, uint32_t order);
    bool UpdateDepartmentIndex(tagDepartmentIndex row);
    bool UpdateEnterpriseNotice(tagEnterpriseNotice notice);
    bool UpdateDepartmentNotice(tagDepartmentNotice link);
    bool SelectEnterpriseNotice(std::list<tagEnterpriseNotice>& notices);

    // Presence requests queued by the tree fillers, drained by talkhub; UI thread only.
    std::list<tagStatusRequest> m_listStatusRequest;

protected:
    // The structure connection of the calling thread: the download's on the thread that
    // holds it, the shared one otherwise. Statements on the structure database that may run
    // inside a download go through it.
    CDBBase& StructDb();
    bool InDownload() const { return m_orgDownloadOwner.load() == std::this_thread::get_id(); }

private:
    struct OrgWalk;
    // A failed statement inside the download marks it for rollback; once marked, the
    // download's further statements are not run.
    bool OrgFailed();
    bool OrgExec(const std::string& sql, const CDBParams& values = {}, int* changes = nullptr);
    // A write the trees do not show: it leaves OrgTreeWrites as it is.
    bool OrgExecAside(const std::string& sql, const CDBParams& values = {}, int* changes = nullptr);
    bool OrgSelect(const std::string& sql, const CDBParams& values, CDBQuery& query);
    // Insert unless the row's key exists, else update; true when either wrote. With aside the
    // rows are ones the trees do not show (OrgExecAside).
    bool OrgUpsert(const std::string& insert, const CDBParams& insertValues, const std::string& update,
                   const CDBParams& updateValues, bool aside = false);
    // The first column of the first row as a number; false when no row or the statement failed.
    bool OrgScalar(const std::string& sql, const CDBParams& values, int64_t& value);
    // Appends the first column of every row as an id: the rows appended, or -1 on failure.
    int OrgAppendIds(const std::string& sql, const CDBParams& values, std::list<uint32_t>& ids);
    // Appends every row as a department record; true when at least one.
    bool OrgDepartItems(const std::string& sql, const CDBParams& values, std::list<tagDEPART_ITEM>& items);
    void OrgConnectStruct(const std::string& path);
    void OrgCloseStruct();
    bool WalkBelow(OrgWalk& walk, uint32_t departid, std::list<uint32_t>& departs, std::list<uint32_t>& groups);
    bool CollectParents(uint32_t departid, bool plainOnly, std::list<uint32_t>& departs);
    void CollectMembers(uint32_t departid, std::vector<uint32_t>& path, std::list<tagUserInfo>& users);
    // The sub-tree's departments (never empty) and the groups behind it.
    void ChildScope(uint32_t departid, std::vector<uint32_t>& departs, std::vector<uint32_t>& groups);
    // Counts the user_info rows u that meet the condition, in the department's sub-tree or,
    // for department 0 with `zeroIsAll`, in the whole organisation.
    bool CountUsers(uint32_t departid, bool zeroIsAll, const std::string& condition, const CDBParams& values,
                    int64_t& count);
    std::string DefaultDepartName(uint32_t userid, bool longName);
    bool SearchGroups(std::vector<TagGroupInfo>& groups, const uint32_t* groupid, int page, int pageSize,
                      const std::string& text, bool matchAccount);
    bool ReadGroupInfoRows(const std::string& sql, const CDBParams& values, std::vector<TagGroupInfo>& groups);
    // The active membership rows of a group: groupid, userid, type and role.
    bool ActiveGroupMembers(uint32_t groupid, std::vector<tagGROUP_MEMBER_ITEM>& rows);
    std::vector<tagGROUP_MEMBER_ITEM> FindGroupMembers(uint32_t groupid, const std::string& text);

    CDBBase m_StructDownloadDB;  // the download's connection to the structure database
    std::mutex m_orgPathLock;
    std::string m_structPath;
    std::string m_proPath;  // the message store's file while it is open
    std::atomic<std::thread::id> m_orgDownloadOwner{};
    std::atomic<bool> m_orgDownloadFailed{false};
    std::atomic<uint64_t> m_orgTreeWrites{0};
    // ---------------------------------------------------------------------------------------
    // End of organisation block.

protected:
    CDBManager();

    // The signed-in user (userid 0 before sign-in).
    tagUserInfo GetLocalUserInfo() const;
    uint32_t GetLocalUserID() const;
    // The connection a DATABASE_NAME names, or null.
    CDBBase* GetDatabase(DATABASE_NAME db);

    CCritSec m_cs;  // the acknowledgement map's lock
    CDBBase m_ProDB;
    CDBBase m_StructDB;
    int m_nRecentContactCount = 25;

private:
    friend class CDBManagerTestAccess;
    // Closes both connections and forgets the signed-in user.
    void Shutdown();

    mutable std::mutex m_localUserLock;
    tagUserInfo m_LocalUserInfo;

    // Messages: history, recent and common contacts, temporary and muted groups, waiting messages, scenes
public:
    // The host's language lookup: the current language's UTF-8 text of a key; an empty text or
    // the key itself means the language lacks it. Until one is set (and for texts it lacks)
    // the store uses its own texts. Process-wide.
    using TextResolver = std::function<std::string(const std::string& key)>;
    static void SetTextResolver(TextResolver resolver);
    // Seconds since 1970; until one is set, the system clock.
    using Clock = std::function<int64_t()>;
    void SetClock(Clock clock);

    // Writes of lines (history rows without an asked-for uid, their recent-list rows, waiting
    // messages) go to the store's writer thread and are committed there in batches; every
    // other statement on the messages connection first waits for the writes queued before it,
    // so that reads see them. `done` runs once every write queued so far is on disk (true) or
    // failed (false): on the writer's thread, or at once on this thread when there is no
    // writer (its writes then were made in place).
    void WhenDurable(std::function<void(bool durable)> done);
    // The same, `done` run on the application's main thread (posted there from the writer).
    void WhenDurableOnMainThread(std::function<void(bool durable)> done);
    // Returns once every write queued before the call is committed (for a reader of the files
    // through a connection of its own).
    void WaitWritten();

    // History (messages connection). Datetimes are texts compared as texts; "between" includes
    // both bounds. A message is stored with its partner moved to the top of the recent list.
    uint32_t InsertMsgItem(tagCmdPacketKey from, tagCmdPacketKey to, const std::string& datetime,
                           const std::string& message, unsigned long type, std::string fontface, unsigned fontsize,
                           unsigned fontcolor, unsigned fontflag, bool wantUid);
    uint32_t InsertMsgItemEx(std::string fromname, std::string topictitle, tagCmdPacketKey from, tagCmdPacketKey to,
                             const std::string& datetime, const std::string& message, unsigned long type,
                             std::string fontface, unsigned fontsize, unsigned fontcolor, unsigned fontflag,
                             bool wantUid);
    // Page `page` (from 1) of `pageSize` rows of a conversation, in ascending uid; appended.
    bool SelectMsgItem(tagCmdPacketKey key, RES_MSG_TYPE type, std::string from, std::string to, int page,
                       int pageSize, std::list<tagMSG_DBITEM>& out);
    // The number of pages of the same rows (pages is 1 when the answer is false).
    bool SelectMsgItemCount(tagCmdPacketKey key, RES_MSG_TYPE type, std::string from, std::string to, int pageSize,
                            int& pages);
    bool SelectMsgItem(unsigned long uid, tagMSG_DBITEM& item);
    // At most count work-group rows of the group after afterUid, in ascending uid.
    bool SelectMsgItemGroup(unsigned long toid, unsigned long afterUid, unsigned long count,
                            std::list<tagMSG_DBITEM>& out);
    bool GetLastMsgTime(tagCmdPacketKey key, RES_MSG_TYPE type, std::string& datetime);
    bool GetMsgTypeByKey(RES_MSG_TYPE& type, tagCmdPacketKey key);
    // The conversations of a view with their newest datetime, count, name and picture.
    bool GetMsgShowItemList(RES_MSG_TYPE type, tagMSG_QUERY query, std::list<tagMSG_SHOW>& out);
    bool DeleteMsgItem(RES_MSG_TYPE type, tagCmdPacketKey key);
    bool DeleteMsgItem(RES_MSG_TYPE type, unsigned long id, std::string from, std::string to);
    // Deletes the messages of one partner that contain the query's message text, within its
    // dates; refused (false) for id 0 and for a type outside 1 to 7.
    bool DeleteMsgSelectItem(RES_MSG_TYPE type, unsigned long id, tagMSG_QUERY query);
    // The same for a partner named by its key, numeric or text (a phone number): the lines from
    // or to the partner (types 1, 4, 5, 6), to the group (2, 3), of the system type (7).
    bool DeleteMsgSelectItem(RES_MSG_TYPE type, const tagCmdPacketKey& key, tagMSG_QUERY query);
    // The statement of DeleteMsgSelectItem and its values.
    bool GetDeleteMsgSql(RES_MSG_TYPE type, unsigned long id, tagMSG_QUERY query, CQZString& sql,
                         CDBParams& values);
    // The name of a system-message kind (8 to 12), in the current language; empty otherwise.
    static std::string GetSystemMsgName(uint32_t type);

    // Recent conversations, newest first, at most the limit (1 to 50, default 25). The list in
    // memory changes together with its table (with a line, when its row is queued).
    bool SetRecentContactCount(int count);
    bool UpdateShowRecentList();
    bool GetRecentContact(std::list<tagRecentContact>& out);
    bool UpdateRecentList(tagCmdPacketKey key, unsigned long type, std::string datetime);
    bool RemoveRecentList(tagCmdPacketKey key, unsigned long type);
    bool UpdateDataToRecentList(tagCmdPacketKey key, unsigned long type, std::string datetime);
    bool RemoveDataToRecentList(tagCmdPacketKey key, unsigned long type);
    // A copy of the list in memory.
    std::list<tagRecentContact> GetRecentContactList();
    int GetRecentContactCount();

    // Temporary groups (messages connection).
    bool UpdateTempGroupName(unsigned long groupid, std::string name);
    bool UpdateTempGroupUpdateTime(unsigned long groupid, unsigned long updatetime);
    bool GetTempGroupUpdatetime(unsigned long groupid, unsigned long& updatetime);
    bool GetTempGroupMember(unsigned long groupid, std::vector<tagGROUP_MEMBER_ITEM>& out);
    bool AddTempGroupMember(unsigned long groupid, unsigned long userid, int type);
    bool GetTempGroupIDList(std::list<unsigned long>& out);
    bool GetTempGroupMemberIDList(unsigned long groupid, std::list<unsigned long>& out);

    // Muted groups: kind 0 temporary group (messages connection), 1 work group (structure).
    bool GetShieldGroupList();
    bool ShieldGroup(short kind, unsigned long groupid, bool store);
    bool CancelShieldGroup(short kind, unsigned long groupid);
    bool IsShieldGroup(short kind, unsigned long groupid);
    bool GetDbIsShieldGroup(short kind, unsigned long groupid);

    // Common contacts (messages connection); lists are appended to.
    bool AddCommonContactsGroup(unsigned long groupid, std::string& name);
    bool DeleteCommonContactItem(unsigned long groupid);
    bool RenameCommonContactItem(unsigned long groupid, std::string name);
    bool IsCommonContactsGroupExist(unsigned long groupid);
    bool GetCommonContactsList(std::list<tagCommonContact>& out);
    bool ClearAllCommonContactInfo();
    bool IsCommonContactMemberExist(unsigned long groupid, COMMON_CONTACT_TYPE type, unsigned long keyid);
    bool AddCommonContactsMember(unsigned long groupid, COMMON_CONTACT_TYPE type, unsigned long keyid);
    bool DeleteCommonContactMember(unsigned long groupid, COMMON_CONTACT_TYPE type, unsigned long keyid);
    bool ChangeGroup(unsigned long groupid, COMMON_CONTACT_TYPE type, unsigned long keyid);
    bool GetCommonContactMemberList(unsigned long groupid, std::list<tagCommonContactMember>& out);

    // Waiting messages (messages connection): incoming packets kept until opened.
    bool InsertWaitMsg(unsigned msgtype, CCmdPacket packet, int loginid, CCmdPacket& out);
    bool DeleteWaitMsg(int msgid);
    bool SelectWaitMsg(int loginid, std::list<tagWaitMsg>& out);
    bool SelectCurrLoginID(int& loginid);

    // Sent packets waiting for the server's echo of their "msgid".
    bool PushSendCmdPacket(RES_MSG_TYPE type, tagCmdPacketKey key, CCmdPacket& packet);
    bool PopRecvCmdPacket(unsigned long msgid);
    // Copies of the entries sent 30 or more seconds ago, in ascending number; they stay.
    bool GetLostCmdPacket(std::list<tagSendCmdPacket>& out);

    // Knowledge scenes (structure connection).
    bool UpdateRvsScene(tagRvsScene scene);
    bool SelectRvsSceneList(std::vector<tagRvsScene>& out);

protected:
    static std::string ResolveText(const std::string& key, const char* fallback);
    int64_t Now();
    srvlink::msg::MsgPageIndex& PageIndex();
    // Reloads the list in memory from the table (under the list's lock).
    void ReloadRecentContact();
    uint32_t InsertMessage(const std::string* fromname, const std::string* topictitle, const tagCmdPacketKey& from,
                           const tagCmdPacketKey& to, const std::string& datetime, const std::string& message,
                           unsigned long type, const std::string& fontface, unsigned fontsize, unsigned fontcolor,
                           unsigned fontflag, bool wantUid);
    bool RunMsgDelete(const std::string& sql, const CDBParams& values);
    // The messages connection, once the writes queued before are committed.
    CDBBase& ProDB();
    // The writer: running while the messages database is open.
    srvlink::msg::MsgWriter& Writer();
    // Queues the writes unless this thread is inside a transaction of the messages connection
    // or there is no writer; false: the caller writes in place.
    bool QueueMsgWrite(std::function<bool(CDBBase&)> job);
    // A line of the partner: the recent list in memory moved now, and the write of its row
    // (empty for a type the list does not record).
    std::function<bool(CDBBase&)> RecentLineJob(const tagCmdPacketKey& key, unsigned long type, std::string datetime);
    void MoveRecentToTop(const tagCmdPacketKey& key, uint32_t recorded, const std::string& datetime);

    CCritSec m_csRecent;  // the recent list and its limit, with their table
    std::list<tagRecentContact> m_listRecentContact;
    CCritSec m_csShield;
    std::list<tagShieldGroup> m_listShieldGroup;
    std::map<uint32_t, tagSendCmdPacket> m_mapSendCmdPacket;  // under m_cs
    std::mutex m_clockLock;
    Clock m_clock;
    std::once_flag m_pageIndexOnce;
    std::shared_ptr<srvlink::msg::MsgPageIndex> m_pageIndex;
    std::shared_ptr<srvlink::msg::MsgWriter> m_writer;
    std::mutex m_waitIdLock;
    int64_t m_nextWaitId = 0;  // the id of the next waiting message the writer stores; 0 unknown
};
