// The entries of sitemarks.so that exist so far: AddSite, the page capture.
#include "global/DBProcess.h"
#include "qzbase/AppLog.h"
#include "qzmodule/QZPlugin.h"
#include "sitemarks/SiteDialogs.h"

#define SITEMARKS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
CAppLog& Log() {
    static CAppLog log;
    return log;
}
}  // namespace

SITEMARKS_EXPORT int AddSite(QWidget* parent, const char16_t* title, const char16_t* url, const char16_t* content) {
    CDBProcess* store = CDBProcess::GetInstance(false);
    if (!store) {
        Log().error("sitemarks AddSite: no knowledge library");
        return 2;
    }
    return sitemarks::RunAddSite(*store, parent, title, url, content);
}

static_assert(std::is_same_v<decltype(&AddSite), PFN_AddSite>);

__attribute__((constructor)) static void BindLogger() { Log().inilog("sitemarks"); }
