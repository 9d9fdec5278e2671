/*
 * Finds an entry function by name, first among the symbols already in the process and then in a
 * library beside this one, calls it and remembers the pointer it returns. Libraries opened here
 * are not closed again, so remembered pointers into them stay valid.
 */
#include "qzui/PartsLibrary.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

#include "UiLog.h"

namespace qzui {

namespace {
// The folder of the library holding this code, with its slash: the program folder.
std::string OwnFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&LoadPartsTable), &info) || !info.dli_fname) return {};
    const std::string file = info.dli_fname;
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

const void* Load(const char* file, const char* entry) {
    using Entry = const void* (*)();
    void* call = dlsym(RTLD_DEFAULT, entry);
    if (!call) {
        // Only a bare file name beside this library, never a path.
        const std::string name = file;
        if (name.empty() || name.find('/') != std::string::npos) return nullptr;
        void* lib = dlopen((OwnFolder() + name).c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!lib) {
            // dlerror clears its message when read, so it is fetched once and kept.
            const char* why = dlerror();
            detail::UiLog().error("%s cannot be loaded: %s", file, why ? why : "unknown");
            return nullptr;
        }
        call = dlsym(lib, entry);
    }
    if (!call) {
        detail::UiLog().error("%s has no %s", file, entry);
        return nullptr;
    }
    return reinterpret_cast<Entry>(call)();
}
}  // namespace

const void* LoadPartsTable(const char* file, const char* entry) {
    // Held during the load as well: two threads cannot load the same table twice, and an entry
    // function must not call back into LoadPartsTable.
    static std::mutex lock;
    static std::map<std::string, const void*> tables;
    std::lock_guard<std::mutex> hold(lock);
    const std::string key = std::string(file) + '\n' + entry;
    auto it = tables.find(key);
    // A null result is stored too, so a failed load is not tried again.
    if (it == tables.end()) it = tables.emplace(key, Load(file, entry)).first;
    return it->second;
}

}  // namespace qzui
