/*
 * Lets other threads hand work to the thread that built the object. Jobs queue under one lock, and
 * a message posted to a hidden window makes that thread drain them. Post returns at once, while
 * Call blocks on the shared condition variable until its job is done or dropped. After Close, new
 * jobs are dropped instead of queued.
 */
#include "talkhub/UiThread.h"

#include "qzplatform/HiddenWindow.h"

namespace talkhub {

namespace {
constexpr uint32_t kRunJobs = qzplat::WM_USER + 1;
}

UiThread::UiThread() : m_ui(std::this_thread::get_id()) {
    m_window = std::make_unique<qzplat::CHiddenWindow>(QStringLiteral("talkhub.ui"),
                                                       [this](uint32_t, uintptr_t, intptr_t) -> intptr_t {
                                                           RunPending();
                                                           return 0;
                                                       });
}

UiThread::~UiThread() {
    Close();
    m_window.reset();
}

void UiThread::Enqueue(std::shared_ptr<Job> job) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_closed) {
            job->dropped = true;
            return;
        }
        m_jobs.push_back(job);
    }
    m_cond.notify_all();
    // The condition variable reaches a UI thread blocked in ServeUntil; the message reaches one in
    // its event loop.
    m_window->PostMessage(kRunJobs);
}

void UiThread::Post(std::function<void()> job) {
    if (!job) return;
    auto j = std::make_shared<Job>();
    j->run = [job = std::move(job)]() -> intptr_t {
        job();
        return 0;
    };
    Enqueue(std::move(j));
}

bool UiThread::Call(std::function<intptr_t()> job, intptr_t* result) {
    if (!job) return false;
    // Waiting here would deadlock, since this is the thread that has to run the job.
    if (OnUiThread()) {
        // What was handed over earlier runs first.
        RunPending();
        intptr_t r = job();
        if (result) *result = r;
        return true;
    }
    auto j = std::make_shared<Job>();
    j->run = std::move(job);
    j->wait = true;
    Enqueue(j);
    std::unique_lock<std::mutex> l(m_lock);
    m_cond.wait(l, [&] { return j->done || j->dropped; });
    if (j->dropped) return false;
    if (result) *result = j->result;
    return true;
}

void UiThread::RunPending() {
    for (;;) {
        std::shared_ptr<Job> j;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_jobs.empty()) return;
            j = m_jobs.front();
            m_jobs.pop_front();
        }
        ++m_depth;
        // Runs unlocked and already off the queue, so a job may post more work or re-enter
        // RunPending without being run twice.
        intptr_t r = j->run();
        --m_depth;
        {
            std::lock_guard<std::mutex> g(m_lock);
            j->result = r;
            j->done = true;
        }
        m_cond.notify_all();
    }
}

void UiThread::ServeUntil(const std::function<bool()>& done) {
    for (;;) {
        {
            std::unique_lock<std::mutex> l(m_lock);
            // done() is evaluated with m_lock held, so it must not call Post, Call or Wake.
            m_cond.wait(l, [&] { return done() || !m_jobs.empty(); });
            // An empty queue here means done() was true; otherwise the pending jobs run first.
            if (m_jobs.empty()) return;
        }
        RunPending();
    }
}

// Call this after changing what done() reads. Taking the lock keeps the notification from falling
// between ServeUntil's check and its sleep.
void UiThread::Wake() {
    { std::lock_guard<std::mutex> g(m_lock); }
    m_cond.notify_all();
}

void UiThread::Close() {
    // Declared outside the lock's scope, so the jobs' captured objects are destroyed after the
    // lock is released.
    std::deque<std::shared_ptr<Job>> dropped;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_closed = true;
        dropped.swap(m_jobs);
        for (auto& j : dropped) j->dropped = true;
    }
    m_cond.notify_all();
}

}  // namespace talkhub
