// The entries of webpane.so.
#include <QPointer>

#include "GeneralBrowse.h"
#include "qzbase/AppLog.h"
#include "qzmodule/QZModule.h"

#define WEBPANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
QPointer<webpane::CGeneralBrowse> g_panel;  // null again once the main window destroyed it
CAppLog& Log() {
    static CAppLog log;
    return log;
}
}  // namespace

WEBPANE_EXPORT QWidget* GetPluginDef(QWidget* parent, QWidget* owner, CFileViewShow* fileView) {
    if (!g_panel) g_panel = new webpane::CGeneralBrowse(owner, fileView, parent);
    return g_panel;
}
WEBPANE_EXPORT void RefreshWindow() {
    if (!g_panel) return;
    Log().debug("Begin webpane.dll RefreshWindow");
    g_panel->ReDrawPanel();
    Log().debug("End webpane.dll RefreshWindow");
}
WEBPANE_EXPORT void DestoryWnd() {
    if (!g_panel) return;
    Log().debug("Begin webpane.dll DestroyWindow");
    delete g_panel.data();
    Log().debug("End webpane.dll DestroyWindow");
}

static_assert(std::is_same_v<decltype(&GetPluginDef), PFN_GetPluginDef>);
static_assert(std::is_same_v<decltype(&RefreshWindow), PFN_RefreshWindow>);
static_assert(std::is_same_v<decltype(&DestoryWnd), PFN_DestoryWnd>);

__attribute__((constructor)) static void BindLogger() { Log().inilog("webpane"); }
