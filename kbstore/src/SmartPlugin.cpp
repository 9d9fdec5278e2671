#include "SmartPlugin.h"

#include "DBUnit.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

namespace kbstore {
namespace {

// Each absolute path is loaded once and kept; a path that did not load is tried again.
void* Library() {
    static std::mutex lock;
    static std::map<std::string, void*> loaded;
    std::string path = QZ_Base::UnicodeToUtf8(QZ_Base::AppFilePath(u"smart.so"));
    std::lock_guard<std::mutex> hold(lock);
    void*& handle = loaded[path];
    if (!handle) {
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) LibLog().error("加载分词DLL失败 %s", path.c_str());
    }
    return handle;
}

}  // namespace

AnalysisFileFn SmartAnalysisFile() {
    void* lib = Library();
    return lib ? reinterpret_cast<AnalysisFileFn>(::dlsym(lib, "AnalysisFile")) : nullptr;
}

DoModalFn SmartDoModal() {
    void* lib = Library();
    return lib ? reinterpret_cast<DoModalFn>(::dlsym(lib, "DoModal")) : nullptr;
}

}  // namespace kbstore
