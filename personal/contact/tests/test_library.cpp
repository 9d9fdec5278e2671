// contact.so loaded into a host: one module, its worker gone after Stop and unloading.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <thread>

#include <cstdio>
#include <string>

#include <QWidget>

#include "ContactTestSupport.h"

namespace {
// Threads of this process named as the module's queue worker.
int WorkerThreads() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            char name[32] = {};
            const std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
            if (FILE* f = fopen(path.c_str(), "r")) {
                if (fgets(name, sizeof name, f) && std::string(name) == "contact-queue\n") ++n;
                fclose(f);
            }
        }
        closedir(d);
    }
    return n;
}
// A joined thread may still be listed until the kernel has reaped it.
bool WorkerGone() {
    for (int i = 0; i < 2000; ++i) {
        if (WorkerThreads() == 0) return true;
        std::this_thread::yield();
        usleep(1000);
    }
    return false;
}
}  // namespace

TEST_F(ContactTest, LoadedLibrary) {
    EXPECT_EQ(WorkerThreads(), 0);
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
    EXPECT_EQ(WorkerThreads(), 1);
    EXPECT_EQ(Count(3027), 1);
    EXPECT_EQ(Packets().size(), 1u);
    m->Stop();
    m->Close();
    EXPECT_TRUE(WorkerGone());
    dlclose(lib);
    EXPECT_TRUE(WorkerGone());
}
