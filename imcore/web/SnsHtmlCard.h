#pragma once
// The community view in the user card, whose marked "qzwindow_open" elements open pop-up
// pages (history/SnsPopups.h) when the pointer rests on them. UI thread only.
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

#include "qzui/HtmlCtrlEx.h"
#include "qzui/PopupDesc.h"

namespace talkhub {
class IImEngine;
}

namespace talkhub::history {

// The pointer over a marked element, reported by the page's hook script: the one call the
// page reaches. Its own heap object, which a page's deleteLater does not free.
class CSnsCardBridge : public qzui::CPageObject {
    Q_OBJECT
public:
    explicit CSnsCardBridge(QObject* parent = nullptr) : CPageObject(parent) {}
    std::function<void(const QString& title, const QString& rel, int top)> onOpen;
    Q_INVOKABLE void qzWindowOpen(const QString& title, const QString& rel, int top) {
        if (onOpen) onOpen(title, rel, top);
    }
};

// The community part of the user card: "app:" addresses never load, a failed load shows an
// empty page, new windows go to the main window (the control's rule); the pointer over a
// "qzwindow_open" element sends the engine 115 with the title, the address and the pop-up's
// screen rectangle beside this view. Only pages of the origin the card opened report.
class CSnsHtmlCard : public qzui::CHtmlCtrlEx {
    Q_OBJECT
public:
    explicit CSnsHtmlCard(IImEngine& engine, QWidget* parent = nullptr);
    ~CSnsHtmlCard() override;

    // The pointer over a marked element whose top lies top pixels below the view's top.
    void OnQzWindowOpen(const QString& title, const QString& rel, int top);
    // The screen rectangle of the view; the tests give their own.
    std::function<QRect()> viewRect;
    // The screen and its work area the pop-up is placed on; the tests give their own.
    std::function<void(QRect& screen, QRect& available)> screenOf;

protected:
    qzui::CPageObject* BridgeObject() override { return m_bridge.data(); }
    void OnBrowserCreated(QWebEngineView* view) override;
    bool OnBeforeNavigate2(const QUrl& url, int type, bool isMainFrame) override;
    void OnDocumentComplete(const QUrl& url, bool ok) override;

private:
    IImEngine& m_engine;
    QPointer<CSnsCardBridge> m_bridge;  // a child of the card
};

}  // namespace talkhub::history
