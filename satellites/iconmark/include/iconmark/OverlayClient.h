#pragma once
// The client of the overlay-state socket of the network-disk service: one per process,
// asking one question at a time under its lock, with a one-entry answer cache.
// Plain C++ and the system only: the file manager loads it.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace iconmark {

// Milliseconds of a steady clock.
using SteadyClock = std::function<uint64_t()>;

class COverlayClient {
public:
    static constexpr int kDefaultTimeoutMs = 10000;
    static constexpr uint64_t kCacheMs = 2000;
    static constexpr int kBusyWaitMs = 50;

    COverlayClient();
    ~COverlayClient();
    COverlayClient(const COverlayClient&) = delete;
    COverlayClient& operator=(const COverlayClient&) = delete;

    // The process's client, shared by the overlay classes and the worker.
    static COverlayClient& Instance();

    void SetClock(SteadyClock clock);
    void SetTimeoutMs(int ms);

    // The state of `path` (0, 2, 3 or 4); false when the question failed. A path longer
    // than the request holds, or with a NUL, is not asked: state 0.
    bool Ask(const std::u16string& path, int& state);

    bool Connected();
    // Drops the connection (the next question connects again).
    void Disconnect();

private:
    bool ConnectLocked();
    void CloseLocked();
    bool ExchangeLocked(const uint8_t* request, size_t size, int& state);

    std::mutex m_lock;
    SteadyClock m_clock;
    int m_timeoutMs = kDefaultTimeoutMs;
    int m_fd = -1;
    uint64_t m_receiveLimitMs = 0;  // the socket's receive time-out as last set
    bool m_cached = false;
    std::u16string m_cachePath;
    uint64_t m_cacheTime = 0;
    int m_cacheState = 0;
};

// True when `folder` is a directory (not a link) owned by this user and closed to others.
bool FolderIsPrivate(const std::string& folder);

}  // namespace iconmark
