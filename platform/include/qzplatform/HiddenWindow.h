#pragma once
// A hidden message window: a QObject on the thread that created it, receiving posted
// messages, sent messages and timers with numeric ids and two pointer-sized parameters.
#include <QEvent>
#include <QHash>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace qzplat {

constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_USER = 0x0400;

// The event that carries one message; its type is QEvent::User + the message id.
class CMessageEvent : public QEvent {
public:
    CMessageEvent(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    static QEvent::Type TypeFor(uint32_t msg);
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
};

class CHiddenWindow;

// A reference that other threads keep; it stays safe after the window is gone
// (posting and sending then fail).
class CWindowRef {
public:
    CWindowRef() = default;
    bool PostMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0) const;
    // Waits for the handler's result; from the window's own thread the handler runs at
    // once. False when the window is gone, goes away meanwhile, or the time runs out
    // before the handler begins; a message not begun in time is never handled, and one
    // whose handler has begun is waited for to its end.
    bool SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result = nullptr,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool IsAlive() const;

private:
    friend class CHiddenWindow;
    struct Core {
        std::mutex lock;
        CHiddenWindow* window = nullptr;
    };
    explicit CWindowRef(std::shared_ptr<Core> core) : m_core(std::move(core)) {}
    std::shared_ptr<Core> m_core;
};

class CHiddenWindow : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<intptr_t(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

    explicit CHiddenWindow(const QString& name, Handler handler = {});
    ~CHiddenWindow() override;

    void SetHandler(Handler handler) { m_handler = std::move(handler); }
    CWindowRef Ref() const { return CWindowRef(m_core); }

    bool PostMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0) const {
        return Ref().PostMessage(msg, wParam, lParam);
    }
    bool SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result = nullptr,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return Ref().SendMessage(msg, wParam, lParam, result, timeout);
    }

    // Timers deliver WM_TIMER with the timer id as wParam. Setting an id again restarts it.
    // Must be called on the window's thread.
    bool SetTimer(uint32_t id, int periodMs);
    void KillTimer(uint32_t id);

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    virtual intptr_t OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

private:
    friend class CWindowRef;
    std::shared_ptr<CWindowRef::Core> m_core;
    Handler m_handler;
    QHash<int, uint32_t> m_qtToId;
    QHash<uint32_t, int> m_idToQt;
};

}  // namespace qzplat
