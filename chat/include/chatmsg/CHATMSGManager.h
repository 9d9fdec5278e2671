#pragma once
// The chat library as the IM core sees it: the chat manager that owns every chat window,
// the events the core hands it, the requests and questions its windows send back, and the
// records that pass between them. Everything runs on the UI thread.
#include <cstdint>
#include <list>
#include <string>

#include "qzbase/CmdPacket.h"
#include "srvlink/DBMsgRecords.h"
#include "srvlink/DBOrgRecords.h"
#include "xferlib/XferRecords.h"

class IDlgMultiUserNotify;

// The unsigned attribute of the event packet that holds the event number.
inline constexpr const char* kChatmsgRecMsg = "_ChatmsgRecMsg";

// Events of CHATMSGManager::OnChatmsgNotify. "packet": the first pointer is a CCmdPacket;
// "id": the first pointer points at a uint32_t; "flag": the second pointer points at a byte
// (0 when it is null). Both pointers are the caller's and valid during the call only.
enum CHATMSG_NOTIFY : uint32_t {
    CHATMSG_USER_CMDPACKET = 1,          // packet: a one-to-one packet
    CHATMSG_TEMPGROUP_CMDPACKET = 2,     // packet: a temporary-group packet
    CHATMSG_GROUP_CMDPACKET = 3,         // packet: a work-group packet
    CHATMSG_SCRELCOMPLETE = 4,           // screen capture finished
    CHATMSG_UPDATA_USERSTAUS = 5,        // id (user), second pointer: the status byte
    CHATMSG_UPDATAALL_USERSTAUS = 6,     // every window re-reads the statuses
    CHATMSG_DISCONNECT = 7,              // the server link is lost
    CHATMSG_RELEASECONNECT = 8,          // every window is released
    CHATMSG_OPEN_USERMSGDLG = 9,         // id (user), flag 1: also start sending a file
    CHATMSG_CREATE_TEMPGROUP = 10,       // first pointer: std::list<tagInviteItem>
    CHATMSG_OPEN_TEMPGROUPMSGDLG = 11,   // id (group), flag
    CHATMSG_OPEN_GROUPMSGDLG = 12,       // id (group), flag
    CHATMSG_CHANGE_SKIN = 13,            // every window repaints
    CHATMSG_HAS_USERMSGDLG = 14,         // id (user): 1 when its window is open
    CHATMSG_HAS_TEMPGROUPMSGDLG = 15,    // id (group)
    CHATMSG_HAS_GROUPMSGDLG = 16,        // id (group)
    CHATMSG_ONLOST_USERMSG = 17,         // id (user), second pointer: tagLostMsgInfo
    CHATMSG_ONLOST_TEMPGROUPMSG = 18,    // id (group), second pointer: tagLostMsgInfo
    CHATMSG_ONLOST_GROUPMSG = 19,        // id (group), second pointer: tagLostMsgInfo
    CHATMSG_ONCHECK_TEMPGROUPREADY = 20, // temporary groups without members ask for them
    CHATMSG_LOGINSUCCESS = 21,           // signed in again
};

// Requests of CHATMSGManagerNotify::OnChatMsgRequest (unsigned attribute "ulMsgID" of the
// request packet) with the meaning of its first and second value. Kinds: 1 work group,
// 2 temporary group, 3 user.
inline constexpr const char* kChatmsgRequestId = "ulMsgID";
enum CHATMSG_REQUEST : uint32_t {
    CHATMSG_REQ_MOBILEMSG = 3025,      // kind, group or user id: the short-message window
    CHATMSG_REQ_HISTORY = 3026,        // conversation kind, id: the history window
    CHATMSG_REQ_SENDPACKET = 4025,     // 0, CCmdPacket*: sent to the server; the caller's
    CHATMSG_REQ_SETTINGS = 4026,       // 0, 0: the settings window at its third page
    CHATMSG_REQ_GROUPSETTING = 4027,   // editable flag, tagGROUP_ITEM*
    CHATMSG_REQ_USERINFO = 4130,       // user id, 0: the user-information window
    CHATMSG_REQ_MAILUSER = 4131,       // user id, 0: an e-mail to the member
    CHATMSG_REQ_MAIL = 4132,           // kind, group or user id: an e-mail to the people
    CHATMSG_REQ_MEMBERACTION = 4133,   // user id, 0: a member action of the member lists
    CHATMSG_REQ_EXITGROUP = 4136,      // 0, group id: leave the work group
    CHATMSG_REQ_LOCATEUSER = 4137,     // user id, 0: the user in the organisation tree
    CHATMSG_REQ_TOPWINDOW = 4138,      // the chat window (QWidget*), 0: brought to the top
    CHATMSG_REQ_PHONEMEETING = 4139,   // kind, group or user id: the telephone meeting
    CHATMSG_REQ_GETUSERITEM = 4140,    // 0, tagUserInfo*: the user's record from the server
};

// One invitee of a temporary group.
struct tagInviteItem {
    tagUserInfo userinfo;  // filled for users
    uint32_t type = 0;     // 0 user, 1 department
    uint32_t id = 0;       // user id or department id
};
inline constexpr uint32_t kInviteUser = 0;
inline constexpr uint32_t kInviteDepart = 1;

// A sent packet whose echo did not come back in time.
using tagLostMsgInfo = tagSendCmdPacket;

// Implemented by the IM core; every chat window asks it through this interface. Each
// operation returns 1 when it filled its answer unless said otherwise. Texts are UTF-16;
// folders end with '/'.
class CHATMSGManagerNotify {
public:
    // 0. Carries out a request (CHATMSG_REQUEST); returns 0.
    virtual int OnChatMsgRequest(CCmdPacket& request, uintptr_t first, uintptr_t second) = 0;
    // 1. The face picture's path when it exists and is not being downloaded; else 0 and the
    // text is untouched.
    virtual int GetUserFacePath(uint32_t userid, std::u16string& path) = 0;
    // 2. The host's proxy settings.
    virtual int GetProxySetting(tagHostParamInfo& proxy) = 0;
    // 3. Whether the long department name is shown.
    virtual int IsLongDepart(bool& longDepart) = 0;
    // 4. The file cache folder, made when missing; 0 when it cannot be made.
    virtual int GetFileCacheDir(std::u16string& dir) = 0;
    // 5. The folder for received files, made when missing; 0 when it cannot be made.
    virtual int GetMainDir(std::u16string& dir) = 0;
    // 6. The picture cache folder, made when missing.
    virtual int GetImageCacheDir(std::u16string& dir) = 0;
    // 7. The user folder, as slot 9 (not asked by the chat library).
    virtual int GetUserDirAlias(std::u16string& dir) = 0;
    // 8. The signed-in user's record.
    virtual int GetLocalUserInfo(tagUserInfo& user) = 0;
    // 9. The user folder.
    virtual int GetUserDir(std::u16string& dir) = 0;
    // 10-13. Relay servers for joining and for creating: the first entry (-1 when the list
    // is empty, else 0) and the one after an index, wrapping (the new index).
    virtual int GetFirstJoinMcu(tagMcuServerAddr& addr) = 0;
    virtual int GetNextJoinMcu(tagMcuServerAddr& addr, int index) = 0;
    virtual int GetFirstCreateMcu(tagMcuServerAddr& addr) = 0;
    virtual int GetNextCreateMcu(tagMcuServerAddr& addr, int index) = 0;
    // 14. The IM core's user-picker notification object.
    virtual IDlgMultiUserNotify* GetClientImpl() = 0;
    // 15. Asks for the user's face picture; 0 when the core has no main window.
    virtual int RequestUserFace(uint32_t userid) = 0;
    // 16. Shows the user's card (not asked by the chat library).
    virtual int ShowUserCard(uint32_t userid, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) = 0;
    // 17-19. Permission to send files, online files, group files.
    virtual int CanSendFile(bool& allowed) = 0;
    virtual int CanSendOnlineFile(bool& allowed) = 0;
    virtual int CanSendGroupFile(bool& allowed) = 0;
    // 20-21. The largest file in MB (0: no limit), one-to-one and in groups.
    virtual int GetFileSizeLimit(uint16_t& megabytes) = 0;
    virtual int GetFileSizeLimit2(uint16_t& megabytes) = 0;
    // 22-24.
    virtual int CanCreateTempGroup(bool& allowed) = 0;
    virtual int CanUseRemoteHelp(bool& allowed) = 0;
    virtual int CanUseVideo(bool& allowed) = 0;
    // 25. The member limit of a temporary group (0: no limit).
    virtual int GetTempGroupMemberLimit(uint32_t& limit) = 0;
    // 26. Short messages to mobile phones.
    virtual int CanSendMobileMsg(bool& allowed) = 0;
    // 27. The single-sign-on form of a web address (in and out).
    virtual int GetSsoUrl(std::u16string& url) = 0;
    // 28. The base of the server-side history pages.
    virtual int GetMsgWebBaseUrl(std::u16string& url) = 0;
    // 29-30.
    virtual int CanUseWebHistory(bool& allowed) = 0;
    virtual int CanUseRvsAsk(bool& allowed) = 0;
    // 31-32. The knowledge question page and its second form.
    virtual int GetRvsAskUrl(std::u16string& url) = 0;
    virtual int GetRvsAskUrl2(std::u16string& url) = 0;
    // 33. Whether telephone meetings are allowed, as the result.
    virtual int CanUsePhoneMeeting() = 0;

protected:
    ~CHATMSGManagerNotify() = default;
};

// The chat manager. Made by CreateChatmsgManager, ended by DeleteChatmsgManager.
class CHATMSGManager {
public:
    // One event (CHATMSG_NOTIFY in the packet's "_ChatmsgRecMsg"): 1 handled, 0 refused or
    // not recognised; events 9, 11, 12 answer whether the window exists, 14 to 16 whether it
    // is open.
    virtual int OnChatmsgNotify(CCmdPacket packet, void* first, void* second) = 0;
    // Whether automatic replies are muted in the user's open one-to-one window.
    virtual bool IsUserMsgDlgFlag(uint32_t userid) = 0;

protected:
    ~CHATMSGManager() = default;
};

// Null when the manager cannot be made; the notification interface must outlive it.
CHATMSGManager* CreateChatmsgManager(CHATMSGManagerNotify& notify);
// 0 for null; otherwise every window still open is released first, then the manager is
// destroyed, and the answer is 1.
int DeleteChatmsgManager(CHATMSGManager* manager);
