#include <gtest/gtest.h>

#include <atomic>

#include "qzbase/Thread.h"

namespace {
class CountingThread : public CThread {
public:
    ~CountingThread() override { WaitForStop(); }
    std::atomic<int> runs{0};
    bool loop = false;

protected:
    void ThreadWork() override {
        ++runs;
        while (loop && !WaitForWake(std::chrono::seconds(30))) {
        }
    }
};
}  // namespace

TEST(Thread, WaitOnFreshObjectReturns) {
    CountingThread t;
    t.WaitForStop();
    EXPECT_FALSE(t.IsRunning());
}

TEST(Thread, StartTwiceRunsOneThread) {
    CountingThread t;
    t.loop = true;
    EXPECT_TRUE(t.StartThread());
    EXPECT_TRUE(t.StartThread());
    t.RequestStop();
    t.WaitForStop();
    EXPECT_EQ(t.runs.load(), 1);
}

TEST(Thread, RestartAfterThreadEndedByItself) {
    CountingThread t;
    EXPECT_TRUE(t.StartThread());
    t.WaitForStop();
    EXPECT_EQ(t.runs.load(), 1);
    // Even without WaitForStop in between, a finished thread is replaced.
    EXPECT_TRUE(t.StartThread());
    while (t.IsRunning()) std::this_thread::yield();
    EXPECT_TRUE(t.StartThread());
    t.WaitForStop();
    EXPECT_EQ(t.runs.load(), 3);
}

TEST(Thread, ConcurrentWaitersAndDestructorJoin) {
    auto* t = new CountingThread;
    t->loop = true;
    t->StartThread();
    std::thread w1([&] { t->WaitForStop(); });
    std::thread w2([&] { t->WaitForStop(); });
    t->RequestStop();
    w1.join();
    w2.join();
    delete t;  // nothing left to join; must not terminate
}

TEST(ModuleState, NestedScopesRestore) {
    uintptr_t before = QZ_Base::GetResourceHandle();
    {
        CModuleStateMana a(tagModuleInfo{0x1000, 0x1001});
        EXPECT_EQ(QZ_Base::GetResourceHandle(), 0x1000u);
        EXPECT_EQ(a.GetCurrentInst(), 0x1000u);
        {
            CModuleStateMana b(tagModuleInfo{0x2000, 0x2001});
            EXPECT_EQ(QZ_Base::GetResourceHandle(), 0x2000u);
        }
        EXPECT_EQ(QZ_Base::GetResourceHandle(), 0x1000u);
    }
    EXPECT_EQ(QZ_Base::GetResourceHandle(), before);
    EXPECT_NE(QZ_Base::GetBaseModuleInfo().hModule, 0u);
}
