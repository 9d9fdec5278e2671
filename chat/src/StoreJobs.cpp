/*
 * Runs each job on its own thread and keeps the thread in one locked list until it is joined.
 * Starting a job also clears away those that have ended, and WaitAll empties the list and joins
 * the rest.
 */
#include "StoreJobs.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace chatmsg {

namespace {

class Jobs {
public:
    ~Jobs() { WaitAll(); }

    void Run(std::function<void()> job) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread t([job = std::move(job), done] {
            job();
            *done = true;
        });
        // Ended threads are moved out under the lock but joined after it, so other callers are not
        // held up.
        std::list<Entry> finished;
        {
            std::lock_guard<std::mutex> g(m_lock);
            for (auto it = m_jobs.begin(); it != m_jobs.end();) {
                if (*it->done) finished.splice(finished.end(), m_jobs, it++);
                else ++it;
            }
            m_jobs.push_back({std::move(t), done});
        }
        for (Entry& e : finished) e.thread.join();
    }

    void WaitAll() {
        std::list<Entry> all;
        {
            std::lock_guard<std::mutex> g(m_lock);
            all.swap(m_jobs);
        }
        // A job that waits for all jobs meets its own thread here. A thread cannot join itself,
        // and destroying a joinable one ends the program, so it is detached.
        for (Entry& e : all)
            if (e.thread.joinable() && e.thread.get_id() != std::this_thread::get_id()) e.thread.join();
            else if (e.thread.joinable()) e.thread.detach();
    }

    size_t Running() {
        std::lock_guard<std::mutex> g(m_lock);
        size_t n = 0;
        for (const Entry& e : m_jobs) n += *e.done ? 0 : 1;
        return n;
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_lock;
    std::list<Entry> m_jobs;
};

Jobs& TheJobs() {
    static Jobs jobs;
    return jobs;
}

}  // namespace

void RunStoreJob(std::function<void()> job) { TheJobs().Run(std::move(job)); }
void WaitStoreJobs() { TheJobs().WaitAll(); }
size_t RunningStoreJobs() { return TheJobs().Running(); }

}  // namespace chatmsg
