#pragma once
// Turns the watcher's local changes into disk requests. Two queues, folders and files, are
// filled by the watcher's listener (duplicates dropped) and worked off by one thread every
// round (2 s), folders first, each operation followed to its completion. A wait that does
// not end within its time-out puts the operation back in its queue for the next round and
// the rest goes on.
//
// Folder codes: 0 create, 1 delete, 3 rename or move. File codes: 2 delete, 4 rename or
// move, 5 changed, 6 created.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "qzcloud/CloudRecords.h"
#include "qzcloud/DirWatch.h"
#include "qzcloud/DiskPath.h"

class CQZCloudDB;
class QZCloudSeverMsgRouter;
class CFileIconServer;

struct tagWatchOperation {
    CSyncPath path;
    CSyncPath second;  // the new path of a rename or move
    uint32_t id = 0;   // a known item's id; 0 for operations made from watch events
    int32_t code = 0;
};

class CDirWatchCtl {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Sends the upload of a file ("ADD_FILE" after the limits); false when refused.
    using Upload = std::function<bool(tagCloudAddFileInfo&)>;
    // True when a watch event (code, path, new path of a rename) is our own doing (a
    // download put in place, a rename made by synchronisation, a file as it was last
    // synchronised) and must be dropped.
    using Echo = std::function<bool(int code, const std::string& path, const std::string& second)>;

    CDirWatchCtl(CQZCloudDB* db, QZCloudSeverMsgRouter* router, CFileIconServer* icons);
    ~CDirWatchCtl();
    CDirWatchCtl(const CDirWatchCtl&) = delete;
    CDirWatchCtl& operator=(const CDirWatchCtl&) = delete;

    void SetUpload(Upload upload) { m_upload = std::move(upload); }
    void SetEcho(Echo echo) { m_echo = std::move(echo); }
    // True while synchronisation itself works on the path (a cycle's transfer, or a whole
    // cycle when the path is empty): its operations wait for the next round.
    void SetBusy(std::function<bool(const std::string& path)> busy) { m_busy = std::move(busy); }
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    // How long one operation may wait for the server or its upload (30 s).
    void SetTimeout(std::chrono::milliseconds t) { m_timeout = t; }
    // The pause between rounds (2 s).
    void SetRound(std::chrono::milliseconds t) { m_round = t; }

    bool OnWatchEvent(tagWatchEvent* event);
    void AddFolderOperation(tagWatchOperation op);
    void AddFileOperation(tagWatchOperation op);
    // A file finished uploading; ends the wait for it.
    void OnPathUploaded(const std::u16string& path);
    // A file's upload failed; ends the wait for it, the operation goes back to its queue.
    void OnPathFailed(const std::u16string& path);

    bool Start();
    bool Stop();
    bool Started() const { return m_started; }
    // One round: the folder queue, then the file queue (the thread's body; tests call it).
    void RunRound();
    // Wakes a wait to look again (the store has news).
    void Poke();

    std::vector<tagWatchOperation> FolderOperations();
    std::vector<tagWatchOperation> FileOperations();
    size_t QueuedFiles();
    // True while a file operation of a round works on the path (its upload among others).
    bool Works(const std::string& path);
    // Nothing queued and no round holding an operation (one it works on or has still to do).
    bool Idle();
    // Operations whose wait timed out since the start.
    int TimedOut() const { return m_timedOut; }
    int Rounds() const { return m_rounds; }

private:
    void Run();
    using Counts = std::unordered_map<std::u16string, int>;  // queued operations per path
    void AddOperation(std::vector<tagWatchOperation>& queue, Counts& counts, std::mutex& lock, tagWatchOperation op,
                      bool folder);
    // Waits for `done`, polling; false on time-out or stop.
    bool WaitFor(const std::function<bool()>& done);
    bool Busy() const { return m_active.load(); }
    std::chrono::steady_clock::time_point Now() const { return m_clock ? m_clock() : std::chrono::steady_clock::now(); }
    uint32_t FolderIdOf(const std::u16string& path);
    uint32_t FileIdOf(const std::u16string& path);

    // The operation, and whether it ended (false: back into its queue).
    bool FolderOperation(tagWatchOperation& op);
    bool FileOperation(tagWatchOperation& op);
    // Every item under a folder that goes up as new, queued as made.
    void QueueContents(const std::u16string& folder, int depth = 0);
    bool DeleteFolder(uint32_t id, const std::u16string& path);
    bool DeleteFile(uint32_t id, const std::u16string& path);
    bool UploadFile(const std::u16string& path, uint32_t parent, uint32_t fileId);

    CQZCloudDB* m_db;
    QZCloudSeverMsgRouter* m_router;
    CFileIconServer* m_icons;
    Upload m_upload;
    Echo m_echo;
    std::function<bool(const std::string&)> m_busy;
    Clock m_clock;
    std::chrono::milliseconds m_timeout{30000};
    std::chrono::milliseconds m_round{2000};

    std::mutex m_awaitLock;
    std::u16string m_awaited;
    std::atomic<int> m_uploaded{0};  // 1 finished, -1 failed
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_active{false};  // a round may run (running, or a test's round)
    std::atomic<bool> m_started{false};
    std::mutex m_startLock;  // one Start or Stop at a time (batch ends may start it at once)
    std::atomic<int> m_timedOut{0};
    std::atomic<int> m_rounds{0};

    std::mutex m_sleepLock;
    std::condition_variable m_sleep;
    uint64_t m_pokes = 0;

    // A round takes a whole queue; what it holds counts, under that queue's lock, until each
    // operation has ended or gone back into its queue.
    std::mutex m_fileLock;
    std::vector<tagWatchOperation> m_files;
    Counts m_fileCounts;
    size_t m_heldFiles = 0;
    std::mutex m_folderLock;
    std::vector<tagWatchOperation> m_folders;
    Counts m_folderCounts;
    size_t m_heldFolders = 0;
    std::thread m_thread;
};
