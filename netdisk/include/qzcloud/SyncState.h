#pragma once
// What synchronisation remembers in qzcloud.db, in tables of its own that no upgrade of the
// disk tables touches:
//   SyncState    per local path: the server version it matched (id, md5, size) and the
//                local file as it was then (SHA-256, size, mtime and ctime in ns, inode),
//                with whether the match was verified by content.
//   SyncJournal  local steps in progress (a download put in place), replayed at start.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CQZCloudDB;

struct tagLocalStat {
    bool exists = false;
    bool regular = false;
    bool directory = false;
    bool link = false;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    uint64_t inode = 0;
};

// The same file, untouched: kind, size, times and inode all equal.
inline bool SameStat(const tagLocalStat& a, const tagLocalStat& b) {
    return a.regular == b.regular && a.size == b.size && a.mtimeNs == b.mtimeNs && a.ctimeNs == b.ctimeNs &&
           a.inode == b.inode;
}

struct tagSyncState {
    std::string path;  // UTF-8
    uint32_t fileId = 0;
    std::string md5;
    uint64_t size = 0;
    std::string sha256;
    uint64_t localSize = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    uint64_t inode = 0;
    bool verified = false;
};

struct tagSyncJournalStep {
    int64_t id = 0;
    std::string target;
    std::string aside;
    std::string work;
};

// Named points in the local-file and journal steps. Only a program that defines the hook
// (the crash probe) can arm them; everywhere else it is absent and the points cost a test.
extern "C" void QzSyncFailPoint(const char* point) __attribute__((weak));
inline void SyncFailPoint(const char* point) {
    if (QzSyncFailPoint) QzSyncFailPoint(point);
}

// The local file without following a link.
tagLocalStat StatLocal(const std::string& path);
// SHA-256 of the file's content as 64 hexadecimal digits; "" when it cannot be read.
std::string FileSha256(const std::string& path);

// States are written behind: Put and Remove are kept in memory (Get sees them) until Flush
// writes them, with the store writes queued by Later, in one transaction. A state lost to a
// crash before its flush only makes the next pass verify that file again.
class CSyncStateStore {
public:
    explicit CSyncStateStore(CQZCloudDB* db) : m_db(db) {}
    ~CSyncStateStore() { StopDigests(); }
    CSyncStateStore(const CSyncStateStore&) = delete;
    CSyncStateStore& operator=(const CSyncStateStore&) = delete;
    void SetDb(CQZCloudDB* db) { m_db = db; }
    // Creates the tables when missing.
    bool Open();
    std::optional<tagSyncState> Get(const std::string& path);
    bool Put(const tagSyncState& state);
    bool Remove(const std::string& path);
    // The state of a file that now matches a server version: its stat and SHA-256 taken now
    // (from `from` when given: the file before it is moved to `path`). Nothing is recorded
    // when the file changes while it is read, or when its stat is not `expect` (when given).
    bool Record(const std::string& path, uint32_t fileId, const std::string& md5, uint64_t size, bool verified,
                const std::string& from = {}, const tagLocalStat* expect = nullptr);
    // Takes the file's SHA-256 ahead, on a thread of its own (a large file being uploaded is
    // read meanwhile, not after): a Record of it whose stat is still the one read then uses it.
    void DigestAhead(const std::string& path);
    // Takes the SHA-256 of a download's work file while it arrives, on a thread of its own:
    // the transfer writes it in order to "<work>.tmp" and gives it the name `work` at its end.
    // A Record from `work` waits for that digest and uses it when the file's stat is still
    // the one taken after the rename. False when nothing is followed: a work file there
    // already (a resumed download may cut it and write it again), or enough followed at once.
    bool DigestArriving(const std::string& work);
    // Bytes of `work` read so far while it arrives (0 once it is no longer followed).
    uint64_t ArrivingRead(const std::string& work);
    // Ends those threads; digests not taken yet are dropped.
    void StopDigests();
    bool HasDigestAhead(const std::string& path) {
        std::lock_guard<std::mutex> g(m_aheadLock);
        return m_ahead.count(path) != 0;
    }
    // Called for Record between the file's stat and its reading (tests write there).
    void OnRecordRead(std::function<void(const std::string& file)> hook) { m_recordRead = std::move(hook); }
    // True when the file differs from what was recorded: any of size, mtime, ctime and
    // inode moved and the SHA-256 differs too (or the file was written while it was read).
    // A same-content match refreshes the stat of the recorded state, unless the path's state
    // is no longer `state` by then.
    bool Changed(const std::string& path, const tagSyncState& state);
    // A recorded file just moved to `path` (a move changes its ctime): its state takes the new
    // ctime while the file is still the one recorded (inode, size and mtime), so the next
    // pass does not read it again.
    void Moved(const std::string& path, uint32_t fileId);
    // The SHA-256 of every recorded content whose server digest and size are these.
    std::vector<std::string> ContentsOf(const std::string& md5, uint64_t size);
    // A store write that goes with the states (a file's local path): run at the next flush.
    void Later(std::function<void()> write);
    // Writes what is kept; true when nothing was left to write.
    bool Flush();
    size_t Unflushed();

    int64_t JournalAdd(const std::string& target, const std::string& aside, const std::string& work);
    bool JournalDone(int64_t id);
    std::vector<tagSyncJournalStep> JournalPending();
    // True when a pending step has moved a file to `path` (a placement under way).
    bool JournalHasAside(const std::string& path);

private:
    bool Write(const tagSyncState& state);
    std::optional<tagSyncState> Stored(const std::string& path);
    // Puts `now` when the path's state is still `was`.
    bool Replace(const tagSyncState& was, const tagSyncState& now);

    CQZCloudDB* m_db;
    std::mutex m_lock;  // the kept writes
    std::map<std::string, std::optional<tagSyncState>> m_kept;  // nullopt: removed
    uint64_t m_puts = 0;  // kept writes so far
    std::vector<std::function<void()>> m_later;
    std::mutex m_flushing;  // one flush at a time, in order
    std::function<void(const std::string&)> m_recordRead;
    struct Ahead {
        tagLocalStat stat;
        std::string sha256;
    };
    struct Arriving {
        bool reading = false;  // the work file is open
        bool cancel = false;
        uint64_t read = 0;
    };
    void Digests();
    void Arrive(const std::string& work);
    std::optional<std::string> TakeAhead(const std::string& path, const tagLocalStat& stat);
    std::mutex m_aheadLock;
    std::condition_variable m_aheadWake;
    std::deque<std::string> m_aheadQueue;
    std::map<std::string, Ahead> m_ahead;
    std::map<std::string, Arriving> m_arriving;
    std::vector<std::thread> m_arrivingThreads;
    bool m_aheadQuit = false;
    std::thread m_aheadThread;
};
