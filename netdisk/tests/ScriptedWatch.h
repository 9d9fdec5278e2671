/*
 * Joins the real watch descriptor and an eventfd under one epoll descriptor, which Open returns
 * for the caller to wait on. Put queues a made-up record in the shared WatchScript and signals the
 * eventfd; Read hands out queued bytes before it asks the kernel source. The script is held by
 * shared_ptr, so its switches and counters outlast a Close and a new Open. Add and Read need a
 * successful Open first.
 */
#pragma once
// A watch source that stands in for the kernel: real inotify underneath, with records that
// can be swallowed (as an overflowed queue loses them), records put in, and a watch limit.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "qzcloud/DirWatch.h"

namespace watchtest {

struct WatchScript {
    std::atomic<bool> drop{false};
    std::atomic<int> dropped{0};  // records swallowed
    std::atomic<int> limit{-1};   // watches allowed; -1 without a limit
    std::atomic<int> added{0};
    std::atomic<int> refused{0};
    std::mutex lock;
    std::vector<char> queued;
    int wake = -1;

    void Put(uint32_t mask, int wd = -1) {
        // Zeroed, so `len` is 0 and the record is exactly one header without a name.
        inotify_event ev{};
        ev.wd = wd;
        ev.mask = mask;
        std::lock_guard<std::mutex> g(lock);
        const char* p = reinterpret_cast<const char*>(&ev);
        queued.insert(queued.end(), p, p + sizeof ev);
        const uint64_t one = 1;
        if (wake >= 0) (void)!::write(wake, &one, sizeof one);
    }
    void Overflow() { Put(IN_Q_OVERFLOW); }
};

class ScriptedWatchSource : public IWatchSource {
public:
    explicit ScriptedWatchSource(std::shared_ptr<WatchScript> script) : m_script(std::move(script)) {}
    ~ScriptedWatchSource() override { Close(); }
    int Open() override {
        Close();
        m_kernel = MakeKernelWatchSource();
        const int in = m_kernel->Open();
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (in < 0 || m_wake < 0 || m_epoll < 0) return -1;
        for (int fd : {in, m_wake}) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
        }
        std::lock_guard<std::mutex> g(m_script->lock);
        m_script->wake = m_wake;
        // Records put in while no source was open had no descriptor to signal; without this they
        // would wait for the next real event.
        if (!m_script->queued.empty()) {
            const uint64_t one = 1;
            (void)!::write(m_wake, &one, sizeof one);
        }
        return m_epoll;
    }
    void Close() override {
        if (m_script) {
            // Withdrawn under the lock before it is closed, or Put could write to a closed or
            // already reused descriptor.
            std::lock_guard<std::mutex> g(m_script->lock);
            m_script->wake = -1;
        }
        if (m_kernel) m_kernel->Close();
        if (m_wake >= 0) ::close(m_wake);
        if (m_epoll >= 0) ::close(m_epoll);
        m_wake = m_epoll = -1;
    }
    int Add(const std::string& dir, uint32_t mask) override {
        const int limit = m_script->limit;
        // `added` counts successful calls and Remove does not lower it: with limit 2 the third Add
        // fails even after a removal. ENOSPC is what inotify reports at its own limit.
        if (limit >= 0 && m_script->added >= limit) {
            ++m_script->refused;
            errno = ENOSPC;
            return -1;
        }
        const int wd = m_kernel->Add(dir, mask);
        if (wd >= 0) ++m_script->added;
        return wd;
    }
    void Remove(int wd) override { m_kernel->Remove(wd); }
    ssize_t Read(char* buf, size_t len) override {
        {
            std::lock_guard<std::mutex> g(m_script->lock);
            // Resets the eventfd counter; being non-blocking, it does not hang when a kernel event
            // caused this Read.
            uint64_t n = 0;
            (void)!::read(m_wake, &n, sizeof n);
            if (!m_script->queued.empty()) {
                const size_t take = std::min(len, m_script->queued.size());
                std::memcpy(buf, m_script->queued.data(), take);
                m_script->queued.erase(m_script->queued.begin(), m_script->queued.begin() + take);
                return ssize_t(take);
            }
        }
        const ssize_t got = m_kernel->Read(buf, len);
        if (got > 0 && m_script->drop) {
            // Records vary in size: a 16-byte header with `len` 16 puts the next one at 32. The
            // kernel has already given them up, so returning 0 loses them for good.
            for (size_t at = 0; at + sizeof(inotify_event) <= size_t(got);) {
                at += sizeof(inotify_event) + reinterpret_cast<const inotify_event*>(buf + at)->len;
                ++m_script->dropped;
            }
            return 0;
        }
        return got;
    }

private:
    std::shared_ptr<WatchScript> m_script;
    std::unique_ptr<IWatchSource> m_kernel;
    int m_wake = -1;
    int m_epoll = -1;
};

}  // namespace watchtest
