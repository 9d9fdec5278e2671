/*
 * Calls script functions in the loaded page and decides which context menu a right click brings
 * up. The blocking and the asynchronous calls share one script wrapper, which answers with an
 * object holding "ok" and the return value "v", and both refuse to run until a document has loaded
 * successfully. A menu request is first classified by what lies under it and then judged by the
 * menu mode; S_FALSE lets the browser's menu appear and S_OK keeps it away.
 */
#include "qzui/JSInteractiveHtmlView.h"

#include <QCloseEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineView>

#include <cstring>

#include "UiLog.h"

namespace qzui {

CJSExternal::CJSExternal(CJSInteractiveHtmlView* view) : CPageObject(view), m_view(view) {}

CJSInteractiveHtmlView::CJSInteractiveHtmlView(QWidget* parent) : CHtmlView(parent), m_external(new CJSExternal(this)) {}

CJSInteractiveHtmlView::~CJSInteractiveHtmlView() = default;

// Takes ownership of external in every case but null or the object already set. Once a browser
// exists the new object is deleted at once, so the caller must not use the pointer after a late
// call.
void CJSInteractiveHtmlView::SetExternal(CJSExternal* external) {
    if (!external || external == m_external) return;
    if (HasBrowser()) {
        detail::UiLog().error("CJSInteractiveHtmlView: the bridge object is set before the first navigation");
        delete external;
        return;
    }
    delete m_external.data();
    m_external = external;
    m_external->setParent(this);
}

bool CJSInteractiveHtmlView::JScriptOK() const { return HasBrowser() && IsLoaded() && m_documentOk; }

// Builds a self-contained expression that never throws out to the caller: a missing function and
// an exception inside it both answer {ok:false}.
QString CJSInteractiveHtmlView::BuildCallScript(const QString& function, const QStringList& params) {
    // JSON encoding quotes and escapes the text, so quotes or line breaks in it cannot end the
    // script early. "show" with the parameters a and b becomes n=["show"][0] and
    // f.apply(window,["a","b"]); the page function receives strings only.
    const QString name = QString::fromUtf8(QJsonDocument(QJsonArray{function}).toJson(QJsonDocument::Compact));
    // Both values enter the template through one arg() call, so a "%2" inside the function name is
    // not taken for a placeholder.
    const QString args = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(params)).toJson(QJsonDocument::Compact));
    // name is a one-element array literal; the function is looked up on the page's window.
    return QStringLiteral(
               "(function(){var n=%1[0];var f=window[n];"
               "if(typeof f!=='function')return {ok:false};"
               "try{var v=f.apply(window,%2);return {ok:true,v:v};}catch(e){return {ok:false};}})()")
        .arg(name, args);
}

// Waits for the page's answer. False covers a page that is not ready, a failed wait, a missing
// function and one that threw; result is written only on success.
bool CJSInteractiveHtmlView::CallJScript(const QString& function, const QStringList& params, QVariant* result,
                                         int timeoutMs) {
    if (!JScriptOK()) return false;
    QVariant answer;
    if (!RunScriptWait(BuildCallScript(function, params), &answer, timeoutMs)) return false;
    const QVariantMap map = answer.toMap();
    if (!map.value(QStringLiteral("ok")).toBool()) return false;
    if (result) *result = map.value(QStringLiteral("v"));
    return true;
}

bool CJSInteractiveHtmlView::CallJScript(const QString& function, QVariant* result) {
    return CallJScript(function, QStringList{}, result);
}
bool CJSInteractiveHtmlView::CallJScript(const QString& function, const QString& p1, QVariant* result) {
    return CallJScript(function, QStringList{p1}, result);
}
bool CJSInteractiveHtmlView::CallJScript(const QString& function, const QString& p1, const QString& p2,
                                         QVariant* result) {
    return CallJScript(function, QStringList{p1, p2}, result);
}
bool CJSInteractiveHtmlView::CallJScript(const QString& function, const QString& p1, const QString& p2,
                                         const QString& p3, QVariant* result) {
    return CallJScript(function, QStringList{p1, p2, p3}, result);
}

// When the page is not ready this returns false and the callback is not called. Otherwise a
// missing or throwing function reaches the callback as false with an empty QVariant.
bool CJSInteractiveHtmlView::CallJScriptAsync(const QString& function, const QStringList& params,
                                              JScriptCallback callback) {
    if (!JScriptOK()) return false;
    return RunScript(BuildCallScript(function, params), [callback = std::move(callback)](const QVariant& v) {
        if (!callback) return;
        const QVariantMap map = v.toMap();
        const bool ok = map.value(QStringLiteral("ok")).toBool();
        callback(ok, ok ? map.value(QStringLiteral("v")) : QVariant());
    });
}

QString CJSInteractiveHtmlView::GetSystemErrorMessage(uint32_t code) {
    char buffer[256] = {};
    // This form of strerror_r returns a pointer that may lead to a static string instead of
    // buffer, so only the returned pointer may be read.
    const char* text = strerror_r(int(code), buffer, sizeof buffer);
    const QString s = text ? QString::fromLocal8Bit(text) : QString();
    if (s.isEmpty() || s.startsWith(QLatin1String("Unknown error"))) return QStringLiteral("FormatMessage Netive Error");
    return s;
}

// custom runs only in CustomMenu mode and not over selected text, which keeps the browser's menu
// there. In TextSelectionOnly mode an edit field gives S_FALSE and plain page area S_OK. An
// unknown mode falls back to the browser's menu.
long CJSInteractiveHtmlView::ContextMenuResult(int32_t mode, uint32_t kind, const std::function<long()>& custom) {
    switch (mode) {
    case NoContextMenu:
        return S_OK;
    case TextSelectionOnly:
        return (kind == CONTEXT_MENU_TEXTSELECT || kind == CONTEXT_MENU_CONTROL) ? S_FALSE : S_OK;
    case CustomMenu:
        if (kind == CONTEXT_MENU_TEXTSELECT) return S_FALSE;
        return custom ? custom() : S_OK;
    default:
        return S_FALSE;
    }
}

long CJSInteractiveHtmlView::OnShowCustomContextMenu(const QPoint&, uint32_t) { return S_OK; }

long CJSInteractiveHtmlView::OnShowContextMenu(uint32_t kind, const QPoint& pos) {
    // The lambda holds pos by reference, which works because ContextMenuResult calls it before
    // returning and does not store it.
    return ContextMenuResult(m_contextMenuMode, kind, [this, &pos, kind] { return OnShowCustomContextMenu(pos, kind); });
}

void CJSInteractiveHtmlView::OnContextMenu(const QPoint& pos) {
    uint32_t kind = CONTEXT_MENU_DEFAULT;
    if (QWebEngineView* view = Browser()) {
        if (const QWebEngineContextMenuRequest* r = view->lastContextMenuRequest()) {
            // Selected text is tested first, so a selection inside an edit field counts as text
            // and not as a control.
            if (!r->selectedText().isEmpty())
                kind = CONTEXT_MENU_TEXTSELECT;
            else if (r->isContentEditable())
                kind = CONTEXT_MENU_CONTROL;
        }
    }
    if (OnShowContextMenu(kind, pos) == S_FALSE) ShowBrowserContextMenu(pos);
}

void CJSInteractiveHtmlView::OnDocumentComplete(const QUrl& url, bool ok) {
    CHtmlView::OnDocumentComplete(url, ok);
    // JScriptOK reads this flag, so a failed load blocks script calls until a later document
    // succeeds.
    m_documentOk = ok;
    if (!ok) detail::UiLog().info("CJSInteractiveHtmlView: the page gave no document");
}

void CJSInteractiveHtmlView::closeEvent(QCloseEvent* e) {
    CHtmlView::closeEvent(e);
    // Deletion is deferred because the view is still inside its own event handler. A close that
    // was refused leaves the view alive, and with m_bAutoDelete set the view must have been
    // created with new.
    if (m_bAutoDelete && e->isAccepted()) deleteLater();
}

}  // namespace qzui
