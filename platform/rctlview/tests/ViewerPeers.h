#pragma once
// The viewer's notifications for tests: messages kept per channel, or handed to a host.
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "rctlfakes/RctlFakes.h"
#include "rctlview/RctlView.h"
#include "rctlwire/Wire.h"

namespace qztest {

class CViewerChannels : public CChannelPair<IVNCViewerDllNotify> {
public:
    void OnViewerClosed() override { ++m_closed; }
    int Closed() const { return m_closed; }
    void Clear() {
        refresh.Take();
        wm.Take();
    }

private:
    std::atomic<int> m_closed{0};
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
