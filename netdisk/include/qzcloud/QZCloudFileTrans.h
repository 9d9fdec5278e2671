#pragma once
// Network-disk transfers: asks the disk server for each upload and download, hands the
// granted ones to the file manager's server-store path and reports every step as events:
// 0 upload asked, 1 download asked, 2 upload started, 3 download started, 4 connection
// failed, 5 stopped (item 1) or closed (item 0), 6 finished or already held. The file manager
// posts its notifications to the thread that created it (the UI thread), the thread that
// makes this object and calls it. An upload's digests are taken on a worker of its own; its
// request then goes out on the owner thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "qzbase/CritSec.h"
#include "qzcloud/CloudRecords.h"
#include "qzcloud/Delegate.h"
#include "xferlib/FileManager.h"

class QZCloudSeverMsgRouter;
class CCmdPacket;
class QObject;

struct tagCloudDownloadInfo : tagCloudItemInfo {
    uint32_t tag = 0;
    // Synchronisation: the download replaces a local file that was there when it was asked.
    bool replaces = false;
};

class QZCloudFileTrans : public IFileManagerNotify {
public:
    using MakeManager = std::function<IFileManager*(IFileManagerNotify&)>;
    using FreeManager = std::function<void(IFileManager*)>;
    // Without a factory the file manager of xferlib is created.
    explicit QZCloudFileTrans(QZCloudSeverMsgRouter* router, MakeManager make = {}, FreeManager release = {});
    ~QZCloudFileTrans() override;
    QZCloudFileTrans(const QZCloudFileTrans&) = delete;
    QZCloudFileTrans& operator=(const QZCloudFileTrans&) = delete;

    // Files of this size or more are refused before any request.
    static constexpr uint64_t kMaxUpload = 0x100000000ull;

    // Asked before an upload request: false when the server must not take the file for one it
    // already holds by digest and size (the digest sees only the middle of a file); the
    // request then carries no digest and the content goes up.
    using HoldCheck = std::function<bool(const std::string& path, const std::string& md5, uint64_t size)>;
    void SetHoldCheck(HoldCheck check);

    bool InitFileTransManager(const std::u16string& workFolder, const std::u16string& receiveFolder,
                              const tagHostParamInfo* server, uint32_t userId);
    // 1 when the request was sent (or, for an upload, its channel made and its digests asked
    // for: a request that cannot go then is reported as event 5, item 1); 0 when nothing
    // started, and nothing is left of it.
    int CreateDownloadDiskFile(tagCloudDownloadInfo& item);
    int CreateUploadDiskFile(tagCloudAddFileInfo& item);
    void CloseUpLoadFile(uint32_t channel, bool report);
    void CloseDownLoadFile(uint32_t channel, bool report);

    std::optional<tagCloudAddFileInfo> GetUploadItem(uint32_t channel);
    std::optional<tagCloudDownloadInfo> FindDownloadItem(uint32_t channel);
    std::optional<tagFileTransItem> FindTransChannel(uint32_t channel);
    // True while a started transfer reads or writes the local path.
    bool Transfers(const std::string& path);

    // The router's transfer replies (codes 4, 5 and 6, 7 a refused download; the packet in extra).
    bool OnRouterEvent(tagCloudNotify* notify);
    void OnXferlibFailed(uint32_t channel, uint32_t reason, uint32_t extra) override;
    void OnXferlibSuccess(uint32_t channel, uint32_t what, uint32_t extra) override;

    CDelegateList& Listeners() { return m_listeners; }
    IFileManager* Manager() const { return m_manager; }
    uint32_t UserId() const { return m_userId; }

private:
    void Report(int code, const void* item, intptr_t extra);
    bool StartDownload(const CCmdPacket& reply);
    bool StartUpload(const CCmdPacket& reply);
    void Close(uint32_t channel, bool report, bool upload);
    bool Running(uint32_t channel);
    void DropUnfilled(const tagCloudAddFileInfo& item);
    struct Digest {
        uint32_t channel = 0;
        std::string path;
        uint64_t length = 0;
        bool found = false;
    };
    void Digests();
    std::string TakeDigest(const Digest& job);
    void SendUpload(const Digest& job, const std::string& md5);

    QZCloudSeverMsgRouter* m_router;
    IFileManager* m_manager = nullptr;
    FreeManager m_release;
    uint32_t m_userId = 0;
    CDelegateList m_listeners;
    CCritSec m_upLock, m_downLock, m_runLock, m_checkLock;
    HoldCheck m_holdCheck;
    std::map<uint32_t, tagCloudAddFileInfo> m_uploads;
    std::map<uint32_t, tagCloudDownloadInfo> m_downloads;
    std::map<uint32_t, tagFileTransItem> m_running;
    // The owner thread's context for the requests the worker's digests end in.
    std::unique_ptr<QObject> m_owner;
    std::mutex m_jobLock;
    std::condition_variable m_jobWake;
    std::deque<Digest> m_jobs;
    bool m_quit = false;
    std::thread m_worker;
};
