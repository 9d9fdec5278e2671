#pragma once
// An object whose work runs on an I/O service driven by its own thread.
#include <atomic>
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

    boost::asio::io_context m_io;

private:
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_work;
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_deleteOnEnd{false};
};

}  // namespace netio
