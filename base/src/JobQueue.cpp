/*
 * Runs posted jobs one at a time, in posting order, on a thread that the first Post starts. The
 * destructor lets the jobs still queued finish before it joins that thread.
 */
#include "qzbase/JobQueue.h"

CJobQueue::~CJobQueue() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CJobQueue::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_stop) {
            m_jobs.push_back(std::move(job));
            if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
            m_changed.notify_all();
            return;
        }
    }
    // Ending already: the job runs on the caller's thread, outside the lock.
    job();
}

void CJobQueue::Wait() {
    std::unique_lock<std::mutex> g(m_lock);
    // A running job has left m_jobs, so m_busy stands for it; a job calling this would wait
    // forever.
    m_changed.wait(g, [&] { return m_jobs.empty() && !m_busy; });
}

void CJobQueue::Run() {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        m_changed.wait(g, [&] { return m_stop || !m_jobs.empty(); });
        if (m_jobs.empty()) return;  // ending, with nothing left
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        g.unlock();
        job();
        job = nullptr;  // what the job holds goes before the next one starts
        g.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}
