/*
 * Shows the web history page and gives it a copy menu of its own. The page's script calls
 * ClickRButton on the external object, which passes the call to ShowMenu of its view.
 * WebHistoryPane fits that view to the interface the chat log uses.
 */
#include "WebHistoryView.h"

#include <QCursor>
#include <QMenu>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "ChatmsgLib.h"

CWebHistoryExternal::CWebHistoryExternal(CWebHistoryView* view) : qzui::CJSExternal(view), m_owner(view) {}

void CWebHistoryExternal::ClickRButton() { m_owner->ShowMenu(); }

CWebHistoryView::CWebHistoryView(QWidget* parent) : CJSInteractiveHtmlView(parent) {
    SetContextMenuMode(NoContextMenu);
    SetExternal(new CWebHistoryExternal(this));
}

CWebHistoryView::~CWebHistoryView() = default;

void CWebHistoryView::ShowMenu() {
    ++m_menus;
    QMenu menu(this);
    menu.addAction(chatmsg::LangText("history.menu.copy"))->setData(ID_COPY);
    const int chosen = chatmsg::TrackMenu(m_tracker, menu, QCursor::pos());
    // The browser copies its own selection; without a browser the choice does nothing and is not
    // logged.
    if (chosen == ID_COPY) {
        if (QWebEngineView* browser = Browser()) browser->page()->triggerAction(QWebEnginePage::Copy);
        return;
    }
    ChatLog().error("error menu!");
}

namespace {

// Holds a plain pointer, so destroying this wrapper leaves the view to its parent widget.
class WebHistoryPane : public IWebHistoryView {
public:
    explicit WebHistoryPane(QWidget* parent) : m_view(new CWebHistoryView(parent)) {}
    QWidget* Widget() override { return m_view; }
    void SetNoVScroll(bool none) override { m_view->SetHasVsroll(!none); }
    void Navigate(const QString& url) override { m_view->Navigate2(url); }

private:
    CWebHistoryView* m_view;  // a child of the pane's parent
};

}  // namespace

namespace chatmsg {
std::unique_ptr<IWebHistoryView> MakeWebHistoryView(QWidget* parent) {
    return std::make_unique<WebHistoryPane>(parent);
}
}  // namespace chatmsg
