// The entries of sitemarks.so: the panel's three and AddSite, the page capture.
#include "global/DBProcess.h"
#include "plugincommon/PanelSlot.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "qzmodule/QZModule.h"
#include "qzmodule/QZPlugin.h"
#include "sitemarks/SiteDialogs.h"
#include "sitemarks/SitePanel.h"

// C linkage keeps the entry names unmangled so that they can be looked up by plain name, and
// default visibility keeps them exported even when the build hides symbols.
#define SITEMARKS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Built on first use, so the load-time BindLogger can call it whatever the order of static
// initialisation.
CAppLog& Log() {
    static CAppLog log;
    return log;
}
plugincommon::CPanelSlot<sitemarks::CSitePanel> g_panel;
}  // namespace

SITEMARKS_EXPORT QWidget* GetPluginDef(QWidget* parent, QWidget* owner, CFileViewShow* fileView) {
    return g_panel.Get(parent, owner, fileView, [](QWidget* p, QWidget* o, CFileViewShow* f) -> sitemarks::CSitePanel* {
        // Without a library there is nothing to show, so the slot is handed null instead of a
        // panel.
        CDBProcess* store = CDBProcess::GetInstance(false);
        if (!store) return nullptr;
        auto* panel = new sitemarks::CSitePanel(*store, o, QString::fromStdU16String(QZ_Base::GetAppPath()),
                                                QString::fromStdU16String(QZ_Base::GetUserFilesPath()), p);
        panel->SetHostFileView(f);
        return panel;
    });
}
SITEMARKS_EXPORT void RefreshWindow() {
    g_panel.Refresh([](sitemarks::CSitePanel& panel) {
        Log().debug("Begin sitemarks.dll RefreshWindow");
        panel.Refresh();
        Log().debug("End sitemarks.dll RefreshWindow");
    });
}
SITEMARKS_EXPORT void DestoryWnd() { g_panel.Destroy(); }

SITEMARKS_EXPORT int AddSite(QWidget* parent, const char16_t* title, const char16_t* url, const char16_t* content) {
    CDBProcess* store = CDBProcess::GetInstance(false);
    if (!store) {
        Log().error("sitemarks AddSite: no knowledge library");
        // The same value RunAddSite gives when its dialog ends without OK; the log line tells the
        // two apart.
        return 2;
    }
    return sitemarks::RunAddSite(*store, parent, title, url, content);
}

// C names carry no parameter types, so a signature that drifts from its PFN_ type would still
// link. These checks turn that into a compile error.
static_assert(std::is_same_v<decltype(&AddSite), PFN_AddSite>);
static_assert(std::is_same_v<decltype(&GetPluginDef), PFN_GetPluginDef>);
static_assert(std::is_same_v<decltype(&RefreshWindow), PFN_RefreshWindow>);
static_assert(std::is_same_v<decltype(&DestoryWnd), PFN_DestoryWnd>);

// Runs while the library is being loaded, before an entry can be called and log something.
__attribute__((constructor)) static void BindLogger() { Log().inilog("sitemarks"); }
