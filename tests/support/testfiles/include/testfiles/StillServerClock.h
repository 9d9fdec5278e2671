#pragma once
// A server clock that never ticks while a test runs: its sleeps end only when woken or stopped.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "qzbase/ServerTime.h"

namespace testfiles {

class StillServerClock : public QZ_Base::IServerClockSource {
public:
    bool Sleep(std::chrono::milliseconds, const std::atomic<bool>& stop) override {
        std::unique_lock<std::mutex> lock(m_lock);
        m_wake.wait(lock, [&] { return stop.load() || m_woken; });
        m_woken = false;
        return !stop.load();
    }
    void Wake() override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_woken = true;
        m_wake.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_woken = false;
};

}  // namespace testfiles
