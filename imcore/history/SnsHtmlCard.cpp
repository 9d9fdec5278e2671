/*
 * Shows community pages in the user card and turns hovering over marked elements into pop-up
 * windows. The injected script calls the bridge, which leads to OnQzWindowOpen; that sends the
 * engine a record with the title, address and rectangle. CSnsPopups::Open takes such a record and
 * either reuses the window with that address or makes a CDlgSnsEdit. A new window stays hidden
 * until its browser reports the navigation through OnMessage.
 */
#include "SnsHtmlCard.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <algorithm>

#include "qzbase/AppLog.h"
#include "talkhub/ImEngine.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::history {

namespace {

// Reports the pointer over a "qzwindow_open" element once the bridge is up: its title, its
// "rel" and its top in the view (the offset chain plus the scroll offset of the last one).
const char* const kHoverScript =
    "(function(){"
    "function marked(t){while(t&&t.getAttribute){"
    " if(t.id==='qzwindow_open'||t.getAttribute('name')==='qzwindow_open')return t;t=t.parentNode;}return null;}"
    "function top(e){var y=e.offsetTop||0,last=e,p=e.parentElement;"
    " while(p){y+=p.offsetTop||0;last=p;p=p.offsetParent;}"
    " return Math.round(y+last.getBoundingClientRect().top);}"
    "document.addEventListener('mouseover',function(x){var e=marked(x.target);if(!e)return;"
    " if(x.relatedTarget&&e.contains(x.relatedTarget))return;"
    " if(!window.qzBridgeReady||!window.external||!window.external.qzWindowOpen)return;"
    " window.external.qzWindowOpen(e.getAttribute('title')||'',e.getAttribute('rel')||'',top(e));},true);"
    "})();";

}  // namespace

CSnsHtmlCard::CSnsHtmlCard(IImEngine& engine, QWidget* parent) : CHtmlCtrlEx(parent), m_engine(engine) {
    setObjectName(QStringLiteral("2"));
    m_bridge = new CSnsCardBridge(this);
    // The bridge is a child of the card, so it does not outlive the captured pointer.
    m_bridge->onOpen = [this](const QString& t, const QString& r, int y) { OnQzWindowOpen(t, r, y); };
    viewRect = [this] { return QRect(mapToGlobal(QPoint(0, 0)), size()); };
    screenOf = [this](QRect& full, QRect& avail) {
        const QRect view = viewRect ? viewRect() : QRect();
        // No screen may lie under the view's centre, for instance when it is dragged partly off
        // the desktop; then the primary screen stands in, and 1024 by 768 if there is none.
        QScreen* s = QGuiApplication::screenAt(view.center());
        if (!s) s = QGuiApplication::primaryScreen();
        full = s ? s->geometry() : QRect(0, 0, 1024, 768);
        avail = s ? s->availableGeometry() : full;
    };
}

CSnsHtmlCard::~CSnsHtmlCard() = default;

void CSnsHtmlCard::OnBrowserCreated(QWebEngineView* view) {
    CHtmlCtrlEx::OnBrowserCreated(view);
    QWebEngineScript script;
    script.setName(QStringLiteral("qzwindowopen"));
    // At document creation the hover listener is in place before the page's content. The main
    // world gives it the page's own window object, where it looks for the bridge. Frames are left
    // out, as offsets inside a frame are not positions in the view.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(QString::fromLatin1(kHoverScript));
    view->page()->scripts().insert(script);
}

bool CSnsHtmlCard::OnBeforeNavigate2(const QUrl& url, int type, bool isMainFrame) {
    // The address may carry the portal's token: only its scheme and host are logged.
    TalkhubLog().info("CSnsHtmlView::OnBeforeNavigate2(%s://%s)", url.scheme().toUtf8().constData(),
                      url.host().toUtf8().constData());
    // Refused before the base class is asked, in frames as well as in the main page.
    if (url.toString().left(4).compare(QLatin1String("app:"), Qt::CaseInsensitive) == 0) return false;
    return CHtmlCtrlEx::OnBeforeNavigate2(url, type, isMainFrame);
}

void CSnsHtmlCard::OnDocumentComplete(const QUrl& url, bool ok) {
    CHtmlCtrlEx::OnDocumentComplete(url, ok);
    // No error page: an empty one stands instead.
    if (!ok && url.isValid() && url.scheme() != u"data") LoadFromString(QString(), QUrl());
}

// The address is passed on unchecked; CSnsPopups::Open refuses what is not a web address. Open
// also uses only the size of the rectangle and centres the window itself.
void CSnsHtmlCard::OnQzWindowOpen(const QString& title, const QString& rel, int top) {
    const qzui::tagPopupDesc d = qzui::ParseRel(title, rel);
    QRect full, avail;
    if (screenOf) screenOf(full, avail);
    const QRect view = viewRect ? viewRect() : QRect();
    const QRect r = qzui::PopupRect(view, full, avail, top, d.width, d.height);
    tagEngineMsg m;
    m.id = EM_SNS_POPUP;
    m.text1 = d.title.toStdU16String();
    m.text2 = d.address.toStdU16String();
    m.x = r.x(), m.y = r.y(), m.cx = r.width(), m.cy = r.height();
    m_engine.SendEngineMsg(m);
}

// ---------------------------------------------------------------------------- the pop-up

CDlgSnsEdit::CDlgSnsEdit(QWidget* parent) : CQZDlgEx(IDD, parent) { resize(kWidth, kHeight); }

// Left to Qt, the child browser would be deleted in the QWidget destructor, when the dialog part
// it reports to is already gone.
CDlgSnsEdit::~CDlgSnsEdit() {
    delete m_browser;  // the page goes before the window
    m_browser = nullptr;
}

// The browser is made here and not in the constructor, so LoadUrl before this point only records
// the address.
bool CDlgSnsEdit::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    CQZDlgEx::OnInitDialog();
    m_browser = new qzui::CHtmlCtrlEx(this);
    m_browser->setObjectName(QString::number(IDC_BROWSER));
    m_browser->SetGetMsgWnd(this);
    m_browser->show();
    Layout();
    return true;
}

void CDlgSnsEdit::Layout() {
    // A resize can arrive before the browser exists. The corners are inclusive: at 400 by 268 the
    // page covers columns 3 to 396 and ends at row 264, leaving 3 pixels on the left, right and
    // bottom.
    if (m_browser)
        m_browser->setGeometry(QRect(QPoint(3, m_nTitleBarHeight), QPoint(width() - 4, height() - 4)));
}

void CDlgSnsEdit::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    Layout();
}

// A refused address leaves the window hidden and Address() unchanged.
void CDlgSnsEdit::LoadUrl(const QString& address) {
    hide();
    const QUrl url(address);
    if (!qzui::IsWebUrl(url)) return;
    m_address = address;
    if (m_browser) m_browser->Navigate(url);
}

bool CDlgSnsEdit::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    if (msg == qzui::WM_HTML_NAVIGATED) {
        show();
        raise();
        return true;
    }
    if (msg == qzui::WM_HTML_CLOSEHOST) return true;  // the close follows
    return CQZDlgEx::OnMessage(msg, wParam, lParam, result);
}

// ---------------------------------------------------------------------------- the list

CSnsPopups::~CSnsPopups() { CloseAll(); }

// Windows delete themselves on close, which nulls their QPointer; those entries are dropped here,
// before anyone walks the list.
std::vector<CDlgSnsEdit*> CSnsPopups::Windows() {
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(), [](const QPointer<CDlgSnsEdit>& w) { return w.isNull(); }),
                    m_windows.end());
    std::vector<CDlgSnsEdit*> out;
    for (auto& w : m_windows) out.push_back(w.data());
    return out;
}

void CSnsPopups::CloseAll() {
    for (auto& w : m_windows) delete w.data();
    m_windows.clear();
}

CDlgSnsEdit* CSnsPopups::Open(const tagEngineMsg& msg) {
    const QString title = QString::fromStdU16String(msg.text1);
    const QString address = QString::fromStdU16String(msg.text2);
    if (!qzui::IsWebUrl(QUrl(address))) {
        TalkhubLog().info("community pop-up refused: not a web address");
        return nullptr;
    }
    // The page already open comes to the front again.
    for (CDlgSnsEdit* w : Windows())
        if (w->Address() == address) {
            // A page still loading stays hidden here; OnMessage shows it when the navigation is
            // reported.
            if (w->Browser() && w->Browser()->IsLoaded()) w->show();
            w->raise();
            w->activateWindow();
            return w;
        }
    QRect area;
    if (workArea) area = workArea();
    else if (QScreen* s = QGuiApplication::primaryScreen()) area = s->availableGeometry();
    auto* dlg = new CDlgSnsEdit();
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->Create();
    dlg->setWindowTitle(title);
    // The extra height makes up for the caption and bottom border: cy 300 with a 30 pixel caption
    // gives 333, and Layout then leaves the page exactly 300 rows unless the size is clamped.
    const QSize size = qzui::ClampSize(msg.cx, msg.cy + dlg->CaptionHeight() + 3, area);
    dlg->resize(size);
    dlg->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    dlg->LoadUrl(address);
    m_windows.push_back(dlg);
    return dlg;
}

}  // namespace talkhub::history
