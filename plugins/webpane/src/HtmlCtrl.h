#pragma once
// The cloud control: an HTML view used as a plain child window, without context menu or
// scroll bars. "app:" addresses never navigate (they go to OnAppLink), schemes other than
// the page's own never reach the desktop, and every title change is posted to the
// notification window as 1645 carrying its own copy of the title.
#include <QPointer>

#include "qzplatform/HiddenWindow.h"
#include "qzui/HtmlView.h"

namespace webpane {

constexpr uint32_t WM_CLOUD_TITLE = 1645;

class CTitleEvent : public qzplat::CMessageEvent {
public:
    explicit CTitleEvent(QString text) : CMessageEvent(WM_CLOUD_TITLE, 0, 0), title(std::move(text)) {}
    QString title;
};
// The title of a 1645 message; null for any other event.
const CTitleEvent* AsTitle(const QEvent* e);

class CHtmlCtrl : public qzui::CHtmlView {
    Q_OBJECT
public:
    using CHtmlView::CHtmlView;
    void SetNotifyWnd(QObject* receiver) { m_notify = receiver; }
    QString Title() const { return m_title; }

protected:
    void OnBrowserCreated(QWebEngineView* view) override;
    bool OnBeforeNavigate2(const QUrl& url, int type, bool isMainFrame) override;
    void OnTitleChange(const QString& title) override;
    void OnContextMenu(const QPoint&) override {}
    // "app:" addresses, the text after the scheme; nothing in this panel.
    virtual void OnAppLink(const QString& link);

private:
    QPointer<QObject> m_notify;
    QString m_title;
};

}  // namespace webpane
