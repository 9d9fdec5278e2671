#pragma once
// The host's one way into the dialog exports of the plug-in libraries (qzattrib, sitemarks):
// the library comes from the program folder through CQZApp::LoadLibraryByName, once, and
// stays loaded (its windows may outlive a call); the skin's modal-dialog flag is 1 for the
// length of the call, so the file-information pop-up stays open, and 0 again on every way
// out. A missing library or export skips the call; nothing is shown to the user.
#include <QString>

#include <optional>
#include <string>

#include "qzmodule/PluginDialogScope.h"

class CQZApp;
class QObject;
class QWidget;

namespace qzshell {

using ::CPluginDialogScope;

class CPluginCall {
public:
    explicit CPluginCall(CQZApp& app) : m_app(app) {}

    // The export's result, or nothing when the library or the export is missing.
    template <class Fn, class... Args>
    std::optional<int> Call(const std::string& library, const char* symbol, Args... args) const {
        auto fn = reinterpret_cast<Fn>(Symbol(library, symbol));
        if (!fn) return std::nullopt;
        CPluginDialogScope modal;
        return fn(args...);
    }

    // qzattrib: DoModal(path, 1, parent), SDoModal(site id, 2, parent), FDoModal(folder, parent).
    std::optional<int> FileAttributes(const QString& path, QWidget* parent) const;
    std::optional<int> SiteAttributes(const QString& siteId, QWidget* parent) const;
    std::optional<int> FolderAttributes(const QString& folder, QWidget* parent) const;
    // sitemarks: AddSite(parent, title, address, content).
    std::optional<int> AddSite(QWidget* parent, const QString& title, const QString& url, const QString& content) const;

    // Automatic tagging of a document or site (kind 1) or a folder (kind 0) by its id: the
    // store's tagging dialog, queued to the context's (UI) thread, under the modal flag.
    static void SmartTag(QObject* context, int kind, const QString& id);

private:
    void* Symbol(const std::string& library, const char* symbol) const;
    CQZApp& m_app;
};

}  // namespace qzshell
