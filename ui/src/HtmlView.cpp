/*
 * Hosts a web engine view, made on first use, and publishes a bridge object to pages of allowed
 * origins. Navigate, NavigateNoCache and LoadFromString allow the address's origin, create the
 * browser if needed and start the load. CHtmlPage then asks OnBeforeNavigate2 and takes the bridge
 * away before a main-frame page of another origin arrives. When loading ends, the loadingChanged
 * handler sets the bridge for the new document and calls the completion hooks, which subclasses
 * override.
 */
#include "qzui/HtmlView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>

#include "UiLog.h"

namespace qzui {

bool CPageObject::event(QEvent* e) {
    // A page's deleteLater arrives as a deferred delete: nothing is freed by it.
    if (e->type() == QEvent::DeferredDelete) {
        detail::UiLog().notice("CPageObject: a page asked to delete a published object; ignored");
        // Returning without QObject::event is what stops the deletion; a plain C++ delete still
        // works.
        return true;
    }
    return QObject::event(e);
}

namespace {

// One off-the-record profile for every view: nothing a page stores outlives the program. A
// local page reads no other local file, an address of a scheme the engine does not know is
// never handed to the desktop, and a page's script opens no window by itself.
QWebEngineProfile* SharedProfile() {
    // The application owns the profile. QPointer turns null when it is deleted, so this static
    // never dangles.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QCoreApplication::instance());
        QWebEngineSettings* s = profile->settings();
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    }
    return profile;
}

// The channel script and the shim that makes window.external the published bridge object
// once the channel is up; a "qzbridgeready" event on the document says so.
QString BridgeShim() {
    // Built once and then reused. The script looks for the transport up to 50 times, 20 ms apart,
    // so it gives up after about a second. qzBridgeConnect resets the count for a further round,
    // and "started" prevents a second channel in the same document.
    static const QString shim = [] {
        QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QString source;
        if (f.open(QIODevice::ReadOnly)) source = QString::fromUtf8(f.readAll());
        // The transport may reach a new document a little after it was created: the shim
        // looks again for a bounded time.
        source += QStringLiteral(
            "\n;(function(){"
            "var tries = 0, started = false;"
            "function connect(){"
            "  if (started) return;"
            "  if (typeof qt === 'undefined' || !qt.webChannelTransport) {"
            "    if (++tries < 50) setTimeout(connect, 20);"
            "    return;"
            "  }"
            "  started = true;"
            "  new QWebChannel(qt.webChannelTransport, function(ch){"
            "    if (!ch.objects.external) return;"
            "    window.external = ch.objects.external;"
            "    window.qzBridgeReady = true;"
            "    document.dispatchEvent(new Event('qzbridgeready'));"
            "  });"
            "}"
            "Object.defineProperty(window, 'qzBridgeConnect', {value: function(){ tries = 0; connect(); }});"
            "if (typeof QWebChannel !== 'undefined') connect();"
            "})();");
        return source;
    }();
    return shim;
}

}  // namespace

// The page of a view: navigation requests go through the view's hook and decide whether the
// next document gets the bridge; windows are never made.
class CHtmlPage : public QWebEnginePage {
public:
    CHtmlPage(QWebEngineProfile* profile, CHtmlView* view) : QWebEnginePage(profile, view), m_view(view) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (!m_view) return false;
        // The hook is asked first, so a refused navigation leaves the bridge as it was.
        if (!m_view->OnBeforeNavigate2(url, type, isMainFrame)) return false;
        // Off before a page of another origin comes; on only once its document is there.
        if (isMainFrame && !m_view->IsBridgeOrigin(url)) m_view->UpdateBridgeFor(url);
        return true;
    }
    // No page is ever supplied for a new window; such requests reach OnNewWindow through the
    // newWindowRequested signal.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    QPointer<CHtmlView> m_view;
};

CHtmlView::CHtmlView(QWidget* parent) : QWidget(parent) {}

CHtmlView::~CHtmlView() {
    // The page goes before the profile it was made on, and before the bridge it publishes.
    delete m_view;
    m_view = nullptr;
    // The page was a child of the web view just deleted, and the channel a child of the page, so
    // both are gone. Methods that test m_page depend on the null.
    m_page = nullptr;
}

void CHtmlView::EnsureBrowser() {
    if (m_view) return;
    auto* view = new QWebEngineView(this);
    m_page = new CHtmlPage(SharedProfile(), this);
    view->setPage(m_page);
    // setPage does not take ownership of a page made elsewhere. As a child of the web view, the
    // page is deleted along with it in the destructor.
    m_page->setParent(view);
    view->setGeometry(rect());
    // Makes the view emit customContextMenuRequested instead of opening its own menu, so
    // OnContextMenu decides what appears.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnContextMenu(pos); });
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            m_loaded = false;
            return;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            // Stopped or refused: the document before it is still there.
            m_loaded = true;
            return;
        default:
            break;
        }
        // Success and failure both come here, and OnDocumentComplete's flag tells them apart.
        // m_loaded is set before the hooks run, so they already see the finished state.
        m_loaded = true;
        const QUrl url = m_page ? m_page->url() : QUrl();
        // The loaded document's address decides whether it gets the bridge; the old document
        // is gone by now, so it never sees the bridge of the next one.
        UpdateBridgeFor(url);
        // The channel may have been attached only a moment ago, after the shim used up its tries,
        // so it is told to look again. This has to follow UpdateBridgeFor, which attaches the
        // channel.
        if (m_bridgeOn) m_page->runJavaScript(QStringLiteral("if (window.qzBridgeConnect) window.qzBridgeConnect();"),
                                              QWebEngineScript::MainWorld);
        OnNavigateComplete2(url);
        OnDocumentComplete(url, info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
    });
    connect(m_page, &QWebEnginePage::titleChanged, this, [this](const QString& t) { OnTitleChange(t); });
    connect(m_page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& r) {
        OnNewWindow(r.requestedUrl(), r.isUserInitiated());
    });
    // Set before the hooks below, so an override that leads back into EnsureBrowser returns at
    // once instead of building a second browser.
    m_view = view;
    if (CPageObject* bridge = BridgeObject()) {
        // The channel is filled here but not attached; UpdateBridgeFor does that per document.
        // BridgeObject is asked only at this point, so the object must exist before the first
        // load. Without one, m_channel stays null and the bridge stays off.
        m_channel = new QWebChannel(m_page);
        m_channel->registerObject(QStringLiteral("external"), bridge);
        QWebEngineScript script;
        script.setName(QStringLiteral("qzbridge"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        // The main world is the one the page's own scripts run in; in another world they would not
        // see the window.external that the shim sets.
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(BridgeShim());
        m_page->scripts().insert(script);
    }
    OnBrowserCreated(view);
    view->show();
}

void CHtmlView::UpdateBridgeFor(const QUrl& url) {
    if (!m_channel || !m_page) return;
    const bool on = IsBridgeOrigin(url);
    // Attaches or detaches only on a real change, so moving between allowed origins leaves the
    // channel in place.
    if (on == m_bridgeOn) return;
    m_bridgeOn = on;
    m_page->setWebChannel(on ? m_channel : nullptr);
}

// Reduces an address to the key that m_origins holds. The port is filled in, so https without a
// port and https with 443 give the same key. File addresses share one key, so allowing one local
// file allows them all. Empty, data and about:blank addresses share the key for markup supplied by
// the program.
QString CHtmlView::OriginKey(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return scheme + QStringLiteral("://") + url.host().toLower() + u':' +
               QString::number(url.port(scheme == u"https" ? 443 : 80));
    if (scheme == u"file") return QStringLiteral("file://");
    if (scheme == u"qrc") return QStringLiteral("qrc://");
    if (url.isEmpty() || scheme == u"data" || url.toString() == u"about:blank") return QStringLiteral("owner:markup");
    return scheme + QLatin1Char(':');
}

// Called for addresses the program itself loads, not for links followed inside a page; a link to
// an origin not in the list therefore loads without the bridge.
void CHtmlView::AllowBridgeOrigin(const QUrl& url) {
    const QString key = OriginKey(url);
    if (!m_origins.contains(key)) m_origins.append(key);
}

bool CHtmlView::IsBridgeOrigin(const QUrl& url) const { return m_origins.contains(OriginKey(url)); }

void CHtmlView::Navigate(const QUrl& url) {
    if (!url.isValid()) return;
    // Must come before the load: acceptNavigationRequest checks the list and would otherwise take
    // the bridge away.
    AllowBridgeOrigin(url);
    EnsureBrowser();
    m_loaded = false;
    m_page->load(url);
}

void CHtmlView::NavigateNoCache(const QUrl& url) {
    if (!url.isValid()) return;
    AllowBridgeOrigin(url);
    EnsureBrowser();
    m_loaded = false;
    QWebEngineHttpRequest request(url);
    request.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    request.setHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
    m_page->load(request);
}

void CHtmlView::LoadFromString(const QString& html, const QUrl& baseUrl) {
    // With an empty base address this allows the markup key, so a page built from a string gets
    // the bridge too.
    AllowBridgeOrigin(baseUrl);
    EnsureBrowser();
    m_loaded = false;
    m_page->setHtml(html, baseUrl);
}

void CHtmlView::Stop() {
    if (m_page) m_page->triggerAction(QWebEnginePage::Stop);
}

QUrl CHtmlView::GetLocationURL() const { return m_page ? m_page->url() : QUrl(); }
QString CHtmlView::GetLocationName() const { return m_page ? m_page->title() : QString(); }

// True means only that the script was handed to the page. Its result arrives later through the
// callback, and a script error is not reported here.
bool CHtmlView::RunScript(const QString& script, std::function<void(const QVariant&)> callback) {
    if (!m_page) return false;
    if (callback)
        m_page->runJavaScript(script, QWebEngineScript::MainWorld, std::move(callback));
    else
        m_page->runJavaScript(script, QWebEngineScript::MainWorld);
    return true;
}

// Waits in a nested event loop, so other events are handled meanwhile and may re-enter this view
// or even close it. After the loop only locals and the caller's result are touched, not members.
// On a timeout *result is left unchanged.
bool CHtmlView::RunScriptWait(const QString& script, QVariant* result, int timeoutMs) {
    if (!m_page) return false;
    struct Answer {
        bool done = false;
        QVariant value;
    };
    // Shared with the callback because an answer may come after the timeout, when this stack frame
    // is gone; it then writes to the shared Answer and finds guard null.
    auto answer = std::make_shared<Answer>();
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    m_page->runJavaScript(script, QWebEngineScript::MainWorld, [answer, guard](const QVariant& v) {
        answer->done = true;
        answer->value = v;
        if (guard) guard->quit();
    });
    // Skips the loop if the callback has already run, since a quit before exec has no effect and
    // the wait would last the full timeout.
    if (!answer->done) {
        // Tied to the loop, so the timer is dropped with it when the answer comes first.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!answer->done) {
        detail::UiLog().error("CHtmlView: a script call timed out after %d ms", timeoutMs);
        return false;
    }
    if (result) *result = answer->value;
    return true;
}

void CHtmlView::OnBrowserCreated(QWebEngineView*) {}
// True lets the navigation go ahead; an override returns false to refuse it.
bool CHtmlView::OnBeforeNavigate2(const QUrl&, int, bool) { return true; }
void CHtmlView::OnNavigateComplete2(const QUrl&) {}
void CHtmlView::OnDocumentComplete(const QUrl&, bool) {}
void CHtmlView::OnTitleChange(const QString&) {}
void CHtmlView::OnNewWindow(const QUrl&, bool) {}
void CHtmlView::OnContextMenu(const QPoint& pos) { ShowBrowserContextMenu(pos); }

bool CHtmlView::PageHasSelection() const { return m_page && m_page->hasSelection(); }

bool CHtmlView::PageSelectionHtml(QString* html, int timeoutMs) {
    // The selection's markup, as the browser's Copy puts it on the clipboard.
    static const QString kSelection = QStringLiteral(
        "(function(){var s=window.getSelection();if(!s||!s.rangeCount)return '';"
        "var d=document.createElement('div');for(var i=0;i<s.rangeCount;++i)"
        "d.appendChild(s.getRangeAt(i).cloneContents());return d.innerHTML;})()");
    QVariant value;
    // False means no page or no answer in time. An empty selection is a success with an empty
    // string.
    if (!RunScriptWait(kSelection, &value, timeoutMs)) return false;
    if (html) *html = value.toString();
    return true;
}

bool CHtmlView::AddPageMenuEntries(QMenu& menu) {
    const PageMenuHook& hook = GetPageMenuHook();
    if (!hook || !m_page || !IsWebUrl(m_page->url())) return false;
    const int before = int(menu.actions().size());
    QAction* separator = before ? menu.addSeparator() : nullptr;
    hook(menu, *this, *this);
    // The separator must not count as an entry: a menu of 5 grows to 6 with it, so 7 or more means
    // the hook added something. Otherwise it is removed and the menu is as before.
    if (int(menu.actions().size()) > before + (separator ? 1 : 0)) return true;
    if (separator) menu.removeAction(separator);
    return false;
}

void CHtmlView::ShowBrowserContextMenu(const QPoint& pos) {
    if (!m_view) return;
    QMenu* menu = m_view->createStandardContextMenu();
    if (!menu) return;
    // popup returns at once, so the menu cannot be deleted here; it deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    AddPageMenuEntries(*menu);
    menu->popup(m_view->mapToGlobal(pos));
}

// Shows the hook's entries alone, without the browser's standard ones. False tells the caller that
// no menu was opened.
bool CHtmlView::ShowPageMenu(const QPoint& globalPos) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!AddPageMenuEntries(*menu)) {
        // A menu that is never shown never closes, so WA_DeleteOnClose would not free it.
        delete menu;
        return false;
    }
    menu->popup(globalPos);
    return true;
}

void CHtmlView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // No layout manages the browser, so its size is kept equal to the widget's by hand. Before the
    // first load there is none to resize, and EnsureBrowser takes the current rectangle.
    if (m_view) m_view->setGeometry(rect());
}

}  // namespace qzui
