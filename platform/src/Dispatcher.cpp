/*
 * Gives callers an IDispatcher whose handler runs on the thread that owns a hidden Qt window, or
 * whatever a replaceable factory makes instead. Posts and sends travel through a window reference,
 * while the handler and timers go to the window directly. Destroy silences the window first and
 * leaves its deletion to the event loop, so a handler may destroy its own dispatcher.
 */
#include "qzplatform/Dispatcher.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "qzplatform/HiddenWindow.h"

namespace qzplat {

namespace {

std::mutex g_factoryLock;
DispatcherFactory g_factory;

// The hidden window behind a dispatcher; it outlives the dispatcher until its event loop
// deletes it, and handles nothing once the dispatcher is gone.
class CDispatchWindow : public CHiddenWindow {
public:
    explicit CDispatchWindow(const char* name) : CHiddenWindow(QString::fromUtf8(name ? name : "")) {}
    void SetDispatchHandler(IDispatcher::Handler h) { m_dispatch = std::move(h); }
    void Retire() {
        m_gone = true;
        m_dispatch = nullptr;
    }
    bool Gone() const { return m_gone; }

protected:
    intptr_t OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        // A message queued before Destroy can still arrive ahead of the deferred deletion; it gets
        // 0 and reaches no handler.
        if (m_gone || !m_dispatch) return 0;
        IDispatcher::Handler h = m_dispatch;  // the handler may replace itself or retire us
        return h(msg, wParam, lParam);
    }

private:
    IDispatcher::Handler m_dispatch;
    bool m_gone = false;
};

class CWindowDispatcher final : public IDispatcher {
public:
    explicit CWindowDispatcher(CDispatchWindow* window) : m_window(window), m_ref(window->Ref()) {}

    void SetHandler(Handler handler) override { m_window->SetDispatchHandler(std::move(handler)); }
    bool PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        return !m_gone && m_ref.PostMessage(msg, wParam, lParam);
    }
    bool SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result,
                     std::chrono::milliseconds timeout) override {
        return !m_gone && m_ref.SendMessage(msg, wParam, lParam, result, timeout);
    }
    // Goes straight to the window, and Qt starts and stops an object's timers only from that
    // object's thread, so call this on the owner's thread.
    bool SetTimer(uint32_t id, int periodMs) override { return !m_gone && m_window->SetTimer(id, periodMs); }
    void KillTimer(uint32_t id) override {
        if (!m_gone) m_window->KillTimer(id);
    }
    bool IsOwnerThread() const override { return m_window->thread() == QThread::currentThread(); }
    void Destroy() override {
        m_gone = true;
        m_window->Retire();
        m_window->deleteLater();  // events already queued for it are dropped with it
        delete this;
    }

private:
    ~CWindowDispatcher() override = default;
    CDispatchWindow* m_window;
    CWindowRef m_ref;
    std::atomic<bool> m_gone{false};
};

}  // namespace

IDispatcher* CreateWindowDispatcher(const char* name) {
    // The window belongs to the calling thread, which thereby becomes the owner and must run an
    // event loop for queued messages to arrive.
    auto* window = new (std::nothrow) CDispatchWindow(name);
    if (!window) return nullptr;
    auto* d = new (std::nothrow) CWindowDispatcher(window);
    if (!d) delete window;
    return d;
}

IDispatcher* CreateDispatcher(const char* name) {
    DispatcherFactory factory;
    {
        // Copied under the lock but called outside it, so a factory may itself call
        // SetDispatcherFactory without deadlock.
        std::lock_guard<std::mutex> g(g_factoryLock);
        factory = g_factory;
    }
    return factory ? factory(name) : CreateWindowDispatcher(name);
}

void SetDispatcherFactory(DispatcherFactory factory) {
    std::lock_guard<std::mutex> g(g_factoryLock);
    g_factory = std::move(factory);
}

}  // namespace qzplat
