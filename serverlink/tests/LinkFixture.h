#pragma once
// A server link against the loopback connection and messaging servers, with a consumer
// that records what it receives, an injected link-check clock and a pumped Qt event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Router.h"
#include "msgserver/MsgServer.h"
#include "qzbase/CmdPacket.h"
#include "qzbase/ServerTime.h"
#include "srvlink/SRVLINKManager.h"

namespace linktest {

inline QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "srvlink_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return app;
}

// Pumps the event loop until pred holds or a generous deadline passes.
template <typename Pred>
bool PumpUntil(Pred pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

// Pumps for a while so that anything still on its way arrives.
inline void PumpFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Waits without running the event loop (so nothing is handed to the UI thread meanwhile).
template <typename Pred>
bool PollUntil(Pred pred, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pred();
}

class ManualClock : public srvlink::ILinkClock {
public:
    uint32_t Now() override { return m_now.load(); }
    void Advance(uint32_t ms) { m_now += ms; }

private:
    std::atomic<uint32_t> m_now{0};
};

// The server clock stands still: the stored time is exactly the last one set.
class FrozenServerClock : public QZ_Base::IServerClockSource {
public:
    bool Sleep(std::chrono::milliseconds, const std::atomic<bool>& stop) override {
        std::unique_lock<std::mutex> l(m_lock);
        m_cond.wait(l, [&] { return stop.load(); });
        return false;
    }
    void Wake() override { m_cond.notify_all(); }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
};

struct Received {
    CCmdPacket packet;
    uint32_t reason;
    bool onUiThread;
};

class Consumer : public CSRVLINKManagerNotify {
public:
    void OnRecvCmdPacket(CCmdPacket& packet, uint32_t, uint32_t reason) override {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_received.push_back({packet, reason, std::this_thread::get_id() == m_uiThread});
        }
        if (onPacket) onPacket(packet);
    }
    bool SkipLinkCheck() override {
        ++skipAsked;
        return skip.load();
    }
    bool CanDispatchDirect() override { return direct.load(); }

    std::vector<Received> All() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_received;
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_received.size();
    }
    // Packets other than the connection-state ones.
    std::vector<Received> Packets() {
        std::vector<Received> out;
        for (auto& r : All())
            if (r.packet.GetXns() != kSrvlinkStatusXns) out.push_back(r);
        return out;
    }
    // How often the state arrived, and with which reasons.
    std::vector<Received> Status(uint32_t status) {
        std::vector<Received> out;
        for (auto& r : All())
            if (r.packet.GetXns() == kSrvlinkStatusXns && r.packet.GetAttribUL(kSrvlinkStatusKey) == status)
                out.push_back(r);
        return out;
    }

    std::atomic<bool> skip{false};
    std::atomic<bool> direct{false};
    std::atomic<int> skipAsked{0};
    std::function<void(CCmdPacket&)> onPacket;

private:
    std::thread::id m_uiThread = std::this_thread::get_id();
    std::mutex m_lock;
    std::vector<Received> m_received;
};

inline CCmdPacket MakePacket(const std::string& cmd, int n = 0) {
    CCmdPacket p("XNS_IM", cmd, 7, 9);
    p.PutAttribUL("n", static_cast<uint32_t>(n));
    return p;
}

class LinkTest : public ::testing::Test {
protected:
    static constexpr uint32_t kServerTime = 1700000000;

    void SetUp() override {
        App();
        srvlink::SetLinkClock(&clock);
        QZ_Base::StopServerClock();
        QZ_Base::SetServerClockSource(&frozen);
        c2n.SetAnswer("127.0.0.1", im.Port(), kServerTime);
    }
    void TearDown() override {
        if (link) link->Release();
        link = nullptr;
        PumpFor(20);
        srvlink::SetLinkClock(nullptr);
        srvlink::SetLocalMcuFactory(nullptr);
        QZ_Base::StopServerClock();
        QZ_Base::SetServerClockSource(nullptr);
    }

    tagServerRecord Record(uint16_t port) {
        tagServerRecord r;
        r.host = u"127.0.0.1";
        r.port = port;
        return r;
    }
    SRVLINKRouter* Router() { return static_cast<SRVLINKRouter*>(link); }

    // Creates the link and connects it through the connection server.
    bool Start() {
        link = CreateSRVLINKManager(consumer);
        return link && link->Connect(Record(c2n.Port()));
    }
    bool StartConnected() {
        const size_t before = consumer.Status(kSrvlinkConnected).size();
        return Start() && PumpUntil([&] { return consumer.Status(kSrvlinkConnected).size() > before; });
    }
    // Runs one link check on the injected clock and waits for it.
    bool RunCheck() {
        const uint32_t before = Router()->LinkChecks();
        clock.Advance(srvlink::kCheckPeriodMs + 1);
        return PollUntil([&] { return Router()->LinkChecks() > before; }, 2000);
    }
    // Runs link checks until pred holds (the checks end once the link is reported down).
    template <typename Pred>
    bool CheckUntil(Pred pred) {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < 5000) {
            const uint32_t before = Router()->LinkChecks();
            clock.Advance(srvlink::kCheckPeriodMs + 1);
            PumpUntil([&] { return Router()->LinkChecks() > before || pred(); }, 100);
            PumpFor(5);
        }
        return pred();
    }

    ManualClock clock;
    FrozenServerClock frozen;
    msgserver::Server im;
    msgserver::ConnectionServer c2n;
    Consumer consumer;
    CSRVLINKManager* link = nullptr;
};

}  // namespace linktest
