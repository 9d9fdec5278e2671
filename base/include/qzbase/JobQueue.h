#pragma once
// A thread of its own that runs the jobs given to it one after another, in the order given.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CJobQueue {
public:
    CJobQueue() = default;
    // Runs what is still queued, then ends the thread.
    ~CJobQueue();
    CJobQueue(const CJobQueue&) = delete;
    CJobQueue& operator=(const CJobQueue&) = delete;

    // Queues a job; the thread starts with the first one. Once the queue is ending, the job
    // runs in the caller.
    void Post(std::function<void()> job);
    // Returns when every job posted before has run.
    void Wait();

private:
    void Run();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};
