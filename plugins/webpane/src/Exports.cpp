// The entries of webpane.so.
#include "GeneralBrowse.h"
#include "plugincommon/PanelSlot.h"
#include "qzbase/AppLog.h"
#include "qzmodule/QZModule.h"

// C linkage keeps the names unmangled and default visibility exports them, so they can be looked
// up by name in the loaded library.
#define WEBPANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
plugincommon::CPanelSlot<webpane::CGeneralBrowse> g_panel;
CAppLog& Log() {
    // Built on first use, because BindLogger runs while the library is loading and can't count on
    // a global having been constructed by then.
    static CAppLog log;
    return log;
}
}  // namespace

WEBPANE_EXPORT QWidget* GetPluginDef(QWidget* parent, QWidget* owner, CFileViewShow* fileView) {
    // The panel's constructor takes the owner first and the parent last, so the lambda reorders
    // the slot's arguments.
    return g_panel.Get(parent, owner, fileView, [](QWidget* p, QWidget* o, CFileViewShow* f) {
        return new webpane::CGeneralBrowse(o, f, p);
    });
}
WEBPANE_EXPORT void RefreshWindow() {
    g_panel.Refresh([](webpane::CGeneralBrowse& panel) {
        Log().debug("Begin webpane.dll RefreshWindow");
        panel.ReDrawPanel();
        Log().debug("End webpane.dll RefreshWindow");
    });
}
WEBPANE_EXPORT void DestoryWnd() {
    // With no panel, a call returns at once and logs nothing.
    if (!g_panel) return;
    Log().debug("Begin webpane.dll DestroyWindow");
    g_panel.Destroy();
    Log().debug("End webpane.dll DestroyWindow");
}

// A signature that drifts from the host's pointer types fails the build here instead of going
// wrong at the call.
static_assert(std::is_same_v<decltype(&GetPluginDef), PFN_GetPluginDef>);
static_assert(std::is_same_v<decltype(&RefreshWindow), PFN_RefreshWindow>);
static_assert(std::is_same_v<decltype(&DestoryWnd), PFN_DestoryWnd>);

__attribute__((constructor)) static void BindLogger() { Log().inilog("webpane"); }
