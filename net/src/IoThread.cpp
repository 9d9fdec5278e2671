/*
 * Ends or wakes an object that lives on its own I/O thread: on that thread both calls act
 * directly, from any other they post to its service.
 */
#include "IoThread.h"

#include <boost/asio/post.hpp>

namespace netio {

void CIoThread::ReleaseObject() {
    m_released = true;
    if (IsWorkerThread()) {
        CloseOnIoThread();
        m_deleteOnEnd = true;
        return;
    }
    boost::asio::post(m_io, [this] { CloseOnIoThread(); });
    WaitForStop();
    delete this;
}

void CIoThread::Kick() {
    if (IsWorkerThread()) {
        OnKick();
    } else if (!m_kickPosted.exchange(true)) {
        boost::asio::post(m_io, [this] {
            // Cleared before OnKick runs, so a kick arriving meanwhile posts a new call.
            m_kickPosted = false;
            OnKick();
        });
    }
}

}  // namespace netio
