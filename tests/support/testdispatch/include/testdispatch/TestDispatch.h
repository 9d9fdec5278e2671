#pragma once
// An owner's thread for tests: an io_context running on a thread of its own, making
// dispatchers whose handlers run there.
#include <functional>
#include <memory>

#include "qzplatform/Dispatcher.h"

namespace testdispatch {

class Loop {
public:
    Loop();
    ~Loop();  // restores the default factory if this loop installed itself
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // A dispatcher owned by the loop's thread.
    qzplat::IDispatcher* Create(const char* name);
    // Makes qzplat::CreateDispatcher return dispatchers of this loop.
    void Install();
    // Runs fn on the loop's thread and waits for it (at once when already there).
    void Run(const std::function<void()>& fn);
    bool OnLoopThread() const;
    // Waits until everything posted before the call has run.
    void Flush() { Run([] {}); }

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    bool m_installed = false;
};

}  // namespace testdispatch
