/*
 * Runs one boost::asio io_context on one thread and offers it to the code under test as message
 * dispatchers. Posted messages, cross-thread sends and timer ticks all become work on that
 * io_context and reach the handler through Call. Queued work holds the shared State rather than
 * the dispatcher, so Destroy can delete the dispatcher while work is still waiting. A Loop must
 * outlive its dispatchers, which keep a reference to its Impl.
 */
#include "testdispatch/TestDispatch.h"

#include <utility>

#include <condition_variable>
#include <utility>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>

namespace testdispatch {

namespace asio = boost::asio;

struct Loop::Impl {
    asio::io_context io;
    // Keeps io.run() from returning while nothing is queued. It is built from io, so it must stay
    // declared after it.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
    // A copy, since thread.get_id() no longer names the thread once it is joined.
    std::thread::id id;
};

namespace {

// The message a handler gets on each tick, with the timer's id as w and 0 as l.
constexpr uint32_t kTimerMsg = 0x0113;

// What queued work of one dispatcher holds: it outlives the dispatcher object.
struct State {
    // Guards all the fields below, which callers and the loop's thread share.
    std::mutex lock;
    bool gone = false;
    qzplat::IDispatcher::Handler handler;
    std::map<uint32_t, std::shared_ptr<asio::steady_timer>> timers;
};

// Copies the handler under the lock and calls it without, so a handler may itself post, set timers
// or destroy its dispatcher without locking the mutex twice. ran tells a handler that returned 0
// from no call at all.
intptr_t Call(const std::shared_ptr<State>& s, uint32_t msg, uintptr_t w, intptr_t l, bool* ran) {
    qzplat::IDispatcher::Handler h;
    {
        std::lock_guard<std::mutex> g(s->lock);
        if (s->gone || !s->handler) return 0;
        h = s->handler;
    }
    if (ran) *ran = true;
    return h(msg, w, l);
}

class IoDispatcher final : public qzplat::IDispatcher {
public:
    explicit IoDispatcher(Loop::Impl& loop) : m_loop(loop), m_state(std::make_shared<State>()) {}

    // The handler is looked up when a message runs, so messages already queued go to the new one.
    void SetHandler(Handler handler) override {
        std::lock_guard<std::mutex> g(m_state->lock);
        m_state->handler = std::move(handler);
    }
    bool PostMessage(uint32_t msg, uintptr_t w, intptr_t l) override {
        {
            std::lock_guard<std::mutex> g(m_state->lock);
            if (m_state->gone) return false;
        }
        // True means queued, not handled: Call drops the message if Destroy comes first.
        asio::post(m_loop.io, [s = m_state, msg, w, l] { Call(s, msg, w, l, nullptr); });
        return true;
    }
    bool SendMessage(uint32_t msg, uintptr_t w, intptr_t l, intptr_t* result,
                     std::chrono::milliseconds timeout) override {
        {
            std::lock_guard<std::mutex> g(m_state->lock);
            if (m_state->gone) return false;
        }
        // Waiting here would block the only thread that could run the message, so it is called
        // directly and the timeout plays no part.
        if (IsOwnerThread()) {
            bool ran = false;
            const intptr_t r = Call(m_state, msg, w, l, &ran);
            if (result) *result = r;
            return ran;
        }
        struct Wait {
            std::mutex lock;
            std::condition_variable cond;
            bool done = false, ran = false;
            intptr_t result = 0;
        };
        // Shared because the caller may time out and return while the queued message still has to
        // run and write its result.
        auto wait = std::make_shared<Wait>();
        asio::post(m_loop.io, [s = m_state, wait, msg, w, l] {
            bool ran = false;
            const intptr_t r = Call(s, msg, w, l, &ran);
            std::lock_guard<std::mutex> g(wait->lock);
            wait->done = true;
            wait->ran = ran;
            wait->result = r;
            wait->cond.notify_all();
        });
        std::unique_lock<std::mutex> g(wait->lock);
        // The predicate covers spurious wake-ups and a message that finished before the wait
        // began. After a timeout the handler may still run later.
        if (!wait->cond.wait_for(g, timeout, [&] { return wait->done; }) || !wait->ran) return false;
        if (result) *result = wait->result;
        return true;
    }
    bool SetTimer(uint32_t id, int periodMs) override {
        if (!IsOwnerThread()) return false;
        std::lock_guard<std::mutex> g(m_state->lock);
        if (m_state->gone) return false;
        auto& slot = m_state->timers[id];
        // A tick already queued can escape the cancel; Arm recognises it because the slot then
        // holds another timer.
        if (slot) slot->cancel();
        slot = std::make_shared<asio::steady_timer>(m_loop.io);
        Arm(m_state, slot, id, std::chrono::milliseconds(periodMs < 1 ? 1 : periodMs));
        return true;
    }
    void KillTimer(uint32_t id) override {
        std::lock_guard<std::mutex> g(m_state->lock);
        auto it = m_state->timers.find(id);
        if (it == m_state->timers.end()) return;
        it->second->cancel();
        m_state->timers.erase(it);
    }
    bool IsOwnerThread() const override { return std::this_thread::get_id() == m_loop.id; }
    void Destroy() override {
        {
            // From here on queued messages and ticks find gone set and do nothing.
            std::lock_guard<std::mutex> g(m_state->lock);
            m_state->gone = true;
            m_state->handler = nullptr;
        }
        // Timers belong to the loop's thread.
        asio::post(m_loop.io, [s = m_state] {
            std::lock_guard<std::mutex> g(s->lock);
            for (auto& [id, t] : s->timers) t->cancel();
            s->timers.clear();
        });
        delete this;
    }

private:
    ~IoDispatcher() override = default;

    // Each wait is for one tick and is renewed after the handler returns, so a period of 50 ms
    // with a 20 ms handler ticks about every 70 ms. It is static because the dispatcher may be
    // deleted before the tick.
    static void Arm(std::shared_ptr<State> s, std::shared_ptr<asio::steady_timer> t, uint32_t id,
                    std::chrono::milliseconds period) {
        t->expires_after(period);
        t->async_wait([s, t, id, period](const boost::system::error_code& ec) {
            if (ec) return;
            {
                std::lock_guard<std::mutex> g(s->lock);
                auto it = s->timers.find(id);
                if (s->gone || it == s->timers.end() || it->second != t) return;
            }
            Call(s, kTimerMsg, id, 0, nullptr);
            // Checked again because the handler may have killed or replaced this timer or
            // destroyed the dispatcher.
            std::lock_guard<std::mutex> g(s->lock);
            auto it = s->timers.find(id);
            if (!s->gone && it != s->timers.end() && it->second == t) Arm(s, t, id, period);
        });
    }

    Loop::Impl& m_loop;
    std::shared_ptr<State> m_state;
};

}  // namespace

Loop::Loop() : m_impl(std::make_unique<Impl>()) {
    m_impl->thread = std::thread([this] { m_impl->io.run(); });
    // Set before the constructor ends, so before anyone can post work that compares it.
    m_impl->id = m_impl->thread.get_id();
}

Loop::~Loop() {
    // The installed factory captures this loop and must not outlast it.
    if (m_installed) qzplat::SetDispatcherFactory({});
    m_impl->work.reset();
    // Work still queued is dropped; join then waits for a handler in progress, so a Loop must not
    // be destroyed on its own thread.
    m_impl->io.stop();
    m_impl->thread.join();
}

qzplat::IDispatcher* Loop::Create(const char*) { return new IoDispatcher(*m_impl); }

void Loop::Install() {
    m_installed = true;
    qzplat::SetDispatcherFactory([this](const char* name) { return Create(name); });
}

bool Loop::OnLoopThread() const { return std::this_thread::get_id() == m_impl->id; }

void Loop::Run(const std::function<void()>& fn) {
    // Posting and then waiting on the loop's own thread would never end.
    if (OnLoopThread()) {
        fn();
        return;
    }
    std::mutex lock;
    std::condition_variable cond;
    bool done = false;
    // Capturing locals by reference works because Run returns only after done is set. Notifying
    // under the lock keeps cond alive until notify_all has finished.
    asio::post(m_impl->io, [&] {
        fn();
        std::lock_guard<std::mutex> g(lock);
        done = true;
        cond.notify_all();
    });
    std::unique_lock<std::mutex> g(lock);
    cond.wait(g, [&] { return done; });
}

}  // namespace testdispatch
