#pragma once
// An object whose work runs on an I/O service driven by its own thread.
#include <atomic>
#include <mutex>
#include <optional>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "NetBase.h"

namespace netio {

class CIoThread : public CThread {
public:
    CIoThread() { m_work.emplace(m_io.get_executor()); }

protected:
    // Runs the service until EndWork has been called and every completion has run.
    void RunLoop() {
        m_io.run();
        m_work.reset();
    }
    // I/O thread: the loop ends once the outstanding operations have completed.
    void EndWork() { m_work.reset(); }
    // Ends the object from any thread: CloseOnIoThread runs on the I/O thread, then the
    // caller waits for the thread and deletes the object. Called on the I/O thread itself
    // (from inside a notification) the close happens at once and the deletion when the
    // thread ends, so the call never waits for its own thread.
    void ReleaseObject();
    virtual void CloseOnIoThread() = 0;
    bool Released() const { return m_released.load(); }

    bool DeleteOnThreadEnd() override { return m_deleteOnEnd.load(); }

    // Any thread: has OnKick run on the I/O thread soon (at once when called there). Kicks
    // that come while one is pending are merged.
    void Kick();
    virtual void OnKick() {}

    boost::asio::io_context m_io;

private:
    std::atomic<bool> m_kickPosted{false};
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_work;
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_deleteOnEnd{false};
};

// A process-wide setting read by objects when they are made.
template <class T>
class CProcessSetting {
public:
    void Set(const T& value) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_value = value;
    }
    T Get() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_value;
    }

private:
    std::mutex m_lock;
    T m_value{};
};

// Makes an object, lets open prepare it and starts its thread; null (and the object released)
// when any step fails.
template <class T, class Open, class... Args>
T* MakeStarted(Open open, Args&&... args) {
    T* object = nullptr;
    try {
        object = new T(std::forward<Args>(args)...);
    } catch (...) {
        return nullptr;
    }
    if (!open(*object) || !object->StartThread()) {
        object->Release();
        return nullptr;
    }
    return object;
}

}  // namespace netio
