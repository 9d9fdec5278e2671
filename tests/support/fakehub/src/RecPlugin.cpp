// Recording plug-in libraries: the panel plug-in entries (docshelf, sitemarks, webpane,
// label), the settings entries (setting) and a marker library that writes a file the moment
// it is loaded. Each call appends "<name>:<call>" to the file named by FAKEHUB_PLUGIN_LOG.
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qzmodule/QZHostTypes.h"
#include "qzmodule/QZPlugin.h"

#define QZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
void Record(const std::string& what) {
    const char* path = std::getenv("FAKEHUB_PLUGIN_LOG");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s:%s\n", FAKE_PLUGIN_NAME, what.c_str());
        std::fclose(f);
    }
}
}  // namespace

#if defined(FAKE_PLUGIN_MARKER)
// Written as soon as the library is loaded, before any entry is looked up.
__attribute__((constructor)) static void WriteMarker() {
    const char* path = std::getenv("FAKEHUB_PLUGIN_MARKER");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs("loaded\n", f);
        std::fclose(f);
    }
}
QZ_EXPORT QWidget* GetPluginDef(QWidget* parent, QWidget*, CFileViewShow*) { return new QWidget(parent); }
QZ_EXPORT IQZModule* GetModule(IQZApp*) { return nullptr; }
#elif defined(FAKE_PLUGIN_SETTING)
QZ_EXPORT int DoModal(QWidget* mainWnd, tagSettingsBlock* block, std::vector<tagTabPanel>* tabs, int page, int sub,
                      int second, int one, int signedIn) {
    Record("DoModal " + std::to_string(mainWnd != nullptr) + "," + std::to_string(block != nullptr) + "," +
           std::to_string(tabs ? int(tabs->size()) : -1) + "," + std::to_string(page) + "," + std::to_string(sub) + "," +
           std::to_string(second) + "," + std::to_string(one) + "," + std::to_string(signedIn));
    return 0;
}
QZ_EXPORT int NetDoModal(QWidget* mainWnd, tagSettingsBlock* block) {
    Record("NetDoModal " + std::to_string(mainWnd != nullptr) + "," + std::to_string(block != nullptr));
    return 1;
}
QZ_EXPORT void ChangeSkin() { Record("ChangeSkin"); }
#else
namespace {
QWidget* g_panel = nullptr;
}
QZ_EXPORT QWidget* GetPluginDef(QWidget* parent, QWidget*, CFileViewShow*) {
    Record("GetPluginDef");
    if (!g_panel) {
        g_panel = new QWidget(parent);
        g_panel->setObjectName(QStringLiteral(FAKE_PLUGIN_NAME));
        g_panel->hide();
    }
    return g_panel;
}
QZ_EXPORT void RefreshWindow() { Record("RefreshWindow"); }
// The capture dialog of sitemarks: its texts and whether it had a parent.
QZ_EXPORT int AddSite(QWidget* parent, const char16_t* title, const char16_t* url, const char16_t* content) {
    const auto text = [](const char16_t* t) { return t ? QString::fromUtf16(t).toStdString() : std::string("<null>"); };
    Record("AddSite " + std::to_string(parent != nullptr) + "," + text(title) + "," + text(url) + "," + text(content));
    return 1;
}
QZ_EXPORT void DestoryWnd() {
    Record("DestoryWnd");
    delete g_panel;
    g_panel = nullptr;
}
#endif
