/*
 * Shows pages in a browser view with certain keys, right clicks and history navigation blocked,
 * and reads or changes page elements by their id. Blocking is done by an event filter on the
 * browser widget and its child widgets, because input can go to a child instead of the view. The
 * element methods all pass through ElementCall, which runs one script in the loaded page and waits
 * for its answer. Local pages are opened relative to the program folder and may not leave it.
 */
#include "qzui/LockedHtmlView.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "UiLog.h"
#include "qzbase/QZPath.h"

namespace qzui {

CDHtmlViewSpec::CDHtmlViewSpec(QWidget* parent) : CHtmlView(parent) {}
CDHtmlViewSpec::~CDHtmlViewSpec() = default;

// Modifiers are tested as bits, so Ctrl+Shift+N is swallowed like Ctrl+N. Escape, Help and F1 to
// F12 are swallowed with any modifier.
bool CDHtmlViewSpec::SwallowsKey(const QKeyEvent& e) {
    const int key = e.key();
    if (key == Qt::Key_Escape || key == Qt::Key_Help || (key >= Qt::Key_F1 && key <= Qt::Key_F12)) {
        detail::UiLog().debug("Function key ignored");
        return true;
    }
    const Qt::KeyboardModifiers mods = e.modifiers();
    if (mods & Qt::ControlModifier) {
        if (key == Qt::Key_N || key == Qt::Key_P || key == Qt::Key_D) {
            // The cast prints the letter because Qt's codes for the letter keys equal the ASCII
            // capitals.
            detail::UiLog().debug("Ctrl-%c ignored", char(key));
            return true;
        }
    }
    if (mods & Qt::AltModifier) {
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            detail::UiLog().debug(key == Qt::Key_Left ? "Atl-Left ignored" : "Atl-Right ignored");
            return true;
        }
    }
    return false;
}

// Keys are judged regardless of the shield; the right button and the context menu are blocked only
// with shieldRButton. Presses and releases are treated alike, so the page does not see half of a
// blocked pair.
bool CDHtmlViewSpec::SwallowsEvent(const QEvent& e, bool shieldRButton) {
    switch (e.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return SwallowsKey(static_cast<const QKeyEvent&>(e));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return shieldRButton && static_cast<const QMouseEvent&>(e).button() == Qt::RightButton;
    case QEvent::ContextMenu:
        return shieldRButton;
    default:
        return false;
    }
}

// Installing the filter again on the same object does not make it run twice, since Qt moves an
// existing filter instead of adding another.
void CDHtmlViewSpec::Watch(QObject* child) {
    if (child && child->isWidgetType()) child->installEventFilter(this);
}

void CDHtmlViewSpec::OnBrowserCreated(QWebEngineView* view) {
    CHtmlView::OnBrowserCreated(view);
    // The page's widget (the view's focus proxy) is made later; every child is watched.
    view->installEventFilter(this);
    for (QObject* child : view->children()) Watch(child);
}

bool CDHtmlViewSpec::eventFilter(QObject* watched, QEvent* e) {
    // ChildAdded can arrive while the child is still being constructed, so the child is used as a
    // plain QObject here.
    if (e->type() == QEvent::ChildAdded && watched == Browser()) Watch(static_cast<QChildEvent*>(e)->child());
    // The shielded page gets no browser menu; the program's page commands still show.
    if (e->type() == QEvent::ContextMenu && m_shieldRButton) {
        ShowPageMenu(static_cast<QContextMenuEvent*>(e)->globalPos());
        return true;
    }
    // The shielded context menu has to be handled before this call, which would swallow it without
    // showing the page menu.
    if (SwallowsEvent(*e, m_shieldRButton)) return true;
    return CHtmlView::eventFilter(watched, e);
}

void CDHtmlViewSpec::OnContextMenu(const QPoint& pos) {
    // With the shield on, eventFilter has already shown the page menu, so a second menu must not
    // open.
    if (!m_shieldRButton) CHtmlView::OnContextMenu(pos);
}

bool CDHtmlViewSpec::OnBeforeNavigate2(const QUrl& url, int type, bool isMainFrame) {
    if (type == QWebEnginePage::NavigationTypeBackForward) {
        detail::UiLog().debug("CDHtmlViewSpec: history navigation refused");
        return false;
    }
    return CHtmlView::OnBeforeNavigate2(url, type, isMainFrame);
}

bool CDHtmlViewSpec::GotoUrl(const QString& relative) {
    if (relative.isEmpty()) return false;
    // cleanPath removes the trailing slash and resolves "..". With the base "/opt/app",
    // "web/../a.html" becomes "/opt/app/a.html" and passes, while "../x" becomes "/opt/x" and is
    // refused. The slash added in the comparison also keeps out "/opt/app2". True means that
    // navigation was started, not that the page loaded.
    const QString base = QDir::cleanPath(QString::fromStdU16String(QZ_Base::GetAppPath()));
    const QString path = QDir::cleanPath(base + u'/' + relative);
    if (QDir::isAbsolutePath(relative) || !(path.startsWith(base + u'/'))) {
        detail::UiLog().error("CDHtmlViewSpec::GotoUrl: a path outside the program folder refused");
        return false;
    }
    Navigate(QUrl::fromLocalFile(path));
    return true;
}

// op is "get" or "set"; what is "text", "html", "prop" or "focus". name matters only for "prop"
// and value only for "set". Fails when no page is loaded or no element has the id, and then leaves
// out untouched.
bool CDHtmlViewSpec::ElementCall(const QString& op, const QString& what, const QString& id, const QString& name,
                                 const QVariant& value, QVariant* out) {
    if (!HasBrowser() || !IsLoaded()) return false;
    // The script reads these by position as a[0] to a[4]. SetElementProperty("box", "disabled",
    // true) sends ["set","prop","box","disabled",true] and so runs e["disabled"]=true. An unset
    // value is sent as null.
    const QJsonArray args{op, what, id, name, QJsonValue::fromVariant(value)};
    const QString script =
        QStringLiteral(
            "(function(a){var e=document.getElementById(a[2]);if(!e)return {ok:false};"
            "if(a[1]==='focus'){e.focus();return {ok:true};}"
            "if(a[0]==='get'){var v=a[1]==='text'?e.innerText:a[1]==='html'?e.innerHTML:e[a[3]];"
            "return {ok:true,v:v};}"
            "if(a[1]==='text')e.innerText=a[4];else if(a[1]==='html')e.innerHTML=a[4];else e[a[3]]=a[4];"
            "return {ok:true};})(%1)")
            .arg(QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact)));
    QVariant answer;
    if (!RunScriptWait(script, &answer)) return false;
    const QVariantMap map = answer.toMap();
    if (!map.value(QStringLiteral("ok")).toBool()) return false;
    if (out) *out = map.value(QStringLiteral("v"));
    return true;
}

// The answer goes through a local QVariant, so text keeps its old content on failure. A null text
// just tests whether the element can be read.
bool CDHtmlViewSpec::GetElementText(const QString& id, QString* text) {
    QVariant v;
    if (!ElementCall(QStringLiteral("get"), QStringLiteral("text"), id, {}, {}, &v)) return false;
    if (text) *text = v.toString();
    return true;
}
bool CDHtmlViewSpec::SetElementText(const QString& id, const QString& text) {
    return ElementCall(QStringLiteral("set"), QStringLiteral("text"), id, {}, text, nullptr);
}
bool CDHtmlViewSpec::GetElementHtml(const QString& id, QString* html) {
    QVariant v;
    if (!ElementCall(QStringLiteral("get"), QStringLiteral("html"), id, {}, {}, &v)) return false;
    if (html) *html = v.toString();
    return true;
}
bool CDHtmlViewSpec::SetElementHtml(const QString& id, const QString& html) {
    return ElementCall(QStringLiteral("set"), QStringLiteral("html"), id, {}, html, nullptr);
}
bool CDHtmlViewSpec::GetElementProperty(const QString& id, const QString& name, QVariant* value) {
    return ElementCall(QStringLiteral("get"), QStringLiteral("prop"), id, name, {}, value);
}
bool CDHtmlViewSpec::SetElementProperty(const QString& id, const QString& name, const QVariant& value) {
    return ElementCall(QStringLiteral("set"), QStringLiteral("prop"), id, name, value, nullptr);
}
bool CDHtmlViewSpec::SetFocusToElement(const QString& id) {
    // The script checks for "focus" before it looks at the operation, so "set" has no effect here.
    return ElementCall(QStringLiteral("set"), QStringLiteral("focus"), id, {}, {}, nullptr);
}

}  // namespace qzui
