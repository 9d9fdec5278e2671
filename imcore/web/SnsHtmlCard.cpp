/*
 * Turns the pointer resting on a marked page element into a pop-up request for the engine. A
 * script injected into the page finds the element and calls the bridge object, whose callback
 * leads to OnQzWindowOpen(). There the title and "rel" are parsed, the pop-up's rectangle is
 * worked out on the view's screen, and one message carries the result to the engine. The
 * navigation handlers refuse "app:" addresses and replace failed pages with an empty one.
 */
#include "SnsHtmlCard.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "TalkhubWebLog.h"
#include "talkhub/ImEngine.h"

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
    m_bridge->onOpen = [this](const QString& t, const QString& r, int y) { OnQzWindowOpen(t, r, y); };
    viewRect = [this] { return QRect(mapToGlobal(QPoint(0, 0)), size()); };
    screenOf = [this](QRect& full, QRect& avail) {
        const QRect view = viewRect ? viewRect() : QRect();
        QScreen* s = QGuiApplication::screenAt(view.center());
        // No screen is found when the view's centre lies outside all of them; the primary one then
        // serves, and with no screen at all a fixed 1024 by 768.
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
    // The listener is in place before the page's own content is parsed. The bridge may come up
    // later, so the script tests for it at each hover.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(QString::fromLatin1(kHoverScript));
    view->page()->scripts().insert(script);
}

bool CSnsHtmlCard::OnBeforeNavigate2(const QUrl& url, int type, bool isMainFrame) {
    // The address may carry the portal's token: only its scheme and host are logged.
    web::Log().info("CSnsHtmlView::OnBeforeNavigate2(%s://%s)", url.scheme().toUtf8().constData(),
                      url.host().toUtf8().constData());
    // The case is ignored, so "APP:x" is refused as well; false stops the navigation.
    if (url.toString().left(4).compare(QLatin1String("app:"), Qt::CaseInsensitive) == 0) return false;
    return CHtmlCtrlEx::OnBeforeNavigate2(url, type, isMainFrame);
}

void CSnsHtmlCard::OnDocumentComplete(const QUrl& url, bool ok) {
    // Below, a failed "data" address is left alone, so that a failing replacement page cannot set
    // off another one.
    CHtmlCtrlEx::OnDocumentComplete(url, ok);
    // No error page: an empty one stands instead.
    if (!ok && url.isValid() && url.scheme() != u"data") LoadFromString(QString(), QUrl());
}

void CSnsHtmlCard::OnQzWindowOpen(const QString& title, const QString& rel, int top) {
    const qzui::tagPopupDesc d = qzui::ParseRel(title, rel);
    QRect full, avail;
    if (screenOf) screenOf(full, avail);
    const QRect view = viewRect ? viewRect() : QRect();
    const QRect r = qzui::PopupRect(view, full, avail, top, d.width, d.height);
    // The rectangle is in screen coordinates: x and y give its corner, cx and cy its size.
    tagEngineMsg m;
    m.id = EM_SNS_POPUP;
    m.text1 = d.title.toStdU16String();
    m.text2 = d.address.toStdU16String();
    m.x = r.x(), m.y = r.y(), m.cx = r.width(), m.cy = r.height();
    m_engine.SendEngineMsg(m);
}

}  // namespace talkhub::history
