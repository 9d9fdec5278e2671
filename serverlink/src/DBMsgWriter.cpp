/*
 * Runs queued jobs in batches on one thread and its own connection. Queue appends an item under
 * m_lock and wakes Run, which takes the whole queue, runs the jobs inside one transaction,
 * commits, and then calls the completions with the outcome. The counters m_queued, m_committed and
 * m_pending let WaitIdle see when the items before it have ended. Start must succeed before Queue
 * accepts anything; Stop lets Run empty the queue first.
 */
#include "DBMsgWriter.h"

#include <vector>

#include "DBLog.h"

namespace srvlink::msg {

bool MsgWriter::Start(const std::string& path) {
    Stop();
    if (!m_db.Connect(path.c_str())) return false;
    CDBQuery mode;
    if (!m_db.SelectSql("PRAGMA journal_mode = WAL;", mode) || mode.Eof() || mode.GetStringField(0) != "wal") {
        StoreLog().error("MsgWriter: the messages database stays out of WAL mode; lines are written in place");
        mode.Free();
        m_db.Close();
        return false;
    }
    mode.Free();
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = false;
        m_running = true;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

void MsgWriter::Stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    // Joining happens without m_lock, because Run needs that lock to take and finish the remaining
    // batches.
    m_wake.notify_all();
    m_thread.join();
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_running = false;
    }
    m_db.Close();
}

bool MsgWriter::Queue(Job job, Done done) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_stop || !m_running) return false;
        m_queue.push_back({std::move(job), std::move(done)});
        ++m_queued;
        ++m_pending;
    }
    m_wake.notify_one();
    return true;
}

void MsgWriter::WhenDurable(Done done) {
    // The item has no job, so its result is that of the batch's commit alone. `done` is copied
    // into Queue so that it can still be called here when Queue refuses.
    if (!Queue({}, done) && done) done(true);
}

void MsgWriter::WaitIdle() {
    if (Idle() || std::this_thread::get_id() == m_thread.get_id()) return;
    std::unique_lock<std::mutex> g(m_lock);
    const uint64_t target = m_queued;
    m_idle.wait(g, [&] { return m_committed >= target; });
}

void MsgWriter::Run() {
    for (;;) {
        std::vector<Item> batch;
        {
            std::unique_lock<std::mutex> g(m_lock);
            m_wake.wait(g, [&] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty()) break;  // stopping, nothing left
            batch.reserve(m_queue.size());
            for (Item& item : m_queue) batch.push_back(std::move(item));
            m_queue.clear();
        }
        std::vector<char> ran(batch.size(), 1);
        bool committed = m_db.Begin();
        if (committed) {
            for (size_t i = 0; i < batch.size(); ++i)
                if (batch[i].job) ran[i] = batch[i].job(m_db) ? 1 : 0;
            committed = m_db.Commit();
            if (!committed) m_db.Rollback();
        }
        if (!committed) StoreLog().error("MsgWriter: a batch of %zu writes was not committed", batch.size());
        // Completions run without m_lock, so they may queue more work, which lands in a later
        // batch. The counters move only afterwards, so WaitIdle also waits for these completions.
        for (size_t i = 0; i < batch.size(); ++i)
            if (batch[i].done) batch[i].done(committed && ran[i]);
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_committed += batch.size();
            m_pending -= batch.size();
        }
        m_idle.notify_all();
    }
}

}  // namespace srvlink::msg
