// The file manager's context menu: for one local file or folder the shellmenu entries,
// top to bottom as the menus show them. Picking one runs shellmenu-cmd, found beside this
// module's real file, without waiting for it: its boxes never hold up the file manager.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <gio/gio.h>
#include <glib-object.h>
// The extension header declares its entry points without C linkage for C++.
extern "C" {
#include <nautilus-extension.h>
}

#include <string>

#include "shellmenu/MenuModels.h"
#include "shellmenu/Text.h"

namespace {

struct QzMenuProvider {
    GObject parent;
};
struct QzMenuProviderClass {
    GObjectClass parent;
};

GType g_providerType = 0;
GType g_types[1];

// The folder of the module's own file, links resolved.
std::string ModuleFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) || !info.dli_fname) return std::string();
    char real[PATH_MAX];
    if (!realpath(info.dli_fname, real)) return std::string();
    std::string path(real);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void OnActivate(NautilusMenuItem* item, gpointer) {
    const char* word = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "qz-word"));
    const char* path = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "qz-path"));
    const std::string folder = ModuleFolder();
    if (!word || !path || folder.empty()) return;
    std::string program = folder + "/shellmenu-cmd";
    char* argv[] = {program.data(), const_cast<char*>(word), const_cast<char*>(path), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
        g_warning("qz-nautilus: %s", error->message);
        g_error_free(error);
    }
}

GList* GetFileItems(NautilusMenuProvider*, GList* files) {
    if (!files || files->next) return nullptr;  // every command names one item
    NautilusFileInfo* file = NAUTILUS_FILE_INFO(files->data);
    GFile* location = nautilus_file_info_get_location(file);
    if (!location) return nullptr;
    char* path = g_file_is_native(location) ? g_file_get_path(location) : nullptr;
    g_object_unref(location);
    std::u16string wide;
    if (!path || path[0] != '/' || !shellmenu::Utf8ToUtf16(path, wide)) {
        g_free(path);
        return nullptr;
    }
    const auto& table =
        nautilus_file_info_is_directory(file) ? shellmenu::FolderMenuTable() : shellmenu::FileMenuTable();
    GList* items = nullptr;
    for (const shellmenu::MenuEntry& e : shellmenu::TopToBottom(table)) {
        std::string label, tip;
        shellmenu::Utf16ToUtf8(shellmenu::MenuLabel(e.text), label);
        shellmenu::Utf16ToUtf8(shellmenu::MenuLabel(e.tip), tip);
        const std::string name = "QZShellMenu::" + e.word;
        NautilusMenuItem* item = nautilus_menu_item_new(name.c_str(), label.c_str(), tip.c_str(), nullptr);
        g_object_set_data_full(G_OBJECT(item), "qz-word", g_strdup(e.word.c_str()), g_free);
        g_object_set_data_full(G_OBJECT(item), "qz-path", g_strdup(path), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(OnActivate), nullptr);
        items = g_list_append(items, item);
    }
    g_free(path);
    return items;
}

void InitMenuProvider(gpointer iface, gpointer) {
    auto* menu = static_cast<NautilusMenuProviderInterface*>(iface);
    menu->get_file_items = GetFileItems;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void nautilus_module_initialize(GTypeModule* module) {
    static const GTypeInfo info = {sizeof(QzMenuProviderClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                                   sizeof(QzMenuProvider),      0,       nullptr, nullptr};
    static const GInterfaceInfo menu = {InitMenuProvider, nullptr, nullptr};
    g_providerType = g_type_module_register_type(module, G_TYPE_OBJECT, "QzMenuProvider", &info, GTypeFlags(0));
    g_type_module_add_interface(module, g_providerType, NAUTILUS_TYPE_MENU_PROVIDER, &menu);
    g_types[0] = g_providerType;
}

__attribute__((visibility("default"))) void nautilus_module_shutdown() {}

__attribute__((visibility("default"))) void nautilus_module_list_types(const GType** types, int* count) {
    *types = g_types;
    *count = 1;
}

}  // extern "C"
