#pragma once
// The server page of the history window: the company portal's copy of a conversation in an
// embedded browser. The browser comes from the installed factory (none installed: the
// window has no server page); the page's script reaches one method, ClickButton, which
// shows a one-entry copy menu. UI thread only.
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

namespace talkhub::history {

// What the server page needs of a scriptable browser view.
class IHistoryWebView {
public:
    virtual ~IHistoryWebView() = default;
    virtual QWidget* Widget() = 0;
    virtual void Navigate2(const QString& url) = 0;
    // Copies the page's selection to the clipboard.
    virtual void CopySelection() = 0;
    // The page's script reaches method through the browser's external object.
    virtual void AddScriptMethod(const QString& method, std::function<void()> call) = 0;
};
using HistoryWebViewFactory = std::function<std::unique_ptr<IHistoryWebView>(QWidget* parent)>;
// Installed once where the browser control is available.
void SetHistoryWebViewFactory(HistoryWebViewFactory factory);
HistoryWebViewFactory HistoryWebViewFactoryInstalled();

class CWebMsgHtml {
public:
    static constexpr int ID_COPY = 1014;
    using MenuTracker = std::function<int(QMenu& menu, QPoint global)>;

    // Null when no factory is installed or it makes no view.
    static std::unique_ptr<CWebMsgHtml> Create(QWidget* parent);
    explicit CWebMsgHtml(std::unique_ptr<IHistoryWebView> view);

    QWidget* Widget() { return m_view->Widget(); }
    void Navigate2(const QString& url);
    const QString& Address() const { return m_address; }
    // Called by the page's script: the copy menu at the cursor; anything but copy is logged.
    void ClickButton();
    void SetMenuTracker(MenuTracker t) { m_tracker = std::move(t); }

private:
    std::unique_ptr<IHistoryWebView> m_view;
    MenuTracker m_tracker;
    QString m_address;
};

}  // namespace talkhub::history
