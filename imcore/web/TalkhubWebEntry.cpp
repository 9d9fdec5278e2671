// The table through which the module reaches its web views.
#include <QUrl>

#include "HistoryWebView.h"
#include "SnsHtmlCard.h"
#include "TalkhubWebLog.h"
#include "TalkhubWebParts.h"
#include "WebQZPhone.h"
#include "qzui/HtmlCtrlEx.h"

namespace talkhub {

// The log object is created on the first call and never deleted, so it stays usable while other
// statics are destroyed at exit.
CAppLog& web::Log() {
    static CAppLog* log = [] {
        auto* l = new CAppLog;
        l->inilog("talkhub");
        return l;
    }();
    return *log;
}

namespace {

// Entries are matched to the fields of WebParts by position, so a field added or moved there must
// be added or moved here too. The lambdas capture nothing, which is what lets them convert to
// plain function pointers.
const WebParts kParts = {
    &history::MakeHistoryWebView,
    [](QWidget* parent, QObject* receiver) -> QWidget* {
        auto* ctrl = new qzui::CHtmlCtrlEx(parent);
        ctrl->SetGetMsgWnd(receiver);
        return ctrl;
    },
    [](IImEngine& engine, QWidget* parent) -> QWidget* { return new history::CSnsHtmlCard(engine, parent); },
    [](CQZPhoneNotify& notify, QWidget* parent) -> QWidget* { return new CWebQZPhone(notify, parent); },
    [](QWidget* view, const QUrl& url) {
        // The cast gives null for a null view or another class, and the call then does nothing.
        if (auto* html = qobject_cast<qzui::CHtmlView*>(view)) html->Navigate(url);
    },
    [](QWidget* view, const QString& function, const QStringList& params) {
        auto* page = qobject_cast<qzui::CJSInteractiveHtmlView*>(view);
        return page && page->CallJScriptAsync(function, params, {});
    },
    [](QWidget* view, const QString& function, const QStringList& params, QVariant* result) {
        auto* page = qobject_cast<qzui::CJSInteractiveHtmlView*>(view);
        return page && page->CallJScript(function, params, result);
    },
};

}  // namespace
}  // namespace talkhub

// C linkage keeps the symbol name unmangled for a lookup by name. The returned table is static, so
// callers must not free it.
extern "C" __attribute__((visibility("default"))) const talkhub::WebParts* talkhub_WebParts() { return &talkhub::kParts; }
