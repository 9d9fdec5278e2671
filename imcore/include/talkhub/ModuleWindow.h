#pragma once
// What the IM core calls on its module window and on the window's IM client object. The
// window (contacts pane, connection, sign-in, presence, organisation refresh, waiting list,
// timers) and the client object implement these; everything here is called on the UI
// thread unless the operation says otherwise.
#include <cstdint>
#include <string>

#include "qzbase/CmdPacket.h"
#include "srvlink/DBOrgRecords.h"
#include "xferlib/XferRecords.h"

class QWidget;
class IDlgMultiUserNotify;

namespace talkhub {

// Window messages of the module window that the core sends or posts.
enum ModuleWindowMsg : uint32_t {
    WM_IM_MOBILEMSG = 1951,       // wParam 3 open the window (lParam -1), 7 send the record at lParam
    WM_IM_MAILMEMBERS = 1952,
    WM_IM_MEMBERINFO = 1954,
    WM_IM_HISTORY = 1956,         // wParam 14: the history window
    WM_IM_LOCATEUSER = 1957,
    WM_IM_EXITGROUP = 1961,
    WM_IM_SETWINDOWTOP = 1965,
    WM_IM_USERINFO_CHANGED = 1967,
    WM_IM_MAILUSERLIST = 1968,
    WM_IM_MOBILEMSG_USERS = 1969,
    WM_IM_REQUESTUSERITEM = 1970,
    WM_IM_PHONEMEETING = 1975,
    WM_IM_CLOSE = 2025,           // the window closes itself
    WM_IM_FILECMD = 2027,         // wParam: CCmdPacket* of "XNS_FILE" with "sendtype" 0
    WM_IM_DOWNLOAD = 2028,        // wParam 0 upload, 1 download, 2 forced download; lParam: the record
    WM_IM_SKINCHANGED = 2139,
    WM_IM_SSORENEW = 2140,        // lParam: const char16_t* domain
    WM_IM_SHOWUNREAD = 3125,
    WM_IM_SHOWOFFLINE = 3126,
    WM_IM_SHOWMSG = 3127,
    WM_IM_LOGIN = 3128,
    WM_IM_CHANGEPASSWORD = 3134,
    WM_IM_SNAPSEL_DONE = 3135,
    WM_IM_COMPANYCONTACTS = 3136,
    WM_IM_ASSISTANT = 3137,       // lParam 1 show, 0 hide
    WM_IM_WNDSHOWN = 3139,
};

// Timers of the module window that the core starts.
enum ModuleWindowTimer : uint32_t {
    TIMER_READ_WAITING = 101,   // 100 ms after both replays ended
    TIMER_APPINDEX = 111,       // 2 s after the last index packet
};

// A server-store download handed to the window with WM_IM_DOWNLOAD (wParam 1, or 2 to
// fetch it again even when a local copy is there). Texts UTF-8.
struct tagImFileTransReq {
    std::string fileName;     // the server's name of the file
    uint8_t fileType = 0;     // 0 a picture (face, logo, icon), 3 a temporary file, 4 the organisation store
    uint8_t sendType = 0;
    uint32_t localFileId = 0;  // written by the request: the file manager's channel id
    std::string localPath;
    uint8_t bigLogo = 0;
    uint8_t smallLogo = 0;
    uint8_t face = 0;
    uint8_t appIcon = 0;
    uint32_t spare = 0;
};

// A server-store upload handed to the window with WM_IM_DOWNLOAD, wParam 0.
struct tagImFileUploadReq {
    std::string fileName;
    uint8_t fileType = 0;
    uint8_t sendType = 0;
    uint32_t recipient = 0;
    uint32_t localFileId = 0;  // written by the request
    std::string localPath;
};

// The IM client object of the module window, in the order of its own slots.
class IIMClient {
public:
    virtual ~IIMClient() = default;
    // The user picker's notification object that this object also is.
    virtual IDlgMultiUserNotify* PickerNotify() = 0;
    virtual void DownloadUserFace(uint32_t userid) = 0;
    virtual int OnMsgUserData(uint32_t sender, CCmdPacket& packet) = 0;
    virtual void OnMessage(uint32_t sender, CCmdPacket packet) = 0;
    virtual void OnVideoCall(uint32_t sender, CCmdPacket& packet) = 0;
    virtual void OnSetTheme(uint32_t userid, const std::string& theme) = 0;
    virtual void OnFetchLeaveWord(uint32_t sender, CCmdPacket& packet) = 0;
    virtual void OnRequestAsk(int16_t ret, uint32_t userid) = 0;
    virtual void OnTempGroupCmd(CCmdPacket& packet) = 0;
    virtual void OnUserFileCmdPacket(CCmdPacket& packet) = 0;
    virtual void OnTempGroupFileCmdPacket(CCmdPacket& packet) = 0;
    // Replies of "XNS_B2B" (portal sign-on information, application notices).
    virtual void OnB2BCmdPacket(CCmdPacket& packet) = 0;
    virtual void ShowUserCard(const tagUserInfo& user, intptr_t x, intptr_t y, intptr_t cx, intptr_t cy,
                              intptr_t flag) = 0;
};

class IModuleWindow {
public:
    virtual ~IModuleWindow() = default;

    // Lifecycle.
    // Makes the window as a hidden child of the parent; HasHandle is true afterwards.
    virtual void Create(QWidget* parent) = 0;
    virtual QWidget* Widget() = 0;
    virtual bool HasHandle() = 0;
    // Makes what Create left for later (the contacts pane); the module calls it before any
    // of its messages reaches the window. Called again, it does nothing.
    virtual void MakePanes() {}
    virtual void ShowWindow() = 0;
    virtual bool IsWindowVisible() = 0;
    // Releases the server link and the peer-to-peer object; with stopCounters also the
    // counting worker of the application index.
    virtual void ReleaseConnection(bool stopCounters) = 0;
    // One window message of ModuleWindowMsg with its two values; the handler's result.
    virtual intptr_t WindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;
    virtual void SetTimer(uint32_t id, int periodMs) = 0;
    virtual void KillTimer(uint32_t id) = 0;

    // Module messages.
    virtual void SetRequestedLoginStatus(int status) = 0;
    virtual void OfflineConnect() = 0;
    virtual void Disconnect() = 0;
    virtual void UpdateUserInfoFromDB(bool send, bool changeFace) = 0;
    virtual void LoadUserSetting() = 0;
    virtual void SetUserStatus(int status) = 0;
    // byType: each id is a contact type, else a contact id; ids are decimal, ","-separated.
    virtual void OnContactModuleMsg(bool byType, const std::u16string& ids) = 0;
    // Posts 1026 with lParam to the card window; false when it has none.
    virtual bool PostCardWindow(intptr_t lParam) = 0;
    // The address-book record of a received card; the window copies what it keeps.
    // The server's answer with a department list's e-mail addresses.
    virtual void OnDepartUserEmail(const CCmdPacket&) {}
    virtual void ShowReceivedCard(const void* contact) = 0;
    // The work group's settings dialog (the group manager's).
    virtual void ShowGroupSettingDlg(const tagGROUP_ITEM& group, bool editable) = 0;

    // Folders (ending in '/') and objects the core hands on.
    virtual std::u16string FileCacheDir() = 0;
    virtual std::u16string ReceivedFilesDir() = 0;
    virtual IIMClient* Client() = 0;
    virtual tagHostParamInfo ProxySetting() = 0;
    virtual std::u16string VersionText() = 0;

    // Server road. OnAnyPacket and the structure-state operations below may be called on
    // the server link's network thread while the organisation is requested.
    virtual void OnAnyPacket() = 0;
    virtual bool IsStructureRequested() = 0;
    virtual bool IsRootDownload() = 0;
    virtual void SetRootDownload() = 0;
    // Clears the root-download and the structure-request flags.
    virtual void ClearStructureFlags() = 0;
    // 3 ends a refresh with the organisation itself, other kinds with the status list.
    virtual int RefreshKind() = 0;
    // Takes the heap copy into the batch list, under the window's batch lock.
    virtual void QueueStructurePacket(CCmdPacket* packet) = 0;
    // Starts the structure worker that stores the batch.
    virtual void ResetDepart() = 0;
    virtual bool IsDownloadWaiting() = 0;
    virtual void AbortStructureDownload() = 0;
    virtual bool CanShowLoading() = 0;
    virtual void ShowLoadingWnd() = 0;
    virtual void AfterUpdateStructure() = 0;
    // Ends a structure burst that has been silent too long (UI thread, network timer).
    virtual void CheckStructureTimeout() {}
    // Waits for the structure worker to end (before the store is released or replaced).
    virtual void StopStructureWorker() {}
    virtual int IndexRefreshState() = 0;

    // Results of the sign-in and of the session.
    virtual void OnSsoLoginInfo(const CCmdPacket& packet) = 0;
    virtual void OnLoginError(uint16_t ret) = 0;
    virtual void OnLoginSuccess(const CCmdPacket& packet) = 0;
    virtual void OnChangePasswordResult(const CCmdPacket& packet) = 0;
    virtual void SaveUserDomain(const std::u16string& account, const std::u16string& domain) = 0;
    // The answer's "time" is the server's clock.
    virtual void OnLifeAnswer(const CCmdPacket& answer) = 0;
    virtual void OnGetMCU() = 0;
    virtual void OnConnected() = 0;
    virtual void OnDisconnected(uint32_t reason) = 0;

    // Receive side.
    virtual void SetStatusUpdating(bool on) = 0;
    virtual void OnUpdateUserStatus(uint32_t userid, uint8_t status, uint32_t online) = 0;
    virtual void UpdateOnlineCount() = 0;
    virtual void NotifyUserInfo(const tagUserInfo& user) = 0;
    virtual void SetupOwnFace() = 0;
    // The peer-to-peer object takes the packet; false when it has none.
    virtual bool P2PTakePacket(CCmdPacket& packet) = 0;
    virtual void GroupFileCmdPacket(CCmdPacket& packet) = 0;
    // kind 1 departments, 2 work groups, 3 groups of the dispatcher's namespaces.
    virtual void AddStatusArrived(int kind, uint32_t id) = 0;
    virtual void UpdateCommonGroupItem(uint32_t groupid, const std::string& name, uint8_t state) = 0;
    virtual void UpdateCommonMemberItem(uint32_t groupid, uint32_t type, uint32_t keyid, uint8_t state) = 0;
};

}  // namespace talkhub
