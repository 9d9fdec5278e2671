/*
 * Wraps a browser view from an installable factory and gives its page a copy menu. Create takes
 * the factory and hands the view it makes to CWebMsgHtml, which registers ClickButton as a script
 * method. The factory must therefore be installed before Create is called.
 */
#include "WebMsgHtml.h"

#include <QCursor>
#include <QMenu>
#include <QWidget>

#include <mutex>

#include "ImLang.h"
#include "qzbase/AppLog.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::history {

namespace {
std::mutex g_factoryLock;
HistoryWebViewFactory g_factory;
}  // namespace

void SetHistoryWebViewFactory(HistoryWebViewFactory factory) {
    std::lock_guard<std::mutex> g(g_factoryLock);
    g_factory = std::move(factory);
}

HistoryWebViewFactory HistoryWebViewFactoryInstalled() {
    std::lock_guard<std::mutex> g(g_factoryLock);
    // Returns a copy, so Create runs the factory after the lock is released, and a factory that
    // calls back into these functions does not deadlock.
    return g_factory;
}

std::unique_ptr<CWebMsgHtml> CWebMsgHtml::Create(QWidget* parent) {
    const HistoryWebViewFactory factory = HistoryWebViewFactoryInstalled();
    std::unique_ptr<IHistoryWebView> view = factory ? factory(parent) : nullptr;
    // The constructor uses the widget unchecked, so a view without one is dropped here.
    if (!view || !view->Widget()) return nullptr;
    return std::make_unique<CWebMsgHtml>(std::move(view));
}

CWebMsgHtml::CWebMsgHtml(std::unique_ptr<IHistoryWebView> view) : m_view(std::move(view)) {
    // Context-menu mode 0: the page shows no menu of its own.
    m_view->Widget()->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->Widget()->setObjectName(QStringLiteral("2"));
    // The callback keeps this pointer, so the object must not be moved while the view can call it.
    m_view->AddScriptMethod(QStringLiteral("ClickButton"), [this] { ClickButton(); });
    m_tracker = [](QMenu& menu, QPoint at) {
        const QAction* a = menu.exec(at);
        // Dismissing the menu gives 0, which ClickButton logs as an error just like an unknown
        // entry.
        return a ? a->data().toInt() : 0;
    };
}

void CWebMsgHtml::Navigate2(const QString& url) {
    m_address = url;
    m_view->Navigate2(url);
}

void CWebMsgHtml::ClickButton() {
    QMenu menu(m_view->Widget());
    menu.addAction(LangText("history.menu.copy"))->setData(ID_COPY);
    const int chosen = m_tracker ? m_tracker(menu, QCursor::pos()) : 0;
    if (chosen == ID_COPY)
        m_view->CopySelection();
    else
        TalkhubLog().error("error menu!");
}

}  // namespace talkhub::history
