#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>
#include <thread>

#include "qzbase/JobQueue.h"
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

// A thread whose end takes a while after its stop: whoever waits for it returns only once its
// work is over.
class SlowEndThread : public CThread {
public:
    ~SlowEndThread() override { WaitForStop(); }
    std::atomic<int> runs{0};
    std::atomic<bool> ended{false};

protected:
    void ThreadWork() override {
        ++runs;
        while (!WaitForWake(std::chrono::seconds(30))) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the end's own work
        ended = true;
    }
};

TEST(Thread, ConcurrentWaitersAndDestructorJoin) {
    auto* t = new SlowEndThread;
    ASSERT_TRUE(t->StartThread());
    std::atomic<int> waiting{0};
    std::atomic<int> sawEnd{0};
    const auto waiter = [&] {
        ++waiting;
        t->WaitForStop();
        if (t->ended.load() && !t->IsRunning()) ++sawEnd;
    };
    std::thread w1(waiter);
    std::thread w2(waiter);
    while (waiting.load() < 2) std::this_thread::yield();
    t->RequestStop();
    w1.join();
    w2.join();
    // Each waiter returned only after the work had ended, and the work ran once.
    EXPECT_EQ(sawEnd.load(), 2);
    EXPECT_EQ(t->runs.load(), 1);
    EXPECT_FALSE(t->IsRunning());
    t->WaitForStop();  // nothing left to join: returns at once
    delete t;          // nor here; must not terminate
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

// Jobs run one at a time in the order given, off the caller's thread; Wait returns once all
// that was posted has run, and the queue's end runs what is still queued.
TEST(JobQueue, RunsInOrderOffTheCallerAndDrainsAtItsEnd) {
    std::vector<int> ran;  // touched by the queue's thread only, until Wait
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> offCaller{true};
    {
        CJobQueue q;
        q.Post([open] { open.wait(); });  // holds the queue while the rest is posted
        for (int i = 0; i < 50; ++i)
            q.Post([&ran, &offCaller, caller, i] {
                if (std::this_thread::get_id() == caller) offCaller = false;
                ran.push_back(i);
            });
        gate.set_value();
        q.Wait();
        ASSERT_EQ(ran.size(), 50u);
        for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[i], i);
        EXPECT_TRUE(offCaller.load());

        std::promise<void> gate2;
        std::shared_future<void> open2 = gate2.get_future().share();
        q.Post([open2] { open2.wait(); });
        for (int i = 50; i < 60; ++i) q.Post([&ran, i] { ran.push_back(i); });
        gate2.set_value();
    }  // the queue ends here, after the ten still queued
    ASSERT_EQ(ran.size(), 60u);
    EXPECT_EQ(ran.back(), 59);
}
