/*
 * Carries out account, group and mail actions that arrive as window messages, menu builds or
 * server answers. Install connects AccountRequests to the session; from there a request either
 * goes out as a packet through the session's manager, calls a view through m_views, or opens a
 * mailto link. Mailing a group can take two steps: MailToMembers gathers what the database knows,
 * and if departments are among the members, m_departs and m_addresses hold the half-finished mail
 * until MailToDepartUsers gets the matching answer. The free functions build notifiers, mail links
 * and contact menus, and do not touch that pending state.
 */
#include "talkhub/ImAccount.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenu>

#include <list>
#include <memory>

#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZContactTypes.h"
#include "srvlink/DBManager.h"
#include "talkhub/IMManager.h"
#include "talkhub/ImSession.h"
#include "talkhub/TalkhubModule.h"
#include "GroupMgr.h"
#include "ImLang.h"
#include "OrgPrompt.h"

namespace talkhub {

namespace {

// Callers test the result for null before use, so a missing database leads to an empty or refused
// action.
CDBManager* Db() { return CDBManager::GetInstance(); }

class DesktopOpener : public IUrlOpener {
public:
    bool Open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

}  // namespace

IUrlOpener& DesktopUrlOpener() {
    // A function-level static lives until the program ends, so AccountRequests can keep a plain
    // pointer to it without owning it.
    static DesktopOpener opener;
    return opener;
}

// The base methods stand in for a view that is not installed: each logs its own name, and those
// with a result return false. An unanswered question therefore counts as No.
void IAccountViews::Missing(const char* name) { TalkhubLog().info("account view missing: %s", name); }
bool IAccountViews::AskYesNo(const QString&, const QString&) {
    Missing("AskYesNo");
    return false;
}
void IAccountViews::ShowChangePassword() { Missing("ShowChangePassword"); }
bool IAccountViews::SendToPasswordDialog(uint32_t, uintptr_t) {
    Missing("SendToPasswordDialog");
    return false;
}
void IAccountViews::ShowSendCard(const std::vector<tagContactInfo>&) { Missing("ShowSendCard"); }
void IAccountViews::OpenCardPopup(uint32_t) { Missing("OpenCardPopup"); }
void IAccountViews::OpenMobileMsgWindow(const tagMobileMsgRequest&) { Missing("OpenMobileMsgWindow"); }
bool IAccountViews::PostCompanyContacts(uint32_t, intptr_t) {
    Missing("PostCompanyContacts");
    return false;
}
void IAccountViews::ReceivedCard(const tagContactInfo&) { Missing("ReceivedCard"); }
void IAccountViews::LeaveGroup(uint32_t) { Missing("LeaveGroup"); }

// Each AccountViewSet method forwards to the part that owns the job, or to the base version when
// that part is null. The base call must stay qualified with IAccountViews::, because an
// unqualified call would be virtual and come straight back here.
bool AccountViewSet::AskYesNo(const QString& text, const QString& caption) {
    return m_groups ? m_groups->AskYesNo(text, caption) : IAccountViews::AskYesNo(text, caption);
}
void AccountViewSet::ShowChangePassword() {
    m_password ? m_password->ShowChangePassword() : IAccountViews::ShowChangePassword();
}
bool AccountViewSet::SendToPasswordDialog(uint32_t msg, uintptr_t wParam) {
    return m_password ? m_password->SendToPasswordDialog(msg, wParam) : IAccountViews::SendToPasswordDialog(msg, wParam);
}
void AccountViewSet::ShowSendCard(const std::vector<tagContactInfo>& contacts) {
    m_cards ? m_cards->ShowSendCard(contacts) : IAccountViews::ShowSendCard(contacts);
}
bool AccountViewSet::PostCompanyContacts(uint32_t msg, intptr_t lParam) {
    return m_company ? m_company->PostCompanyContacts(msg, lParam) : IAccountViews::PostCompanyContacts(msg, lParam);
}
void AccountViewSet::OpenCardPopup(uint32_t sender) {
    m_cards ? m_cards->OpenCardPopup(sender) : IAccountViews::OpenCardPopup(sender);
}
void AccountViewSet::ReceivedCard(const tagContactInfo& contact) {
    m_cards ? m_cards->ReceivedCard(contact) : IAccountViews::ReceivedCard(contact);
}
void AccountViewSet::OpenMobileMsgWindow(const tagMobileMsgRequest& request) {
    m_mobile ? m_mobile->OpenMobileMsgWindow(request) : IAccountViews::OpenMobileMsgWindow(request);
}
void AccountViewSet::LeaveGroup(uint32_t groupid) {
    m_groups ? m_groups->LeaveGroup(groupid) : IAccountViews::LeaveGroup(groupid);
}

// The caption is ignored; OrgPrompt gets just the text, with the currently active window as its
// parent.
bool GroupLeaveViews::AskYesNo(const QString& text, const QString&) {
    return org::OrgPrompt().AskYesNo(QApplication::activeWindow(), text);
}

void GroupLeaveViews::LeaveGroup(uint32_t groupid) {
    // A missing group manager and a refused ExitGroup end in the same log line, and the caller is
    // not told.
    CGroupMgrC* groups = m_session.GroupManager();
    if (!groups || !groups->ExitGroup(groupid)) TalkhubLog().error("EXIT_GROUP %u could not be sent", groupid);
}

// Builds the notifier in two stages: a table covers commands that differ only in attribute names
// and title, and NOTICE_MSG is handled apart because its title needs a database lookup. For an
// unknown command only nType and nID are filled in, so the title and text keep their defaults.
tagNotifier BuildNoticeNotifier(const CCmdPacket& packet, uint32_t key) {
    tagNotifier r;
    r.nType = 6;
    r.nID = static_cast<int>(key);
    const std::string cmd = packet.GetCmd();
    auto utf8 = [&](const char* name) { return QString::fromStdString(packet.GetAttrib(name)); };
    // "first" names the packet attribute inserted into the title, "text" the attribute for the
    // body, and "title" the language key. EMAIL puts the mail's title there instead of a sender.
    struct Titled {
        const char* cmd;
        const char* first;
        const char* text;
        const char* title;
    };
    static const Titled table[] = {
        {"IM_MSG", "sender", "text", "talkhub.yxmeetingdlg.msgim"},
        {"BROADCAST", "sender", "text", "talkhub.yxmeetingdlg.msgboardcast"},
        {"DOLIST", "sender", "text", "talkhub.yxmeetingdlg.msgtodo"},
        {"NOTICE", "sender", "text", "talkhub.yxmeetingdlg.msgtoread"},
        {"EMAIL", "title", "content", "talkhub.yxmeetingdlg.msgemail"},
    };
    for (const Titled& t : table)
        if (cmd == t.cmd) {
            r.strTitle = LangFill(t.title, {utf8(t.first)});
            r.strText = utf8(t.text);
            r.strExtra = utf8("url");
            return r;
        }
    if (cmd == "NOTICE_MSG") {
        const uint32_t appid = packet.GetAttribUL("appid");
        // Stays empty when there is no database, the query fails or no entry has this appid; the
        // title is then built without an application name.
        QString app;
        std::list<tagEnterpriseIndex> entries;
        if (Db() && Db()->SelectAllEnterpriseIndex(entries))
            for (const tagEnterpriseIndex& e : entries)
                if (e.id == appid) {
                    app = QString::fromStdString(e.indexname);
                    break;
                }
        // The two-argument form of arg fills both places in one pass, so a sender name that itself
        // contains "%2" is left as it is.
        r.strTitle = QStringLiteral("来自%1的%2").arg(utf8("sender"), app);
        r.strText = utf8("text");
        r.strExtra = utf8("url");
    }
    return r;
}

// Splits at semicolons and commas and drops empty pieces, so "a;b,,c" gives a, b and c. Blanks are
// not trimmed.
std::vector<std::string> SplitAddresses(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == ';' || c == ',') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Joins the usable addresses with semicolons into one mailto URL. An empty URL means that none was
// left, and OpenMail relies on this to do nothing.
QUrl MailtoUrl(const std::vector<std::string>& addresses) {
    QByteArray list;
    for (const std::string& a : addresses) {
        if (a.empty()) continue;
        // In a mailto URL "?" starts the header fields and "&" separates them, so such an entry is
        // dropped whole while the others are kept.
        if (a.find_first_of("?&\r\n") != std::string::npos) {
            TalkhubLog().notice("mail: an address with a query or a line break is skipped");
            continue;
        }
        if (!list.isEmpty()) list += ';';
        // The listed characters stay readable; others such as a blank or a percent sign are
        // escaped to %20 and %25, which lets the strict parsing below accept the result.
        list += QUrl::toPercentEncoding(QString::fromStdString(a), "@.+-_~!$'*=");
    }
    if (list.isEmpty()) return {};
    return QUrl::fromEncoded("mailto:" + list, QUrl::StrictMode);
}

// Adds a submenu of contact types or common groups to the parent and returns its number of
// entries. The submenu is added even when the list is empty; 0 also comes back when the parent is
// null or adding contacts is not allowed, and then the menu is unchanged.
int BuildAddToContactMenu(TalkhubModule& module, QMenu* parent, int position, int firstId, AddMenuMode mode,
                          std::map<int, uint32_t>& ids) {
    if (!parent) return 0;
    std::vector<std::pair<QString, uint32_t>> entries;
    const char* title = nullptr;
    if (mode == AddMenuMode::PersonalContacts) {
        if (!module.CanAddToContacts()) return 0;
        std::vector<tagContactTypeInfo*> types;
        module.QueryContact(3025, nullptr, &types);
        for (tagContactTypeInfo* t : types) {
            // The query hands over raw pointers; taking each into a unique_ptr frees it at the end
            // of the round, after its name and id are copied.
            std::unique_ptr<tagContactTypeInfo> owned(t);
            if (t) entries.emplace_back(QString::fromStdString(t->typenamechs), static_cast<uint32_t>(t->typeid_));
        }
        title = "talkhub.menu.addtocontact";
    } else {
        std::list<tagCommonContact> groups;
        if (Db()) Db()->GetCommonContactsList(groups);
        for (const tagCommonContact& g : groups) entries.emplace_back(QString::fromStdString(g.GroupName), g.GroupID);
        title = "talkhub.menu.addcommongroup";
    }
    auto* popup = new QMenu(LangText(title), parent);
    popup->setStyleSheet(parent->styleSheet());
    int n = 0;
    for (auto& [name, id] : entries) {
        // Numbering starts one above firstId: with firstId 100 and three entries the commands are
        // 101 to 103. ids is added to, not cleared, so a repeated number replaces the earlier
        // mapping.
        const int command = firstId + ++n;
        QAction* a = popup->addAction(name);
        a->setData(command);
        ids[command] = id;
    }
    const QList<QAction*> actions = parent->actions();
    // A negative or too large position gives null, and the submenu is then appended at the end.
    QAction* at = position >= 0 && position < actions.size() ? actions[position] : nullptr;
    QAction* item = popup->menuAction();
    if (at) {
        // The item at the position becomes the pop-up.
        parent->insertAction(at, item);
        // Removed only after the insertion, since the old item marks the place where the new one
        // goes.
        parent->removeAction(at);
    } else {
        parent->addAction(item);
    }
    return n;
}

// The requests.

AccountRequests::AccountRequests(TalkhubModule& module, ImSession& session)
    : m_module(module), m_session(session), m_opener(&DesktopUrlOpener()) {}

// Returns 0 as long as the session has no manager; Send fails in that same state.
uint32_t AccountRequests::MyId() {
    CIMManager* m = m_session.Manager();
    return m ? m->LocalUserId() : 0;
}

bool AccountRequests::Send(const CCmdPacket& packet) {
    CIMManager* m = m_session.Manager();
    return m && m->SendPacket(packet);
}

// The handlers capture this, so the object must outlive their registration. Pointers passed in a
// message are used only while the handler runs, so the sender must keep the data alive until it
// returns.
void AccountRequests::Install() {
    m_session.RegisterHandler(WM_IM_SSORENEW, [this](uintptr_t, intptr_t l) -> intptr_t {
        // The parameter points to zero-terminated UTF-16 text; null becomes an empty string, which
        // the method treats as a missing domain.
        OnMessageUpdateSsoInfo(l ? std::u16string(reinterpret_cast<const char16_t*>(l)) : std::u16string());
        return 0;
    });
    m_session.RegisterHandler(WM_IM_CHANGEPASSWORD, [this](uintptr_t, intptr_t) -> intptr_t {
        m_views->ShowChangePassword();
        return 0;
    });
    m_session.RegisterHandler(WM_IM_MAILMEMBERS, [this](uintptr_t w, intptr_t l) -> intptr_t {
        MailToMembers(static_cast<int>(w), static_cast<uint32_t>(l));
        return 0;
    });
    m_session.RegisterHandler(WM_IM_MAILUSERLIST, [this](uintptr_t w, intptr_t) -> intptr_t {
        if (w) MailToUserList(*reinterpret_cast<const std::vector<tagUserInfo>*>(w));
        return 0;
    });
    m_session.RegisterHandler(WM_IM_EXITGROUP, [this](uintptr_t, intptr_t l) -> intptr_t {
        ExitGroup(static_cast<uint32_t>(l));
        return 0;
    });
    m_session.RegisterHandler(WM_IM_GROUP_MEMBERS, [this](uintptr_t, intptr_t l) -> intptr_t {
        RequestGroupMembers(static_cast<uint32_t>(l));
        return 0;
    });
    m_session.RegisterHandler(WM_IM_REQUESTUSERITEM, [this](uintptr_t, intptr_t l) -> intptr_t {
        // Here the parameter points to the user id, unlike the group messages above, which carry
        // the id itself.
        if (l) RequestUserItem(*reinterpret_cast<const uint32_t*>(l));
        return 0;
    });
}

void AccountRequests::OnMessageUpdateSsoInfo(const std::u16string& given) {
    if (given.empty()) TalkhubLog().error("CYXMeetingDlg::OnMessageUpdateSsoInfo   strDomain is null!");
    // An empty domain is logged as an error, but the request still goes out with "*" in its place.
    const std::u16string domain = given.empty() ? std::u16string(1, u'*') : given;
    TalkhubLog().info("CYXMeetingDlg::OnMessageUpdateSsoInfo   start update");
    CIMManager* m = m_session.Manager();
    if (!m) return;
    const std::string account = m_module.LocalUser().account;
    const std::string password = QZ_Base::UnicodeToUtf8(m_module.SignInPassword());
    const std::string dom = QZ_Base::UnicodeToUtf8(domain);
    m->SendGetSsoInfo(account, password, dom);
    // The password stays out of the log.
    TalkhubLog().info("sign-on information updated for %s in %s", account.c_str(), dom.c_str());
}

// The result tells only whether the packet was sent; the server's error code arrives separately
// through OnChangePasswordResult, which passes it on to the password dialog.
bool AccountRequests::SendChangePassword(const std::string& oldPassword, const std::string& newPassword) {
    const uint32_t me = MyId();
    CCmdPacket p("XNS_IM", "CHANGE_PASSWORD", me, me);
    p.PutAttrib("oldpassword", oldPassword);
    p.PutAttrib("newpassword", newPassword);
    TalkhubLog().info("CYXMeetingDlg::SendChangePassword(%u)", me);
    return Send(p);
}

void AccountRequests::OnChangePasswordResult(const CCmdPacket& packet) {
    const uint32_t code = packet.GetAttribUL("errorcode");
    TalkhubLog().info("CYXMeetingDlg::OnChangePasswordResult(errorcode %u)", code);
    m_views->SendToPasswordDialog(WM_IM_PASSWORD_RESULT, code);
}

void AccountRequests::OpenMail(const std::vector<std::string>& addresses) {
    const QUrl url = MailtoUrl(addresses);
    if (url.isEmpty()) return;
    TalkhubLog().info("mail to %d addresses", static_cast<int>(addresses.size()));
    m_opener->Open(url);
}

// Type 3 means a single user, 1 a group and 2 a temporary group; other types and id 0 are ignored.
// The single-user case returns before the fields are cleared, so it leaves a pending group mail
// alone.
void AccountRequests::MailToMembers(int type, uint32_t id) {
    if (id == 0 || !Db()) return;
    if (type == 3) {
        tagUserInfo user;
        if (Db()->GetUserInfo(id, user, false) && !user.email.empty()) OpenMail({user.email});
        return;
    }
    if (type != 1 && type != 2) return;
    // A new group mail replaces one still waiting for its answer; the late answer then no longer
    // matches m_departs.
    m_departs.clear();
    m_addresses.clear();
    std::vector<tagGROUP_MEMBER_ITEM> members;
    if (type == 1) {
        std::list<tagGROUP_MEMBER_ITEM> list;
        Db()->GetGroupMemberItemList(id, list);
        members.assign(list.begin(), list.end());
    } else {
        Db()->GetTempGroupMember(id, members);
    }
    for (const tagGROUP_MEMBER_ITEM& m : members) {
        // A member of type 1 is a department, and its userid field holds the department id. The
        // server has to resolve it to addresses.
        if (m.type == 1) {
            m_departs += QString::number(m.userid).toStdU16String();
            m_departs += u',';
        } else {
            tagUserInfo user = m.userinfo;
            // The address stored with the member comes first, and the database is asked only when
            // it is empty. Members without an address in either place are left out.
            if (user.email.empty()) Db()->GetUserInfo(m.userid, user, false);
            if (!user.email.empty()) {
                m_addresses += QZ_Base::Utf8ToUnicode(user.email);
                m_addresses += u';';
            }
        }
    }
    if (!m_departs.empty()) {
        // Each id was added with a comma behind it, so departments 12 and 15 give "12,15," and
        // "12,15" is sent. m_departs keeps the comma and m_addresses keeps the members' own
        // addresses until the answer comes.
        RequestDepartUserEmail(m_departs.substr(0, m_departs.size() - 1));
    } else if (!m_addresses.empty()) {
        OpenMail(SplitAddresses(QZ_Base::UnicodeToUtf8(m_addresses)));
        m_addresses.clear();
    }
}

bool AccountRequests::RequestDepartUserEmail(const std::u16string& list) {
    const uint32_t me = MyId();
    CCmdPacket p("XNS_DEPART", "GET_DEPART_USER_EMAIL", me, me);
    p.PutAttrib("departlist", QZ_Base::UnicodeToUtf8(list));
    return Send(p);
}

void AccountRequests::MailToDepartUsers(const CCmdPacket& packet) {
    if (m_departs.empty()) return;
    // The trailing comma is cut exactly as in the request, because the answer is recognised by
    // comparing its departlist with this text. A mismatch leaves the pending mail waiting.
    const std::u16string pending = m_departs.substr(0, m_departs.size() - 1);
    if (QZ_Base::Utf8ToUnicode(packet.GetAttrib("departlist")) != pending) {
        TalkhubLog().info("MailToDepartUsers: an answer for another department list");
        return;
    }
    std::vector<std::string> addresses = SplitAddresses(QZ_Base::UnicodeToUtf8(m_addresses));
    // "email" holds one or more addresses; "email0", "email1", ... follow in order.
    auto take = [&](const std::string& name) {
        if (!packet.HasAttrib(name)) return false;
        for (std::string& a : SplitAddresses(packet.GetAttrib(name))) addresses.push_back(std::move(a));
        return true;
    };
    take("email");
    // Stops at the first missing number: with email0, email1 and email3 present, email3 is not
    // read. A missing plain "email" does not prevent this loop.
    for (int i = 0; take("email" + std::to_string(i)); ++i) {
    }
    // Cleared before the mail opens, so a second copy of the same answer finds m_departs empty and
    // is ignored.
    m_departs.clear();
    m_addresses.clear();
    OpenMail(addresses);
}

void AccountRequests::MailToUserList(const std::vector<tagUserInfo>& users) {
    std::vector<std::string> addresses;
    for (const tagUserInfo& u : users)
        if (!u.email.empty()) addresses.push_back(u.email);
    OpenMail(addresses);
}

// Without a group view the question falls back to false, so the group is not left unless someone
// could confirm it.
void AccountRequests::ExitGroup(uint32_t groupid) {
    if (groupid == 0) return;
    if (!m_views->AskYesNo(LangText("im.msg.exit group"), QStringLiteral("QZ"))) return;
    m_views->LeaveGroup(groupid);
}

// Sends the locally stored update time along with the group id. Without a database or a stored
// time nothing is sent and the result is false.
bool AccountRequests::RequestGroupMembers(uint32_t groupid) {
    uint32_t updatetime = 0;
    if (groupid == 0 || !Db() || !Db()->GetGroupUpdateTime(groupid, updatetime)) return false;
    const uint32_t me = MyId();
    CCmdPacket p("XNS_GROUP", "GET_GROUP_MEMBER", me, me);
    p.PutAttribUL("groupid", groupid);
    p.PutAttribUL("updatetime", updatetime);
    return Send(p);
}

bool AccountRequests::RequestUserItem(uint32_t userid) {
    CCmdPacket p("XNS_IM", "GET_USER_ITEM", MyId(), 0);
    p.PutAttribUL("userid", userid);
    return Send(p);
}

int AccountRequests::BuildAddToContactMenu(QMenu* parent, int position, int firstId, AddMenuMode mode) {
    // The talkhub:: prefix is needed because the member's own name hides the free function.
    // m_menuIds keeps the link from command number to type or group id after the menu is built.
    return talkhub::BuildAddToContactMenu(m_module, parent, position, firstId, mode, m_menuIds);
}


bool AccountRequests::OnCardWindow(intptr_t lParam) { return m_views->PostCompanyContacts(WM_IM_CARD_WINDOW, lParam); }


}  // namespace talkhub
