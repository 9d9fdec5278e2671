/*
 * Puts two kinds of dispatcher, one on a hidden window and one on a test loop, through the same
 * checks of posting, sending, timers and destruction. Owner hides the difference: OnOwner runs
 * code on the owning thread and RunUntil gives that thread time to work, so a test body need not
 * know which kind it drives. Handlers capture the test's locals by reference, which is why the
 * tests destroy their dispatchers before returning. A last test swaps the global factory and puts
 * the default back.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "PlatformTestApp.h"
#include "qzplatform/Dispatcher.h"
#include "testdispatch/TestDispatch.h"

using qzplat::IDispatcher;

namespace {

using platformtest::App;

// Where a dispatcher's owner lives: the test thread with a Qt event loop, or a test loop.
class Owner {
public:
    virtual ~Owner() = default;
    virtual IDispatcher* Create() = 0;
    virtual void OnOwner(const std::function<void()>& fn) = 0;
    // Lets the owner's thread run until pred holds (bounded).
    virtual bool RunUntil(const std::function<bool()>& pred, int ms = 5000) = 0;
};

class WindowOwner : public Owner {
public:
    WindowOwner() { App(); }
    IDispatcher* Create() override { return qzplat::CreateWindowDispatcher("test"); }
    // The test thread is itself the owner here, so a direct call is already on the right thread.
    void OnOwner(const std::function<void()>& fn) override { fn(); }
    bool RunUntil(const std::function<bool()>& pred, int ms) override {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Asked once more after the deadline, so a condition met during the last pass still
        // counts; a pred that is always false makes the call a plain wait.
        return pred();
    }
};

class LoopOwner : public Owner {
public:
    IDispatcher* Create() override { return loop.Create("test"); }
    void OnOwner(const std::function<void()>& fn) override { loop.Run(fn); }
    bool RunUntil(const std::function<bool()>& pred, int ms) override {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < ms) loop.Flush();
        return pred();
    }
    testdispatch::Loop loop;
};

class DispatcherTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // Parameter 0 selects the hidden window, anything else the test loop.
        if (GetParam() == 0)
            owner = std::make_unique<WindowOwner>();
        else
            owner = std::make_unique<LoopOwner>();
    }
    std::unique_ptr<Owner> owner;
};

TEST_P(DispatcherTest, PostSendAndTimersReachTheOwner) {
    IDispatcher* d = nullptr;
    std::vector<uint32_t> seen;
    std::atomic<int> ticks{0};
    std::atomic<bool> offThread{false};
    owner->OnOwner([&] {
        d = owner->Create();
        ASSERT_NE(d, nullptr);
        d->SetHandler([&](uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
            if (!d->IsOwnerThread()) offThread = true;
            // Ticks are counted apart, since their number varies and would upset the exact size
            // and order expected of seen.
            if (m == 0x0113) {
                ++ticks;
                return 0;
            }
            seen.push_back(m);
            // Returning the sum shows that both parameters arrive and the result travels back: 2
            // and 3 give 5, later 40 and 2 give 42.
            return static_cast<intptr_t>(w) + l;
        });
        intptr_t r = 0;
        EXPECT_TRUE(d->SendMessage(5, 2, 3, &r));  // on the owner's thread: at once
        EXPECT_EQ(r, 5);
        EXPECT_TRUE(d->SetTimer(9, 1));
    });
    std::thread other([&] {
        EXPECT_FALSE(d->IsOwnerThread());
        for (uint32_t i = 0; i < 20; ++i) EXPECT_TRUE(d->PostMessage(100 + i, 0, 0));
    });
    other.join();
    // 21 is the one message sent above plus the twenty posted by the other thread.
    ASSERT_TRUE(owner->RunUntil([&] { return seen.size() == 21 && ticks >= 3; }));
    // Index 0 holds the sent message 5, so post i sits at i + 1: seen[1] is 100 and seen[20] is
    // 119.
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(seen[i + 1], 100 + i);
    EXPECT_FALSE(offThread);

    // A send from another thread waits for the handler.
    std::atomic<bool> sent{false};
    intptr_t result = 0;
    std::thread sender([&] { sent = d->SendMessage(7, 40, 2, &result, std::chrono::seconds(10)); });
    // With the window, this thread has to pump before the join, or the send would sit unhandled
    // until its 10 seconds ran out.
    owner->RunUntil([&] { return sent.load(); });
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(result, 42);

    owner->OnOwner([&] { d->KillTimer(9); });
    const int stopped = ticks;
    owner->RunUntil([&] { return false; }, 30);  // what is still queued runs
    // One tick may have been under way when the timer was killed, so a single late one is
    // accepted.
    EXPECT_LE(ticks - stopped, 1);
    owner->OnOwner([&] { d->Destroy(); });
}

TEST_P(DispatcherTest, NothingRunsOnceTheTargetIsGone) {
    IDispatcher* d = nullptr;
    std::atomic<int> handled{0};
    owner->OnOwner([&] {
        d = owner->Create();
        d->SetHandler([&](uint32_t m, uintptr_t, intptr_t) -> intptr_t {
            ++handled;
            // Destroy clears the stored handler while it is running; the copy made by the window's
            // OnMessage keeps this lambda alive until it returns.
            if (m == 1) d->Destroy();  // from inside its own handler
            return 0;
        });
        d->SetTimer(3, 1);
        d->PostMessage(1, 0, 0);
        d->PostMessage(2, 0, 0);  // queued behind the one that destroys it
    });
    owner->RunUntil([&] { return false; }, 30);  // what is still queued runs
    // Message 1 is the one counted; message 2 and the timer's ticks must find nobody to run them.
    EXPECT_EQ(handled, 1);

    // A send that times out.
    IDispatcher* idle = nullptr;
    owner->OnOwner([&] {
        idle = owner->Create();
        idle->SetHandler([](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
    });
    // In the window case the owner is this very thread, blocked in the join, so the 20 ms pass
    // with the message still queued.
    if (GetParam() == 0) {
        // Nobody runs the event loop meanwhile.
        std::thread t([&] { EXPECT_FALSE(idle->SendMessage(1, 0, 0, nullptr, std::chrono::milliseconds(20))); });
        t.join();
    }
    owner->OnOwner([&] { idle->Destroy(); });
}

TEST(Dispatcher, FactoryIsReplaceable) {
    testdispatch::Loop loop;
    loop.Install();
    IDispatcher* d = qzplat::CreateDispatcher("x");
    ASSERT_NE(d, nullptr);
    // The installed loop owns the dispatcher although this thread asked for it; inside loop.Run
    // the same question is answered with true.
    EXPECT_FALSE(d->IsOwnerThread());
    bool onLoop = false;
    loop.Run([&] { onLoop = d->IsOwnerThread(); });
    EXPECT_TRUE(onLoop);
    d->Destroy();
    // The factory is global to the process. An empty one brings back the hidden window, owned by
    // the calling thread, and keeps later tests off this loop.
    qzplat::SetDispatcherFactory({});
    App();
    IDispatcher* w = qzplat::CreateDispatcher("y");
    EXPECT_TRUE(w->IsOwnerThread());
    w->Destroy();
}

// The generator's text ends the test name, as in
// Owners/DispatcherTest.NothingRunsOnceTheTargetIsGone/TestLoop.
INSTANTIATE_TEST_SUITE_P(Owners, DispatcherTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "HiddenWindow" : "TestLoop"; });

}  // namespace
