// The waiting list's Open operations of work groups, broadcasts, short messages, notices
// and join requests, the offline-message window and bringing a window to the front.
#include <QApplication>
#include <QWidget>

#include "chatmsg/CHATMSGManager.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "srvlink/DBManager.h"
#include "talkhub/IMManager.h"
#include "talkhub/ImReceive.h"
#include "talkhub/ImSession.h"
#include "talkhub/TalkhubModule.h"
#include "ImLang.h"

namespace talkhub {

namespace {

CDBManager* Db() { return CDBManager::GetInstance(); }

// Empty when there is no database or the user is not found; callers choose their own substitute.
std::u16string UserName(uint32_t userid) {
    tagUserInfo user;
    if (Db() && Db()->GetUserInfo(userid, user, false)) return QZ_Base::Utf8ToUnicode(user.realname);
    return {};
}

}  // namespace

// The methods from here on are the defaults for views that do not override them. Show calls leave
// a log line, and the Has and Visible questions answer false, which makes the receiving code queue
// a message instead of showing it.
void IReceiveViews::Missing(const char* name) { TalkhubLog().info("receive view missing: %s", name); }
void IReceiveViews::ShowNotifier(const tagNotifier& record, uint32_t) {
    TalkhubLog().info("receive view missing: ShowNotifier (kind %d)", record.nType);
}
void IReceiveViews::ShowLeaveMsgs(const std::vector<LeaveMsgItem>&) { Missing("ShowLeaveMsgs"); }
bool IReceiveViews::HasBroadcastWindow(uint32_t) { return false; }
void IReceiveViews::ShowBroadcast(uint32_t, const CCmdPacket&) { Missing("ShowBroadcast"); }
bool IReceiveViews::HasSmsWindow(const std::string&) { return false; }
void IReceiveViews::ShowSms(const std::string&, const CCmdPacket&) { Missing("ShowSms"); }
bool IReceiveViews::SystemMsgWindowVisible() { return false; }
void IReceiveViews::ShowSmsStatus(const std::string&, const std::string&, uint32_t) { Missing("ShowSmsStatus"); }
void IReceiveViews::OpenBroadcastWindow(uint32_t, uint32_t) { Missing("OpenBroadcastWindow"); }
void IReceiveViews::ShowAppNotice(const CCmdPacket&) { Missing("ShowAppNotice"); }
void IReceiveViews::ShowJoinRequest(const CCmdPacket&) { Missing("ShowJoinRequest"); }
// Views that know only the plain join request still get the packet of the richer pop-up.
void IReceiveViews::ShowJoinGroup(const tagJoinGroupPopup& popup) { ShowJoinRequest(popup.packet); }

void OnMessageSetWindowTop(QWidget* window) {
    if (!window) {
        TalkhubLog().info("OnMessageSetWindowTop. pWnd is null");
        return;
    }
    TalkhubLog().info("SetWindowTop.Text : %s", window->windowTitle().toUtf8().constData());
    // Raising does not restore a minimised window, so that is done first.
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
    // A desktop may refuse to let a background program take the focus; the alert then still marks
    // the window for the user.
    QApplication::alert(window);
}

void WaitingList::OpenGroupMsg(uint32_t group, bool show) {
    TalkhubLog().notice("OpenGroupMsg(ulGroupID : %u, ShowDlg = %d)", group, show ? 1 : 0);
    // With no window for the group, opening is requested first and the items stay in the list.
    // They are taken on a call that finds the window open, or with show false.
    if (show && !WindowOpen(CHATMSG_HAS_GROUPMSGDLG, group)) {
        m_window.WindowMessage(WM_IM_OPEN_GROUP, group, 0);
        return;
    }
    std::vector<tagWaitPopMsg> items = Take(group, 9, 13, false);
    HandOver(CHATMSG_GROUP_CMDPACKET, items, show, [](uint32_t k) { return k >= 10 && k <= 13; });
}

void WaitingList::OpenBroadMsg(uint32_t sender, bool show) {
    TalkhubLog().notice("OpenBroadMsg(UserID : %u, ShowDlg = %d)", sender, show ? 1 : 0);
    // Taken out of the list before show is tested, so a call with show false discards the sender's
    // waiting broadcasts. OpenSmsMsg and OpenB2BMsg work the same way.
    std::vector<tagWaitPopMsg> items = Take(sender, 19, 20, false);
    if (!show) return;
    for (auto& item : items) m_views->ShowBroadcast(sender, item.packet);
}

void WaitingList::OpenSmsMsg(const std::string& phone, bool show) {
    // The number is the contact's own: not logged.
    TalkhubLog().notice("OpenSmsMsg(ShowDlg = %d)", show ? 1 : 0);
    std::vector<tagWaitPopMsg> items =
        TakeIf([&](const tagWaitPopMsg& it) { return it.keyText == phone && (it.kind == 21 || it.kind == 22); });
    if (!show) return;
    for (auto& item : items) m_views->ShowSms(phone, item.packet);
}

void WaitingList::OpenB2BMsg(uint32_t key, bool show) {
    TalkhubLog().notice("OpenB2BMsg(KeyID : %u, ShowDlg = %d)", key, show ? 1 : 0);
    // Showing takes every waiting notice, because they share one window; not showing removes just
    // the one with this key. With keys 7, 8 and 9 waiting, key 8 shows all three or drops 8 alone.
    std::vector<tagWaitPopMsg> items =
        TakeIf([&](const tagWaitPopMsg& it) { return it.kind == 23 && (show || it.key == key); });
    if (!show) return;
    for (auto& item : items) m_views->ShowAppNotice(item.packet);
}

// All waiting join requests are opened together; key is used for the log line alone. The
// m_joinGroup callback, when set, takes the place of the view.
void WaitingList::OpenJoinGroup(uint32_t key) {
    TalkhubLog().notice("OpenJoinGroup(KeyID : %u, ShowDlg = %d)", key, 1);
    std::vector<tagWaitPopMsg> items = TakeIf([](const tagWaitPopMsg& it) { return it.kind == 24; });
    for (auto& item : items) {
        if (m_joinGroup) m_joinGroup(item.packet);
        else m_views->ShowJoinRequest(item.packet);
    }
}

void WaitingList::AddNotice(uint32_t key, const CCmdPacket& packet) {
    AddCmdPacketToVector(packet, key, {}, 23, true, true);
}

// Builds one row per waiting offline conversation and shows them. The items stay in the list,
// since the loop just reads them, and the lock is released before the view is called so that the
// window does not open under it.
void WaitingList::OpenLeaveMsgDlg() {
    TalkhubLog().info("OpenLeaveMsgDlg()");
    std::vector<LeaveMsgItem> rows;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        // The header has no increment: kinds without a row step on by one, the others jump past
        // their whole run.
        for (size_t i = 0; i < m_items.size();) {
            const tagWaitPopMsg& it = *m_items[i];
            LeaveMsgItem row;
            row.key = it.key;
            row.keyText = it.keyText;
            switch (it.kind) {
            case 2: case 5:
                row.cls = 0;
                row.name = UserName(it.key);
                // The sender's name from the packet stands in for a user the database does not
                // know.
                if (row.name.empty()) row.name = QZ_Base::Utf8ToUnicode(it.packet.GetAttrib("username"));
                break;
            case 10: case 12: {
                row.cls = 1;
                tagGROUP_ITEM group;
                if (Db() && Db()->GetGroupInfo(it.key, group)) row.name = QZ_Base::Utf8ToUnicode(group.groupname);
                break;
            }
            case 17: case 18: {
                row.cls = 2;
                std::string name;
                if (Db() && Db()->GetTempGroupName(it.key, name) && !name.empty()) row.name = QZ_Base::Utf8ToUnicode(name);
                else row.name = LangText("talkhub.leavemsg.mutitempmsg").toStdU16String();
                break;
            }
            case 20:
                row.cls = 3;
                row.name = UserName(it.key);
                break;
            case 22:
                // The number itself until the address book answers for it.
                row.cls = 4;
                row.name = QZ_Base::Utf8ToUnicode(it.keyText);
                break;
            default:
                ++i;
                continue;
            }
            // One row for the run of items of this conversation (one arrival number).
            const uint64_t arrival = it.arrival;
            size_t j = i;
            // Starts at i itself, so j always moves on by at least one and the outer loop ends.
            // With arrivals 5, 5, 6 the first row covers two items and the second one; count goes
            // up for the offline kinds among them.
            for (; j < m_items.size() && m_items[j]->arrival == arrival; ++j)
                if (IsOfflineKind(m_items[j]->kind)) ++row.count;
            rows.push_back(std::move(row));
            i = j;
        }
    }
    m_views->ShowLeaveMsgs(rows);
    m_offlineShown = true;
}

}  // namespace talkhub
