#pragma once
// The HTML view the framework's page panes stand on: a widget whose browser view is made at
// the first navigation (the web engine is the program's largest memory cost), on one
// off-the-record profile shared by every view. Derived views react to the page through the
// virtual hooks; script runs in the page's own world.
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>

#include "qzui/PageDocument.h"
#include "qzui/WebEngineFlags.h"
#include "qzui/WebUrl.h"

class QMenu;
class QWebEngineView;
class QWebEnginePage;
class QWebChannel;

namespace qzui {

// An object that a page reaches over the web channel. The channel offers a page every public
// slot of what it publishes, QObject's deleteLater among them: a page's deleteLater is
// ignored here, so only the owner, by delete, ever frees one. Each published object is one of
// these, on the heap, with only the calls its page needs; owners keep it in a QPointer.
class CPageObject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool event(QEvent* e) override;
};

class CHtmlView : public QWidget, public IPageDocument {
    Q_OBJECT
public:
    explicit CHtmlView(QWidget* parent = nullptr);
    ~CHtmlView() override;

    // Opens an address; an owner-chosen address also admits its origin to the script bridge.
    void Navigate(const QUrl& url);
    void Navigate2(const QString& url) { Navigate(QUrl(url)); }
    // The same, fetched from the server even when the browser holds a copy.
    void NavigateNoCache(const QUrl& url);
    // Shows markup the owner made; its base address (may be empty) counts as navigated to.
    void LoadFromString(const QString& html, const QUrl& baseUrl = QUrl());
    void Stop();
    QUrl GetLocationURL() const;
    QString GetLocationName() const;  // the page title

    // The browser view, or null before the first navigation.
    QWebEngineView* Browser() const { return m_view; }
    bool HasBrowser() const { return m_view != nullptr; }
    // True when the last navigation has finished loading (successfully or not).
    bool IsLoaded() const { return m_loaded; }
    // The page document of the view.
    QUrl PageUrl() const override { return GetLocationURL(); }
    QString PageTitle() const override { return GetLocationName(); }
    bool PageHasSelection() const override;
    bool PageSelectionHtml(QString* html, int timeoutMs) override;
    // The program's page commands for this view (none without a web page); true when the
    // menu got any.
    bool AddPageMenuEntries(QMenu& menu);

    // Runs script in the page, the answer to callback on the UI thread; false (callback not
    // called) when there is no page.
    bool RunScript(const QString& script, std::function<void(const QVariant&)> callback = {});
    // The same, waiting at most timeoutMs while the event loop runs; false on no page or
    // time-out.
    bool RunScriptWait(const QString& script, QVariant* result, int timeoutMs = 5000);

    // Admits an origin (scheme, host and port of url) to the script bridge.
    void AllowBridgeOrigin(const QUrl& url);
    bool IsBridgeOrigin(const QUrl& url) const;
    // The origin key of an address: "scheme://host:port"; markup the owner loaded without a
    // base address has its own key.
    static QString OriginKey(const QUrl& url);

    // The waits of the waiting forms, in milliseconds.
    static constexpr int kDefaultWaitMs = 5000;

protected:
    // Made with the view, before it loads anything; derived views set up the page here.
    virtual void OnBrowserCreated(QWebEngineView* view);
    // A navigation is about to start (true lets it go on); type is the page's navigation
    // type (QWebEnginePage::NavigationType).
    virtual bool OnBeforeNavigate2(const QUrl& url, int type, bool isMainFrame);
    // The new document of a main-frame navigation has been committed.
    virtual void OnNavigateComplete2(const QUrl& url);
    // The page finished loading.
    virtual void OnDocumentComplete(const QUrl& url, bool ok);
    virtual void OnTitleChange(const QString& title);
    // The page wanted a new window; nothing is opened. byUser: the request came from the
    // person's own click or key (a page's script alone never opens a window).
    virtual void OnNewWindow(const QUrl& url, bool byUser);
    // A browser's own context menu may be shown at pos (view coordinates).
    virtual void OnContextMenu(const QPoint& pos);
    // The bridge object published to admitted pages as window.external, or null for none.
    virtual CPageObject* BridgeObject() { return nullptr; }

    void ShowBrowserContextMenu(const QPoint& pos);
    // A menu of the page commands alone at a screen position; false when there are none.
    bool ShowPageMenu(const QPoint& globalPos);
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class CHtmlPage;
    void EnsureBrowser();
    void UpdateBridgeFor(const QUrl& url);

    QWebEngineView* m_view = nullptr;  // a child of the view
    QWebEnginePage* m_page = nullptr;
    QWebChannel* m_channel = nullptr;
    QStringList m_origins;
    bool m_loaded = false;
    bool m_bridgeOn = false;
};

}  // namespace qzui
