/*
 * Records, for local paths, the remote id, md5 and size they were matched with, plus the local
 * stat and SHA-256 taken then, so an unchanged file can be recognised from its stat alone. Writes
 * go to the map m_kept first and reach the SyncState table in Flush; reads look at m_kept before
 * the table. Digests can be prepared on other threads, from a finished file or from a download
 * still being written, and Record takes one up if the stat still matches. A second table journals
 * file moves. Open has to run before the tables are used.
 */
#include "qzcloud/SyncState.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

#include "qzcloud/QZCloudDB.h"

namespace {

// path is the primary key, so the INSERT OR REPLACE in Write leaves one row per path. SQL integers
// are signed: sizes and inodes go in as long long and are cast back in Stored.
constexpr const char* kStateTable =
    "CREATE TABLE IF NOT EXISTS SyncState (path TEXT PRIMARY KEY, file_id INTEGER, md5 TEXT, size INTEGER, "
    "sha256 TEXT, local_size INTEGER, mtime_ns INTEGER, ctime_ns INTEGER, inode INTEGER, verified INTEGER)";
// AUTOINCREMENT does not hand out a deleted row's id again, so a late JournalDone with an old id
// cannot remove a newer step.
constexpr const char* kJournalTable =
    "CREATE TABLE IF NOT EXISTS SyncJournal (id INTEGER PRIMARY KEY AUTOINCREMENT, target TEXT, aside TEXT, "
    "work TEXT)";

int64_t I64(const CDBQuery& q, const char* name) { return std::strtoll(q.GetStringField(name).c_str(), nullptr, 10); }

}  // namespace

namespace {
tagLocalStat FromStat(const struct stat& st) {
    tagLocalStat s;
    s.exists = true;
    s.regular = S_ISREG(st.st_mode);
    s.directory = S_ISDIR(st.st_mode);
    s.link = S_ISLNK(st.st_mode);
    s.size = uint64_t(st.st_size);
    s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.inode = uint64_t(st.st_ino);
    return s;
}

// The digest as 64 hexadecimal digits; "" when it cannot be finished.
std::string FinishHex(EVP_MD_CTX* ctx) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (EVP_DigestFinal_ex(ctx, md, &len) != 1) return {};
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(two, sizeof two, "%02x", md[i]);
        hex += two;
    }
    return hex;
}
}  // namespace

// lstat describes a symbolic link itself, so a link is not reported as regular. A failed call
// gives a default tagLocalStat; callers test exists or regular before they use the numbers.
tagLocalStat StatLocal(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return FromStat(st);
}

std::string FileSha256(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
    static thread_local std::unique_ptr<unsigned char[]> buf(new unsigned char[1 << 16]);
    while (ok) {
        const ssize_t n = ::read(fd, buf.get(), 1 << 16);
        // A read error makes the result empty, because a digest of the first part alone would look
        // like a valid one.
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = EVP_DigestUpdate(ctx.get(), buf.get(), size_t(n)) == 1;
    }
    ::close(fd);
    return ok ? FinishHex(ctx.get()) : std::string();
}

bool CSyncStateStore::Open() {
    return m_db && m_db->ExecuteSql(kStateTable) && m_db->ExecuteSql(kJournalTable);
}

// A kept entry wins over the row, which may be older. A kept nullopt is a removal not yet flushed
// and is returned as it is, so the stale row does not come back.
std::optional<tagSyncState> CSyncStateStore::Get(const std::string& path) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (auto it = m_kept.find(path); it != m_kept.end()) return it->second;
    }
    return Stored(path);
}

std::optional<tagSyncState> CSyncStateStore::Stored(const std::string& path) {
    CDBQuery q;
    if (!m_db || !m_db->SelectSql("SELECT * FROM SyncState WHERE path=?", {path}, q) || q.Eof()) return std::nullopt;
    tagSyncState s;
    s.path = path;
    s.fileId = uint32_t(I64(q, "file_id"));
    s.md5 = q.GetStringField("md5");
    s.size = uint64_t(I64(q, "size"));
    s.sha256 = q.GetStringField("sha256");
    s.localSize = uint64_t(I64(q, "local_size"));
    s.mtimeNs = I64(q, "mtime_ns");
    s.ctimeNs = I64(q, "ctime_ns");
    s.inode = uint64_t(I64(q, "inode"));
    s.verified = I64(q, "verified") != 0;
    return s;
}

// True means the state is held in memory, not on disk: a crash before the next Flush loses it.
// m_puts lets Replace notice a write made while it was reading the row.
bool CSyncStateStore::Put(const tagSyncState& s) {
    if (!m_db) return false;
    std::lock_guard<std::mutex> g(m_lock);
    m_kept[s.path] = s;
    ++m_puts;
    return true;
}

bool CSyncStateStore::Remove(const std::string& path) {
    if (!m_db) return false;
    std::lock_guard<std::mutex> g(m_lock);
    // The entry stays as an empty optional: erasing it would let Get fall through to the row still
    // in the table. Flush turns it into a DELETE.
    m_kept[path] = std::nullopt;
    ++m_puts;
    return true;
}

namespace {
bool SameState(const tagSyncState& a, const tagSyncState& b) {
    return a.fileId == b.fileId && a.md5 == b.md5 && a.size == b.size && a.sha256 == b.sha256 &&
           a.localSize == b.localSize && a.mtimeNs == b.mtimeNs && a.ctimeNs == b.ctimeNs && a.inode == b.inode &&
           a.verified == b.verified;
}
}  // namespace

// Compare and swap: `now` is kept only if the current state still equals `was`, so a slow check
// cannot overwrite a newer result. It is filed under was.path, so both must have the same path.
bool CSyncStateStore::Replace(const tagSyncState& was, const tagSyncState& now) {
    if (!m_db) return false;
    uint64_t puts = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (auto it = m_kept.find(was.path); it != m_kept.end()) {
            if (!it->second || !SameState(*it->second, was)) return false;
            it->second = now;
            ++m_puts;
            return true;
        }
        puts = m_puts;
    }
    // The stored row is read without the lock: a write meanwhile is a kept write, and counted.
    const auto stored = Stored(was.path);
    std::lock_guard<std::mutex> g(m_lock);
    // If m_puts was 7 before the read and is 8 now, some path was written meanwhile. It may have
    // been this one, put and already flushed, which m_kept no longer shows; so the swap is
    // refused, even if the write was to another path.
    if (m_puts != puts || m_kept.count(was.path) || !stored || !SameState(*stored, was)) return false;
    m_kept[was.path] = now;
    ++m_puts;
    return true;
}

// Gathers the known SHA-256 digests of files recorded with this md5 and size. A digest appears
// more than once when several paths hold the same content.
std::vector<std::string> CSyncStateStore::ContentsOf(const std::string& md5, uint64_t size) {
    std::vector<std::pair<std::string, std::string>> stored;  // path, sha256
    CDBQuery q;
    if (m_db && m_db->SelectSql("SELECT path, sha256 FROM SyncState WHERE md5=? AND size=?", {md5, (long long)size}, q))
        for (; !q.Eof(); q.NextRow()) {
            std::string sha = q.GetStringField("sha256");
            if (!sha.empty()) stored.emplace_back(q.GetStringField("path"), std::move(sha));
        }
    std::vector<std::string> out;
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& [path, s] : m_kept)
        if (s && s->md5 == md5 && s->size == size && !s->sha256.empty()) out.push_back(s->sha256);
    // A stored row of a path kept here is out of date.
    for (auto& [path, sha] : stored)
        if (!m_kept.count(path)) out.push_back(std::move(sha));
    return out;
}

// The function runs inside a later Flush, on the flushing thread and with m_flushing held, so it
// must not call Flush itself. m_lock is not held at that point.
void CSyncStateStore::Later(std::function<void()> write) {
    std::lock_guard<std::mutex> g(m_lock);
    m_later.push_back(std::move(write));
}

size_t CSyncStateStore::Unflushed() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_kept.size() + m_later.size();
}

bool CSyncStateStore::Write(const tagSyncState& s) {
    return m_db->ExecuteSql(
        "INSERT OR REPLACE INTO SyncState (path, file_id, md5, size, sha256, local_size, mtime_ns, "
        "ctime_ns, inode, verified) VALUES (?,?,?,?,?,?,?,?,?,?)",
        {s.path, s.fileId, s.md5, (long long)s.size, s.sha256, (long long)s.localSize, (long long)s.mtimeNs,
         (long long)s.ctimeNs, (long long)s.inode, s.verified ? 1 : 0});
}

bool CSyncStateStore::Flush() {
    if (!m_db) return true;
    // Flushes go one at a time: with two at once, the one with the older copy could write last and
    // leave an old row.
    std::lock_guard<std::mutex> order(m_flushing);
    std::map<std::string, std::optional<tagSyncState>> kept;
    std::vector<std::function<void()>> later;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_kept.empty() && m_later.empty()) return true;
        // Copied, not swapped out, so that Get still answers from memory while the rows are
        // written. The queued functions are moved out, so they are not run twice.
        kept = m_kept;
        later.swap(m_later);
    }
    bool ok = true;
    SyncFailPoint("flush");
    m_db->WriteTogether([&] {
        // The write stands before `&& ok`, so one failure does not skip the rows after it.
        for (const auto& [path, s] : kept)
            ok = (s ? Write(*s) : m_db->ExecuteSql("DELETE FROM SyncState WHERE path=?", {path})) && ok;
        for (auto& w : later) w();
    });
    // What changed again meanwhile stays for the next flush.
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& [path, s] : kept) {
        auto it = m_kept.find(path);
        if (it == m_kept.end()) continue;
        // A path copied with mtimeNs 100 and put again with 200 during the write differs here and
        // stays kept. The `!s` test lets two removals match without looking into an empty
        // optional.
        const bool same = it->second.has_value() == s.has_value() &&
                          (!s || (it->second->fileId == s->fileId && it->second->sha256 == s->sha256 &&
                                  it->second->mtimeNs == s->mtimeNs && it->second->ctimeNs == s->ctimeNs &&
                                  it->second->inode == s->inode && it->second->md5 == s->md5 &&
                                  it->second->verified == s->verified && it->second->size == s->size));
        if (same) m_kept.erase(it);
    }
    return ok;
}

// Reads `from` if given: the place where the bytes lie while the state is filed under `path`. With
// `expect`, a file that is no longer the one the caller looked at is refused. fileId, md5 and size
// are taken over as given; the SHA-256 and the stat come from the disk.
bool CSyncStateStore::Record(const std::string& path, uint32_t fileId, const std::string& md5, uint64_t size,
                             bool verified, const std::string& from, const tagLocalStat* expect) {
    const std::string& source = from.empty() ? path : from;
    const tagLocalStat st = StatLocal(source);
    if (!st.regular) return false;
    if (expect && !SameStat(st, *expect)) return false;
    tagSyncState s;
    s.path = path;
    s.fileId = fileId;
    s.md5 = md5;
    s.size = size;
    if (m_recordRead) m_recordRead(source);
    if (auto ahead = TakeAhead(source, st)) s.sha256 = std::move(*ahead);
    else s.sha256 = FileSha256(source);
    // Written while it was read: the digest may be of neither content.
    if (!SameStat(StatLocal(source), st)) return false;
    s.localSize = st.size;
    s.mtimeNs = st.mtimeNs;
    s.ctimeNs = st.ctimeNs;
    s.inode = st.inode;
    s.verified = verified;
    return !s.sha256.empty() && Put(s);
}

// Has the file digested on the worker thread before Record needs it. Nothing waits for this queue:
// if Record comes first, TakeAhead finds nothing and Record reads the file itself.
void CSyncStateStore::DigestAhead(const std::string& path) {
    std::lock_guard<std::mutex> g(m_aheadLock);
    if (m_aheadQuit) return;
    // Bounded: a digest never used (an upload that failed) is dropped with the oldest.
    if (m_ahead.size() > 64) m_ahead.clear();
    m_aheadQueue.push_back(path);
    if (!m_aheadThread.joinable()) m_aheadThread = std::thread([this] { Digests(); });
    m_aheadWake.notify_all();
}

// The flag is raised under the lock, but the joins are done without it, since Digests and Arrive
// need the lock to end.
void CSyncStateStore::StopDigests() {
    std::vector<std::thread> arriving;
    {
        std::lock_guard<std::mutex> g(m_aheadLock);
        m_aheadQuit = true;
        m_aheadQueue.clear();
        arriving.swap(m_arrivingThreads);
    }
    m_aheadWake.notify_all();
    if (m_aheadThread.joinable()) m_aheadThread.join();
    for (auto& t : arriving) t.join();
    std::lock_guard<std::mutex> g(m_aheadLock);
    m_ahead.clear();
    m_arriving.clear();
    // Lowered once the threads are joined, so that digests can be asked for again.
    m_aheadQuit = false;
}

namespace {
// At most this many downloads are read while they arrive; more are read once placed.
constexpr size_t kMaxArriving = 4;
// A work file that neither appears nor grows for this long is given up.
constexpr auto kArrivingIdle = std::chrono::seconds(30);
constexpr auto kArrivingPoll = std::chrono::milliseconds(2);
}  // namespace

// Must be called before the transfer creates the work file: a .tmp already there is refused, as
// its bytes may be from something else. False means the file is not followed and its digest has to
// be read later.
bool CSyncStateStore::DigestArriving(const std::string& work) {
    std::lock_guard<std::mutex> g(m_aheadLock);
    if (m_aheadQuit || m_arriving.count(work) || m_arriving.size() >= kMaxArriving) return false;
    if (StatLocal(work + ".tmp").exists) return false;
    // None runs: the threads of the ones before have ended (each leaves its entry last).
    if (m_arriving.empty()) {
        for (auto& t : m_arrivingThreads) t.join();
        m_arrivingThreads.clear();
    }
    m_ahead.erase(work);
    m_arriving[work] = Arriving{};
    m_arrivingThreads.emplace_back([this, work] { Arrive(work); });
    return true;
}

// Follows the work file as the transfer writes it, in order and never below what it wrote:
// every byte read is final. Ends once the file has its name and every byte is read.
void CSyncStateStore::Arrive(const std::string& work) {
    const std::string part = work + ".tmp";
    std::optional<Ahead> result;
    int fd = -1;
    uint64_t at = 0;
    // Posts the progress and asks whether to end, in one locked step. Once `reading` is set
    // TakeAhead waits for the digest; until then it cancels, and Record reads the file.
    auto stopped = [&](bool reading) {
        std::lock_guard<std::mutex> g(m_aheadLock);
        Arriving& a = m_arriving[work];
        if (reading) a.reading = true;
        a.read = at;
        return m_aheadQuit || a.cancel;
    };
    auto idle = std::chrono::steady_clock::now();
    // The transfer has not begun yet: it makes the work file when it does.
    while (fd < 0 && !stopped(false)) {
        fd = ::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // If the final name is there already, the transfer finished between two polls: fd stays
        // -1, no digest is stored, and Record reads the file.
        if (fd >= 0 || StatLocal(work).exists || std::chrono::steady_clock::now() - idle > kArrivingIdle) break;
        std::this_thread::sleep_for(kArrivingPoll);
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = fd >= 0 && !stopped(true) && ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
    struct stat own {};
    ok = ok && ::fstat(fd, &own) == 0;
    std::unique_ptr<unsigned char[]> buf(ok ? new unsigned char[1 << 20] : nullptr);
    bool named = false;  // the transfer gave it its name: nothing more is written
    idle = std::chrono::steady_clock::now();
    while (ok && !stopped(true)) {
        // Reading 0 bytes means only that the reader has caught up. With 4 MiB written and read,
        // it sleeps 2 ms between tries, then goes on from offset 4194304.
        const ssize_t n = ::pread(fd, buf.get(), 1 << 20, off_t(at));
        if (n > 0) {
            ok = EVP_DigestUpdate(ctx.get(), buf.get(), size_t(n)) == 1;
            at += uint64_t(n);
            idle = std::chrono::steady_clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        struct stat now {};
        if (n < 0 || ::fstat(fd, &now) != 0 || uint64_t(now.st_size) < at) break;  // cut: not this content
        if (named) {
            // Taken after the rename, so the stat is the placed file's, ctime included.
            const tagLocalStat placed = StatLocal(work);
            if (placed.regular && placed.inode == uint64_t(own.st_ino)) {
                std::string hex = FinishHex(ctx.get());
                if (!hex.empty()) result = Ahead{FromStat(now), std::move(hex)};
            }
            break;
        }
        // Once the name has moved, what was written before the move is read to its end.
        const tagLocalStat still = StatLocal(part);
        // A missing .tmp, or another file under that name, means this one was renamed or removed.
        // The loop goes round once more, since bytes may have been written between the last read
        // and the move; a read of 0 after that leads to the check of the placed file.
        if (!still.exists || still.inode != uint64_t(own.st_ino)) {
            named = true;
            continue;
        }
        if (std::chrono::steady_clock::now() - idle > kArrivingIdle) break;
        std::this_thread::sleep_for(kArrivingPoll);
    }
    if (fd >= 0) ::close(fd);
    std::lock_guard<std::mutex> g(m_aheadLock);
    if (result && !m_aheadQuit) {
        if (m_ahead.size() > 64) m_ahead.clear();
        m_ahead[work] = std::move(*result);
    }
    // Removed under the same lock that stored the result, so a TakeAhead woken by this finds the
    // digest in place.
    m_arriving.erase(work);
    m_aheadWake.notify_all();
}

void CSyncStateStore::Digests() {
    std::unique_lock<std::mutex> g(m_aheadLock);
    for (;;) {
        m_aheadWake.wait(g, [this] { return m_aheadQuit || !m_aheadQueue.empty(); });
        if (m_aheadQuit) return;
        const std::string path = m_aheadQueue.front();
        m_aheadQueue.pop_front();
        g.unlock();
        // Kept only when the file did not change while it was read.
        const tagLocalStat st = StatLocal(path);
        std::string sha = st.regular ? FileSha256(path) : std::string();
        const bool steady = !sha.empty() && SameStat(StatLocal(path), st);
        g.lock();
        // This can still happen after StopDigests raised the flag; it clears m_ahead after the
        // join.
        if (steady) m_ahead[path] = Ahead{st, std::move(sha)};
    }
}

uint64_t CSyncStateStore::ArrivingRead(const std::string& work) {
    std::lock_guard<std::mutex> g(m_aheadLock);
    auto it = m_arriving.find(work);
    return it == m_arriving.end() ? 0 : it->second.read;
}

// Hands a digest over once and forgets it. If its stat differs from `stat`, the file has changed
// since it was read and the digest is dropped.
std::optional<std::string> CSyncStateStore::TakeAhead(const std::string& path, const tagLocalStat& stat) {
    std::unique_lock<std::mutex> g(m_aheadLock);
    if (auto a = m_arriving.find(path); a != m_arriving.end()) {
        // A download read while it arrived: its last bytes are being read, unless it never
        // began (then it is read here).
        if (!a->second.reading) a->second.cancel = true;
        // The wait releases the lock, so the maps may change: `a` is not used after it, and
        // m_ahead is searched afresh.
        m_aheadWake.wait(g, [&] { return m_aheadQuit || !m_arriving.count(path); });
    }
    auto it = m_ahead.find(path);
    if (it == m_ahead.end()) return std::nullopt;
    Ahead a = std::move(it->second);
    m_ahead.erase(it);
    if (!SameStat(a.stat, stat)) return std::nullopt;
    return std::move(a.sha256);
}

// Goes from cheap to costly: an equal stat answers false without opening the file, another size
// answers true, and the same size under another stat calls for a digest. Touching a 10-byte file
// leaves the digest equal, so the answer is false and the new times are recorded. A missing or
// non-regular file counts as changed.
bool CSyncStateStore::Changed(const std::string& path, const tagSyncState& s) {
    const tagLocalStat st = StatLocal(path);
    if (!st.regular) return true;
    if (st.size == s.localSize && st.mtimeNs == s.mtimeNs && st.ctimeNs == s.ctimeNs && st.inode == s.inode)
        return false;
    if (st.size != s.localSize || s.sha256.empty()) return true;
    if (FileSha256(path) != s.sha256) return true;
    // Written while it was read: the digest may be of neither content.
    if (!SameStat(StatLocal(path), st)) return true;
    // The same content under a new stat, kept for the path the state is of (a file compared
    // with another's state, as a download's aside copy is, records nothing). A state recorded
    // meanwhile (an upload's result, a download put in place) is newer than `s` and stays.
    if (s.path != path) return false;
    tagSyncState again = s;
    again.mtimeNs = st.mtimeNs;
    again.ctimeNs = st.ctimeNs;
    again.inode = st.inode;
    Replace(s, again);
    return false;
}

// A rename can change ctime while size, mtime and inode stay. Taking over the new ctime, say 250
// for a recorded 100, spares the next Changed a full read. If one of the others differs too,
// nothing is recorded here.
void CSyncStateStore::Moved(const std::string& path, uint32_t fileId) {
    const auto rec = Get(path);
    if (!rec || rec->fileId != fileId) return;
    const tagLocalStat now = StatLocal(path);
    if (!now.regular || now.inode != rec->inode || now.size != rec->localSize || now.mtimeNs != rec->mtimeNs ||
        now.ctimeNs == rec->ctimeNs)
        return;
    tagSyncState moved = *rec;
    moved.ctimeNs = now.ctimeNs;
    Replace(*rec, moved);
}

// A step is on disk before the file it names moves, whatever transaction the store has open.
int64_t CSyncStateStore::JournalAdd(const std::string& target, const std::string& aside, const std::string& work) {
    if (!m_db) return 0;
    int64_t id = 0;
    m_db->WriteDurable([&] {
        CDBQuery q;
        // AUTOINCREMENT gives the new row the highest id, so MAX(id), read in the same
        // WriteDurable call, is the step just added. If either statement fails, 0 is returned.
        if (m_db->ExecuteSql("INSERT INTO SyncJournal (target, aside, work) VALUES (?,?,?)", {target, aside, work}) &&
            m_db->SelectSql("SELECT MAX(id) AS id FROM SyncJournal", q) && !q.Eof())
            id = I64(q, "id");
    });
    return id;
}

bool CSyncStateStore::JournalDone(int64_t id) {
    if (!m_db) return false;
    bool done = false;
    m_db->WriteDurable([&] { done = m_db->ExecuteSql("DELETE FROM SyncJournal WHERE id=?", {(long long)id}); });
    return done;
}

bool CSyncStateStore::JournalHasAside(const std::string& path) {
    CDBQuery q;
    return m_db && m_db->SelectSql("SELECT 1 FROM SyncJournal WHERE aside=? LIMIT 1", {path}, q) && !q.Eof();
}

// Ordered by id, so the steps come back in the order they were added. An empty list can also mean
// that the query failed.
std::vector<tagSyncJournalStep> CSyncStateStore::JournalPending() {
    std::vector<tagSyncJournalStep> steps;
    CDBQuery q;
    if (!m_db || !m_db->SelectSql("SELECT id, target, aside, work FROM SyncJournal ORDER BY id", q)) return steps;
    for (; !q.Eof(); q.NextRow())
        steps.push_back({I64(q, "id"), q.GetStringField("target"), q.GetStringField("aside"), q.GetStringField("work")});
    return steps;
}
