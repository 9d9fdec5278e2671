#pragma once
// Hands work from talkhub's own threads (the message pump, the server link's network
// thread) to the UI thread, in the order it was handed over. Made on the UI thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qzplat {
class CHiddenWindow;
}

namespace talkhub {

class UiThread {
public:
    UiThread();
    ~UiThread();
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    bool OnUiThread() const { return std::this_thread::get_id() == m_ui; }
    // True on the UI thread while it runs a job handed over from another thread.
    bool InJob() const { return OnUiThread() && m_depth > 0; }
    // Runs the job on the UI thread after what was handed over before it.
    void Post(std::function<void()> job);
    // Runs the job on the UI thread and waits for its result (at once on the UI thread).
    // False when the object is closed before the job ran; the job then never runs.
    bool Call(std::function<intptr_t()> job, intptr_t* result = nullptr);
    // UI thread: waits until done() holds, running the jobs handed over meanwhile, so that
    // a thread waiting in Call is served. wake() must be called when done() may have changed.
    void ServeUntil(const std::function<bool()>& done);
    void Wake();
    // Runs every job handed over so far (UI thread).
    void RunPending();
    // Refuses further jobs and ends waiting calls.
    void Close();

private:
    struct Job {
        std::function<intptr_t()> run;
        intptr_t result = 0;
        bool done = false;
        bool dropped = false;
        bool wait = false;
    };
    void Enqueue(std::shared_ptr<Job> job);

    std::thread::id m_ui;
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::deque<std::shared_ptr<Job>> m_jobs;
    bool m_closed = false;
    int m_depth = 0;  // UI thread only
    std::unique_ptr<qzplat::CHiddenWindow> m_window;
};

}  // namespace talkhub
