/*
 * Runs overlay questions one at a time on a thread of its own, so that the asking thread never
 * waits for the server. AskAsync queues a path under a ticket, Run takes the oldest and asks the
 * client, then hands the answer to the callback on the worker thread. The lock guards the queue
 * and the running ticket, but is released during the question and the callback, so both AskAsync
 * and Cancel can be called meanwhile.
 */
#include "iconmark/AskWorker.h"

namespace iconmark {

// The thread starts in the initialiser list, so every member that Run uses must be declared before
// m_thread.
CAskWorker::CAskWorker(COverlayClient* client)
    : m_client(client ? client : &COverlayClient::Instance()), m_thread([this] { Run(); }) {}

// Queued questions are dropped without a callback. One already being asked is waited for, and its
// callback still runs unless it was cancelled.
CAskWorker::~CAskWorker() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

// The callback may run before this returns, so it must not count on the caller having stored the
// ticket.
uint64_t CAskWorker::AskAsync(const std::u16string& path, Callback callback) {
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> g(m_lock);
        ticket = m_next++;
        m_queue.push_back({ticket, path, std::move(callback)});
    }
    m_wake.notify_one();
    return ticket;
}

// True means the callback will not run. False means it has run, is running now, or the ticket is
// not known.
bool CAskWorker::Cancel(uint64_t ticket) {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->ticket == ticket) {
            m_queue.erase(it);
            return true;
        }
    }
    if (ticket != 0 && ticket == m_running) {
        m_runningCancelled = true;
        return true;
    }
    return false;
}

size_t CAskWorker::Queued() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_queue.size();
}

void CAskWorker::Run() {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        m_wake.wait(g, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        Question q = std::move(m_queue.front());
        m_queue.pop_front();
        m_running = q.ticket;
        m_runningCancelled = false;
        g.unlock();
        int state = 0;
        const bool ok = m_client->Ask(q.path, state);
        g.lock();
        const bool deliver = !m_runningCancelled;
        // Cleared before the callback starts, so a Cancel from here on returns false instead of
        // promising silence.
        m_running = 0;
        if (!deliver || !q.callback) continue;
        g.unlock();
        q.callback(q.ticket, ok, state);
        g.lock();
    }
}

}  // namespace iconmark
