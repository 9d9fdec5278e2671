/*
 * Wraps a scriptable HTML view for the history window and routes the page's ClickButton() through
 * a table of callbacks kept by name.
 */
#include "HistoryWebView.h"

#include <QWebEnginePage>
#include <QWebEngineView>

namespace talkhub::history {

CHistoryExternal::CHistoryExternal(CHistoryWebView* view) : qzui::CJSExternal(view->View()), m_owner(view) {}

void CHistoryExternal::ClickButton() { m_owner->Call(QStringLiteral("ClickButton")); }

CHistoryWebView::CHistoryWebView(QWidget* parent)
    : m_view(new qzui::CJSInteractiveHtmlView(parent)) {
    m_view->SetContextMenuMode(qzui::CJSInteractiveHtmlView::NoContextMenu);
    // The bridge's constructor reads View(), so m_view has to exist by now.
    m_view->SetExternal(new CHistoryExternal(this));
}

// If the parent widget has already deleted the view, the QPointer is null and the delete does
// nothing.
CHistoryWebView::~CHistoryWebView() { delete m_view.data(); }

void CHistoryWebView::Navigate2(const QString& url) { m_view->Navigate2(url); }

void CHistoryWebView::CopySelection() {
    if (QWebEngineView* browser = m_view->Browser()) browser->page()->triggerAction(QWebEnginePage::Copy);
}

void CHistoryWebView::AddScriptMethod(const QString& method, std::function<void()> call) {
    m_methods.insert(method, std::move(call));
}

bool CHistoryWebView::Call(const QString& method) {
    const auto it = m_methods.constFind(method);
    // An empty function counts as missing, because calling one would throw std::bad_function_call.
    if (it == m_methods.constEnd() || !*it) return false;
    const std::function<void()> call = *it;  // the call may replace the table
    call();
    return true;
}

std::unique_ptr<IHistoryWebView> MakeHistoryWebView(QWidget* parent) {
    return std::make_unique<CHistoryWebView>(parent);
}

}  // namespace talkhub::history
