/*
 * Shows web pages whose marked elements open native popups. A script injected into the main
 * document reports mouse events on those elements over a web channel to a reporter object, which
 * hands them to the view's OnElement. The community view answers hovering with a card driven by a
 * single timer, and a click with a separate window; the card's own view passes clicks on to the
 * main window as a message. Both get title, address and popup rectangle from the shared base
 * class.
 */
#include "qzmain/SnsHtmlView.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <algorithm>

#include "../../src/ShellLog.h"
#include "qzui/WndMsg.h"

namespace qzmain {

namespace {
constexpr uint32_t kSnsWindowMsg = 2136;

// Hooks the marked elements of every document and reports their events to the channel
// object; it runs in a world of its own, so the page's scripts never see the channel.
QString HookScript() {
    // Built on the first call and shared afterwards. The channel library is put in front because
    // the hook code calls QWebChannel as soon as it runs.
    static const QString source = [] {
        QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QString s;
        if (f.open(QIODevice::ReadOnly)) s = QString::fromUtf8(f.readAll());
        // The listeners sit on the document and search upwards for a marked element, so elements
        // added to the page later work too. Moves between children of one marked element are
        // dropped through relatedTarget, and clicks made by script through isTrusted. Until the
        // channel has answered, rep is null and events are dropped.
        s += QStringLiteral(
            "\n;(function(){var rep=null;"
            "new QWebChannel(qt.webChannelTransport,function(ch){rep=ch.objects.qzreporter;});"
            "function ypos(e){var y=e.offsetTop||0,last=e,p=e.parentElement;"
            " while(p){y+=p.offsetTop||0;last=p;p=p.offsetParent;}"
            " return Math.round(y+last.getBoundingClientRect().top);}"
            "function marked(t){while(t&&t.getAttribute){var n=t.getAttribute('name');"
            " if(n==='qzuser_view'||n==='qzwindow_open')return t;t=t.parentNode;}return null;}"
            "function send(e,ev){if(!rep)return;rep.report(e.getAttribute('name'),ev,"
            " e.getAttribute('title')||'',e.getAttribute('rel')||'',ypos(e));}"
            "function on(ev){document.addEventListener(ev,function(x){if(ev==='click'&&!x.isTrusted)return;"
            " var e=marked(x.target);if(!e)return;"
            " if(ev!=='click'&&x.relatedTarget&&e.contains(x.relatedTarget))return;send(e,ev);},true);}"
            "on('mouseover');on('mouseout');on('click');})();");
        return s;
    }();
    return source;
}
}  // namespace

void CElementReporter::report(const QString& name, const QString& event, const QString& title, const QString& rel, int y) {
    if (m_sink) m_sink(name, event, title, rel, y);
}

// ---- the reporting base ----

CReportingHtml::CReportingHtml(QWidget* parent) : CShellHtml(parent) {
    SetWebOnly(true);
    // Screen coordinates, worked out at each call because the window may have moved since the last
    // popup.
    viewRect = [this] { return QRect(mapToGlobal(QPoint(0, 0)), size()); };
    setAcceptDrops(true);
}

CReportingHtml::~CReportingHtml() = default;

void CReportingHtml::OnBrowserCreated(QWebEngineView* view) {
    CShellHtml::OnBrowserCreated(view);
    // The sink captures this view; the reporter is the view's child, so it does not outlive what
    // it captured.
    m_reporter = new CElementReporter(
        [this](const QString& n, const QString& ev, const QString& t, const QString& r, int y) { OnElement(n, ev, t, r, y); },
        this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("qzreporter"), m_reporter);
    // The channel and the script must name the same world, or the hook would find no
    // qt.webChannelTransport where it runs.
    view->page()->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    QWebEngineScript script;
    script.setName(QStringLiteral("qzreporter"));
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    // Marked elements inside frames are therefore not hooked.
    script.setRunsOnSubFrames(false);
    script.setSourceCode(HookScript());
    view->page()->scripts().insert(script);
    // Drops onto the page are copies.
    for (QObject* child : view->children())
        if (child->isWidgetType()) child->installEventFilter(this);
    // The browser itself is watched as well, since eventFilter learns of later children from its
    // ChildAdded events.
    view->installEventFilter(this);
}

bool CReportingHtml::eventFilter(QObject* watched, QEvent* e) {
    // The browser may make the widget that takes drops later.
    if (e->type() == QEvent::ChildAdded && Browser() && watched == Browser()) {
        // The child may still be under construction here, so nothing is relied on beyond its being
        // a widget.
        QObject* child = static_cast<QChildEvent*>(e)->child();
        if (child->isWidgetType()) child->installEventFilter(this);
    }
    if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove || e->type() == QEvent::Drop) {
        auto* d = static_cast<QDropEvent*>(e);
        // The action changes only if the source offers a copy. The event is not consumed; it goes
        // on to the base class.
        if (d->possibleActions() & Qt::CopyAction) d->setDropAction(Qt::CopyAction);
    }
    return CShellHtml::eventFilter(watched, e);
}

bool CReportingHtml::OnBeforeNavigate2(const QUrl& url, int type, bool isMainFrame) {
    // The address may carry the portal's token: only its scheme and host are logged.
    qzshell::Log().notice("%s::OnBeforeNavigate2(%s://%s)", LogName(), url.scheme().toUtf8().constData(),
                          url.host().toUtf8().constData());
    // The app scheme, in any letter case, is answered with false without asking the base class.
    if (url.scheme().compare(QLatin1String("app"), Qt::CaseInsensitive) == 0) return false;
    return CShellHtml::OnBeforeNavigate2(url, type, isMainFrame);
}

tagPopupDesc CReportingHtml::Describe(const QString& title, const QString& rel, int y, QRect* rect) const {
    const tagPopupDesc d = ParseRel(title, rel);
    if (rect) {
        const QRect view = viewRect ? viewRect() : QRect();
        // The screen under the view's centre is used, so the popup opens on the monitor that shows
        // the page. With no screen at all, an area of 1024 by 768 stands in.
        QScreen* screen = QGuiApplication::screenAt(view.center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        const QRect full = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
        const QRect avail = screen ? screen->availableGeometry() : full;
        *rect = PopupRect(view, full, avail, y, d.width, d.height);
    }
    return d;
}

// ---- the community view ----

CSnsHtmlView::CSnsHtmlView(QWidget* parent) : CReportingHtml(parent) {
    cursorPos = [] { return QCursor::pos(); };
    // One timer serves two waits: with no card it delays opening one, with a card up it decides
    // about closing it. It is single shot, so each further wait is started explicitly.
    m_cardTimer = new QTimer(this);
    m_cardTimer->setSingleShot(true);
    connect(m_cardTimer, &QTimer::timeout, this, [this] { OnTimer(kCardTimer); });
}

CSnsHtmlView::~CSnsHtmlView() {
    CloseCard();
    // A window that was closed has deleted itself and its QPointer is null, for which delete does
    // nothing.
    for (const QPointer<CDlgSnsWeiBo>& w : m_weibo) delete w.data();
}

int CSnsHtmlView::CardTimerInterval() const { return m_cardTimer->isActive() ? m_cardTimer->interval() : 0; }

void CSnsHtmlView::StartCardTimer(int ms) { m_cardTimer->start(ms); }
void CSnsHtmlView::StopCardTimer() { m_cardTimer->stop(); }

void CSnsHtmlView::CloseCard() {
    if (!m_card) return;
    m_card->hide();
    m_card.reset();
}

void CSnsHtmlView::OnElement(const QString& name, const QString& event, const QString& title, const QString& rel, int y) {
    if (name == u"qzuser_view") {
        // Title, rel and height together identify the hovered element. A repeated mouseover with
        // the same key leaves the running wait alone instead of restarting it.
        const QString key = title + QChar(1) + rel + QChar(1) + QString::number(y);
        if (event == u"mouseover") {
            if (key == m_lastHovered) return;
            m_lastHovered = key;
            StopCardTimer();
            CloseCard();
            // Kept for OnTimer, which builds the card from it once the pointer has rested for a
            // second.
            m_desc = Describe(title, rel, y, &m_rcDesc);
            StartCardTimer(1000);
        } else if (event == u"mouseout") {
            // With no card yet, leaving the element cancels its opening. With a card up, the
            // pointer gets 1.5 seconds to reach it before OnTimer checks.
            if (!m_card) StopCardTimer();
            else if (!m_cardTimer->isActive()) StartCardTimer(1500);
            m_lastHovered.clear();
        }
        return;
    }
    if (name == u"qzwindow_open") {
        if (event == u"mouseout") {
            m_bOpenLatch = false;
            return;
        }
        // The latch allows one window per visit: further clicks, such as the second of a double
        // click, are ignored until mouseout clears it.
        if (event != u"click" || m_bOpenLatch) return;
        if (!qzui::IsWebUrl(QUrl(ParseRel(title, rel).address))) {
            qzshell::Log().notice("CSnsHtmlView: an open element with an address that is not a web page, ignored");
            return;
        }
        m_bOpenLatch = true;
        QRect rect;
        const tagPopupDesc d = Describe(title, rel, y, &rect);
        auto* w = new CDlgSnsWeiBo(nullptr);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->Create();
        w->setWindowTitle(d.title);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        // The described height is the page's, so the caption and 3 more are added before the size
        // is limited to the screen.
        const QSize size = ClampSize(rect.width(), rect.height() + CDlgSnsWeiBo::CaptionHeight() + 3, avail);
        w->resize(size);
        w->move(avail.center() - QPoint(size.width() / 2, size.height() / 2));
        w->OpenUrl(d.address);
        // The window deletes itself on closing, which turns this entry null; the destructor
        // deletes those still open.
        m_weibo.emplace_back(w);
    }
}

void CSnsHtmlView::OnTimer(int id) {
    if (id != kCardTimer) return;
    StopCardTimer();
    // With a card up, a visible card under the pointer earns another second, after which this
    // check runs again; otherwise it closes.
    if (m_card) {
        const QPoint at = cursorPos ? cursorPos() : QPoint(-1, -1);
        if (m_card->isVisible() && m_card->frameGeometry().contains(at)) StartCardTimer(1000);
        else CloseCard();
        return;
    }
    m_card = std::make_unique<CDlgSnsUserView>(nullptr);
    m_card->setWindowFlag(Qt::ToolTip, true);
    m_card->Create();
    m_card->setGeometry(m_rcDesc.adjusted(0, 0, 0, 6));
    m_card->OpenUrl(m_desc.address);
}

// ---- the user card's view ----

void CHtml::OnElement(const QString& name, const QString& event, const QString& title, const QString& rel, int y) {
    // Hovering is ignored here, and without a main window there is nobody to tell.
    if (name != u"qzwindow_open" || event != u"click" || !mainWindow) return;
    QRect rect;
    const tagPopupDesc d = Describe(title, rel, y, &rect);
    if (!qzui::IsWebUrl(QUrl(d.address))) return;
    // Right and bottom lie one past the last pixel: left 10 and width 100 give 110, where
    // QRect::right() would give 109.
    const int32_t r[4] = {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
    const QString texts[2] = {d.title, d.address};
    // Both arrays live in this stack frame, so the receiver may use the pointers only until the
    // call returns. It must expect left, top, right, bottom, and then title before address.
    qzui::SendMessageTo(mainWindow, kSnsWindowMsg, reinterpret_cast<uintptr_t>(r), reinterpret_cast<intptr_t>(texts));
}

}  // namespace qzmain
