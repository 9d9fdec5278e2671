#pragma once
// What the program's page commands need of a web view, without the web engine: every HTML
// view is a page document. The hook adds the program's page commands (save the page into
// the library, ...) to a view's context menu.
#include <QString>
#include <QUrl>

#include <functional>

class QMenu;
class QWidget;

namespace qzui {

class IPageDocument {
public:
    virtual ~IPageDocument();
    // The shown document's address and title (empty before the first navigation).
    virtual QUrl PageUrl() const = 0;
    virtual QString PageTitle() const = 0;
    virtual bool PageHasSelection() const = 0;
    // The selected content's markup, waiting at most timeoutMs; false without a page or on
    // time-out.
    virtual bool PageSelectionHtml(QString* html, int timeoutMs) = 0;
};

// Called before a web view's context menu shows, with the view; views whose browser menu is
// shielded show only what the hook adds, and no menu when it adds nothing.
using PageMenuHook = std::function<void(QMenu& menu, QWidget& view, IPageDocument& page)>;
void SetPageMenuHook(PageMenuHook hook);
const PageMenuHook& GetPageMenuHook();

// The page document a widget is, or null.
IPageDocument* PageDocumentOf(QWidget* widget);

}  // namespace qzui
