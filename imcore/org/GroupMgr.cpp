#include "GroupMgr.h"

#include <ctime>

#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"
#include "talkhub/ImSession.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub {

namespace {

CDBManager* Db() { return CDBManager::GetInstance(); }

// Waiting-message kinds of work groups.
enum : uint32_t {
    WAIT_GROUP_MSG = 9,
    WAIT_GROUP_OFFLINE_MSG = 10,
    WAIT_GROUP_FILE = 11,
    WAIT_GROUP_OFFLINE_FILE = 12,
    WAIT_GROUP_FILE2 = 13,
    WAIT_JOIN_GROUP = 24,
};

constexpr uint32_t kJoinMsgId = 4025;

}  // namespace

tagGROUP_ITEM ReadGroupItemFromPacket(CCmdPacket& packet) {
    tagGROUP_ITEM g;
    g.groupid = packet.GetAttribUL("groupid");
    g.groupname = packet.GetAttrib("groupname");
    g.groupcreator = packet.GetAttribUL("groupcreator");
    g.groupusername = packet.GetAttrib("groupusername");
    g.grouptype = packet.GetAttribUL("grouptype");
    g.groupbulletin = packet.GetAttrib("groupbulletin");
    g.groupmemo = packet.GetAttrib("grouptheme");
    g.createtime = packet.GetAttribUL("grouptime");
    g.groupmode = packet.GetAttribUC("groupmode");
    return g;
}

// Listeners.

bool CDelegateList::Add(CDelegate delegate) {
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (!((*it)->delegate == delegate)) continue;
        if (!(*it)->delegate.OwnerGone()) return false;
        // A new owner at the address of one that is gone.
        (*it)->removed = true;
        m_items.erase(it);
        break;
    }
    m_items.push_back(std::make_shared<Entry>(Entry{std::move(delegate)}));
    return true;
}

bool CDelegateList::Remove(const void* object, int slot) {
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if ((*it)->delegate.Object() == object && (*it)->delegate.Slot() == slot) {
            (*it)->removed = true;
            m_items.erase(it);
            return true;
        }
    }
    return false;
}

void CDelegateList::Invoke(uint32_t groupid) {
    const std::vector<std::shared_ptr<Entry>> pass = m_items;
    for (const auto& e : pass) {
        if (e->removed) continue;
        if (e->delegate.OwnerGone()) {
            Remove(e->delegate.Object(), e->delegate.Slot());
            continue;
        }
        const CDelegate call = e->delegate;  // the entry may go while it runs
        const uint32_t id = groupid;
        if (!call(&id)) return;
    }
}

// Requests.

CCmdPacket CGroupMgrC::Request(const char* cmd, uint32_t to) const {
    return CCmdPacket("XNS_GROUP", cmd, m_owner.LocalUserId(), to);
}

bool CGroupMgrC::Send(const CCmdPacket& packet) { return m_owner.SendPacket(packet); }

bool CGroupMgrC::AddGroup(const tagGROUP_ITEM& group) {
    CCmdPacket p = Request("ADD_GROUP", m_owner.LocalUserId());
    p.PutAttrib("groupname", group.groupname);
    p.PutAttribUL("grouptype", group.grouptype);
    p.PutAttrib("groupbulletin", group.groupbulletin);
    p.PutAttrib("grouptheme", group.groupmemo);
    return Send(p);
}

bool CGroupMgrC::ModifyGroup(const tagGROUP_ITEM& group) {
    CCmdPacket p = Request("MODIFY_GROUP", m_owner.LocalUserId());
    p.PutAttribUL("groupid", group.groupid);
    p.PutAttrib("groupname", group.groupname);
    p.PutAttribUL("grouptype", group.grouptype);
    p.PutAttrib("groupbulletin", group.groupbulletin);
    p.PutAttrib("grouptheme", group.groupmemo);
    return Send(p);
}

bool CGroupMgrC::DeleteGroup(uint32_t groupid) {
    CCmdPacket p = Request("DELETE_GROUP", m_owner.LocalUserId());
    p.PutAttribUL("groupid", groupid);
    return Send(p);
}

bool CGroupMgrC::ExitGroup(uint32_t groupid) {
    CCmdPacket p = Request("EXIT_GROUP", m_owner.LocalUserId());
    p.PutAttribUL("groupid", groupid);
    return Send(p);
}

bool CGroupMgrC::UpdateGroupMembers(std::vector<uint32_t>& addUsers, uint32_t groupid,
                                    std::vector<uint32_t>& removeUsers, std::vector<uint32_t>& addDeparts,
                                    std::vector<uint32_t>& removeDeparts, bool departsExpanded) {
    auto put = [](CCmdPacket& p, const char* key, std::vector<uint32_t>& ids) {
        for (size_t i = 0; i < ids.size(); ++i) p.PutAttribUL(key + std::to_string(i), ids[i]);
        ids.clear();
    };
    CCmdPacket add = Request("ADD_GROUP_MEMBER", m_owner.LocalUserId());
    add.PutAttribUL("groupid", groupid);
    add.PutAttribUL("membercount", static_cast<uint32_t>(addUsers.size()));
    add.PutAttrib("departitem", departsExpanded ? "0" : "1");
    put(add, "memberid", addUsers);
    add.PutAttribUL("departcount", static_cast<uint32_t>(addDeparts.size()));
    put(add, "departid", addDeparts);
    CCmdPacket del = Request("DELETE_GROUP_MEMBER", m_owner.LocalUserId());
    del.PutAttribUL("groupid", groupid);
    del.PutAttribUL("membercount", static_cast<uint32_t>(removeUsers.size()));
    put(del, "memberid", removeUsers);
    del.PutAttribUL("departcount", static_cast<uint32_t>(removeDeparts.size()));
    put(del, "departid", removeDeparts);
    const bool first = Send(add);
    const bool second = Send(del);
    return first && second;
}

bool CGroupMgrC::FetchGroupType() { return Send(Request("FETCH_GROUP_TYPE", m_owner.LocalUserId())); }

bool CGroupMgrC::SearchGroup(const std::string& keyword) {
    CCmdPacket p = Request("SEARCH_GROUP", 0);
    p.PutAttrib("keyword", keyword);
    return Send(p);
}

bool CGroupMgrC::JoinGroup(uint32_t groupid) {
    CCmdPacket p = Request("JOIN_GROUP", m_owner.LocalUserId());
    p.PutAttribUL("groupid", groupid);
    p.PutAttribUL("userid", m_owner.LocalUserId());
    p.PutAttribUL("msgid", kJoinMsgId);
    return Send(p);
}

// Receiving.

int CGroupMgrC::Chat(uint32_t kind, CCmdPacket& packet) { return m_owner.SendToChatMsgManager(kind, &packet, nullptr); }

void CGroupMgrC::OnCmdPacket(CCmdPacket& packet) {
    const std::string cmd = packet.GetCmd();
    IImEngine* engine = m_owner.Engine();
    IGroupItemList* panel = engine ? engine->GroupPanel() : nullptr;
    if (cmd == "GROUP_ITEM") {
        m_owner.StoreGroupItem(packet);
        if (panel) panel->UpdateGroupItem(ReadGroupItemFromPacket(packet));
        Chat(CHATMSG_GROUP_CMDPACKET, packet);
    } else if (cmd == "GROUP_MEMBER_ITEM") {
        m_owner.StoreGroupMemberItem(packet);
    } else if (cmd == "ADD_GROUP_MEMBER" || cmd == "DELETE_GROUP_MEMBER") {
        Chat(CHATMSG_GROUP_CMDPACKET, packet);
    } else if (cmd == "GET_GROUP_MEMBER_FINISH") {
        if (panel) panel->RefreshGroupItems();
        m_listeners.Invoke(packet.GetAttribUL("groupid"));
        Chat(CHATMSG_GROUP_CMDPACKET, packet);
    } else if (cmd == "GROUP_MSG") {
        if (engine) OnGroupMsg(packet, *engine);
    } else if (cmd == "GROUP_TYPE_ITEM") {
        tagGroupType type;
        type.id = packet.GetAttribUL("typeid");
        type.name = packet.GetAttrib("typename");
        type.parentid = packet.GetAttribUL("parentid");
        if (CGroupMgrCImpl* windows = engine ? engine->GroupWindows() : nullptr) windows->AddGroupType(type);
    } else if (cmd == "DELETE_GROUP") {
        const uint32_t groupid = packet.GetAttribUL("groupid");
        if (panel) panel->DeleteGroupItem(groupid);
        Db()->DeleteGroup(groupid);
        Chat(CHATMSG_GROUP_CMDPACKET, packet);
    } else if (cmd == "SET_MEMBER_TYPE") {
        OnSetMemberType(packet, engine);
    } else if (cmd == "CREATE_TEMP_GROUP") {
        if (packet.GetAttrib("ret") == "success") {
            uint32_t groupid = packet.GetAttribUL("groupid");
            uint8_t top = 0;
            m_owner.SendToChatMsgManager(CHATMSG_OPEN_GROUPMSGDLG, &groupid, &top);
        }
    } else if (cmd == "SEND_OK") {
        Db()->PopRecvCmdPacket(packet.GetAttribUL("msgid"));
    } else if (cmd == "GET_USER_STATUS") {
        m_owner.OnStatusArrival(2, packet);
    } else if (cmd == "JOIN_GROUP" || cmd == "JOIN_GROUP_ACK") {
        if (engine) engine->AddCmdPacketToVector(packet, packet.GetAttribUL("groupid"), "", WAIT_JOIN_GROUP, true, true);
    } else if (cmd == "SEARCH_GROUP_ITEM" || cmd == "SEARCH_GROUP_ITEM_FINISH") {
        if (panel) panel->OnSearchGroupResult(packet, cmd == "SEARCH_GROUP_ITEM_FINISH");
    } else if (cmd == "GET_DEPART_USER_COUNT") {
        switch (packet.GetAttribUL("issingledlg")) {
        case 0:
            if (engine) engine->OnDepartUserCount(packet);
            break;
        case 1:
            Chat(CHATMSG_USER_CMDPACKET, packet);
            break;
        case 2:
        case 3:
            Chat(CHATMSG_TEMPGROUP_CMDPACKET, packet);
            break;
        default:
            break;
        }
    } else if (cmd == "UPDATE_GROUP_LIST") {
        Db()->UpdateTimeStamp(5, 5, packet.GetAttribUL("updatetime"));
    }
}

void CGroupMgrC::OnGroupMsg(CCmdPacket& packet, IImEngine& engine) {
    uint32_t groupid = packet.GetAttribUL("groupid");
    const uint32_t msgid = packet.GetAttribUL("msgid");
    const bool offline = packet.GetAttribUL("offlineflag") != 0;
    const uint32_t kind = offline ? WAIT_GROUP_OFFLINE_MSG : WAIT_GROUP_MSG;
    // Each path stores the line as a waiting line first; the acknowledgement follows its row.
    if (m_owner.SendToChatMsgManager(CHATMSG_HAS_GROUPMSGDLG, &groupid, nullptr) == 1) {
        engine.AddCmdPacketToVector(packet, groupid, "", kind, false, true);
        engine.SendOk(msgid, 2);
        return;
    }
    if (Db()->IsShieldGroup(1, groupid)) {
        engine.SendOk(msgid, 2);
        return;
    }
    if (offline) {
        engine.AddCmdPacketToVector(packet, groupid, "", kind, false, true);
        engine.SendOk(msgid, 2);
        return;
    }
    engine.AddCmdPacketToVector(packet, groupid, "", kind, true, true);
    engine.SendOk(msgid, 2);
    engine.PlayMsgSound();
}

void CGroupMgrC::OnSetMemberType(CCmdPacket& packet, IImEngine* engine) {
    Chat(CHATMSG_GROUP_CMDPACKET, packet);
    CCmdPacket member("XNS_GROUP", "GROUP_MEMBER_ITEM", 0, 0);
    member.PutAttribUL("groupid", packet.GetAttribUL("groupid"));
    member.PutAttribUL("userid", packet.GetAttribUL("memberid"));
    member.PutAttrib("membertype", packet.GetAttrib("membertype"));
    member.PutAttribUL("updatetime", engine ? engine->Now() : static_cast<uint32_t>(std::time(nullptr)));
    member.PutAttribUL("valid", 1);
    m_owner.StoreGroupMemberItem(member);
}

// The window side.

void CGroupMgrCImpl::AddGroupType(const tagGroupType& type) {
    CAutoLock g(&m_lock);
    m_types.emplace(type.id, type);
}

void CGroupMgrCImpl::GetTopGroupTypes(std::vector<tagGroupType>& out) {
    CAutoLock g(&m_lock);
    for (auto& [id, type] : m_types)
        if (type.parentid == 0) out.push_back(type);
}

std::u16string CGroupMgrCImpl::GetGroupTypeName(uint32_t id) {
    CAutoLock g(&m_lock);
    auto it = m_types.find(id);
    return it == m_types.end() ? std::u16string() : QZ_Base::Utf8ToUnicode(it->second.name);
}

int CGroupMgrCImpl::Open(uint32_t groupid, bool top) {
    uint32_t id = groupid;
    uint8_t flag = top ? 1 : 0;
    return m_engine.SendToChatMsgManager(CHATMSG_OPEN_GROUPMSGDLG, &id, &flag);
}

bool CGroupMgrCImpl::OpenGroupMsgDlg(uint32_t groupid) { return Open(groupid, false) != 0; }

void CGroupMgrCImpl::ShowGroupMsgDlg(uint32_t groupid) { Open(groupid, true); }

void CGroupMgrCImpl::ShowGroupSettingDlg(const tagGROUP_ITEM& group, bool editable) {
    m_engine.Views().ShowGroupSettingDlg(group, editable);
}

void CGroupMgrCImpl::OnUserFileCmdPacket(CCmdPacket& packet) {
    const std::string cmd = packet.GetCmd();
    uint32_t groupid = packet.GetAttribUL("recipient");
    auto open = [&] { return m_engine.SendToChatMsgManager(CHATMSG_HAS_GROUPMSGDLG, &groupid, nullptr) == 1; };
    if (cmd == "UPLOAD_REQ") {
        if (open()) m_engine.SendToChatMsgManager(CHATMSG_GROUP_CMDPACKET, &packet, nullptr);
        return;
    }
    if (cmd != "DOWNLOAD_FILE" && cmd != "DOWNLOAD_OFFLINE_FILE") return;
    const uint8_t type = packet.GetAttribUC("filetype");
    const bool offline = cmd == "DOWNLOAD_OFFLINE_FILE" || packet.GetAttribUL("offlineflag") != 0;
    uint32_t kind = WAIT_GROUP_FILE;
    bool popup = true;
    if (type == 1) {
        kind = offline ? WAIT_GROUP_OFFLINE_FILE : WAIT_GROUP_FILE;
        popup = !offline;
    } else if (type == 2) {
        kind = WAIT_GROUP_FILE2;
        popup = false;
    }
    // Any other type waits as the group's live file offer, which its conversation opens.
    if (open())
        m_engine.AddCmdPacketToVector(packet, groupid, "", kind, false, false);
    else
        m_engine.AddCmdPacketToVector(packet, groupid, "", kind, popup, true);
}

}  // namespace talkhub
