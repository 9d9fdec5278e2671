#pragma once
// The library's own byte buffer, send queue, lock and thread. Private to netio.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace netio {

class CCritSec {
public:
    CCritSec() = default;
    virtual ~CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec& cs) : m_cs(cs) { m_cs.Lock(); }
    ~CAutoLock() { m_cs.Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec& m_cs;
};

// One outgoing buffer: its contents and how much of them is still to be written.
class CDataBuffer {
public:
    CDataBuffer() = default;
    virtual ~CDataBuffer();
    CDataBuffer(const CDataBuffer&) = delete;
    CDataBuffer& operator=(const CDataBuffer&) = delete;

    // len as 4 bytes most significant first, then the bytes.
    bool StoreWithLength(const char* data, int len);
    bool StoreRaw(const char* data, int len);
    // Moves the read position n bytes on; false (and no change) when fewer remain.
    bool Consume(int n);

    const char* GetReadPos() const { return m_read; }
    int GetRemaining() const { return m_remaining; }
    int GetCapacity() const { return m_capacity; }

private:
    bool Reserve(int size);

    char* m_block = nullptr;
    int m_capacity = 0;
    char* m_read = nullptr;
    int m_remaining = 0;
};

// First-in first-out queue of outgoing buffers, owned until a write takes them out.
class CBufferPool {
public:
    CBufferPool() = default;
    virtual ~CBufferPool();
    CBufferPool(const CBufferPool&) = delete;
    CBufferPool& operator=(const CBufferPool&) = delete;

    // False when nothing was queued (no bytes, or no memory).
    bool PushData(const char* data, int len, bool raw);
    // The caller owns the returned buffer; null when the queue is empty.
    CDataBuffer* GetDataBuffer();
    int GetCount();
    void Flush();

private:
    CCritSec m_lock;
    std::deque<CDataBuffer*> m_list;
};

// A worker thread. WaitForStop returns at once when no worker was started.
class CThread {
public:
    CThread() = default;
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // True when a worker runs (or already ran) on this object.
    bool StartThread();
    // Waits until the worker has ended. Not from the worker itself.
    void WaitForStop();
    // True on the object's own worker thread.
    bool IsWorkerThread() const;

protected:
    virtual void ThreadProc() = 0;
    // Called on the worker once ThreadProc has returned; when it returns true the object is
    // deleted there (nobody waits for it any more).
    virtual bool DeleteOnThreadEnd() { return false; }

private:
    static void InitThreadProc(CThread* self);

    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_stopped = true;  // the stop event: signalled while no worker runs
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
};

}  // namespace netio
