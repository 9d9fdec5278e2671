/*
 * Checks that a hidden window's messages and timers reach its handler on the window's own thread,
 * and that senders are released when it cannot answer. The test thread creates each window and so
 * owns it, while worker threads post or send to it. Nothing queued is handled until PumpUntil runs
 * the event loop, so a test either pumps before joining a waiting sender or holds back on purpose
 * to provoke a time-out.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

#include "PlatformTestApp.h"
#include "qzplatform/HiddenWindow.h"

using namespace qzplat;

namespace {
using platformtest::App;

// Pumps the event loop until pred holds or a generous deadline passes.
template <typename Pred>
bool PumpUntil(Pred pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

// The thread check is stored with the message because it can be made only while the handler runs.
struct Seen {
    uint32_t msg;
    uintptr_t w;
    intptr_t l;
    bool onOwnThread;
};
}  // namespace

TEST(HiddenWindow, PostedMessagesArriveInOrderOnOwnThread) {
    App();
    std::vector<Seen> seen;
    QThread* own = QThread::currentThread();
    CHiddenWindow wnd("test", [&](uint32_t m, uintptr_t w, intptr_t l) {
        seen.push_back({m, w, l, QThread::currentThread() == own});
        return intptr_t{0};
    });
    CWindowRef ref = wnd.Ref();
    std::thread poster([&] {
        // The second parameter is the negated first, so a lost sign or a swap would show: i = 3
        // must arrive as 3 and -3.
        for (uintptr_t i = 0; i < 100; ++i) EXPECT_TRUE(ref.PostMessage(WM_USER + 100, i, -static_cast<intptr_t>(i)));
    });
    // Posting does not wait for the handler, so joining before any pumping is fine and leaves all
    // hundred messages queued.
    poster.join();
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 100; }));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].msg, WM_USER + 100);
        // The sender's counter matching the position is what proves the order.
        EXPECT_EQ(seen[i].w, i);
        EXPECT_EQ(seen[i].l, -static_cast<intptr_t>(i));
        EXPECT_TRUE(seen[i].onOwnThread);
    }
}

TEST(HiddenWindow, SendWaitsForHandlerAndRunsAtOnceOnOwnThread) {
    App();
    CHiddenWindow wnd("send", [](uint32_t m, uintptr_t w, intptr_t l) { return static_cast<intptr_t>(m + w + l); });
    intptr_t r = 0;
    EXPECT_TRUE(wnd.SendMessage(10, 20, 30, &r));  // own thread: immediate
    EXPECT_EQ(r, 60);

    std::atomic<bool> ok{false};
    std::atomic<intptr_t> got{0};
    CWindowRef ref = wnd.Ref();
    std::thread sender([&] {
        intptr_t res = 0;
        ok = ref.SendMessage(1, 2, 3, &res, std::chrono::seconds(10));
        got = res;
    });
    // The expected answer, 1 + 2 + 3 = 6, differs from the initial 0, so a nonzero value means the
    // send has returned; ok is stored before got and is valid by then.
    PumpUntil([&] { return got.load() != 0; });
    sender.join();
    EXPECT_TRUE(ok.load());
    EXPECT_EQ(got.load(), 6);
}

TEST(HiddenWindow, SendTimesOutAndDestroyedTargetFailsCleanly) {
    App();
    // On the heap, so the test can choose the moment the window dies while ref lives on.
    auto* wnd = new CHiddenWindow("gone");
    CWindowRef ref = wnd->Ref();
    // Nobody pumps: a short time-out expires.
    std::thread t1([&] { EXPECT_FALSE(ref.SendMessage(5, 0, 0, nullptr, std::chrono::milliseconds(20))); });
    t1.join();
    // A send waiting while the window is destroyed returns false at once.
    std::atomic<bool> started{false}, result{true};
    std::thread t2([&] {
        started = true;
        result = ref.SendMessage(5, 0, 0, nullptr, std::chrono::seconds(30));
    });
    while (!started) std::this_thread::yield();
    // Whether the send is queued before or after the window goes, it fails and returns.
    delete wnd;
    // Returns long before the 30 seconds: a send already queued is destroyed along with the
    // window, and its event's destructor wakes the sender as unhandled.
    t2.join();
    EXPECT_FALSE(result.load());
    EXPECT_FALSE(ref.IsAlive());
    EXPECT_FALSE(ref.PostMessage(1));
    EXPECT_FALSE(CWindowRef().PostMessage(1));
}

TEST(HiddenWindow, AMessageItsSenderGaveUpOnIsNeverHandled) {
    App();
    std::vector<int> handled;
    CHiddenWindow wnd("late", [&](uint32_t msg, uintptr_t, intptr_t l) -> intptr_t {
        // A sender's record would be gone by now; reading it is what must not happen.
        handled.push_back(int(msg));
        return l;
    });
    std::thread t([&] {
        int onTheStack = 7;
        // The parameter points into this thread's stack and is dangling once the thread ends, so
        // the event left in the queue must not reach the handler.
        EXPECT_FALSE(wnd.SendMessage(11, 0, reinterpret_cast<intptr_t>(&onTheStack), nullptr, std::chrono::milliseconds(1)));
    });
    t.join();
    intptr_t result = 0;
    std::atomic<bool> done{false};
    std::thread t2([&] {
        EXPECT_TRUE(wnd.SendMessage(12, 0, 5, &result, std::chrono::seconds(30)));
        done = true;
    });
    // Message 11 is still queued ahead of 12, so by the time 12 is answered the loop has already
    // passed over the abandoned one.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    t2.join();
    EXPECT_EQ(handled, std::vector<int>{12});
    EXPECT_EQ(result, 5);
}

TEST(HiddenWindow, TimersCarryTheirIds) {
    App();
    std::vector<uintptr_t> ticks;
    CHiddenWindow wnd("timer", [&](uint32_t m, uintptr_t w, intptr_t) {
        // The tick carries the id given to SetTimer, here 7, and not the one Qt assigned.
        if (m == WM_TIMER) ticks.push_back(w);
        return intptr_t{0};
    });
    ASSERT_TRUE(wnd.SetTimer(7, 1));
    ASSERT_TRUE(PumpUntil([&] { return ticks.size() >= 3; }));
    wnd.KillTimer(7);
    size_t n = ticks.size();
    // A fixed 30 ms wait, ample for a 1 ms timer to betray itself if it were still running.
    PumpUntil([] { return false; }, 30);
    EXPECT_EQ(ticks.size(), n);
    for (auto id : ticks) EXPECT_EQ(id, 7u);
}
