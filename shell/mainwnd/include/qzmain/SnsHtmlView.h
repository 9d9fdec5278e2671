#pragma once
// The community views: the web panel's community view, which shows a user card while the
// mouse rests on a user element and opens a micro-blog window when an open element is
// clicked, and the view inside the user card, which asks the main window for the
// micro-blog window. A script in the page reports the marked elements' events to one
// channel object that takes nothing else.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "qzmain/WebWindows.h"
#include "qzui/PopupDesc.h"

class QTimer;
class QWebChannel;

namespace qzmain {

// The marked elements' descriptions and placement (shared with the IM module's card).
using qzui::ClampSize;
using qzui::ParseRel;
using qzui::PopupRect;
using qzui::tagPopupDesc;

// The page's reports: only these calls reach the program; a page's deleteLater does not
// free it.
class CElementReporter : public qzui::CPageObject {
    Q_OBJECT
public:
    explicit CElementReporter(std::function<void(const QString&, const QString&, const QString&, const QString&, int)> sink,
                              QObject* parent = nullptr)
        : CPageObject(parent), m_sink(std::move(sink)) {}
    Q_INVOKABLE void report(const QString& name, const QString& event, const QString& title, const QString& rel, int y);

private:
    std::function<void(const QString&, const QString&, const QString&, const QString&, int)> m_sink;
};

// The base of both views: only http and https pages load, new windows go to the main window
// (http and https only, from the person's own click, by the control), drops onto the page
// are copies, and the marked elements report to OnElement (a click only when the person made
// it: a page's script that clicks for itself is not reported).
class CReportingHtml : public CShellHtml {
    Q_OBJECT
public:
    explicit CReportingHtml(QWidget* parent = nullptr);
    ~CReportingHtml() override;
    // The screen rectangle of the view; the tests give their own.
    std::function<QRect()> viewRect;

    // name "qzuser_view" or "qzwindow_open"; event "mouseover", "mouseout" or "click".
    virtual void OnElement(const QString& name, const QString& event, const QString& title, const QString& rel, int y) = 0;
    // The description of a marked element and its rectangle beside this view.
    tagPopupDesc Describe(const QString& title, const QString& rel, int y, QRect* rect) const;

protected:
    void OnBrowserCreated(QWebEngineView* view) override;
    bool OnBeforeNavigate2(const QUrl& url, int type, bool isMainFrame) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    virtual const char* LogName() const = 0;

private:
    QWebChannel* m_channel = nullptr;
    QPointer<CElementReporter> m_reporter;
};

class CSnsHtmlView : public CReportingHtml {
    Q_OBJECT
public:
    explicit CSnsHtmlView(QWidget* parent = nullptr);
    ~CSnsHtmlView() override;

    static constexpr int kCardTimer = 101;
    // The cursor's screen position; the tests give their own.
    std::function<QPoint()> cursorPos;
    // Made for each micro-blog window; the tests see them here.
    const std::vector<QPointer<CDlgSnsWeiBo>>& WeiBoWindows() const { return m_weibo; }
    CDlgSnsUserView* UserCard() const { return m_card.get(); }
    bool OpenLatch() const { return m_bOpenLatch; }
    // The card timer: 0 when not running, else its interval.
    int CardTimerInterval() const;
    void OnTimer(int id);

    void OnElement(const QString& name, const QString& event, const QString& title, const QString& rel, int y) override;

protected:
    const char* LogName() const override { return "CSnsHtmlView"; }

private:
    void StartCardTimer(int ms);
    void StopCardTimer();
    void CloseCard();

    std::vector<QPointer<CDlgSnsWeiBo>> m_weibo;
    bool m_bOpenLatch = false;
    QTimer* m_cardTimer = nullptr;
    QString m_lastHovered;  // the element's identity; empty after the mouse left it
    std::unique_ptr<CDlgSnsUserView> m_card;
    tagPopupDesc m_desc;
    QRect m_rcDesc;
};

// The view of the user card: a click on an open element sends the main window 2136 with
// the rectangle and the two texts (title, address), which live for the call.
class CHtml : public CReportingHtml {
    Q_OBJECT
public:
    explicit CHtml(QWidget* parent = nullptr) : CReportingHtml(parent) {}
    QPointer<QObject> mainWindow;
    void OnElement(const QString& name, const QString& event, const QString& title, const QString& rel, int y) override;

protected:
    const char* LogName() const override { return "CHtml"; }
};

}  // namespace qzmain
