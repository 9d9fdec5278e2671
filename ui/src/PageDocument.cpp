/*
 * Keeps one process-wide page menu hook and finds a widget's page interface by a run-time cast.
 */
#include "qzui/PageDocument.h"

#include <QWidget>

namespace qzui {

IPageDocument::~IPageDocument() = default;

namespace {
// Never deleted, so it outlasts static destructors.
PageMenuHook& Hook() {
    static PageMenuHook* hook = new PageMenuHook;
    return *hook;
}
}  // namespace

void SetPageMenuHook(PageMenuHook hook) { Hook() = std::move(hook); }

const PageMenuHook& GetPageMenuHook() { return Hook(); }

IPageDocument* PageDocumentOf(QWidget* widget) { return dynamic_cast<IPageDocument*>(widget); }

}  // namespace qzui
