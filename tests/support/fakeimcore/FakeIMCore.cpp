/*
 * Plays the IM core to a chat-message manager: it owns the manager, tells it of events through
 * Notify and answers its questions. Packets from the server enter at OnRecvCmdPacket, which sorts
 * them by namespace; messages are acknowledged and go to their window, or are kept until that
 * window is opened. Requests from the manager enter at OnChatMsgRequest, which logs them and sends
 * some on to the server. Nothing leaves before Connect has made a link. Settings and paths come
 * from its fields and from ini files under the user folder.
 */
#include "FakeIMCore.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "waveplay/WaveFile.h"
#include "qzbase/QZText.h"
#include "srvlink/DBManager.h"

namespace fakeimcore {

namespace fs = std::filesystem;

namespace {
std::u16string U16(const std::string& s) { return QZ_Base::Utf8ToUnicode(s); }
std::string U8(const std::u16string& s) { return QZ_Base::UnicodeToUtf8(s); }
}  // namespace

// The user folder is made before the manager, so a path asked for during its creation already has
// a parent. A folder that cannot be made is not reported here.
FakeIMCore::FakeIMCore(const tagUserInfo& self, const std::string& folder) : m_self(self), m_folder(folder) {
    std::error_code ec;
    fs::create_directories(fs::path(folder) / "user", ec);
    m_manager = CreateChatmsgManager(*this);
}

FakeIMCore::~FakeIMCore() {
    // The IM core releases the windows and then deletes the manager.
    if (m_manager) {
        Notify(CHATMSG_RELEASECONNECT);
        DeleteChatmsgManager(m_manager);
    }
    // The link goes last, so what the manager sends while it closes still has a way out.
    ReleaseLink();
}

// The event number travels as an attribute, while first and second point to data whose type
// depends on the event. Callers pass addresses of locals, so the pointers hold only for the call.
// Without a manager the result is 0, which the CHATMSG_HAS_ callers read as "no window".
int FakeIMCore::Notify(uint32_t event, void* first, void* second) {
    CCmdPacket packet;
    packet.PutAttribUL(kChatmsgRecMsg, event);
    return m_manager ? m_manager->OnChatmsgNotify(packet, first, second) : 0;
}

int FakeIMCore::OpenUserMsgDlg(uint32_t userid, uint8_t flag) {
    const int opened = Notify(CHATMSG_OPEN_USERMSGDLG, &userid, &flag);
    if (opened) {
        // Lines kept while the window was closed go to it now.
        auto it = m_kept.find(userid);
        if (it != m_kept.end()) {
            // Taken out of the map before the replay, so that a handler leading back here neither
            // repeats the lines nor invalidates the iterator.
            std::vector<CCmdPacket> lines = std::move(it->second);
            m_kept.erase(it);
            for (CCmdPacket& p : lines) Notify(CHATMSG_USER_CMDPACKET, &p);
        }
    }
    return opened;
}

int FakeIMCore::OpenGroupMsgDlg(uint32_t groupid, uint8_t flag) {
    const int opened = Notify(CHATMSG_OPEN_GROUPMSGDLG, &groupid, &flag);
    if (opened) {
        auto it = m_keptGroup.find(groupid);
        if (it != m_keptGroup.end()) {
            // Taken out first, as in OpenUserMsgDlg. The list mixes group messages and file offers
            // in the order they came.
            std::vector<CCmdPacket> lines = std::move(it->second);
            m_keptGroup.erase(it);
            for (CCmdPacket& p : lines) Notify(CHATMSG_GROUP_CMDPACKET, &p);
        }
    }
    return opened;
}

// Read when the link comes up, so it has to be set before Connect to count. With an empty account
// the login carries the user id alone.
void FakeIMCore::SetSignIn(const std::string& account, const std::string& password) {
    m_account = account;
    m_password = password;
}

// Does not wait: a GROUP_MEMBER_ITEM that comes back goes into the database through OnGroupPacket,
// and no window is told.
void FakeIMCore::AskGroupMembers(uint32_t groupid) {
    CCmdPacket ask("XNS_GROUP", "GET_GROUP_MEMBER", m_self.userid, 0);
    ask.PutAttribUL("groupid", groupid);
    Send(ask);
}

bool FakeIMCore::Connect(uint16_t c2nPort) {
    // An old link is released first, so there is one at most. m_linked is not set here but when
    // the connected status reaches OnRecvCmdPacket.
    ReleaseLink();
    m_link = CreateSRVLINKManager(*this);
    if (!m_link) return false;
    tagServerRecord record;
    record.host = u"127.0.0.1";
    record.port = c2nPort;
    return m_link->Connect(record);
}

void FakeIMCore::ReleaseLink() {
    if (m_link) m_link->Release();
    m_link = nullptr;
    m_linked = false;
}

// Reports this user's lost packets to the manager and returns how many were reported. The event
// follows from the entry's type, such as RES_MSG_GROUP to CHATMSG_ONLOST_GROUPMSG.
int FakeIMCore::CheckLost() {
    std::list<tagSendCmdPacket> lost;
    CDBManager::GetInstance()->GetLostCmdPacket(lost);
    int count = 0;
    for (tagSendCmdPacket& entry : lost) {
        // The database is one instance for the whole process, so entries of another user may turn
        // up. These, and other types, are neither reported nor popped.
        if (entry.packet.GetFromUID() != m_self.userid) continue;
        uint32_t event = 0;
        switch (entry.type) {
        case RES_MSG_SINGLE: event = CHATMSG_ONLOST_USERMSG; break;
        case RES_MSG_GROUP: event = CHATMSG_ONLOST_GROUPMSG; break;
        case RES_MSG_TEMPGROUP: event = CHATMSG_ONLOST_TEMPGROUPMSG; break;
        default: continue;
        }
        uint32_t id = entry.key.id;
        tagLostMsgInfo info = entry;
        Notify(event, &id, &info);
        // Popped once reported, so that the next check does not report it again.
        CDBManager::GetInstance()->PopRecvCmdPacket(entry.msgid);
        ++count;
    }
    return count;
}

std::u16string FakeIMCore::UserDir() const { return U16(m_folder + "/user/"); }

std::vector<RequestRecord> FakeIMCore::RequestsOf(uint32_t id) const {
    std::vector<RequestRecord> out;
    for (const RequestRecord& r : m_requests)
        if (r.id == id) out.push_back(r);
    return out;
}

size_t FakeIMCore::Kept(uint32_t userid) const {
    // Uses find, not the index operator, so that asking leaves no empty entry behind.
    auto it = m_kept.find(userid);
    return it == m_kept.end() ? 0 : it->second.size();
}

size_t FakeIMCore::KeptGroup(uint32_t groupid) const {
    auto it = m_keptGroup.find(groupid);
    return it == m_keptGroup.end() ? 0 : it->second.size();
}

// ---- link ----

void FakeIMCore::Send(const CCmdPacket& packet) {
    // Without a link the packet is dropped silently; OnChatMsgRequest still logs the request
    // behind it.
    if (m_link) m_link->SendData(packet);
}

void FakeIMCore::OnRecvCmdPacket(CCmdPacket& packet, uint32_t, uint32_t) {
    // The link reports its own state as packets of a special namespace. They return before
    // m_received, so that list holds no status packets.
    if (packet.GetXns() == kSrvlinkStatusXns) {
        const uint32_t status = packet.GetAttribUL(kSrvlinkStatusKey);
        if (status == kSrvlinkConnected) {
            m_linked = true;
            CCmdPacket login("XNS_IM", "LOGIN", m_self.userid, 0);
            login.PutAttribUL("userid", m_self.userid);
            if (!m_account.empty()) {
                login.PutAttribUC("logintype", 0);
                login.PutAttrib("username", m_account);
                login.PutAttrib("userpass", m_password);
            }
            // The login goes out first, since the request for leave messages below depends on it.
            // The manager is told in between, without waiting for the server's reply.
            Send(login);
            Notify(CHATMSG_LOGINSUCCESS);
            Send(CCmdPacket("XNS_IM", "GET_USER_LEAVE_MSG", m_self.userid, 0));
        } else if (status == kSrvlinkDisconnected) {
            m_linked = false;
            Notify(CHATMSG_DISCONNECT);
        }
        return;
    }
    // Logged before sorting, so packets that no branch handles show up too.
    m_received.push_back(packet);
    if (packet.GetXns() == "XNS_GROUP") return OnGroupPacket(packet);
    if (packet.GetXns() == "XNS_TEMP_GROUP") return OnTempGroupPacket(packet);
    if (packet.GetXns() == "XNS_FILE") return OnGroupFilePacket(packet);
    if (packet.GetXns() != "XNS_IM") return;
    const std::string cmd = packet.GetCmd();
    if (cmd == "SEND_OK") {
        // The message has arrived, so its entry is taken out by msgid, the same way CheckLost
        // removes one it has reported.
        CDBManager::GetInstance()->PopRecvCmdPacket(packet.GetAttribUL("msgid"));
    } else if (cmd == "MESSAGE" || cmd == "FETCH_LEAVEWORD") {
        // Acknowledged even when the window is closed, because HandOn then keeps the line here.
        // The msgid goes back as it came.
        CCmdPacket ok("XNS_IM", "SEND_OK", m_self.userid, packet.GetFromUID());
        ok.PutAttrib("msgid", packet.GetAttrib("msgid"));
        Send(ok);
        HandOn(packet);
    } else if (cmd == "USER_DATA") {
        HandOn(packet);
    } else if (cmd == "CALL" || cmd == "CALL_ACK" || cmd == "ANSWER" || cmd == "HUANGUP") {
        OnVideoCall(packet);
    }
}

void FakeIMCore::OnVideoCall(CCmdPacket& packet) {
    const std::string cmd = packet.GetCmd();
    const uint32_t caller = packet.GetFromUID();
    if (cmd == "CALL") {
        // This is config.ini in the user folder itself, not the conf/config.ini that GetMainDir
        // and IsLongDepart read. Without entries the acknowledgement offers 320 by 240 and nothing
        // rings.
        CIniFile ini(UserDir() + u"config.ini");
        CCmdPacket ack("XNS_IM", "CALL_ACK", m_self.userid, caller);
        ack.PutAttribUL("callid", packet.GetAttribUL("callid"));
        ack.PutAttribUL("width", static_cast<uint32_t>(ini.GetIntKeyValue(u"width", u"VideoSetting", 320)));
        ack.PutAttribUL("height", static_cast<uint32_t>(ini.GetIntKeyValue(u"height", u"VideoSetting", 240)));
        Send(ack);
        if (ini.GetBoolKeyValue(u"IsVideoRing", u"VideoSetting", false)) {
            waveplay::Ringer().Loop(U8(QZ_Base::ResolvePath(QZ_Base::GetAppPath(), u"sound/yinpin.wav")));
            // Remembered so that only a HUANGUP from this caller stops the ringing; one from
            // anybody else leaves it on.
            m_ringCaller = caller;
        }
    } else if (cmd == "HUANGUP" && m_ringCaller == caller) {
        // A call hung up before its window took it would ring for ever.
        m_ringCaller = 0;
        waveplay::Ringer().Stop();
    }
    HandOn(packet);
}

// Lines are kept under the sender's id, the same id OpenUserMsgDlg looks up. The manager is asked
// first, and a packet is either delivered or kept, not both.
void FakeIMCore::HandOn(CCmdPacket& packet) {
    uint32_t peer = packet.GetFromUID();
    if (Notify(CHATMSG_HAS_USERMSGDLG, &peer)) Notify(CHATMSG_USER_CMDPACKET, &packet);
    else m_kept[peer].push_back(packet);
}

void FakeIMCore::OnTempGroupPacket(CCmdPacket& packet) {
    const std::string cmd = packet.GetCmd();
    uint32_t groupid = packet.GetAttribUL("groupid");
    if (cmd == "SEND_OK") {
        CDBManager::GetInstance()->PopRecvCmdPacket(packet.GetAttribUL("msgid"));
    } else if (cmd == "TEMP_GROUP_MSG" || cmd == "FETCH_LEAVEWORD") {
        CCmdPacket ok("XNS_TEMP_GROUP", "SEND_OK", m_self.userid, packet.GetFromUID());
        ok.PutAttrib("msgid", packet.GetAttrib("msgid"));
        Send(ok);
        // A line for a closed window is kept until the window is opened (event 11).
        if (Notify(CHATMSG_HAS_TEMPGROUPMSGDLG, &groupid)) Notify(CHATMSG_TEMPGROUP_CMDPACKET, &packet);
        else m_keptTemp[groupid].push_back(packet);
    } else {
        // Other commands go to the manager whether or not a window is open, and are not kept.
        Notify(CHATMSG_TEMPGROUP_CMDPACKET, &packet);
    }
}

void FakeIMCore::OnGroupFilePacket(CCmdPacket& packet) {
    const uint8_t sendType = packet.GetAttribUC("sendtype");
    // Sendtype 2 is a file for a group and 3 one for a temporary group; in both the recipient is
    // the group id. Other values are left alone.
    if (sendType != 2 && sendType != 3) return;
    const std::string cmd = packet.GetCmd();
    uint32_t groupid = packet.GetAttribUL("recipient");
    // Only these two commands are kept for a closed window; anything else about a file is then
    // dropped.
    const bool offer = cmd == "DOWNLOAD_FILE" || cmd == "DOWNLOAD_OFFLINE_FILE";
    if (sendType == 2) {
        if (Notify(CHATMSG_HAS_GROUPMSGDLG, &groupid)) Notify(CHATMSG_GROUP_CMDPACKET, &packet);
        else if (offer) m_keptGroup[groupid].push_back(packet);
    } else {
        if (Notify(CHATMSG_HAS_TEMPGROUPMSGDLG, &groupid)) Notify(CHATMSG_TEMPGROUP_CMDPACKET, &packet);
        else if (offer) m_keptTemp[groupid].push_back(packet);
    }
}

bool FakeIMCore::OpenTempGroup(uint32_t groupid) {
    uint8_t flag = 0;
    if (!Notify(CHATMSG_OPEN_TEMPGROUPMSGDLG, &groupid, &flag)) return false;
    // The index operator makes an empty entry when nothing was kept, and the erase removes it
    // again. As in OpenUserMsgDlg, the list is emptied before the replay.
    std::vector<CCmdPacket> kept = std::move(m_keptTemp[groupid]);
    m_keptTemp.erase(groupid);
    for (CCmdPacket& p : kept) Notify(CHATMSG_TEMPGROUP_CMDPACKET, &p);
    return true;
}

size_t FakeIMCore::KeptTemp(uint32_t groupid) const {
    auto it = m_keptTemp.find(groupid);
    return it == m_keptTemp.end() ? 0 : it->second.size();
}

void FakeIMCore::OnGroupPacket(CCmdPacket& packet) {
    CDBManager* db = CDBManager::GetInstance();
    const std::string cmd = packet.GetCmd();
    // Department counts of the temporary groups go to their road (event 2).
    if (cmd == "GET_DEPART_USER_COUNT" && packet.HasAttrib("issingledlg")) {
        Notify(CHATMSG_TEMPGROUP_CMDPACKET, &packet);
        return;
    }
    if (cmd == "SEND_OK") {
        db->PopRecvCmdPacket(packet.GetAttribUL("msgid"));
    } else if (cmd == "GROUP_MSG" || cmd == "FETCH_LEAVEWORD") {
        CCmdPacket ok("XNS_GROUP", "SEND_OK", m_self.userid, packet.GetFromUID());
        ok.PutAttrib("msgid", packet.GetAttrib("msgid"));
        Send(ok);
        HandOnGroup(packet, true);
    } else if (cmd == "GROUP_MEMBER_ITEM") {
        db->UpdateGroupMemberItem(packet);
    } else if (cmd == "GROUP_ITEM") {
        // Stored before the window is told, so a window that reads the database on this notice
        // finds the new item. DELETE_GROUP below keeps the same order.
        db->UpdateGroupItem(packet);
        HandOnGroup(packet, false);
    } else if (cmd == "SET_MEMBER_TYPE") {
        // Here the window is told first, while the database still holds the old role.
        HandOnGroup(packet, false);
        // This packet is not sent. It recasts the change in the form UpdateGroupMemberItem takes:
        // memberid becomes userid, and the update time is now.
        CCmdPacket role("XNS_GROUP", "GROUP_MEMBER_ITEM", 0, 0);
        role.PutAttribUL("groupid", packet.GetAttribUL("groupid"));
        role.PutAttribUL("userid", packet.GetAttribUL("memberid"));
        role.PutAttrib("membertype", packet.GetAttrib("membertype"));
        role.PutAttribUL("updatetime", static_cast<uint32_t>(std::time(nullptr)));
        role.PutAttribUC("valid", 1);
        db->UpdateGroupMemberItem(role);
    } else if (cmd == "DELETE_GROUP") {
        db->DeleteGroup(packet.GetAttribUL("groupid"));
        HandOnGroup(packet, false);
    } else {
        HandOnGroup(packet, false);
    }
}

void FakeIMCore::HandOnGroup(CCmdPacket& packet, bool keep) {
    uint32_t groupid = packet.GetAttribUL("groupid");
    // With a closed window only messages are kept (keep is true); notices about the group are
    // dropped.
    if (Notify(CHATMSG_HAS_GROUPMSGDLG, &groupid)) Notify(CHATMSG_GROUP_CMDPACKET, &packet);
    else if (keep) m_keptGroup[groupid].push_back(packet);
}

// ---- requests ----

int FakeIMCore::OnChatMsgRequest(CCmdPacket& request, uintptr_t first, uintptr_t second) {
    // The meaning of second depends on the id: a packet, a user, or a plain number. The record
    // holds the raw values, so a pointer in it must not be followed after the call; record.packet
    // is a copy and stays usable.
    RequestRecord record;
    record.id = request.GetAttribUL(kChatmsgRequestId);
    record.first = first;
    record.second = second;
    switch (record.id) {
    case CHATMSG_REQ_SENDPACKET:
        if (second) {
            record.packet = *reinterpret_cast<const CCmdPacket*>(second);
            Send(record.packet);
        }
        break;
    case CHATMSG_REQ_EXITGROUP: {
        CCmdPacket exit("XNS_GROUP", "EXIT_GROUP", m_self.userid, 0);
        // Here second is the group id itself, not a pointer, so there is no null check.
        exit.PutAttribUL("groupid", static_cast<uint32_t>(second));
        record.packet = exit;
        Send(exit);
        break;
    }
    case CHATMSG_REQ_GETUSERITEM:
        if (second) {
            const auto* user = reinterpret_cast<const tagUserInfo*>(second);
            CCmdPacket ask("XNS_IM", "GET_USER_ITEM", m_self.userid, 0);
            ask.PutAttribUL("userid", user->userid);
            record.packet = ask;
            Send(ask);
        }
        break;
    case CHATMSG_REQ_PHONEMEETING:
    case CHATMSG_REQ_MOBILEMSG: {
        // Carried out only with the permission; the record says whether it was.
        const bool permitted = Item(record.id == CHATMSG_REQ_PHONEMEETING ? 1089 : 1058) == 1;
        record.packet.PutAttribBL("opened", permitted);
        break;
    }
    default:
        break;
    }
    // Ids without a case are logged too, with an empty packet.
    m_requests.push_back(std::move(record));
    return 0;
}

// ---- answers ----

int FakeIMCore::Item(int item) const {
    auto it = m_items.find(item);
    // An item that was not set reads as 0, so permissions are refused and limits are 0 until a
    // test sets them.
    return it == m_items.end() ? 0 : it->second;
}

int FakeIMCore::Permit(int item, bool& allowed) const {
    // The return value says that there is an answer, and allowed holds it. Only 1 permits here,
    // whereas NonZero accepts any value but 0: an item of 2 is refused here and allowed there.
    allowed = Item(item) == 1;
    return 1;
}

int FakeIMCore::NonZero(int item, bool& allowed) const {
    allowed = Item(item) != 0;
    return 1;
}

int FakeIMCore::SizeLimit(int item, uint16_t& mb) const {
    // The item is a level, not a size: 3 gives 300 MB, and a level outside 1 to 4, or an unset
    // item, gives 0.
    switch (Item(item)) {
    case 1: mb = 50; break;
    case 2: mb = 100; break;
    case 3: mb = 300; break;
    case 4: mb = 500; break;
    default: mb = 0; break;
    }
    return 1;
}

int FakeIMCore::GetTempGroupMemberLimit(uint32_t& limit) {
    limit = static_cast<uint32_t>(Item(1064));
    return 1;
}

bool FakeIMCore::MakeDir(const std::u16string& dir) const {
    std::error_code ec;
    fs::create_directories(fs::path(U8(dir)), ec);
    // create_directories returns false for a folder that already exists, so the outcome is judged
    // by whether the folder is there now.
    return fs::is_directory(fs::path(U8(dir)), ec);
}

int FakeIMCore::GetUserFacePath(uint32_t userid, std::u16string& path) {
    const std::u16string face = UserDir() + u"face/" + U16(std::to_string(userid)) + u".png";
    std::error_code ec;
    // A .tmp file beside the picture makes it count as not ready. For user 7, face/7.png is given
    // out only while face/7.png.tmp does not exist; otherwise the answer is 0 and path is
    // untouched.
    if (!fs::exists(fs::path(U8(face)), ec) || fs::exists(fs::path(U8(face + u".tmp")), ec)) return 0;
    path = face;
    return 1;
}

int FakeIMCore::GetProxySetting(tagHostParamInfo& proxy) {
    proxy = m_proxy;
    return 1;
}

int FakeIMCore::IsLongDepart(bool& longDepart) {
    // Counts each ask, so a test can tell how often the setting is looked up.
    ++m_longDepartAsks;
    CIniFile ini(UserDir() + u"conf/config.ini");
    longDepart = ini.GetBoolKeyValue(u"IsLongDepart", u"Config", false);
    return 1;
}

int FakeIMCore::GetFileCacheDir(std::u16string& dir) {
    const std::u16string d = UserDir() + u"file_cache/";
    if (!MakeDir(d)) return 0;
    dir = d;
    return 1;
}

int FakeIMCore::GetMainDir(std::u16string& dir) {
    CIniFile ini(UserDir() + u"conf/config.ini");
    std::u16string d = ini.GetStringKeyValue(u"ReceiveFilePath", u"Setting", UserDir() + u"ReceiveFilePath/");
    // Callers get a folder ending in a slash: "/tmp/in" becomes "/tmp/in/". If it cannot be made,
    // the answer is 0 and dir is untouched.
    if (d.empty() || d.back() != u'/') d += u'/';
    if (!MakeDir(d)) return 0;
    dir = d;
    return 1;
}

int FakeIMCore::GetImageCacheDir(std::u16string& dir) {
    dir = UserDir() + u"image_cache/";
    // The result is not used: the path is handed out with 1 either way, unlike in GetFileCacheDir.
    MakeDir(dir);
    return 1;
}

int FakeIMCore::GetUserDirAlias(std::u16string& dir) { return GetUserDir(dir); }

int FakeIMCore::GetLocalUserInfo(tagUserInfo& user) {
    user = m_self;
    return 1;
}

int FakeIMCore::GetUserDir(std::u16string& dir) {
    dir = UserDir();
    return 1;
}

// Returns the index of the relay, here 0, for the caller to pass to NextRelay, or -1 for an empty
// list, with addr untouched.
int FakeIMCore::FirstRelay(const std::vector<tagMcuServerAddr>& list, tagMcuServerAddr& addr) const {
    if (list.empty()) return -1;
    addr = list.front();
    return 0;
}

int FakeIMCore::NextRelay(const std::vector<tagMcuServerAddr>& list, tagMcuServerAddr& addr, int index) const {
    if (list.empty()) return -1;
    // Wraps round: with three relays index 1 gives 2, while 2, -1 or 9 gives 0. A list that is not
    // empty has no end signal, so a caller trying each relay once must watch for the return to 0.
    const int next = index < 0 || index + 1 >= static_cast<int>(list.size()) ? 0 : index + 1;
    addr = list[static_cast<size_t>(next)];
    return next;
}

int FakeIMCore::GetFirstJoinMcu(tagMcuServerAddr& addr) { return FirstRelay(m_joinRelays, addr); }
int FakeIMCore::GetNextJoinMcu(tagMcuServerAddr& addr, int index) { return NextRelay(m_joinRelays, addr, index); }
int FakeIMCore::GetFirstCreateMcu(tagMcuServerAddr& addr) { return FirstRelay(m_createRelays, addr); }
int FakeIMCore::GetNextCreateMcu(tagMcuServerAddr& addr, int index) { return NextRelay(m_createRelays, addr, index); }

int FakeIMCore::RequestUserFace(uint32_t userid) {
    // Without a main window the request is refused and not recorded.
    if (!m_hasMainWindow) return 0;
    m_facesRequested.push_back(userid);
    return 1;
}

int FakeIMCore::ShowUserCard(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
    return m_hasMainWindow ? 1 : 0;
}

int FakeIMCore::GetSsoUrl(std::u16string& url) {
    // The argument is both input and output: it arrives as the target page and leaves as the
    // sign-on address that carries it. m_webBase has to end with a slash, since none is added.
    url = m_webBase + u"sso?target=" + url;
    return 1;
}

int FakeIMCore::GetMsgWebBaseUrl(std::u16string& url) {
    url = m_webBase + u"msg";
    return 1;
}

int FakeIMCore::GetRvsAskUrl(std::u16string& url) {
    url = m_hostTexts[1087] + u"1";
    return 1;
}

int FakeIMCore::GetRvsAskUrl2(std::u16string& url) {
    url = m_hostTexts[1087] + u"2";
    return 1;
}

}  // namespace fakeimcore
