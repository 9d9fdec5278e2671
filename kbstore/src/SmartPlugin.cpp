#include "SmartPlugin.h"

#include "DBUnit.h"

#include <dlfcn.h>

#include <mutex>

#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

namespace kbstore {
namespace {

void* Library() {
    static std::once_flag once;
    static void* handle = nullptr;
    std::call_once(once, [] {
        std::string path = QZ_Base::UnicodeToUtf8(QZ_Base::AppFilePath(u"smart.so"));
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) LibLog().error("加载分词DLL失败 %s", path.c_str());
    });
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
