#pragma once
// A synthetic screen, a recording injector and a recorder of what the host sends. Each is
// safe to use from the test thread while the host's threads use it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "rctlhost/RctlHost.h"
#include "rctlwire/Wire.h"

namespace qztest {

// The screen as the host's capture source sees it; the test draws into it.
class CSyntheticScreen {
public:
    CSyntheticScreen(int w, int h) { Resize(w, h); }

    void Resize(int w, int h) {
        std::lock_guard lk(m_lock);
        m_frame.width = w;
        m_frame.height = h;
        m_frame.pixels.assign(size_t(w) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                m_frame.pixels[size_t(y) * w + x] = uint32_t((x * 37 + y * 11) & 0xFF) << 16 |
                                                    uint32_t((x * 3 + y * 29) & 0xFF) << 8 |
                                                    uint32_t((x ^ y) & 0xFF);
    }
    void Fill(int x, int y, int w, int h, uint32_t rgb) {
        std::lock_guard lk(m_lock);
        for (int row = y; row < y + h; ++row)
            for (int col = x; col < x + w; ++col) m_frame.pixels[size_t(row) * m_frame.width + col] = rgb;
    }
    rctl::Frame Snapshot() const {
        std::lock_guard lk(m_lock);
        return m_frame;
    }
    int Grabs() const {
        std::lock_guard lk(m_lock);
        return m_grabs;
    }
    // A capture source that reads this screen (the screen must outlive it).
    std::unique_ptr<rctl::ICaptureSource> Source() { return std::make_unique<Source_>(*this); }

private:
    struct Source_ : rctl::ICaptureSource {
        explicit Source_(CSyntheticScreen& s) : screen(s) {}
        bool Grab(rctl::Frame& f) override {
            std::lock_guard lk(screen.m_lock);
            ++screen.m_grabs;
            f = screen.m_frame;
            return true;
        }
        CSyntheticScreen& screen;
    };
    mutable std::mutex m_lock;
    rctl::Frame m_frame;
    int m_grabs = 0;
};

// Keeps every event the host injects.
class CRecordingInjector {
public:
    std::unique_ptr<rctl::IInjector> Injector() { return std::make_unique<Injector_>(*this); }
    std::vector<rctl::InputEvent> Events() const {
        std::lock_guard lk(m_lock);
        return m_events;
    }
    size_t Count() const {
        std::lock_guard lk(m_lock);
        return m_events.size();
    }
    // Waits until at least n events were injected; false after the limit.
    bool WaitFor(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lk(m_lock);
        return m_changed.wait_for(lk, limit, [&] { return m_events.size() >= n; });
    }

private:
    struct Injector_ : rctl::IInjector {
        explicit Injector_(CRecordingInjector& r) : rec(r) {}
        void Inject(const rctl::InputEvent& e) override {
            {
                std::lock_guard lk(rec.m_lock);
                rec.m_events.push_back(e);
            }
            rec.m_changed.notify_all();
        }
        CRecordingInjector& rec;
    };
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<rctl::InputEvent> m_events;
};

// The messages of one channel, in the order sent.
class CChannelLog {
public:
    void Keep(const uint8_t* data, int len) {
        {
            std::lock_guard lk(m_lock);
            m_msgs.emplace_back(data, data + len);
        }
        m_changed.notify_all();
    }
    std::vector<rctl::Bytes> All() const {
        std::lock_guard lk(m_lock);
        return m_msgs;
    }
    std::vector<rctl::Bytes> Take() {
        std::lock_guard lk(m_lock);
        return std::exchange(m_msgs, {});
    }
    // Waits until a message of the type has come; false after the limit.
    bool WaitFor(uint8_t type, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lk(m_lock);
        return m_changed.wait_for(lk, limit, [&] {
            for (auto& m : m_msgs)
                if (!m.empty() && m[0] == type) return true;
            return false;
        });
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<rctl::Bytes> m_msgs;
};

// The sending side of a host's or a viewer's notifications: keeps the messages of each
// channel, and hands them on to the peer where a sink is set (before the peer starts).
template <class Notify>
class CChannelPair : public Notify {
public:
    using Sink = std::function<void(const uint8_t*, int)>;
    Sink onRefresh, onWm;
    CChannelLog refresh, wm;

    void SendRefreshData(const uint8_t* data, int len) override {
        if (onRefresh) onRefresh(data, len);
        refresh.Keep(data, len);
    }
    void SendWmData(const uint8_t* data, int len) override {
        if (onWm) onWm(data, len);
        wm.Keep(data, len);
    }
};

using CHostChannels = CChannelPair<IWinVNCDllNotify>;

}  // namespace qztest
