/*
 * Passes department packets on to the store and to the windows showing the organisation, and fills
 * the organisation tree. OnCmdPacket picks the work by command name: the owner stores the record,
 * then it is read from the packet and the engine's registry sends it to the registered windows.
 * ReloadDepartTree notes in m_filled which control, title mode, write count and roots it used, so
 * ReloadDepartTreeIfChanged can skip a fill that would show the same rows. Two unrelated helpers
 * for paths and id lists end the code.
 */
#include "DepartMgr.h"

#include <QCoreApplication>

#include <filesystem>
#include <system_error>

#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "qzplatform/HiddenWindow.h"
#include "srvlink/DBManager.h"
#include "srvlink/TreeMulti.h"
#include "talkhub/ImEngine.h"
#include "talkhub/ImSession.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub {

namespace {
// The fill and the check in FilledFromStore must test this same permission: a value of exactly 1
// gives title mode 1, anything else 0.
constexpr int kPermTitlePosition = 1085;
}  // namespace

// The user count is not read here and keeps its default; it arrives in a packet of its own,
// handled by OnDepartUserCount.
tagDEPART_ITEM ReadDepartItemFromPacket(CCmdPacket& packet) {
    tagDEPART_ITEM item;
    item.departmentid = packet.GetAttribUL("departid");
    item.departmentname = packet.GetAttrib("departname");
    item.parentid = packet.GetAttribUL("parentid");
    item.virtualflag = packet.GetAttribUC("virtualflag");
    item.realdepartmentid = packet.GetAttribUL("realdepartid");
    item.updatetime = packet.GetAttribUL("updatetime");
    item.state = packet.GetAttribUC("valid");
    return item;
}

tagDEPART_MEMBER_ITEM ReadDepartMemberFromPacket(CCmdPacket& packet) {
    tagDEPART_MEMBER_ITEM member;
    member.departmentid = packet.GetAttribUL("departid");
    member.sortid = packet.GetAttribUL("sortid");
    CDBManager::GetInstance()->PopCmdPacketToUserInfo(packet, member.userinfo);
    // Set after the user fields are read, so it replaces whatever status they brought.
    member.userinfo.status = USER_STATUS_OFFLINE;
    return member;
}

// The registry.

void CDepartMgrCImpl::AddNotifyWnd(QWidget* handle, QWidget* window) {
    if (!handle || !window) return;
    auto it = m_windows.find(handle);
    // A live entry wins, so moving a handle to another window takes RemoveNotifyWnd first.
    if (it != m_windows.end() && !it->second.isNull()) return;
    // A handle whose window is gone is taken by the new window of the same address.
    m_windows[handle] = window;
}

void CDepartMgrCImpl::RemoveNotifyWnd(QWidget* handle) { m_windows.erase(handle); }

// A destroyed window's handle is still listed until the next notification drops it.
std::vector<QWidget*> CDepartMgrCImpl::Handles() const {
    std::vector<QWidget*> out;
    for (auto& [handle, window] : m_windows) out.push_back(handle);
    return out;
}

template <class Record>
void CDepartMgrCImpl::Notify(uint32_t msg, const Record& record) {
    // The copied QPointers still turn null when their window dies, while a walk over the map
    // itself would break if a receiver erased the current entry.
    const std::vector<std::pair<QWidget*, QPointer<QWidget>>> walk(m_windows.begin(), m_windows.end());
    for (const auto& [handle, window] : walk) {
        auto it = m_windows.find(handle);
        // Comparing the window as well as the handle also skips an entry given to a new window
        // during the walk.
        if (it == m_windows.end() || it->second != window) continue;  // removed meanwhile
        QWidget* target = window.data();
        // The stored pointer is null too, since it compared equal, so the erase cannot drop a
        // newer window.
        if (!target) {
            m_windows.erase(it);
            continue;
        }
        Record copy = record;  // lives for the call; one receiver cannot change the next one's
        qzplat::CMessageEvent event(msg, 0, reinterpret_cast<intptr_t>(&copy));
        // sendEvent returns after the receiver has handled the event, so a receiver must copy what
        // it wants to keep from lParam.
        QCoreApplication::sendEvent(target, &event);
    }
}

void CDepartMgrCImpl::NotifyDepartItem(const tagDEPART_ITEM& item) { Notify(WM_DEPART_ITEM, item); }

void CDepartMgrCImpl::NotifyDepartUserCount(const tagDEPART_ITEM& item) { Notify(WM_DEPART_USERCOUNT, item); }

void CDepartMgrCImpl::NotifyDepartMember(const tagDEPART_MEMBER_ITEM& member) { Notify(WM_DEPART_MEMBER, member); }

void CDepartMgrCImpl::NotifyUserInfo(const tagUserInfo& user) { Notify(WM_DEPART_USERINFO, user); }

// The manager.

CDepartMgrCImpl* CDepartMgrC::Registry() {
    IImEngine* engine = m_owner.Engine();
    return engine ? engine->DepartRegistry() : nullptr;
}

void CDepartMgrC::OnCmdPacket(CCmdPacket& packet) {
    const std::string cmd = packet.GetCmd();
    IImEngine* engine = m_owner.Engine();
    // Storing comes before notifying here and below, so a window that reads the store on the
    // message does not run ahead of it.
    if (cmd == "DEPART_ITEM") {
        m_owner.StoreDepartItem(packet);
        OnDepartItem(packet);
        m_owner.SendToChatMsgManager(CHATMSG_GROUP_CMDPACKET, &packet, nullptr);
        m_owner.SendToChatMsgManager(CHATMSG_TEMPGROUP_CMDPACKET, &packet, nullptr);
    } else if (cmd == "ROOT_DEPART_ITEM") {
        m_owner.StoreDepartItem(packet);
        OnDepartItem(packet);
        m_owner.StoreRootDepart(packet);
    } else if (cmd == "DEPART_MEMBER_ITEM") {
        m_owner.StoreDepartMemberItem(packet);
        OnDepartMemberItem(packet);
    } else if (cmd == "DEPART_RELATIONSHIP") {
        m_owner.StoreDepartRelationship(packet);
    } else if (cmd == "UPDATE_STRUCTURE") {
        if (packet.GetAttrib("rec") == "download") m_owner.DatabaseDownload(packet);
    } else if (cmd == "DEPARTMENT_INDEX") {
        m_owner.StoreDepartmentIndex(packet);
    } else if (cmd == "ENTERPRISE_INDEX") {
        m_owner.StoreEnterpriseIndex(packet);
    } else if (cmd == "GET_USER_STATUS") {
        m_owner.OnStatusArrival(1, packet);
    } else if (cmd == "DEPART_ONLINE_USER_ITEM" || cmd == "DEPART_ONLINE_LIST") {
        if (engine) engine->Views().OnlineMembersPacket(packet);
    } else if (cmd == "DEPART_ONLINE_COUNT") {
        if (engine) engine->OnDepartOnlineCount(packet);
        OnDepartUserCount(packet);
    } else if (cmd == "GET_DEPART_USER_EMAIL") {
        if (engine) engine->MailToDepartUsers(packet);
    }
}

void CDepartMgrC::OnDepartItem(CCmdPacket& packet) {
    const tagDEPART_ITEM item = ReadDepartItemFromPacket(packet);
    if (CDepartMgrCImpl* r = Registry()) r->NotifyDepartItem(item);
}

void CDepartMgrC::OnDepartMemberItem(CCmdPacket& packet) {
    // OnCmdPacket has already handed the packet to the store; only the announcement is left out,
    // also when the attribute is missing.
    if (packet.GetAttribUC("valid") == 0) return;
    const tagDEPART_MEMBER_ITEM member = ReadDepartMemberFromPacket(packet);
    if (CDepartMgrCImpl* r = Registry()) r->NotifyDepartMember(member);
}

void CDepartMgrC::OnDepartUserCount(CCmdPacket& packet) {
    // Only the id and the count are set, so receivers must not take this for a full department
    // record.
    tagDEPART_ITEM item;
    item.departmentid = packet.GetAttribUL("departid");
    item.usercount = packet.GetAttribUL("usercount");
    if (CDepartMgrCImpl* r = Registry()) r->NotifyDepartUserCount(item);
}

void CDepartMgrC::ReloadDepartTree() {
    IImEngine* engine = m_owner.Engine();
    if (!engine) return;
    CDBManager* store = engine->Store();
    const uint32_t me = engine->OwnUserId();
    unsigned long departid = 0;
    tagDEPART_ITEM depart;
    tagUserInfo user = engine->LocalUser();
    // A department the store does not know leaves the record's name as it is.
    if (store && store->GetUserDefaultDepart(me, &departid) &&
        store->GetDepartItem(static_cast<uint32_t>(departid), depart))
        user.depart = depart.departmentname;
    engine->HostSet(QZ_PARAM_USERINFO, nullptr, &user);
    const int mode = engine->PermissionValue(kPermTitlePosition) == 1 ? 1 : 0;
    const tagOrgTree tree = engine->OrganisationTree();
    // Cleared before the early returns, so an abandoned fill is never taken for a current one.
    m_filled.valid = false;
    if (!tree.ctrl || !tree.filler) {
        TalkhubLog().debug("ReloadDepartTree: no organisation tree");
        return;
    }
    // Taken before the fill reads: a write meanwhile makes the next check fill again.
    const uint64_t writes = store ? store->OrgTreeWrites() : 0;
    // The title mode is set before any row is inserted, and forgetItems runs between teardown and
    // insertion, so it cannot affect the new items.
    tree.filler->SetTitleShowPosition(mode);
    tree.filler->UnInitTree(tree.ctrl);
    if (tree.forgetItems) tree.forgetItems();
    tree.filler->InsertDepartTree(tree.ctrl, TVI_ROOT, true);
    tree.filler->ExpendDepartMemberItem(tree.ctrl, me);
    // Without a store there is nothing to compare later, so the fill stays marked invalid.
    if (!store) return;
    m_filled.roots.clear();
    store->GetRootDepartIDList(m_filled.roots);
    m_filled.ctrl = tree.ctrl;
    m_filled.mode = mode;
    m_filled.writes = writes;
    m_filled.valid = true;
}

bool CDepartMgrC::FilledFromStore(bool sameRoots) {
    IImEngine* engine = m_owner.Engine();
    CDBManager* store = engine ? engine->Store() : nullptr;
    // A store implies an engine, so the later tests may use both. With 41 writes noted at the
    // fill, a store now reporting 42 gives false.
    if (!m_filled.valid || !store || store->OrgTreeWrites() != m_filled.writes ||
        engine->OrganisationTree().ctrl != m_filled.ctrl ||
        (engine->PermissionValue(kPermTitlePosition) == 1 ? 1 : 0) != m_filled.mode)
        return false;
    if (!sameRoots) return true;
    std::list<uint32_t> roots;
    store->GetRootDepartIDList(roots);
    // List comparison includes order: roots 1, 2 against 2, 1 count as changed.
    return roots == m_filled.roots;
}

void CDepartMgrC::ReloadDepartTreeIfChanged() {
    if (!FilledFromStore(true)) ReloadDepartTree();
}

bool PathExists(const std::u16string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    // With an error code given, a failed query returns false instead of throwing.
    return std::filesystem::exists(std::filesystem::path(QZ_Base::UnicodeToUtf8(path)), ec);
}

bool FormatIdListText(std::string& text, std::vector<int32_t>& ids) {
    if (ids.empty()) return false;
    std::string out;
    // The ids 7, -3, 12 give "7,-3,12", which replaces the old text rather than extending it.
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(ids[i]);
    }
    ids.clear();
    text = std::move(out);
    return true;
}

}  // namespace talkhub
