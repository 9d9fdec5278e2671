// The reconciliation pool.
#include "docshelf/FolderSync.h"

#include "docshelf/ShelfState.h"
#include "global/DBProcess.h"

namespace docshelf {

// Runs a reconciliation job for folder ids on a fixed set of worker threads. Request queues an id
// unless it is already waiting, Run takes the ids in order of arrival and calls the job with the
// lock released, and Drain blocks until the queue is empty and no job is running. One mutex guards
// the queue, the waiting set, the running count and the stop flag.
void ReconcileFolder(CDBProcess* store, const QString& folderId) {
    if (!store || folderId.isEmpty()) return;
    Log().debug("UpdateFolderDataThread Begin");
    // New files come in, vanished ones go; a folder gone altogether keeps its records.
    store->UpdateOneFolderDiskToDBData(folderId.toStdU16String());
}

CFolderSync::CFolderSync(int workers, Job job) : m_job(std::move(job)) {
    if (!m_job) m_job = [](const QString& id) { ReconcileFolder(CDBProcess::GetInstance(false), id); };
    if (workers < 1) workers = 1;
    for (int i = 0; i < workers; ++i) m_threads.emplace_back([this] { Run(); });
}

// Ids still waiting are dropped, but a job already running is finished, as join waits for it.
CFolderSync::~CFolderSync() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
        m_queue.clear();
        m_waiting.clear();
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
}

void CFolderSync::Request(const QString& folderId) {
    if (folderId.isEmpty()) return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_stop || !m_waiting.insert(folderId).second) return;
        m_queue.push_back(folderId);
    }
    m_wake.notify_one();
}

void CFolderSync::Drain() {
    std::unique_lock<std::mutex> g(m_lock);
    m_idle.wait(g, [this] { return m_stop || (m_queue.empty() && m_running == 0); });
}

void CFolderSync::Run() {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        m_wake.wait(g, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) break;
        QString id = m_queue.front();
        m_queue.pop_front();
        // Leaves the waiting set before the job starts, so a request made during the run queues
        // the folder again.
        m_waiting.erase(id);
        ++m_running;
        g.unlock();
        m_job(id);
        g.lock();
        --m_running;
        if (m_queue.empty() && m_running == 0) m_idle.notify_all();
    }
    m_idle.notify_all();
}

}  // namespace docshelf
