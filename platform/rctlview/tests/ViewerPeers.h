#pragma once
// The viewer's notifications for tests: messages kept per channel, or handed to a host.
#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "rctlview/RctlView.h"
#include "rctlwire/Wire.h"

namespace qztest {

class CViewerChannels : public IVNCViewerDllNotify {
public:
    std::function<void(const uint8_t*, int)> onRefresh, onWm;

    void OnViewerClosed() override {
        std::lock_guard lk(m_lock);
        ++m_closed;
    }
    void SendRefreshData(const uint8_t* data, int len) override {
        if (onRefresh) onRefresh(data, len);
        Keep(m_refresh, data, len);
    }
    void SendWmData(const uint8_t* data, int len) override {
        if (onWm) onWm(data, len);
        Keep(m_wm, data, len);
    }
    int Closed() const {
        std::lock_guard lk(m_lock);
        return m_closed;
    }
    std::vector<rctl::Bytes> Refresh() const {
        std::lock_guard lk(m_lock);
        return m_refresh;
    }
    std::vector<rctl::Bytes> Wm() const {
        std::lock_guard lk(m_lock);
        return m_wm;
    }
    void Clear() {
        std::lock_guard lk(m_lock);
        m_refresh.clear();
        m_wm.clear();
    }

private:
    void Keep(std::vector<rctl::Bytes>& into, const uint8_t* data, int len) {
        std::lock_guard lk(m_lock);
        into.emplace_back(data, data + len);
    }
    mutable std::mutex m_lock;
    std::vector<rctl::Bytes> m_refresh, m_wm;
    int m_closed = 0;
};

// Runs the event loop until the condition holds; false after the limit.
template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::yield();
    }
    return true;
}

}  // namespace qztest
