#pragma once
// Brings library folders in line with the disk on a small pool of workers: a folder that
// waits in the queue is queued once, however often it is asked for; the pool is joined
// when it goes.
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class CDBProcess;

namespace docshelf {

// Brings one library folder in line with its directory: files new on the disk come into
// the library, the records of files that are gone leave it.
void ReconcileFolder(CDBProcess* store, const QString& folderId);

class CFolderSync {
public:
    using Job = std::function<void(const QString& folderId)>;
    explicit CFolderSync(int workers = 2, Job job = {});
    ~CFolderSync();
    CFolderSync(const CFolderSync&) = delete;
    CFolderSync& operator=(const CFolderSync&) = delete;

    // Queues the folder unless it is waiting already.
    void Request(const QString& folderId);
    // Waits until the queue is empty and no job runs (tests, shutdown).
    void Drain();
    int Workers() const { return int(m_threads.size()); }

private:
    void Run();

    Job m_job;
    std::mutex m_lock;
    std::condition_variable m_wake, m_idle;
    std::deque<QString> m_queue;
    std::set<QString> m_waiting;
    int m_running = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

}  // namespace docshelf
