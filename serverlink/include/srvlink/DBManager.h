#pragma once
// The IM store: the two local databases of the signed-in account (messages "im_msg.db",
// structure "structural.db") and the in-memory state that goes with them.
#include <cstdint>
#include <mutex>
#include <string>

#include "qzbase/CmdPacket.h"
#include "qzbase/CritSec.h"
#include "qzbase/DBBase.h"
#include "srvlink/DBOrgRecords.h"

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
};
