// Temporary-group commands, new temporary groups, join requests and their answers, and the
// two-step change of a work group's members (the departments' size comes from the server).
#include <algorithm>
#include <set>

#include <QPointer>

#include "chatmsg/CHATMSGManager.h"
#include "pickuser/DlgMultiUser.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "srvlink/DBManager.h"
#include "talkhub/IMManager.h"
#include "talkhub/ImReceive.h"
#include "talkhub/ImSession.h"
#include "talkhub/TalkhubModule.h"
#include "GroupMgr.h"
#include "ImLang.h"
#include "PickerServices.h"

namespace talkhub {

namespace {

// Can be null: the code below tests it before each lookup and then goes on with ids alone.
CDBManager* Db() { return CDBManager::GetInstance(); }

constexpr int kPermWorkGroupLimit = 1062;

// The picker dialog, run modally.
class DialogWorkGroupPicker : public IWorkGroupPicker {
public:
    // Only borrows its pointers. It lives on the stack of ChooseUsersForWorkGroup for one modal
    // run, so a raw parent is enough here.
    DialogWorkGroupPicker(IDlgMultiUserNotify* notify, uint32_t me, QWidget* parent)
        : m_notify(notify), m_me(me), m_parent(parent) {}
    // The maps carry the pre-selection into the dialog. The choice is written only after the
    // dialog returns 1, so a cancelled run leaves it as it came.
    bool Choose(std::map<unsigned long, tagDEPART_ITEM>& departs, std::map<unsigned long, tagUserInfo>& users,
                tagWorkGroupChoice& choice) override {
        if (!m_notify) return false;
        // Stays empty; the dialog's constructor takes a group map even though groups are switched
        // off below.
        std::map<unsigned long, tagGROUP_ITEM> groups;
        CDlgMultiUser dlg(departs, groups, users, *m_notify, m_parent);
        dlg.SetLocalUser(m_me);
        dlg.SetLocalPath(QString::fromStdU16String(QZ_Base::GetAppPath()));
        dlg.SetEnableDepart(true);
        dlg.SetEnableGroup(false);
        dlg.SetCanSelEnableDepartOrMem(true);
        if (DoModalMultiUserSelDlg(&dlg) != 1) return false;
        choice.departs = dlg.m_listDepart;
        choice.users = dlg.m_listUser;
        choice.membersOnly = dlg.GetOnlyAddMem();
        return true;
    }

private:
    IDlgMultiUserNotify* m_notify;
    uint32_t m_me;
    QWidget* m_parent;
};

// The common-contact picker: three empty pre-selections, no work groups.
class DialogCommonContactPicker : public IWorkGroupPicker {
public:
    DialogCommonContactPicker(CIMCImpl& client, ImSession& session, QWidget* parent)
        : m_client(client), m_session(session), m_parent(parent) {}
    // Asks the client for the notify object on each run instead of keeping one, and gives up with
    // false when there is none. membersOnly is not written here and keeps the value the caller
    // gave it.
    bool Choose(std::map<unsigned long, tagDEPART_ITEM>& departs, std::map<unsigned long, tagUserInfo>& users,
                tagWorkGroupChoice& choice) override {
        IDlgMultiUserNotify* notify = m_client.PickerNotify();
        if (!notify) return false;
        std::map<unsigned long, tagGROUP_ITEM> groups;
        CDlgMultiUser dlg(departs, groups, users, *notify, m_parent);
        dlg.SetLocalUser(m_session.LocalUser().userid);
        dlg.SetLocalPath(QString::fromStdU16String(QZ_Base::GetAppPath()));
        dlg.SetEnableGroup(false);
        if (DoModalMultiUserSelDlg(&dlg) != 1) return false;
        choice.departs = dlg.m_listDepart;
        choice.users = dlg.m_listUser;
        return true;
    }

private:
    CIMCImpl& m_client;
    ImSession& m_session;
    // Unlike the modal picker above, this object is handed out by MakeCommonContactPicker and may
    // outlive the widget. QPointer then turns null and the dialog opens without a parent.
    QPointer<QWidget> m_parent;
};

// The updater OnDepartUserCount falls back to when none is installed. It looks the group manager
// up at the moment of the change, and a missing one gives false.
class GroupManagerUpdater : public IGroupMemberUpdater {
public:
    explicit GroupManagerUpdater(ImSession& session) : m_session(session) {}
    bool UpdateGroupMembers(std::vector<uint32_t>& addUsers, uint32_t groupid, std::vector<uint32_t>& removeUsers,
                            std::vector<uint32_t>& addDeparts, std::vector<uint32_t>& removeDeparts,
                            bool membersOnly) override {
        CGroupMgrC* g = m_session.GroupManager();
        return g && g->UpdateGroupMembers(addUsers, groupid, removeUsers, addDeparts, removeDeparts, membersOnly);
    }

private:
    ImSession& m_session;
};

// The ids of the first set that the second lacks, in ascending order. From {1,2,3} against {2,3,4}
// comes {1}; with the arguments swapped comes {4}. The member change uses both directions, one for
// additions and one for removals.
std::vector<uint32_t> Missing(const std::set<uint32_t>& from, const std::set<uint32_t>& in) {
    std::vector<uint32_t> out;
    for (uint32_t id : from)
        if (!in.count(id)) out.push_back(id);
    return out;
}

}  // namespace

// Sorts by command name: group commands go on to the chat message manager as they are, broadcasts
// and SMS are handled by this class, and a name not listed is dropped silently.
void CIMCImpl::OnTempGroupCmd(CCmdPacket& packet) {
    const std::string cmd = packet.GetCmd();
    if (cmd == "CREATE_TEMP_GROUP" || cmd == "GET_TEMP_GROUP_MEMBER" || cmd == "JOIN_TEMP_GROUP" ||
        cmd == "EXIT_TEMP_GROUP" || cmd == "GET_TEMP_GROUP_MEMBER_FINISH" || cmd == "EDIT_GROUP_NAME") {
        if (CIMManager* m = m_session.Manager()) m->SendToChatMsgManager(CHATMSG_TEMPGROUP_CMDPACKET, &packet, nullptr);
    } else if (cmd == "SEND_DEPARTMENT_BROADCAST" || cmd == "SEND_USER_BROADCAST") {
        // A broadcast with a nonzero offlineflag goes to the offline handler and plays no sound;
        // only the live one does.
        if (packet.GetAttribUL("offlineflag") != 0) {
            OnOfflineBroadcast(packet);
        } else {
            OnBroadcast(packet, true);
            PlayMsgSound();
        }
    } else if (cmd == "RECIVE_SMS") {
        OnRecvSms(packet, true);
        PlayMsgSound();
    } else if (cmd == "SMS_STATUS") {
        m_waiting.Views().ShowSmsStatus(packet.GetAttrib("phone"), packet.GetAttrib("msg"),
                                        packet.GetAttribUL("error"));
    } else if (cmd == "GET_OFFLINE_SMS") {
        OnOfflineSms(packet);
    } else if (cmd == "GET_OFFLINE_SMS_FINISH") {
        if (CIMManager* m = m_session.Manager()) m->OnReplayEnd(1);
    }
}

// Turns the plain ids into invite items and has the chat message side create the group from them.
bool CIMCImpl::OpenTempGroupDlgMsg(std::list<uint32_t> users) {
    TalkhubLog().notice("OpenTempGroupDlgMsg. ListUserCount = %d", static_cast<int>(users.size()));
    std::list<tagInviteItem> items;
    for (uint32_t id : users) {
        tagInviteItem item;
        item.type = kInviteUser;
        item.id = id;
        if (Db()) Db()->GetUserInfo(id, item.userinfo, false);
        // Set after the lookup, so that the item carries its id even when the database is absent
        // or does not know the user.
        item.userinfo.userid = id;
        items.push_back(std::move(item));
    }
    // The list is a local and goes over by address, so the receiver has to finish with it, or copy
    // it, before the call returns.
    if (CIMManager* m = m_session.Manager()) m->SendToChatMsgManager(CHATMSG_CREATE_TEMPGROUP, &items, nullptr);
    return true;
}

// A request and its answer fill the same popup, told apart by popup.request. Names the database
// cannot supply stay empty while the ids are still set, and any other command leaves before a
// popup is shown.
void CIMCImpl::OnJoinGroupCmd(const CCmdPacket& packet) {
    TalkhubLog().debug("CDlgGroupMsg::OnGroupJoin().CmdPacket : %s", packet.GetCmd().c_str());
    tagJoinGroupPopup popup;
    popup.packet = packet;
    popup.applicant = packet.GetAttribUL("fromuid");
    popup.group = packet.GetAttribUL("groupid");
    tagUserInfo user;
    tagGROUP_ITEM group;
    if (Db() && Db()->GetUserInfo(popup.applicant, user, false)) popup.userName = QZ_Base::Utf8ToUnicode(user.realname);
    if (Db() && Db()->GetGroupInfo(popup.group, group)) popup.groupName = QZ_Base::Utf8ToUnicode(group.groupname);
    const std::string cmd = packet.GetCmd();
    if (cmd == "JOIN_GROUP") {
        popup.request = true;
    } else if (cmd == "JOIN_GROUP_ACK") {
        popup.request = false;
        popup.rec = packet.GetAttribUL("rec");
    } else {
        return;
    }
    m_waiting.Views().ShowJoinGroup(popup);
}

// Answers a request shown through OnJoinGroupCmd. The applicant travels in the userid attribute,
// since both ids of the packet itself are the local user's. The decision goes out as rec, the
// attribute that OnJoinGroupCmd reads from an answer. Without a manager nothing is sent and the
// result is false.
bool CIMCImpl::SendJoinGroupAck(uint32_t user, uint32_t group, uint32_t decision) {
    CIMManager* m = m_session.Manager();
    if (!m) return false;
    const uint32_t me = m_session.LocalUser().userid;
    CCmdPacket ack("XNS_GROUP", "JOIN_GROUP_ACK", me, me);
    ack.PutAttribUL("groupid", group);
    ack.PutAttribUL("userid", user);
    ack.PutAttribUL("rec", decision);
    ack.PutAttribUL("msgid", 4025);
    return m->SendPacket(ack);
}

// {5,12} becomes "5,12" and no ids become an empty text. The order is kept, which matters because
// OnDepartUserCount compares the department list as text.
std::u16string CIMCImpl::JoinIdList(const std::vector<uint32_t>& ids) {
    std::u16string out;
    for (uint32_t id : ids) {
        if (!out.empty()) out += u',';
        out += QZ_Base::Utf8ToUnicode(std::to_string(id));
    }
    return out;
}

// The reverse of JoinIdList, but tolerant: spaces around a part are dropped, and a part that is
// not a 32-bit number is skipped without spoiling the rest. "7, x,42" gives 7 and 42.
std::vector<uint32_t> CIMCImpl::SplitIdList(const std::u16string& text) {
    std::vector<uint32_t> ids;
    size_t start = 0;
    // The test includes the end position, so an empty text runs once with an empty part and adds
    // nothing. After the last part start is size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(u',', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string part = text.substr(start, end - start);
        while (!part.empty() && part.front() == u' ') part.erase(part.begin());
        while (!part.empty() && part.back() == u' ') part.pop_back();
        uint64_t v = 0;
        // UINT32_MAX has ten digits, so longer parts are refused whatever v becomes. Ten digits
        // can still be too large: 4294967296 passes here and is dropped by the range test after
        // the loop.
        bool ok = !part.empty() && part.size() <= 10;
        for (char16_t c : part) {
            if (c < u'0' || c > u'9') {
                ok = false;
                break;
            }
            v = v * 10 + uint64_t(c - u'0');
        }
        if (ok && v <= UINT32_MAX) ids.push_back(static_cast<uint32_t>(v));
        start = end + 1;
    }
    return ids;
}

// The picker keeps references to this client and its session, so the caller must let go of it
// before either is destroyed.
std::unique_ptr<IWorkGroupPicker> CIMCImpl::MakeCommonContactPicker(QWidget* parent) {
    return std::make_unique<DialogCommonContactPicker>(*this, m_session, parent);
}

// The list works both ways: its users are the pre-selection, and the chosen ones replace it when
// the dialog returns 1. Otherwise it stays untouched. Keying by userid folds duplicates together,
// the last one winning.
bool CIMCImpl::ChooseCardReceivers(QWidget* parent, std::list<tagUserInfo>& receivers) {
    IDlgMultiUserNotify* notify = PickerNotify();
    if (!notify) return false;
    std::map<unsigned long, tagDEPART_ITEM> departs;
    std::map<unsigned long, tagGROUP_ITEM> groups;
    std::map<unsigned long, tagUserInfo> users;
    for (const tagUserInfo& u : receivers) users[u.userid] = u;
    CDlgMultiUser dlg(departs, groups, users, *notify, parent);
    dlg.SetLocalUser(m_session.LocalUser().userid);
    dlg.SetLocalPath(QString::fromStdU16String(QZ_Base::GetAppPath()));
    dlg.SetEnableDepart(false);
    dlg.SetEnableGroup(false);
    dlg.SetJustShowOnline(true);
    if (DoModalMultiUserSelDlg(&dlg) != 1) return false;
    receivers = dlg.m_listUser;
    return true;
}

// First step of a member change. It lets the user edit the present members, notes the differences
// as a pending request, and asks the server how many people the chosen departments hold. The group
// itself is changed only when that answer reaches OnDepartUserCount.
void CIMCImpl::ChooseUsersForWorkGroup(const std::list<tagGROUP_MEMBER_ITEM>& members, const tagGROUP_ITEM& group) {
    if (group.groupid == 0 || members.empty()) return;
    std::map<unsigned long, tagUserInfo> users;
    std::map<unsigned long, tagDEPART_ITEM> departs;
    for (const tagGROUP_MEMBER_ITEM& m : members) {
        // An item may carry its id in either place; a zero userid falls back to the one inside
        // userinfo.
        const uint32_t id = m.userid ? m.userid : m.userinfo.userid;
        if (m.type == 0) {
            tagUserInfo u = m.userinfo;
            u.userid = id;
            users[id] = u;
        } else if (m.type == 1) {
            tagDEPART_ITEM d;
            // A department the database cannot supply is left out of the pre-selection and so out
            // of oldDeparts too. It therefore never shows up as removed merely because the picker
            // could not display it.
            if (Db() && Db()->GetDepartItem(id, d)) departs[id] = d;
        }
    }
    // Taken before the picker runs: Choose gets both maps by non-const reference and may alter
    // them, while the differences need the members as they were.
    std::set<uint32_t> oldUsers, oldDeparts;
    for (auto& [id, u] : users) oldUsers.insert(uint32_t(id));
    for (auto& [id, d] : departs) oldDeparts.insert(uint32_t(id));

    DialogWorkGroupPicker dialog(m_picker, m_session.LocalUser().userid, m_window.Widget());
    IWorkGroupPicker& picker = m_workGroupPicker ? *m_workGroupPicker : dialog;
    tagWorkGroupChoice choice;
    if (!picker.Choose(departs, users, choice)) return;

    const int limit = m_module.PermissionValue(kPermWorkGroupLimit);
    // A first, rough check: each department counts as one, because its size is not known yet. With
    // a limit of 50, 40 users and 10 departments pass and 41 users and 10 departments do not. A
    // limit of zero or less means no limit.
    if (limit > 0 && choice.users.size() + choice.departs.size() > size_t(limit)) {
        m_session.Views().MessageBox(LangText("im.msg.limit").replace(QStringLiteral("%d"), QString::number(limit)).toStdU16String(), u"QZ");
        return;
    }
    std::set<uint32_t> newUsers, newDeparts;
    // Keeps the order of choice without duplicates, whereas the set beside it sorts. The text sent
    // to the server is built from this one.
    std::vector<uint32_t> chosenDeparts;
    for (auto& u : choice.users) newUsers.insert(u.userid);
    for (auto& d : choice.departs)
        if (newDeparts.insert(d.departmentid).second) chosenDeparts.push_back(d.departmentid);

    tagGroupMemberRequest r;
    r.membersOnly = choice.membersOnly;
    r.groupid = group.groupid;
    // Distinct users chosen directly, old and new alike; the department heads are added from the
    // answer. With old users {1,2} and new {2,3} the count is 2, addUsers is "3" and removeUsers
    // is "1".
    r.userCount = static_cast<uint32_t>(newUsers.size());
    r.departList = JoinIdList(chosenDeparts);
    r.addUsers = JoinIdList(Missing(newUsers, oldUsers));
    r.removeUsers = JoinIdList(Missing(oldUsers, newUsers));
    r.addDeparts = JoinIdList(Missing(newDeparts, oldDeparts));
    r.removeDeparts = JoinIdList(Missing(oldDeparts, newDeparts));
    // Stored ahead of the send, so that the answer finds its request however soon it arrives.
    m_memberRequests.push_back(r);

    CIMManager* m = m_session.Manager();
    if (!m) return;
    CCmdPacket ask("XNS_GROUP", "GET_DEPART_USER_COUNT", m_session.LocalUser().userid, 0);
    // The group id doubles as the request id. Together with departlist it is what the answer is
    // matched by, so both have to come back unchanged.
    ask.PutAttribUL("requestid", group.groupid);
    ask.PutAttrib("departlist", QZ_Base::UnicodeToUtf8(r.departList));
    m->SendPacket(ask);
}

// Second step of a member change: finds the request noted by ChooseUsersForWorkGroup, checks the
// limit with the real head count and passes the change on. True means it was handed to the
// updater; false means no request matched or the limit refused it.
bool CIMCImpl::OnDepartUserCount(CCmdPacket packet) {
    const uint32_t requestid = packet.GetAttribUL("requestid");
    const uint32_t usercount = packet.GetAttribUL("usercount");
    const std::u16string departList = QZ_Base::Utf8ToUnicode(packet.GetAttrib("departlist"));
    auto it = std::find_if(m_memberRequests.begin(), m_memberRequests.end(), [&](const tagGroupMemberRequest& r) {
        return r.groupid == requestid && r.departList == departList;
    });
    // Not ours, or answered already: an empty change of group 0 would follow.
    if (it == m_memberRequests.end()) {
        TalkhubLog().info("OnDepartUserCount: no pending request for group %u", requestid);
        return false;
    }
    // Copied first, because erase destroys the element. Erasing before the limit check also means
    // that a refused request is gone and a repeated answer cannot revive it.
    const tagGroupMemberRequest r = *it;
    m_memberRequests.erase(it);
    const int limit = m_module.PermissionValue(kPermWorkGroupLimit);
    // The same rule as at the choice: more than the limit is refused.
    if (limit > 0 && uint64_t(r.userCount) + usercount > uint64_t(limit)) {
        m_session.Views().MessageBox(LangText("talkhub.group.memberlimit").toStdU16String(), u"QZ");
        return false;
    }
    // Named vectors rather than temporaries, since the updater takes the lists by non-const
    // reference.
    std::vector<uint32_t> addUsers = SplitIdList(r.addUsers), removeUsers = SplitIdList(r.removeUsers);
    std::vector<uint32_t> addDeparts = SplitIdList(r.addDeparts), removeDeparts = SplitIdList(r.removeDeparts);
    GroupManagerUpdater byManager(m_session);
    IGroupMemberUpdater& updater = m_memberUpdater ? *m_memberUpdater : byManager;
    updater.UpdateGroupMembers(addUsers, r.groupid, removeUsers, addDeparts, removeDeparts, r.membersOnly);
    return true;
}

// Sends the packet by way of the manager's chat message request entry. Its address travels as an
// integer, so it is good only while the caller's packet lives. Without a manager the packet is
// dropped.
void CIMCImpl::ForwardCmdPacket(CCmdPacket& packet) {
    CIMManager* m = m_session.Manager();
    if (!m) return;
    CCmdPacket request;
    request.PutAttribUL(kChatmsgRequestId, CHATMSG_REQ_SENDPACKET);
    m->OnChatMsgRequest(request, 0, reinterpret_cast<uintptr_t>(&packet));
}

}  // namespace talkhub
