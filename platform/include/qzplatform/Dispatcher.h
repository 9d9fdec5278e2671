#pragma once
// A message target owned by one thread: posted messages, sent messages (waited for, with a
// time-out) and repeating timers, each handled on the owner's thread by one handler with a
// message id and two pointer-sized parameters. Core libraries hand work to their owner's
// thread through it; the host's version is a hidden window, tests bring their own.
#include <chrono>
#include <cstdint>
#include <functional>

namespace qzplat {

class IDispatcher {
public:
    using Handler = std::function<intptr_t(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

    // The receiver of every message and timer. Set on the owner's thread before anything
    // is posted; may be replaced from inside a handler.
    virtual void SetHandler(Handler handler) = 0;
    // Queues the message for the owner's thread; false once the target is gone.
    virtual bool PostMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0) = 0;
    // Runs the handler on the owner's thread and waits for its result; from the owner's own
    // thread it runs at once. False when the target is gone, goes away meanwhile, or the
    // time runs out.
    virtual bool SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result = nullptr,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) = 0;
    // Delivers WM_TIMER (0x0113) with the id as wParam every period; setting an id again
    // restarts it. Owner's thread only.
    virtual bool SetTimer(uint32_t id, int periodMs) = 0;
    virtual void KillTimer(uint32_t id) = 0;
    virtual bool IsOwnerThread() const = 0;
    // The target goes away: queued messages, timers and waiting sends are dropped and the
    // object is freed. Safe from inside its own handler; nothing of it runs afterwards.
    virtual void Destroy() = 0;

protected:
    virtual ~IDispatcher() = default;
};

using DispatcherFactory = std::function<IDispatcher*(const char* name)>;

// A target owned by the calling thread: from the installed factory, else a hidden window
// (which needs a Qt event loop on that thread). Null when it cannot be made.
IDispatcher* CreateDispatcher(const char* name);
// Replaces the way CreateDispatcher makes targets; an empty factory restores the window.
void SetDispatcherFactory(DispatcherFactory factory);
// Always a hidden window on the calling thread.
IDispatcher* CreateWindowDispatcher(const char* name);

}  // namespace qzplat
