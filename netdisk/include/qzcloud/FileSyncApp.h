#pragma once
// Folder synchronisation: keeps every top-level folder of type 1 that has a local folder in
// step with it. Cycles run on one sync worker: a pass per folder, then the transfers of the
// cycle, then the deletions made while the client was not running. Starting and stopping
// only set flags and wake the worker; nothing here waits on the caller's (UI) thread, and
// Shutdown joins the worker within a bound.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qzcloud/DirWatch.h"
#include "qzcloud/DirWatchCtl.h"
#include "qzcloud/DiskCtrl.h"
#include "qzcloud/FileIconServer.h"
#include "qzcloud/FileTransCtl.h"
#include "qzcloud/SyncFolder.h"
#include "qzcloud/SyncState.h"

namespace qzplat {
class IDispatcher;
}

class CFileSyncApp : public ISyncService {
public:
    // The process's service; made on first use, freed only at unload.
    static CFileSyncApp* GetInstance();
    CFileSyncApp();
    ~CFileSyncApp() override;
    CFileSyncApp(const CFileSyncApp&) = delete;
    CFileSyncApp& operator=(const CFileSyncApp&) = delete;

    // Wiring at module load, on the UI thread: `ui` is a dispatcher of that thread, which
    // creates the downloads on the controller's transfer object.
    void InitApp(CQZCloudDB* db, QZCloudSeverMsgRouter* router, CDiskCtrl* ctrl, qzplat::IDispatcher* ui);
    // Ends the cycle, the worker (waiting at most `bound`), the transfers and the overlay server.
    bool Shutdown(std::chrono::milliseconds bound = std::chrono::seconds(2));

    // ISyncService.
    void StartSynThread() override;
    void SetFlags(bool updateFinished, bool running) override;
    void OnServerItemChanged(const tagCloudItemInfo& item) override;
    void OnLogout() override;
    bool UpdateFinished() const override { return m_updateFinished; }
    bool Running() const override { return m_running; }

    // Back online: resumes a synchronisation that sign-out stopped (true when it did).
    bool OnOnline();
    void StopSynThread();
    void AddSyncFolder(const std::u16string& localPath, uint32_t folderId);
    void RemoveSyncFolder(const std::u16string& localPath);
    bool CheckUploadLimit(tagCloudAddFileInfo& info);
    void HandOverBatch(tagSyncBatch& batch);
    bool OnSynTransResult(tagCloudNotify* notify);

    CFileTransCtl& TransCtl() { return m_trans; }
    CFileIconServer& IconServer() { return m_icons; }
    CSyncStateStore& State() { return m_state; }
    tagSyncContext& Context() { return m_ctx; }
    // Cycles completed (passes and hand-over done), and whether live watching runs (it starts
    // once every folder's batch has ended, well or not).
    int Cycles() const { return m_cycles; }
    bool Watching() const { return m_watching; }
    // The local changes' watcher and the control that sends them (made by InitApp).
    CDirWatchImpl& Watcher() { return m_watch; }
    CDirWatchCtl* WatchCtl() { return m_watchCtl.get(); }
    // Server changes taken and not yet applied, and those applied since the start.
    size_t PendingChanges();
    int AppliedChanges() const { return m_applied; }

    // The local steps of a server change, on the sync worker. None replaces an existing item.
    bool CreateLocalFolder(const std::string& path);
    // Renames or moves a file or folder to `to` when `to` does not exist; its states follow.
    bool MoveLocalItem(const std::string& from, const std::string& to);
    // Downloads the file to `path` when nothing is there; else finishes an upload of ours.
    void DownloadOrMark(const std::string& path, const tagCloudItemInfo& item);
    // Downloads the new version over `path` by the replacement rule (local edits kept aside).
    void OverwriteLocalFile(const std::string& path, const tagCloudItemInfo& item);
    // Moves a clean, verified file to the trash; any other stays (it goes up later).
    bool DeleteLocalFile(const std::string& path);
    bool DeleteLocalFolder(const std::string& path);

    // Test hooks: limits without a controller.
    void SetLimits(uint64_t fileLimit, uint64_t freeSpace);

private:
    struct Folder {
        std::string path;
        uint32_t id = 0;
        bool done = false;
    };
    void Worker();
    void RunCycle(const std::shared_ptr<CSyncStop>& stop);
    std::vector<Folder> LoadFolders();
    uint64_t FileLimit() const;
    uint64_t FreeSpace() const;
    bool OnStoreEvent(tagCloudNotify* n);
    void StartWatching();
    struct ServerChange {
        tagCloudItemInfo item;  // the new item
        bool hasOld = false;
        tagCloudItemInfo old;   // its row before the change (a file: its own, else its base version's)
        int oldState = 0;
        std::string newFolder;  // the local folder of the new parent ("" when it does not resolve)
        std::string ownPath;    // a folder's local path by its old row
        std::string oldPath;    // a file's local path by its old row
        bool hasFlag = false;
        int deleteFlag = 0;
    };
    // The local folder of a folder id: only through this computer's binding of its top folder,
    // every name a plain one.
    bool ResolveFolder(uint32_t folderId, std::string& path);
    void ApplyChanges();
    void ApplyChange(const ServerChange& c);
    void ApplyFolderChange(const ServerChange& c);
    void ApplyFileChange(const ServerChange& c);
    // True when a local file synced with item `copy` is a copy of `item` or of one of its
    // earlier versions.
    bool IsCopyOf(uint32_t copy, const tagCloudItemInfo& item);
    // Downloads outside a cycle go in a batch of their own.
    void QueueDownload(const std::string& target, const tagCloudItemInfo& item);
    void FlushDownloads();
    // True when a watch event is synchronisation's own doing.
    bool IsEcho(int code, const std::string& path, const std::string& second);
    // The file as it was when its upload was asked, and whether it is still so at the result
    // (true when nothing was noted); `asked` gets the noted stat.
    // The note stays until its result has been taken in (ForgetAsked) when `forget` is false.
    void NoteAsked(const std::string& path);
    bool UnchangedSinceAsked(const std::string& path, std::optional<tagLocalStat>* asked = nullptr,
                             bool forget = true);
    void ForgetAsked(const std::string& path);
    // An upload of the path was asked and its result is not taken in yet.
    bool UploadAwaited(const std::string& path);

    CQZCloudDB* m_db = nullptr;
    QZCloudSeverMsgRouter* m_router = nullptr;
    CDiskCtrl* m_ctrl = nullptr;
    CSyncStateStore m_state{nullptr};
    CFileIconServer m_icons;
    CFileTransCtl m_trans;
    CDirWatchImpl m_watch;
    std::unique_ptr<CDirWatchCtl> m_watchCtl;
    int m_watchToken = 0;
    std::mutex m_askedLock;
    std::map<std::string, tagLocalStat> m_asked;  // uploads asked, until their result
    std::mutex m_renameLock;
    std::multimap<std::string, std::string> m_ownRenames;  // from → to, until its event
    tagSyncContext m_ctx;
    int m_resultToken = 0;
    int m_storeToken = 0;
    bool m_inited = false;
    bool m_journalReplayed = false;  // by the first cycle since InitApp

    std::atomic<bool> m_updateFinished{false};
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_watching{false};
    std::atomic<bool> m_inCycle{false};  // passes and hand-over running
    std::atomic<int> m_cycles{0};
    std::atomic<bool> m_hasLimits{false};
    std::atomic<uint64_t> m_fileLimit{0}, m_freeSpace{0};

    std::mutex m_lock;  // folders, offline deletions, uploaded-not-stored, requests
    std::condition_variable m_wake;
    std::condition_variable m_exited;
    std::vector<Folder> m_folders;
    std::vector<Folder> m_extraFolders;  // added by AddSyncFolder, kept until the list holds them
    std::vector<uint32_t> m_offline;
    std::deque<ServerChange> m_changes;
    std::atomic<int> m_applied{0};
    tagSyncBatch m_liveBatch;  // sync worker only
    std::map<uint32_t, std::string> m_uploadedNotStored;
    std::shared_ptr<CSyncStop> m_cycleStop;
    bool m_request = false;
    bool m_quit = false;
    bool m_workerDone = false;
    std::thread m_worker;
};
