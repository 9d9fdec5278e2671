// Calls into the plug-in dialog libraries through the host's loader.
#include "qzshell/PluginCall.h"

#include <QMetaObject>
#include <QObject>

#include "ShellLog.h"
#include "qzmodule/QZPlugin.h"
#include "qzmodule/SmartTagCall.h"
#include "qzshell/QZApp.h"

namespace qzshell {

// Gives null when either the library or the symbol cannot be had. The loader logs its own
// failures, so only a missing symbol is logged here. LibrarySymbol asks for the library again but
// gets the handle already kept, without a second dlopen.
void* CPluginCall::Symbol(const std::string& library, const char* symbol) const {
    if (!m_app.LoadLibraryByName(library)) return nullptr;
    void* fn = m_app.LibrarySymbol(library, symbol);
    if (!fn) Log().info("CPluginCall: %s.so has no %s", library.c_str(), symbol);
    return fn;
}

std::optional<int> CPluginCall::FileAttributes(const QString& path, QWidget* parent) const {
    // A named local, because the plug-in gets a bare pointer into it: the text has to live until
    // the call returns.
    const std::u16string p = path.toStdU16String();
    return Call<PFN_AttribDoModal>("qzattrib", "DoModal", p.c_str(), 1, parent);
}

std::optional<int> CPluginCall::SiteAttributes(const QString& siteId, QWidget* parent) const {
    const std::u16string id = siteId.toStdU16String();
    return Call<PFN_AttribSDoModal>("qzattrib", "SDoModal", id.c_str(), 2, parent);
}

std::optional<int> CPluginCall::FolderAttributes(const QString& folder, QWidget* parent) const {
    const std::u16string f = folder.toStdU16String();
    return Call<PFN_AttribFDoModal>("qzattrib", "FDoModal", f.c_str(), parent);
}

std::optional<int> CPluginCall::AddSite(QWidget* parent, const QString& title, const QString& url,
                                        const QString& content) const {
    // All three copies stay alive across the call for the same reason; passing c_str() of a
    // temporary made in an earlier statement would leave a dangling pointer.
    const std::u16string t = title.toStdU16String(), u = url.toStdU16String(), c = content.toStdU16String();
    return Call<PFN_AddSite>("sitemarks", "AddSite", parent, t.c_str(), u.c_str(), c.c_str());
}

void CPluginCall::SmartTag(QObject* context, int kind, const QString& id) { QueueSmartTag(context, kind, id); }

}  // namespace qzshell
