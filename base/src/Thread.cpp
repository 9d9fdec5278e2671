/*
 * Runs ThreadWork on a thread of its own and keeps a process-wide module handle. StartThread
 * clears the stop and wake flags and starts the worker; the worker can pause in WaitForWake, which
 * Wake and RequestStop end, and WaitForStop joins it. CModuleStateMana sets the module handle for
 * its lifetime and then puts the former one back.
 */
#include "qzbase/Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <dlfcn.h>

CThread::~CThread() {
    // The derived part is gone by now; a still-running thread is joined so that
    // std::thread never terminates the process.
    WaitForStop();
}

bool CThread::StartThread() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_thread.joinable()) {
        if (m_running.load()) return true;
        if (m_thread.get_id() == std::this_thread::get_id()) return false;
        m_thread.join();  // ended by itself: start anew
    }
    m_stop = false;
    {
        std::lock_guard<std::mutex> w(m_wakeLock);
        m_woken = false;
    }
    // Set before the thread starts, or a worker that ends at once could have its false
    // overwritten.
    m_running = true;
    try {
        m_thread = std::thread(&CThread::InitThreadProc, this);
    } catch (...) {
        m_running = false;
        return false;
    }
    return true;
}

// Does not ask for the stop itself: without RequestStop it blocks until ThreadWork returns. On the
// worker's own thread it returns at once, since a thread cannot join itself.
void CThread::WaitForStop() {
    std::unique_lock<std::mutex> g(m_lock);
    if (!m_thread.joinable()) {
        // Another caller may be joining it: wait until that join is over (unless this is the
        // thread being joined).
        if (m_joiningId == std::this_thread::get_id()) return;
        m_joined.wait(g, [this] { return m_joiningId == std::thread::id(); });
        return;
    }
    if (m_thread.get_id() == std::this_thread::get_id()) return;
    // The join runs with m_lock free, so the worker may still call in here; m_joiningId tells it
    // and other callers what goes on.
    std::thread t = std::move(m_thread);
    m_joiningId = t.get_id();
    g.unlock();
    t.join();
    g.lock();
    m_joiningId = std::thread::id();
    g.unlock();
    m_joined.notify_all();
}

void CThread::RequestStop() {
    m_stop = true;
    Wake();
}

void CThread::Wake() {
    {
        std::lock_guard<std::mutex> w(m_wakeLock);
        m_woken = true;
    }
    m_wakeCond.notify_all();
}

// True means stop. A Wake that came before the wait ends it at once, and several count as one.
bool CThread::WaitForWake(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> w(m_wakeLock);
    m_wakeCond.wait_for(w, timeout, [this] { return m_woken || m_stop.load(); });
    m_woken = false;
    return m_stop.load();
}

uint32_t CThread::ThreadProc() {
    m_threadId = static_cast<uint32_t>(::syscall(SYS_gettid));
    ThreadWork();
    m_running = false;
    return 0;
}

uint32_t CThread::InitThreadProc(void* object) { return static_cast<CThread*>(object)->ThreadProc(); }

// ---- module state ----

namespace {
std::atomic<uintptr_t> g_resourceHandle{0};

tagModuleInfo MakeBaseInfo() {
    tagModuleInfo info;
    Dl_info dl{};
    if (dladdr(reinterpret_cast<void*>(&MakeBaseInfo), &dl) && dl.dli_fbase)
        info.hModule = info.hResource = reinterpret_cast<uintptr_t>(dl.dli_fbase);
    return info;
}
}  // namespace

namespace QZ_Base {
uintptr_t GetResourceHandle() { return g_resourceHandle.load(); }
void SetResourceHandle(uintptr_t handle) { g_resourceHandle = handle; }
const tagModuleInfo& GetBaseModuleInfo() {
    static const tagModuleInfo info = MakeBaseInfo();
    return info;
}
}  // namespace QZ_Base

CModuleStateMana::CModuleStateMana(const tagModuleInfo& info)
    : m_info(info), m_saved(QZ_Base::GetResourceHandle()) {
    QZ_Base::SetResourceHandle(info.hModule);
}

CModuleStateMana::~CModuleStateMana() { QZ_Base::SetResourceHandle(m_saved); }
