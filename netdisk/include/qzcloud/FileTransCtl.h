#pragma once
// The transfers a synchronisation pass decided on, one batch per folder. A transfer thread
// requests the files of the batches, at most kMaxInFlight at once: downloads are posted to
// the owner (UI) thread's transfer object, uploads go out as "ADD_FILE". Results come back
// through the transfer object's events and are reported to the listeners:
//   0 batch emptied, every file done (item: key)   1 batch emptied, a file of it failed (key)
//   2 a file of a batch succeeded (item: file id, extra: const char* UTF-8 path)
//   3 a file of a batch failed (same)               6, 7 the same for a file of no batch
//   8 a download started (item: const char* path)   9 an upload started (same)
// A download's item path is its work file; its target path travels in `extra`.
// Nothing of a result runs on the transfer object's thread: its events are queued to a
// finisher thread, which hashes, places and records off the UI.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qzcloud/CloudRecords.h"
#include "qzcloud/Delegate.h"
#include "qzcloud/QZCloudFileTrans.h"

namespace qzplat {
class IDispatcher;
}
class QZCloudSeverMsgRouter;

struct tagSyncBatch {
    uint32_t key = 0;
    std::vector<tagCloudAddFileInfo> uploads;
    std::vector<tagCloudDownloadInfo> downloads;
};

class CFileTransCtl {
public:
    static constexpr int kMaxInFlight = 8;
    static constexpr uint32_t kCreateDownloadMsg = 3037;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Puts a finished download's work file in place; false fails the file.
    using PlaceDownload = std::function<bool(const tagCloudDownloadInfo&)>;

    CFileTransCtl();
    ~CFileTransCtl();
    CFileTransCtl(const CFileTransCtl&) = delete;
    CFileTransCtl& operator=(const CFileTransCtl&) = delete;

    // Listens to the transfer object; downloads are created through `ui`, a dispatcher
    // owned by the transfer object's thread (its handler is set here).
    void Init(QZCloudFileTrans* trans, QZCloudSeverMsgRouter* router, qzplat::IDispatcher* ui);
    // Ends the thread and leaves the transfer object and the dispatcher (before they go).
    void Detach();
    void SetPlaceDownload(PlaceDownload place) { m_place = std::move(place); }
    // Writes what the results kept in memory (the sync states); called before a batch is
    // reported emptied and when results pause.
    void SetFlush(std::function<void()> flush) { m_flush = std::move(flush); }
    // A file whose transfer has not started this long after its request fails (30 s).
    void SetGrantTimeout(std::chrono::milliseconds t) { m_grantTimeout = t; }
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    CDelegateList& Listeners() { return m_listeners; }

    void AddSynFiletran(tagSyncBatch batch);
    // Starts the transfer thread over the batches handed over so far.
    void StartSynFileTran();
    // Ends the transfer thread; a transfer in flight keeps its slot until its result.
    void StopSynFileTran();
    // One download outside any batch.
    void SetDownLoadInfo(const tagCloudDownloadInfo& item);
    bool OnTransEvent(tagCloudNotify* notify);
    // A result, handled at once on the calling thread.
    void OnFiletranOk(uint32_t fileId, const std::string& path);
    void OnXferlibFailed(uint32_t fileId, const std::string& path);
    // Fails every requested file whose transfer has not started within the time-out.
    void CheckGrants();

    size_t BatchCount();
    // True while a file of a batch (by its local or target path) has no result yet.
    bool HasPath(const std::string& path);
    int InFlight();
    int MaxInFlightSeen() const { return m_maxSeen.load(); }

private:
    struct Flight {
        uint32_t fileId = 0;
        bool download = false;
        bool started = false;
        std::chrono::steady_clock::time_point asked;
    };
    struct Pending {
        tagSyncBatch batch;
        size_t left = 0;    // files without a result yet
        size_t failed = 0;  // files that failed since the batch began
    };
    struct Slot {
        std::list<Pending>::iterator batch;
        bool download = false;
        size_t at = 0;  // index in the batch's list
    };
    struct Done {
        uint32_t fileId = 0;
        std::string path;
        bool ok = false;
    };
    void Run();
    // Results that came on the transfer object's (UI) thread are finished here: a download is
    // put in place, states are recorded, and their writes go together.
    void Finisher();
    void Queue(uint32_t fileId, std::string path, bool ok);
    void StartFinisher();
    void StopFinisher();
    void Flush();
    void Report(int code, const void* item, intptr_t extra);
    // Waits for a free slot; false when stopping.
    bool WaitSlot();
    bool Stopping();
    void Request(const tagCloudDownloadInfo* down, const tagCloudAddFileInfo* up);
    void Result(uint32_t fileId, const std::string& path, bool ok);
    std::chrono::steady_clock::time_point Now() { return m_clock ? m_clock() : std::chrono::steady_clock::now(); }

    QZCloudFileTrans* m_trans = nullptr;
    QZCloudSeverMsgRouter* m_router = nullptr;
    qzplat::IDispatcher* m_ui = nullptr;
    int m_transToken = 0;
    PlaceDownload m_place;
    Clock m_clock;
    std::chrono::milliseconds m_grantTimeout{30000};
    CDelegateList m_listeners;

    std::mutex m_lock;  // batches and flights; never held while a listener runs
    std::condition_variable m_wake;
    std::list<Pending> m_batches;
    std::unordered_map<std::string, Slot> m_index;  // every file without a result, by local path
    std::unordered_multiset<std::string> m_targets;  // the target paths of the downloads among them
    std::map<std::string, Flight> m_flights;  // by the request's local path
    std::map<uint32_t, std::string> m_channels;  // download channel → work path
    std::atomic<int> m_maxSeen{0};
    bool m_stop = false;
    std::thread m_thread;
    std::function<void()> m_flush;

    std::mutex m_doneLock;
    std::condition_variable m_doneWake;
    std::vector<Done> m_done;
    bool m_doneQuit = false;
    std::thread m_finisher;
};
