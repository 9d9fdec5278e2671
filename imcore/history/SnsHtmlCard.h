#pragma once
// The community's pages inside the module: the view in the user card, whose marked
// "qzwindow_open" elements open pop-up pages when the pointer rests on them, the pop-up
// window itself, and the engine's list of open pop-ups. UI thread only.
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "qzui/HtmlCtrlEx.h"
#include "qzui/PopupDesc.h"
#include "qzui/QZDlgEx.h"

namespace talkhub {
class IImEngine;
struct tagEngineMsg;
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

// The pop-up page (dialog 358): hidden until its page has loaded.
class CDlgSnsEdit : public qz::UI::Dialogs::CQZDlgEx {
public:
    static constexpr int IDD = 358, IDC_BROWSER = 1;
    static constexpr int kWidth = 400, kHeight = 268;

    explicit CDlgSnsEdit(QWidget* parent = nullptr);
    ~CDlgSnsEdit() override;
    // Hides the window and loads the address (http and https only).
    void LoadUrl(const QString& address);
    QString Address() const { return m_address; }
    qzui::CHtmlCtrlEx* Browser() const { return m_browser; }
    int CaptionHeight() const { return m_nTitleBarHeight; }

protected:
    bool OnInitDialog() override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout();
    qzui::CHtmlCtrlEx* m_browser = nullptr;
    QString m_address;
};

// The engine's community pop-ups (its answer to 115): one window per address; hovering an
// element whose page is open shows that window again; closed windows leave the list.
class CSnsPopups {
public:
    CSnsPopups() = default;
    ~CSnsPopups();
    // 115: the record's texts are the title and the address, its rectangle the size.
    CDlgSnsEdit* Open(const tagEngineMsg& msg);
    std::vector<CDlgSnsEdit*> Windows();
    void CloseAll();
    // The work area pop-ups are sized and centred in; the tests give their own.
    std::function<QRect()> workArea;

private:
    std::vector<QPointer<CDlgSnsEdit>> m_windows;
};

}  // namespace talkhub::history
