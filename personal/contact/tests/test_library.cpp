// contact.so loaded into a host: one module, its worker gone after Stop and unloading.
#include <dlfcn.h>

#include <QWidget>

#include "ContactTestSupport.h"

namespace {
int WorkerThreads() { return imkit::ThreadsNamed("contact-queue"); }
bool WorkerGone() { return imkit::NoThreadNamed("contact-queue"); }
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
