// The table through which the main window reaches its web windows.
#include "qzmain/WebPanel.h"
#include "qzmain/WebParts.h"
#include "qzmain/WebWindows.h"

namespace qzmain {
namespace {

// The entries are matched to the fields of WebParts by position, so their order and signatures
// must follow that struct.
const WebParts kParts = {
    [](QWidget* mainWindow, IQZApp* host, IWebPanel** panel) -> QWidget* {
        auto* made = new CWebPanel(mainWindow, host);
        if (panel) *panel = made;
        return made;
    },
    [](QWidget* webPanel) {
        // qobject_cast gives null for a null pointer or a widget of another class, so such a call
        // does nothing; the other casts below work alike.
        if (auto* panel = qobject_cast<CWebPanel*>(webPanel)) panel->ChangeSkin();
    },
    [](QWidget* mainWindow, IQZApp* host) -> QWidget* {
        auto* made = new CDlgMiniNews(mainWindow, host);
        // Needed here because CDlgMiniNews::OpenUrl does not call Create itself.
        made->Create();
        return made;
    },
    [](QWidget* miniNews, const QString& address) {
        if (auto* dlg = qobject_cast<CDlgMiniNews*>(miniNews)) dlg->OpenUrl(address);
    },
    [](IQZApp* host) -> QWidget* {
        auto* made = new CDlgFeedBack(host);
        made->Create();
        return made;
    },
    [](QWidget* feedBack, const QString& url) {
        if (auto* dlg = qobject_cast<CDlgFeedBack*>(feedBack)) dlg->Navigate(url);
    },
    []() -> QWidget* {
        auto* made = new CDlgSnsWeiBo(nullptr);
        made->Create();
        return made;
    },
    [] { return CDlgSnsWeiBo::CaptionHeight(); },
    [](QWidget* window, const QString& address) {
        if (auto* dlg = qobject_cast<CDlgSnsWeiBo*>(window)) dlg->OpenUrl(address);
    },
};

}  // namespace
}  // namespace qzmain

// C linkage keeps the name unmangled and default visibility exports it, so LoadWebParts can find
// it as a string. The table is static, so callers must not free it.
extern "C" __attribute__((visibility("default"))) const qzmain::WebParts* qzmain_WebParts() { return &qzmain::kParts; }
