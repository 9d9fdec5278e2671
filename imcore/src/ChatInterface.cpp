/*
 * Serves the chat manager from the IM side. Its requests arrive as a packet with a request id plus
 * two raw values and become window messages, module messages or server packets; its getters fill
 * the caller's reference from the module, the window, the user store or the relay lists. The
 * folder and face getters return 0 and leave the reference alone when they have no answer, while
 * the relay getters return a list position or -1. Questions in the other direction go through
 * SendToChatMsgManager, which wraps them in an event packet.
 */
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "qzbase/AppLog.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "srvlink/DBManager.h"
#include "talkhub/IMManager.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub {

namespace {

namespace fs = std::filesystem;

// Paths are held as UTF-16 and reach the file system as UTF-8 bytes.
fs::path FsPath(const std::u16string& p) { return fs::path(QZ_Base::UnicodeToUtf8(p)); }

// A face picture's name from the server: one plain file name.
bool IsBareFileName(const std::u16string& name) {
    // "." and ".." name folders, so appending them to the face folder would not lead to a file in
    // it.
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F) return false;
    return true;
}

// An empty string stays empty; with a slash added it would become "/", the root, and MakeFolder
// would no longer refuse it.
void EndWithSlash(std::u16string& dir) {
    if (!dir.empty() && dir.back() != u'/') dir += u'/';
}

}  // namespace

intptr_t CCHATMSGInterface::Send(uint32_t msg, uintptr_t w, intptr_t l) { return m_window.WindowMessage(msg, w, l); }

// What first and second mean depends on the request id: several cases cast second to a pointer,
// and null is the only thing checked, so the sender must pass the type that belongs to the id. The
// result is 0 for every id, unknown ones included.
int CCHATMSGInterface::OnChatMsgRequest(CCmdPacket& request, uintptr_t first, uintptr_t second) {
    const auto l = static_cast<intptr_t>(second);
    switch (request.GetAttribUL(kChatmsgRequestId)) {
    case CHATMSG_REQ_MOBILEMSG: Send(WM_IM_MOBILEMSG, first, l); break;
    case CHATMSG_REQ_HISTORY: Send(WM_IM_HISTORY, first, l); break;
    case CHATMSG_REQ_SENDPACKET:
        if (second) m_owner.SendPacket(*reinterpret_cast<const CCmdPacket*>(second));
        break;
    case CHATMSG_REQ_SETTINGS: {
        tagModuleMsg msg{};
        msg.msgId = QZ_MESSAGE_SHOWSETTING;
        msg.sync = 1;
        // Copied without its terminating zero; the zeroed msg supplies that.
        std::memcpy(msg.target, QZ_HOST_NAME, sizeof(QZ_HOST_NAME) - 1);
        msg.param1 = 3;
        m_module.SendModuleMsg(&msg);
        break;
    }
    case CHATMSG_REQ_GROUPSETTING:
        if (second) m_window.ShowGroupSettingDlg(*reinterpret_cast<const tagGROUP_ITEM*>(second), first != 0);
        break;
    case CHATMSG_REQ_USERINFO: Send(WM_IM_MEMBERINFO, first, l); break;
    case CHATMSG_REQ_MAILUSER: {
        // The request names one member; the window message takes a list of users.
        std::vector<tagUserInfo> users(1);
        // An unknown user sends nothing. The list is a local, so its address is good only until
        // this case ends.
        if (first && CDBManager::GetInstance()->GetUserInfo(static_cast<uint32_t>(first), users[0], false))
            Send(WM_IM_MAILUSERLIST, reinterpret_cast<uintptr_t>(&users), 0);
        break;
    }
    case CHATMSG_REQ_MAIL: Send(WM_IM_MAILMEMBERS, first, l); break;
    case CHATMSG_REQ_MEMBERACTION: Send(WM_IM_MOBILEMSG_USERS, first, l); break;
    case CHATMSG_REQ_EXITGROUP: Send(WM_IM_EXITGROUP, first, l); break;
    case CHATMSG_REQ_LOCATEUSER: Send(WM_IM_LOCATEUSER, first, l); break;
    case CHATMSG_REQ_TOPWINDOW: Send(WM_IM_SETWINDOWTOP, first, l); break;
    case CHATMSG_REQ_PHONEMEETING:
        if (CanUsePhoneMeeting()) Send(WM_IM_PHONEMEETING, first, l);
        else TalkhubLog().notice("Not have phone call permission!");
        break;
    case CHATMSG_REQ_GETUSERITEM: Send(WM_IM_REQUESTUSERITEM, first, l); break;
    default: break;
    }
    return 0;
}

// Answers only with a picture already on disk and starts no download; RequestUserFace asks for
// one. On 0 the path is left unchanged.
int CCHATMSGInterface::GetUserFacePath(uint32_t userid, std::u16string& path) {
    tagUserInfo user;
    const tagUserInfo local = m_module.LocalUser();
    // The own record comes from the module, not the store. The test for 0 keeps an unset local id
    // from matching a request for user 0.
    if (userid != 0 && userid == local.userid) user = local;
    else if (!CDBManager::GetInstance()->GetUserInfo(userid, user, true)) return 0;
    const std::u16string name = user.picture.empty() ? u"AAAA" : QZ_Base::Utf8ToUnicode(user.picture);
    if (!IsBareFileName(name)) return 0;
    const std::u16string folder = m_module.UserFolder();
    if (folder.empty()) return 0;
    const std::u16string faces = folder + u"UserFace/";
    if (!MakeFolder(faces)) return 0;
    const std::u16string file = faces + name;
    std::error_code ec;
    // A ".tmp" file beside the picture also means no answer: for "12.png", "12.png.tmp" must not
    // exist. The error_code forms report a failed lookup as false instead of throwing.
    if (fs::is_regular_file(FsPath(file), ec) && !fs::exists(FsPath(file + u".tmp"), ec)) {
        path = file;
        return 1;
    }
    return 0;
}

int CCHATMSGInterface::GetProxySetting(tagHostParamInfo& proxy) {
    proxy = m_window.ProxySetting();
    return 1;
}

// The ini file is opened anew on each call, so an edited value counts from the next question on.
int CCHATMSGInterface::IsLongDepart(bool& longDepart) {
    CIniFile ini(QZ_Base::ResolvePath(QZ_Base::GetUserFilesPath(), u"conf/config.ini"));
    longDepart = ini.GetBoolKeyValue(u"IsLongDepart", u"Config", false);
    return 1;
}

// The last test decides, not the result of create_directories, which is false too when the folder
// already exists, for instance because another thread has just made it.
bool CCHATMSGInterface::MakeFolder(const std::u16string& dir) {
    if (dir.empty()) return false;
    std::error_code ec;
    const fs::path p = FsPath(dir);
    if (fs::is_directory(p, ec)) return true;
    fs::create_directories(p, ec);
    return fs::is_directory(p, ec);
}

// Takes folder by value so that the slash goes on a copy. dir is set only once the folder exists,
// and a file name can be appended to it directly.
int CCHATMSGInterface::FolderAnswer(std::u16string folder, std::u16string& dir) {
    EndWithSlash(folder);
    if (!MakeFolder(folder)) return 0;
    dir = folder;
    return 1;
}

int CCHATMSGInterface::GetFileCacheDir(std::u16string& dir) { return FolderAnswer(m_window.FileCacheDir(), dir); }

int CCHATMSGInterface::GetMainDir(std::u16string& dir) { return FolderAnswer(m_window.ReceivedFilesDir(), dir); }

int CCHATMSGInterface::GetImageCacheDir(std::u16string& dir) {
    const std::u16string folder = m_module.UserFolder();
    // Without this test the path would be the relative "image_cache/", created under the current
    // directory.
    if (folder.empty()) return 0;
    return FolderAnswer(folder + u"image_cache/", dir);
}

// Passes the module's value on unchanged: no folder is made, and the result is 1 even for an empty
// one.
int CCHATMSGInterface::GetUserDir(std::u16string& dir) {
    dir = m_module.UserFolder();
    return 1;
}

int CCHATMSGInterface::GetLocalUserInfo(tagUserInfo& user) {
    user = m_module.LocalUser();
    return 1;
}

// Joining reads the second relay list, creating the first. The index for a Next call is the
// position the call before it returned.
int CCHATMSGInterface::GetFirstJoinMcu(tagMcuServerAddr& addr) { return m_owner.GetFirstMcu2(&addr); }
int CCHATMSGInterface::GetNextJoinMcu(tagMcuServerAddr& addr, int index) {
    return m_owner.GetNextMcu2(static_cast<unsigned>(index), &addr);
}
int CCHATMSGInterface::GetFirstCreateMcu(tagMcuServerAddr& addr) { return m_owner.GetFirstMcu(&addr); }
int CCHATMSGInterface::GetNextCreateMcu(tagMcuServerAddr& addr, int index) {
    return m_owner.GetNextMcu(static_cast<unsigned>(index), &addr);
}

IDlgMultiUserNotify* CCHATMSGInterface::GetClientImpl() {
    IIMClient* client = m_window.Client();
    return client ? client->PickerNotify() : nullptr;
}

// 1 means the request was passed to the client, not that a picture has arrived.
int CCHATMSGInterface::RequestUserFace(uint32_t userid) {
    IIMClient* client = m_window.Client();
    if (!m_window.HasHandle() || !client) return 0;
    client->DownloadUserFace(userid);
    return 1;
}

int CCHATMSGInterface::ShowUserCard(uint32_t userid, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) {
    IIMClient* client = m_window.Client();
    if (!m_window.HasHandle() || !client) return 0;
    tagUserInfo user;
    CDBManager::GetInstance()->GetUserInfo(userid, user, true);
    client->ShowUserCard(user, a, b, c, d, e);
    return 1;
}

// Stricter than NonZero: a permission value of 2 is refused here and allowed there.
int CCHATMSGInterface::IsOne(int item, bool& allowed) {
    allowed = m_module.PermissionValue(item) == 1;
    return 1;
}

int CCHATMSGInterface::NonZero(int item, bool& allowed) {
    allowed = m_module.PermissionValue(item) != 0;
    return 1;
}

// Turns a permission level into megabytes: level 3 gives 300. Levels outside 1 to 4 give 0, still
// with result 1.
int CCHATMSGInterface::SizeLimit(int item, uint16_t& megabytes) {
    switch (m_module.PermissionValue(item)) {
    case 1: megabytes = 50; break;
    case 2: megabytes = 100; break;
    case 3: megabytes = 300; break;
    case 4: megabytes = 500; break;
    default: megabytes = 0; break;
    }
    return 1;
}

int CCHATMSGInterface::GetTempGroupMemberLimit(uint32_t& limit) {
    limit = static_cast<uint32_t>(m_module.PermissionValue(PERM_TEMPGROUP_LIMIT));
    return 1;
}

int CCHATMSGInterface::GetSsoUrl(std::u16string& url) {
    m_module.HostAutoSsoTran(url);
    return 1;
}

int CCHATMSGInterface::GetMsgWebBaseUrl(std::u16string& url) {
    url = m_module.GetMsgWebBaseUrl();
    return 1;
}

int CCHATMSGInterface::GetRvsAskUrl(std::u16string& url) {
    url = m_module.GetRvsBaseUrl(1);
    return 1;
}

int CCHATMSGInterface::GetRvsAskUrl2(std::u16string& url) {
    url = m_module.GetRvsBaseUrl(2);
    return 1;
}

int CCHATMSGInterface::CanUsePhoneMeeting() { return m_module.Permitted(PERM_PHONE_MEETING) ? 1 : 0; }

// Returns 0 when there is no chat manager, which the three dialog questions below read as "no".
// data is the address of their own parameter, valid only during the call.
int CCHATMSGInterface::SendToChatMsgManager(uint32_t kind, void* data, void* value) {
    CHATMSGManager* chat = m_owner.ChatManager();
    if (!chat) return 0;
    CCmdPacket event;
    event.PutAttribUL(kChatmsgRecMsg, kind);
    return chat->OnChatmsgNotify(event, data, value);
}

bool CCHATMSGInterface::HasUserMsgDlg(uint32_t userid) {
    return SendToChatMsgManager(CHATMSG_HAS_USERMSGDLG, &userid, nullptr) == 1;
}

bool CCHATMSGInterface::HasTempGroupMsgDlg(uint32_t groupid) {
    return SendToChatMsgManager(CHATMSG_HAS_TEMPGROUPMSGDLG, &groupid, nullptr) == 1;
}

bool CCHATMSGInterface::HasGroupMsgDlg(uint32_t groupid) {
    return SendToChatMsgManager(CHATMSG_HAS_GROUPMSGDLG, &groupid, nullptr) == 1;
}

}  // namespace talkhub
