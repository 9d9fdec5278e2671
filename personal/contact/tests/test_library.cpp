// contact.so loaded into a host: one module, its worker gone after Stop and unloading.
#include <dirent.h>
#include <dlfcn.h>

#include <QWidget>

#include "ContactTestSupport.h"

namespace {
int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}
}  // namespace

TEST_F(ContactTest, LoadedLibrary) {
    const int threads = ThreadCount();
    void* lib = dlopen(CONTACT_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto getModule = reinterpret_cast<PFN_GetModule>(dlsym(lib, "GetModule"));
    ASSERT_NE(getModule, nullptr);
    IQZModule* m = getModule(&host);
    imkit::FakeHost other;
    EXPECT_EQ(getModule(&other), m);  // the first object, whatever host
    QWidget tab;
    m->Init();
    m->ShowWnd(&tab);
    ASSERT_NE(m->GetWnd(), nullptr);
    m->Start();
    EXPECT_EQ(ThreadCount(), threads + 1);
    EXPECT_EQ(Count(3027), 1);
    EXPECT_EQ(Packets().size(), 1u);
    m->Stop();
    m->Close();
    EXPECT_EQ(ThreadCount(), threads);
    dlclose(lib);
    EXPECT_EQ(ThreadCount(), threads);
}
