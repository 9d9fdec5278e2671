/*
 * Runs the signed-in session of a chat client: sign-in, keep-alive, reconnection, presence and the
 * two local stores. Window messages and timers drive it. WM_IM_LOGIN leads through Connect and
 * OnConnected to OnLoginSuccess, which either asks for a download of the organisation store or
 * goes straight to BeginRefreshStructual, where the session counts as signed in. TIMER_NET then
 * sends life packets, or probes the server while the session is down, and a lost link goes through
 * GoOffline and processLogout. These paths share m_state, m_signedIn, m_onlineWanted and
 * m_reconnectRunning, so a change to one of these flags affects several of them.
 */
#include "talkhub/ImSession.h"
#include "talkhub/ImFileManager.h"
#include "talkhub/ImReceive.h"

#include <QString>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "netio/TcpClient.h"
#include "qzbase/AppLog.h"
#include "qzbase/DBBase.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZSystem.h"
#include "qzbase/QZText.h"
#include "qzbase/ServerTime.h"
#include "qzbase/StoreKeys.h"
#include "qzmodule/QZHostIds.h"
#include "qzplatform/DataProtection.h"
#include "qzui/QZSkin.h"
#include "skin/TaskbarNotifier.h"
#include "srvlink/DBManager.h"
#include "talkhub/IMManager.h"
#include "talkhub/ModuleWindow.h"
#include "talkhub/TalkhubModule.h"
#include "talkhub/UiThread.h"
#include "DepartMgr.h"
#include "GroupMgr.h"

namespace talkhub {

namespace {

namespace fs = std::filesystem;

// Looked up on each call and not kept in a variable, because ReleaseClient can give the instance
// up through ReleaseInstance and a kept pointer could outlive it.
CDBManager* Db() { return CDBManager::GetInstance(); }

std::string U8(const std::u16string& s) { return QZ_Base::UnicodeToUtf8(s); }
std::u16string U16(const std::string& s) { return QZ_Base::Utf8ToUnicode(s); }

// The result says whether a folder exists afterwards, not whether one was created:
// create_directories returns false for a folder that is already there, so its own result is
// ignored. The error_code overloads report file system errors without throwing.
bool MakeFolder(const std::u16string& path) {
    std::error_code ec;
    fs::create_directories(fs::path(U8(path)), ec);
    return fs::is_directory(fs::path(U8(path)), ec);
}

// An empty path stays empty, since adding a slash would turn it into the root folder.
std::u16string WithSlash(std::u16string s) {
    if (!s.empty() && s.back() != u'/' && s.back() != u'\\') s += u'/';
    return s;
}

// Counts milliseconds from the steady clock's own arbitrary start, so a reading means something
// only when subtracted from another. Changes of the system time do not move it. CheckIdle
// subtracts an IIdleClock reading from it, so both clocks have to count from the same origin.
class SteadyClock : public ISteadyClock {
public:
    uint64_t NowMs() override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
};

}  // namespace

// The clock is built at the first call and lasts until the program ends, so a session may hold the
// reference for its whole life.
ISteadyClock& SystemSteadyClock() {
    static SteadyClock clock;
    return clock;
}

// Views and later steps that nobody supplied.
void IModuleViews::Missing(const char* name) { TalkhubLog().debug("module view %s: none", name); }
// These defaults let the session call a view step without first asking whether somebody supplied
// it: the call leaves a debug line and has no other effect. The few defaults that return something
// return the value that means "nothing there".
void IModuleViews::UpdateTreesUserStatus(uint32_t, uint8_t, bool) { Missing("UpdateTreesUserStatus"); }
void IModuleViews::RefreshOnlineCount(int) { Missing("RefreshOnlineCount"); }
void IModuleViews::ClearPanels() { Missing("ClearPanels"); }
void IModuleViews::ReloadDepartTree() { Missing("ReloadDepartTree"); }
void IModuleViews::ReloadGroups() { Missing("ReloadGroups"); }
void IModuleViews::ApplySkin() { Missing("ApplySkin"); }
void IModuleViews::CloseLoadingWnd() { Missing("CloseLoadingWnd"); }
void IModuleViews::InitFileManager() { Missing("InitFileManager"); }
void IModuleViews::DestroyFileManager() { Missing("DestroyFileManager"); }
void IModuleViews::UpdateLogos(const CCmdPacket&) { Missing("UpdateLogos"); }
void IModuleViews::SetupOwnFace(tagUserInfo&) { Missing("SetupOwnFace"); }
void IModuleViews::GiveTabList() { Missing("GiveTabList"); }
void IModuleViews::LoadAppList() { Missing("LoadAppList"); }
void IModuleViews::StopAppCounting() { Missing("StopAppCounting"); }
// Unlike its neighbours this default does real work. LoadUserSetting calls it when the account has
// no quick reply file yet.
void IModuleViews::CreateQuickReplies(const std::u16string& path) { CreateDefaultQuickReplies(path); }
void IModuleViews::AbortStructureDownload() { Missing("AbortStructureDownload"); }
void IModuleViews::CloseAssistantWindows() { Missing("CloseAssistantWindows"); }
// Whoever asks for a widget has to accept null, here as in ShowUserInfo and MakeUserCard.
QWidget* IModuleViews::MakeKnowledgeAssistant(QWidget*) {
    Missing("MakeKnowledgeAssistant");
    return nullptr;
}
void IModuleViews::FetchGroupType() { Missing("FetchGroupType"); }
// With false, OnUpdateUserStatus passes change = true to SetTrayStatus for the user's own status.
bool IModuleViews::BlinkPending() { return false; }
void IModuleViews::ClearWaitingList() { Missing("ClearWaitingList"); }
void IModuleViews::ClearOfflineFlags() { Missing("ClearOfflineFlags"); }
void IModuleViews::UserWentOffline(uint32_t) { Missing("UserWentOffline"); }
void IModuleViews::OnlineMembersPacket(const CCmdPacket&) { Missing("OnlineMembersPacket"); }
void IModuleViews::UpdateDepartCard(uint32_t, uint32_t, uint32_t) { Missing("UpdateDepartCard"); }
void IModuleViews::OnDepartUserCount(const CCmdPacket&) { Missing("OnDepartUserCount"); }
void IModuleViews::OnNoticeCount(const CCmdPacket&) { Missing("OnNoticeCount"); }
void IModuleViews::OnEnterpriseNotice(const CCmdPacket&) { Missing("OnEnterpriseNotice"); }
void IModuleViews::AppCountingOffline() {}
void IModuleViews::OpenMail(const std::u16string&) { Missing("OpenMail"); }
void IModuleViews::ShowGroupSettingDlg(const tagGROUP_ITEM&, bool) { Missing("ShowGroupSettingDlg"); }
void IModuleViews::OpenSmsWindow(uint32_t, intptr_t) { Missing("OpenSmsWindow"); }
void IModuleViews::OpenSmsWindowForUsers(const std::vector<tagUserInfo>&) { Missing("OpenSmsWindowForUsers"); }
QWidget* IModuleViews::ShowUserInfo(const tagUserInfo&) {
    Missing("ShowUserInfo");
    return nullptr;
}
void IModuleViews::ShowMsgHistory(int, uint32_t) { Missing("ShowMsgHistory"); }
void IModuleViews::OpenCompanyContacts() { Missing("OpenCompanyContacts"); }
void IModuleViews::OpenPhoneMeeting(uintptr_t, intptr_t) { Missing("OpenPhoneMeeting"); }
void IModuleViews::OpenTempGroup(const std::vector<tagTempGroupPick>&) { Missing("OpenTempGroup"); }
void IModuleViews::OpenWebWindow(const std::u16string&, const std::u16string&, int, int, int, int) {
    Missing("OpenWebWindow");
}
void IModuleViews::MessageBox(const std::u16string&, const std::u16string&) { Missing("MessageBox"); }
void IModuleViews::CloseUserWindows() { Missing("CloseUserWindows"); }
QWidget* IModuleViews::MakeUserCard(const tagUserInfo&, QWidget*) {
    Missing("MakeUserCard");
    return nullptr;
}
void IModuleViews::RefreshRecentContacts() { Missing("RefreshRecentContacts"); }
void IModuleViews::UpdateUserSignature(uint32_t, const std::string&) { Missing("UpdateUserSignature"); }

// The group window manager receives *this while the session is still being built, after the
// references before it in the list.
ImSession::ImSession(TalkhubModule& module, IModuleWindow& window, ITimerHost& timers, ISteadyClock& clock,
                     IIdleClock& idle, INetworkState& network, IModuleViews& views)
    : m_module(module), m_window(window), m_timers(timers), m_clock(clock), m_idle(idle), m_network(network),
      m_views(views), m_departRegistry(std::make_unique<CDepartMgrCImpl>()),
      m_groupWindows(std::make_unique<CGroupMgrCImpl>(*this)) {
    // Registered here so that the message has a handler before Init runs; RecoverLostPackets also
    // sends it. A group id of 0 opens nothing.
    RegisterHandler(WM_IM_OPEN_GROUP, [this](uintptr_t groupid, intptr_t) -> intptr_t {
        if (groupid) m_groupWindows->OpenGroupMsgDlg(static_cast<uint32_t>(groupid));
        return 0;
    });
}

ImSession::~ImSession() {
    ReleaseProbe();
    if (m_manager) {
        // The managers' packets no longer reach this engine's windows.
        m_manager->SetEngine(nullptr);
        m_manager->ReleaseManager();
    }
}

// Prepares the session without connecting. Connect can create the manager too, but SetEngine(this)
// is called here alone, so Init has to come first for the managers to know this session. A second
// call keeps the existing manager and reads the settings again.
void ImSession::Init() {
    if (!m_manager) m_manager = std::make_unique<CIMManager>(m_module, m_window);
    m_manager->SetEngine(this);
    LoadLoginSetting();
}

// Null when there is no manager yet, or when the object it holds is not a CGroupMgrC; callers test
// the result.
CGroupMgrC* ImSession::GroupManager() {
    return m_manager ? dynamic_cast<CGroupMgrC*>(m_manager->GroupManager()) : nullptr;
}

// With ifChanged the department manager decides whether a reload is needed. The view is told in
// both cases, even when no department manager exists.
void ImSession::ReloadDepartTree(bool ifChanged) {
    if (m_manager)
        if (auto* depart = dynamic_cast<CDepartMgrC*>(m_manager->DepartManager()))
            ifChanged ? depart->ReloadDepartTreeIfChanged() : depart->ReloadDepartTree();
    m_views.ReloadDepartTree();
}

// Command bus.

void ImSession::RegisterHandler(uint32_t msg, Handler handler) { m_handlers[msg] = std::move(handler); }
// One handler per id: a later registration replaces the earlier one. The ids that OnTimer serves
// in its own switch return before this table is searched, so a handler registered for them is not
// run.
void ImSession::RegisterTimer(uint32_t id, TimerHandler handler) { m_timerHandlers[id] = std::move(handler); }

// Handles sign-in, close and skin change itself and looks up the other messages in the handler
// table. WM_IM_LOGIN does not consult the table, while the other two run a registered handler
// after their own work. A message without a handler gives 0, and BeginRefreshStructual reads that
// from WM_IM_STRUCT_REFRESH as "no refresh is running".
intptr_t ImSession::WindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
    case WM_IM_LOGIN:
        TalkhubLog().debug("CYXMeetingDlg::OnMessageLogin");
        Connect();
        return 0;
    case WM_IM_CLOSE:
        processLogout(true);
        // processLogout stops just the timers tied to a sign-in. The rest are stopped here, above
        // all TIMER_NET, which would otherwise go on probing and could sign in again after the
        // close.
        for (uint32_t id : std::initializer_list<uint32_t>{TIMER_WAITPOP, TIMER_NET, TIMER_IDLE, TIMER_LOSTPACKET, TIMER_LOADING, TIMER_FETCH,
                            TIMER_STATUS, TIMER_APPINDEX, TIMER_NOTICES, TIMER_LEAVEMSG,
                            TIMER_ASSISTANT, TIMER_COUNTDOWN, TIMER_READ_WAITING})
            KillTimer(id);
        // The count test comes first because operator[] would insert an empty handler for an
        // unknown message, and calling an empty std::function throws.
        if (m_handlers.count(msg)) m_handlers[msg](wParam, lParam);
        return 0;
    case WM_IM_SKINCHANGED:
        TalkhubLog().debug("CYXMeetingDlg changeskin()");
        // The skin is applied before the handler and the chat windows hear of the change, so they
        // redraw with the new one.
        m_views.ApplySkin();
        if (m_handlers.count(msg)) m_handlers[msg](wParam, lParam);
        ChatEvent(13);
        return 0;
    default:
        break;
    }
    auto it = m_handlers.find(msg);
    if (it == m_handlers.end()) {
        TalkhubLog().info("window message %u: no handler", msg);
        return 0;
    }
    return it->second(wParam, lParam);
}

void ImSession::SetTimer(uint32_t id, int periodMs) { m_timers.SetTimer(id, periodMs); }
void ImSession::KillTimer(uint32_t id) { m_timers.KillTimer(id); }

void ImSession::OnTimer(uint32_t id) {
    switch (id) {
    case TIMER_NET:
        OnNetTimer();
        return;
    case TIMER_IDLE:
        CheckIdle();
        return;
    case TIMER_LOSTPACKET:
        RecoverLostPackets();
        return;
    case TIMER_FETCH:
        // Stopping the timer first turns it into a single shot: the fetch runs once per sign-in,
        // about 3 seconds after StartOnlineTimers.
        KillTimer(id);
        FetchAfterLogin();
        return;
    case TIMER_STATUS:
        StatusRefresh();
        return;
    case TIMER_COUNTDOWN:
        // Counting from 30 at one tick a second, the thirtieth tick reaches 0 and stops the timer.
        // An interval of 0 or less stops at the first tick. Reaching zero starts nothing here;
        // reconnecting is the work of TIMER_NET.
        if (--m_countdown <= 0) {
            m_countdown = 0;
            m_countdownRunning = false;
            KillTimer(id);
        }
        return;
    default:
        break;
    }
    auto it = m_timerHandlers.find(id);
    if (it == m_timerHandlers.end()) {
        // The one-shot timers of later parts stop here until their handlers exist.
        if (id == TIMER_READ_WAITING || id == TIMER_APPINDEX || id == TIMER_NOTICES || id == TIMER_LEAVEMSG ||
            id == TIMER_ASSISTANT)
            KillTimer(id);
        TalkhubLog().info("timer %u: no handler", id);
        return;
    }
    it->second();
}

// Settings.

std::u16string ImSession::AppConfigPath() const {
    // This file lies outside the account's folder, so its settings can be read before an account
    // is known. UserConfigFile names the one that belongs to the account.
    return QZ_Base::ResolvePath(QZ_Base::GetUserFilesPath(), u"conf/config.ini");
}

// Empty while the module has no user folder; callers have to test for that before they open the
// file.
std::u16string ImSession::UserConfigFile() const {
    const std::u16string folder = m_module.UserFolder();
    if (folder.empty()) return {};
    return QZ_Base::ResolvePath(folder, u"config.ini");
}

// Fills the connection settings from the configuration file and asks the host for what the file
// leaves open. Connect calls it again for each attempt, so an edited file takes effect at the next
// sign-in.
void ImSession::LoadLoginSetting() {
    CIniFile app(AppConfigPath());
    tagLoginSetting s;
    s.server = app.GetStringKeyValue(u"TestServerIP", u"Setting");
    tagServerInfo host;
    host.address.clear();
    // This default survives when the host's answer leaves the port alone.
    host.port = 5200;
    if (s.server.empty()) {
        m_module.HostQuery(QZ_PARAM_SERVER, nullptr, &host);
        s.server = host.address;
    }
    const int port = app.GetIntKeyValue(u"TestServerPort", u"Setting", 5200);
    // 5200 doubles as "not set". A port of 6000 in the file is used as it stands, while 5200 or a
    // missing key gives the host's port, even when the server name came from the file.
    if (port == 5200) {
        // The host has been asked already if the file named no server and an address came back; a
        // second query is then left out.
        if (host.address.empty()) m_module.HostQuery(QZ_PARAM_SERVER, nullptr, &host);
        s.port = host.port;
    } else {
        s.port = static_cast<uint16_t>(port);
    }
    s.skin = app.GetStringKeyValue(u"Skin", u"Setting", s.skin);
    s.lang = app.GetStringKeyValue(u"Lang", u"Setting", s.lang);
    s.reconnectInterval = app.GetIntKeyValue(u"ReconnectInterval", u"Setting", 30);
    s.proxyType = app.GetIntKeyValue(u"ProxyType", u"Setting", 0);
    s.proxyServer = app.GetStringKeyValue(u"ProxyServerIP", u"Setting");
    s.proxyPort = app.GetIntKeyValue(u"ProxyPort", u"Setting", 0);
    s.proxyAccount = app.GetStringKeyValue(u"ProxyAccount", u"Setting");
    // Sealed by the settings dialogs; a value written in the clear earlier is still read.
    s.proxyPassword =
        qzplat::ReadSettingValue(QString::fromStdU16String(app.GetStringKeyValue(u"ProxyPassword", u"Setting")))
            .toStdU16String();
    s.version = app.GetStringKeyValue(u"Version", u"Config");
    // The settings are collected in a local record and put in place in one step, so nothing sees a
    // half-filled set.
    m_login = std::move(s);
}

// Reads the account's own settings and creates its folders. Without an account or a user folder it
// returns before touching m_user, so the earlier values stay. Folder names are appended directly
// to the user folder, which therefore has to end in a slash.
void ImSession::LoadUserSetting() {
    std::u16string account;
    m_module.HostQuery(QZ_PARAM_ACCOUNT, nullptr, &account);
    if (account.empty()) return;
    const std::u16string folder = m_module.UserFolder();
    if (folder.empty()) return;
    MakeFolder(folder + u"UserImages/");
    m_pictureCache = folder + u"image_cache/";
    MakeFolder(m_pictureCache);
    const std::u16string replies = folder + u"quik_replyEx.xml";
    // An existing file is left alone, so replies the user has edited survive the next sign-in.
    if (!QZ_Base::IsFileExists(replies)) m_views.CreateQuickReplies(replies);

    CIniFile user(UserConfigFile());
    const std::u16string app = QZ_Base::GetAppPath();
    // Starts from the current settings, so fields that are not read below keep their values.
    tagUserSetting s = m_user;
    s.showNotifier = user.GetIntKeyValue(u"ShowNotifier", u"Setting", 1) != 0;
    s.soundMsg = user.GetStringKeyValue(u"SoundMsg", u"Setting", app + u"sound/msg.wav");
    s.enableSoundMsg = user.GetIntKeyValue(u"EnableSoundMsg", u"Setting", 1) != 0;
    s.enableSound = user.GetIntKeyValue(u"EnableSound", u"Setting", 1) != 0;
    s.soundUserLogin = user.GetStringKeyValue(u"SoundUserLogin", u"Setting", app + u"sound/userlogin.wav");
    s.enableSoundUserLogin = user.GetIntKeyValue(u"EnableSoundUserLogin", u"Setting", 1) != 0;
    s.soundSystemMsg = user.GetStringKeyValue(u"SoundSystemMsg", u"Setting", app + u"sound/useradd.wav");
    s.enableSoundSystemMsg = user.GetIntKeyValue(u"EnableSoundSystemMsg", u"Setting", 1) != 0;
    s.isResetStatus = user.GetIntKeyValue(u"IsResetStatus", u"Setting", 1) != 0;
    s.isDefaultSetting = user.GetIntKeyValue(u"IsDefaultSetting", u"Setting", 1) != 0;
    s.revFileSize = user.GetIntKeyValue(u"iRevFileSize", u"Setting", 2);

    const std::u16string receive = folder + u"ReceiveFilePath/";
    MakeFolder(receive);
    s.receiveFilePath = user.GetStringKeyValue(u"ReceiveFilePath", u"Setting", receive);
    // The default passed above covers a missing key; this line covers a key that is present but
    // empty.
    if (s.receiveFilePath.empty()) s.receiveFilePath = receive;
    const std::u16string temp = folder + u"TempDir/";
    MakeFolder(temp);
    s.tempDir = user.GetStringKeyValue(u"TempDir", u"Setting", temp);
    // Stored before InitFileManager is called, so the receive and temporary folders are in place
    // by then. The fields read further down still have their old values at that moment.
    m_user = s;
    m_views.InitFileManager();

    m_user.recentContactCount = user.GetIntKeyValue(u"iRecentContactCount", u"Setting", 25);
    // The count is handed over before the recent list is updated, so that the update can work with
    // the new number.
    Db()->SetRecentContactCount(m_user.recentContactCount);
    Db()->UpdateShowRecentList();
    m_user.showRvs = user.GetIntKeyValue(u"ShowRvs", u"Setting", 1) != 0;
    m_user.isAutoReply = user.GetIntKeyValue(u"IsAutoReply", u"Setting", 1) != 0;
    m_user.autoReply = user.GetStringKeyValue(u"AutoReply", u"Setting", Lang("talkhub.yxmeetingdlg.autoreply"));
    // In minutes: CheckIdle multiplies it by 60000, so the default of 10 becomes 600000
    // milliseconds.
    m_user.resetStatusTime = user.GetIntKeyValue(u"iResetStatusTime", u"Setting", 10);
    m_user.isNotShowWarn = user.GetIntKeyValue(u"IsNotShowWarn", u"Setting", 0) != 0;
    m_user.isShowWarnAlways = user.GetIntKeyValue(u"IsShowWarnAlways", u"Setting", 0) != 0;
    m_user.isShowMsgDlgDirect = user.GetIntKeyValue(u"IsShowMsgDlgDirect", u"Setting", 0) != 0;
    m_user.isShowAppNotifier = user.GetIntKeyValue(u"IsShowAppNotifier", u"Setting", 1) != 0;
}

// Stores the domain under the server's address as the key, so each server keeps its own.
// SetStringKey takes the value first and the key second, the reverse of the getters' order of key,
// then section.
void ImSession::SaveUserDomain(const std::u16string&, const std::u16string& domain) {
    if (m_login.server.empty()) return;
    CIniFile app(AppConfigPath());
    app.SetStringKey(domain, m_login.server, u"Login");
}

// A missing text yields the key itself, so a caller gets something to show instead of an empty
// string, also before any skin exists.
std::u16string ImSession::Lang(const char* key) {
    CQZSkin* skin = CQZSkin::GetInstance();
    const QString text = skin ? skin->GetLangTextInfo(QString::fromLatin1(key)) : QString();
    return text.isEmpty() ? U16(key) : text.toStdU16String();
}

// 0 stands for "no manager yet".
uint32_t ImSession::MyId() { return m_manager ? m_manager->LocalUserId() : 0; }

// The two numbers travel as pointers to local copies that end with this call. A receiver may read
// them but must not keep the pointers.
int ImSession::ChatEvent(uint32_t kind, uint32_t id, uint32_t value) {
    if (!m_manager) return 0;
    uint32_t a = id, b = value;
    return m_manager->SendToChatMsgManager(kind, &a, &b);
}

// Connection.

void ImSession::Connect() {
    TalkhubLog().debug("CYXMeetingDlg Connect begin");
    LoadLoginSetting();
    TalkhubLog().debug("LoadLoginSetting success");
    // The states run 1 while connecting, 2 once BeginRefreshStructual has started and 0 after
    // processLogout. OnConnected acts in state 1 alone, so this has to be set before the link is
    // opened.
    m_state = 1;
    if (!m_manager) m_manager = std::make_unique<CIMManager>(m_module, m_window);
    if (!m_manager->CreateManagers()) return;
    m_manager->P2P().Create();
    TalkhubLog().debug("begin connect");
    tagServerRecord server;
    server.host = m_login.server;
    server.port = m_login.port;
    server.proxyType = m_login.proxyType;
    server.proxyHost = m_login.proxyServer;
    // The link takes the proxy port as text, while the probe in OnNetTimer takes it as a number.
    server.proxyPort = U16(std::to_string(m_login.proxyPort));
    server.proxyUser = m_login.proxyAccount;
    server.proxyPassword = m_login.proxyPassword;
    // A link that is missing or refuses at once releases the managers again. m_manager itself
    // stays, and the next Connect calls CreateManagers on it anew.
    if (!m_manager->Link() || !m_manager->Link()->Connect(server)) m_manager->ReleaseManager();
    m_views.InitFileManager();
    TalkhubLog().debug("CYXMeetingDlg Connect end");
}

// Empty when there is no user folder, no stored token, or a token that cannot be opened;
// OnConnected passes the empty string on as it is. A token that fails to open has already left the
// file, so the next call finds none.
std::string ImSession::TokenForSignIn() {
    const std::u16string path = UserConfigFile();
    if (path.empty()) return {};
    CIniFile user(path);
    const std::u16string stored = user.GetStringKeyValue(u"Token", u"Login");
    if (stored.empty()) return {};
    // The token is single-use: it leaves the file before it is sent.
    user.SetStringKey(u"", u"Token", u"Login");
    QByteArray plain;
    if (!qzplat::CDataProtection::Unprotect(QString::fromStdU16String(stored), plain)) {
        TalkhubLog().error("the stored sign-in token cannot be opened");
        return {};
    }
    return plain.toStdString();
}

void ImSession::OnConnected() {
    // Drops a connection report that comes after a sign-out (state 0) or when the session is
    // already past sign-in (state 2).
    if (m_state != 1 || !m_manager || !m_manager->Link()) return;
    m_views.ClearOfflineFlags();
    std::u16string account;
    m_module.HostQuery(QZ_PARAM_ACCOUNT, nullptr, &account);
    // A host that does not answer leaves 0 here. A kind without a case below sends no sign-in at
    // all.
    int kind = 0;
    m_module.HostQuery(QZ_PARAM_LOGINKIND, nullptr, &kind);
    const std::string version = U8(m_login.version);
    // The status the user should appear with. The password and portal sign-ins carry it; the token
    // sign-in has no field for it.
    const uint8_t status = static_cast<uint8_t>(m_loginStatus);
    switch (kind) {
    case QZ_LOGINKIND_PASSWORD: {
        const std::string password = U8(m_module.SignInPassword());
        // The password stays in memory: the store never writes it, the host keeps it there.
        tagUserInfo user = m_module.LocalUser();
        user.password = password;
        m_module.StoreLocalUserInfo(user);
        m_manager->SendPasswordLogin(U8(account), password, version, status);
        break;
    }
    case QZ_LOGINKIND_PORTAL:
        // loginurl comes from OnSsoLoginInfo, which has to have run before. That method also sets
        // the host's login kind to the portal value that leads here.
        m_manager->SendEncodedLogin(status, version, m_sso.loginurl, U8(account));
        break;
    case QZ_LOGINKIND_TOKEN:
        m_manager->SendTokenLogin(U8(account), TokenForSignIn(), version);
        break;
    default:
        break;
    }
}

void ImSession::OnLoginSuccess(const CCmdPacket& answer) {
    m_views.InitFileManager();
    // A copy is kept because AnnounceLoginToHost hands it to the host later, possibly after a
    // download, when the caller's packet may be gone.
    m_loginAnswer = answer;
    m_systemType = answer.GetAttribUL("systemtype");
    m_updateStructure = answer.GetAttribUC("updatestructure") != 0;
    m_views.UpdateLogos(answer);
    m_refreshStarted = true;
    // From here on a new failure may show a warning again; until now one warning held back the
    // following ones.
    m_warningShown = false;
    // Comes before CheckStructure, which looks for the store file on disk: a waiting replacement
    // has to be moved into place first.
    ReplacePendingStructure();
    LoadUserSetting();
    LoadUserFileIcon();
    // The session is not signed in yet at this point. m_signedIn is set in BeginRefreshStructual,
    // which runs from here directly or after the download.
    CheckStructure();
    StartOnlineTimers();
}

// Starts the timers of a live session. TIMER_NET begins at 10 seconds to leave room for the work
// after sign-in, and OnNetTimer shortens it to 1 second at its first tick while signed in.
void ImSession::StartOnlineTimers() {
    m_onlineWanted = true;
    KillTimer(TIMER_NET);
    m_keepAlivePeriod = 10000;
    SetTimer(TIMER_NET, 10000);
    SetTimer(TIMER_LOSTPACKET, 4000);
    tagUserInfo user = m_module.LocalUser();
    // A user who is hidden without the permission for it is announced to the server as status 0.
    // The local record is not changed here.
    if (!m_module.Permitted(QZ_PARAM_STATUSHIDE) && user.status == QZ_STATUS_HIDDEN && m_manager)
        m_manager->Requests().SendUpdateUserStatus(0);
    SetTimer(TIMER_FETCH, 3000);
}

void ImSession::FetchAfterLogin() {
    // The link may have gone in the seconds since the timer was set; nothing is then asked, and
    // the next sign-in sets the timer again.
    if (!m_manager || !m_manager->Link()) return;
    if (CGroupMgrC* groups = GroupManager()) groups->FetchGroupType();
    m_views.FetchGroupType();
    m_manager->Requests().SendGetUserLeaveMsg();
    m_manager->Requests().SendGetOfflineSms();
}

// Keeps what the portal needs and switches the host to the portal login kind, so that the next
// OnConnected sends the encoded sign-in with this loginurl.
void ImSession::OnSsoLoginInfo(const CCmdPacket& answer) {
    int kind = QZ_LOGINKIND_PORTAL;
    m_module.HostSet(QZ_PARAM_LOGINKIND, nullptr, &kind);
    m_sso.logintype = answer.GetAttribUL("logintype");
    m_sso.loginurl = answer.GetAttrib("loginurl");
    m_sso.username = answer.GetAttrib("username");
    m_sso.password = answer.GetAttrib("password");
    m_sso.other = answer.GetAttrib("other");
    m_sso.cookie = answer.GetAttrib("cookie");
    m_sso.forwardurl = answer.GetAttrib("forwardurl");
    m_sso.failure = answer.GetAttrib("failure");
    m_sso.hostname = answer.GetAttrib("hostname");
    ::tagYrbLoginInfo record = m_sso;
    // The host receives a local copy, so whatever it does to the record leaves m_sso as it was.
    ToHost(QZ_MESSAGE_LOGIN, QZ_LOGIN_PORTAL, &record);
}

// The record travels as a plain address inside an integer field, with no ownership attached.
// Several callers pass objects from their own stack, so a receiver has to be done with it before
// SendModuleMsg returns.
int ImSession::ToHost(int msgId, intptr_t param1, const void* record) {
    tagModuleMsg msg{};
    msg.msgId = msgId;
    std::memcpy(msg.target, QZ_HOST_NAME, 2);
    msg.param1 = param1;
    msg.param2 = reinterpret_cast<intptr_t>(record);
    return m_module.SendModuleMsg(&msg);
}

// Code 0 is a lost connection that may be restored, 2 ends the session because of another sign-in,
// and 3 just shows a message. m_signedIn is cleared after the switch because the cases still need
// its old value.
void ImSession::OnDisconnected(int code) {
    TalkhubLog().debug("CYXMeetingDlg::OnDisconnected(ErrCode = %d)", code);
    switch (code) {
    case 3: {
        QString text = QString::fromStdU16String(Lang("talkhub.yxmeetingdlg.msgupdate"));
        // The translated text may contain a %s where the server's name belongs; a text without it
        // is shown unchanged.
        if (text.contains(QLatin1String("%s"))) text.replace(QLatin1String("%s"), QString::fromStdU16String(m_login.server));
        ShowLoginWarning(text.toStdU16String(), 4);
        break;
    }
    case 2:
        ShowLoginWarning(Lang("talkhub.yxmeetingdlg.msgothersignin"), 5);
        // False keeps TIMER_NET from signing in again, which would push out the other sign-in in
        // turn.
        if (m_signedIn) GoOffline(false);
        break;
    case 0:
        // Failed attempts can repeat code 0 many times. The flag lets the first one speak and
        // stays set until OnLoginSuccess clears it.
        if (!m_warningShown) {
            m_warningShown = true;
            ShowLoginWarning(Lang("talkhub.yxmeetingdlg.networkbad"), 5);
        }
        if (!m_countdownRunning) {
            m_countdownRunning = true;
            m_countdown = m_login.reconnectInterval;
            SetTimer(TIMER_COUNTDOWN, 1000);
        }
        if (m_signedIn) {
            // One-second ticks make the probing begin promptly, and GoOffline(true) leaves
            // m_onlineWanted set, without which OnNetTimer would return early.
            RestartNetTimer(1000);
            GoOffline(true);
        } else {
            Disconnect();
            TalkhubLog().debug("SetTrayStatus(TrayStatus = %d, bTraychange = %d)", 4, 1);
            SetTrayStatus(true, 4);
        }
        break;
    default:
        break;
    }
    // Covers the codes that did not go through GoOffline.
    m_signedIn = false;
}

// Ends the session from this side and lets the caller decide whether TIMER_NET may bring it back.
void ImSession::GoOffline(bool reconnect) {
    tagUserInfo user = m_module.LocalUser();
    // Read before Disconnect, which stores the offline status. It ends up in m_loginStatus, so the
    // next sign-in asks for the status the user had.
    const int old = user.status;
    if (user.status != QZ_STATUS_OFFLINE) Disconnect();
    KillTimer(TIMER_IDLE);
    // Held false while the session is taken down; the last line puts the caller's choice in its
    // place.
    m_onlineWanted = false;
    m_signedIn = false;
    m_loginStatus = old;
    if (m_manager) m_manager->Requests().SendUpdateUserStatus(QZ_STATUS_OFFLINE);
    // Read again because Disconnect has stored a changed record since the first copy was taken.
    user = m_module.LocalUser();
    user.status = QZ_STATUS_OFFLINE;
    m_module.StoreLocalUserInfo(user);
    m_onlineWanted = reconnect;
}

// Takes the connection down but keeps the stores open, so contacts and history remain readable
// offline. The offline status is stored first, so the steps below already find the user offline.
void ImSession::Disconnect() {
    tagUserInfo user = m_module.LocalUser();
    user.status = QZ_STATUS_OFFLINE;
    m_module.StoreLocalUserInfo(user);
    TalkhubLog().info("CYXMeetingDlg Disconnect");
    // Structure changes still pending are committed before the sign-out below starts releasing
    // things.
    Db()->CommitStruct();
    m_views.DestroyFileManager();
    ChatEvent(7);
    processLogout(false);
    TalkhubLog().debug("SetTrayStatus(TrayStatus = %d, bTraychange = %d)", 4, 1);
    SetTrayStatus(true, 4);
}

// Clears all that belongs to one sign-in. Disconnect calls it with false, and closing the window
// calls it with true, which also stops the lost packet timer and closes both stores.
void ImSession::processLogout(bool full) {
    // A waiting download runs on the connection that is about to be released, so it is aborted
    // first.
    if (m_window.IsDownloadWaiting()) m_window.AbortStructureDownload();
    TalkhubLog().info("CYXMeetingDlg processLogout(%d)", full ? 1 : 0);
    m_views.ClearWaitingList();
    if (m_onSignOut) m_onSignOut();
    // What was learned about presence holds for one connection; the next sign-in has to ask for it
    // again.
    ClearFetchedStatusSets();
    ForgetStoredStatuses();
    KillTimer(TIMER_IDLE);
    KillTimer(TIMER_STATUS);
    KillTimer(TIMER_FETCH);  // the next sign-in asks again
    m_views.ClearOfflineFlags();
    if (m_countdownRunning) {
        KillTimer(TIMER_COUNTDOWN);
        m_countdownRunning = false;
    }
    if (full) {
        if (m_onFullSignOut) m_onFullSignOut();
        KillTimer(TIMER_LOSTPACKET);
        Db()->CloseProDb();
        Db()->CloseStructDb();
    }
    m_views.CloseAssistantWindows();
    if (m_state != 0) {
        // Set before the release calls, so a nested or second sign-out finds state 0 and does not
        // release the same connection twice.
        m_state = 0;
        m_views.ClearPanels();
        if (m_groupPanel) m_groupPanel->ClearTree();
        // The link goes before the store it may still write to.
        ReleaseConnection(false);
        ReleaseClient(full);
    }
}

// Lets go of the managers and the P2P part while the CIMManager object stays for the next Connect.
// With full it also ends the application counting, beyond marking it offline.
void ImSession::ReleaseConnection(bool full) {
    if (m_window.IsDownloadWaiting()) m_window.AbortStructureDownload();
    if (m_manager) {
        m_manager->ReleaseManager();
        m_manager->P2P().Release();
    }
    m_views.AppCountingOffline();
    if (full) m_views.StopAppCounting();
}

// Changes the user's own status. From offline to any other status there is no link to send on, so
// the wish is kept in m_loginStatus and a sign-in starts. For example, status 2 chosen while
// offline is stored, WM_IM_LOGIN connects, and OnConnected sends the 2 along with a password or
// portal sign-in.
void ImSession::SetUserStatus(int status) {
    tagUserInfo user = m_module.LocalUser();
    const int old = user.status;
    if (user.status == QZ_STATUS_OFFLINE) {
        if (status != QZ_STATUS_OFFLINE) {
            m_loginStatus = status;
            WindowMessage(WM_IM_LOGIN, 0, 0);
            return;
        }
    } else if (status == QZ_STATUS_OFFLINE) {
        Disconnect();
    }
    KillTimer(TIMER_IDLE);
    // Any status but offline wants a live link; case 4 takes this back, so TIMER_NET does not undo
    // an offline chosen by the user.
    m_onlineWanted = true;
    // Null without a manager; the status is then still stored locally below.
    CIMCMgr* requests = m_manager ? &m_manager->Requests() : nullptr;
    switch (status) {
    case 0:
    case 2:
    case 3:
        if (requests) requests->SendUpdateUserStatus(static_cast<uint8_t>(status));
        break;
    case 1:
        // The next sign-in returns to the status held before away: going from 2 to 1 leaves 2
        // here.
        m_loginStatus = old;
        if (requests) requests->SendUpdateUserStatus(1);
        break;
    case 4:
        m_onlineWanted = false;
        m_signedIn = false;
        m_loginStatus = old;
        if (requests) requests->SendUpdateUserStatus(4);
        break;
    default:
        break;
    }
    // Disconnect may have stored a new record above, so the first copy is out of date.
    user = m_module.LocalUser();
    user.status = static_cast<uint8_t>(status);
    m_module.StoreLocalUserInfo(user);
}

// Turns an online user away after resetStatusTime minutes without input, and back online at the
// next input. With 10 minutes and the last input at 1000000, the tick at 1600000 finds a gap of
// 600000 and switches to away. Later ticks return early while the last input is still 1000000, and
// input at 1650000 brings the user back online.
void ImSession::CheckIdle() {
    const uint64_t last = m_idle.LastInputMs();
    const uint64_t now = m_clock.NowMs();
    tagUserInfo user = m_module.LocalUser();
    if (last == m_lastInput) return;
    if (user.status == QZ_STATUS_ONLINE) {
        // The first test guards the unsigned subtraction: an input time later than now would wrap
        // to a huge gap and switch to away at once.
        if (now >= last && now - last >= static_cast<uint64_t>(m_user.resetStatusTime) * 60000) {
            m_lastInput = last;
            // Away by idling is not a choice to carry over, so the next sign-in comes up as
            // online.
            m_loginStatus = 0;
            user.status = QZ_STATUS_AWAY;
            m_module.StoreLocalUserInfo(user);
            if (m_manager) m_manager->Requests().SendUpdateUserStatus(1);
        }
    } else if (user.status == QZ_STATUS_AWAY) {
        user.status = QZ_STATUS_ONLINE;
        m_module.StoreLocalUserInfo(user);
        if (m_manager) m_manager->Requests().SendUpdateUserStatus(0);
    }
}

// Restarts the full wait from now. m_keepAlivePeriod has to follow the running timer, because
// OnNetTimer and OnAnyPacket decide by it.
void ImSession::RestartNetTimer(int periodMs) {
    KillTimer(TIMER_NET);
    m_keepAlivePeriod = periodMs;
    SetTimer(TIMER_NET, periodMs);
}

// The heartbeat of the connection. While signed in it watches the link and sends life packets.
// While signed out but wanted online it works with a probe: one tick opens it, the next looks at
// it, and a probe that is still connected starts the sign-in through OnNetConnected. A failed
// probe is released, and the tick after that opens a new one.
void ImSession::OnNetTimer() {
    m_window.CheckStructureTimeout();
    if (!m_onlineWanted) return;
    if (!m_signedIn && m_window.IsDownloadWaiting()) return;  // the download runs on the live link
    if (m_signedIn) {
        if (IsLifeLost()) OnLifeLost();
        else SendLife();
        // The first tick after sign-in moves from 10 seconds to 1; later ticks leave the timer
        // alone.
        if (m_keepAlivePeriod != 1000) RestartNetTimer(1000);
        return;
    }
    // With no network adapter up a probe could not succeed, so the tick ends here and the next one
    // looks again.
    if (!CheckNewWork("")) return;
    if (m_reconnectRunning && !m_probe) {
        // The probe of the running reconnection was released once it answered; this tick
        // ends that reconnection as the probe's next check would have.
        m_reconnectRunning = false;
        return;
    }
    if (!m_probe) {
        TalkhubLog().info("Unlogined. begin create connection");
        // Goes to the same server through the same proxy as the real connection, so its success
        // says something about the sign-in that follows.
        m_probe = CreateTcpConn(U8(m_login.server), m_login.port, m_login.proxyType, U8(m_login.proxyServer),
                                static_cast<uint16_t>(m_login.proxyPort), U8(m_login.proxyAccount),
                                U8(m_login.proxyPassword));
        RestartNetTimer(1000);
    } else if (!m_probe->IsDisconnected()) {
        TalkhubLog().info("Unlogined. but begin connect network");
        OnNetConnected();
    } else {
        TalkhubLog().info("Unlogined. release connection");
        ReleaseProbe();
        RestartNetTimer(1000);
    }
}

bool ImSession::ProbeConnected() const { return m_probe && !m_probe->IsDisconnected(); }

// May be called without a probe. Clearing the pointer is what tells OnNetTimer to open a new one.
void ImSession::ReleaseProbe() {
    if (m_probe) m_probe->Release();
    m_probe = nullptr;
}

// Sends one life packet in ten ticks, which is every 10 seconds at the one-second period.
// OnAnyPacket sets the count back to 0, so a link with steady traffic needs no life packets at
// all.
void ImSession::SendLife() {
    ++m_tickCount;
    if (m_tickCount % 10 != 0) return;
    const uint64_t t = m_clock.NowMs();
    {
        // The lock is held just for the map and is released before sending. OnAnyPacket clears the
        // same map and can run on another thread.
        std::lock_guard<std::mutex> g(m_lifeLock);
        m_lifeMap[t] = false;
    }
    if (!m_manager) return;
    const uint32_t me = MyId();
    CCmdPacket p("XNS_IM", "LIFE", me, me);
    p.PutAttribUL("time", static_cast<uint32_t>(t));
    m_manager->SendPacket(p);
}

// The link counts as lost when three life packets have waited at least 10 seconds each. Sent at 0,
// 10000 and 20000 with no packet coming in, the third comes of age at 30000 and the result turns
// true. Any incoming packet empties the map, so what is found here went unanswered.
bool ImSession::IsLifeLost() {
    const uint64_t now = m_clock.NowMs();
    std::lock_guard<std::mutex> g(m_lifeLock);
    int lost = 0;
    for (auto& [sent, answered] : m_lifeMap)
        if (!answered && now >= sent && now - sent >= 10000) ++lost;
    return lost >= 3;
}

void ImSession::OnLifeLost() {
    tagUserInfo user = m_module.LocalUser();
    if (user.status != QZ_STATUS_OFFLINE) {
        // Taken before GoOffline overwrites the status. Away becomes 0, so OnNetConnected signs
        // the user back in as online.
        m_statusToRestore = user.status == QZ_STATUS_AWAY ? 0 : user.status;
        GoOffline(false);
    }
    // GoOffline(false) has just cleared the flag; set again, it lets OnNetTimer probe for the
    // server.
    m_onlineWanted = true;
    std::lock_guard<std::mutex> g(m_lifeLock);
    // Old entries would count against the next connection and end it at its first check.
    m_lifeMap.clear();
}

// Adjusts the server time and nothing else; emptying the life map is the part of OnAnyPacket.
void ImSession::OnLifeAnswer(const CCmdPacket& answer) { QZ_Base::AfxSetServerTime(answer.GetAttribUL("time"), true); }

// Any packet proves that the link is alive, so all waiting life packets are settled at once,
// whichever of them was answered.
void ImSession::OnAnyPacket() {
    {
        std::lock_guard<std::mutex> g(m_lifeLock);
        m_lifeMap.clear();
        m_tickCount = 0;
    }
    // Only the long periods are restarted, such as the 10 seconds after sign-in or the 120 seconds
    // of a reconnection. Restarting a one-second timer on each packet would keep pushing its tick
    // back under steady traffic. Packets handled on other threads leave the timer alone.
    if (m_keepAlivePeriod >= 2000 && m_refreshStarted && m_module.Ui() && m_module.Ui()->OnUiThread())
        RestartNetTimer(m_keepAlivePeriod);
}

bool ImSession::CheckNewWork(const std::string& address) {
    TalkhubLog().debug("CheckNewWork (%s)", address.c_str());
    // These addresses need no adapter, so they count as reachable without asking.
    if (address == "127.0.0.1" || address == "0.0.0.0") return true;
    // A loopback server counts the loopback adapter as a network.
    const std::string server = U8(m_login.server);
    // rfind with position 0 can match at the very start alone, so this is a test for the prefix.
    const bool loopbackServer = server == "localhost" || server.rfind("127.", 0) == 0;
    if (m_network.AdapterUp(address.empty() && loopbackServer ? server : address)) return true;
    TalkhubLog().debug("CheckNewWork () can not find Adapter info (%s)", address.c_str());
    return false;
}

// The probe reached the server. An offline user is signed in again with the status saved by
// OnLifeLost; otherwise the reconnection is over and the probe is let go.
void ImSession::OnNetConnected() {
    tagUserInfo user = m_module.LocalUser();
    if (user.status == QZ_STATUS_OFFLINE && !m_reconnectRunning) {
        // Gives the sign-in two minutes without a new probe. On success StartOnlineTimers sets 10
        // seconds instead; without it, the late tick in OnNetTimer ends this reconnection.
        RestartNetTimer(120000);
        // Set before SetUserStatus, which runs Connect inside the call, so everything it triggers
        // sees a reconnection under way.
        m_reconnectRunning = true;
        SetUserStatus(m_statusToRestore);
        TalkhubLog().info("OnNetConnected SetUserStatus(IMS_USER_STATUS_ONLINE);");
        // The probe has answered: it is not kept open while the sign-in runs.
        ReleaseProbe();
        return;
    }
    if (user.status != QZ_STATUS_OFFLINE && !m_reconnectRunning) RestartNetTimer(1000);
    m_reconnectRunning = false;
    ReleaseProbe();
}

// Opens both stores without any connection, so the user can see contacts and messages while
// offline.
void ImSession::OfflineConnect() {
    TalkhubLog().info("CYXMeetingDlg Offline Connect begin");
    LoadLoginSetting();
    const std::u16string folder = m_module.UserFolder();
    Db()->ConnectProDb(U8(folder + u"im_msg.db"));
    Db()->ConnectStructDb(U8(folder + u"structural.db"));
    std::u16string account;
    m_module.HostQuery(QZ_PARAM_ACCOUNT, nullptr, &account);
    std::string upper = U8(account);
    // The lookup is made with the account in upper case. The cast to unsigned char is needed
    // because toupper is undefined for negative values, which bytes of UTF-8 text can be.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    uint32_t id = 0;
    tagUserInfo user = m_module.LocalUser();
    // An unknown account leaves the module's own record in use.
    if (Db()->GetUserIDByAccount(upper, id) && id) Db()->GetUserInfo(id, user, true);
    m_views.SetupOwnFace(user);
    // The record read from the store may carry a status from an earlier session.
    user.status = QZ_STATUS_OFFLINE;
    m_module.StoreLocalUserInfo(user);
    m_views.GiveTabList();
    m_views.LoadAppList();
    TalkhubLog().info("CYXMeetingDlg Offline Connect end");
}

// Tells the host what the tray shows. Values 0 to 4 go out as they are with parameter 0; 5 to 11
// are looked up in the table and go out with parameter 1. For example, 7 takes entry 2 of the
// table and sends 5. Other values send nothing.
void ImSession::SetTrayStatus(bool change, int trayStatus) {
    TalkhubLog().debug("SetTrayStatus(TrayStatus = %d, bTraychange = %d)", trayStatus, change ? 1 : 0);
    static const int kBlink[] = {0, 1, 5, 2, 3, 4, 6};
    tagStatusBlock block;
    if (trayStatus >= 0 && trayStatus <= 4) {
        block.first = change ? 1 : 0;
        block.second = trayStatus;
        ToHost(QZ_MESSAGE_TRAY, 0, &block);
    } else if (trayStatus >= 5 && trayStatus <= 11) {
        block.second = kBlink[trayStatus - 5];
        ToHost(QZ_MESSAGE_TRAY, 1, &block);
    }
}

// Structure at sign-in.

bool ImSession::MoveStructureFile(const std::u16string& source, const std::u16string& target) {
    {
        // The new file must open as a store and hold both tables before it may replace the current
        // one. The probe is closed before the rename, because Windows can refuse to move a file
        // that is still open.
        CDBBase probe;
        const std::string path = U8(source);
        const bool ok = probe.Connect(path.c_str()) && probe.IsExistsTable("user_info") &&
                        probe.IsExistsTable("department_info");
        probe.Close();
        if (!ok) return false;
    }
    std::error_code ec;
    // Rename replaces an existing target. It fails when the two paths lie on different volumes,
    // and the old store then stays in place.
    fs::rename(fs::path(U8(source)), fs::path(U8(target)), ec);
    return !ec;
}

// Puts a store downloaded earlier in place of the current one at sign-in. The flag in the user's
// file is cleared after success alone, so a failed or missing replacement is tried again next
// time. The store stays closed in those cases until OpenStructureDb opens it.
void ImSession::ReplacePendingStructure() {
    if (!m_manager) return;
    const std::u16string config = UserConfigFile();
    if (config.empty()) return;
    CIniFile user(config);
    if (user.GetIntKeyValue(u"isReplacStructure", u"Setting", 0) != 1) return;
    m_window.StopStructureWorker();  // nothing writes the store while it is replaced
    Db()->CloseStructDb();
    TalkhubLog().notice("replace Structure on longinSuccess");
    const std::u16string source = user.GetStringKeyValue(u"NewStructurePath", u"Setting");
    const std::u16string target = m_module.UserFolder() + u"structural.db";
    if (source.empty() || !QZ_Base::IsFileExists(source)) return;
    if (MoveStructureFile(source, target)) {
        TalkhubLog().notice("Replace structure successed on longinSuccess");
        Db()->ConnectStructDb(U8(target));
        user.SetIntKey(0, u"isReplacStructure", u"Setting");
    } else {
        TalkhubLog().error("Replace structure failed on longinSuccess");
    }
}

// Asks for a download when the configuration demands one or the store file is missing; otherwise
// the refresh starts from the store on disk. IsUpdateStruct stays set until BeginRefreshStructual
// runs, so a download that does not get that far is asked for again.
void ImSession::CheckStructure() {
    CIniFile app(AppConfigPath());
    const bool update = app.GetIntKeyValue(u"IsUpdateStruct", u"Config", 0) != 0;
    const bool present = QZ_Base::IsFileExists(m_module.UserFolder() + u"structural.db");
    if (update || !present) WindowMessage(WM_IM_STRUCT_DOWNLOAD, 0, 0);
    else BeginRefreshStructual(false);
}

// Completes the sign-in once a store is available: it opens the stores, settles the user's own
// record, tells the host and fills the trees. presenceFresh means that the statuses in the store
// belong to this connection and must not be reset.
void ImSession::BeginRefreshStructual(bool downloaded, bool presenceFresh) {
    TalkhubLog().debug("CYXMeetingDlg::BeginRefreshStructual(bIsDownloadedFile : %d)", downloaded ? 1 : 0);
    m_downloaded = downloaded;
    // From here TIMER_NET sends life packets instead of probing, and RequestStatus really sends
    // its requests.
    m_signedIn = true;
    {
        CIniFile app(AppConfigPath());
        app.SetIntKey(0, u"IsUpdateStruct", u"Config");
    }
    m_state = 2;
    // The message store is opened first, since OpenStructureDb reads the shielded groups, which
    // depend on it.
    OpenMessageDb();
    OpenStructureDb();
    tagUserInfo user = m_module.LocalUser();
    // Kept aside because the record read from the store replaces this one below.
    const std::string password = user.password;
    Db()->UpdateUserItem(user);
    // Type 3 keeps the record from the server. Other types prefer the store's, and a user not
    // found there also keeps the server's.
    if (m_systemType != 3) {
        tagUserInfo stored;
        if (Db()->GetUserInfo(user.userid, stored, true)) {
            stored.password = password;  // memory only
            // The store's user rows carry no default department: the server's stays.
            if (stored.departid == 0) stored.departid = user.departid;
            user = stored;
        }
    }
    // At the first sign-in the store has no own record yet to find the department by: the
    // record's own department names it, for the windows that show it from now on.
    if (user.depart.empty() && user.departid != 0) {
        tagDEPART_ITEM depart;
        if (Db()->GetDepartItem(user.departid, depart)) user.depart = depart.departmentname;
    }
    m_views.SetupOwnFace(user);
    Db()->SetLocalUserInfo(user);
    Db()->SelectCurrLoginID(m_loginId);
    m_module.StoreLocalUserInfo(user);
    // Without fresh presence the store still holds the statuses of the last session, and contacts
    // would appear online before the server has said so.
    if (!presenceFresh) {
        ForgetStoredStatuses();
        Db()->ResetAllUserStatus(QZ_STATUS_OFFLINE);
    }
    ClearFetchedStatusSets();
    // StatusRefresh works through the queued status requests at this pace.
    SetTimer(TIMER_STATUS, 1500);
    SetTimer(TIMER_ASSISTANT, 5000);
    if (m_manager) {
        m_manager->SendGetSsoInfo(user.account, U8(m_module.SignInPassword()), "*");
        m_manager->SendLoginLog(U8(m_login.version));
    }
    // Nonzero means a refresh was started. It then takes over the tree filling and the release of
    // memory, which is why both depend on this value below.
    const bool refreshing = WindowMessage(WM_IM_STRUCT_REFRESH, downloaded ? 1 : 0, 0) != 0;
    if (m_systemType == 3 && !m_updateStructure) m_views.CloseLoadingWnd();
    m_views.GiveTabList();
    m_views.LoadAppList();
    // The stores and the user's record are ready by now, so the host can use them as soon as it
    // hears of the sign-in.
    AnnounceLoginToHost();
    ChatEvent(21);
    // A refresh asked for above forgot the roots and its end fills the organisation tree
    // again: a tree filled from the store as it is (the download's, its presence kept) shows
    // it until then.
    auto* depart = m_manager ? dynamic_cast<CDepartMgrC*>(m_manager->DepartManager()) : nullptr;
    if (refreshing && presenceFresh && depart && depart->FilledFromStore(false)) m_views.ReloadDepartTree();
    else ReloadDepartTree();
    m_views.ReloadGroups();
    // The store's page caches and what the download and the filling freed go back to the
    // system once this job ends, or with the end of the refresh's status list when one was
    // asked for (the tree, the counts and the statuses of its answer read the pages again).
    if (UiThread* ui = m_module.Ui(); ui && !refreshing)
        ui->Post([] {
            // The job runs later and captures nothing from the session. The instance may have been
            // released by then, hence the test for null.
            if (CDBManager* db = Db()) db->ReleaseMemory();
            QZ_Base::ReleaseFreeMemory();
        });
}

// Asks the server for the group list (1) or the common contacts (3) and sends the stored list's
// time stamp along. The stamp starts at 0, which goes out when GetTimeStamp writes nothing. Other
// kinds send no packet.
void ImSession::RequestListUpdate(int kind) {
    const uint32_t me = MyId();
    unsigned long stamp = 0;
    CCmdPacket p;
    if (kind == 1) {
        p = CCmdPacket("XNS_GROUP", "UPDATE_GROUP_LIST", me, me);
        Db()->GetTimeStamp(0, 5, &stamp);
    } else if (kind == 3) {
        p = CCmdPacket("XNS_COMMON_CONTACT", "UPDATE_COMMON_CONTACT_LIST", me, me);
        Db()->GetTimeStamp(0, 4, &stamp);
    } else {
        return;
    }
    p.PutAttribUL("updatetime", static_cast<uint32_t>(stamp));
    if (m_manager) m_manager->SendPacket(p);
}

// Presence.

void ImSession::ShowLoginWarning(const std::u16string& text, int kind) {
    tagNotifier record;
    record.nType = kind;
    record.nID = 2002;
    record.strTitle = QString::fromStdU16String(Lang("talkhub.yxmeetingdlg.syswarning"));
    record.strText = QString::fromStdU16String(text);
    record.pRcvWnd = m_window.Widget();
    record.strExtra = QString::fromStdU16String(m_login.server);
    ToHost(QZ_MESSAGE_LOGIN, QZ_LOGIN_FAILED, &record);
}

// Turns the tray offline on each failure but shows one warning until a sign-in succeeds, so
// automatic retries do not pile up messages. Codes without a text, such as 7 or 8, show nothing.
void ImSession::OnLoginError(uint16_t code) {
    TalkhubLog().debug("SetTrayStatus(TrayStatus = %d, bTraychange = %d)", 4, 1);
    SetTrayStatus(true, 4);
    if (m_warningShown) return;
    const char* key = nullptr;
    switch (code) {
    case 1: key = "talkhub.yxmeetingdlg.errorunknow"; break;
    case 2: key = "talkhub.yxmeetingdlg.errordatabase"; break;
    case 3: key = "talkhub.yxmeetingdlg.erroraccout"; break;
    case 4: key = "talkhub.yxmeetingdlg.errorpassword"; break;
    case 5: key = "talkhub.yxmeetingdlg.erroralreadysignin"; break;
    case 6: key = "talkhub.yxmeetingdlg.errornoaddr"; break;
    case 9: key = "talkhub.yxmeetingdlg.errorocupiedaccount"; break;
    case 12: key = "talkhub.yxmeetingdlg.errorversion"; break;
    default: break;
    }
    // Only a shown warning holds back the next one.
    if (!key) return;
    m_warningShown = true;
    ShowLoginWarning(Lang(key), 5);
}

void ImSession::AnnounceLoginToHost() {
    ToHost(QZ_MESSAGE_LOGIN, QZ_LOGIN_SUCCESS, &m_loginAnswer);
    // A status outside 1 to 4 is shown as 0.
    const int tray = (m_loginStatus >= 1 && m_loginStatus <= 4) ? m_loginStatus : 0;
    SetTrayStatus(true, tray);
}

// Takes in one status change, single or as part of a list between the Begin and End calls. The id
// 0xFFFFFFFF stands for the user's own. stored tells that the store already has the value, so it
// is not written again.
void ImSession::OnUpdateUserStatus(uint32_t userid, uint8_t status, uint32_t online, bool stored) {
    TalkhubLog().debug("begin CYXMeetingDlg::OnUpdateUserStatus(%u, %d)", userid, status);
    const uint32_t me = MyId();
    const bool self = userid == me || userid == 0xFFFFFFFFu;
    // With both stores closed there is nothing to update for other users; the user's own status is
    // still kept in the module.
    if (!Db()->IsProDbOpen() && !Db()->IsStructDbOpen()) {
        TalkhubLog().debug("database disconnect");
        if (self) {
            tagUserInfo user = m_module.LocalUser();
            user.status = status;
            m_module.StoreLocalUserInfo(user);
        }
        return;
    }
    // Marks the status as known, so RequestUserStatus does not ask the server for it again.
    m_knownUsers.insert(userid);
    // Within a list the other users take a short path: the trees are updated, and the chat windows
    // hear once at the end through ChatEvent(6). The user's own status and system type 3 go the
    // full way.
    const bool batched = m_systemType != 3 && m_statusBatch && !self;
    if (const auto kept = m_storedStatus.find(userid); kept != m_storedStatus.end()) {
        // The store already shows this status from before the list, so neither the store nor the
        // trees need work. A different status removes the entry, and later changes of that user
        // are then handled in full.
        if (!stored && batched && kept->second == status) return;
        m_storedStatus.erase(kept);
    }
    if (!stored) Db()->UpdateUserStatus(userid, status);
    if (batched) {
        TalkhubLog().debug("m_bIsUpdateUserStatusBegin == true. and not localuserid");
        m_views.UpdateTreesUserStatus(userid, status, true);
        return;
    }
    if (self) {
        tagUserInfo user = m_module.LocalUser();
        user.status = status;
        m_module.StoreLocalUserInfo(user);
        const bool blink = m_views.BlinkPending();
        // Idle watching starts when the user's own online status arrives; processLogout and
        // SetUserStatus stop it.
        if (status == QZ_STATUS_ONLINE) SetTimer(TIMER_IDLE, 999);
        // While a blink is pending the status is sent with change = false.
        if (status <= 4 && m_signedIn) SetTrayStatus(!blink, status);
    }
    m_views.UpdateTreesUserStatus(userid, status, false);
    // Within a status list the store's count is taken once, at its end.
    if (!m_statusBatch || m_systemType == 3) m_views.RefreshOnlineCount(static_cast<int>(online));
    // The chat windows get the real id instead of the placeholder.
    if (!m_statusBatch) ChatEvent(5, userid == 0xFFFFFFFFu ? me : userid, status);
    if (status == QZ_STATUS_OFFLINE) m_views.UserWentOffline(userid);
    TalkhubLog().debug("end CYXMeetingDlg::OnUpdateUserStatus(%u, %d)", userid, status);
}

void ImSession::OnUpdateUserStatusBegin() { m_statusBatch = true; }

// Stands in for the single events and counts that the list held back.
void ImSession::OnUpdateUserStatusEnd() {
    ChatEvent(6);
    m_statusBatch = false;
    if (m_systemType != 3) m_views.RefreshOnlineCount(-1);
}

// True means there is nothing to wait for: the status is known, or the session is not signed in
// and cannot ask. False means that a request was due and the answer is still to come. The id joins
// the set when the answer arrives, not here, so a request that got no answer can be made again.
bool ImSession::RequestStatus(const char* xns, const char* key, std::set<uint32_t>& set, uint32_t id) {
    if (!m_signedIn || set.count(id)) return true;
    const uint32_t me = MyId();
    CCmdPacket p(xns, "GET_USER_STATUS", me, me);
    p.PutAttribUL(key, id);
    if (m_manager) m_manager->SendPacket(p);
    return false;
}

bool ImSession::RequestDepartStatus(uint32_t id) { return RequestStatus("XNS_DEPART", "departid", m_fetchedDeparts, id); }
bool ImSession::RequestGroupStatus(uint32_t id) { return RequestStatus("XNS_GROUP", "groupid", m_fetchedGroups, id); }
bool ImSession::RequestTempGroupStatus(uint32_t id) {
    return RequestStatus("XNS_TEMP_GROUP", "groupid", m_fetchedTempGroups, id);
}
// Uses the set that OnUpdateUserStatus fills; the sets of the other three are filled by
// AddStatusArrived.
bool ImSession::RequestUserStatus(uint32_t id) { return RequestStatus("XNS_IM", "userid", m_knownUsers, id); }

// Other system types do not wait for a status list per group, so their groups count as fetched.
bool ImSession::IsGroupStatusFetched(uint32_t groupid) {
    return m_systemType != 3 || m_fetchedGroups.count(groupid) != 0;
}

// Kinds 1, 2 and 3 are departments, groups and temporary groups; other values are ignored.
void ImSession::AddStatusArrived(int kind, uint32_t id) {
    if (kind == 1) m_fetchedDeparts.insert(id);
    else if (kind == 2) m_fetchedGroups.insert(id);
    else if (kind == 3) m_fetchedTempGroups.insert(id);
}

void ImSession::ClearFetchedStatusSets() {
    m_fetchedDeparts.clear();
    m_fetchedGroups.clear();
    m_fetchedTempGroups.clear();
    m_knownUsers.clear();
}

// Empties the queue that the store keeps of statuses to ask for. Each entry is copied before
// pop_front destroys it. While signed out, RequestStatus sends nothing and the entries are
// dropped.
void ImSession::StatusRefresh() {
    auto& queue = Db()->m_listStatusRequest;
    while (!queue.empty()) {
        const tagStatusRequest r = queue.front();
        queue.pop_front();
        switch (r.type) {
        case STATUS_REQUEST_DEPART: RequestDepartStatus(r.id); break;
        case STATUS_REQUEST_GROUP: RequestGroupStatus(r.id); break;
        case STATUS_REQUEST_TEMP_GROUP: RequestTempGroupStatus(r.id); break;
        case STATUS_REQUEST_USER: RequestUserStatus(r.id); break;
        default: break;
        }
    }
}

bool ImSession::OnDepartmentNotice(const CCmdPacket& packet) {
    tagDepartmentNotice notice;
    notice.id = packet.GetAttribUL("id");
    notice.department_id = packet.GetAttribUL("departmentid");
    notice.app_id = packet.GetAttribUL("appid");
    notice.state = packet.GetAttribUC("state");
    notice.update_time = packet.GetAttribUL("updatetime");
    return Db()->UpdateDepartmentNotice(notice);
}

// Lost packets.

void ImSession::RecoverLostPackets() {
    std::list<tagSendCmdPacket> lost;
    if (!Db()->GetLostCmdPacket(lost)) return;
    for (const tagSendCmdPacket& entry : lost) {
        // Removed before it is reported, so the next run of the timer does not report it a second
        // time.
        Db()->PopRecvCmdPacket(entry.msgid);
        uint32_t id = entry.key.id;
        // The chat windows take the conversation's id and the lost record itself.
        tagSendCmdPacket record = entry;
        const auto report = [&](uint32_t kind) {
            if (m_manager) m_manager->SendToChatMsgManager(kind, &id, &record);
        };
        switch (entry.type) {
        case 1:
            // The conversation's window is opened first, so that the report finds a window to
            // appear in. The event numbers do not follow the types: 1 reports 17, 2 reports 19 and
            // 3 reports 18.
            WindowMessage(WM_IM_OPEN_USER, id, 0);
            report(17);
            break;
        case 2:
            WindowMessage(WM_IM_OPEN_GROUP, id, 0);
            report(19);
            break;
        case 3:
            WindowMessage(WM_IM_OPEN_TEMPGROUP, id, 0);
            report(18);
            break;
        default:
            break;
        }
    }
}

// Local databases and folders.

bool ImSession::StoreTemplate(const std::u16string& name) {
    const std::u16string folder = m_module.UserFolder();
    const std::u16string path = folder + name;
    // An existing store is kept as it is; the template serves the first use alone.
    if (QZ_Base::IsFileExists(path)) return true;
    MakeFolder(folder);
    const std::u16string source = QZ_Base::ResolvePath(QZ_Base::GetAppPath(), u"db/" + name);
    TalkhubLog().debug("copy db file : %s", U8(source).c_str());
    return QZ_Base::MakeStoreFromTemplate(source, path);
}

bool ImSession::OpenMessageDb() {
    StoreTemplate(u"im_msg.db");
    const std::string path = U8(m_module.UserFolder() + u"im_msg.db");
    TalkhubLog().debug("db path : %s", path.c_str());
    // Opened already while the organisation downloaded.
    if (Db()->IsProDbOpenAt(path)) return true;
    if (!Db()->ConnectProDb(path)) return false;
    // Runs after a new connection only; a store that was open already skips it.
    Db()->RebuildProDataBase();
    return true;
}

bool ImSession::OpenStructureDb() {
    StoreTemplate(u"structural.db");
    const std::string path = U8(m_module.UserFolder() + u"structural.db");
    TalkhubLog().debug("db path : %s", path.c_str());
    // A store opened for the download stays open: reconnecting would only drop the pages
    // its connections hold for the tree and the counts that read them next. The shielded
    // groups are read again (the message store may have opened since).
    if (Db()->IsStructDbOpenAt(path)) {
        Db()->GetShieldGroupList();
    } else {
        if (!Db()->ConnectStructDb(path)) return false;
        Db()->RebuildStructDataBase();
    }
    tagUserInfo user = m_module.LocalUser();
    if (user.userid && user.departid) {
        // Clears the password in this local copy, so it cannot reach the store with the record.
        // The module's record keeps it.
        user.password.clear();
        Db()->UpdateLocalDefaultDepartEx(user);
    }
    return true;
}

// Sets the host's online parameter to 1, and ReleaseClient sets it back to 0. Nothing else happens
// here, whatever the name suggests.
bool ImSession::LoadUserFileIcon() {
    int one = 1;
    m_module.HostSet(QZ_PARAM_ONLINE, nullptr, &one);
    return true;
}

// Marks the host offline and, on request, gives up the store. An exception is logged and goes no
// further, so the sign-out that called this can finish.
void ImSession::ReleaseClient(bool releaseStore) {
    try {
        int zero = 0;
        m_module.HostSet(QZ_PARAM_ONLINE, nullptr, &zero);
        if (releaseStore) {
            // The windows and the structure worker may still use the store, so both end before the
            // instance is released.
            m_views.CloseUserWindows();
            m_window.StopStructureWorker();
            CDBManager::ReleaseInstance();
        }
    } catch (const std::exception& e) {
        TalkhubLog().error("CIMCImpl::Release failed: %s", e.what());
    }
}

std::u16string ImSession::GetUserFaceDir() { return m_module.UserFolder() + u"UserFace/"; }
std::u16string ImSession::GetImageCacheDir() { return m_module.UserFolder() + u"image_cache/"; }
// The folder can come from the user's settings, where the closing slash may be missing.
std::u16string ImSession::GetReceiveFileDir() { return WithSlash(m_user.receiveFilePath); }
// Lies outside the account's folder, unlike the three folders above by default.
std::u16string ImSession::GetFileCacheDir() {
    return WithSlash(QZ_Base::GetUserFilesPath()) + u"file_cache/";
}

// Gives the path of a face that is ready to show, or an empty string. The user's own record comes
// from memory, the others from the store. A user without a picture gets the file named AAAA, if
// there is one.
std::u16string ImSession::GetUserFacePath(uint32_t userid) {
    tagUserInfo user;
    if (userid == MyId()) user = m_module.LocalUser();
    else if (!Db()->GetUserInfo(userid, user, false)) return {};
    // The name becomes part of a local path, so one that is more than a bare file name is refused.
    if (!user.picture.empty() && !IsBareFileName(user.picture)) return {};
    const std::u16string name = user.picture.empty() ? u"AAAA" : U16(user.picture);
    const std::u16string path = GetUserFaceDir() + name;
    // A .tmp file beside the picture marks a fetch that stopped half way; the face then counts as
    // missing until DownloadUserFace has fetched it again.
    if (QZ_Base::IsFileExists(path) && !QZ_Base::IsFileExists(path + u".tmp")) return path;
    return {};
}

void ImSession::DownloadUserFace(uint32_t userid) {
    tagUserInfo user;
    if (userid == MyId()) user = m_module.LocalUser();
    else if (!Db()->GetUserInfo(userid, user, false)) return;
    if (!IsBareFileName(user.picture)) return;  // the server's name becomes a local path
    const std::u16string dir = GetUserFaceDir();
    MakeFolder(dir);
    const std::u16string local = dir + U16(user.picture);
    // A ".tmp" beside it: the last fetch stopped half way, and the face is fetched again.
    if (QZ_Base::IsFileExists(local) && !QZ_Base::IsFileExists(local + u".tmp")) return;
    tagImFileTransReq record;
    record.fileName = user.picture;
    record.localPath = U8(local);
    record.face = 1;
    // The record lives on this stack frame, so the handler has to copy what it needs before it
    // returns. With no handler registered nothing is fetched.
    WindowMessage(WM_IM_DOWNLOAD, 1, reinterpret_cast<intptr_t>(&record));
}

}  // namespace talkhub
