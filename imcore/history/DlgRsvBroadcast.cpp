/*
 * Shows received broadcasts in a pop-up and turns clicks into messages posted to the engine.
 * SetSender or SetSystemMessageMode comes first: headings use the names SetSender looked up, and
 * OnClose branches on the mode. A broadcast is then a heading call followed by
 * AppendBroadcastText, which files the body's address under a numeric key and adds a link line
 * carrying that key. A click returns through event() to OnLinkClick, which looks the key up again
 * in m_links.
 */
#include "DlgRsvBroadcast.h"

#include <QApplication>
#include <QResizeEvent>

#include "BroadcastBody.h"
#include "PopupText.h"
#include "ImLang.h"
#include "qzbase/AppLog.h"
#include "qzui/WndMsg.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::history {

CDlgRsvBroadcast::CDlgRsvBroadcast(IImEngine& engine, QWidget* parent)
    : CQZDlgEx(IDD, parent),
      m_engine(engine),
      m_reply(new QPushButton(QString::fromUtf8("\xE5\x9B\x9E\xE5\xA4\x8D(&R)"), this)),  // 回复(&R)
      m_close(new QPushButton(LangText("idbtnclose"), this)) {
    resize(360, 260);
    // The view is a member, not a heap child: it is destroyed before the QWidget base deletes its
    // children, and has left the child list by then.
    m_view.setParent(this);
    m_view.setObjectName(QString::number(IDC_VIEW));
    m_reply->setObjectName(QString::number(IDC_REPLY));
    m_close->setObjectName(QString::number(IDC_CLOSE));
    connect(m_reply, &QPushButton::clicked, this, [this] { OnReply(); });
    connect(m_close, &QPushButton::clicked, this, [this] { OnClose(); });
}

CDlgRsvBroadcast::~CDlgRsvBroadcast() = default;

bool CDlgRsvBroadcast::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(256);
    CQZDlgEx::OnInitDialog();
    SetupMessageView(m_view);
    Layout();
    return true;
}

void CDlgRsvBroadcast::Layout() {
    const int w = width(), h = height();
    // At 360 by 260 the view gets 348 by 190 and ends at y 224; the buttons stand at y 230, at x
    // 210 and 284.
    m_view.setGeometry(6, 34, w - 12, h - 70);
    m_reply->setGeometry(w - 150, h - 30, 68, 22);
    m_close->setGeometry(w - 76, h - 30, 68, 22);
}

void CDlgRsvBroadcast::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    Layout();
}

void CDlgRsvBroadcast::SetSender(uint32_t userid) {
    m_mode = 0;
    m_sender = userid;
    // Cleared first, so that a failed lookup leaves empty names in the title and not those of an
    // earlier sender.
    m_departName.clear();
    m_realName.clear();
    tagUserInfo user;
    if (CDBManager* db = m_engine.Store(); db && db->GetUserInfo(userid, user, true)) {
        std::string depart = user.depart;
        tagDEPART_ITEM item;
        // The department text in the user's own record wins; the department item is read just when
        // that text is empty.
        if (depart.empty() && db->GetDepartItem(user.departid, item)) depart = item.departmentname;
        m_departName = QString::fromStdString(depart);
        m_realName = QString::fromStdString(user.realname);
    }
    setWindowTitle(LangFill("talkhub.rsvboardcast.title", {m_departName, m_realName}));
}

void CDlgRsvBroadcast::AppendHeading(const QString& text) {
    m_view.AppendTitle(text, PopupFace(), 10, int(HEAD_COLOR), 0);
}

void CDlgRsvBroadcast::AppendSenderTitle(uint32_t time) {
    // The three values go in with one arg() call, so a "%1" inside a name is not replaced in turn.
    AppendHeading(QStringLiteral("%1 - %2 %3").arg(m_departName, m_realName, PopupTime(time)));
}

void CDlgRsvBroadcast::AppendSystemTitle(const QString& caption) {
    AppendHeading(QStringLiteral("%1 %2").arg(caption, PopupTime(m_engine.Now())));
}

void CDlgRsvBroadcast::SetSystemMessageMode() {
    m_mode = 1;
    m_reply->hide();
    setWindowTitle(LangText("talkhub.rsvboardcast.titlesysmsg"));
}

void CDlgRsvBroadcast::AppendBroadcastText(const std::string& utf8) {
    const tagBroadcastBody body = ParseBroadcastBody(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    m_view.AppendMessage(body.text, PopupFace(), 10, 0, 0);
    if (!body.hasLink) return;
    // The key is kept outside the locked block so that the view is called without holding
    // m_linkLock.
    uint32_t id = 0;
    {
        std::lock_guard<std::mutex> g(m_linkLock);
        // Incremented before use: the first link gets key 1, the next one 2.
        id = ++m_linkCounter;
        m_links[id] = body.address;
    }
    m_view.AddLinkText(0, 0, LINE_COLOR, LangText("talkhub.rsvboardcast.watchinforeturn"),
                       LangText("talkhub.rsvboardcast.watchmoreinfo"), LINK_KIND, LINK_SUB, id, LINE_COLOR);
}

void CDlgRsvBroadcast::OnLinkClick(UINT code, DWORD key) {
    // Passes the codes 401, 411 and so on up to 491; 412 fails on the last digit and 511 on the
    // hundreds.
    if (code / 100 != 4 || code % 10 != 1) return;
    QString address;
    {
        // The address is copied out under the lock, so posting and recolouring run without it. An
        // unknown key is ignored.
        std::lock_guard<std::mutex> g(m_linkLock);
        auto it = m_links.find(key);
        if (it == m_links.end()) return;
        address = it->second;
    }
    // Addresses come from the server: only web addresses are opened.
    if (!IsOpenableAddress(address)) {
        TalkhubLog().info("CDlgRsvBroadcast: a link that is not a web address is not opened");
        return;
    }
    // Set after the check, so CurrentLink() keeps the last address handed to the engine and a
    // refused one leaves it unchanged.
    m_currentLink = address;
    tagEngineMsg msg;
    msg.id = EM_OPEN_ADDRESS;
    msg.text1 = m_currentLink.toStdU16String();
    m_engine.PostEngineMsg(std::move(msg));
    _HYPERLINKINFO link;
    // The link turns to the visited colour over the character range FindLink reports; if it finds
    // none, the text stays as it is.
    if (m_view.FindLink(code, link, key)) m_view.SetCharStyle(0, CFE_UNDERLINE, VISITED_COLOR, link.cpMin, link.cpMax);
}

void CDlgRsvBroadcast::OnReply() {
    tagEngineMsg msg;
    msg.id = EM_OPEN_USER;
    msg.wParam = m_sender;
    m_engine.PostEngineMsg(std::move(msg));
}

void CDlgRsvBroadcast::OnClose() {
    // The system-message window is shared and is just hidden, without telling the closer.
    if (m_mode == 1) {
        hide();
        return;
    }
    hide();
    // Keep this call last: the closer's holder may release the window, so no member may be used
    // after it.
    if (m_closer) m_closer(m_sender);
}

// Sent through OnClose so that a rejected dialog also reaches the closer.
void CDlgRsvBroadcast::reject() { OnClose(); }

bool CDlgRsvBroadcast::event(QEvent* e) {
    if (const qzui::CNotifyEvent* n = qzui::AsNotify(e)) {
        if (n->header.hwndFrom == &m_view) {
            if (const _HYPERLINKINFO* link = n->Record<_HYPERLINKINFO>()) OnLinkClick(n->header.code, link->key);
            // Notifications from the view end here even when they carry no link record; those from
            // other senders go on to the base class.
            return true;
        }
    }
    return CQZDlgEx::event(e);
}

}  // namespace talkhub::history
