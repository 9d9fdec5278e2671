#pragma once
// The IM core of the module window: connection, sign-in, presence, keep-alive and
// reconnection, the login and user settings, the structure store at sign-in, the timer
// table and the command bus of window messages. Everything runs on the UI thread; the
// clock, the timers, the idle time, the network adapters and the windows of the pane are
// handed in, so tests drive the core on a fake clock with manual timers.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "qzbase/CmdPacket.h"
#include "qzmodule/QZHostTypes.h"
#include "srvlink/DBOrgRecords.h"
#include "talkhub/ImEngine.h"

class ITcpClient;
class CIniFile;
class QWidget;

namespace talkhub {

class TalkhubModule;
class CIMManager;
class IModuleWindow;
class WaitingList;
class CIMCImpl;

// Window messages of the module window handled by the core itself or by later handlers.
enum SessionMsg : uint32_t {
    WM_IM_STRUCT_REFRESH = 1959,   // wParam 1: after a download
    WM_IM_STRUCT_DOWNLOAD = 1960,
    WM_IM_OPEN_GROUP = 1948,
    WM_IM_OPEN_TEMPGROUP = 1949,
    WM_IM_OPEN_USER = 1950,
};

// Timers of the module window.
enum SessionTimer : uint32_t {
    TIMER_WAITPOP = 100,
    TIMER_NET = 102,
    TIMER_IDLE = 103,
    TIMER_LOSTPACKET = 104,
    TIMER_LOADING = 106,
    TIMER_FETCH = 107,
    TIMER_STATUS = 110,
    TIMER_NOTICES = 112,
    TIMER_LEAVEMSG = 113,
    TIMER_ASSISTANT = 114,
    TIMER_COUNTDOWN = 1000,
};

// Steady milliseconds, 64-bit (no wrap).
class ISteadyClock {
public:
    virtual ~ISteadyClock() = default;
    virtual uint64_t NowMs() = 0;
};
ISteadyClock& SystemSteadyClock();

class ITimerHost {
public:
    virtual ~ITimerHost() = default;
    // Setting an id again restarts it.
    virtual void SetTimer(uint32_t id, int periodMs) = 0;
    virtual void KillTimer(uint32_t id) = 0;
};

// The moment of the user's last input, on the steady clock.
class IIdleClock {
public:
    virtual ~IIdleClock() = default;
    virtual uint64_t LastInputMs() = 0;
};
// The X screen saver's idle time with an X display, else the application's last input.
std::unique_ptr<IIdleClock> MakeIdleClock(ISteadyClock& clock);

// Whether a network adapter is up.
class INetworkState {
public:
    virtual ~INetworkState() = default;
    // False when the adapters cannot be read. An empty address takes any adapter that is
    // up; a loopback address (the server's, "localhost") also takes the loopback adapter;
    // another address takes the adapter that holds it.
    virtual bool AdapterUp(const std::string& address) = 0;
};
// The adapters from getifaddrs.
std::unique_ptr<INetworkState> MakeNetworkState();

// One entry picked for a new temporary group: a user, or (department set) a whole department.
struct tagTempGroupPick {
    uint32_t first = 0;
    uint32_t kind = 2;
    tagUserInfo user;
    bool department = false;
    uint32_t id = 0;
};

// The windows of the pane and the steps of later parts that the core drives. A missing
// one is a logged no-op; each is added by the part that owns it.
class IModuleViews {
public:
    virtual ~IModuleViews() = default;
    // Trees and panels.
    virtual void UpdateTreesUserStatus(uint32_t userid, uint8_t status, bool batch);
    virtual void RefreshOnlineCount(int online);
    virtual void ClearPanels();
    virtual void ReloadDepartTree();
    virtual void ReloadGroups();
    virtual void ApplySkin();
    // Later steps, in the order the core calls them.
    virtual void CloseLoadingWnd();
    virtual void InitFileManager();
    virtual void DestroyFileManager();
    virtual void UpdateLogos(const CCmdPacket& answer);
    virtual void SetupOwnFace(tagUserInfo& user);
    virtual void GiveTabList();
    virtual void LoadAppList();
    // "NOTICE_COUNT" of an application for the application index.
    virtual void OnNoticeCount(const CCmdPacket& packet);
    // A changed application that the organisation download stored (UI thread).
    virtual void OnEnterpriseNotice(const CCmdPacket& packet);
    // Every release of the connection; StopAppCounting follows on the full one.
    virtual void AppCountingOffline();
    virtual void StopAppCounting();
    virtual void CreateQuickReplies(const std::u16string& path);
    virtual void AbortStructureDownload();
    virtual void CloseAssistantWindows();
    // The knowledge module's assistant window with that owner; null when there is none.
    virtual QWidget* MakeKnowledgeAssistant(QWidget* owner);
    virtual void FetchGroupType();
    // Waiting items that keep the tray blinking.
    virtual bool BlinkPending();
    virtual void ClearWaitingList();
    virtual void ClearOfflineFlags();
    virtual void UserWentOffline(uint32_t userid);
    // Organisation and work-group windows.
    // "DEPART_ONLINE_USER_ITEM" and "DEPART_ONLINE_LIST" for the online-members window.
    virtual void OnlineMembersPacket(const CCmdPacket& packet);
    // The counts of a department for its card, while the card window exists.
    virtual void UpdateDepartCard(uint32_t departid, uint32_t usercount, uint32_t onlinecount);
    // "GET_DEPART_USER_COUNT" of a member-picking request of a work group.
    virtual void OnDepartUserCount(const CCmdPacket& packet);
    // The mail program on a "mailto:" address.
    virtual void OpenMail(const std::u16string& address);
    // The work group's settings dialog with a copy of the record.
    virtual void ShowGroupSettingDlg(const tagGROUP_ITEM& group, bool editable);
    // Windows that the contacts pane's commands open.
    // The short-message window for a receiver (kind 1 work group, 3 user) or for users.
    virtual void OpenSmsWindow(uint32_t kind, intptr_t receiver);
    virtual void OpenSmsWindowForUsers(const std::vector<tagUserInfo>& users);
    // The user-information window (made once) filled with the record and shown; null: none.
    virtual QWidget* ShowUserInfo(const tagUserInfo& user);
    // The user-information and history windows go when the store is released.
    virtual void CloseUserWindows();
    virtual void ShowMsgHistory(int kind, uint32_t id);
    virtual void OpenCompanyContacts();
    virtual void OpenPhoneMeeting(uintptr_t a, intptr_t b);
    // A new temporary group with these picks.
    virtual void OpenTempGroup(const std::vector<tagTempGroupPick>& picks);
    // The community web window at that screen rectangle.
    virtual void OpenWebWindow(const std::u16string& title, const std::u16string& address, int x, int y, int cx,
                               int cy);
    virtual void MessageBox(const std::u16string& text, const std::u16string& caption);
    // The contacts pane's panels and cards.
    // A user card window for the record under that parent (not shown yet); null: none.
    virtual QWidget* MakeUserCard(const tagUserInfo& user, QWidget* parent);
    // Fills the recent-contacts tree again before its panel shows.
    virtual void RefreshRecentContacts();
    // Another user's signature in the recent-contacts and common-contacts trees.
    virtual void UpdateUserSignature(uint32_t userid, const std::string& signature);

protected:
    void Missing(const char* name);
};

// The settings of the two files that the core keeps.
struct tagLoginSetting {
    std::u16string server;
    uint16_t port = 5200;
    std::u16string skin = u"skin\\RurodeV\\RurodeV.xml";
    std::u16string lang = u"Languages\\default-chs.xml";
    int reconnectInterval = 30;
    int proxyType = 0;
    std::u16string proxyServer;
    int proxyPort = 0;
    std::u16string proxyAccount;
    std::u16string proxyPassword;  // memory only
    std::u16string version;
};

struct tagUserSetting {
    bool showNotifier = true;
    std::u16string soundMsg;
    bool enableSoundMsg = true;
    bool enableSound = true;
    std::u16string soundUserLogin;
    bool enableSoundUserLogin = true;
    std::u16string soundSystemMsg;
    bool enableSoundSystemMsg = true;
    bool isResetStatus = true;
    bool isDefaultSetting = true;
    int revFileSize = 2;
    std::u16string receiveFilePath;
    std::u16string tempDir;
    int recentContactCount = 25;
    bool showRvs = true;
    bool isAutoReply = true;
    std::u16string autoReply;
    int resetStatusTime = 10;
    bool isNotShowWarn = false;
    bool isShowWarnAlways = false;
    bool isShowMsgDlgDirect = false;
    bool isShowAppNotifier = true;
};

class ImSession : public IImEngine {
public:
    using Handler = std::function<intptr_t(uintptr_t wParam, intptr_t lParam)>;
    using TimerHandler = std::function<void()>;

    ImSession(TalkhubModule& module, IModuleWindow& window, ITimerHost& timers, ISteadyClock& clock,
              IIdleClock& idle, INetworkState& network, IModuleViews& views);
    ~ImSession() override;
    ImSession(const ImSession&) = delete;
    ImSession& operator=(const ImSession&) = delete;

    // Makes the IM manager (once) and loads the login settings.
    void Init();
    CIMManager* Manager() { return m_manager.get(); }

    // Command bus.
    void RegisterHandler(uint32_t msg, Handler handler);
    void RegisterTimer(uint32_t id, TimerHandler handler);
    intptr_t WindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void OnTimer(uint32_t id);
    void SetTimer(uint32_t id, int periodMs);
    void KillTimer(uint32_t id);

    // Connection.
    void Connect();
    void OnConnected();
    void OnDisconnected(int code);
    void OnLoginSuccess(const CCmdPacket& answer);
    void OnSsoLoginInfo(const CCmdPacket& answer);
    void OnLoginError(uint16_t code);
    void SetUserStatus(int status);
    void Disconnect();
    void OfflineConnect();
    void processLogout(bool full);
    void ReleaseConnection(bool full);
    void OnNetTimer();
    void OnLifeAnswer(const CCmdPacket& answer);
    void OnAnyPacket();
    bool CheckNewWork(const std::string& address);
    void CheckIdle();
    void SetTrayStatus(bool change, int trayStatus);
    void SetRequestedLoginStatus(int status) { m_loginStatus = status; }

    // Settings.
    void LoadLoginSetting();
    void LoadUserSetting();
    void SaveUserDomain(const std::u16string& account, const std::u16string& domain);

    // Structure at sign-in.
    void ReplacePendingStructure();
    void CheckStructure();
    // presenceFresh: the download just stored a status list over a reset of every user's
    // presence, so the store's presence is this sign-in's and is not reset again.
    void BeginRefreshStructual(bool downloaded, bool presenceFresh = false);
    // The first fill of the organisation tree (the department manager's), then the views';
    // with ifChanged the department manager's only when the store changed since its fill.
    void ReloadDepartTree(bool ifChanged = false);
    // Moves a downloaded structure store onto the user's one; false (nothing moved) when
    // the file is no structure store or cannot be moved.
    static bool MoveStructureFile(const std::u16string& source, const std::u16string& target);
    void RequestListUpdate(int kind);

    // Presence.
    void ShowLoginWarning(const std::u16string& text, int kind);
    void AnnounceLoginToHost();
    // stored: the structure worker has written the presence to the store already.
    void OnUpdateUserStatus(uint32_t userid, uint8_t status, uint32_t online, bool stored = false);
    void OnUpdateUserStatusBegin();
    // The statuses a full download's list committed to the store (the own user's left out);
    // any other change of a user's status in the store drops that user's entry.
    void KeepStoredStatuses(std::unordered_map<uint32_t, uint8_t> statuses) {
        m_storedStatus = std::move(statuses);
    }
    void ForgetStoredStatuses() { m_storedStatus.clear(); }
    void OnUpdateUserStatusEnd();
    bool RequestDepartStatus(uint32_t id);
    bool RequestGroupStatus(uint32_t id);
    bool RequestTempGroupStatus(uint32_t id);
    bool RequestUserStatus(uint32_t id);
    void ClearFetchedStatusSets();

    // Local databases and folders.
    bool OpenMessageDb();
    bool OpenStructureDb();
    bool LoadUserFileIcon();
    void ReleaseClient(bool releaseStore);
    std::u16string GetUserFacePath(uint32_t userid);
    void DownloadUserFace(uint32_t userid);
    std::u16string GetUserFaceDir();
    std::u16string GetImageCacheDir();
    std::u16string GetReceiveFileDir();
    std::u16string GetFileCacheDir();

    // "DEPARTMENT_NOTICE" of a structure download: one application entry of a department.
    bool OnDepartmentNotice(const CCmdPacket& packet);

    // Lost-packet recovery (timer 104).
    void RecoverLostPackets();

    // Read by the window and by tests.
    int SessionState() const { return m_state; }
    bool SignedIn() const { return m_signedIn; }
    bool OnlineWanted() const { return m_onlineWanted; }
    bool ReconnectRunning() const { return m_reconnectRunning; }
    bool HasProbe() const { return m_probe != nullptr; }
    bool ProbeConnected() const;
    int LoginStatus() const { return m_loginStatus; }
    int StatusToRestore() const { return m_statusToRestore; }
    int KeepAlivePeriod() const { return m_keepAlivePeriod; }
    // LIFE requests not answered yet.
    size_t PendingLives() {
        std::lock_guard<std::mutex> g(m_lifeLock);
        return m_lifeMap.size();
    }
    bool WarningShown() const { return m_warningShown; }
    uint32_t SystemType() const { return m_systemType; }
    int Countdown() const { return m_countdown; }
    const tagLoginSetting& LoginSetting() const { return m_login; }
    const tagUserSetting& UserSetting() const { return m_user; }
    const ::tagYrbLoginInfo& SsoInfo() const { return m_sso; }
    bool StatusBatch() const { return m_statusBatch; }
    int LoginId() const { return m_loginId; }
    ISteadyClock& Clock() { return m_clock; }
    // A module message to the host (the record valid for the call).
    int HostMsg(int msgId, intptr_t param1, const void* record) { return ToHost(msgId, param1, record); }
    // Called by every sign-out, after the views' waiting list is cleared.
    void OnSignOut(std::function<void()> f) { m_onSignOut = std::move(f); }
    // Called by a full sign-out.
    void OnFullSignOut(std::function<void()> f) { m_onFullSignOut = std::move(f); }
    std::u16string AppConfigPath() const;
    std::u16string UserConfigFile() const;

    // The engine as the windows of the organisation, contacts, groups and history see it.
    // The receive road that queues waiting messages and acknowledges lines (set by the window).
    void SetReceiveRoad(WaitingList* waiting, CIMCImpl* client) {
        m_waiting = waiting;
        m_client = client;
    }
    void SetAddressBookPresent(bool present) { m_addressBook = present; }
    void SetOrganisationTree(tagOrgTree tree) { m_orgTree = std::move(tree); }
    void SetGroupPanel(IGroupItemList* panel) { m_groupPanel = panel; }
    // Seconds since 1970; null: the system clock.
    void SetWallClock(std::function<uint32_t()> clock) { m_wallClock = std::move(clock); }

    uint32_t OwnUserId() override { return MyId(); }
    uint32_t SystemType() override { return m_systemType; }
    bool HasAddressBook() override { return m_addressBook; }
    bool IsSignedIn() override { return m_signedIn; }
    bool SendData(const CCmdPacket& packet) override;
    // Requests 1945 and 1946 reach their handler as a tagConversation in wParam; requests
    // with a payload (115, 1951 kind 7, 1955, 1965 to 1968, 1975 kind 200, 2124) with the
    // record itself as lParam; the others with their two values.
    intptr_t SendEngineMsg(const tagEngineMsg& msg) override;
    void PostEngineMsg(tagEngineMsg msg) override;
    int HostQuery(int id, void* in, void* out) override;
    int QueryContact(int id, void* in, void* out) override;
    int HostSet(int id, void* in, void* value) override;
    tagUserInfo LocalUser() override;
    int PermissionValue(int item) override;
    CDBManager* Store() override;
    IModuleViews& Views() override { return m_views; }
    CDepartMgrCImpl* DepartRegistry() override { return m_departRegistry.get(); }
    CGroupMgrC* GroupManager() override;
    CGroupMgrCImpl* GroupWindows() override { return m_groupWindows.get(); }
    IGroupItemList* GroupPanel() override { return m_groupPanel; }
    tagOrgTree OrganisationTree() override { return m_orgTree; }
    int SendToChatMsgManager(uint32_t kind, void* data, void* value) override;
    void AddCmdPacketToVector(const CCmdPacket& packet, uint32_t key, const std::string& text, uint32_t kind,
                              bool popup, bool store) override;
    bool SendOk(uint32_t msgid, int kind) override;
    void PlayMsgSound() override;
    uint32_t Now() override;
    void AddStatusArrived(int kind, uint32_t id) override;
    bool IsGroupStatusFetched(uint32_t groupid) override;
    void OnDepartOnlineCount(const CCmdPacket& packet) override;
    void OnDepartUserCount(const CCmdPacket& packet) override;
    void MailToDepartUsers(const CCmdPacket& packet) override;
    void CountAppUse(const std::u16string& name) override;
    void EnterSearchView() override {
        if (m_searchView) m_searchView(true);
    }
    void LeaveSearchView() override {
        if (m_searchView) m_searchView(false);
    }
    // The contacts pane's side of the search view.
    void OnSearchView(std::function<void(bool shown)> f) { m_searchView = std::move(f); }

private:
    void StartOnlineTimers();
    void GoOffline(bool reconnect);
    void SendLife();
    bool IsLifeLost();
    void OnLifeLost();
    void OnNetConnected();
    void ReleaseProbe();
    void RestartNetTimer(int periodMs);
    bool RequestStatus(const char* xns, const char* key, std::set<uint32_t>& set, uint32_t id);
    void StatusRefresh();
    void FetchAfterLogin();
    int ChatEvent(uint32_t kind, uint32_t id = 0, uint32_t value = 0);
    // A module message to the host with the record valid for the call.
    int ToHost(int msgId, intptr_t param1, const void* record);
    std::u16string Lang(const char* key);
    std::string TokenForSignIn();
    uint32_t MyId();
    bool StoreTemplate(const std::u16string& name);

    TalkhubModule& m_module;
    IModuleWindow& m_window;
    ITimerHost& m_timers;
    ISteadyClock& m_clock;
    IIdleClock& m_idle;
    INetworkState& m_network;
    IModuleViews& m_views;
    std::unique_ptr<CIMManager> m_manager;
    std::map<uint32_t, Handler> m_handlers;
    std::map<uint32_t, TimerHandler> m_timerHandlers;
    std::function<void()> m_onSignOut;
    std::function<void()> m_onFullSignOut;

    tagLoginSetting m_login;
    tagUserSetting m_user;
    std::u16string m_pictureCache;

    int m_state = 0;
    int m_loginStatus = 0;
    bool m_signedIn = false;
    bool m_onlineWanted = true;
    bool m_reconnectRunning = false;
    int m_statusToRestore = 0;
    std::mutex m_lifeLock;
    std::map<uint64_t, bool> m_lifeMap;  // send time (steady ms) -> answered
    uint32_t m_tickCount = 0;
    int m_keepAlivePeriod = 10000;
    ITcpClient* m_probe = nullptr;
    int m_countdown = 0;
    bool m_countdownRunning = false;
    CCmdPacket m_loginAnswer;
    bool m_refreshStarted = false;
    bool m_warningShown = false;
    ::tagYrbLoginInfo m_sso;  // never logged
    uint32_t m_systemType = 0;
    bool m_updateStructure = false;
    bool m_downloaded = false;
    int m_loginId = 0;
    bool m_statusBatch = false;
    uint64_t m_lastInput = 0;
    std::set<uint32_t> m_fetchedDeparts, m_fetchedGroups, m_fetchedTempGroups, m_knownUsers;
    // See KeepStoredStatuses: a later list's entry that repeats one changes neither the store
    // nor the trees (both show it already).
    std::unordered_map<uint32_t, uint8_t> m_storedStatus;

    WaitingList* m_waiting = nullptr;
    CIMCImpl* m_client = nullptr;
    bool m_addressBook = false;
    tagOrgTree m_orgTree;
    IGroupItemList* m_groupPanel = nullptr;
    std::unique_ptr<CDepartMgrCImpl> m_departRegistry;
    std::unique_ptr<CGroupMgrCImpl> m_groupWindows;
    std::function<uint32_t()> m_wallClock;
    std::function<void(bool)> m_searchView;
    // Posted requests run only while the session lives.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace talkhub
