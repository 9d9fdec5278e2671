/*
 * Keeps the open chat windows by id and connects them with the host program. Notifications enter
 * through OnChatmsgNotify, which opens windows, passes state changes on or hands packets to one of
 * three routing methods; what the windows want goes back out through Request and SendCmdpacket.
 * Each kind of window has its own locked map, and a temporary group without a server id waits in a
 * fourth until the creation reply arrives. Windows can vanish on their own, so entries are tested
 * with Alive before their dialog is used.
 */
#include "ImDlgManager.h"
#include "ChatWebParts.h"
#include "DlgChatLog.h"

#include <QCoreApplication>

#include <algorithm>
#include <new>
#include <set>

#include "ChatmsgLib.h"
#include "ChatmsgUtil.h"
#include "StoreJobs.h"
#include "TempGroupRules.h"
#include "qzui/WndMsg.h"
#include "srvlink/DBManager.h"

namespace {

// Shared by the whole library, not held per manager.
IChatDlgFactory* g_factory = nullptr;
// Tells a factory set to null apart from none set at all: after SetChatDlgFactory(nullptr) the
// built-in windows are not used and the create methods return null.
bool g_factorySet = false;

// The distinct people of an invitation list.
uint64_t PeopleOf(const std::list<tagInviteItem>& items, uint32_t self) {
    // The set starts with the local user, so that person counts once whether listed or not, and
    // repeated ids collapse. For self 5 and users 5, 7, 7 the result is 2. Departments are left
    // out, because their head count comes from the server.
    std::set<uint32_t> people{self};
    for (const tagInviteItem& i : items)
        if (i.type == kInviteUser) people.insert(i.id);
    return people.size();
}

// The null for an unlisted number is what OnChatmsgNotify uses to recognise an unknown event, so a
// new event needs a line here as well as a case there.
const char* EventName(uint32_t event) {
    switch (event) {
    case CHATMSG_USER_CMDPACKET: return "CHATMSG_USER_CMDPACKET";
    case CHATMSG_TEMPGROUP_CMDPACKET: return "CHATMSG_TEMPGROUP_CMDPACKET";
    case CHATMSG_GROUP_CMDPACKET: return "CHATMSG_GROUP_CMDPACKET";
    case CHATMSG_SCRELCOMPLETE: return "CHATMSG_SCRELCOMPLETE";
    case CHATMSG_UPDATA_USERSTAUS: return "CHATMSG_UPDATA_USERSTAUS";
    case CHATMSG_UPDATAALL_USERSTAUS: return "CHATMSG_UPDATAALL_USERSTAUS";
    case CHATMSG_DISCONNECT: return "CHATMSG_DISCONNECT";
    case CHATMSG_RELEASECONNECT: return "CHATMSG_RELEASECONNECT";
    case CHATMSG_OPEN_USERMSGDLG: return "CHATMSG_OPEN_USERMSGDLG";
    case CHATMSG_CREATE_TEMPGROUP: return "CHATMSG_CREATE_TEMPGROUP";
    case CHATMSG_OPEN_TEMPGROUPMSGDLG: return "CHATMSG_OPEN_TEMPGROUPMSGDLG";
    case CHATMSG_OPEN_GROUPMSGDLG: return "CHATMSG_OPEN_GROUPMSGDLG";
    case CHATMSG_CHANGE_SKIN: return "CHATMSG_CHANGE_SKIN";
    case CHATMSG_ONLOST_USERMSG: return "CHATMSG_ONLOST_USERMSG";
    case CHATMSG_ONLOST_TEMPGROUPMSG: return "CHATMSG_ONLOST_TEMPGROUPMSG";
    case CHATMSG_ONLOST_GROUPMSG: return "CHATMSG_ONLOST_GROUPMSG";
    case CHATMSG_ONCHECK_TEMPGROUPREADY: return "CHATMSG_ONCHECK_TEMPGROUPREADY";
    case CHATMSG_LOGINSUCCESS: return "CHATMSG_LOGINSUCCESS";
    default: return nullptr;
    }
}

bool IsDownload(const std::string& cmd) { return cmd == "DOWNLOAD_FILE" || cmd == "DOWNLOAD_OFFLINE_FILE"; }

// The null test lets callers pass the window of a snapshot entry that has been destroyed since the
// snapshot was taken.
void SendTo(QWidget* wnd, uint32_t msg) {
    if (wnd) qzui::SendMessageTo(wnd, msg);
}

}  // namespace

namespace chatmsg {
void SetChatDlgFactory(IChatDlgFactory* factory) {
    g_factory = factory;
    g_factorySet = true;
}
// Until one is set, the library's own one-to-one windows.
IChatDlgFactory* GetChatDlgFactory() { return g_factorySet ? g_factory : OneToOneDlgFactory(); }
}  // namespace chatmsg

// Returns null when memory runs out, as the allocation does not throw. The web history factory is
// registered first and yields no view if the web parts cannot be loaded.
CHATMSGManager* CreateChatmsgManager(CHATMSGManagerNotify& notify) {
    // The chat logs show the server's history in the library's web view.
    chatmsg::SetDefaultWebHistoryFactory([](QWidget* parent) -> std::unique_ptr<IWebHistoryView> {
        const chatmsg::WebParts* parts = chatmsg::LoadWebParts();
        return parts ? parts->makeWebHistoryView(parent) : nullptr;
    });
    return new (std::nothrow) CImDlgManager(notify);
}

// Deletes through the concrete type, so the pointer must come from CreateChatmsgManager. Null is
// accepted and answered with 0.
int DeleteChatmsgManager(CHATMSGManager* manager) {
    if (!manager) return 0;
    delete static_cast<CImDlgManager*>(manager);
    return 1;
}

// ---- maps ----

template <class Dlg>
Dlg* CImDlgManager::Find(DlgMap<Dlg>& m, uint32_t id) {
    // The lock covers the look-up only; the caller uses the returned pointer without it. An entry
    // whose window is gone counts as absent but stays in the map until it is taken or replaced.
    CAutoLock lock(&m.lock);
    auto it = m.map.find(id);
    return it != m.map.end() && it->second.Alive() ? it->second.dlg : nullptr;
}

// Copies the living entries so that callers can run window code without holding the lock, and so
// that a window opened or closed by that code cannot upset the loop. A window may die during the
// loop, which is why callers test Alive again before using a dialog.
template <class Dlg>
std::vector<CImDlgManager::Entry<Dlg>> CImDlgManager::Snapshot(DlgMap<Dlg>& m) {
    std::vector<Entry<Dlg>> out;
    CAutoLock lock(&m.lock);
    for (auto& [id, entry] : m.map)
        if (entry.Alive()) out.push_back(entry);
    return out;
}

template <class Dlg>
void CImDlgManager::Insert(DlgMap<Dlg>& m, uint32_t id, Dlg* dlg) {
    CAutoLock lock(&m.lock);
    // An entry already stored under this id is overwritten without its window being released, so
    // callers look for an open window first.
    m.map[id] = Entry<Dlg>{dlg, dlg->GetWnd()};
}

// Removes the entry even if its window is already gone, and gives back a default entry for an
// unknown id. Whoever takes an entry is then the one to release its dialog.
template <class Dlg>
CImDlgManager::Entry<Dlg> CImDlgManager::Take(DlgMap<Dlg>& m, uint32_t id) {
    CAutoLock lock(&m.lock);
    Entry<Dlg> entry;
    auto it = m.map.find(id);
    if (it != m.map.end()) {
        entry = it->second;
        m.map.erase(it);
    }
    return entry;
}

// The packet to the window of that id, if open; a file offer other than a picture then
// flashes it.
template <class Dlg>
void CImDlgManager::Deliver(DlgMap<Dlg>& m, uint32_t id, CCmdPacket& packet, bool flashUnlessPicture) {
    Dlg* dlg = Find(m, id);
    if (!dlg) return;
    // Held as a guarded pointer because handling the packet may close the window, after which the
    // dialog could no longer be asked for it.
    QPointer<QWidget> wnd = dlg->GetWnd();
    dlg->OnProcessCmdPacket(packet);
    if (flashUnlessPicture && packet.GetAttribUC("filetype") != 2) chatmsg::FlashWindow(wnd);
}

template <class Dlg>
void CImDlgManager::DeliverAll(DlgMap<Dlg>& m, CCmdPacket& packet) {
    for (auto& e : Snapshot(m))
        if (e.Alive()) e.dlg->OnProcessCmdPacket(packet);
}

CImDlgManager::CImDlgManager(CHATMSGManagerNotify& notify) : m_notify(notify) {}

// Windows are released before the wait, so store jobs they start while being released are waited
// for as well.
CImDlgManager::~CImDlgManager() {
    ReleaseAllDlgs();
    // The windows' store writes end with the manager.
    chatmsg::WaitStoreJobs();
}

IUserMsgDlg* CImDlgManager::FindUserMsgDlg(uint32_t userid) { return Find(m_userDlgs, userid); }
ITempGroupMsgDlg* CImDlgManager::FindTempGroupMsgDlg(uint32_t groupid) { return Find(m_tempGroupDlgs, groupid); }
IGroupMsgDlg* CImDlgManager::FindGroupMsgDlg(uint32_t groupid) { return Find(m_groupDlgs, groupid); }

tagUserInfo CImDlgManager::LocalUser() {
    tagUserInfo self;
    m_notify.GetLocalUserInfo(self);
    // The sign-in's record names the department by its id only: its name, which the own lines'
    // titles show, comes from the organisation as a colleague's does.
    if (CDBManager* db = CDBManager::GetInstance(); db && self.depart.empty() && self.userid != 0) {
        tagUserInfo stored;
        // The stored user record is asked first; the department table is consulted only if that
        // still leaves the name empty and there is a department id to look up. Without a database
        // or a user id the record stays as the host gave it.
        if (db->GetUserInfo(self.userid, stored, true)) self.depart = stored.depart;
        tagDEPART_ITEM item;
        if (self.depart.empty() && self.departid != 0 && db->GetDepartItem(self.departid, item))
            self.depart = item.departmentname;
    }
    return self;
}

void CImDlgManager::Request(uint32_t id, uintptr_t first, uintptr_t second) {
    CCmdPacket request;
    request.PutAttribUL(kChatmsgRequestId, id);
    m_notify.OnChatMsgRequest(request, first, second);
}

// ---- events ----

int CImDlgManager::OnChatmsgNotify(CCmdPacket packet, void* first, void* second) {
    // Returns 1 for a handled event and 0 for an unknown one or a missing parameter. The open and
    // query events use the same two values to say whether there is a window.
    const uint32_t event = packet.GetAttribUL(kChatmsgRecMsg);
    const char* name = EventName(event);
    // The window queries have no name in EventName; the range test lets them through without a log
    // line. Any other number without a name ends here.
    if (event < CHATMSG_HAS_USERMSGDLG || event > CHATMSG_HAS_GROUPMSGDLG) {
        if (!name) {
            ChatLog().error("CHATMSGMOUDLE recieved unknow notify  msgtype = %d", static_cast<int>(event));
            return 0;
        }
        ChatLog().debug("OnChatmsgNotify:%s", name);
    }
    auto wrong = [] {
        ChatLog().error("wrong parameter!");
        return 0;
    };
    // These two values mean something only for events whose parameters are an id and a flag byte.
    // The packet, invitation and lost message events cast the same pointers to their own types
    // below.
    const uint32_t id = first ? *static_cast<const uint32_t*>(first) : 0;
    const uint8_t flag = second ? *static_cast<const uint8_t*>(second) : 0;

    switch (event) {
    case CHATMSG_USER_CMDPACKET:
    case CHATMSG_TEMPGROUP_CMDPACKET:
    case CHATMSG_GROUP_CMDPACKET: {
        if (!first) return wrong();
        // The handlers work on a copy, so the caller's packet stays as it was.
        CCmdPacket copy(*static_cast<const CCmdPacket*>(first));
        if (event == CHATMSG_USER_CMDPACKET) OnUserCmdpacket(copy);
        else if (event == CHATMSG_GROUP_CMDPACKET) OnGroupCmdpacket(copy);
        else if (copy.GetAttribUL("issingledlg") == 3) OnDepartUserCount(copy);
        else OnTempGroupCmdpacket(copy);
        return 1;
    }
    case CHATMSG_SCRELCOMPLETE: {
        // Windows gone meanwhile drop out of the list.
        m_activeWnds.erase(std::remove(m_activeWnds.begin(), m_activeWnds.end(), nullptr), m_activeWnds.end());
        // The last entry is the window most recently added by AddActiveWnd, and it alone is told.
        if (!m_activeWnds.empty()) SendTo(m_activeWnds.back(), kMsgScreenCaptureDone);
        return 1;
    }
    case CHATMSG_UPDATA_USERSTAUS: {
        if (!first || !second) return wrong();
        if (IUserMsgDlg* dlg = FindUserMsgDlg(id)) dlg->UpdateUserStatus(id, flag);
        for (auto& e : Snapshot(m_tempGroupDlgs))
            if (e.Alive()) e.dlg->UpdateUserStatus(id, flag);
        for (auto& e : Snapshot(m_groupDlgs))
            if (e.Alive()) e.dlg->UpdateUserStatus(id, flag);
        return 1;
    }
    case CHATMSG_UPDATAALL_USERSTAUS:
        for (auto& e : Snapshot(m_userDlgs))
            if (e.Alive()) e.dlg->RefreshUserStatus();
        // Temporary groups get a posted message and refresh later from their message queue,
        // whereas the other two kinds are called directly.
        for (auto& e : Snapshot(m_tempGroupDlgs))
            if (e.Alive()) qzui::PostMessageTo(e.wnd, kMsgRefreshStatus);
        for (auto& e : Snapshot(m_groupDlgs))
            if (e.Alive()) e.dlg->UpdateDlgUserStatus();
        return 1;
    case CHATMSG_DISCONNECT:
        // Cleared before the windows are told, so a packet they try to send in response is dropped
        // by SendCmdpacket.
        m_bConnected = false;
        for (auto& e : Snapshot(m_userDlgs)) SendTo(e.wnd, kMsgConnectionLost);
        for (auto& e : Snapshot(m_tempGroupDlgs)) SendTo(e.wnd, kMsgConnectionLost);
        for (auto& e : Snapshot(m_groupDlgs)) SendTo(e.wnd, kMsgConnectionLost);
        return 1;
    case CHATMSG_RELEASECONNECT:
        ReleaseAllDlgs();
        return 1;
    case CHATMSG_OPEN_USERMSGDLG:
        if (!first) return wrong();
        return OpenUserMsgDlg(id, flag) ? 1 : 0;
    case CHATMSG_CREATE_TEMPGROUP:
        if (!first) return wrong();
        CreateTempGroup(*static_cast<const std::list<tagInviteItem>*>(first));
        return 1;
    case CHATMSG_OPEN_TEMPGROUPMSGDLG:
        if (!first) return wrong();
        return OpenTempGroupDlgMsg(id, flag) ? 1 : 0;
    case CHATMSG_OPEN_GROUPMSGDLG:
        if (!first) return wrong();
        return OpenGroupMsgDlg(id, flag) ? 1 : 0;
    case CHATMSG_CHANGE_SKIN:
        for (auto& e : Snapshot(m_userDlgs)) e.wnd->update();
        for (auto& e : Snapshot(m_tempGroupDlgs)) e.wnd->update();
        for (auto& e : Snapshot(m_groupDlgs)) e.wnd->update();
        return 1;
    case CHATMSG_HAS_USERMSGDLG:
        if (!first) return wrong();
        return FindUserMsgDlg(id) ? 1 : 0;
    case CHATMSG_HAS_TEMPGROUPMSGDLG:
        if (!first) return wrong();
        return FindTempGroupMsgDlg(id) ? 1 : 0;
    case CHATMSG_HAS_GROUPMSGDLG:
        if (!first) return wrong();
        return FindGroupMsgDlg(id) ? 1 : 0;
    case CHATMSG_ONLOST_USERMSG:
    case CHATMSG_ONLOST_TEMPGROUPMSG:
    case CHATMSG_ONLOST_GROUPMSG: {
        if (!first || !second) return wrong();
        // The window gets its own copy of the lost message record, as with packets.
        tagLostMsgInfo copy(*static_cast<const tagLostMsgInfo*>(second));
        if (event == CHATMSG_ONLOST_USERMSG) {
            if (IUserMsgDlg* dlg = FindUserMsgDlg(id)) dlg->OnLostUserMsg(copy);
        } else if (event == CHATMSG_ONLOST_TEMPGROUPMSG) {
            if (ITempGroupMsgDlg* dlg = FindTempGroupMsgDlg(id)) dlg->OnLostTempGroupMsg(copy);
        } else if (IGroupMsgDlg* dlg = FindGroupMsgDlg(id)) {
            dlg->OnLostGroupMsg(copy);
        }
        return 1;
    }
    case CHATMSG_ONCHECK_TEMPGROUPREADY:
        // Asks for the member list again only in groups that do not have themselves down as ready.
        for (auto& e : Snapshot(m_tempGroupDlgs))
            if (e.Alive() && !e.dlg->IsReady()) e.dlg->GetTempGroupMember();
        return 1;
    case CHATMSG_LOGINSUCCESS:
        // Set before the windows are told, so that requests they send in answer to the sign-in
        // message already pass SendCmdpacket.
        m_bConnected = true;
        for (auto& e : Snapshot(m_tempGroupDlgs)) SendTo(e.wnd, kMsgSignedIn);
        return 1;
    default:
        return 0;
    }
}

bool CImDlgManager::IsUserMsgDlgFlag(uint32_t userid) {
    IUserMsgDlg* dlg = FindUserMsgDlg(userid);
    return dlg && dlg->IsUserMsgDlgFlag();
}

// All four maps are emptied before the first window is released. A release that calls back into
// one of the close methods then finds no entry and cannot release the same dialog twice. Sending
// is switched off first as well, so no window can send a packet through the manager on its way
// out.
void CImDlgManager::ReleaseAllDlgs() {
    m_bConnected = false;
    auto take = [](auto& m) {
        CAutoLock lock(&m.lock);
        // A moved-from map is valid but its content is unspecified, hence the explicit clear. The
        // lock ends with the lambda, so no map is locked while windows are released.
        auto entries = std::move(m.map);
        m.map.clear();
        return entries;
    };
    auto users = take(m_userDlgs);
    auto temps = take(m_tempGroupDlgs);
    auto waiting = take(m_waitingTempGroupDlgs);
    auto groups = take(m_groupDlgs);
    m_activeWnds.clear();
    for (auto& [id, e] : users)
        if (e.Alive()) e.dlg->ReleaseConnections();
    for (auto& [id, e] : temps)
        if (e.Alive()) e.dlg->ReleaseConnections();
    for (auto& [id, e] : waiting)
        if (e.Alive()) e.dlg->ReleaseConnections();
    for (auto& [id, e] : groups)
        if (e.Alive()) e.dlg->Release();
}

// ---- routing ----

void CImDlgManager::OnUserCmdpacket(CCmdPacket& packet) {
    ChatLog().debug(" CImDlgManager::OnUserCmdpacket Cmdpacket = %s", PacketLogSummary(packet).c_str());
    const std::string cmd = packet.GetCmd();
    const uint32_t sender = packet.GetFromUID();
    if (sender == 0) {
        ChatLog().error("OnUserCmdpacket userID = 0!szCmd = %s", cmd.c_str());
        return;
    }
    // File packets are matched by the attribute that names the other person, not by the packet's
    // sender: an upload by its recipient, a download by its sender. These return at once, so a
    // missing window drops the packet.
    if (cmd == "UPLOAD_REQ") return Deliver(m_userDlgs, packet.GetAttribUL("recipient"), packet, false);
    if (IsDownload(cmd)) return Deliver(m_userDlgs, packet.GetAttribUL("sender"), packet, true);
    if (IUserMsgDlg* dlg = FindUserMsgDlg(sender)) {
        // Message type 15 reaches the window without flashing it. The flash comes first because
        // handling the packet may close the window.
        if (packet.GetAttribUL("msgtype") != 15) chatmsg::FlashWindow(dlg->GetWnd());
        dlg->OnProcessCmdPacket(packet);
        return;
    }
    // Reached only if the sender has no open window. The request id is then used as the user id of
    // the window that asked.
    if (cmd == "GET_DEPART_USER_COUNT") Deliver(m_userDlgs, packet.GetAttribUL("requestid"), packet, false);
}

void CImDlgManager::OnGroupCmdpacket(CCmdPacket& packet) {
    ChatLog().debug("CImDlgManager::OnGroupCmdpacket cmdpacket = %s", PacketLogSummary(packet).c_str());
    const std::string cmd = packet.GetCmd();
    // Department data carries no single target here, so every open group window gets it.
    if (cmd == "DEPART_ITEM") return DeliverAll(m_groupDlgs, packet);
    if (cmd == "UPLOAD_REQ") return Deliver(m_groupDlgs, packet.GetAttribUL("recipient"), packet, false);
    // In a group both directions are found by the recipient, which is the group itself, unlike the
    // one-to-one case where a download is found by its sender.
    if (IsDownload(cmd)) return Deliver(m_groupDlgs, packet.GetAttribUL("recipient"), packet, true);
    const uint32_t groupid = packet.GetAttribUL("groupid");
    if (groupid == 0) ChatLog().error("OnGroupCmdpacket ulGroupID = 0!,szCmd = %s", cmd.c_str());
    IGroupMsgDlg* dlg = FindGroupMsgDlg(groupid);
    if (!dlg) return;
    // These commands concern the group and its members and are handled without flashing; any other
    // command that gets this far flashes the window first.
    static const char* const kQuiet[] = {"GROUP_MEMBER_ITEM", "DELETE_GROUP_MEMBER", "EXIT_GROUP",
                                         "GROUP_ITEM",        "SET_MEMBER_TYPE",     "GET_GROUP_MEMBER_FINISH"};
    if (std::none_of(std::begin(kQuiet), std::end(kQuiet), [&](const char* c) { return cmd == c; }))
        chatmsg::FlashWindow(dlg->GetWnd());
    dlg->OnProcessCmdPacket(packet);
}

void CImDlgManager::OnTempGroupCmdpacket(CCmdPacket& packet) {
    ChatLog().debug("CImDlgManager::OnTempGroupCmdpacket cmdpacket = %s", PacketLogSummary(packet).c_str());
    const std::string cmd = packet.GetCmd();
    if (cmd == "DEPART_ITEM") return DeliverAll(m_tempGroupDlgs, packet);
    if (cmd == "UPLOAD_REQ") return Deliver(m_tempGroupDlgs, packet.GetAttribUL("recipient"), packet, false);
    if (cmd == "GET_DEPART_USER_COUNT") return Deliver(m_tempGroupDlgs, packet.GetAttribUL("requestid"), packet, false);
    if (IsDownload(cmd)) return Deliver(m_tempGroupDlgs, packet.GetAttribUL("recipient"), packet, true);
    if (cmd == "CREATE_TEMP_GROUP") {
        ChatLog().debug("OnTempGroupCmdpacket szCmd = CREATE_TEMP_GROUP");
        const uint32_t clientgroupid = packet.GetAttribUL("clientgroupid");
        // The reply is matched by the number the client chose, since the window did not know its
        // server id yet. Taking the entry out means a repeated reply finds nothing and is only
        // logged.
        const Entry<ITempGroupMsgDlg> found = Take(m_waitingTempGroupDlgs, clientgroupid);
        if (!found.dlg) {
            ChatLog().error("CREATE_TEMP_GROUP. find clientgroupid failed. clientgroupid = %u", clientgroupid);
            return;
        }
        ChatLog().debug("CREATE_TEMP_GROUP. find clientgroupid success");
        if (found.Alive()) {
            const uint32_t groupid = packet.GetAttribUL("groupid");
            // The window learns its id before it is entered under it, so packets routed by that id
            // reach a window that has already joined. The call is made before the lock is taken,
            // which keeps window code out of the locked stretch.
            found.dlg->JoinTempGroup(groupid);
            CAutoLock lock(&m_tempGroupDlgs.lock);
            m_tempGroupDlgs.map[groupid] = found;
        }
        return;
    }
    const uint32_t groupid = packet.GetAttribUL("groupid");
    if (groupid == 0) {
        ChatLog().error("OnTempGroupCmdpacket ulTempGroupID = 0!szCmd = %s", cmd.c_str());
        return;
    }
    ITempGroupMsgDlg* dlg = FindTempGroupMsgDlg(groupid);
    if (!dlg) return;
    if (cmd != "JOIN_TEMP_GROUP" && cmd != "EXIT_TEMP_GROUP") chatmsg::FlashWindow(dlg->GetWnd());
    dlg->OnProcessCmdPacket(packet);
}

// ---- opening and creating windows ----

bool CImDlgManager::OpenUserMsgDlg(uint32_t userid, uint8_t flag) {
    ChatLog().debug("OpenUserMsgDlg. ulUserID = %u", userid);
    const tagUserInfo self = LocalUser();
    // There is no chat with oneself; a request for the local user is refused before any window is
    // looked for.
    if (userid == self.userid) return false;
    IUserMsgDlg* dlg = FindUserMsgDlg(userid);
    if (!dlg) {
        // A status request for this person is queued before the window is made, and only for a new
        // window; one that is already open is just brought to the top.
        CDBManager::GetInstance()->m_listStatusRequest.push_back({STATUS_REQUEST_USER, userid});
        dlg = CreateUserMsgDlg(userid, self);
    }
    if (!dlg) return false;
    Request(CHATMSG_REQ_TOPWINDOW, reinterpret_cast<uintptr_t>(dlg->GetWnd()), 0);
    // Only the value 1 starts a file transfer here, while the two group methods accept any flag
    // other than 0.
    if (flag == 1) dlg->SendFile();
    return true;
}

bool CImDlgManager::OpenGroupMsgDlg(uint32_t groupid, uint8_t flag) {
    ChatLog().debug("OpenGroupMsgDlg. ulGroupID = %d", static_cast<int>(groupid));
    const tagUserInfo self = LocalUser();
    IGroupMsgDlg* dlg = FindGroupMsgDlg(groupid);
    if (!dlg) {
        CDBManager::GetInstance()->m_listStatusRequest.push_back({STATUS_REQUEST_GROUP, groupid});
        dlg = CreateDlgGroup(groupid, self);
    }
    if (!dlg) return false;
    Request(CHATMSG_REQ_TOPWINDOW, reinterpret_cast<uintptr_t>(dlg->GetWnd()), 0);
    if (flag) dlg->SelectAndSendFiles();
    return true;
}

bool CImDlgManager::OpenTempGroupDlgMsg(uint32_t groupid, uint8_t flag) {
    ChatLog().debug("OpenTempGroupDlgMsg. GroupID = %u", groupid);
    const tagUserInfo self = LocalUser();
    ITempGroupMsgDlg* dlg = FindTempGroupMsgDlg(groupid);
    if (!dlg) dlg = CreateTempGroupMsgDlg(groupid, self);
    if (!dlg) return false;
    Request(CHATMSG_REQ_TOPWINDOW, reinterpret_cast<uintptr_t>(dlg->GetWnd()), 0);
    if (flag) dlg->SendServerFile();
    return true;
}

IUserMsgDlg* CImDlgManager::CreateUserMsgDlg(uint32_t userid, const tagUserInfo& self) {
    ChatLog().debug("CImDlgManager::CreateUserMsgDlg UserID=%u", userid);
    tagUserInfo peer;
    CDBManager::GetInstance()->GetUserInfo(userid, peer, true);
    // Set after the look-up, so the id is right even if the database has no record of this person.
    peer.userid = userid;
    // The host receives the address of a local variable. Whatever it fills in before the call
    // returns reaches the new window; the address must not be kept beyond this method.
    if (peer.realname.empty() || peer.depart.empty())
        Request(CHATMSG_REQ_GETUSERITEM, 0, reinterpret_cast<uintptr_t>(&peer));
    IChatDlgFactory* factory = chatmsg::GetChatDlgFactory();
    CModuleStateMana state(ChatmsgModuleInfo());
    IUserMsgDlg* dlg = factory ? factory->NewUserMsgDlg(m_notify, *this, peer, self) : nullptr;
    if (!dlg) return nullptr;
    // A window that could not be created is released and never enters the map, so the next attempt
    // starts afresh. The other two create methods follow the same rule.
    if (!dlg->CreateDlg() || !dlg->GetWnd()) {
        dlg->ReleaseConnections();
        return nullptr;
    }
    dlg->ShowDlg();
    // Entered only after creation and display; until then packets for this person find no window.
    Insert(m_userDlgs, userid, dlg);
    return dlg;
}

ITempGroupMsgDlg* CImDlgManager::CreateTempGroupMsgDlg(uint32_t groupid, const tagUserInfo& self) {
    ChatLog().debug("CImDlgManager::CreateTempGroupMsgDlg ulGroupID = %u", groupid);
    IChatDlgFactory* factory = chatmsg::GetChatDlgFactory();
    CModuleStateMana state(ChatmsgModuleInfo());
    ITempGroupMsgDlg* dlg = factory ? factory->NewTempGroupMsgDlg(m_notify, *this, self) : nullptr;
    if (!dlg) return nullptr;
    dlg->SetGroupID(groupid);
    if (!dlg->CreateDlg() || !dlg->GetWnd()) {
        dlg->ReleaseConnections();
        return nullptr;
    }
    dlg->ShowDlg(chatmsg::LangText("im.adding.user"));
    // Group id 0 means the group does not exist on the server yet. Its window is filed under a
    // client number instead, and OnTempGroupCmdpacket moves it to the main map when the reply
    // brings the real id.
    if (groupid) Insert(m_tempGroupDlgs, groupid, dlg);
    else Insert(m_waitingTempGroupDlgs, dlg->NextClientGroupId(), dlg);
    return dlg;
}

IGroupMsgDlg* CImDlgManager::CreateDlgGroup(uint32_t groupid, const tagUserInfo& self) {
    ChatLog().debug("CImDlgManager::CreateDlgGroup ulGroupID = %u", groupid);
    tagGROUP_ITEM group;
    CDBManager::GetInstance()->GetGroupInfo(groupid, group);
    // As with a person, the id is set after the look-up so that it holds without a stored record.
    group.groupid = groupid;
    IChatDlgFactory* factory = chatmsg::GetChatDlgFactory();
    CModuleStateMana state(ChatmsgModuleInfo());
    IGroupMsgDlg* dlg = factory ? factory->NewGroupMsgDlg(m_notify, *this, group, self) : nullptr;
    if (!dlg) return nullptr;
    if (!dlg->CreateDlg() || !dlg->GetWnd()) {
        dlg->Release();
        return nullptr;
    }
    dlg->ShowDlg();
    Insert(m_groupDlgs, groupid, dlg);
    return dlg;
}

// ---- temporary groups ----

bool CImDlgManager::CreateTempGroup(const std::list<tagInviteItem>& items) {
    // Departments are known here only by id, so an invitation with any of them has to wait for the
    // server's head count. A list of plain users goes straight on to CreateTempGroupWithUsers.
    std::list<uint32_t> departs;
    for (const tagInviteItem& item : items)
        if (item.type == kInviteDepart) departs.push_back(item.id);
    if (departs.empty()) return CreateTempGroupWithUsers(items);

    // Every count request has its own number, so that a late reply to an earlier one is
    // told apart.
    m_ulRequestID = m_ulRequestID < 8 ? 8 : m_ulRequestID + 1;
    // Numbers start at 8 and skip 0 to 7 even after overflow: 0 becomes 8, 8 becomes 9, and
    // 4294967295 wraps to 0 and is lifted to 8.
    if (m_ulRequestID == 0) m_ulRequestID = 8;
    // Only one invitation can be pending. A newer one replaces both the list and the number, so
    // the reply to the older one no longer matches.
    m_pendingMembers = items;
    m_bDepartRequestOpen = true;
    const tagUserInfo self = LocalUser();
    CCmdPacket packet("XNS_GROUP", "GET_DEPART_USER_COUNT", self.userid, 0);
    packet.PutAttribUL("requestid", m_ulRequestID);
    packet.PutAttrib("departlist", JoinIDList(departs));
    // The value 3 marks the reply as the manager's own: OnChatmsgNotify tests for it and calls
    // OnDepartUserCount instead of routing the packet to a window.
    packet.PutAttribUL("issingledlg", 3);
    SendCmdpacket(packet);
    // False here means that no window has been opened yet; the work continues when the reply
    // arrives.
    return false;
}

// Takes the list by value, so adding the local user does not touch the caller's list. The checks
// run from cheapest to last: enough entries, permission, then size, and no window is made until
// all have passed.
bool CImDlgManager::CreateTempGroupWithUsers(std::list<tagInviteItem> items, uint64_t departPeople) {
    const tagUserInfo self = LocalUser();
    const bool hasSelf = std::any_of(items.begin(), items.end(), [&](const tagInviteItem& i) {
        return i.type == kInviteUser && i.id == self.userid;
    });
    if (!hasSelf) items.push_back(tagInviteItem{self, kInviteUser, self.userid});
    // Counted after the local user was added, so an empty list or one naming only oneself stops at
    // 1. The count is of entries, so one department plus oneself is enough.
    if (items.size() < 2) return false;
    bool allowed = false;
    m_notify.CanCreateTempGroup(allowed);
    if (!allowed) {
        chatmsg::ShowMessageBox(nullptr, chatmsg::LangText("im.msg.noatcl"), chatmsg::MB_ICONINFORMATION);
        return false;
    }
    uint32_t limit = 0;
    m_notify.GetTempGroupMemberLimit(limit);
    // Listed users are counted without repeats and the department head count is added on top:
    // users 5 and 7 with self 5 and 3 department people make 5.
    const chatmsg::TempGroupSize size = chatmsg::CheckTempGroupSize(PeopleOf(items, self.userid) + departPeople, limit);
    if (size == chatmsg::TempGroupSize::OverAdminLimit) {
        QString text = chatmsg::LangText("im.msg.limit");
        text.replace(QStringLiteral("%d"), QString::number(limit));
        chatmsg::ShowMessageBox(nullptr, text, chatmsg::MB_ICONINFORMATION);
        return false;
    }
    if (size == chatmsg::TempGroupSize::OverCeiling) {
        chatmsg::ShowMessageBox(nullptr, chatmsg::LangText("talkhub.yxmeetingdlg.maxmember"),
                                chatmsg::MB_ICONINFORMATION);
        return false;
    }
    ChatLog().debug("CreateTempGroup. ListUserCount = %d", static_cast<int>(items.size()));
    // Id 0 files the window as waiting before it is given the members, so the entry is there by
    // the time a reply can arrive.
    ITempGroupMsgDlg* dlg = CreateTempGroupMsgDlg(0, self);
    if (!dlg) return false;
    dlg->CreateTempGroup(items);
    Request(CHATMSG_REQ_TOPWINDOW, reinterpret_cast<uintptr_t>(dlg->GetWnd()), 0);
    return true;
}

void CImDlgManager::OnDepartUserCount(CCmdPacket& packet) {
    const uint32_t requestid = packet.GetAttribUL("requestid");
    // Refuses a reply if nothing is pending or if its number belongs to a replaced request.
    if (!m_bDepartRequestOpen || requestid != m_ulRequestID) {
        ChatLog().notice("CImDlgManager::OnDepartUserCount stale reply requestid = %u", requestid);
        return;
    }
    // Closed before anything else, so a second reply with the same number is treated as stale.
    m_bDepartRequestOpen = false;
    std::list<tagInviteItem> members = std::move(m_pendingMembers);
    m_pendingMembers.clear();
    // One rule with the direct road: the distinct people, the creator once, and the server's
    // count for the departments; this road refuses with its own text.
    const uint64_t departPeople = packet.GetAttribUL("usercount");
    uint32_t limit = 0;
    m_notify.GetTempGroupMemberLimit(limit);
    const tagUserInfo self = LocalUser();
    if (chatmsg::CheckTempGroupSize(PeopleOf(members, self.userid) + departPeople, limit) !=
        chatmsg::TempGroupSize::Within) {
        chatmsg::ShowMessageBox(nullptr, chatmsg::LangText("chatmsg.tempgroup.overlimit"), chatmsg::MB_OK);
        return;
    }
    // Permission and size are checked again there, as that method serves both roads.
    CreateTempGroupWithUsers(std::move(members), departPeople);
}

// ---- window side ----

void CImDlgManager::SendCmdpacket(const CCmdPacket& packet) {
    // While disconnected a packet is dropped with a log entry, not queued, and the caller gets no
    // sign of it.
    if (!m_bConnected) {
        ChatLog().notice("CImDlgManager::SendCmdpacket the net disconnected");
        return;
    }
    // The host gets the address of this copy, which lives only until the call returns, so it has
    // to finish with the packet or copy it by then. The caller's const packet stays out of its
    // reach.
    CCmdPacket copy(packet);
    Request(CHATMSG_REQ_SENDPACKET, 0, reinterpret_cast<uintptr_t>(&copy));
}

void CImDlgManager::AddActiveWnd(QWidget* wnd) {
    if (!wnd) return;
    // Removing first keeps each window in the list once and moves it to the end, which makes it
    // the one to hear of a finished screen capture.
    RemoveActiveWnd(wnd);
    m_activeWnds.emplace_back(wnd);
}

void CImDlgManager::RemoveActiveWnd(QWidget* wnd) {
    // Entries whose window has been destroyed are swept out along with the one asked for.
    m_activeWnds.erase(std::remove_if(m_activeWnds.begin(), m_activeWnds.end(),
                                      [&](const QPointer<QWidget>& p) { return !p || p == wnd; }),
                       m_activeWnds.end());
}

void CImDlgManager::CloseUserMsgDlg(uint32_t userid) {
    // Taken out of the map before the release, so a second close for the same id, even one made
    // during the release, finds nothing and returns.
    Entry<IUserMsgDlg> entry = Take(m_userDlgs, userid);
    if (!entry.Alive()) return;
    RemoveActiveWnd(entry.wnd);
    entry.dlg->ReleaseConnections();
}

void CImDlgManager::CloseTempGroupMsgDlg(uint32_t groupid) {
    Entry<ITempGroupMsgDlg> entry = Take(m_tempGroupDlgs, groupid);
    if (!entry.Alive()) return;
    RemoveActiveWnd(entry.wnd);
    entry.dlg->ReleaseConnections();
}

void CImDlgManager::ForgetWaitingTempGroupDlg(uint32_t clientgroupid) {
    // Drops the entry and leaves the window alone. A creation reply that comes later finds no
    // match and is only logged.
    Take(m_waitingTempGroupDlgs, clientgroupid);
}

void CImDlgManager::CloseGroupMsgDlg(uint32_t groupid) {
    Entry<IGroupMsgDlg> entry = Take(m_groupDlgs, groupid);
    if (!entry.Alive()) return;
    // Fetched before Release, after which the dialog may be gone. From then on the pointer is only
    // compared, never followed; if the window was destroyed, its guarded entry is null and is
    // swept out anyway.
    QWidget* wnd = entry.wnd;
    entry.dlg->Release();
    RemoveActiveWnd(wnd);
}

int CImDlgManager::GetOpenDlgCount() {
    size_t count = 0;
    {
        // The inner block gives this lock back before the next one is taken, so the two are never
        // held together. The sum can therefore span a change between the two readings.
        CAutoLock lock(&m_userDlgs.lock);
        count += m_userDlgs.map.size();
    }
    CAutoLock lock(&m_tempGroupDlgs.lock);
    return static_cast<int>(count + m_tempGroupDlgs.map.size());
}
