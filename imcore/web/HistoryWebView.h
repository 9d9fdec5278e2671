#pragma once
// The history window's server page over the scriptable HTML view: no context menu, and the
// page's external.ClickButton() calls the method the window installed.
#include <QHash>
#include <QPointer>

#include "WebMsgHtml.h"
#include "qzui/JSInteractiveHtmlView.h"

namespace talkhub::history {

class CHistoryWebView;

// window.external of the server page.
class CHistoryExternal : public qzui::CJSExternal {
    Q_OBJECT
public:
    explicit CHistoryExternal(CHistoryWebView* view);

public slots:
    void ClickButton();

private:
    CHistoryWebView* m_owner;
};

class CHistoryWebView : public IHistoryWebView {
public:
    explicit CHistoryWebView(QWidget* parent);
    ~CHistoryWebView() override;

    QWidget* Widget() override { return m_view; }
    void Navigate2(const QString& url) override;
    void CopySelection() override;
    void AddScriptMethod(const QString& method, std::function<void()> call) override;

    // Runs the installed method of that name; false when there is none.
    bool Call(const QString& method);
    qzui::CJSInteractiveHtmlView* View() const { return m_view; }

private:
    // Goes with this object (or earlier, with its parent widget): its bridge points here.
    QPointer<qzui::CJSInteractiveHtmlView> m_view;
    QHash<QString, std::function<void()>> m_methods;
};

// The factory the module installs at its start.
std::unique_ptr<IHistoryWebView> MakeHistoryWebView(QWidget* parent);

}  // namespace talkhub::history
