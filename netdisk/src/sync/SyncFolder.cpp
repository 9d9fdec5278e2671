#include "qzcloud/SyncFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzcloud/FileIconServer.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"
#include "service/CloudLog.h"

using QZ_Base::Utf8ToUnicode;

namespace {

CAppLog& Log() { return CloudLog(); }

constexpr uint64_t k4GiB = 0x100000000ull;
constexpr const char* kWorkPrefix = "~qzsync-";

std::string Lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Names the listing leaves out: temporary files and our own work files.
bool Skipped(const std::string& name) {
    const std::string low = Lower(name);
    return name.empty() || name[0] == '~' || EndsWith(low, ".tmp") || EndsWith(low, ".temp");
}

std::u16string W(const std::string& s) { return Utf8ToUnicode(s); }

struct Entry {
    std::string name;
    tagLocalStat stat;
};

std::vector<Entry> ReadFolder(const std::string& path) {
    std::vector<Entry> out;
    DIR* d = ::opendir(path.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        out.push_back({name, StatLocal(path + "/" + name)});
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

// The store holds the file as no longer live with a newer version of it (a restored old
// version is live again).
bool Superseded(CQZCloudDB& db, uint32_t fileId) {
    tagCloudItemInfo row;
    return db.GetFileItem(row, fileId) && row.state == 0 && db.HasFileVersions(fileId);
}

bool IsPlainDir(const std::string& path) {
    const tagLocalStat st = StatLocal(path);
    return st.directory && !st.link;
}

}  // namespace

void CSyncStop::Set() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stopped = true;
    }
    m_wake.notify_all();
}

void CSyncStop::Poke() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_pokes;
    }
    m_wake.notify_all();
}

bool CSyncStop::WaitFor(std::chrono::milliseconds time) { return WaitFor(time, ~uint64_t(0)); }

bool CSyncStop::WaitFor(std::chrono::milliseconds time, uint64_t seen) {
    std::unique_lock<std::mutex> g(m_lock);
    m_wake.wait_for(g, time, [&] { return m_stopped.load() || (seen != ~uint64_t(0) && m_pokes.load() != seen); });
    return m_stopped.load();
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    return ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

std::string LocalConflictSuffix() {
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d %H%M%S", &local);
    return text;
}

std::string SyncWorkPath(const std::string& target, uint32_t fileId) {
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return dir + kWorkPrefix + std::to_string(fileId) + "-" + name;
}

bool IsUnsyncableName(const std::string& name) {
    if (!CQZCloudDB::IsPlainName(name)) return true;
    for (unsigned char c : name)
        if (c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') return true;
    return name.back() == ' ' || name.back() == '.';
}

// A rename of a local file that synchronisation makes; the watcher's listener is told.
static bool OwnRename(tagSyncContext& ctx, const std::string& from, const std::string& to) {
    if (ctx.renamed) ctx.renamed(from, to);
    return (ctx.rename ? ctx.rename : RenameNoReplace)(from, to);
}

bool PickAside(tagSyncContext& ctx, const std::string& path, std::string& aside) {
    const std::string base = path + (ctx.conflictSuffix ? ctx.conflictSuffix() : LocalConflictSuffix());
    for (int i = 0; i < 10; ++i) {
        aside = i == 0 ? base : base + "-" + std::to_string(i);
        if (!StatLocal(aside).exists) return true;
    }
    return false;
}

// Moves `path` to a free name beside it.
static bool MoveAside(tagSyncContext& ctx, const std::string& path, std::string& aside) {
    return PickAside(ctx, path, aside) && OwnRename(ctx, path, aside);
}

bool PlaceSyncDownload(tagSyncContext& ctx, const tagCloudDownloadInfo& item) {
    const std::string& work = item.path;
    const std::string& target = item.extra;
    const auto rename = ctx.rename ? ctx.rename : RenameNoReplace;
    if (target.empty() || !StatLocal(work).regular) return false;
    // Not put in place: the work file goes (the disk still holds its content).
    auto drop = [&] {
        ::unlink(work.c_str());
        return false;
    };
    if (ctx.db && Superseded(*ctx.db, item.id)) {
        // A late download of a version replaced meanwhile: put in place it would push aside
        // whatever came since (the newer version, an edit of it). The newer one's own download,
        // or the next pass, brings that.
        Log().notice("syn download of a superseded version dropped path=%s id=%u", LoggedName(target).c_str(), item.id);
        return drop();
    }
    const tagLocalStat old = StatLocal(target);
    if (!old.exists && item.replaces) {
        // The file it was to replace was moved or deleted meanwhile: whatever took it carries
        // the item on, and the old name is not brought back.
        Log().notice("syn download target gone meanwhile path=%s", LoggedName(target).c_str());
        return drop();
    }
    const auto before = ctx.state->Get(target);
    // The state is taken from the work file before it moves, so a write to the target just
    // after the move never passes for the disk's content; undone when the move fails.
    // An item pushed before its content came carries no digest: the state then takes the
    // placed content's own, or no later look-up by digest finds what is here.
    const bool digest = !item.md5.empty();
    const std::string md5 = digest ? item.md5 : QZ_Base::GetFileMD5(W(work));
    const uint64_t size = digest ? item.size : StatLocal(work).size;
    auto record = [&] { ctx.state->Record(target, item.id, md5, size, true, work); };
    auto unrecord = [&] { before ? ctx.state->Put(*before) : ctx.state->Remove(target); };
    if (old.exists && !old.regular) {
        Log().error("syn download target is not a file path=%s", LoggedName(target).c_str());
        return drop();
    }
    if (old.exists && old.size == StatLocal(work).size) {
        // The file here holds the disk's bytes already: it stays as it is, recorded as the
        // version it matches in full (and as it was when first looked at).
        const std::string sha = FileSha256(work);
        if (!sha.empty() && ctx.state->Record(target, item.id, md5, size, true, {}, &old)) {
            const auto now = ctx.state->Get(target);
            if (now && now->sha256 == sha && now->fileId == item.id) {
                ::unlink(work.c_str());
                if (CQZCloudDB* db = ctx.db)
                    ctx.state->Later([db, id = item.id, path = W(target)] { db->SetFilePath(id, path); });
                Log().debug("syn download same as the file there path=%s", LoggedName(target).c_str());
                return true;
            }
            unrecord();
        }
    }
    if (!old.exists) {
        // Nothing is moved aside, so an interruption leaves nothing to undo: no journal step
        // (each is a synchronous write on the UI thread).
        SyncFailPoint("place-fresh");
        record();
        if (!rename(work, target)) {
            unrecord();
            return drop();
        }
        SyncFailPoint("placed-fresh");
    } else {
        // The aside name is in the journal before anything moves, so a restart finds it.
        std::string aside;
        if (!PickAside(ctx, target, aside)) {
            Log().error("syn download cannot move aside path=%s", LoggedName(target).c_str());
            return drop();
        }
        const int64_t step = ctx.state->JournalAdd(target, aside, work);
        SyncFailPoint("journal-added");
        if (!OwnRename(ctx, target, aside)) {
            ctx.state->JournalDone(step);
            Log().error("syn download cannot move aside path=%s", LoggedName(target).c_str());
            return drop();
        }
        SyncFailPoint("moved-aside");
        // The old content goes only when it is what a verified sync left; else it stays
        // beside. Judged once it is aside, so a write just before the move is not lost.
        const bool clean = before && before->verified && !ctx.state->Changed(aside, *before);
        record();
        if (!rename(work, target)) {
            unrecord();
            OwnRename(ctx, aside, target);
            ctx.state->JournalDone(step);
            return drop();
        }
        SyncFailPoint("placed");
        if (clean) ::unlink(aside.c_str());
        else Log().notice("syn download kept old content path=%s", LoggedName(aside).c_str());
        SyncFailPoint("aside-settled");
        ctx.state->JournalDone(step);
    }
    ctx.state->Moved(target, item.id);
    if (CQZCloudDB* db = ctx.db) ctx.state->Later([db, id = item.id, path = W(target)] { db->SetFilePath(id, path); });
    return true;
}

void ReplaySyncJournal(tagSyncContext& ctx) {
    for (const auto& step : ctx.state->JournalPending()) {
        const bool target = StatLocal(step.target).exists;
        const bool aside = !step.aside.empty() && StatLocal(step.aside).regular;
        if (aside && !target) {
            // Stopped between the two moves: the old content comes back.
            OwnRename(ctx, step.aside, step.target);
        } else if (aside && target) {
            // The new content was in place: the old goes when it was what a verified sync
            // left, and the new one is compared afresh by the next pass.
            const auto rec = ctx.state->Get(step.target);
            if (rec && rec->verified && StatLocal(step.aside).size == rec->localSize &&
                FileSha256(step.aside) == rec->sha256) {
                ::unlink(step.aside.c_str());
                ctx.state->Remove(step.target);
            }
        }
        // A download's work file is fetched again when still needed.
        SyncFailPoint("replayed");
        if (!step.work.empty() && StatLocal(step.work).regular) ::unlink(step.work.c_str());
        ctx.state->JournalDone(step.id);
    }
}

CSyncFileBase::CSyncFileBase(const std::string& path) : m_path(path), m_stat(StatLocal(path)) {}

CSyncfolder::CSyncfolder(tagSyncContext& ctx, const std::string& path, bool stopChecks, uint32_t folderId,
                         std::shared_ptr<CSyncStop> stop)
    : CSyncFileBase(path), m_ctx(&ctx), m_stopChecks(stopChecks), m_folderId(folderId), m_stop(std::move(stop)) {}

std::string CSyncfolder::Join(const std::string& name) const { return m_path + "/" + name; }

std::vector<CSyncFile> CSyncfolder::ListLocalFiles() {
    std::vector<CSyncFile> out;
    for (const auto& e : ReadFolder(m_path)) {
        if (e.stat.link || !e.stat.regular || Skipped(e.name)) continue;
        // What the server cannot take is shown locked and left here.
        if (IsUnsyncableName(e.name) || e.stat.size >= k4GiB) {
            if (m_ctx->icons) m_ctx->icons->MarkLocked(W(Join(e.name)));
            continue;
        }
        out.emplace_back(Join(e.name));
    }
    return out;
}

std::vector<CSyncfolder> CSyncfolder::ListLocalSubFolders() {
    std::vector<CSyncfolder> out;
    for (const auto& e : ReadFolder(m_path))
        if (e.stat.directory && !e.stat.link) out.emplace_back(*m_ctx, Join(e.name), false, 0, m_stop);
    return out;
}

void CSyncfolder::DoSynOnce() {
    if (!IsPlainDir(m_path)) return;
    if (!m_stop) m_stop = std::make_shared<CSyncStop>();
    if (Stopped()) return;
    SynFolders();
    if (Stopped()) return;
    std::vector<tagCloudDownloadInfo> downloads;
    std::vector<tagCloudAddFileInfo> uploads;
    std::vector<uint32_t> offline;
    SynFolderFiles(downloads, uploads, offline);
    if (Stopped()) return;
    HandOverLists(downloads, uploads);
    // An emptied root (an unmounted volume looks so) sends no deletions.
    if (!offline.empty() && ReadFolder(m_path).empty()) {
        Log().error("syn folder is empty, offline deletions not sent path=%s", LoggedName(m_path).c_str());
        offline.clear();
    }
    if (m_ctx->offlineDeletions && !offline.empty()) m_ctx->offlineDeletions(offline);
}

void CSyncfolder::SynFolders() {
    if (!IsPlainDir(m_path) || !m_ctx->db) return;
    std::set<std::string> local;
    for (auto& f : ListLocalSubFolders()) local.insert(f.Path().substr(m_path.size() + 1));
    std::vector<tagCloudItemInfo> subs;
    m_ctx->db->GetChildFolders(subs, m_folderId);
    for (const auto& s : subs) {
        if (Stopped()) return;
        if (!CQZCloudDB::IsPlainName(s.name)) continue;
        const std::string path = Join(s.name);
        const tagLocalStat st = StatLocal(path);
        if (st.directory && !st.link) local.erase(s.name);
        if (s.state == 1) {
            if (!st.exists) CreateFolder(W(path));
            if (!IsPlainDir(path)) continue;
            CSyncfolder sub(*m_ctx, path, false, s.id, m_stop);
            sub.SynFolders();
        } else if (st.directory && !st.link) {
            ::rmdir(path.c_str());
        }
    }
    // Every new folder of this level is asked for before any answer is waited for.
    std::vector<std::string> asked;
    for (const auto& name : local) {
        if (Stopped()) return;
        if (IsUnsyncableName(name)) {
            if (m_ctx->icons) m_ctx->icons->MarkLocked(W(Join(name)));
            continue;
        }
        if (m_ctx->router) m_ctx->router->ReqNewDocument(W(name), m_folderId, 0, 0);
        asked.push_back(name);
    }
    for (const auto& name : asked) {
        if (Stopped()) return;
        const std::string path = Join(name);
        uint32_t id = 0;
        const auto until = std::chrono::steady_clock::now() + m_ctx->folderWait;
        bool found = false;
        for (;;) {
            const uint64_t seen = m_stop->Pokes();
            if ((found = m_ctx->db->FindFolderInParent(name, m_folderId, id, true))) break;
            if (std::chrono::steady_clock::now() >= until) break;
            if (m_stop->WaitFor(m_ctx->folderPoll, seen)) return;
        }
        if (!found) {
            Log().error("NEW_DOCUMENT not confirmed in time path=%s", LoggedName(path).c_str());
            continue;
        }
        CSyncfolder sub(*m_ctx, path, false, id, m_stop);
        sub.SynFolders();
    }
}

void CSyncfolder::Download(const tagCloudItemInfo& f, const std::string& target,
                           std::vector<tagCloudDownloadInfo>& downloads) {
    tagCloudDownloadInfo d;
    static_cast<tagCloudItemInfo&>(d) = f;
    d.path = SyncWorkPath(target, f.id);
    d.extra = target;
    d.tag = 0;
    d.replaces = StatLocal(target).exists;
    downloads.push_back(d);
    if (m_ctx->icons && d.replaces) m_ctx->icons->MarkUpdating(W(target));
}

bool CSyncfolder::Conflict(const tagCloudItemInfo& f, const std::string& local,
                           std::vector<tagCloudDownloadInfo>& downloads) {
    Log().notice("not syn, conflict path=%s", LoggedName(local).c_str());
    std::string aside;
    if (!MoveAside(*m_ctx, local, aside)) {
        Log().error("conflict rename failed, nothing downloaded path=%s", LoggedName(local).c_str());
        return false;
    }
    m_ctx->state->Remove(local);
    Download(f, local, downloads);
    Log().notice("conflict need download path=%s", LoggedName(local).c_str());
    return true;
}

// Older versions in this folder under another name: a clean synced copy goes, anything
// else stays in the list and goes up.
void CSyncfolder::VersionChain(const tagCloudItemInfo& f, std::set<std::string>& local) {
    uint32_t base = f.baseFileId;
    for (int guard = 0; base != 0 && guard < 1000; ++guard) {
        tagCloudItemInfo older;
        if (!m_ctx->db->GetFileItem(older, base) || older.parentId != m_folderId) return;
        if (older.name != f.name && CQZCloudDB::IsPlainName(older.name) && local.count(older.name)) {
            const std::string path = Join(older.name);
            const auto rec = m_ctx->state->Get(path);
            if (rec && rec->fileId == older.id && !m_ctx->state->Changed(path, *rec)) {
                ::unlink(path.c_str());
                m_ctx->state->Remove(path);
                local.erase(older.name);
                Log().notice("delete old synfile path=%s", LoggedName(path).c_str());
            }
        }
        if (!older.path.empty()) return;
        base = older.baseFileId;
    }
}

void CSyncfolder::SynFolderFiles(std::vector<tagCloudDownloadInfo>& downloads, std::vector<tagCloudAddFileInfo>& uploads,
                                 std::vector<uint32_t>& offline) {
    if (!IsPlainDir(m_path) || !m_ctx->db) return;
    std::set<std::string> local;
    for (auto& f : ListLocalFiles()) local.insert(f.Path().substr(m_path.size() + 1));
    std::vector<tagCloudItemInfo> files;
    m_ctx->db->GetFolderFiles(m_folderId, files);
    CSyncStateStore& state = *m_ctx->state;
    for (const auto& f : files) {
        if (Stopped()) return;
        if (!CQZCloudDB::IsPlainName(f.name)) continue;
        const std::string L = Join(f.name);
        // Its transfer's result settles it: a download being put in place is recorded just
        // before its file appears, and would pass for a file deleted here. Asked before the
        // file is looked at, so a placement ended meanwhile is seen whole.
        if (m_ctx->busy && m_ctx->busy(L)) {
            local.erase(f.name);
            continue;
        }
        const tagLocalStat st = StatLocal(L);
        if (st.exists && (!st.regular || !local.count(f.name))) continue;  // a link, a folder, or locked
        VersionChain(f, local);
        const auto rec = state.Get(L);
        if (st.exists && f.md5.empty()) {
            // On the disk without content yet: an upload cut short. The local file goes up
            // again (into the same item); it is no conflict.
            Log().notice("not syn, unfinished upload need upload file path=%s", LoggedName(L).c_str());
            continue;
        }
        if (st.exists) {
            if (rec) {
                const bool serverChanged = rec->fileId != f.id || rec->md5 != f.md5 || rec->size != f.size;
                const bool localChanged = state.Changed(L, *rec);
                if (!localChanged && !serverChanged) {
                    local.erase(f.name);
                    // Written with the pass's states, and only when it differs.
                    if (f.path != L)
                        state.Later([db = m_ctx->db, id = f.id, path = W(L)] { db->SetFilePath(id, path); });
                    Log().debug("the file has been syn over path=%s", LoggedName(L).c_str());
                } else if (localChanged && !serverChanged) {
                    Log().notice("not syn, offline change need upload file path=%s", LoggedName(L).c_str());
                } else if (!localChanged) {
                    local.erase(f.name);
                    Download(f, L, downloads);
                    Log().notice("not syn need download path=%s", LoggedName(L).c_str());
                } else {
                    local.erase(f.name);
                    Conflict(f, L, downloads);
                }
            } else if (QZ_Base::GetFileMD5(W(L)) == f.md5 && st.size == f.size) {
                // The window digest sees 512 bytes of the file: the disk's content comes down
                // and is compared in full. The same bytes keep the file as it is, in step;
                // others stay beside, as in a conflict.
                local.erase(f.name);
                Download(f, L, downloads);
                Log().notice("not syn, same digest need full compare path=%s", LoggedName(L).c_str());
            } else {
                local.erase(f.name);
                Conflict(f, L, downloads);
            }
            continue;
        }
        if (rec && rec->fileId == f.id && rec->md5 == f.md5 && rec->size == f.size) {
            Log().notice("has syn deleted off line path=%s", LoggedName(L).c_str());
            offline.push_back(f.id);
        } else if (rec) {
            // Deleted here, changed there: the new version comes down.
            Download(f, L, downloads);
            Log().notice("not syn need download path=%s", LoggedName(L).c_str());
        } else if (f.path == L) {
            Log().notice("has syn deleted off line path=%s", LoggedName(L).c_str());
            offline.push_back(f.id);
        } else if (f.path.empty()) {
            Download(f, L, downloads);
            Log().notice("not syn need download path=%s", LoggedName(L).c_str());
        }
    }
    for (const auto& name : local) {
        if (Stopped()) return;
        const std::string path = Join(name);
        // A download being put in place has moved the old file here for a moment: not a new
        // file (when kept, the next pass finds it).
        if (state.JournalHasAside(path)) continue;
        tagCloudAddFileInfo up;
        up.name = name;
        up.addFileName = name;  // the name the request carries
        up.path = path;
        up.parentId = m_folderId;
        uint32_t id = 0;
        m_ctx->db->FindFileInFolder(name, m_folderId, id);
        up.id = id;
        uint64_t length = 0;
        if (!GetFileLength(W(path), length)) {
            Log().error("GetFileLength error filepath=%s", LoggedName(path).c_str());
            continue;
        }
        up.size = length;
        uploads.push_back(up);
    }
    std::vector<tagCloudItemInfo> subs;
    m_ctx->db->GetSubFolders(subs, m_folderId);
    for (const auto& s : subs) {
        if (Stopped()) return;
        if (!CQZCloudDB::IsPlainName(s.name) || !IsPlainDir(Join(s.name))) continue;
        CSyncfolder sub(*m_ctx, Join(s.name), false, s.id, m_stop);
        sub.SynFolderFiles(downloads, uploads, offline);
    }
}

void CSyncfolder::HandOverLists(std::vector<tagCloudDownloadInfo>& downloads, std::vector<tagCloudAddFileInfo>& uploads) {
    tagSyncBatch batch;
    batch.key = m_folderId;
    batch.downloads = std::move(downloads);
    batch.uploads = std::move(uploads);
    if (m_ctx->handOver) m_ctx->handOver(batch);
}
