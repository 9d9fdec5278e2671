/*
 * Records what a TCP client reports to its owner, so that a test thread can wait for events and
 * then look at copies of them. Notifications store their data under the lock of m_mon and wake the
 * waiters, and the getters copy under the same lock. The test's own hooks run after that, outside
 * the lock, so they may call the recorder again. The fixture at the end keeps changed time-outs
 * and a resolve hook from leaking into the next test.
 */
#pragma once
// A recording owner of a TCP client, and the fixture that sets short limits for a test.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Resolve.h"
#include "netio/TcpClient.h"
#include "netpeers/NetPeers.h"

namespace nettest {

using namespace std::chrono_literals;

// Polls a condition that nothing signals, up to timeout.
inline bool PollUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s) {
    // The deadline is looked at only after a failed check, so the condition is tried at least
    // once, even with a timeout of 0.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class ClientRecorder : public ITcpClientNotify {
private:
    // Returns by value, so the copy is complete before the lock is let go. The mutex is not
    // recursive: f must not call another locking member.
    template <class F>
    auto Read(F f) {
        std::lock_guard<std::mutex> lock(m_mon.Lock());
        return f();
    }
    // Changes the record under the lock, then lets go before waking the waiters, who need that
    // lock to look at the record.
    template <class F>
    void Bump(F f) {
        {
            std::lock_guard<std::mutex> lock(m_mon.Lock());
            f();
        }
        m_mon.Notify();
    }

public:
    // The owner's header, sent raw once the link stands; empty sends nothing.
    std::string header = netpeers::ValidationHeader(100);
    // The answers given to the client by the two bool notifications. They and the hooks below are
    // read without the lock, so set them before Start.
    bool acceptHeader = true;
    bool acceptFrames = true;
    // Run inside the matching notification, after it is recorded.
    std::function<void()> onConnected, onDisconnected, onValidate, onFrame;

    // Releases in the destructor body, while the members that a late notification would touch
    // still exist.
    ~ClientRecorder() override { ReleaseClient(); }

    // The client may report before Attach has stored the pointer; OnTcpClientNotifyConnected waits
    // for that.
    ITcpClient* Start(const std::string& host, uint16_t port, int proxyType = 0, const std::string& proxyHost = {},
                      uint16_t proxyPort = 0, const std::string& user = {}, const std::string& pass = {}) {
        ITcpClient* c = CreateTcpClient(*this, host, port, proxyType, proxyHost, proxyPort, user, pass);
        Attach(c);
        return c;
    }
    void Attach(ITcpClient* c) {
        {
            std::lock_guard<std::mutex> lock(m_mon.Lock());
            m_client = c;
        }
        m_mon.Notify();
    }
    ITcpClient* Client() {
        std::lock_guard<std::mutex> lock(m_mon.Lock());
        return m_client;
    }
    // Releases from the test thread (once).
    void ReleaseClient() {
        // The swap leaves null behind, so a second call does nothing. Release runs outside the
        // lock, so a notification that needs the lock meanwhile is not held up by it.
        ITcpClient* c = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mon.Lock());
            std::swap(c, m_client);
        }
        if (c) c->Release();
    }
    // Forgets the client without releasing it (it released itself from a notification).
    void Forget() {
        // With the pointer null, the destructor will not release the client a second time.
        std::lock_guard<std::mutex> lock(m_mon.Lock());
        m_client = nullptr;
    }

    // Counts and frames only grow and peerHeader is never cleared, so these conditions stay true
    // once met and a test may begin waiting after the event.
    bool WaitConnected(std::chrono::milliseconds t = 5s) { return Wait([&] { return connected > 0; }, t); }
    bool WaitDisconnected(std::chrono::milliseconds t = 5s) { return Wait([&] { return disconnected > 0; }, t); }
    bool WaitHeader(std::chrono::milliseconds t = 5s) { return Wait([&] { return peerHeader.has_value(); }, t); }
    bool WaitFrames(size_t n, std::chrono::milliseconds t = 5s) { return Wait([&] { return frames.size() >= n; }, t); }
    bool Wait(const std::function<bool()>& pred, std::chrono::milliseconds t = 5s) { return m_mon.WaitFor(pred, t); }

    int Connected() { return Read([&] { return connected; }); }
    int Disconnected() { return Read([&] { return disconnected; }); }
    std::vector<std::string> Frames() { return Read([&] { return frames; }); }
    std::optional<std::pair<uint32_t, std::string>> PeerHeader() { return Read([&] { return peerHeader; }); }

    void OnTcpClientNotifyConnected() override {
        ITcpClient* c = nullptr;
        m_mon.WaitFor([&] { return m_client != nullptr; });  // the factory may not have returned yet
        {
            std::lock_guard<std::mutex> lock(m_mon.Lock());
            ++connected;
            c = m_client;
        }
        // Null here means that the wait above ran out. Send is called without the lock, and the
        // wake-up follows it, so a waiter woken by it finds the header already handed over.
        if (c && !header.empty()) c->Send(header.data(), int(header.size()), true);
        m_mon.Notify();
        if (onConnected) onConnected();
    }
    void OnTcpClientNotifyDisconnected() override {
        Bump([&] { ++disconnected; });
        if (onDisconnected) onDisconnected();
    }
    bool OnTcpClientNotifyValidate(uint32_t type, const char* data, int len) override {
        // Copies by length, so zero bytes in the data survive.
        Bump([&] { peerHeader.emplace(type, std::string(data, size_t(len))); });
        if (onValidate) onValidate();
        return acceptHeader;
    }
    bool OnTcpClientNotifyReceivedFrame(const char* data, int len) override {
        Bump([&] { frames.emplace_back(data, size_t(len)); });
        if (onFrame) onFrame();
        return acceptFrames;
    }

private:
    netpeers::Monitor m_mon;
    ITcpClient* m_client = nullptr;
    int connected = 0;
    int disconnected = 0;
    // Stays empty until a header arrives, which tells no header from a header without data.
    std::optional<std::pair<uint32_t, std::string>> peerHeader;
    std::vector<std::string> frames;
};

// Short limits so failures that wait for a time-out end quickly; restored afterwards.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = netio::GetTcpClientTimeouts();
        netio::SetTcpClientTimeouts({5s, 5s});
    }
    // Runs after the locals of the test body are gone, so recorders declared there have released
    // their clients by now.
    void TearDown() override {
        netio::SetTcpClientTimeouts(m_saved);
        netio::SetResolveHook(nullptr);
    }

private:
    netio::TcpClientTimeouts m_saved;
};

}  // namespace nettest
