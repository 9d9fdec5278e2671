/*
 * CAutoLock holds a CCritSec for the length of a scope; the recursive mutex lets its owning thread
 * lock again, provided each Lock is matched by an Unlock on that thread.
 */
#pragma once
// Re-entrant critical section and its scope guard.
#include <mutex>

class CCritSec {
public:
    CCritSec() = default;
    virtual ~CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    bool TryLock() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

class CAutoLock {
public:
    // With a null cs the guard does nothing.
    explicit CAutoLock(CCritSec* cs) : m_cs(cs) { if (m_cs) m_cs->Lock(); }
    ~CAutoLock() { if (m_cs) m_cs->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_cs;
};
