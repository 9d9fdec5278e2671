/*
 * Decides under which key a store file is opened, and moves stores from the former database key to
 * the key of their folder. Folder keys sit in a process-wide ring; an open looks up the nearest
 * keyed folder above the file, then uses that key, the database key setting, or refuses. A store
 * found to be under the former key is rekeyed through a checked copy during the open, and if that
 * fails it is used as it is. The rest makes private folders and builds new stores from a template.
 */
#include "qzbase/StoreKeys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "BaseInternal.h"
#include "SqlWrapper.h"
#include "StoreOpen.h"
#include "qzbase/AppLog.h"
#include "qzbase/DBBase.h"

namespace fs = std::filesystem;
using namespace QZ_Base::detail;

namespace {

struct FolderKey {
    std::string folder;  // canonical, ending in '/'
    std::string key;     // empty: locked
    QZ_Base::StoreKeyScope scope;
};

// Guards g_ring, g_required and g_rekeyFailed. OpenStore takes it while holding g_openLock, so
// code that holds it must not go for g_openLock.
std::mutex g_ringLock;
std::vector<FolderKey> g_ring;
bool g_required = false;
// Stores whose rekey failed in this run: they open under the former key until the next run.
std::set<std::string> g_rekeyFailed;

std::mutex g_observerLock;
std::function<void(const char*)> g_observer;

// One keyed open (with its rekey) at a time, so that no connection opens a store mid-rekey.
std::mutex g_openLock;

struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};
std::mutex g_openFilesLock;
std::map<sqlite3*, FileId> g_openFiles;

void Wipe(std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

std::string Canonical(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    if (ec) canonical = absolute.lexically_normal();
    return canonical.string();
}

std::string CanonicalFolder(const fs::path& folder) {
    std::string s = Canonical(folder);
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// The observer is called outside its lock, so it may itself replace the observer. RekeyStore gets
// here with g_openLock held and the store locked: an observer that opens a folder-keyed store on
// the same thread would wait for itself.
void Step(const char* step) {
    std::function<void(const char*)> observer;
    {
        std::lock_guard<std::mutex> g(g_observerLock);
        observer = g_observer;
    }
    if (observer) observer(step);
}

struct Choice {
    // kNone leads to the database key setting; kLocked means that a key is needed but not to be
    // had, so the open fails.
    enum Kind { kNone, kLocked, kKey } kind = kNone;
    std::string key;
    ~Choice() { Wipe(key); }
};

Choice FindKey(const std::string& utf8File) {
    const std::string parent = CanonicalFolder(fs::path(utf8File).parent_path());
    Choice choice;
    std::lock_guard<std::mutex> g(g_ringLock);
    const FolderKey* best = nullptr;
    for (const FolderKey& e : g_ring)
        if (parent.compare(0, e.folder.size(), e.folder) == 0 && (!best || e.folder.size() > best->folder.size()))
            best = &e;
    if (!best) {
        choice.kind = g_required ? Choice::kLocked : Choice::kNone;
        return choice;
    }
    // The nearest entry decides alone: below a locked or FolderOnly folder a store is locked, even
    // if a folder further up has a key.
    if (best->key.empty() || (best->scope == QZ_Base::StoreKeyScope::FolderOnly && parent != best->folder)) {
        choice.kind = Choice::kLocked;
        return choice;
    }
    choice.kind = Choice::kKey;
    choice.key = best->key;
    return choice;
}

// A database file of the user's alone: made 0600 when missing, group and others' access
// taken away when present.
void MakePrivateFile(const std::string& path) {
    if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return;
    // With O_EXCL an existing store is not opened here. That matters, since closing a descriptor
    // of a file drops the process's POSIX locks on it, and another connection may hold some.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);  // the umask may have taken the owner's bits too
        ::close(fd);
        return;
    }
    // lstat does not follow a symbolic link, so a link fails the S_ISREG test and its target keeps
    // its mode.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) != 0600)
        ::chmod(path.c_str(), 0600);
}

bool FileIdOf(const std::string& path, FileId& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Looks through the connections recorded by NoteOpen. The one OpenStore has just made is not among
// them, so it does not block its own rekey.
bool OpenElsewhere(const std::string& path) {
    FileId id{};
    if (!FileIdOf(path, id)) return false;
    std::lock_guard<std::mutex> g(g_openFilesLock);
    for (const auto& [db, file] : g_openFiles)
        if (file == id) return true;
    return false;
}

class CFd {
public:
    explicit CFd(int fd = -1) : m_fd(fd) {}
    ~CFd() { Close(); }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }
    bool Close() {
        bool ok = m_fd < 0 || ::close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }

private:
    int m_fd;
};

// Copies in pieces of up to 65536 bytes. A file of 100000 bytes gives reads of 65536 and 34464,
// then 0, which ends the loop. Short writes are carried on from where they stopped.
bool CopyBytes(int from, int to) {
    std::vector<char> buf(1 << 16);
    for (off_t at = 0;;) {
        ssize_t n = ::pread(from, buf.data(), buf.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buf.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
        at += n;
    }
}

bool SyncPath(const std::string& path, int flags) {
    CFd fd(::open(path.c_str(), flags | O_CLOEXEC));
    return fd.Get() >= 0 && ::fsync(fd.Get()) == 0;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool QuickCheckOk(sqlite3* db) {
    CStmtGuard stmt(Prepare(db, "PRAGMA quick_check;"));
    if (sqlite3_step(stmt.Get()) != SQLITE_ROW) return false;
    const unsigned char* text = sqlite3_column_text(stmt.Get(), 0);
    return text && std::string(reinterpret_cast<const char*>(text)) == "ok" && sqlite3_step(stmt.Get()) == SQLITE_DONE;
}

class CHandle {
public:
    explicit CHandle(sqlite3* db = nullptr) : m_db(db) {}
    ~CHandle() { Reset(); }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    sqlite3* Get() const { return m_db; }
    sqlite3* Release() {
        sqlite3* db = m_db;
        m_db = nullptr;
        return db;
    }
    void Reset(sqlite3* db = nullptr) {
        if (m_db) sqlite3_close_v2(m_db);
        m_db = db;
    }

private:
    sqlite3* m_db;
};

// Rekeys the store at `path`, open under the former key in `former` (not yet in a
// transaction), to `key`: a copy is rekeyed and checked beside it and renamed over it while
// `former` holds the store's exclusive lock. The store itself is not written until the
// rename, so a kill leaves the old store or the rekeyed one.
bool RekeyStore(sqlite3* former, const std::string& path, const std::string& key, int busyTimeout) {
    const std::string copy = path + ".rekey";
    auto removeCopy = [&] {
        ::unlink(copy.c_str());
        ::unlink((copy + "-journal").c_str());
    };
    removeCopy();  // what a killed rekey left
    // The source stays open to the end: closing a descriptor of the store would drop the
    // locks the connection holds on it.
    CFd source(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    bool ok = false;
    try {
        ExecPlain(former, "BEGIN EXCLUSIVE;");
        Step("locked");
        // The copy takes in the main file alone; with a journal or WAL beside it, that may not be
        // the whole state of the store.
        if (source.Get() < 0 || Exists(path + "-journal") || Exists(path + "-wal"))
            ThrowWrapper("the store has a journal");
        {
            CFd target(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (target.Get() < 0) ThrowWrapper("cannot make the copy");
            ::fchmod(target.Get(), 0600);
            Step("copying");
            // The copy is closed before SQLite opens it, as a descriptor closed later would drop
            // SQLite's locks on it.
            if (!CopyBytes(source.Get(), target.Get()) || ::fsync(target.Get()) != 0 || !target.Close())
                ThrowWrapper("cannot write the copy");
        }
        Step("copied");
        {
            std::string material = KeyMaterial(kFormerDatabaseKey);
            CHandle rekeyed(OpenWithKey(copy, material, busyTimeout));
            Wipe(material);
            material = RawKeyMaterial(key);
            Step("rekeying");
            int rc = sqlite3_rekey(rekeyed.Get(), material.data(), int(material.size()));
            Wipe(material);
            if (rc != SQLITE_OK) ThrowSqlite(rekeyed.Get(), rc);
        }
        Step("rekeyed");
        {
            std::string material = RawKeyMaterial(key);
            CHandle check(OpenWithKey(copy, material, busyTimeout));
            Wipe(material);
            if (!QuickCheckOk(check.Get())) ThrowWrapper("the rekeyed copy does not check");
        }
        // The rename moves the main file alone, so a journal left beside the copy must stop it.
        // The content has to reach the disk before the store's name points to it.
        if (Exists(copy + "-journal") || !SyncPath(copy, O_RDONLY)) ThrowWrapper("the copy is not settled");
        Step("checked");
        if (::rename(copy.c_str(), path.c_str()) != 0) ThrowWrapper("cannot rename the copy");
        SyncPath(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path().string(),
                 O_RDONLY | O_DIRECTORY);
        Step("renamed");
        ok = true;
    } catch (const CDBException& e) {
        BaseLog().error("The store %s stays under the former key for now: %s", path.c_str(), e.Message().c_str());
    }
    // Ends the exclusive hold; the connection goes with the caller.
    sqlite3_exec(former, "ROLLBACK;", nullptr, nullptr, nullptr);
    if (!ok) removeCopy();
    return ok;
}

}  // namespace

namespace QZ_Base {

// Adds the folder's entry or replaces the one it has. A key whose length is not kStoreKeySize is
// stored as empty, which FindKey reads as locked, not as a reason to use the database key setting.
void SetFolderStoreKey(const std::u16string& folder, const std::string& key, StoreKeyScope scope) {
    FolderKey entry{CanonicalFolder(fs::path(Narrow(folder))), key, scope};
    if (!entry.key.empty() && entry.key.size() != kStoreKeySize) entry.key.clear();
    std::lock_guard<std::mutex> g(g_ringLock);
    for (FolderKey& e : g_ring)
        if (e.folder == entry.folder) {
            Wipe(e.key);
            e = std::move(entry);
            return;
        }
    g_ring.push_back(std::move(entry));
}

// Asks for an entry on exactly this folder: one inherited from above does not count, while a
// locked one does.
bool HasOwnStoreKey(const std::u16string& folder) {
    const std::string canonical = CanonicalFolder(fs::path(Narrow(folder)));
    std::lock_guard<std::mutex> g(g_ringLock);
    return std::any_of(g_ring.begin(), g_ring.end(), [&](const FolderKey& e) { return e.folder == canonical; });
}

// The ring stays locked through the rename, so no lookup sees the moved folder with old entries.
// The source is made canonical while it still exists, the target once it exists. With /d/a/ moved
// to /d/b/, the entry /d/a/x/ becomes /d/b/ plus x/.
bool RenameKeyedFolder(const std::u16string& from, const std::u16string& to) {
    const std::string source = CanonicalFolder(fs::path(Narrow(from)));
    std::lock_guard<std::mutex> g(g_ringLock);
    std::error_code ec;
    fs::rename(fs::path(Narrow(from)), fs::path(Narrow(to)), ec);
    if (ec) return false;
    const std::string target = CanonicalFolder(fs::path(Narrow(to)));
    for (FolderKey& e : g_ring)
        if (e.folder.compare(0, source.size(), source) == 0) e.folder = target + e.folder.substr(source.size());
    return true;
}

void RequireStoreKeys(bool on) {
    std::lock_guard<std::mutex> g(g_ringLock);
    g_required = on;
}

bool StoreKeysRequired() {
    std::lock_guard<std::mutex> g(g_ringLock);
    return g_required;
}

void ForgetStoreKeys() {
    std::lock_guard<std::mutex> g(g_ringLock);
    for (FolderKey& e : g_ring) Wipe(e.key);
    g_ring.clear();
    g_required = false;
    g_rekeyFailed.clear();
}

bool MakePrivateFolder(const std::u16string& folder) {
    const fs::path path = fs::path(Narrow(folder)).lexically_normal();
    if (path.empty()) return false;
    std::vector<fs::path> missing;
    std::error_code ec;
    // Climbs to the first folder that exists; the next loop makes the missing ones from the top
    // down. With /a alone present, /a/b/c collects c and b, then makes b and c.
    for (fs::path p = path; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is let through: another process may have made the folder, or a trailing slash put
        // it on the list twice, as a/b/ and a/b.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return false;
        ::chmod(it->c_str(), 0700);  // the umask may have taken the owner's bits too
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if ((st.st_mode & 0777) != 0700) ::chmod(path.c_str(), 0700);
    return true;
}

bool MakeStoreFromTemplate(const std::u16string& templateDb, const std::u16string& target) {
    const std::string to = Narrow(target);
    if (Exists(to)) return true;
    const fs::path from(Narrow(templateDb));
    std::string script;
    if (FindKey(to).kind == Choice::kKey) {
        fs::path scriptPath = from;
        scriptPath.replace_extension(".sql");
        if (!ReadWholeFile(scriptPath.string(), script)) script.clear();
    }
    if (!script.empty()) {
        // Built under another name and renamed when complete, so a kill does not leave a half-made
        // store that the Exists test above would take for finished. Being in the same folder, it
        // gets the same answer from FindKey.
        const std::string scratch = to + ".new";
        ::unlink(scratch.c_str());
        ::unlink((scratch + "-journal").c_str());
        bool ok;
        {
            // A failure only leaves the scratch file to remove: no journal, and one sync of the
            // whole file at the end rather than one at each step.
            CDBBase db;
            ok = db.Connect(scratch.c_str()) && db.ExecuteSql("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;") &&
                 db.Begin() && db.ExecuteSql(script.c_str()) && db.Commit();
        }
        if (ok && SyncPath(scratch, O_RDONLY) && ::rename(scratch.c_str(), to.c_str()) == 0) {
            SyncPath(fs::path(to).parent_path().empty() ? "." : fs::path(to).parent_path().string(),
                     O_RDONLY | O_DIRECTORY);
            return true;
        }
        ::unlink(scratch.c_str());
        ::unlink((scratch + "-journal").c_str());
        BaseLog().error("The store %s could not be built from its script; the template is copied", to.c_str());
    }
    std::error_code ec;
    // A target that has appeared meanwhile is kept, and as skip_existing sets no error this still
    // returns true.
    fs::copy_file(from, fs::path(to), fs::copy_options::skip_existing, ec);
    return !ec;
}

void SetStoreRekeyObserver(std::function<void(const char* step)> observer) {
    std::lock_guard<std::mutex> g(g_observerLock);
    g_observer = std::move(observer);
}

}  // namespace QZ_Base

namespace QZ_Base::detail {

sqlite3* OpenWithKey(const std::string& utf8Path, const std::string& material, int busyTimeout) {
    MakePrivateFile(utf8Path);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(utf8Path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    // SQLite can hand out a handle even when the open fails; it is owned before the throw so that
    // it gets closed.
    CHandle handle(db);
    if (rc != SQLITE_OK) ThrowSqlite(db, rc);
    ApplyKeyMaterial(db, material);
    // The time-out comes before the first read so that a locked file is waited for.
    sqlite3_busy_timeout(db, busyTimeout);
    ExecPlain(db, "SELECT count(*) FROM sqlite_master;");
    return handle.Release();
}

// With a folder key, that key is tried first, and SQLITE_NOTADB, SQLite's answer to a wrong key,
// leads to a try with the former one. The caller owns the connection returned, which may still be
// under the former key.
sqlite3* OpenStore(const std::string& utf8Path, int busyTimeout) {
    Choice choice = FindKey(utf8Path);
    if (choice.kind == Choice::kNone) {
        std::string material = KeyMaterial(GetDatabaseKey());
        sqlite3* db = OpenWithKey(utf8Path, material, busyTimeout);
        Wipe(material);
        return db;
    }
    if (choice.kind == Choice::kLocked) ThrowWrapper("No key can be had for this store");

    std::lock_guard<std::mutex> open(g_openLock);
    std::string material = RawKeyMaterial(choice.key);
    try {
        sqlite3* db = OpenWithKey(utf8Path, material, busyTimeout);
        Wipe(material);
        return db;
    } catch (const CDBException& e) {
        if (e.Code() != SQLITE_NOTADB) {
            Wipe(material);
            throw;
        }
        // Still under the former key?
        CHandle former;
        try {
            std::string formerMaterial = KeyMaterial(kFormerDatabaseKey);
            former.Reset(OpenWithKey(utf8Path, formerMaterial, busyTimeout));
            Wipe(formerMaterial);
        } catch (const CDBException&) {
            Wipe(material);
            // The former key did not open it either: the caller gets the first error, not this
            // one.
            throw e;
        }
        const std::string canonical = Canonical(utf8Path);
        bool tried;
        {
            std::lock_guard<std::mutex> g(g_ringLock);
            tried = g_rekeyFailed.count(canonical) != 0;
        }
        // A store open elsewhere is not marked as failed, so a later open tries the rekey again.
        // Renaming over it now would leave that connection writing to a file without a name.
        if (!tried && !OpenElsewhere(utf8Path)) {
            if (RekeyStore(former.Get(), utf8Path, choice.key, busyTimeout)) {
                // This connection is still on the old file, which the rename left without a name,
                // so the store is opened anew by its path.
                former.Reset();
                sqlite3* db = OpenWithKey(utf8Path, material, busyTimeout);
                Wipe(material);
                BaseLog().notice("The store %s has its own key now", utf8Path.c_str());
                return db;
            }
            std::lock_guard<std::mutex> g(g_ringLock);
            g_rekeyFailed.insert(canonical);
        }
        Wipe(material);
        return former.Release();
    }
}

// Must come after the open, as the file has to exist to have an id; a database without a file is
// not recorded.
void NoteOpen(sqlite3* db, const std::string& utf8Path) {
    FileId id{};
    if (!db || !FileIdOf(utf8Path, id)) return;
    std::lock_guard<std::mutex> g(g_openFilesLock);
    g_openFiles[db] = id;
}

void NoteClosed(sqlite3* db) {
    std::lock_guard<std::mutex> g(g_openFilesLock);
    g_openFiles.erase(db);
}

}  // namespace QZ_Base::detail
