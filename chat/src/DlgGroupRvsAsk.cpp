/*
 * Runs the question page from load to close. OnInitDialog opens the address, and the first good
 * load makes OnPageReady send the opening document. After that the page leads: its script calls
 * the slots of CRvsAskExternal, which reach the dialog through the notify interface. SetTopic must
 * come before the page is ready, because the first document is built from the ids it stores.
 */
#include "DlgGroupRvsAsk.h"

#include <QKeyEvent>

#include "ChatmsgLib.h"
#include "ChatmsgUtil.h"
#include "chatmsg/CHATMSGManager.h"
#include "srvlink/DBManager.h"

namespace {
constexpr int kViewId = 2;
}  // namespace

CRvsAskExternal::CRvsAskExternal(CHtmlViewRvsAsk* view, IHtmlViewRvsAskNotify& notify)
    : qzui::CJSExternal(view), m_notify(notify) {}

// The page's script calls this slot by name, so a new name or parameter list would cut the page
// off.
void CRvsAskExternal::fetchnext(const QString& function, int count) { m_notify.OnFetchNext(function, count); }

void CRvsAskExternal::winclose() { m_notify.OnPageClose(); }

CHtmlViewRvsAsk::CHtmlViewRvsAsk(IHtmlViewRvsAskNotify& notify, QWidget* parent)
    : qzui::CJSInteractiveHtmlView(parent), m_notify(notify) {
    SetContextMenuMode(NoContextMenu);
    SetHasVsroll(false);
    SetExternal(new CRvsAskExternal(this, notify));
}

void CHtmlViewRvsAsk::OnDocumentComplete(const QUrl& url, bool ok) {
    qzui::CJSInteractiveHtmlView::OnDocumentComplete(url, ok);
    // A failed load is not reported, so a later good one can still send the first document.
    if (ok) m_notify.OnPageReady();
}

CDlgGroupRvsAsk::CDlgGroupRvsAsk(CHATMSGManagerNotify& notify, QWidget* owner)
    : CQZDlgEx(IDD, nullptr), m_notify(notify), m_owner(owner), m_view(new CHtmlViewRvsAsk(*this, this)) {
    // Closing only hides the dialog; the object stays until its owner deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    qzui::SetDlgCtrlID(m_view, kViewId);
    // 352 x 1.5 is 528, and 281 x 1.625 is 456.6, rounded to 457.
    resize(528, 457);  // 352 x 281 dialog units
}

CDlgGroupRvsAsk::~CDlgGroupRvsAsk() = default;

bool CDlgGroupRvsAsk::OnInitDialog() {
    SetTitleImage(0x1000);
    SetSysbtnStyle(0x100);
    CQZDlgEx::OnInitDialog();
    setWindowTitle(chatmsg::LangText("imgroup.group.rvsask"));
    m_view->show();
    OpenPage();
    return true;
}

QString CDlgGroupRvsAsk::PageAddress(const QString& base) {
    return base + QStringLiteral("/rvs/ask/rvs_ask_qz/rvsAskQz_edit.jsp#");
}

void CDlgGroupRvsAsk::OpenPage() {
    const QString address = PageAddress(ManagerText(m_notify, &CHATMSGManagerNotify::GetRvsAskUrl));
    // The address carries the sign-on token once talkhub has turned it: never logged.
    ChatLog().debug("OpenRvsAskUrl.Setp(1)");
    const QString url = ManagerSsoUrl(m_notify, address);
    ChatLog().debug("OpenRvsAskUrl.Setp(2)");
    // Fetched anew every time, never from the cache.
    m_view->NavigateNoCache(QUrl(url));
}

void CDlgGroupRvsAsk::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    // A QRect made from two points includes both corners: at 528 x 457 the view covers x 2 to 525
    // and y 25 to 454, leaving 2 pixels free left, right and below.
    m_view->setGeometry(QRect(QPoint(2, 25), QPoint(width() - 3, height() - 3)));
}

bool CDlgGroupRvsAsk::PreTranslateMessage(QObject* target, QKeyEvent* e) {
    // The page can neither be reloaded nor the dialog closed by keyboard.
    if (e->key() == Qt::Key_F5) return true;
    return CQZDlgEx::PreTranslateMessage(target, e);
}

void CDlgGroupRvsAsk::SetTopic(uint32_t groupid, const QString& groupName, uint32_t msgid) {
    if (msgid == 0) {
        chatmsg::ShowMessageBox(this, chatmsg::LangText("chatmsg.dlgmsgview.dberr"), chatmsg::MB_OK,
                                QStringLiteral("QZ"));
        return;
    }
    m_groupid = groupid;
    m_groupName = groupName;
    m_msgid = msgid;
}

bool CDlgGroupRvsAsk::SendDocument(const QString& function, int count, bool withHeader) {
    CDBManager* db = CDBManager::GetInstance();
    if (!db) return false;
    chatmsg::TopicRequest request;
    request.groupid = m_groupid;
    request.groupName = m_groupName;
    request.msgid = m_msgid;
    request.count = count;
    request.withHeader = withHeader;
    const chatmsg::TopicDocument doc = chatmsg::BuildTopicDocument(*db, request, m_ids);
    // An empty document after an earlier filled one leaves the mark alone. If the last line given
    // was 120 and nothing follows yet, the next request starts from 120 again.
    if (doc.posts > 0 || !m_bGiven) m_lastId = doc.lastId;
    if (doc.posts > 0) m_bGiven = true;
    m_lastXml = doc.xml;
    // Counted before the call, so a document the page refuses is included.
    ++m_nSent;
    // The result tells only whether the call was started; the page's answer comes later in the
    // callback, which captures nothing and so does not need the dialog alive.
    return m_view->CallJScriptAsync(function, {doc.xml}, [](bool ok, const QVariant&) {
        if (!ok) ChatLog().notice("CDlgGroupRvsAsk: the page did not take the topic document");
    });
}

void CDlgGroupRvsAsk::OnPageReady() {
    // Further loads of the page do not send the opening document again.
    if (m_bPageReady) return;
    m_bPageReady = true;
    SendDocument(QStringLiteral("qz2ask"), kFirstCount, true);
}

void CDlgGroupRvsAsk::OnFetchNext(const QString& function, int count) {
    // Moves the topic to the last line given, so the next document goes on from there, without a
    // header.
    SetTopic(m_groupid, m_groupName, m_lastId);
    SendDocument(function, count, false);
}

void CDlgGroupRvsAsk::OnPageClose() { close(); }
