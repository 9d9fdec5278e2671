#pragma once
// The messages database's writer: jobs queued from any thread run on a thread of its own,
// on a connection of its own (the database in WAL mode, so that reads go on meanwhile), every
// job that waited committed in one transaction: a burst of lines costs one sync to disk.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "qzbase/DBBase.h"

namespace srvlink::msg {

class MsgWriter {
public:
    // Runs on the writer's connection inside the batch's transaction; false: it failed.
    using Job = std::function<bool(CDBBase& db)>;
    // After the batch: true when the job's writes (and all before them) are on disk.
    using Done = std::function<void(bool durable)>;

    MsgWriter() = default;
    ~MsgWriter() { Stop(); }
    MsgWriter(const MsgWriter&) = delete;
    MsgWriter& operator=(const MsgWriter&) = delete;

    // Opens its connection to the database (switching it to WAL) and starts the thread;
    // false when the database does not open (the caller then writes on its own connection).
    bool Start(const std::string& path);
    // Commits what waits, runs its completions and closes the connection.
    void Stop();
    bool Running() const { return m_running.load(); }

    // Queues the job; `done` runs on the writer's thread after the job's batch. False (and
    // nothing queued) when the writer is not running or stopping.
    bool Queue(Job job, Done done = {});
    // `done` after everything queued so far; at once (on this thread, true) when not running.
    void WhenDurable(Done done);
    // Returns once everything queued before the call is committed (at once from the writer's
    // own thread, and when nothing waits).
    void WaitIdle();
    bool Idle() const { return m_pending.load() == 0; }

private:
    struct Item {
        Job job;
        Done done;
    };
    void Run();

    CDBBase m_db;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;  // work or stop
    std::condition_variable m_idle;  // a batch was committed
    std::deque<Item> m_queue;
    uint64_t m_queued = 0;     // items queued so far
    uint64_t m_committed = 0;  // items whose batch has ended
    bool m_stop = false;
    std::atomic<bool> m_running{false};
    std::atomic<size_t> m_pending{0};
};

}  // namespace srvlink::msg
