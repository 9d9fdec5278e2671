#pragma once
// The chat log's web history page: a scriptable HTML view without the browser's context
// menu; the page asks for the view's one-item menu through external.ClickRButton().
#include <functional>
#include <memory>

#include "DlgChatLog.h"
#include "qzui/JSInteractiveHtmlView.h"

class QMenu;
class CWebHistoryView;

// window.external of the history page.
class CWebHistoryExternal : public qzui::CJSExternal {
    Q_OBJECT
public:
    explicit CWebHistoryExternal(CWebHistoryView* view);

public slots:
    void ClickRButton();

private:
    CWebHistoryView* m_owner;
};

class CWebHistoryView : public qzui::CJSInteractiveHtmlView {
    Q_OBJECT
public:
    static constexpr int ID_COPY = 1014;
    explicit CWebHistoryView(QWidget* parent = nullptr);
    ~CWebHistoryView() override;

    // The menu at the cursor: 1014 copies the page's selection; anything else is logged.
    void ShowMenu();
    // Answers the menu in place of the user (tests); null runs it.
    void SetMenuTracker(std::function<int(QMenu*, QPoint)> tracker) { m_tracker = std::move(tracker); }
    int MenusShown() const { return m_menus; }

private:
    std::function<int(QMenu*, QPoint)> m_tracker;
    int m_menus = 0;
};

namespace chatmsg {
// The chat log's web view over CWebHistoryView.
std::unique_ptr<IWebHistoryView> MakeWebHistoryView(QWidget* parent);
}  // namespace chatmsg
