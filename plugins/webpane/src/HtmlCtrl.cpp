/*
 * Page titles serve as the channel out of the cloud view: a title change is copied into an event
 * and posted to the notification window, which unpacks it with AsTitle.
 */
#include "HtmlCtrl.h"

#include <QCoreApplication>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace webpane {

const CTitleEvent* AsTitle(const QEvent* e) {
    // The event type is checked first; the dynamic_cast then rejects a message that has the same
    // number but is not a CTitleEvent.
    if (!e || e->type() != qzplat::CMessageEvent::TypeFor(WM_CLOUD_TITLE)) return nullptr;
    return dynamic_cast<const CTitleEvent*>(e);
}

void CHtmlCtrl::OnBrowserCreated(QWebEngineView* view) {
    view->setContextMenuPolicy(Qt::NoContextMenu);
    QWebEngineSettings* s = view->settings();
    s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

bool CHtmlCtrl::OnBeforeNavigate2(const QUrl& url, int, bool) {
    const QString text = url.toString();
    if (text.startsWith(QLatin1String("app:"), Qt::CaseInsensitive)) {
        OnAppLink(text.mid(4));
        return false;
    }
    // The cloud is a local page; nothing else is opened from it.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("file") || scheme == QLatin1String("about") || scheme == QLatin1String("data") ||
           scheme.isEmpty();
}

void CHtmlCtrl::OnTitleChange(const QString& title) {
    // The QPointer turns null once the receiver is destroyed, and m_title then keeps its last
    // value.
    if (!m_notify) return;
    m_title = title;
    QCoreApplication::postEvent(m_notify, new CTitleEvent(title));
}

void CHtmlCtrl::OnAppLink(const QString&) {}

}  // namespace webpane
