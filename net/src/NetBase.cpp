/*
 * Outgoing bytes are copied into a heap buffer, queued first-in first-out under a lock, and handed
 * to a taker that then owns the buffer and moves its read position on. The thread half runs one
 * worker for an object. That worker ends in one of two ways: it deletes its own object, or it sets
 * the flag that WaitForStop waits for before joining.
 */
#include "NetBase.h"

#include <cstring>
#include <new>

namespace netio {

CDataBuffer::~CDataBuffer() { delete[] m_block; }

bool CDataBuffer::Reserve(int size) {
    if (m_capacity < size) {
        // Old contents are not carried over, because both callers overwrite the block from its
        // start; a block that is already large enough is reused.
        delete[] m_block;
        m_block = nullptr;
        m_capacity = 0;
        m_block = new (std::nothrow) char[size];
        if (!m_block) return false;
        m_capacity = size;
    }
    return true;
}

bool CDataBuffer::StoreWithLength(const char* data, int len) {
    // The upper bound keeps len + 4 within int. A len of 300 is stored as 00 00 01 2C and leaves
    // 304 bytes to write.
    if (!data || len < 1 || len > INT32_MAX - 4 || !Reserve(len + 4)) return false;
    const uint32_t n = static_cast<uint32_t>(len);
    m_block[0] = static_cast<char>(n >> 24);
    m_block[1] = static_cast<char>(n >> 16);
    m_block[2] = static_cast<char>(n >> 8);
    m_block[3] = static_cast<char>(n);
    std::memcpy(m_block + 4, data, static_cast<size_t>(len));
    m_read = m_block;
    m_remaining = len + 4;
    return true;
}

bool CDataBuffer::StoreRaw(const char* data, int len) {
    if (!data || len < 1 || !Reserve(len)) return false;
    std::memcpy(m_block, data, static_cast<size_t>(len));
    m_read = m_block;
    m_remaining = len;
    return true;
}

bool CDataBuffer::Consume(int n) {
    if (n < 0 || n > m_remaining) return false;
    m_read += n;
    m_remaining -= n;
    return true;
}

CBufferPool::~CBufferPool() { Flush(); }

bool CBufferPool::PushData(const char* data, int len, bool raw) {
    auto* buf = new (std::nothrow) CDataBuffer;
    if (!buf) return false;
    if (!(raw ? buf->StoreRaw(data, len) : buf->StoreWithLength(data, len))) {
        delete buf;
        return false;
    }
    // The copy was made before locking, so the lock covers only the list change.
    CAutoLock lock(m_lock);
    m_list.push_back(buf);
    return true;
}

CDataBuffer* CBufferPool::GetDataBuffer() {
    CAutoLock lock(m_lock);
    if (m_list.empty()) return nullptr;
    CDataBuffer* buf = m_list.front();
    m_list.pop_front();
    return buf;
}

int CBufferPool::GetCount() {
    CAutoLock lock(m_lock);
    return static_cast<int>(m_list.size());
}

void CBufferPool::Flush() {
    std::deque<CDataBuffer*> list;
    {
        CAutoLock lock(m_lock);
        // Swapping the list out lets the buffers be deleted without blocking other users of the
        // queue.
        list.swap(m_list);
    }
    for (CDataBuffer* buf : list) delete buf;
}

CThread::~CThread() {
    // A worker still running here is a caller error; it must not outlive the object.
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

bool CThread::StartThread() {
    std::lock_guard<std::mutex> lock(m_lock);
    // The handle stays joinable after the worker has ended, until WaitForStop takes it, so a
    // second start before then changes nothing.
    if (m_thread.joinable()) return true;
    m_stopped = false;
    try {
        m_thread = std::thread(&CThread::InitThreadProc, this);
    } catch (...) {
        m_stopped = true;
        return false;
    }
    m_threadId = m_thread.get_id();
    return true;
}

void CThread::InitThreadProc(CThread* self) {
    {
        // Wait until StartThread has stored the handle and the id.
        std::lock_guard<std::mutex> lock(self->m_lock);
    }
    self->ThreadProc();
    if (self->DeleteOnThreadEnd()) {
        {
            std::lock_guard<std::mutex> lock(self->m_lock);
            // Destroying a joinable std::thread ends the process, so the handle is detached before
            // the object goes. The lock's scope closes first because the mutex is a member too.
            self->m_thread.detach();
        }
        delete self;
        return;
    }
    std::lock_guard<std::mutex> lock(self->m_lock);
    self->m_stopped = true;
    self->m_cond.notify_all();
}

void CThread::WaitForStop() {
    std::thread worker;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The worker would otherwise wait for its own end.
        if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) return;
        m_cond.wait(lock, [this] { return m_stopped; });
        // The handle is taken under the lock but joined outside it, since the worker needs the
        // same lock to finish.
        worker.swap(m_thread);
    }
    if (worker.joinable()) worker.join();
}

bool CThread::IsWorkerThread() const { return std::this_thread::get_id() == m_threadId.load(); }

}  // namespace netio
