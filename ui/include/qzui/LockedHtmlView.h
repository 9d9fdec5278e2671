#pragma once
// An HTML view locked down for use inside the client: the browser's own shortcuts (help,
// function keys, new window, print, favourites, history navigation) and, by default, the
// right mouse button never reach the page, and back/forward navigations are refused. The
// page's elements are read and written through script calls. Element event sinks, data
// exchange and control properties have no counterpart in a web page and are not offered.
#include <QVariant>

#include "qzui/HtmlView.h"

class QKeyEvent;

namespace qzui {

class CDHtmlViewSpec : public CHtmlView {
    Q_OBJECT
public:
    explicit CDHtmlViewSpec(QWidget* parent = nullptr);
    ~CDHtmlViewSpec() override;

    void Initialize() {}
    void BshieldRButton(bool shield) { m_shieldRButton = shield; }
    bool IsRButtonShielded() const { return m_shieldRButton; }

    // Opens relative, a file beside the program; false (nothing opened) for an empty path or
    // one that leads out of the program folder.
    bool GotoUrl(const QString& relative);

    // The key filter: true when the key event is swallowed (Escape, Help, F1 to F12;
    // Ctrl+N, Ctrl+P, Ctrl+D; Alt+Left, Alt+Right). Only key events are looked at.
    static bool SwallowsKey(const QKeyEvent& e);
    // The whole filter of one event reaching the page's widget.
    static bool SwallowsEvent(const QEvent& e, bool shieldRButton);

    // Element access by id, waiting at most kDefaultWaitMs; false without a page or without
    // an element of that id (out values untouched).
    bool GetElementText(const QString& id, QString* text);
    bool SetElementText(const QString& id, const QString& text);
    bool GetElementHtml(const QString& id, QString* html);
    bool SetElementHtml(const QString& id, const QString& html);
    bool GetElementProperty(const QString& id, const QString& name, QVariant* value);
    bool SetElementProperty(const QString& id, const QString& name, const QVariant& value);
    bool SetFocusToElement(const QString& id);

protected:
    void OnBrowserCreated(QWebEngineView* view) override;
    bool OnBeforeNavigate2(const QUrl& url, int type, bool isMainFrame) override;
    void OnContextMenu(const QPoint& pos) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // One element operation: op is "get" or "set", what is "text", "html", "prop" or
    // "focus"; the answer's value goes to out.
    bool ElementCall(const QString& op, const QString& what, const QString& id, const QString& name,
                     const QVariant& value, QVariant* out);
    void Watch(QObject* child);

    bool m_shieldRButton = true;
};

}  // namespace qzui
