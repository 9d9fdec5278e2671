/*
 * Takes uploads and downloads of disk files from request to end, between a file manager that runs
 * the transfer channels and a router that carries the commands to the server. A request waits in
 * m_uploads or m_downloads under its channel id, moves to m_running when the server's reply comes
 * in through OnRouterEvent, and leaves through Close or after a failed send. Each of the three
 * maps has its own lock, and listeners learn of the steps through Report codes. With a Qt
 * application running, an upload's digest is taken on a worker thread and its request is sent from
 * the owner thread's event loop.
 */
#include "qzcloud/QZCloudFileTrans.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <ctime>

#include "qzbase/CmdPacket.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzcloud/DiskPath.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"
#include "service/CloudLog.h"

using QZ_Base::UnicodeToUtf8;
using QZ_Base::Utf8ToUnicode;

namespace {

CAppLog& Log() { return CloudLog(); }

// The last-write time as local wall-clock seconds since 1970; 0 when the file is missing.
uint32_t LocalWriteTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    time_t t = st.st_mtime;
    struct tm local {};
    if (!::localtime_r(&t, &local)) return 0;
    // Reading the local fields as UTC keeps the wall-clock figure: a file written at 00:00 UTC on
    // 1 January 1970 gives 7200 in a zone at UTC+2.
    return static_cast<uint32_t>(::timegm(&local));
}

// Returns a copy, so the caller can use the record after the lock is released even if another
// thread erases the entry meanwhile.
template <class Map>
auto Lookup(CCritSec& lock, Map& map, uint32_t key) -> std::optional<typename Map::mapped_type> {
    CAutoLock guard(&lock);
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

}  // namespace

// A caller that passes make also supplies the matching release; without make, both are replaced by
// the default pair. m_owner belongs to the constructing thread, so the queued upload requests run
// there.
QZCloudFileTrans::QZCloudFileTrans(QZCloudSeverMsgRouter* router, MakeManager make, FreeManager release)
    : m_router(router), m_release(std::move(release)), m_owner(std::make_unique<QObject>()) {
    if (make) {
        m_manager = make(*this);
    } else {
        m_manager = CreateFileManager(*this);
        m_release = [](IFileManager* m) { DestroyFileManager(m); };
    }
}

// The order matters. The worker is joined while m_owner still exists, since it posts to it, and
// m_owner goes before the manager, since the posted calls use this object. The join waits for a
// digest in progress, which can take long for a big file.
QZCloudFileTrans::~QZCloudFileTrans() {
    {
        std::lock_guard<std::mutex> g(m_jobLock);
        m_quit = true;
        m_jobs.clear();
    }
    m_jobWake.notify_all();
    if (m_worker.joinable()) m_worker.join();
    // Requests still posted to the owner thread go with it.
    m_owner.reset();
    if (m_manager && m_release) m_release(m_manager);
    m_manager = nullptr;
}

bool QZCloudFileTrans::InitFileTransManager(const std::u16string& workFolder, const std::u16string& receiveFolder,
                                            const tagHostParamInfo* server, uint32_t userId) {
    Log().notice("QZCloudFileTrans::InitFileTransManager");
    m_userId = userId;
    if (!m_manager || !m_manager->Init(workFolder, receiveFolder, server, userId)) {
        Log().error("FileManager init Failed!");
        return false;
    }
    return true;
}

// Listeners are called at once on the calling thread. The record is on the stack and item often
// points to a local, so a listener must copy what it wants to keep.
void QZCloudFileTrans::Report(int code, const void* item, intptr_t extra) {
    tagCloudNotify n;
    n.code = code;
    n.item = item;
    n.extra = extra;
    m_listeners.Notify(&n);
}

// Looks at running transfers only; a request still waiting for the server's reply is not found.
bool QZCloudFileTrans::Transfers(const std::string& path) {
    CAutoLock guard(&m_runLock);
    for (const auto& [channel, record] : m_running)
        if (record.localPathName == path) return true;
    return false;
}

bool QZCloudFileTrans::Running(uint32_t channel) {
    CAutoLock guard(&m_runLock);
    return m_running.count(channel) != 0;
}

// Returns 1 once the request is sent, else 0. The channel id goes into item.localTag and, as
// "localfileid", to the server; the reply brings it back, and StartDownload finds the item by it.
int QZCloudFileTrans::CreateDownloadDiskFile(tagCloudDownloadInfo& item) {
    if (!m_manager) return 0;
    tagFileTransItem record;
    const size_t slash = item.path.rfind('/');
    record.fileName = slash == std::string::npos ? item.path : item.path.substr(slash + 1);
    record.localPathName = item.path;
    record.fileId = item.id;
    tagCreateFileResult result;
    // A channel id of 0 or one that is already running is refused, because the maps are keyed by
    // it and an entry would be overwritten.
    if (!m_manager->CreateRsvFile(2, &record, &result) || !result.fileChannelId || Running(result.fileChannelId))
        return 0;
    const uint32_t channel = result.fileChannelId;
    item.localTag = static_cast<int32_t>(channel);
    {
        CAutoLock guard(&m_downLock);
        // Stored before the request is sent, so that the reply finds the item however soon it
        // comes.
        m_downloads[channel] = item;
    }
    Log().notice("create download file name=%s filechannelid=%u", LoggedName(record.fileName).c_str(), channel);
    CCmdPacket p(QZCloudSeverMsgRouter::kXns, "DOWNLOAD_FILE_REQ", m_userId, m_userId);
    p.PutAttrib("filename", record.fileName);
    p.PutAttribUC("IsShareFile", 0);
    p.PutAttribUL("fileid", item.id);
    p.PutAttribUL("localfileid", channel);
    const bool sent = m_router && m_router->SendCmdPacket(p);
    Log().debug(sent ? "send DOWNLOAD_FILE_REQ ok" : "send DOWNLOAD_FILE_REQ failed");
    if (!sent) {
        // Nothing will ever answer it: the channel goes, and the caller is told.
        {
            CAutoLock guard(&m_downLock);
            m_downloads.erase(channel);
        }
        m_manager->StopFileTransfer(channel);
        return 0;
    }
    Report(1, &record, channel);
    return 1;
}

void QZCloudFileTrans::SetHoldCheck(HoldCheck check) {
    // TakeDigest holds this lock while it calls the check, so a call from another thread returns
    // only after a running check has ended.
    CAutoLock guard(&m_checkLock);
    m_holdCheck = std::move(check);
}

// A return of 1 means accepted, not sent: the request may go out later from the owner thread, and
// a failed send is then told by Report code 5.
int QZCloudFileTrans::CreateUploadDiskFile(tagCloudAddFileInfo& item) {
    if (!m_manager) return 0;
    const std::u16string path = Utf8ToUnicode(item.path);
    uint64_t length = 0;
    const bool found = GetFileLength(path, length);
    // The request carries the size in 32 bits, and a length of exactly 4 GiB would go out as 0.
    if (found && length >= kMaxUpload) {
        Log().error("CreateUploadDiskFile refused: %s is 4 GiB or more", LoggedName(item.path).c_str());
        return 0;
    }
    tagCreateFileResult result;
    if (!m_manager->CreateSendFile(2, &path, &result) || !result.fileChannelId || Running(result.fileChannelId)) {
        // Looks at the file again, because the channel may have failed just because it vanished.
        // The server's item is dropped only then; with the file still readable it stays.
        if (!GetFileLength(path, length)) DropUnfilled(item);
        return 0;
    }
    const uint32_t channel = result.fileChannelId;
    item.localTag = static_cast<int32_t>(channel);
    {
        CAutoLock guard(&m_upLock);
        m_uploads[channel] = item;
    }
    Log().notice("CreateUploadDiskFile filepath=%s filechannelid=%u", LoggedName(item.path).c_str(), channel);
    const Digest job{channel, item.path, length, found};
    if (!QCoreApplication::instance()) {
        // No event loop to come back to: the digests are taken here.
        SendUpload(job, TakeDigest(job));
        return 1;
    }
    // The hold check reads the whole file: never on the owner (UI) thread.
    {
        std::lock_guard<std::mutex> g(m_jobLock);
        m_jobs.push_back(job);
        // Started with the first job, under the lock so that two callers can't both start it; it
        // then serves later jobs until the destructor.
        if (!m_worker.joinable()) m_worker = std::thread([this] { Digests(); });
    }
    m_jobWake.notify_one();
    return 1;
}

void QZCloudFileTrans::Digests() {
    std::unique_lock<std::mutex> g(m_jobLock);
    for (;;) {
        m_jobWake.wait(g, [this] { return m_quit || !m_jobs.empty(); });
        if (m_quit) return;
        const Digest job = m_jobs.front();
        m_jobs.pop_front();
        // The lock is released while the file is read, so new jobs can be queued and the
        // destructor can set m_quit. That is why m_quit is tested again afterwards.
        g.unlock();
        const std::string md5 = TakeDigest(job);
        g.lock();
        if (m_quit) return;
        // Posted under the lock, so the destructor's reset of the context waits for it.
        QMetaObject::invokeMethod(m_owner.get(), [this, job, md5] { SendUpload(job, md5); }, Qt::QueuedConnection);
    }
}

// An empty result means no digest: the file was not found, could not be hashed, or the hold check
// turned the digest down. The upload still goes ahead with an empty "md5".
std::string QZCloudFileTrans::TakeDigest(const Digest& job) {
    std::string md5 = job.found ? QZ_Base::GetFileMD5(Utf8ToUnicode(job.path)) : std::string();
    CAutoLock guard(&m_checkLock);
    if (!md5.empty() && m_holdCheck && !m_holdCheck(job.path, md5, job.length)) {
        Log().notice("CreateUploadDiskFile sent without digest, another content has it path=%s", LoggedName(job.path).c_str());
        md5.clear();
    }
    return md5;
}

void QZCloudFileTrans::SendUpload(const Digest& job, const std::string& md5) {
    // Closed meanwhile: nothing is asked.
    const uint32_t channel = job.channel;
    const auto item = GetUploadItem(channel);
    if (!item) return;
    const bool found = job.found;
    const uint64_t length = job.length;
    CCmdPacket p(QZCloudSeverMsgRouter::kXns, "UPLOAD_FILE_REQ", m_userId, m_userId);
    p.PutAttrib("filename", item->name);
    p.PutAttrib("md5", md5);
    p.PutAttribUL("size", found ? static_cast<uint32_t>(length) : 0);
    p.PutAttribUL("lasttime", found ? LocalWriteTime(item->path) : 0);
    p.PutAttribUL("sender", m_userId);
    p.PutAttribUL("localfileid", channel);
    p.PutAttribUL("documentid", item->parentId);
    p.PutAttribUL("fileid", item->id);
    const bool sent = m_router && m_router->SendCmdPacket(p);
    Log().debug(sent ? "send UPLOAD_FILE_REQ ok" : "send UPLOAD_FILE_REQ failed");
    // The packet's address travels in extra and is valid only during this call.
    Report(0, nullptr, reinterpret_cast<intptr_t>(&p));
    if (sent) return;
    // Nothing will ever answer it: reported stopped with a failure, and the channel goes.
    if (m_manager) m_manager->StopFileTransfer(channel);
    // The item value 1 is a mark for failure, not an address; Close sends null for a plain stop.
    // The entry is erased after the report, so a listener can still look the upload up.
    Report(5, reinterpret_cast<const void*>(1), channel);
    CAutoLock guard(&m_upLock);
    m_uploads.erase(channel);
}

// The item an ADD_FILE made holds no content until its upload ends: when the file is gone before
// it could be sent, the item is deleted again (for good: there is nothing to restore), or it
// would stay on the disk, empty, a download no one can ever get. The file under a new name
// goes up by its own operation.
void QZCloudFileTrans::DropUnfilled(const tagCloudAddFileInfo& item) {
    if (!item.id || !m_router) return;
    Log().notice("upload of %s dropped, its file is gone: item %u deleted", LoggedName(item.path).c_str(), item.id);
    m_router->ReqDeleteUnfilledFile(item);
}

// Expects the server's reply packet as a pointer in n->extra. Codes 4 and 5 start the transfer and
// are passed on as 3 and 2 if the start succeeded. True is returned for unknown codes too; only a
// null record gives false.
bool QZCloudFileTrans::OnRouterEvent(tagCloudNotify* n) {
    if (!n) return false;
    const auto* reply = reinterpret_cast<const CCmdPacket*>(n->extra);
    if (!reply) return true;
    switch (n->code) {
        case 4:
            if (StartDownload(*reply)) Report(3, nullptr, n->extra);
            break;
        case 5:
            if (StartUpload(*reply)) Report(2, nullptr, n->extra);
            break;
        case 7: {
            // A download the server refused: closed, and reported stopped.
            const uint32_t channel = reply->GetAttribUL("localfileid");
            if (FindDownloadItem(channel)) CloseDownLoadFile(channel, true);
            break;
        }
        case 6: {
            const uint32_t channel = reply->GetAttribUL("localfileid");
            // The upload is ended whether it is still a request or already running. Listeners get
            // code 6 with its record and then code 5 from the close.
            if (auto up = GetUploadItem(channel)) {
                tagFileTransItem record;
                record.size = static_cast<uint32_t>(up->size);
                // Splits the 64-bit size into two halves: 0x140000000 gives sizeHigh 1 and size
                // 0x40000000.
                record.sizeHigh = static_cast<uint32_t>(up->size >> 32);
                record.fileName = up->name;
                record.localPathName = up->path;
                record.fileId = up->id;
                Report(6, &record, channel);
                CloseUpLoadFile(channel, true);
            } else if (auto run = FindTransChannel(channel)) {
                Report(6, &*run, channel);
                CloseUpLoadFile(channel, true);
            }
            break;
        }
        default:
            break;
    }
    return true;
}

// Returns false when the channel has no waiting item, for example because it was closed before the
// reply came; OnRouterEvent then reports nothing.
bool QZCloudFileTrans::StartDownload(const CCmdPacket& p) {
    tagFileTransItem record;
    record.fileId = p.GetAttribUL("fileid");
    record.fileName = p.GetAttrib("filename");
    record.size = p.GetAttribUL("size");
    record.serverAddress = p.GetAttrib("serverip");
    record.serverPort = p.GetAttribUL("serverport");
    record.sender = p.GetAttribUL("sender");
    record.sendTime = p.GetAttribUL("sendtime");
    record.lastTime = p.GetAttribUL("lasttime");
    record.serverFilePath = p.GetAttrib("serverfilepath");
    const uint32_t channel = p.GetAttribUL("localfileid");
    Log().debug("StartDownLoadFile filename=%s filechannelid=%u", LoggedName(record.fileName).c_str(), channel);
    auto item = FindDownloadItem(channel);
    if (!item || !m_manager) return false;
    // The server's name is its name for the transfer; the file is saved where the item says.
    record.localPathName = item->path;
    const std::string serverName = p.GetAttrib("serverfilename");
    if (!serverName.empty()) record.fileName = serverName;
    {
        CAutoLock guard(&m_runLock);
        // Entered as running before the request is erased, so a Close from another thread finds
        // the channel in at least one map. StartUpload keeps the same order.
        m_running[channel] = record;
    }
    {
        CAutoLock guard(&m_downLock);
        m_downloads.erase(channel);
    }
    if (!m_manager->StartRsvFile(channel, Utf8ToUnicode(item->path), &record)) m_manager->StopFileTransfer(channel);
    return true;
}

bool QZCloudFileTrans::StartUpload(const CCmdPacket& p) {
    if (!m_manager) return false;
    const uint32_t channel = p.GetAttribUL("localfileid");
    Log().debug("StartUploadFile filechannelid=%u", channel);
    auto item = GetUploadItem(channel);
    if (!item) return false;
    tagFileTransItem record;
    uint64_t length = 0;
    if (!GetFileLength(Utf8ToUnicode(item->path), length)) {
        // Moved or removed since it was asked for: nothing to send, and a transfer left
        // running for it would hold its path for good.
        Log().notice("StartUploadFile %s is gone, stopped filechannelid=%u", LoggedName(item->path).c_str(), channel);
        DropUnfilled(*item);
        CloseUpLoadFile(channel, true);
        return false;
    }
    record.size = static_cast<uint32_t>(length);
    record.sizeHigh = static_cast<uint32_t>(length >> 32);
    record.localPathName = item->path;
    const std::string serverName = p.GetAttrib("serverfilename");
    record.fileName = serverName.empty() ? item->name : serverName;
    record.lastTime = LocalWriteTime(item->path);
    record.fileId = p.GetAttribUL("fileid");
    record.serverAddress = p.GetAttrib("severip");
    record.serverPort = p.GetAttribUL("serverport");
    {
        CAutoLock guard(&m_runLock);
        m_running[channel] = record;
    }
    {
        CAutoLock guard(&m_upLock);
        m_uploads.erase(channel);
    }
    // OnRouterEvent reports code 2 only if the manager really started the transfer.
    return m_manager->StartSendFile(channel, &record) != 0;
}

// upload chooses which request map is searched first; a running transfer is closed either way. A
// channel found in neither place returns without a report, so closing twice does no harm.
void QZCloudFileTrans::Close(uint32_t channel, bool report, bool upload) {
    bool requested = false;
    if (upload) {
        CAutoLock guard(&m_upLock);
        requested = m_uploads.count(channel) != 0;
    } else {
        CAutoLock guard(&m_downLock);
        requested = m_downloads.count(channel) != 0;
    }
    if (requested) {
        Log().info(upload ? "CloseUpLoadFile filechannelid=%u" : "CloseDownLoadFile filechannelid=%u", channel);
    } else if (Running(channel)) {
        Log().info("Close filetran file filechannelid=%u", channel);
    } else {
        return;
    }
    // The manager stops first, then listeners are told, and the entry goes last, so a listener can
    // still look the channel up. No map lock is held during the first two steps.
    if (m_manager) m_manager->StopFileTransfer(channel);
    if (report) Report(5, nullptr, channel);
    if (requested && upload) {
        CAutoLock guard(&m_upLock);
        m_uploads.erase(channel);
    } else if (requested) {
        CAutoLock guard(&m_downLock);
        m_downloads.erase(channel);
    } else {
        CAutoLock guard(&m_runLock);
        m_running.erase(channel);
    }
}

void QZCloudFileTrans::CloseUpLoadFile(uint32_t channel, bool report) { Close(channel, report, true); }
void QZCloudFileTrans::CloseDownLoadFile(uint32_t channel, bool report) { Close(channel, report, false); }

std::optional<tagCloudAddFileInfo> QZCloudFileTrans::GetUploadItem(uint32_t channel) {
    return Lookup(m_upLock, m_uploads, channel);
}
std::optional<tagCloudDownloadInfo> QZCloudFileTrans::FindDownloadItem(uint32_t channel) {
    return Lookup(m_downLock, m_downloads, channel);
}
std::optional<tagFileTransItem> QZCloudFileTrans::FindTransChannel(uint32_t channel) {
    return Lookup(m_runLock, m_running, channel);
}

// Reason 0 is reported as code 4, and 1 or 2 as code 5 with the failure mark. Other reasons are
// not reported, but the channel is closed all the same.
void QZCloudFileTrans::OnXferlibFailed(uint32_t channel, uint32_t reason, uint32_t) {
    if (reason == 0) {
        Log().notice("QZCloudFileTrans::OnFiletranFailed. filechannelid=%u", channel);
        Report(4, reinterpret_cast<const void*>(1), channel);
    } else if (reason == 1 || reason == 2) {
        Log().notice("QZCloudFileTrans::OnFiletranFailed ERROR = FAILED_STOP_CONNECT filechannelid=%u", channel);
        Report(5, reinterpret_cast<const void*>(1), channel);
    }
    // Only the channel is known here, not its direction, so both closes are tried; the second
    // finds nothing once the first has removed the entry. They don't report, as that was done
    // above.
    CloseUpLoadFile(channel, false);
    CloseDownLoadFile(channel, false);
}

void QZCloudFileTrans::OnXferlibSuccess(uint32_t channel, uint32_t what, uint32_t) {
    Log().notice("QZCloudFileTrans::OnFiletranSuccess filechannelid=%u", channel);
    if (what == 1)
        if (auto run = FindTransChannel(channel)) Report(6, &*run, channel);
    CloseUpLoadFile(channel, false);
    CloseDownLoadFile(channel, false);
}
