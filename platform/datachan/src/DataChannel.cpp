/*
 * Implements the client end of a channel over one TCP link to the relay. A Channel is the caller's
 * handle; the state is in a Core, shared so that it can outlive the handle while a callback still
 * runs in it. Link callbacks and the Keeper's ticks bring events into Core, which moves from idle
 * through creating or joining to open and ended, and reports through Deliver. m_cb guards the
 * notifications and m_linkLock the client pointer; where both are held, m_cb is taken first.
 */
#include "datachan/DataChannel.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Reader.h"
#include "netio/TcpClient.h"
#include "qzbase/ServerTime.h"

namespace datachan {
namespace {

std::mutex g_timeoutLock;
Timeouts g_timeouts;

std::string Be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

class Core;

// One thread for every channel: keep-alives and the silence check, on the injectable clock.
class Keeper {
public:
    static Keeper& Get() {
        static Keeper keeper;
        return keeper;
    }
    void Add(const std::shared_ptr<Core>& core);

private:
    Keeper() = default;
    // Ends the thread before the members it uses are destroyed; destroying a std::thread that is
    // still joinable would terminate the program.
    ~Keeper() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    void Run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    // Weak, so being listed here doesn't keep a released channel alive.
    std::vector<std::weak_ptr<Core>> m_cores;
    std::thread m_thread;
    bool m_stop = false;
};

class Core : public ITcpClientNotify, public std::enable_shared_from_this<Core> {
public:
    explicit Core(IDataChannelNotify& notify) : m_notify(notify) {}
    ~Core() override = default;

    void SetProxy(uint8_t type, const std::string& host, uint16_t port, const std::string& user,
                  const std::string& password) {
        std::lock_guard<std::mutex> g(m_linkLock);
        m_proxyType = type;
        m_proxyHost = host;
        m_proxyPort = port;
        m_proxyUser = user;
        m_proxyPassword = password;
    }

    bool Open(const std::string& relay, uint16_t port, bool create, uint32_t id) {
        if (relay.empty() || port == 0) return false;
        {
            std::lock_guard<std::recursive_mutex> cb(m_cb);
            if (m_released || m_state != kIdle) return false;
            // Set before the link exists, as the connected callback reads it to choose between
            // create and join.
            m_state = create ? kCreating : kJoining;
            m_joinId = id;
        }
        const uint32_t now = QZ_Base::GetTimestamp();
        // Silence is counted from here, so a connect that never completes also ends in a failed
        // answer, unless silentMs is 0.
        m_lastRx = now;
        m_lastPing = now;
        {
            std::lock_guard<std::mutex> g(m_linkLock);
            const int proxy = m_proxyType == 1 || m_proxyType == 2 ? m_proxyType : 0;
            m_client = CreateTcpClient(*this, relay, port, proxy, m_proxyHost, m_proxyPort, m_proxyUser,
                                       m_proxyPassword);
            if (!m_client) {
                m_state = kIdle;
                return false;
            }
        }
        Keeper::Get().Add(shared_from_this());
        return true;
    }

    void SendData(const char* data, uint32_t length) {
        if (!data || length == 0 || length > kMaxMessage || m_state.load() != kOpen) return;
        // Held for the whole message, so the frames of two senders can't mix. A message of 150000
        // bytes goes out as 65536, 65536 and 18928, with the more byte 1, 1 and 0.
        std::lock_guard<std::mutex> g(m_linkLock);
        if (!m_client) return;
        // One frame buffer for every send: a block is copied once on its way to the link.
        for (uint32_t pos = 0; pos < length;) {
            const uint32_t n = std::min(kMaxChunk, length - pos);
            m_frame.resize(2 + size_t(n));
            m_frame[0] = char(kOpData);
            m_frame[1] = pos + n < length ? 1 : 0;
            std::memcpy(&m_frame[2], data + pos, n);
            m_client->Send(m_frame.data(), int(m_frame.size()));
            pos += n;
        }
    }

    void Release() {
        bool finish = false;
        {
            // Waits out a notification on another thread. The lock is recursive, so a Release from
            // inside a notification gets through, and m_depth above 0 can then only mean this very
            // thread.
            std::lock_guard<std::recursive_mutex> cb(m_cb);
            m_released = true;
            // Inside a notification of this thread: the link goes once it has returned.
            if (m_depth > 0)
                m_pendingRelease = true;
            else
                finish = true;
        }
        if (finish) DropLink();
    }

    // Keeper thread.
    void Tick(uint32_t now) {
        const int state = m_state.load();
        if (state == kIdle || state == kEnded) return;
        // Either timeout at 0 turns its check off. Each frame that comes in renews m_lastRx, the
        // answers to keep-alives among them.
        const Timeouts t = GetTimeouts();
        if (t.silentMs && now - m_lastRx.load() >= t.silentMs) {
            Deliver([&] { Fail(kCloseLost); });
            AfterDelivery();
            return;
        }
        // A keep-alive every period, answered by the relay, so that a quiet direction is seen too.
        if (t.keepAliveMs && m_connected.load() && now - m_lastPing.load() >= t.keepAliveMs) {
            std::lock_guard<std::mutex> g(m_linkLock);
            if (m_client) {
                const char op = char(kOpKeepAlive);
                m_client->Send(&op, 1);
                m_lastPing = now;
            }
        }
    }

    bool Ended() const { return m_state.load() == kEnded || m_released; }

private:
    enum State { kIdle, kCreating, kJoining, kWaiting, kOpen, kEnded };

    // Calls into the notify one at a time and never after Release.
    template <class F>
    void Deliver(F&& f) {
        bool finish = false;
        {
            std::lock_guard<std::recursive_mutex> cb(m_cb);
            // The first end sets kEnded, so a later disconnect or timeout is not reported again.
            if (m_released || m_state.load() == kEnded) return;
            ++m_depth;
            f();
            --m_depth;
            if (m_pendingRelease && m_depth == 0) {
                m_pendingRelease = false;
                finish = true;
            }
        }
        // A Release made inside f is carried out here, after the outermost notification has
        // returned and m_cb is let go.
        if (finish) DropLink();
    }

    // Under m_cb: the end that fits the state, reported once; the link is dropped.
    void Fail(uint32_t code) {
        // The exchange makes the end final before the notify is called. Until the channel stands,
        // the end is reported as a failed create or join, and code is used only for OnClose.
        const int state = m_state.exchange(kEnded);
        if (state == kCreating)
            m_notify.OnCreateDataChannel(0, 0);
        else if (state == kJoining)
            m_notify.OnJoinDataChannel(0);
        else if (state == kWaiting || state == kOpen)
            m_notify.OnClose(code);
        m_dropAfter = true;
    }

    void DropLink() {
        ITcpClient* client = nullptr;
        {
            std::lock_guard<std::mutex> g(m_linkLock);
            // Taking the pointer out under the lock lets only one caller release the client,
            // however many get here. The release itself is made without the lock, so that a
            // callback waiting for it can go on.
            client = m_client;
            m_client = nullptr;
        }
        m_connected = false;
        if (client) client->Release();
    }

    void AfterDelivery() {
        if (m_dropAfter.exchange(false)) DropLink();
    }

    void OnTcpClientNotifyConnected() override {
        auto self = shared_from_this();
        std::lock_guard<std::mutex> g(m_linkLock);  // also waits for the factory to return
        if (!m_client) return;
        // The header goes before any frame: the type, then a data length of 0. m_connected is set
        // only after both sends, so no keep-alive can get ahead of them.
        const std::string header = Be32(kValidateType) + Be32(0);
        m_client->Send(header.data(), int(header.size()), true);
        std::string request;
        if (m_state.load() == kCreating)
            request.assign(1, char(kOpCreate));
        else
            request = std::string(1, char(kOpJoin)) + Be32(m_joinId);
        m_client->Send(request.data(), int(request.size()));
        m_connected = true;
        m_lastPing = QZ_Base::GetTimestamp();
    }

    void OnTcpClientNotifyDisconnected() override {
        // Keeps the core alive to the end of the callback: the notify may call Release, which
        // frees the Channel and its share.
        auto self = shared_from_this();
        Deliver([&] { Fail(kCloseLost); });
        DropLink();
    }

    bool OnTcpClientNotifyValidate(uint32_t type, const char*, int len) override {
        m_lastRx = QZ_Base::GetTimestamp();
        return type == kValidateType && len == 0;
    }

    bool OnTcpClientNotifyReceivedFrame(const char* data, int len) override {
        auto self = shared_from_this();
        m_lastRx = QZ_Base::GetTimestamp();
        Event ev;
        if (!m_reader.Feed(data, len, ev)) {
            Deliver([&] { Fail(kCloseLost); });
            AfterDelivery();
            return true;  // the link is already released when it had to end
        }
        // ev.message may point into data or into m_reader, so it has to be used up within this
        // call.
        Deliver([&] { Handle(ev); });
        AfterDelivery();
        return true;
    }

    // Under m_cb.
    void Handle(const Event& ev) {
        const int state = m_state.load();
        switch (ev.kind) {
        case Event::kNone:
        case Event::kKeepAlive:
            return;
        case Event::kCreated:
            if (state != kCreating) return Fail(kCloseLost);
            if (ev.value == 0) {
                // The refusal is itself the answer, and with the state at kEnded no OnClose
                // follows it.
                m_state = kEnded;
                m_dropAfter = true;
                m_notify.OnCreateDataChannel(0, 0);
                return;
            }
            m_state = kWaiting;
            m_notify.OnCreateDataChannel(ev.value, 1);
            return;
        case Event::kJoined:
            if (state != kJoining) return Fail(kCloseLost);
            if (ev.value == 0) {
                m_state = kEnded;
                m_dropAfter = true;
                m_notify.OnJoinDataChannel(0);
                return;
            }
            // Set before the notify, so that a SendData from inside it already goes out.
            m_state = kOpen;
            m_notify.OnJoinDataChannel(1);
            return;
        case Event::kPeerJoined:
            if (state != kWaiting) return Fail(kCloseLost);
            m_state = kOpen;
            m_notify.OnJoinDataChannel(1);
            return;
        case Event::kMessage:
            if (state != kOpen) return Fail(kCloseLost);
            m_notify.OnChannelDataFrame(ev.message, uint32_t(ev.size));
            return;
        case Event::kClose:
            // A close that comes before the create or join was answered is reported as that
            // request's failure.
            if (state != kWaiting && state != kOpen) return Fail(kCloseLost);
            // Codes other than 0 become 1, so a close with 7 is reported as 1.
            return Fail(ev.value == kCloseRefused ? kCloseRefused : kCloseLost);
        }
    }

    IDataChannelNotify& m_notify;
    std::recursive_mutex m_cb;
    // Notifications now on the stack, counted under m_cb.
    int m_depth = 0;
    bool m_released = false;
    bool m_pendingRelease = false;
    std::atomic<bool> m_dropAfter{false};
    std::atomic<int> m_state{kIdle};
    std::atomic<bool> m_connected{false};
    std::atomic<uint32_t> m_lastRx{0};
    std::atomic<uint32_t> m_lastPing{0};
    uint32_t m_joinId = 0;
    CReader m_reader;

    std::mutex m_linkLock;
    ITcpClient* m_client = nullptr;
    std::string m_frame;  // under m_linkLock
    uint8_t m_proxyType = 0;
    std::string m_proxyHost;
    uint16_t m_proxyPort = 0;
    std::string m_proxyUser;
    std::string m_proxyPassword;
};

void Keeper::Add(const std::shared_ptr<Core>& core) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_stop) return;
    m_cores.push_back(core);
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
}

void Keeper::Run() {
    std::unique_lock<std::mutex> lk(m_lock);
    while (!m_stop) {
        // The wait sets the pace: an end by silence may be noticed some 50 ms late.
        m_wake.wait_for(lk, std::chrono::milliseconds(50));
        if (m_stop) break;
        std::vector<std::shared_ptr<Core>> live;
        for (auto it = m_cores.begin(); it != m_cores.end();) {
            auto c = it->lock();
            if (!c || c->Ended()) {
                it = m_cores.erase(it);
            } else {
                live.push_back(std::move(c));
                ++it;
            }
        }
        // A tick may call the notify, and a CreateChannel made in there comes back to Add, which
        // takes this lock.
        lk.unlock();
        const uint32_t now = QZ_Base::GetTimestamp();
        for (auto& c : live) c->Tick(now);
        live.clear();  // a core may die here, outside the lock
        lk.lock();
    }
}

class Channel final : public IDataChannel {
public:
    explicit Channel(IDataChannelNotify& notify) : m_core(std::make_shared<Core>(notify)) {}

    void SetProxy(uint8_t type, const std::string& host, uint16_t port, const std::string& user,
                  const std::string& password) override {
        m_core->SetProxy(type, host, port, user, password);
    }
    bool CreateChannel(std::string relay, uint16_t port) override { return m_core->Open(relay, port, true, 0); }
    bool JoinChannel(std::string relay, uint16_t port, uint32_t channelId) override {
        return m_core->Open(relay, port, false, channelId);
    }
    void SendData(const char* data, uint32_t length) override { m_core->SendData(data, length); }
    void OnPeerJoined() override {}
    void Start() override {}
    void Release() override {
        // The handle can be deleted inside a notification, as the callback on the stack holds its
        // own share of the core.
        m_core->Release();
        delete this;
    }

private:
    ~Channel() override = default;
    std::shared_ptr<Core> m_core;
};

}  // namespace

void SetTimeouts(const Timeouts& timeouts) {
    // Both values change together, and each channel takes them up at its next tick.
    std::lock_guard<std::mutex> g(g_timeoutLock);
    g_timeouts = timeouts;
}

Timeouts GetTimeouts() {
    std::lock_guard<std::mutex> g(g_timeoutLock);
    return g_timeouts;
}

}  // namespace datachan

IDataChannel* CreateDataChannel(IDataChannelNotify& notify) {
    // Running out of memory is reported as null; no exception leaves the factory.
    try {
        return new datachan::Channel(notify);
    } catch (...) {
        return nullptr;
    }
}
