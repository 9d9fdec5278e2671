#pragma once
// The HTML pane through which native windows call named functions of the page's script and
// the page reaches the native side through window.external. window.external is the view's
// bridge object (a CJSExternal) published over a web channel, for pages of origins the
// owner navigated to or allowed only; derived views publish their own CJSExternal subclass
// whose public slots and Q_INVOKABLE methods the page may call (they run on the UI thread).
// The page sees window.external once the document's "qzbridgeready" event has fired.
#include <QStringList>

#include <cstdint>
#include <functional>

#include "qzui/HtmlView.h"

class QWebEngineView;

namespace qzui {

class CJSInteractiveHtmlView;

// The object a page reaches as window.external; this class offers no methods of its own,
// and a page's deleteLater does not free it.
class CJSExternal : public CPageObject {
    Q_OBJECT
public:
    explicit CJSExternal(CJSInteractiveHtmlView* view);
    CJSInteractiveHtmlView* View() const { return m_view; }

private:
    CJSInteractiveHtmlView* m_view;
};

class CJSInteractiveHtmlView : public CHtmlView {
    Q_OBJECT
public:
    enum CONTEXT_MENU_MODE : int32_t { NoContextMenu = 0, DefaultMenu = 1, TextSelectionOnly = 2, CustomMenu = 3 };
    // The browser's menu kinds and the answers of the context-menu decision: host-handled
    // (S_OK, nothing shown) or not handled (S_FALSE, the browser's own menu).
    static constexpr uint32_t CONTEXT_MENU_DEFAULT = 0;
    static constexpr uint32_t CONTEXT_MENU_CONTROL = 2;
    static constexpr uint32_t CONTEXT_MENU_TEXTSELECT = 4;
    static constexpr long S_OK = 0;
    static constexpr long S_FALSE = 1;

    explicit CJSInteractiveHtmlView(QWidget* parent = nullptr);
    ~CJSInteractiveHtmlView() override;

    // When true the view deletes itself once it is closed; otherwise its owner deletes it.
    bool m_bAutoDelete = false;

    void SetContextMenuMode(CONTEXT_MENU_MODE mode) { m_contextMenuMode = mode; }
    CONTEXT_MENU_MODE GetContextMenuMode() const { return m_contextMenuMode; }
    void SetHostInfoFlag(uint32_t flag) { m_hostInfoFlag = flag; }
    uint32_t GetHostInfoFlag() const { return m_hostInfoFlag; }
    void SetHasVsroll(bool) {}

    // True once a page has finished loading (until the next navigation starts).
    bool JScriptOK() const;

    // Calls the page function named function with the texts of params (JSON-encoded, in
    // order). The waiting form runs the event loop for at most timeoutMs; it returns false,
    // leaving result untouched, without a page, without a function of that name, on a
    // script error or on time-out. result may be null.
    bool CallJScript(const QString& function, const QStringList& params, QVariant* result,
                     int timeoutMs = kDefaultWaitMs);
    bool CallJScript(const QString& function, QVariant* result);
    bool CallJScript(const QString& function, const QString& p1, QVariant* result);
    bool CallJScript(const QString& function, const QString& p1, const QString& p2, QVariant* result);
    bool CallJScript(const QString& function, const QString& p1, const QString& p2, const QString& p3,
                     QVariant* result);
    // The same without waiting: false at once without a page; otherwise callback later gets
    // whether the call succeeded and its value.
    using JScriptCallback = std::function<void(bool ok, const QVariant& result)>;
    bool CallJScriptAsync(const QString& function, const QStringList& params, JScriptCallback callback);

    // The script of one call: calls the function when it exists and answers
    // {ok: bool, v: value}; names and arguments enter as JSON literals.
    static QString BuildCallScript(const QString& function, const QStringList& params);

    // The system's text for an error code; "FormatMessage Netive Error" when it has none.
    static QString GetSystemErrorMessage(uint32_t code);

    // The context-menu decision: S_OK (nothing shown) or S_FALSE (the browser's menu);
    // custom answers for mode 3 outside a selection.
    static long ContextMenuResult(int32_t mode, uint32_t kind, const std::function<long()>& custom);

    // The bridge object; the view owns it. Set before the first navigation.
    CJSExternal* External() const { return m_external.data(); }
    void SetExternal(CJSExternal* external);

protected:
    // Mode 3 outside a selection: S_OK shows nothing (this class); derived views show their
    // own menu here.
    virtual long OnShowCustomContextMenu(const QPoint& pos, uint32_t kind);
    // The decision for a right click of that kind.
    virtual long OnShowContextMenu(uint32_t kind, const QPoint& pos);

    void OnContextMenu(const QPoint& pos) override;
    void OnDocumentComplete(const QUrl& url, bool ok) override;
    CPageObject* BridgeObject() override { return m_external.data(); }
    void closeEvent(QCloseEvent* e) override;

private:
    CONTEXT_MENU_MODE m_contextMenuMode = DefaultMenu;
    uint32_t m_hostInfoFlag = 0x40004;
    QPointer<CJSExternal> m_external;
    bool m_documentOk = false;
};

}  // namespace qzui
