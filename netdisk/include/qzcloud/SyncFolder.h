#pragma once
// One synchronisation pass over one synchronised folder: compares the folder as qzcloud.db
// knows it with its local folder, creates and removes local folders, asks for server
// folders, renames conflicting local files, and collects the downloads, uploads and offline
// deletions that the service hands on.
//
// Whether a local file changed since it was synced comes from its recorded state only; the
// window digest (GetFileMD5) is what is compared with a server row's md5, with the size.
// Server names are joined to local paths only as plain components; links are never
// followed. A pass never sleeps: it tests its stop flag, and only a poll for a new server
// folder waits, on the flag, woken when the store records a folder.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qzcloud/DiskPath.h"
#include "qzcloud/FileTransCtl.h"
#include "qzcloud/SyncState.h"

class CQZCloudDB;
class QZCloudSeverMsgRouter;
class CFileIconServer;

// A stop flag that a waiting pass wakes on. Poke wakes a waiter without stopping it (the
// store has news); a waiter passes the count it read before looking, so no poke is missed.
class CSyncStop {
public:
    void Set();
    bool Stopped() const { return m_stopped.load(); }
    void Poke();
    uint64_t Pokes() const { return m_pokes.load(); }
    // Waits up to `time`, or until poked after `seen`; true when the flag is set.
    bool WaitFor(std::chrono::milliseconds time);
    bool WaitFor(std::chrono::milliseconds time, uint64_t seen);

private:
    std::atomic<bool> m_stopped{false};
    std::atomic<uint64_t> m_pokes{0};
    std::mutex m_lock;
    std::condition_variable m_wake;
};

// What a pass works with; the service fills it.
struct tagSyncContext {
    CQZCloudDB* db = nullptr;
    QZCloudSeverMsgRouter* router = nullptr;
    CSyncStateStore* state = nullptr;
    CFileIconServer* icons = nullptr;
    // The batch of a whole pass, and its offline deletions.
    std::function<void(tagSyncBatch&)> handOver;
    std::function<void(const std::vector<uint32_t>&)> offlineDeletions;
    // Moves a file to a name that must not exist yet; false when it cannot.
    std::function<bool(const std::string& from, const std::string& to)> rename;
    // Moves a file to the user's trash and gives its path there; false when it cannot.
    std::function<bool(const std::string& path, std::string& trashed)> trash;
    // Told before synchronisation renames a local file (its watch event is not the user's).
    std::function<void(const std::string& from, const std::string& to)> renamed;
    // True while a transfer handed over earlier holds the path (a download still writing or
    // being put in place, an upload not yet answered).
    std::function<bool(const std::string& path)> busy;
    // The conflict suffix (local time "YYYYMMDD HHMMSS").
    std::function<std::string()> conflictSuffix;
    std::chrono::milliseconds folderWait{30000};
    std::chrono::milliseconds folderPoll{200};
};

// A rename that never replaces (renameat2 RENAME_NOREPLACE).
bool RenameNoReplace(const std::string& from, const std::string& to);
std::string LocalConflictSuffix();
// A free name beside `path`: path + conflict suffix (a counter added while that name is taken).
bool PickAside(tagSyncContext& ctx, const std::string& path, std::string& aside);
// The work file beside a download's target: "~qzsync-<id>-<name>".
std::string SyncWorkPath(const std::string& target, uint32_t fileId);
// A name the server cannot take (or that cannot be synchronised here).
bool IsUnsyncableName(const std::string& name);
// Puts a finished download in place by the replacement rule; false leaves the target as it was.
bool PlaceSyncDownload(tagSyncContext& ctx, const tagCloudDownloadInfo& item);
// Undoes what an interrupted placement left: a target moved aside comes back.
void ReplaySyncJournal(tagSyncContext& ctx);

class CSyncFileBase {
public:
    explicit CSyncFileBase(const std::string& path);
    virtual ~CSyncFileBase() = default;
    const std::string& Path() const { return m_path; }
    bool IsDirectory() const { return m_stat.directory; }
    const tagLocalStat& Stat() const { return m_stat; }

protected:
    std::string m_path;  // UTF-8, '/' separators
    tagLocalStat m_stat;
};

class CSyncFile : public CSyncFileBase {
public:
    using CSyncFileBase::CSyncFileBase;
};

class CSyncfolder : public CSyncFileBase {
public:
    CSyncfolder(tagSyncContext& ctx, const std::string& path, bool stopChecks, uint32_t folderId,
                std::shared_ptr<CSyncStop> stop);

    void DoSynOnce();
    void SynFolders();
    void SynFolderFiles(std::vector<tagCloudDownloadInfo>& downloads, std::vector<tagCloudAddFileInfo>& uploads,
                        std::vector<uint32_t>& offline);
    void HandOverLists(std::vector<tagCloudDownloadInfo>& downloads, std::vector<tagCloudAddFileInfo>& uploads);
    // Plain files (no links, no work or temporary files) and plain sub-folders.
    std::vector<CSyncFile> ListLocalFiles();
    std::vector<CSyncfolder> ListLocalSubFolders();

    uint32_t FolderId() const { return m_folderId; }
    void SetFolderId(uint32_t id) { m_folderId = id; }
    bool Done() const { return m_done; }
    void SetDone(bool done) { m_done = done; }

private:
    bool Stopped() const { return m_stop && m_stop->Stopped(); }
    std::string Join(const std::string& name) const;
    void Download(const tagCloudItemInfo& f, const std::string& target, std::vector<tagCloudDownloadInfo>& downloads);
    bool Conflict(const tagCloudItemInfo& f, const std::string& local, std::vector<tagCloudDownloadInfo>& downloads);
    void VersionChain(const tagCloudItemInfo& f, std::set<std::string>& local);

    tagSyncContext* m_ctx;
    bool m_stopChecks;
    uint32_t m_folderId;
    bool m_done = false;
    std::shared_ptr<CSyncStop> m_stop;
};
