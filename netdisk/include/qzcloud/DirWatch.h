#pragma once
// The directory watcher of the synchronised folders, on inotify. One thread serves every
// root: it polls the inotify descriptor and an eventfd that ends it. Every directory below a
// root has a watch; a new directory is watched first and then scanned, its entries reported
// as added. Moves pair by cookie, also across reads; a half left unpaired is reported as a
// removal (moved out) or an addition (moved in). Every finished write (IN_CLOSE_WRITE) is a
// modification. An overflowed queue asks for a pass over each root; a root that is deleted,
// moved or unmounted stops being watched without an event.
//
// Event codes: 0 folder added, 1 file added, 2 folder or file removed, 3 folder renamed,
// 4 file renamed, 5 file modified. Temporary names (".tmp", ".temp") and names beginning
// with '~' are filtered as the listeners expect.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qzcloud/Delegate.h"
#include "qzcloud/DiskPath.h"

struct tagWatchEvent {
    CSyncPath path;
    CSyncPath second;  // the new path of a rename
    int code = 0;
};

class IDirWatch {
public:
    virtual ~IDirWatch() = default;
    virtual bool AddWatch(const std::u16string& root) = 0;
    virtual bool RemoveWatch(const std::u16string& root) = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
};

// Where the watcher's records come from: the kernel's inotify, or a scripted stand-in.
// Records are struct inotify_event, as read(2) gives them.
class IWatchSource {
public:
    virtual ~IWatchSource() = default;
    // A descriptor that polls readable while records wait; -1 on failure.
    virtual int Open() = 0;
    virtual void Close() = 0;
    // A watch descriptor, or -1 with errno set (ENOSPC: the watch limit).
    virtual int Add(const std::string& dir, uint32_t mask) = 0;
    virtual void Remove(int wd) = 0;
    // Bytes of whole records; <= 0 when none wait.
    virtual ssize_t Read(char* buf, size_t len) = 0;
};

std::unique_ptr<IWatchSource> MakeKernelWatchSource();

// True when the change (first path, second path of a rename) raises no event.
bool WatchFiltered(const std::string& first, const std::string& second);

class CDirWatchImpl : public IDirWatch {
public:
    CDirWatchImpl();
    ~CDirWatchImpl() override;
    CDirWatchImpl(const CDirWatchImpl&) = delete;
    CDirWatchImpl& operator=(const CDirWatchImpl&) = delete;

    // A root is an existing plain directory (no link); added once. Adding or removing a root
    // restarts a running thread. Start, Stop, AddWatch and RemoveWatch may be called from any
    // threads but the watch thread's listeners.
    bool AddWatch(const std::u16string& root) override;
    bool RemoveWatch(const std::u16string& root) override;
    bool Start() override;
    // Ends and joins the thread.
    bool Stop() override;

    // Listeners get tagWatchEvent records, on the watch thread.
    CDelegateList& Listeners() { return m_listeners; }
    // Called on the watch thread with a root whose changes may have been lost.
    void SetPassRequest(std::function<void(const std::string& root)> request) { m_pass = std::move(request); }
    bool Started() const { return m_started; }
    // Replaces the kernel source; only while stopped.
    void SetSource(std::unique_ptr<IWatchSource> source);
    // A root that could not be watched whole (the watch limit) gets a pass this often.
    void SetStarvedInterval(std::chrono::milliseconds every) { m_starvedEvery = every; }
    // Roots still watched (a lost root leaves).
    std::vector<std::string> Roots();

private:
    struct Moved {
        std::string path;
        bool directory = false;
        int age = 0;  // reads since it came
    };
    void Run();
    bool StartLocked();
    bool StopLocked();
    void Restart();
    bool Arm(const std::string& dir, const std::string& root);
    void ArmTree(const std::string& dir, const std::string& root, bool report);
    void DropTree(const std::string& dir);
    void HandleRead(const char* buf, size_t len);
    void Expire(bool all);
    // A held move out of `path` that the event `cookie` does not pair is raised now.
    void ExpireAt(const std::string& path, uint32_t cookie);
    void Raise(int code, const std::string& first, const std::string& second = {});
    int PollTimeout() const;
    void PassStarved();

    CDelegateList m_listeners;
    std::function<void(const std::string&)> m_pass;
    std::atomic<bool> m_started{false};
    std::mutex m_run;   // the thread's start and end, one caller at a time
    std::mutex m_lock;  // roots
    std::vector<std::string> m_roots;
    std::unique_ptr<IWatchSource> m_source;
    std::chrono::milliseconds m_starvedEvery{std::chrono::minutes(5)};
    // Watch thread only.
    int m_fd = -1;
    std::set<std::string> m_starved;  // roots short of watches
    std::chrono::steady_clock::time_point m_starvedAt;
    int m_stopFd = -1;
    std::map<int, std::pair<std::string, std::string>> m_watches;  // wd → directory, its root
    std::map<uint32_t, Moved> m_moved;  // cookie → the half that left
    std::thread m_thread;
};
