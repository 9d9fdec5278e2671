/*
 * Carries file transfers from the request to the finished file. A request opens a channel in the
 * transfer library, is kept in a pending map under the channel id and asks the server. The reply,
 * matched by localfileid, moves it to m_running and starts the transfer. The library's callback
 * then removes the record and closes the channel, after handling the file by its type if it
 * succeeded. Each of the three maps has its own mutex, and none is held while the library is
 * called. Callbacks and replies go through Post, whose queued jobs lapse once m_alive is gone.
 */
#include "talkhub/ImFileManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "qzbase/AppLog.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZHostTypes.h"
#include "srvlink/DBManager.h"
#include "talkhub/IMManager.h"
#include "talkhub/ImHostFeeds.h"
#include "talkhub/ImSession.h"
#include "talkhub/ModuleWindow.h"
#include "talkhub/TalkhubModule.h"
#include "talkhub/UiThread.h"

namespace fs = std::filesystem;

namespace talkhub {

namespace {

std::string U8(const std::u16string& s) { return QZ_Base::UnicodeToUtf8(s); }
std::u16string U16(const std::string& s) { return QZ_Base::Utf8ToUnicode(s); }

// Size and last write time of a local file; 0 and 0 when it cannot be found.
void FileStat(const std::string& path, uint32_t& size, uint32_t& lastTime) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        size = lastTime = 0;
        return;
    }
    size = static_cast<uint32_t>(st.st_size);
    lastTime = static_cast<uint32_t>(st.st_mtime);
}

// The pending request of that channel, taken out of its map (null when there is none).
template <typename Request>
std::unique_ptr<Request> TakePending(std::mutex& lock, std::map<uint32_t, std::unique_ptr<Request>>& map,
                                     uint32_t channel) {
    // Finding and erasing happen under one lock, so a second reply for the same channel gets null
    // and is ignored by the callers.
    std::lock_guard<std::mutex> g(lock);
    auto it = map.find(channel);
    if (it == map.end()) return nullptr;
    std::unique_ptr<Request> request = std::move(it->second);
    map.erase(it);
    return request;
}

// Only the text is lowered, so the tail must be given in lower case: "A.PNG" matches "png", but no
// text would match "PNG".
bool EndsWithNoCase(const std::string& text, const char* tail) {
    const size_t n = std::char_traits<char>::length(tail);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != tail[i]) return false;
    return true;
}

}  // namespace

// Accepts a name only if it cannot lead to another folder: no separators of either kind, no colon,
// no control characters, and not empty or a dot entry.
bool IsBareFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // The cast matters for UTF-8: where char is signed, the byte 0xC3 would be -61 and count
        // as a control character.
        return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
    });
}

CImFileManager::CImFileManager(TalkhubModule& module, IModuleWindow& window, CIMManager& owner,
                               FileManagerFactory factory)
    : m_module(module), m_window(window), m_owner(owner), m_factory(std::move(factory)) {
    // An empty factory falls back to the library's own; a caller may pass another one to supply a
    // different file manager.
    if (!m_factory) m_factory = [](IFileManagerNotify& n) { return CreateFileManager(n); };
}

CImFileManager::~CImFileManager() {
    // Reset first, so that jobs still waiting on the UI thread find the weak pointer expired and
    // do not touch this object.
    m_alive.reset();
    if (m_manager) DestroyFileManager(m_manager);
    m_manager = nullptr;
}

// Returns 1 even when no file manager could be made; the request methods test m_manager
// themselves. A repeated call keeps the existing manager and only sets its folders, proxy and user
// again.
int CImFileManager::Init() {
    if (!m_manager) m_manager = m_factory(*this);
    if (!m_manager) {
        TalkhubLog().error("the IM file manager could not be made");
        return 1;
    }
    // Makes sure of a trailing slash and of the folder itself: "cache" becomes "cache/". An empty
    // name stays empty, and a failed creation is not reported, because the error code is dropped.
    auto folder = [](std::u16string dir) {
        if (!dir.empty() && dir.back() != u'/') dir += u'/';
        std::error_code ec;
        if (!dir.empty()) fs::create_directories(fs::path(U8(dir)), ec);
        return dir;
    };
    const tagHostParamInfo proxy = m_window.ProxySetting();
    m_manager->Init(folder(m_window.FileCacheDir()), folder(m_window.ReceivedFilesDir()), &proxy,
                    m_owner.LocalUserId());
    return 1;
}

// The second argument serves only the log line written when there is no link or the send fails.
bool CImFileManager::Send(const CCmdPacket& packet, const char* what) {
    if (!m_owner.Link() || !m_owner.SendPacket(packet)) {
        TalkhubLog().debug("disconnect not send %s", what);
        return false;
    }
    return true;
}

// True means that a channel was opened and the request is pending. The result of Send is not
// passed on, so it does not prove that the server was asked.
bool CImFileManager::RequestUpload(tagImFileUploadReq& request) {
    if (!m_manager) return false;
    const std::u16string path = U16(request.localPath);
    tagCreateFileResult created;
    if (m_manager->CreateSendFile(2, &path, &created) != 1) return false;
    // Written back for the caller, and set before the copy below so that the stored request holds
    // the channel id too.
    request.localFileId = created.fileChannelId;
    {
        // Stored before the packet goes out, so a quick reply already finds its request.
        std::lock_guard<std::mutex> g(m_uploadLock);
        m_uploads[created.fileChannelId] = std::make_unique<tagImFileUploadReq>(request);
    }
    uint32_t size = 0, lastTime = 0;
    FileStat(request.localPath, size, lastTime);
    const uint32_t me = m_owner.LocalUserId();
    // The packet is addressed from and to the local user; the real receiver travels in the
    // recipient attribute.
    CCmdPacket p("XNS_FILE", "UPLOAD_REQ", me, me);
    p.PutAttrib("filename", request.fileName);
    p.PutAttribUC("filetype", request.fileType);
    p.PutAttribUC("sendtype", request.sendType);
    p.PutAttribUL("size", size);
    p.PutAttribUL("lasttime", lastTime);
    p.PutAttribUL("recipient", request.recipient);
    p.PutAttribUL("sender", me);
    p.PutAttribUL("localfileid", created.fileChannelId);
    Send(p, "upload_req");
    return true;
}

bool CImFileManager::RequestDownload(tagImFileTransReq& request, bool force) {
    const std::u16string local = U16(request.localPath);
    // An existing file is taken as complete, and the request refused, unless a ".tmp" file lies
    // beside it or force is set.
    if (!force && QZ_Base::IsFileExists(local) && !QZ_Base::IsFileExists(local + u".tmp")) return false;
    if (!m_manager) return false;
    std::error_code ec;
    fs::create_directories(fs::path(request.localPath).parent_path(), ec);
    // Only the names and a temporary id are known at this point: the first request uses
    // 0x80000001, the second 0x80000002. OnDownloadReply builds a new item with the server's id,
    // size and address.
    tagFileTransItem item;
    item.fileName = request.fileName;
    item.localPathName = request.localPath;
    // The file manager shares a receive channel between records of one server file id, and
    // the id comes with the reply: until then each request holds an id of its own.
    item.fileId = 0x80000000u | ++m_placeholder;
    tagCreateFileResult created;
    if (m_manager->CreateRsvFile(2, &item, &created) != 1) return false;
    request.localFileId = created.fileChannelId;
    {
        std::lock_guard<std::mutex> g(m_downloadLock);
        m_downloads[created.fileChannelId] = std::make_unique<tagImFileTransReq>(request);
    }
    const uint32_t me = m_owner.LocalUserId();
    CCmdPacket p("XNS_FILE", "DOWNLOAD_REQ", me, me);
    p.PutAttrib("filename", request.fileName);
    p.PutAttribUC("filetype", request.fileType);
    p.PutAttribUC("sendtype", request.sendType);
    p.PutAttribUL("localfileid", created.fileChannelId);
    Send(p, "DOWNLOAD_REQ");
    return true;
}

// False means that no upload was pending on this channel or that the transfer did not start.
bool CImFileManager::OnUploadReply(CCmdPacket& packet) {
    const uint32_t channel = packet.GetAttribUL("localfileid");
    std::unique_ptr<tagImFileUploadReq> request = TakePending(m_uploadLock, m_uploads, channel);
    if (!request) return false;
    tagFileTransItem item;
    const std::string serverName = packet.GetAttrib("serverfilename");
    item.fileName = serverName.empty() ? request->fileName : serverName;
    item.localPathName = request->localPath;
    // Read again instead of kept from the request, as the file may have changed while the reply
    // was on its way.
    FileStat(request->localPath, item.size, item.lastTime);
    item.fileId = packet.GetAttribUL("fileid");
    item.fileType = request->fileType;
    item.sendType = request->sendType;
    item.recipient = request->recipient;
    item.serverAddress = packet.GetAttrib("severip");
    item.serverPort = packet.GetAttribUL("serverport");
    item.sender = m_owner.LocalUserId();
    {
        // Entered before the start, so that a callback arriving at once finds its record; a failed
        // start takes it out again below.
        std::lock_guard<std::mutex> g(m_runningLock);
        m_running[channel] = item;
    }
    if (!m_manager) return false;
    if (m_manager->StartSendFile(channel, &item) == 1) return true;
    std::lock_guard<std::mutex> g(m_runningLock);
    m_running.erase(channel);
    return false;
}

// Returns true as soon as the reply matched a pending request, even if the receive then fails to
// start. This differs from OnUploadReply.
bool CImFileManager::OnDownloadReply(CCmdPacket& packet) {
    const uint32_t channel = packet.GetAttribUL("localfileid");
    std::unique_ptr<tagImFileTransReq> request = TakePending(m_downloadLock, m_downloads, channel);
    if (!request) return false;
    tagFileTransItem item;
    const std::string serverName = packet.GetAttrib("serverfilename");
    item.fileName = serverName.empty() ? packet.GetAttrib("filename") : serverName;
    item.localPathName = request->localPath;
    item.serverFilePath = packet.GetAttrib("serverfilepath");
    item.size = packet.GetAttribUL("size");
    item.lastTime = packet.GetAttribUL("lasttime");
    item.fileId = packet.GetAttribUL("fileid");
    item.fileType = packet.GetAttribUC("filetype");
    item.sendType = packet.GetAttribUC("sendtype");
    item.recipient = packet.GetAttribUL("recipient");
    item.serverAddress = packet.GetAttrib("serverip");
    item.serverPort = packet.GetAttribUL("serverport");
    item.sender = packet.GetAttribUL("sender");
    item.sendTime = packet.GetAttribUL("sendtime");
    // The request's picture flags travel in the reserved slots, and FinishPicture reads them by
    // the same indexes: 0 big logo, 1 small logo, 2 face, 3 application icon.
    item.reserved[0] = request->bigLogo;
    item.reserved[1] = request->smallLogo;
    item.reserved[2] = request->face;
    item.reserved[3] = request->appIcon;
    item.reserved2 = request->spare;
    {
        std::lock_guard<std::mutex> g(m_runningLock);
        m_running[channel] = item;
    }
    if (m_manager && m_manager->StartRsvFile(channel, U16(request->localPath), &item) == 1) return true;
    // Nothing will come for a receive that did not start.
    if (m_manager) m_manager->StopFileTransfer(channel);
    std::lock_guard<std::mutex> g(m_runningLock);
    m_running.erase(channel);
    return true;
}

// Runs the job at once when there is no UI thread object, or when already on that thread and later
// is false. With later set it is queued even there, so the job runs after the current call has
// returned.
void CImFileManager::Post(std::function<void()> job, bool later) {
    UiThread* ui = m_module.Ui();
    if (!ui || (ui->OnUiThread() && !later)) {
        job();
        return;
    }
    ui->Post([alive = std::weak_ptr<int>(m_alive), job = std::move(job)] {
        if (alive.lock()) job();
    });
}

void CImFileManager::OnXferlibFailed(uint32_t fileChannelId, uint32_t, uint32_t) {
    // A failed transfer does nothing more; its record and its channel go (after the file
    // manager's own call has returned).
    Post([this, fileChannelId] {
        {
            std::lock_guard<std::mutex> g(m_runningLock);
            m_running.erase(fileChannelId);
        }
        if (m_manager) m_manager->StopFileTransfer(fileChannelId);
    }, true);
}

void CImFileManager::OnXferlibSuccess(uint32_t fileChannelId, uint32_t what, uint32_t) {
    // Any other value leaves the record in m_running and the channel open.
    if (what != 1) return;
    Post([this, fileChannelId] { Finish(fileChannelId); }, true);
}

// Takes the record out under the lock and works on a copy, so the handlers below run unlocked and
// a second success for the channel finds nothing to do.
void CImFileManager::Finish(uint32_t channel) {
    tagFileTransItem item;
    {
        std::lock_guard<std::mutex> g(m_runningLock);
        auto it = m_running.find(channel);
        if (it == m_running.end()) return;
        item = it->second;
        m_running.erase(it);
    }
    switch (item.fileType) {
    // The local file is removed once the transfer is done, whether it was sent or received. The
    // error code overload keeps a failed removal from throwing.
    case 3: {
        std::error_code ec;
        fs::remove(fs::path(item.localPathName), ec);
        break;
    }
    case 0:
        FinishPicture(item);
        break;
    case 4:
        FinishStructure(item);
        break;
    default:
        break;
    }
    // Reached for file types without a case of their own too, and only after the file has been
    // dealt with.
    if (m_manager) m_manager->StopFileTransfer(channel);
}

// Handles two sorts of picture: a user's face, which goes into the settings, and logos or icons,
// which are told apart by flags and file extension.
void CImFileManager::FinishPicture(const tagFileTransItem& item) {
    auto refreshHost = [this] { RefreshHostWindow(m_module); };
    const bool face = item.reserved[2] != 0;
    if (!face) {
        if (item.reserved[3] == 1) {
            // In state 1 the timer is killed before it is set, so the wait of 2000 starts afresh
            // with this icon.
            if (m_window.IndexRefreshState() == 1) m_window.KillTimer(TIMER_NOTICES);
            m_window.SetTimer(TIMER_NOTICES, 2000);
        }
        const std::string& path = item.localPathName;
        if (EndsWithNoCase(path, "png")) {
            tagSysParamInfo logo;
            // The big logo wins if both flags are set. With neither, texts[0] stays empty and the
            // host parameter is left alone, but the host window is still refreshed.
            if (item.reserved[0] == 1) logo.texts = {u"1101", U16(path), u"LogoBigPath", u"11"};
            else if (item.reserved[1] == 1) logo.texts = {u"1100", U16(path), u"LogoSmallPath", u"11"};
            if (!logo.texts[0].empty()) m_module.HostSet(QZ_PARAM_SYSPARAM, nullptr, &logo);
            refreshHost();
        } else if (EndsWithNoCase(path, "ico")) {
            m_window.SetTimer(TIMER_APPINDEX, 2000);
        }
        return;
    }
    // Another user's face stays on disk and does not touch the settings of the signed-in user.
    if (item.recipient != m_owner.LocalUserId()) return;
    const std::u16string folder = m_module.UserFolder();
    if (folder.empty()) return;
    CIniFile user(QZ_Base::ResolvePath(folder, u"config.ini"));
    user.SetStringKey(U16(item.localPathName), u"UserFace", u"Setting");
    refreshHost();
}

// Swaps the downloaded structure database in. The order is fixed: stop the worker, close the
// database, move the file, then refresh.
void CImFileManager::FinishStructure(const tagFileTransItem& item) {
    const std::u16string folder = m_module.UserFolder();
    if (folder.empty()) return;
    // Nothing writes the store while it is replaced.
    m_window.StopStructureWorker();
    // Has to come before the move, which replaces the file behind this database.
    CDBManager::GetInstance()->CloseStructDb();
    const std::u16string source = U16(item.localPathName);
    CIniFile user(QZ_Base::ResolvePath(folder, u"config.ini"));
    // The file name is appended directly, so the user folder must end in a slash here. A
    // successful move clears the replace flag.
    if (ImSession::MoveStructureFile(source, folder + u"structural.db")) {
        user.SetIntKey(0, u"isReplacStructure", u"Setting");
        TalkhubLog().notice("Download structure success. ReplaceStructure success");
    } else {
        // A failed move leaves the path of the downloaded file and the flag 1 in the settings, so
        // the replacement stays on record. The path is written first, so the flag does not stand
        // without it.
        user.SetStringKey(source, u"NewStructurePath", u"Setting");
        user.SetIntKey(1, u"isReplacStructure", u"Setting");
        TalkhubLog().error("Download structure success. ReplaceStructure failed: %s", item.localPathName.c_str());
    }
    // Called after a failed move as well.
    if (m_refresh) m_refresh();
}

// This count and the two below are momentary: other threads may change the maps as soon as the
// lock is released.
size_t CImFileManager::PendingUploads() {
    std::lock_guard<std::mutex> g(m_uploadLock);
    return m_uploads.size();
}
size_t CImFileManager::PendingDownloads() {
    std::lock_guard<std::mutex> g(m_downloadLock);
    return m_downloads.size();
}
size_t CImFileManager::Running() {
    std::lock_guard<std::mutex> g(m_runningLock);
    return m_running.size();
}

// The job works on its own copy, because the caller's packet may be gone when it runs. The lambda
// is mutable since the reply methods take a non-const packet, and their results are not used.
void CImFileManager::OnFileCommand(const CCmdPacket& packet) {
    // During an organisation download the dispatcher runs on the network thread.
    Post([this, copy = packet]() mutable {
        const std::string cmd = copy.GetCmd();
        if (cmd == "UPLOAD_REQ") OnUploadReply(copy);
        else if (cmd == "DOWNLOAD_FILE" || cmd == "DOWNLOAD_OFFLINE_FILE") OnDownloadReply(copy);
    });
}

// Both handlers hold the session by reference, so it must outlive them. The manager is looked up
// for each message, since there may be none at that moment.
void InstallFileRoad(ImSession& session) {
    session.RegisterHandler(WM_IM_FILECMD, [&session](uintptr_t w, intptr_t) -> intptr_t {
        auto* packet = reinterpret_cast<CCmdPacket*>(w);
        CIMManager* manager = session.Manager();
        if (packet && manager) manager->Files().OnFileCommand(*packet);
        return 0;
    });
    session.RegisterHandler(WM_IM_DOWNLOAD, [&session](uintptr_t w, intptr_t l) -> intptr_t {
        CIMManager* manager = session.Manager();
        if (!l || !manager) return 0;
        // w decides what l points to: 0 an upload request, 1 or 2 a download request, where 2
        // forces the download. Other values are ignored. The request gets its channel id written
        // back, but the handler returns 0 whatever the outcome.
        if (w == 0) manager->Files().RequestUpload(*reinterpret_cast<tagImFileUploadReq*>(l));
        else if (w == 1 || w == 2) manager->Files().RequestDownload(*reinterpret_cast<tagImFileTransReq*>(l), w == 2);
        return 0;
    });
}

}  // namespace talkhub
