#include "qzcloud/FileSyncApp.h"

#include <algorithm>

#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"
#include "service/CloudLog.h"

using QZ_Base::UnicodeToUtf8;
using QZ_Base::Utf8ToUnicode;

namespace {
CAppLog& Log() { return CloudLog(); }
// Files from this size on have their digest taken while they are uploaded.
constexpr uint64_t kDigestAheadSize = 1u << 20;
// Downloads from this size on have their digest taken while they arrive.
constexpr uint64_t kDigestArrivingSize = 32u << 20;
}  // namespace

CFileSyncApp* CFileSyncApp::GetInstance() {
    static CFileSyncApp* app = new CFileSyncApp();
    return app;
}

CFileSyncApp::CFileSyncApp() {
    m_ctx.state = &m_state;
    m_ctx.icons = &m_icons;
    m_ctx.handOver = [this](tagSyncBatch& b) { HandOverBatch(b); };
    m_ctx.offlineDeletions = [this](const std::vector<uint32_t>& ids) {
        std::lock_guard<std::mutex> g(m_lock);
        m_offline.insert(m_offline.end(), ids.begin(), ids.end());
    };
    // A path the watch control is sending is left to it as well.
    m_ctx.busy = [this](const std::string& path) {
        return m_trans.HasPath(path) || (m_watchCtl && m_watchCtl->Works(path));
    };
    m_ctx.renamed = [this](const std::string& from, const std::string& to) {
        std::lock_guard<std::mutex> g(m_renameLock);
        if (m_ownRenames.size() > 4096) m_ownRenames.clear();
        m_ownRenames.emplace(from, to);
    };
}

CFileSyncApp::~CFileSyncApp() { Shutdown(); }

void CFileSyncApp::InitApp(CQZCloudDB* db, QZCloudSeverMsgRouter* router, CDiskCtrl* ctrl, qzplat::IDispatcher* ui) {
    if (m_inited) return;
    m_inited = true;
    m_journalReplayed = false;
    Log().debug("CFileSyncApp InitApp");
    m_db = db;
    m_router = router;
    m_ctrl = ctrl;
    m_state.SetDb(db);
    if (!m_state.Open()) Log().error("SyncState tables cannot be made");
    m_ctx.db = db;
    m_ctx.router = router;
    m_trans.Init(ctrl ? &ctrl->Transfers() : nullptr, router, ui);
    m_trans.SetPlaceDownload([this](const tagCloudDownloadInfo& item) { return PlaceSyncDownload(m_ctx, item); });
    m_trans.SetFlush([this] { m_state.Flush(); });
    // The server may take an upload for a file it holds only when every content known under
    // that digest and size is the file's own.
    if (ctrl)
        ctrl->Transfers().SetHoldCheck([this](const std::string& path, const std::string& md5, uint64_t size) {
            const std::vector<std::string> known = m_state.ContentsOf(md5, size);
            if (known.empty()) return true;
            const std::string sha = FileSha256(path);
            return std::all_of(known.begin(), known.end(), [&](const std::string& k) { return k == sha; });
        });
    m_resultToken =
        m_trans.Listeners().Add(CDelegate<CFileSyncApp, tagCloudNotify>(this, &CFileSyncApp::OnSynTransResult));
    // A recorded folder wakes a pass that waits for its new server folder.
    if (db) m_storeToken = db->AddListener(CDelegate<CFileSyncApp, tagCloudNotify>(this, &CFileSyncApp::OnStoreEvent));
    m_watchCtl = std::make_unique<CDirWatchCtl>(db, router, &m_icons);
    m_watchCtl->SetUpload([this](tagCloudAddFileInfo& info) { return CheckUploadLimit(info); });
    m_watchCtl->SetEcho([this](int code, const std::string& path, const std::string& second) {
        return IsEcho(code, path, second);
    });
    // A path still being sent by an earlier upload (one whose wait timed out) is not asked again.
    m_watchCtl->SetBusy([this](const std::string& path) {
        if (path.empty()) return m_inCycle.load();
        // A file a download's placement moved aside goes or stays when that ends.
        return m_trans.HasPath(path) || m_state.JournalHasAside(path) ||
               (m_ctrl && m_ctrl->Transfers().Transfers(path));
    });
    m_watchToken = m_watch.Listeners().Add(
        CDelegate<CDirWatchCtl, tagWatchEvent>(m_watchCtl.get(), &CDirWatchCtl::OnWatchEvent));
    // Changes the watcher may have lost are found by a pass.
    m_watch.SetPassRequest([this](const std::string&) { StartSynThread(); });
    Log().debug("开启图标变更服务!");
    m_icons.Start();
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_quit = false;
        m_workerDone = false;
    }
    m_worker = std::thread([this] { Worker(); });
}

bool CFileSyncApp::Shutdown(std::chrono::milliseconds bound) {
    bool joined = true;
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_quit = true;
        if (m_cycleStop) m_cycleStop->Set();
        m_wake.notify_all();
        if (m_worker.joinable()) joined = m_exited.wait_for(g, bound, [this] { return m_workerDone; });
    }
    if (m_worker.joinable()) {
        if (joined) {
            m_worker.join();
        } else {
            Log().error("CFileSyncApp worker did not end in time");
            m_worker.detach();
        }
    }
    // A second shutdown (the destructor after an explicit one) may outlive the controller.
    if (m_inited && m_ctrl) m_ctrl->Transfers().SetHoldCheck({});
    if (m_db && m_storeToken) m_db->RemoveListener(m_storeToken);
    m_storeToken = 0;
    m_watch.Stop();
    if (m_watchCtl) m_watchCtl->Stop();
    m_watching = false;
    m_trans.Detach();
    m_state.StopDigests();
    m_state.Flush();
    m_icons.Stop();
    if (m_resultToken) m_trans.Listeners().Remove(m_resultToken);
    m_resultToken = 0;
    if (m_watchToken) m_watch.Listeners().Remove(m_watchToken);
    m_watchToken = 0;
    m_inited = false;
    return joined;
}

void CFileSyncApp::SetFlags(bool updateFinished, bool running) {
    m_updateFinished = updateFinished;
    m_running = running;
}

void CFileSyncApp::SetLimits(uint64_t fileLimit, uint64_t freeSpace) {
    m_fileLimit = fileLimit;
    m_freeSpace = freeSpace;
    m_hasLimits = true;
}

uint64_t CFileSyncApp::FileLimit() const {
    if (m_hasLimits || !m_ctrl) return m_fileLimit;
    return m_ctrl->FileLimit();
}
uint64_t CFileSyncApp::FreeSpace() const {
    if (m_hasLimits || !m_ctrl) return m_freeSpace;
    return m_ctrl->FreeSpace();
}


void CFileSyncApp::StartSynThread() {
    std::lock_guard<std::mutex> g(m_lock);
    Log().debug("StartSynThread");
    if (m_cycleStop) m_cycleStop->Set();
    m_cycleStop = std::make_shared<CSyncStop>();
    m_request = true;
    m_wake.notify_all();
}

void CFileSyncApp::StopSynThread() {
    std::lock_guard<std::mutex> g(m_lock);
    Log().debug("StopSynThread");
    if (m_cycleStop) m_cycleStop->Set();
    m_request = false;
}

void CFileSyncApp::OnLogout() {
    if (!m_updateFinished || !m_running) return;
    Log().debug("CFileSyncApp On Logout");
    m_running = false;
    StopSynThread();
    m_watching = false;
    if (m_watchCtl) m_watchCtl->Stop();
}

bool CFileSyncApp::OnOnline() {
    if (!m_updateFinished || m_running) return false;
    Log().debug("CFileSyncApp On login");
    m_running = true;
    StartSynThread();
    return true;
}

void CFileSyncApp::AddSyncFolder(const std::u16string& localPath, uint32_t folderId) {
    const std::string path = UnicodeToUtf8(localPath);
    const tagLocalStat st = StatLocal(path);
    if (!st.directory || st.link) return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_extraFolders.push_back({path, folderId, false});
    }
    StartSynThread();
}

void CFileSyncApp::RemoveSyncFolder(const std::u16string& localPath) {
    m_icons.RemoveRoot(localPath);
    m_watch.RemoveWatch(localPath);
    std::lock_guard<std::mutex> g(m_lock);
    const std::string path = UnicodeToUtf8(localPath);
    std::erase_if(m_extraFolders, [&](const Folder& f) { return f.path == path; });
}

void CFileSyncApp::Worker() {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        m_wake.wait(g, [this] { return m_quit || m_request || !m_changes.empty(); });
        if (m_quit) break;
        if (!m_changes.empty()) {
            // Server changes first, in their order, between cycles.
            g.unlock();
            ApplyChanges();
            g.lock();
            continue;
        }
        m_request = false;
        auto stop = m_cycleStop;
        g.unlock();
        RunCycle(stop);
        g.lock();
    }
    m_workerDone = true;
    m_exited.notify_all();
}

std::vector<CFileSyncApp::Folder> CFileSyncApp::LoadFolders() {
    std::vector<Folder> out;
    std::vector<tagCloudItemInfo> tops;
    if (m_db) m_db->GetChildFolders(tops, 0);
    for (const auto& t : tops) {
        std::u16string path;
        // A folder without a local path leaves out only itself.
        if (!m_db->GetSynFolderPath(t.id, path) || t.path.empty()) {
            if (!t.path.empty()) Log().error("GetSynFolderPath error folderid=%u", t.id);
            continue;
        }
        const std::string local = UnicodeToUtf8(path);
        const tagLocalStat st = StatLocal(local);
        if (st.directory && !st.link) out.push_back({local, t.id, false});
    }
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& e : m_extraFolders)
        if (std::none_of(out.begin(), out.end(), [&](const Folder& f) { return f.id == e.id; })) out.push_back(e);
    return out;
}

void CFileSyncApp::RunCycle(const std::shared_ptr<CSyncStop>& stop) {
    m_inCycle = true;
    struct Out {
        std::atomic<bool>& flag;
        ~Out() { flag = false; }
    } out{m_inCycle};
    m_state.Flush();
    // What a crash left: later, a step in the journal is a placement under way.
    if (!m_journalReplayed) {
        m_journalReplayed = true;
        ReplaySyncJournal(m_ctx);
    }
    std::vector<Folder> folders = LoadFolders();
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_folders = folders;
        m_offline.clear();
        m_uploadedNotStored.clear();
    }
    for (const auto& f : folders) {
        m_icons.AddRoot(Utf8ToUnicode(f.path));
        // Watched before its pass, so nothing done meanwhile is missed.
        if (m_inited) m_watch.AddWatch(Utf8ToUnicode(f.path));
    }
    if (!folders.empty() && !m_watch.Started()) m_watch.Start();
    for (const auto& f : folders) {
        if (stop->Stopped()) break;
        Log().debug("DoSyn");
        CSyncfolder pass(m_ctx, f.path, true, f.id, stop);
        pass.DoSynOnce();
    }
    if (stop->Stopped() && m_quit) return;
    Log().debug("StopSynFileTran");
    m_trans.StopSynFileTran();
    Log().debug("StartSynFileTran");
    m_trans.StartSynFileTran();
    std::vector<uint32_t> offline;
    {
        std::lock_guard<std::mutex> g(m_lock);
        offline.swap(m_offline);
    }
    for (uint32_t id : offline) {
        tagCloudItemInfo item;
        if (!m_db || !m_db->GetFileItem(item, id)) continue;
        Log().notice("syn delete file path=%s", LoggedName(item.path).c_str());
        // To the recycle bin, not gone for good.
        m_db->SetFileDeleteFlag(id, 1);
        m_state.Remove(item.path);
        if (m_router) m_router->ReqFileItem(item, 0, 0);
    }
    m_state.Flush();
    if (!stop->Stopped()) ++m_cycles;
}

void CFileSyncApp::HandOverBatch(tagSyncBatch& batch) {
    const uint64_t limit = FileLimit(), free = FreeSpace();
    uint64_t total = 0;
    std::vector<tagCloudAddFileInfo> kept;
    for (auto& up : batch.uploads) {
        const std::u16string path = Utf8ToUnicode(up.path);
        m_icons.MarkUpdating(path);
        if (up.size != 0 && up.size <= limit && up.size <= free && total + up.size <= free) {
            total += up.size;
            NoteAsked(up.path);
            // Its digest is read while it goes up, not after.
            if (up.size >= kDigestAheadSize) m_state.DigestAhead(up.path);
            kept.push_back(std::move(up));
        } else {
            m_icons.MarkLocked(path);
        }
    }
    batch.uploads = std::move(kept);
    for (const auto& down : batch.downloads)
        if (down.size >= kDigestArrivingSize) m_state.DigestArriving(down.path);
    m_trans.AddSynFiletran(std::move(batch));
}

bool CFileSyncApp::CheckUploadLimit(tagCloudAddFileInfo& info) {
    const std::u16string path = Utf8ToUnicode(info.path);
    uint64_t length = 0;
    if (!GetFileLength(path, length)) length = 0;
    info.size = length;
    if (length > FileLimit()) {
        m_icons.MarkLocked(path);
        Log().error("  文件大小超出限制");
        return false;
    }
    if (length > FreeSpace()) {
        m_icons.MarkLocked(path);
        Log().error("  网盘容量超出限制");
        return false;
    }
    if (length == 0 || length >= QZCloudFileTrans::kMaxUpload) {
        m_icons.MarkLocked(path);
        Log().error("  文件大小为0");
        return false;
    }
    NoteAsked(info.path);
    return m_router && m_router->ReqAddFile(info);
}

void CFileSyncApp::NoteAsked(const std::string& path) {
    const tagLocalStat st = StatLocal(path);
    std::lock_guard<std::mutex> g(m_askedLock);
    if (m_asked.size() > 4096) m_asked.clear();
    m_asked[path] = st;
}

void CFileSyncApp::ForgetAsked(const std::string& path) {
    std::lock_guard<std::mutex> g(m_askedLock);
    m_asked.erase(path);
}

bool CFileSyncApp::UploadAwaited(const std::string& path) {
    std::lock_guard<std::mutex> g(m_askedLock);
    return m_asked.count(path) != 0;
}

bool CFileSyncApp::UnchangedSinceAsked(const std::string& path, std::optional<tagLocalStat>* noted, bool forget) {
    tagLocalStat asked;
    {
        std::lock_guard<std::mutex> g(m_askedLock);
        auto it = m_asked.find(path);
        if (it == m_asked.end()) return true;
        asked = it->second;
        if (forget) m_asked.erase(it);
    }
    if (noted) *noted = asked;
    const tagLocalStat now = StatLocal(path);
    return now.regular && SameStat(now, asked);
}

bool CFileSyncApp::OnStoreEvent(tagCloudNotify* n) {
    if (!n) return true;
    // A waiting watch operation looks again.
    if (m_watchCtl && n->code != 13) m_watchCtl->Poke();
    if (n->code != 11) return true;
    std::lock_guard<std::mutex> g(m_lock);
    if (m_cycleStop) m_cycleStop->Poke();
    return true;
}

bool CFileSyncApp::OnSynTransResult(tagCloudNotify* n) {
    if (!n) return false;
    switch (n->code) {
        case 0:
        case 1: {
            // A folder's pass has ended, whatever its files did: a file that failed is taken up
            // again by a later pass, and the watching must not wait for it.
            const uint32_t key = uint32_t(reinterpret_cast<uintptr_t>(n->item));
            bool all = false;
            {
                std::lock_guard<std::mutex> g(m_lock);
                for (auto& f : m_folders)
                    if (f.id == key) f.done = true;
                all = !m_folders.empty() &&
                      std::all_of(m_folders.begin(), m_folders.end(), [](const Folder& f) { return f.done; });
            }
            if (all) StartWatching();
            break;
        }
        case 2:
        case 6: {
            const uint32_t id = uint32_t(reinterpret_cast<uintptr_t>(n->item));
            const std::string path = n->extra ? reinterpret_cast<const char*>(n->extra) : "";
            if (path.empty()) break;
            // An upload's content is now the server's version of it, if the file still holds
            // it: one written again meanwhile is a change of its own, never taken as synced.
            // The digest sees only the middle of the file: a file touched since its upload was
            // asked may hold other bytes than went up.
            std::optional<tagLocalStat> asked;
            // The note stays until the state is taken: a server change of this path meanwhile
            // is this upload's version, not one to put over the file.
            const bool untouched = UnchangedSinceAsked(path, &asked, false);
            const auto rec = m_state.Get(path);
            const std::string md5 = QZ_Base::GetFileMD5(Utf8ToUnicode(path));
            const uint64_t size = StatLocal(path).size;
            tagCloudItemInfo item;
            const bool stored = m_db && m_db->GetFileItem(item, id);
            if (!rec || rec->fileId != id) {
                const bool known = stored && !item.md5.empty();
                // Recorded (verified when the item's digest is known, else when it comes)
                // only as the file was when asked: a write landing while it is looked at
                // here is no content of this upload.
                if (!untouched || (known && (item.md5 != md5 || item.size != size)) ||
                    !m_state.Record(path, id, md5, size, known, {}, asked ? &*asked : nullptr))
                    Log().notice("the file changed since its upload path=%s id=%u", LoggedName(path).c_str(), id);
            }
            ForgetAsked(path);
            if (stored) {
                Log().debug("the file has been syn over path=%s id=%u", LoggedName(path).c_str(), id);
            } else {
                std::lock_guard<std::mutex> g(m_lock);
                m_uploadedNotStored[id] = path;
                Log().debug("the file has been upload over not syn over path=%s id=%u", LoggedName(path).c_str(), id);
            }
            m_icons.MarkDone(Utf8ToUnicode(path));
            if (m_watchCtl) m_watchCtl->OnPathUploaded(Utf8ToUnicode(path));
            break;
        }
        case 3:
        case 7: {
            const std::string path = n->extra ? reinterpret_cast<const char*>(n->extra) : "";
            if (!path.empty()) UnchangedSinceAsked(path);  // forgets the note
            if (m_watchCtl && !path.empty()) m_watchCtl->OnPathFailed(Utf8ToUnicode(path));
            break;
        }
        default:
            break;
    }
    return true;
}

void CFileSyncApp::StartWatching() {
    if (!m_running) return;
    Log().debug("开启文件监控");
    // The control runs before the flag says so: whoever reads Watching() finds it started.
    if (m_watchCtl) m_watchCtl->Start();
    m_watching = true;
}

bool CFileSyncApp::IsEcho(int code, const std::string& path, const std::string& second) {
    if (code == 3 || code == 4) {
        std::lock_guard<std::mutex> g(m_renameLock);
        for (auto [it, end] = m_ownRenames.equal_range(path); it != end; ++it) {
            if (it->second == second) {
                m_ownRenames.erase(it);
                return true;
            }
        }
        return false;
    }
    // A file that is what it was when last synchronised.
    const auto rec = m_state.Get(path);
    return rec && !m_state.Changed(path, *rec);
}
