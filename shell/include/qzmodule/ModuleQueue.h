#pragma once
// A module's own queue of module messages (PostModuleMsg) and the worker thread that takes
// them in order: the worker waits on a condition variable, hands each record's id and first
// parameter to the module's delivery (parameter 2 is not carried: what it points to may be
// gone) and frees the record. Stop ends and joins the worker and frees what is left.
#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "qzmodule/QZModule.h"

namespace qzhost {

class ModuleQueue {
public:
    // Called on the worker thread.
    using Delivery = std::function<void(int32_t id, intptr_t param1)>;

    ModuleQueue() = default;
    ~ModuleQueue() { Stop(); }
    ModuleQueue(const ModuleQueue&) = delete;
    ModuleQueue& operator=(const ModuleQueue&) = delete;

    // Starts the worker unless it runs; the name is the thread's (15 characters at most).
    void Start(const char* threadName, Delivery delivery) {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_running || m_worker.joinable()) return;
        m_delivery = std::move(delivery);
        m_running = true;
        m_worker = std::thread([this] { Loop(); });
        pthread_setname_np(m_worker.native_handle(), threadName);
    }
    bool Running() const { return m_worker.joinable(); }

    // A copy of the record (names terminated) at the end of the queue; 0 for null.
    int Post(const tagModuleMsg* msg) {
        if (!msg) return 0;
        auto* copy = new tagModuleMsg(*msg);
        copy->source[sizeof copy->source - 1] = 0;
        copy->target[sizeof copy->target - 1] = 0;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_queue.push_back(copy);
        }
        m_wake.notify_one();
        return 1;
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_running = false;
        }
        m_wake.notify_all();
        if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) m_worker.join();
        std::lock_guard<std::mutex> g(m_lock);
        for (tagModuleMsg* m : m_queue) delete m;
        m_queue.clear();
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_running || !m_queue.empty(); });
            if (!m_running) return;
            tagModuleMsg* msg = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            m_delivery(msg->msgId, msg->param1);
            delete msg;
            lock.lock();
        }
    }

    std::mutex m_lock;  // the queue and the running flag
    std::condition_variable m_wake;
    std::deque<tagModuleMsg*> m_queue;
    bool m_running = false;
    Delivery m_delivery;
    std::thread m_worker;
};

}  // namespace qzhost
