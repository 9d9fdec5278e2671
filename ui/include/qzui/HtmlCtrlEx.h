#pragma once
// The embedded browser that windows place on themselves to show a web page. It reports to
// one receiver by posted window messages: 8888 when a navigation completed, 8890 on every
// title change (lParam points at the event's own copy of the title), 8889 and then WM_CLOSE
// when a visible control's title ends in "qzwindow=close" (any case). A page's request for
// a new window opens nothing: an http or https address that the person's own click asked
// for goes to the main window as 2124 (WM_OPENURL, wParam points at the event's copy),
// anything else is only logged.
#include <QPointer>

#include "qzui/LockedHtmlView.h"

namespace qzui {

constexpr uint32_t WM_HTML_NAVIGATED = 8888;
constexpr uint32_t WM_HTML_CLOSEHOST = 8889;
constexpr uint32_t WM_HTML_TITLE = 8890;

class CHtmlCtrlEx : public CDHtmlViewSpec {
    Q_OBJECT
public:
    explicit CHtmlCtrlEx(QWidget* parent = nullptr);
    ~CHtmlCtrlEx() override;

    void SetGetMsgWnd(QObject* receiver) { m_receiver = receiver; }
    // Whether the page shows its scroll bars (hidden by default); set before the first
    // navigation, or it applies from the next page on.
    void SetHasVsroll(bool has);
    bool HasVsroll() const { return m_hasVScroll; }

    QString LastTitle() const { return m_strTitle; }
    QString LastNewWindowUrl() const { return m_strNewWindowUrl; }

    // The title text of an 8890 message (null for any other event).
    static const QString* TitleOf(const QEvent* e);

protected:
    void OnBrowserCreated(QWebEngineView* view) override;
    void OnNavigateComplete2(const QUrl& url) override;
    void OnTitleChange(const QString& title) override;
    void OnNewWindow(const QUrl& url, bool byUser) override;

private:
    QPointer<QObject> m_receiver;
    bool m_hasVScroll = false;
    QString m_strTitle;
    QString m_strNewWindowUrl;
};

}  // namespace qzui
