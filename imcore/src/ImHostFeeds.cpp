/*
 * Supplies the host program with what it shows around the chat: logos, the user's own picture, the
 * tab list and the enterprise notices. Server packets and database rows are turned into local
 * paths and records; a finished file is reported to the host, while a missing one is first
 * requested through the module window. Attach has to come first for the timed feeds, as it keeps
 * the session and registers the handlers that send tabs and notices. The view wrapper at the end
 * passes each event to the application index, if there is one, and then to the wrapped views.
 */
#include "talkhub/ImHostFeeds.h"

#include <QString>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <list>
#include <vector>

#include "qzbase/AppLog.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZHostTypes.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"
#include "talkhub/AppIndex.h"
#include "talkhub/IMManager.h"
#include "talkhub/ImFileManager.h"
#include "talkhub/ImOwnFace.h"
#include "talkhub/ModuleWindow.h"
#include "talkhub/TalkhubModule.h"

namespace fs = std::filesystem;

namespace talkhub {

namespace {

std::string U8(const std::u16string& s) { return QZ_Base::UnicodeToUtf8(s); }
std::u16string U16(const std::string& s) { return QZ_Base::Utf8ToUnicode(s); }
CDBManager* Db() { return CDBManager::GetInstance(); }

bool Exists(const std::u16string& path) { return QZ_Base::IsFileExists(path); }

// Present and not being downloaded.
bool Complete(const std::u16string& path) { return Exists(path) && !Exists(path + u".tmp"); }

// Ends in a slash in every case, because callers append the bare file name directly.
std::u16string ResFolder() {
    std::u16string files = QZ_Base::GetUserFilesPath();
    if (!files.empty() && files.back() != u'/') files += u'/';
    return files + u"Res/";
}

// The position of each text carries its meaning: id, path, key, then the fixed "11". The record is
// a local passed by address, so it is valid only during HostSet.
void SetSysParam(TalkhubModule& module, const char16_t* id, const std::u16string& path, const char16_t* key) {
    tagSysParamInfo logo;
    logo.texts = {id, path, key, u"11"};
    module.HostSet(QZ_PARAM_SYSPARAM, nullptr, &logo);
}

void HostMsg(TalkhubModule& module, int id, intptr_t param1) {
    tagModuleMsg msg{};
    msg.msgId = id;
    // The name is copied without its terminator; the zeros from msg{} have to end it.
    std::memcpy(msg.target, QZ_HOST_NAME, sizeof(QZ_HOST_NAME) - 1);
    msg.param1 = param1;
    module.SendModuleMsg(&msg);
}

}  // namespace

void RefreshHostWindow(TalkhubModule& module) { HostMsg(module, QZ_MESSAGE_REFRESH_WINDOW, 0); }

bool StoreEnterpriseNotice(const CCmdPacket& p) { return Db()->UpdateEnterpriseNotice(EnterpriseNoticeOf(p)); }

tagEnterpriseNotice EnterpriseNoticeOf(const CCmdPacket& p) {
    tagEnterpriseNotice n;
    n.app_id = p.GetAttribUL("appid");
    n.app_name = p.GetAttrib("appname");
    n.app_url = p.GetAttrib("appurl");
    n.home_url = p.GetAttrib("homeurl");
    n.app_icon = p.GetAttrib("appicon");
    // An absent attribute counts as 1, not as the 0 that a plain read might suggest, so automatic
    // update is on unless the server says otherwise.
    n.is_auto_update = p.HasAttrib("isautoupdate") ? p.GetAttribUC("isautoupdate") : 1;
    n.auto_update_time = static_cast<int32_t>(p.GetAttribUL("autoupdatetime"));
    n.sort_id = static_cast<int32_t>(p.GetAttribUL("sortid"));
    n.state = p.GetAttribUC("state");
    n.update_time = static_cast<int32_t>(p.GetAttribUL("updatetime"));
    return n;
}

// Keeps a plain pointer to the session and captures this in the handlers, so both objects must
// outlive the timers. Each handler stops its own timer first, which makes it run once per start.
void HostFeeds::Attach(ImSession& session) {
    m_session = &session;
    session.RegisterTimer(TIMER_APPINDEX, [this] {
        m_window.KillTimer(TIMER_APPINDEX);
        SendTabListToHost();
        HostMsg(m_module, QZ_MESSAGE_PERMISSION, 1);
    });
    session.RegisterTimer(TIMER_NOTICES, [this] {
        m_window.KillTimer(TIMER_NOTICES);
        SendNoticesToHost(true);
    });
}

// Empty when there is no user folder; callers test for that before they read or write settings.
std::u16string HostFeeds::UserConfig() {
    const std::u16string folder = m_module.UserFolder();
    return folder.empty() ? std::u16string() : QZ_Base::ResolvePath(folder, u"config.ini");
}

// The request is a local whose address travels as a message parameter, so the window has to deal
// with it before WindowMessage returns. Force is told by the first parameter, 2 against 1.
void HostFeeds::Download(const std::string& name, const std::u16string& local, bool force, uint8_t bigLogo,
                         uint8_t smallLogo) {
    tagImFileTransReq request;
    request.fileName = name;
    request.localPath = U8(local);
    request.bigLogo = bigLogo;
    request.smallLogo = smallLogo;
    m_window.WindowMessage(WM_IM_DOWNLOAD, force ? 2 : 1, reinterpret_cast<intptr_t>(&request));
}

// Handles the two logos independently. A logo whose file is ready is reported at once, one that is
// missing or half loaded is only requested, and an empty name clears the host's path. A refused
// name counts as empty.
void HostFeeds::UpdateLogos(const CCmdPacket& answer) {
    // The server's names become local paths: only bare names are taken.
    auto name = [&](const char* key) {
        const std::string n = answer.GetAttrib(key);
        if (!n.empty() && !IsBareFileName(n)) {
            TalkhubLog().error("logo name refused: %s", key);
            return std::string();
        }
        return n;
    };
    const std::string big = name("logobig"), small = name("logosmall");
    const std::u16string res = ResFolder();
    const std::u16string bigPath = big.empty() ? std::u16string() : res + U16(big);
    // The else covers two cases: no name, which sends an empty path, and a finished file, which
    // sends its full path. There is no return here, so the small logo gets its turn either way.
    if (!big.empty() && !Complete(bigPath)) Download(big, bigPath, false, 1, 0);
    else SetSysParam(m_module, u"1101", bigPath, u"LogoBigPath");

    if (small.empty()) {
        SetSysParam(m_module, u"1100", u"", u"LogoSmallPath");
        return;
    }
    const std::u16string smallPath = res + U16(small);
    if (!Complete(smallPath)) {
        Download(small, smallPath, false, 0, 1);
        return;
    }
    SetSysParam(m_module, u"1100", smallPath, u"LogoSmallPath");
    // Reached only with a finished file, so the setting never receives the path of a picture still
    // loading. This is the configuration under the user files path, not the one UserConfig names.
    CIniFile app(QZ_Base::ResolvePath(QZ_Base::GetUserFilesPath(), u"conf/config.ini"));
    app.SetStringKey(smallPath, u"SmallLogo", u"Config");
}

// Three outcomes: a named picture that is not complete on disk is downloaded and the setting left
// alone; a complete one has its path stored; with no usable name a default picture is chosen by
// sex and stored. The host window is refreshed in each case.
void HostFeeds::SetupOwnFace(tagUserInfo& user) {
    const std::string name = IsBareFileName(user.picture) ? user.picture : std::string();
    const std::u16string dir = m_module.UserFolder() + u"UserFace/";
    std::error_code ec;
    // The error_code form reports failure without throwing, so a folder that cannot be made does
    // not stop the rest.
    fs::create_directories(fs::path(U8(dir)), ec);
    std::u16string path = dir + U16(name);
    if (!name.empty() && !Complete(path)) {
        if (IIMClient* client = m_window.Client()) client->DownloadUserFace(user.userid);
    } else {
        if (name.empty())
            path = QZ_Base::ResolvePath(QZ_Base::GetAppPath(), user.sex ? u"Res/IM/girl_dt.bmp" : u"Res/IM/boy_dt.bmp");
        const std::u16string config = UserConfig();
        if (!config.empty()) CIniFile(config).SetStringKey(path, u"UserFace", u"Setting");
    }
    RefreshHostWindow(m_module);
}

// Does nothing before sign-in. With changeFace the picture named in the user's settings is
// converted into the UserFace folder, recorded as the user's picture and queued for upload; with
// send the user record goes to the server.
void HostFeeds::UpdateUserInfoFromDB(bool send, bool changeFace) {
    if (!m_session || !m_session->SignedIn()) return;
    TalkhubLog().notice("UpdateUserInfoFromDB(%d, %d)", send ? 1 : 0, changeFace ? 1 : 0);
    tagUserInfo user = m_module.LocalUser();
    CIMManager* manager = m_session->Manager();
    const std::u16string config = UserConfig();
    if (changeFace && !config.empty()) {
        const std::u16string setting = CIniFile(config).GetStringKeyValue(u"UserFace", u"Setting");
        const std::u16string dir = m_module.UserFolder() + u"UserFace/";
        // An empty result, from a missing setting or a failed conversion, leaves the old picture
        // in the record and uploads nothing.
        const std::u16string name = setting.empty() ? std::u16string() : ConvertOwnFace(setting, dir);
        if (!name.empty()) {
            user.picture = U8(name);
            m_module.StoreLocalUserInfo(user);
            if (manager) {
                tagImFileUploadReq upload;
                upload.fileName = U8(name);
                upload.recipient = user.userid;
                upload.localPath = U8(dir + name);
                manager->Files().RequestUpload(upload);
            }
        }
    }
    // Comes after the picture change, so the record sent already holds the new picture name. It
    // needs a live link, which the upload request above does not ask for.
    if (send && manager && manager->Link()) {
        manager->Requests().SendUpdateUserInfo(user, user.userid);
    }
}

// Builds one tab per database row, in the order the rows arrive, and hands the whole list to the
// host in one call.
void HostFeeds::SendTabListToHost() {
    std::list<tagEnterpriseIndex> entries;
    Db()->SelectAllEnterpriseIndex(entries);
    std::vector<tagTabPanel> list;
    const std::u16string res = ResFolder();
    int counter = 0;
    bool first = true;
    uint8_t previous = 0;
    for (const tagEnterpriseIndex& e : entries) {
        // Numbers the icons within a run of rows of the same type: types 1, 1, 2 give 1/01, 1/02
        // and 2/01. The first flag is needed because previous starts at 0, and a leading row of
        // type 0 would otherwise be numbered 00.
        if (first || e.type != previous) counter = 1;
        first = false;
        previous = e.type;
        char numbered[64];
        std::snprintf(numbered, sizeof(numbered), "Res/TabButton/%d/%02d.ico", int(e.type), counter);
        tagTabPanel tab;
        tab.id = static_cast<int32_t>(e.id);
        tab.name = U16(e.indexname);
        tab.kind = e.type;
        tab.hidden = e.cIsHide ? 1 : 0;
        tab.forced = e.isforce ? 1 : 0;
        tab.shown = 1;
        tab.sortId = e.sortid;
        tab.icon = U16(numbered);
        // The numbered icon set above is the fallback. It stays when the row names no bare file,
        // and also while a picture found in neither folder is being downloaded.
        if (IsBareFileName(e.img)) {
            const std::u16string local = res + U16(e.img);
            // A picture the program ships is not downloaded.
            const std::u16string shipped = QZ_Base::ResolvePath(QZ_Base::GetAppPath(), u"Res/" + U16(e.img));
            if (Exists(local) || Exists(shipped)) tab.icon = u"Res/" + U16(e.img);
            else Download(e.img, local, true, 0, 0);
        }
        tab.isPanel = e.origin ? 0 : 1;
        tab.target = U16(e.url);
        tab.home = U16(e.homepage);
        tab.flags = u"000000";
        // This target marks the address book: the session is told it is present, and the first of
        // the six flags is raised for the host.
        if (e.url == "contact.dll") {
            m_addressBook = true;
            if (m_session) m_session->SetAddressBookPresent(true);
            tab.flags[0] = u'1';
        }
        list.push_back(std::move(tab));
        ++counter;
    }
    m_module.HostSet(QZ_PARAM_TABLIST, nullptr, &list);
}

// A failed read or an empty table sends nothing, so the host keeps what it had. The rows are
// copied from the list because the host is given a vector.
void HostFeeds::SendNoticesToHost(bool notify) {
    std::list<tagEnterpriseNotice> stored;
    if (!Db()->SelectEnterpriseNotice(stored) || stored.empty()) return;
    std::vector<tagEnterpriseNotice> list(stored.begin(), stored.end());
    m_module.HostSet(QZ_PARAM_APPINDEX, nullptr, &list);
    if (notify) HostMsg(m_module, QZ_MESSAGE_APPICONS, 1);
}

std::u16string HostFeeds::GetLocalUserRealName() { return U16(m_module.LocalUser().realname); }
std::u16string HostFeeds::GetLocalUserAccount() { return U16(m_module.LocalUser().account); }

std::u16string HostFeeds::GetLocalUserStateText() {
    static const char* const keys[] = {"state.online", "state.leave", "state.busy", "state.hide", "state.offline"};
    const uint8_t status = m_module.LocalUser().status;
    // Guards the table of five keys: status 2 gives the text of "state.busy", while 5 or more
    // gives an empty text, as does a missing skin.
    if (status > 4) return {};
    CQZSkin* skin = CQZSkin::GetInstance();
    const QString text = skin ? skin->GetLangTextInfo(QString::fromLatin1(keys[status])) : QString();
    return text.toStdU16String();
}

// The pattern of the forwarders below: the application index is optional and goes first, the
// wrapped views are called regardless.
void FeedViews::LoadAppList() {
    if (m_appIndex) m_appIndex->LoadAppList();
    m_inner.LoadAppList();
}
void FeedViews::OnNoticeCount(const CCmdPacket& packet) {
    if (m_appIndex) m_appIndex->OnNoticeCount(packet);
    m_inner.OnNoticeCount(packet);
}
void FeedViews::OnEnterpriseNotice(const CCmdPacket& packet) {
    if (m_appIndex) m_appIndex->OnEnterpriseNotice(packet);
    m_inner.OnEnterpriseNotice(packet);
}
void FeedViews::AppCountingOffline() {
    if (m_appIndex) m_appIndex->SetOffline();
    m_inner.AppCountingOffline();
}
void FeedViews::StopAppCounting() {
    if (m_appIndex) m_appIndex->Stop();
    m_inner.StopAppCounting();
}

// The file manager belongs to the session's manager, so it is started only when both exist; the
// wrapped views are told either way.
void FeedViews::InitFileManager() {
    if (m_session && m_session->Manager()) m_session->Manager()->Files().Init();
    m_inner.InitFileManager();
}

}  // namespace talkhub
