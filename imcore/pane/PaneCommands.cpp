/*
 * Connects window messages to the parts of the program that act on them. Install registers the
 * handlers with the session; they check their arguments and then open a view, send a chat-manager
 * event or drive the contacts pane. The remaining methods serve requests from the pane and from
 * link handling, mostly by passing them to the session, its views or its store. The watch made by
 * StartWatch finds links outside the UI thread and posts them to it, where OnLink stores the text
 * and sends the message that opens it.
 */
#include "PaneCommands.h"

#include <QString>

#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "GroupMgr.h"
#include "qzmodule/QZHostIds.h"
#include "srvlink/DBManager.h"
#include "srvlink/TreeMulti.h"
#include "talkhub/ImEngine.h"
#include "talkhub/ImSession.h"
#include "talkhub/ModuleWindow.h"
#include "talkhub/TalkhubModule.h"
#include "talkhub/UiThread.h"

namespace talkhub {

namespace {

constexpr uint32_t WM_IM_OPEN_URLLINK = 1963;
constexpr uint32_t WM_IM_SHOWBYTYPE = 1953;
constexpr uint32_t WM_IM_REMOVE_RECENT = 1964;
constexpr uint32_t WM_IM_USERS_TEMPGROUP = 1966;
constexpr uint32_t WM_IM_DEPART_TEMPGROUP = 1947;
constexpr uint32_t WM_IM_NOOP = 1973;
constexpr uint32_t WM_IM_OPENADDRESS = 2124;
constexpr uint32_t WM_IM_SNS = 115;
// Chat-manager events.
constexpr uint32_t EVENT_SNAPSEL = 4;
constexpr uint32_t EVENT_OPEN_USER = 9;
constexpr uint32_t EVENT_OPEN_TEMPGROUP = 11;

// The caller checks l for 0 first. The payload remains the sender's and is read only while the
// handler runs.
const tagEngineMsg* Payload(intptr_t l) { return reinterpret_cast<const tagEngineMsg*>(l); }

// Gives the fallback when there is no skin or the skin has no text for the key.
std::u16string Text(const char* key, const char16_t* fallback) {
    const CQZSkin* skin = CQZSkin::GetInstance();
    const QString t = skin ? skin->GetLangTextInfo(QString::fromLatin1(key)) : QString();
    return t.isEmpty() ? std::u16string(fallback) : t.toStdU16String();
}

}  // namespace

PaneCommands::PaneCommands(TalkhubModule& module, ImSession& session)
    : m_module(module), m_session(session), m_picker(session) {
    // The function keeps a reference to the session, which therefore has to outlive m_picker's use
    // of it.
    m_picker.SetTreeUpdater([&session](uint32_t userid, const std::string& signature) {
        session.Views().UpdateUserSignature(userid, signature);
    });
}

PaneCommands::~PaneCommands() { StopWatch(); }

// Capturing s by reference binds to the session itself and not to this local name, so the handlers
// stay valid after Install returns. Those that capture this also need the PaneCommands object for
// as long as the session can call them.
void PaneCommands::Install() {
    ImSession& s = m_session;
    // The manager gets pointers to two locals, which hold only until SendToChatMsgManager returns.
    // For temporary group 58 they point to 58 and 0.
    auto chat = [&s](uint32_t kind, uint32_t id, uint32_t value) {
        uint32_t a = id, b = value;
        s.SendToChatMsgManager(kind, &a, &b);
    };
    s.RegisterHandler(WM_IM_DEPART_TEMPGROUP, [&s](uintptr_t w, intptr_t) -> intptr_t {
        if (!w) return 0;
        TalkhubLog().info("OpenDepartDlg. listUserCount = %d", 0);
        tagTempGroupPick pick;
        pick.department = true;
        pick.id = static_cast<uint32_t>(w);
        s.Views().OpenTempGroup({pick});
        return 0;
    });
    s.RegisterHandler(WM_IM_OPEN_TEMPGROUP, [chat](uintptr_t w, intptr_t) -> intptr_t {
        if (w) chat(EVENT_OPEN_TEMPGROUP, static_cast<uint32_t>(w), 0);
        return 0;
    });
    // The signed-in user's own id opens nothing.
    s.RegisterHandler(WM_IM_OPEN_USER, [this, chat](uintptr_t w, intptr_t) -> intptr_t {
        if (w && w != OwnUserId()) chat(EVENT_OPEN_USER, static_cast<uint32_t>(w), 0);
        return 0;
    });
    // What l points to depends on w. With w equal to 7 it is a tagMobileMsgRequest for m_sendSms,
    // if one is set; otherwise w and l go on to the SMS window, or a message box appears when the
    // module may not send.
    s.RegisterHandler(WM_IM_MOBILEMSG, [this, &s](uintptr_t w, intptr_t l) -> intptr_t {
        if (!l) return 0;
        if (w == 7) {
            if (m_sendSms) m_sendSms(*reinterpret_cast<const tagMobileMsgRequest*>(l));
            return 0;
        }
        if (m_module.CanSendInstantMsg()) s.Views().OpenSmsWindow(static_cast<uint32_t>(w), l);
        else s.Views().MessageBox(Text("im.msg.noatcl", u"im.msg.noatcl"), u"QZ");
        return 0;
    });
    // w says what l identifies: 1 a work group, 2 a temporary group, 3 a user. So w = 2 with l =
    // 58 ends as EVENT_OPEN_TEMPGROUP for 58, while an id of 0 or another w does nothing.
    s.RegisterHandler(WM_IM_SHOWBYTYPE, [&s, chat](uintptr_t w, intptr_t l) -> intptr_t {
        const uint32_t id = static_cast<uint32_t>(l);
        if (!id) return 0;
        if (w == 1) {
            if (CGroupMgrCImpl* g = s.GroupWindows()) g->OpenGroupMsgDlg(id);
        } else if (w == 2) {
            chat(EVENT_OPEN_TEMPGROUP, id, 0);
        } else if (w == 3) {
            if (id != s.OwnUserId()) chat(EVENT_OPEN_USER, id, 0);
        }
        return 0;
    });
    s.RegisterHandler(WM_IM_MEMBERINFO, [this](uintptr_t w, intptr_t) -> intptr_t {
        if (w) m_picker.ShowUserInfo(static_cast<uint32_t>(w));
        return 0;
    });
    s.RegisterHandler(EM_USERCARD, [this, &s](uintptr_t w, intptr_t l) -> intptr_t {
        if (!w || !l) return 0;
        const uint32_t userid = static_cast<uint32_t>(w);
        tagUserInfo user;
        CDBManager* db = s.Store();
        // The stored record counts only if it also bears the id asked for. Otherwise no face is
        // fetched and no card is shown.
        if (!db || !db->GetUserInfo(userid, user, true) || user.userid != userid) return 0;
        s.DownloadUserFace(userid);
        const tagEngineMsg* m = Payload(l);
        // The tree's own timer asks for a hover card: it follows the cursor.
        m_picker.ShowUserCardAt(user, m->y, QRect(m->rowX, m->rowY, m->rowCx, m->rowCy));
        return 0;
    });
    s.RegisterHandler(WM_IM_SKINCHANGED, [this, &s](uintptr_t, intptr_t) -> intptr_t {
        if (m_pane) m_pane->ApplySkin(CQZSkin::GetInstance());
        if (IGroupItemList* groups = s.GroupPanel()) groups->OnSkinChange();
        return 0;
    });
    s.RegisterHandler(WM_IM_HISTORY, [&s](uintptr_t w, intptr_t l) -> intptr_t {
        s.Views().ShowMsgHistory(static_cast<int>(w), static_cast<uint32_t>(l));
        return 0;
    });
    s.RegisterHandler(WM_IM_LOCATEUSER, [this](uintptr_t w, intptr_t) -> intptr_t {
        OnLocateUser(static_cast<uint32_t>(w));
        return 0;
    });
    // The message itself carries no text: OnLink has put it into m_link beforehand. The copy keeps
    // this link unchanged should another one reach m_link while it is being opened.
    s.RegisterHandler(WM_IM_OPEN_URLLINK, [this](uintptr_t, intptr_t) -> intptr_t {
        const std::u16string link = m_link;
        OpenFromUrlProtocol(link, *this);
        return 0;
    });
    s.RegisterHandler(WM_IM_REMOVE_RECENT, [&s](uintptr_t w, intptr_t l) -> intptr_t {
        if (!l) return 0;
        if (CDBManager* db = s.Store()) db->RemoveRecentList(tagCmdPacketKey(static_cast<uint32_t>(l)), w);
        return 0;
    });
    // Shared by two messages, both of which bring their users in the payload behind l.
    auto usersToGroup = [this](uintptr_t, intptr_t l) -> intptr_t {
        if (l) OpenTempGroup(Payload(l)->users);
        return 0;
    };
    s.RegisterHandler(WM_IM_USERS_TEMPGROUP, usersToGroup);
    s.RegisterHandler(WM_IM_USERINFO_CHANGED, usersToGroup);
    // Here the pointer comes in w, not in l, and leads to a plain vector instead of a
    // tagEngineMsg.
    s.RegisterHandler(WM_IM_MOBILEMSG_USERS, [&s](uintptr_t w, intptr_t) -> intptr_t {
        if (w) s.Views().OpenSmsWindowForUsers(*reinterpret_cast<const std::vector<tagUserInfo>*>(w));
        return 0;
    });
    s.RegisterHandler(WM_IM_NOOP, [](uintptr_t, intptr_t) -> intptr_t { return 0; });
    s.RegisterHandler(WM_IM_PHONEMEETING, [&s](uintptr_t w, intptr_t l) -> intptr_t {
        s.Views().OpenPhoneMeeting(w, l);
        return 0;
    });
    s.RegisterHandler(WM_IM_OPENADDRESS, [&s](uintptr_t, intptr_t l) -> intptr_t {
        if (!l) return 0;
        // HostMsg gets a bare pointer to the characters, so this string has to stay alive across
        // the call.
        const std::u16string address = Payload(l)->text1;
        s.HostMsg(QZ_MESSAGE_OPENUR, 0, address.c_str());
        return 0;
    });
    s.RegisterHandler(WM_IM_SNAPSEL_DONE, [chat](uintptr_t, intptr_t) -> intptr_t {
        chat(EVENT_SNAPSEL, 0, 0);
        return 0;
    });
    s.RegisterHandler(WM_IM_COMPANYCONTACTS, [&s](uintptr_t, intptr_t) -> intptr_t {
        s.Views().OpenCompanyContacts();
        return 0;
    });
    s.RegisterHandler(WM_IM_SNS, [&s](uintptr_t, intptr_t l) -> intptr_t {
        if (!l) return 0;
        const tagEngineMsg& m = *Payload(l);
        // Text that IsWebAddress does not accept opens no window. The log entry leaves the address
        // out.
        if (!IsWebAddress(m.text2)) {
            TalkhubLog().error("community window: not a web address, not opened");
            return 0;
        }
        s.Views().OpenWebWindow(m.text1, m.text2, m.x, m.y, m.cx, m.cy);
        return 0;
    });
    // SetPane takes null, so there may be no pane at this moment; the change of view is then
    // ignored.
    s.OnSearchView([this](bool shown) {
        if (!m_pane) return;
        if (shown) m_pane->EnterSearchView();
        else m_pane->LeaveSearchView();
    });
    s.OnFullSignOut([this] {
        StopWatch();
        m_picker.Cards().Close();
    });
}

void PaneCommands::OnLocateUser(uint32_t userid) {
    if (!userid) return;
    // The test for the mode also prevents a circle. With the organisation panel already current,
    // ShowOrgPanel would ask the host to locate the own user, and that request comes back to this
    // method as WM_IM_LOCATEUSER.
    if (m_pane && m_pane->PanelMode() != ContactsPane::ORG) {
        m_pane->ShowOrgPanel();
        // ShowOrgPanel leaves the button mark alone. For a click OnCommand moves it afterwards, so
        // here it has to be done by hand.
        m_pane->SelectButton(0);
    }
    const tagOrgTree tree = m_session.OrganisationTree();
    if (tree.ctrl && tree.filler) tree.filler->ExpendDepartMemberItem(tree.ctrl, userid);
    m_session.HostMsg(QZ_MESSAGE_SHOW_WINDOW, 0, nullptr);
}

// An existing watch is kept and the new arguments are dropped. An empty reader is replaced by one
// that reads the shared memory.
void PaneCommands::StartWatch(UrlProtocolWatch::Reader reader, int firstDelayMs, int periodMs) {
    if (m_watch) return;
    if (!reader) reader = [](std::u16string& text) { return ReadOwnShareMem(u"VELMORAPROTOCOL", text); };
    UiThread* ui = m_module.Ui();
    std::weak_ptr<int> alive = m_alive;
    m_watch = std::make_unique<UrlProtocolWatch>(
        std::move(reader), nullptr, [this, ui, alive](std::u16string link) {
            if (!ui) return;
            // Only the posting happens on the watch's thread; OnLink runs on the UI thread. By
            // then this object may be gone, in which case the weak pointer no longer locks and the
            // captured this is not touched.
            ui->Post([this, alive, link = std::move(link)] {
                if (alive.lock()) OnLink(link);
            });
        });
    m_watch->Start(firstDelayMs, periodMs);
}

// Joined: the module stays loaded to the program's end, and a thread still running then
// would log into what the exit has already torn down. The hand-over only posts.
void PaneCommands::StopWatch() {
    if (m_watch) m_watch->Join();
}

void PaneCommands::OnLink(const std::u16string& link) {
    // A link that arrives before the sign-in is dropped.
    if (!m_session.SignedIn()) return;
    m_link = link;
    m_session.WindowMessage(WM_IM_OPEN_URLLINK, 0, 0);
}

uint32_t PaneCommands::OwnUserId() { return m_session.OwnUserId(); }
bool PaneCommands::SignedIn() { return m_session.SignedIn(); }
// Reaches OnLocateUser through the handler that Install registers, so Install has to have run
// before.
void PaneCommands::LocateUser(uint32_t userid) { m_session.WindowMessage(WM_IM_LOCATEUSER, userid, 0); }
void PaneCommands::RequestListUpdate(int kind) { m_session.RequestListUpdate(kind); }
void PaneCommands::CountAppUse(const std::u16string& name) { m_session.CountAppUse(name); }
void PaneCommands::RefreshRecent() { m_session.Views().RefreshRecentContacts(); }
void PaneCommands::RefreshGroups() {
    if (IGroupItemList* groups = m_session.GroupPanel()) groups->RefreshGroupItems();
}

// The pane's parent serves as the module window, or the pane itself when it has no parent. A null
// pane takes the window away from the picker again.
void PaneCommands::SetPane(ContactsPane* pane) {
    m_pane = pane;
    m_picker.SetModuleWindow(pane ? (pane->parentWidget() ? pane->parentWidget() : pane) : nullptr);
}

// 0 stands for no store as well as for no such account. It is returned as a literal, so that
// nothing a failed lookup may have left in id gets out.
uint32_t PaneCommands::UserIdByAccount(const std::string& account) {
    uint32_t id = 0;
    CDBManager* db = m_session.Store();
    if (!db || !db->GetUserIDByAccount(account, id)) return 0;
    return id;
}

uint32_t PaneCommands::GroupIdByName(const std::string& name) {
    uint32_t id = 0;
    CDBManager* db = m_session.Store();
    if (!db || !db->GetGroupIDByName(name, id)) return 0;
    return id;
}

// A userid of 0 tells the caller that the account was not found, so it is set explicitly in that
// case.
tagUserInfo PaneCommands::UserByAccount(const std::string& account) {
    tagUserInfo user;
    const uint32_t id = UserIdByAccount(account);
    if (id && m_session.Store()) m_session.Store()->GetUserInfo(id, user, true);
    if (!id) user.userid = 0;
    return user;
}

void PaneCommands::WindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    m_session.WindowMessage(msg, wParam, lParam);
}

void PaneCommands::ShowHostWindow() { m_session.HostMsg(QZ_MESSAGE_SHOW_WINDOW, 0, nullptr); }

// Each member is given both as a full record and by its id. The department flag is not set here,
// unlike in the handler for WM_IM_DEPART_TEMPGROUP. An empty list is passed on as well.
void PaneCommands::OpenTempGroup(const std::vector<tagUserInfo>& members) {
    std::vector<tagTempGroupPick> picks;
    for (const tagUserInfo& u : members) {
        tagTempGroupPick p;
        p.user = u;
        p.id = u.userid;
        picks.push_back(std::move(p));
    }
    m_session.Views().OpenTempGroup(picks);
}

void PaneCommands::OpenSmsForUsers(const std::vector<tagUserInfo>& users) {
    m_session.Views().OpenSmsWindowForUsers(users);
}

}  // namespace talkhub
