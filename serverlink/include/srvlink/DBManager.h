#pragma once
// The IM store: the two local databases of the signed-in account (messages "im_msg.db",
// structure "structural.db") and the in-memory state that goes with them.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qzbase/CmdPacket.h"
#include "qzbase/CritSec.h"
#include "qzbase/DBBase.h"
#include "srvlink/DBMsgRecords.h"
#include "srvlink/DBOrgRecords.h"

namespace srvlink::msg {
class MsgPageIndex;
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

protected:
    CDBManager() = default;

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
    // The statement of DeleteMsgSelectItem and its values.
    bool GetDeleteMsgSql(RES_MSG_TYPE type, unsigned long id, tagMSG_QUERY query, CQZString& sql,
                         CDBParams& values);
    // The name of a system-message kind (8 to 12), in the current language; empty otherwise.
    static std::string GetSystemMsgName(uint32_t type);

    // Recent conversations, newest first, at most the limit (1 to 50, default 25). The list in
    // memory changes only together with its table.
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

    CCritSec m_csRecent;  // the recent list and its limit, with their table
    std::list<tagRecentContact> m_listRecentContact;
    CCritSec m_csShield;
    std::list<tagShieldGroup> m_listShieldGroup;
    std::map<uint32_t, tagSendCmdPacket> m_mapSendCmdPacket;  // under m_cs
    std::mutex m_clockLock;
    Clock m_clock;
    std::once_flag m_pageIndexOnce;
    std::shared_ptr<srvlink::msg::MsgPageIndex> m_pageIndex;
};
