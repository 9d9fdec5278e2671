/*
 * Passes a web page's events on to other windows. Navigation, titles and a page's wish to close go
 * to m_receiver, if one is set; an address meant for a new window goes to the main window. The
 * base class still gets browser creation and navigation.
 */
#include "qzui/HtmlCtrlEx.h"

#include <QCoreApplication>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "UiLog.h"
#include "qzui/WndMsg.h"

namespace qzui {

namespace {
constexpr QStringView kCloseMark = u"qzwindow=close";
}

CHtmlCtrlEx::CHtmlCtrlEx(QWidget* parent) : CDHtmlViewSpec(parent) {}
CHtmlCtrlEx::~CHtmlCtrlEx() = default;

// The flag is kept because the browser may not exist yet; OnBrowserCreated applies it then.
void CHtmlCtrlEx::SetHasVsroll(bool has) {
    m_hasVScroll = has;
    if (QWebEngineView* view = Browser()) view->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, has);
}

void CHtmlCtrlEx::OnBrowserCreated(QWebEngineView* view) {
    CDHtmlViewSpec::OnBrowserCreated(view);
    view->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, m_hasVScroll);
}

void CHtmlCtrlEx::OnNavigateComplete2(const QUrl& url) {
    if (m_receiver) PostMessageTo(m_receiver, WM_HTML_NAVIGATED, 0, 0);
    CDHtmlViewSpec::OnNavigateComplete2(url);
}

void CHtmlCtrlEx::OnTitleChange(const QString& title) {
    // A visible page asks its host to close by ending its title with the mark, in upper or lower
    // case. The title message below is sent even then.
    if (isVisible() && title.size() >= kCloseMark.size() &&
        title.right(kCloseMark.size()).compare(kCloseMark, Qt::CaseInsensitive) == 0 && m_receiver) {
        PostMessageTo(m_receiver, WM_HTML_CLOSEHOST, 0, 0);
        PostMessageTo(m_receiver, WM_CLOSE, 0, 0);
    }
    if (!m_receiver) return;
    m_strTitle = title;
    // The event carries its own copy: the next title change does not overwrite what a
    // receiver still has to read.
    auto* e = new CTextMessageEvent(WM_HTML_TITLE, title);
    e->lParam = intptr_t(e->wParam);
    e->wParam = 0;
    // postEvent takes ownership of the event, so it is not deleted here.
    QCoreApplication::postEvent(m_receiver, e);
}

const QString* CHtmlCtrlEx::TitleOf(const QEvent* e) {
    const CTextMessageEvent* t = AsTextMessage(e);
    if (!t || t->msg != WM_HTML_TITLE) return nullptr;
    return &t->text;
}

void CHtmlCtrlEx::OnNewWindow(const QUrl& url, bool byUser) {
    const QString address = url.toString();
    // The address may carry a token: only its scheme and host are logged.
    detail::UiLog().info("CHtmlCtrlEx::NewWindow3(%s://%s)%s", url.scheme().toUtf8().constData(),
                         url.host().toUtf8().constData(), byUser ? "" : " without a click, refused");
    if (!byUser) return;
    // Kept for any address the user clicked, but only web addresses go on to the main window.
    m_strNewWindowUrl = address;
    if (!IsWebUrl(url)) return;
    PostTextTo(GetMainWindow(), WM_OPENURL, address);
}

}  // namespace qzui
