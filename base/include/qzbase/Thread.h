#pragma once
// Thread base, module-state switch and the library's resource module.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// A derived class supplies ThreadWork; its owner ends the work by a condition of its own
// (RequestStop is there for that) and calls WaitForStop before destroying the object.
class CThread {
public:
    CThread() = default;
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // True when a thread runs afterwards. A thread that already ended by itself is joined
    // and a new one started.
    bool StartThread();
    // Returns when the thread has ended; safe from any thread and more than once.
    // Called from the thread itself it does not wait.
    void WaitForStop();
    bool IsRunning() const { return m_running.load(); }
    uint32_t GetThreadId() const { return m_threadId.load(); }

    // Optional stop request and wake-up for derived threads.
    void RequestStop();
    bool StopRequested() const { return m_stop.load(); }
    // Sleeps up to `timeout` or until RequestStop or Wake; true when a stop was requested.
    bool WaitForWake(std::chrono::milliseconds timeout);
    void Wake();

protected:
    virtual void ThreadWork() = 0;
    uint32_t ThreadProc();
    static uint32_t InitThreadProc(void* object);

private:
    std::mutex m_lock;  // guards m_thread and m_joiningId
    std::thread m_thread;
    // The thread a WaitForStop is joining (none otherwise); other waiters wait on m_joined.
    std::thread::id m_joiningId;
    std::condition_variable m_joined;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_threadId{0};
    std::mutex m_wakeLock;
    std::condition_variable m_wakeCond;
    bool m_woken = false;
};

// A library's module handle and resource handle.
struct tagModuleInfo {
    uintptr_t hModule = 0;
    uintptr_t hResource = 0;
};

namespace QZ_Base {
// The module from which windows of the calling library load their resources.
uintptr_t GetResourceHandle();
void SetResourceHandle(uintptr_t handle);
// The module record of qzbase itself.
const tagModuleInfo& GetBaseModuleInfo();
}  // namespace QZ_Base

// Points the resource lookup at a module for the lifetime of the object; scopes nest.
class CModuleStateMana {
public:
    explicit CModuleStateMana(const tagModuleInfo& info);
    ~CModuleStateMana();
    CModuleStateMana(const CModuleStateMana&) = delete;
    CModuleStateMana& operator=(const CModuleStateMana&) = delete;
    uintptr_t GetCurrentInst() const { return m_info.hModule; }

private:
    tagModuleInfo m_info;
    uintptr_t m_saved;
};
