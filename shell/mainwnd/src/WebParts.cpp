#include "qzmain/WebParts.h"

#include <dlfcn.h>

#include <string>

#include "../../src/ShellLog.h"

namespace qzmain {

namespace {
constexpr const char* kEntry = "qzmain_WebParts";

// The folder of the library holding this code, with its slash.
std::string OwnFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&LoadWebParts), &info) || !info.dli_fname) return {};
    const std::string file = info.dli_fname;
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

const WebParts* Load() {
    using Entry = const WebParts* (*)();
    // A program linked with the library has the table already.
    void* entry = dlsym(RTLD_DEFAULT, kEntry);
    if (!entry) {
        const std::string path = OwnFolder() + "libqzmainweb.so";
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!lib) {
            const char* why = dlerror();
            qzshell::Log().error("qzmain: the web windows cannot be loaded: %s", why ? why : "unknown");
            return nullptr;
        }
        entry = dlsym(lib, kEntry);
    }
    if (!entry) {
        qzshell::Log().error("qzmain: the web windows' library has no %s", kEntry);
        return nullptr;
    }
    return reinterpret_cast<Entry>(entry)();
}
}  // namespace

const WebParts* LoadWebParts() {
    static const WebParts* parts = Load();
    return parts;
}

}  // namespace qzmain
