// The file manager's context menu: for one local file or folder the shellmenu entries,
// top to bottom as the menus show them. Picking one runs shellmenu-cmd, found beside this
// module's real file, without waiting for it: its boxes never hold up the file manager.
//
// The emblems: each local item's network-disk state is asked on the iconmark worker and
// the answer completes the update on the caller's main context; the disk's ItemChanged
// signal on the session bus makes the file manager ask for that item again.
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

#include "iconmark/AskWorker.h"
#include "qzcloud/IconPipeWire.h"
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

// ---- emblems ----

iconmark::CAskWorker& Worker() {
    static iconmark::CAskWorker worker;
    return worker;
}

// One update in progress: the operation handle given to the file manager. Its fields
// other than ok and state belong to the main context it was asked on.
struct PendingUpdate {
    uint64_t ticket = 0;
    NautilusInfoProvider* provider = nullptr;
    NautilusFileInfo* file = nullptr;
    GClosure* done = nullptr;
    GMainContext* context = nullptr;
    bool cancelled = false;
    bool ok = false;  // written by the worker before the answer is posted
    int state = 0;
};

void FreeUpdate(PendingUpdate* p) {
    g_object_unref(p->provider);
    g_object_unref(p->file);
    g_closure_unref(p->done);
    g_main_context_unref(p->context);
    delete p;
}

const char* EmblemFor(int state) {
    switch (state) {
    case qzcloud::iconpipe::kSynced: return "emblem-synchronized";
    case qzcloud::iconpipe::kLocked: return "emblem-readonly";
    case qzcloud::iconpipe::kUpdating: return "emblem-synchronizing";
    default: return nullptr;
    }
}

gboolean DeliverUpdate(gpointer data) {
    auto* p = static_cast<PendingUpdate*>(data);
    if (!p->cancelled) {
        if (const char* emblem = p->ok ? EmblemFor(p->state) : nullptr) nautilus_file_info_add_emblem(p->file, emblem);
        nautilus_info_provider_update_complete_invoke(p->done, p->provider,
                                                      reinterpret_cast<NautilusOperationHandle*>(p),
                                                      p->ok ? NAUTILUS_OPERATION_COMPLETE : NAUTILUS_OPERATION_FAILED);
    }
    FreeUpdate(p);
    return G_SOURCE_REMOVE;
}

NautilusOperationResult UpdateFileInfo(NautilusInfoProvider* provider, NautilusFileInfo* file, GClosure* done,
                                       NautilusOperationHandle** handle) {
    GFile* location = nautilus_file_info_get_location(file);
    if (!location) return NAUTILUS_OPERATION_COMPLETE;
    char* path = g_file_is_native(location) ? g_file_get_path(location) : nullptr;
    g_object_unref(location);
    std::u16string wide;
    const bool asked = path && path[0] == '/' && shellmenu::Utf8ToUtf16(path, wide) && wide.size() > 1;
    g_free(path);
    if (!asked) return NAUTILUS_OPERATION_COMPLETE;
    auto* p = new PendingUpdate;
    p->provider = NAUTILUS_INFO_PROVIDER(g_object_ref(provider));
    p->file = NAUTILUS_FILE_INFO(g_object_ref(file));
    p->done = g_closure_ref(done);
    p->context = g_main_context_ref_thread_default();
    // The answer is posted to the asking context, so it runs after this returns.
    p->ticket = Worker().AskAsync(wide, [p](uint64_t, bool ok, int state) {
        p->ok = ok;
        p->state = state;
        // Always through a source: invoking could run it here when the context is idle.
        GSource* source = g_idle_source_new();
        g_source_set_callback(source, DeliverUpdate, p, nullptr);
        g_source_attach(source, p->context);
        g_source_unref(source);
    });
    *handle = reinterpret_cast<NautilusOperationHandle*>(p);
    return NAUTILUS_OPERATION_IN_PROGRESS;
}

void CancelUpdate(NautilusInfoProvider*, NautilusOperationHandle* handle) {
    auto* p = reinterpret_cast<PendingUpdate*>(handle);
    if (!p) return;
    p->cancelled = true;
    // Not cancelled in time: the answer is on its way and frees the update.
    if (Worker().Cancel(p->ticket)) FreeUpdate(p);
}

void InitInfoProvider(gpointer iface, gpointer) {
    auto* info = static_cast<NautilusInfoProviderInterface*>(iface);
    info->update_file_info = UpdateFileInfo;
    info->cancel_update = CancelUpdate;
}

void OnItemChanged(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                   gpointer) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return;
    const char* path = nullptr;
    g_variant_get(parameters, "(&s)", &path);
    if (!path || path[0] != '/') return;
    GFile* location = g_file_new_for_path(path);
    if (NautilusFileInfo* info = nautilus_file_info_lookup(location)) {
        nautilus_file_info_invalidate_extension_info(info);
        g_object_unref(info);
    }
    g_object_unref(location);
}

void OnSessionBus(GObject*, GAsyncResult* result, gpointer) {
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (!bus) return;  // no session bus: emblems are still asked, just not renewed
    g_dbus_connection_signal_subscribe(bus, nullptr, "org.qz.FileIcon", "ItemChanged", "/QZFileIconPipe", nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, OnItemChanged, nullptr, nullptr);
    // The connection stays for the life of the process.
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void nautilus_module_initialize(GTypeModule* module) {
    static const GTypeInfo info = {sizeof(QzMenuProviderClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                                   sizeof(QzMenuProvider),      0,       nullptr, nullptr};
    static const GInterfaceInfo menu = {InitMenuProvider, nullptr, nullptr};
    static const GInterfaceInfo infoProvider = {InitInfoProvider, nullptr, nullptr};
    g_providerType = g_type_module_register_type(module, G_TYPE_OBJECT, "QzMenuProvider", &info, GTypeFlags(0));
    g_type_module_add_interface(module, g_providerType, NAUTILUS_TYPE_MENU_PROVIDER, &menu);
    g_type_module_add_interface(module, g_providerType, NAUTILUS_TYPE_INFO_PROVIDER, &infoProvider);
    g_types[0] = g_providerType;
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, OnSessionBus, nullptr);
}

__attribute__((visibility("default"))) void nautilus_module_shutdown() {}

__attribute__((visibility("default"))) void nautilus_module_list_types(const GType** types, int* count) {
    *types = g_types;
    *count = 1;
}

}  // extern "C"
