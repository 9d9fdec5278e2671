/*
 * Turns a waiting message packet into a short title, text and conversation key, shows that as a
 * taskbar popup, and opens the right conversation when the popup is clicked. GetWaitMsgSummary
 * reads the packet; WaitingList::PopupNotifier merges its result into a tagNotifier, applies the
 * user's settings and hands the record to m_views. NotifierView draws such a record in a
 * CTaskbarNotifier and gives clicks back through a function. OnNotifierClick decides by the
 * record's nType and nConvType, so their values have to agree with those PopupNotifier puts in.
 */
#include "talkhub/ImSummary.h"

#include <QEvent>

#include "qzbase/AppLog.h"
#include "qzmodule/QZHostIds.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImAccount.h"
#include "talkhub/ImSession.h"
#include "talkhub/TalkhubModule.h"
#include "ImLang.h"
#include "UrlProtocol.h"

namespace talkhub {

namespace {

CDBManager* Db() { return CDBManager::GetInstance(); }

QString Attr(const CCmdPacket& p, const char* name) { return QString::fromStdString(p.GetAttrib(name)); }

const QString kPicture = QStringLiteral("/:<bo>");

// "msg" with the packet's font, or the picture text when it holds a picture.
void LineText(const CCmdPacket& p, tagWaitMsgSummary& out) {
    const QString msg = Attr(p, "msg");
    // A picture message returns before the font fields are filled, so these keep what the caller's
    // record held.
    if (msg.contains(kPicture)) {
        out.text = LangText("talkhub.yxmeetingdlg.sendpic");
        return;
    }
    out.text = msg;
    out.fontFace = Attr(p, "fontface");
    out.fontSize = p.GetAttribUL("fontsize");
    out.fontColor = p.GetAttribUL("fontcolor");
    out.fontFlags = p.GetAttribUL("fontflag");
}

// The sender's department and real name from the store, else from the packet.
std::pair<QString, QString> SenderNames(const CCmdPacket& p, uint32_t sender) {
    tagUserInfo user;
    // After a failed lookup the record is emptied, so that nothing half filled gets past the check
    // below.
    if (!Db() || !Db()->GetUserInfo(sender, user, true)) user = {};
    // Both names come from one source: with a real name but no department in the store, the packet
    // replaces both.
    if (user.realname.empty() || user.depart.empty()) {
        user.realname = p.GetAttrib("username");
        user.depart = p.GetAttrib("depart");
    }
    return {QString::fromStdString(user.depart), QString::fromStdString(user.realname)};
}

uint32_t Sender(const CCmdPacket& p) {
    // A zero UID counts as no sender, and the "sender" attribute is read instead.
    const uint32_t from = p.GetFromUID();
    return from ? from : p.GetAttribUL("sender");
}

}  // namespace

// Returns 0 for a kind it knows and 1 for others, which leave out untouched. Fields that a kind
// has no value for are not reset, so out should come in freshly made, as PopupNotifier passes it.
// cls picks the conversation as OnNotifierClick maps it: 1 is a group, 2 a temporary group, 0 a
// single sender.
int GetWaitMsgSummary(uint32_t kind, const CCmdPacket& p, tagWaitMsgSummary& out) {
    switch (kind) {
    case 1: case 3: case 4: case 6: case 7: case 8: case 26: {
        out.cls = 0;
        out.key = Sender(p);
        const auto [depart, name] = SenderNames(p, out.key);
        // "Sales" and "Ann" give "Sales - Ann". With both names missing the title stays empty, and
        // PopupNotifier then puts the system warning title there.
        out.title = depart.isEmpty() && name.isEmpty() ? QString() : depart + QStringLiteral(" - ") + name;
        switch (kind) {
        case 1:
            if (Attr(p, "msg").isEmpty()) out.text = LangText("talkhub.rsvboardcast.titlesysmsg");
            else LineText(p, out);
            break;
        case 3: out.text = LangText("talkhub.yxmeetingdlg.sendpic"); break;
        case 4: out.text = LangFill("talkhub.yxmeetingdlg.sendfile", {Attr(p, "filename")}); break;
        case 6: out.text = LangText("talkhub.yxmeetingdlg.cancelsendfile"); break;
        case 7: out.text = LangText("talkhub.yxmeetingdlg.reqremotehelp"); break;
        case 26: out.text = LangFill("im.avcall.call", {name}); break;
        // Kind 8 ends here with a key and a title but no text.
        default: break;
        }
        return 0;
    }
    case 9: case 11: case 13: {
        out.cls = 1;
        // A line carries its group in "groupid", a file in "recipient". The key has to be set
        // before the lookup below, which finds the group's name by it.
        if (kind == 9) {
            out.key = p.GetAttribUL("groupid");
            LineText(p, out);
        } else if (kind == 11) {
            out.key = p.GetAttribUL("recipient");
            out.text = LangFill("talkhub.yxmeetingdlg.groupsendfile", {Attr(p, "filename")});
        }
        tagGROUP_ITEM group;
        if (!Db() || !Db()->GetGroupInfo(out.key, group)) group = {};
        out.title = LangFill("talkhub.yxmeetingdlg.group", {QString::fromStdString(group.groupname)});
        return 0;
    }
    case 14: case 15: case 16:
        out.cls = 2;
        // No name is looked up for a temporary group, so all three kinds share one fixed title.
        out.title = LangText("talkhub.leavemsg.mutitempmsg");
        if (kind == 14) {
            out.key = p.GetAttribUL("groupid");
            LineText(p, out);
        } else if (kind == 15) {
            out.key = p.GetAttribUL("groupid");
            out.text = LangText("talkhub.yxmeetingdlg.sendpic");
        } else {
            out.key = p.GetAttribUL("recipient");
            out.text = LangFill("talkhub.yxmeetingdlg.sendfile", {Attr(p, "filename")});
        }
        return 0;
    case 19: {
        out.cls = 0;
        out.key = Sender(p);
        const auto [depart, name] = SenderNames(p, out.key);
        out.title = LangFill("talkhub.rsvboardcast.title", {depart, name});
        out.text = Attr(p, "msg");
        return 0;
    }
    case 21:
        // The number stands for its owner's name until the address book answers for it.
        out.cls = 0;
        // A phone number has no user id; keyText identifies the conversation in place of the key.
        out.key = 0;
        out.keyText = p.GetAttrib("userphone");
        out.title = LangFill("talkhub.rsvmobilemsg.title", {QString::fromStdString(out.keyText)});
        out.text = Attr(p, "msg");
        return 0;
    case 23:
        out.cls = 0;
        return 0;
    case 24:
        out.cls = 0;
        // Title and text are left to PopupNotifier, which shows kind 24 as type 8 with its own
        // title and the caller's text.
        out.key = Sender(p);
        return 0;
    default:
        return 1;
    }
}

// The default for a view that cannot style text: the font is dropped and the plain ShowNotifier
// does the work.
void IReceiveViews::ShowStyledNotifier(const tagNotifier& record, uint32_t stayMs, const tagNotifierFont&) {
    ShowNotifier(record, stayMs);
}

// A given record wins over the item as the starting point; with neither, a type 5 system warning
// is made. Types 0, 2 and 3 with an item then take title and text from the item's summary, types
// 1, 4, 5 and 8 take the text argument, and the rest keep what they came with.
void WaitingList::PopupNotifier(const tagNotifier* given, const tagWaitPopMsg* item, const QString& text) {
    const tagUserSetting& s = m_session.UserSetting();
    tagNotifier r;
    tagNotifierFont font;
    if (!given && !item) {
        r.nType = 5;
        r.strTitle = LangText("talkhub.yxmeetingdlg.syswarning");
        r.nID = 2002;
    } else if (given) {
        r = *given;
    } else {
        const CCmdPacket& p = item->packet;
        // A kind 9 group line falls through to type 0 and is told apart later by nConvType 1.
        r.nType = item->kind == 19 ? 2 : item->kind == 21 ? 3 : item->kind == 24 ? 8 : 0;
        if (r.nType == 8) {
            r.strTitle = LangText("talkhub.group.groupjointitle");
            r.nID = static_cast<int>(p.GetAttribUL("rec"));
        }
    }
    // A zero id counts as not given and gets the same default as a system warning.
    if (r.nID == 0) r.nID = 2002;
    if (item && (r.nType == 0 || r.nType == 2 || r.nType == 3)) {
        tagWaitMsgSummary sum;
        GetWaitMsgSummary(item->kind, item->packet, sum);
        r.strTitle = sum.title;
        r.strText = sum.text;
        r.nConvType = sum.cls;
        r.nTargetID = static_cast<int>(item->key);
        r.strData = r.nType == 3 ? item->keyText : sum.keyText;
        font.color = sum.fontColor;
        font.flags = sum.fontFlags;
        // showNotifier silences just these conversation popups; warnings and reminders go on to
        // the isNotShowWarn check, which stops them all.
        if (!s.showNotifier) return;
    } else if (r.nType == 1 || r.nType == 4 || r.nType == 5 || r.nType == 8) {
        r.strText = text;
    }
    if (s.isNotShowWarn) return;
    // Milliseconds: 86400000 is 24 hours, 10000 is ten seconds.
    const uint32_t stay = s.isShowWarnAlways ? 86400000u : 10000u;
    r.dwStayTime = stay;
    r.strText = CutNotifierText(r.strText);
    if (r.strTitle.isEmpty()) r.strTitle = LangText("talkhub.yxmeetingdlg.syswarning");
    m_views->ShowStyledNotifier(r, stay, font);
}

// AfterPopMsg runs only after a type that opened something waiting. Type 4 just opens its link,
// and types without a case, such as the type 5 warning, do nothing.
void WaitingList::OnNotifierClick(const tagNotifier& r) {
    const uint32_t id = static_cast<uint32_t>(r.nTargetID);
    auto openLink = [&] {
        const std::u16string link = r.strExtra.toStdU16String();
        // The server's address: only a web address is opened.
        if (!IsWebAddress(link)) {
            TalkhubLog().error("notifier link: not a web address, not opened");
            return;
        }
        m_session.HostMsg(QZ_MESSAGE_OPENUR, 0, link.c_str());
    };
    switch (r.nType) {
    case 0:
        if (r.nConvType == 1) OpenGroupMsg(id, true);
        else if (r.nConvType == 2) OpenTempGroupMsg(id, true);
        else OpenUserMsg(id, true);
        break;
    case 1: OpenLeaveMsgDlg(); break;
    case 2: OpenBroadMsg(id, true); break;
    case 3: OpenSmsMsg(r.strData, true); break;
    case 8: OpenJoinGroup(static_cast<uint32_t>(r.nID)); break;
    case 4:
        openLink();
        return;
    case 6:
        if (!r.strExtra.isEmpty()) {
            openLink();
            // Runs even when openLink refused the address, so the message itself is still dealt
            // with.
            OpenB2BMsg(static_cast<uint32_t>(r.nID), false);
        } else {
            OpenB2BMsg(static_cast<uint32_t>(r.nID), true);
        }
        break;
    default:
        return;
    }
    AfterPopMsg();
}

// The timer is stopped first, whether or not anything is waiting, so it does not fire again. True
// means a reminder went to PopupNotifier; the user's settings may still keep it from showing.
bool WaitingList::RemindOffline() {
    m_session.KillTimer(TIMER_LEAVEMSG);
    const int offline = CountOffline();
    if (offline <= 0) return false;
    tagNotifier r;
    r.nType = 1;
    r.nID = 2002;
    r.strTitle = LangText("talkhub.yxmeetingdlg.syswarning");
    PopupNotifier(&r, nullptr, LangFill("talkhub.yxmeetingdlg.leavemsgnum", {QString::number(offline)}));
    return true;
}

// The notifier.

namespace {
// Turns the notifier's click events into calls of the view's function. It holds a reference to
// NotifierView's m_onClick, not a copy, so that member must outlive it.
class ClickReceiver : public QObject {
public:
    explicit ClickReceiver(std::function<void(const tagNotifier&)>& onClick) : m_onClick(onClick) {}
    bool event(QEvent* e) override {
        if (const auto* click = CTaskbarNotifier::AsClick(e)) {
            if (m_onClick) m_onClick(click->record);
            return true;
        }
        return QObject::event(e);
    }

private:
    std::function<void(const tagNotifier&)>& m_onClick;
};
}  // namespace

NotifierView::NotifierView(std::function<void(const tagNotifier&)> onClick)
    : m_onClick(std::move(onClick)), m_receiver(std::make_unique<ClickReceiver>(m_onClick)) {}

NotifierView::~NotifierView() = default;

void NotifierView::ShowNotifier(const tagNotifier& record, uint32_t stayMs) {
    ShowStyledNotifier(record, stayMs, tagNotifierFont{});
}

// The popup is made for the first record and reused afterwards. One that is still showing is
// emptied and hidden first, so that new text does not follow the old.
void NotifierView::ShowStyledNotifier(const tagNotifier& record, uint32_t stayMs, const tagNotifierFont& font) {
    if (!m_notifier) {
        m_notifier = std::make_unique<CTaskbarNotifier>();
        m_notifier->Create(nullptr);
        m_notifier->Hide();
        m_notifier->SetSkin(0, false);
    }
    if (m_notifier->IsShow()) {
        m_notifier->ClearText();
        m_notifier->Hide();
    }
    tagNotifier r = record;
    // Filled in on the copy, not on the caller's record; without a receiver of its own the
    // record's clicks come to m_onClick.
    if (!r.pRcvWnd) r.pRcvWnd = m_receiver.get();
    QList<QImage> pictures = r.listBmp;
    m_notifier->m_wndRichEdit.AppendMsg(r.strText, pictures, font.face, font.size, static_cast<int>(font.color),
                                        static_cast<int>(font.flags));
    m_notifier->SetNotifier(r);
    m_notifier->Show(500, stayMs, 500, 1);
}

}  // namespace talkhub
