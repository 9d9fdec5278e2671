// Server changes applied to the synchronised folders. A change is taken where the store
// reports it (before its row is written, so the old row and its paths are still there) and
// applied on the sync worker, in order with the cycles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>

#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzcloud/FileSyncApp.h"
#include "qzcloud/QZCloudDB.h"
#include "service/CloudLog.h"

using QZ_Base::UnicodeToUtf8;
using QZ_Base::Utf8ToUnicode;

namespace {
CAppLog& Log() { return CloudLog(); }
constexpr uint32_t kLiveBatch = 0xffffffffu;  // the batch of downloads outside a cycle

std::string NameOf(const std::string& path) {
    const size_t at = path.rfind('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}
std::string ParentOf(const std::string& path) {
    const size_t at = path.rfind('/');
    return at == std::string::npos || at == 0 ? std::string() : path.substr(0, at);
}

bool MoveToTrash(const std::string& path, std::string& trashed) {
    QFile file(QString::fromStdString(path));
    if (!file.moveToTrash()) return false;
    trashed = file.fileName().toStdString();
    return true;
}

// Takes a trashed file back to `to` (never over an existing item); its trash entry goes.
bool TakeFromTrash(const std::string& trashed, const std::string& to) {
    if (!RenameNoReplace(trashed, to)) return false;
    // <trash>/files/<name> is described by <trash>/info/<name>.trashinfo.
    const std::string info = ParentOf(ParentOf(trashed)) + "/info/" + NameOf(trashed) + ".trashinfo";
    ::unlink(info.c_str());
    return true;
}
}  // namespace

bool CFileSyncApp::ResolveFolder(uint32_t folderId, std::string& path) {
    path.clear();
    std::vector<tagCloudItemInfo> chain;
    if (!m_db || folderId == 0 || !m_db->GetFolderChain(chain, folderId) || chain.empty()) return false;
    // Only a folder this computer's user bound to a local folder.
    if (chain.front().parentId != 0 || chain.front().path.empty()) return false;
    std::string out = chain.front().path;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    for (const auto& f : chain) {
        if (IsUnsyncableName(f.name)) return false;
        out += "/" + f.name;
    }
    path = out;
    return true;
}

void CFileSyncApp::OnServerItemChanged(const tagCloudItemInfo& item) {
    // Nothing before the first complete list since sign-in.
    if (!m_updateFinished || !m_db) return;
    ServerChange c;
    c.item = item;
    if (item.folder) {
        c.hasOld = m_db->GetFolderItem(c.old, item.id, &c.oldState);
        if (item.parentId != 0) ResolveFolder(item.parentId, c.newFolder);
        ResolveFolder(item.id, c.ownPath);
    } else {
        ResolveFolder(item.parentId, c.newFolder);
        // The file's own row (renamed or moved), else its earlier version's.
        c.hasOld = m_db->GetFileItem(c.old, item.id) || (item.baseFileId != 0 && m_db->GetFileItem(c.old, item.baseFileId));
        std::string folder;
        if (c.hasOld && ResolveFolder(c.old.parentId, folder) && !IsUnsyncableName(c.old.name))
            c.oldPath = folder + "/" + c.old.name;
        if (item.state == 0) c.hasFlag = m_db->GetFileDeleteFlag(item.id, c.deleteFlag);
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_changes.push_back(std::move(c));
    m_wake.notify_all();
}

size_t CFileSyncApp::PendingChanges() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_changes.size();
}

void CFileSyncApp::ApplyChanges() {
    int done = 0;
    for (;;) {
        ServerChange c;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_changes.empty() || m_quit) break;
            c = std::move(m_changes.front());
            m_changes.pop_front();
        }
        ApplyChange(c);
        ++done;
    }
    FlushDownloads();
    // Counted once their downloads are handed over: whoever sees the count sees them too.
    m_applied += done;
}

void CFileSyncApp::ApplyChange(const ServerChange& c) {
    if (c.item.folder) ApplyFolderChange(c);
    else ApplyFileChange(c);
}

void CFileSyncApp::ApplyFolderChange(const ServerChange& c) {
    const tagCloudItemInfo& n = c.item;
    if (n.parentId == 0) {
        // A top-level folder: its type decides, for this computer's binding only.
        if (c.ownPath.empty()) return;
        const bool was = c.hasOld && c.old.folderType != 0;
        if (n.folderType != 0 && !was) AddSyncFolder(Utf8ToUnicode(c.ownPath), n.id);
        else if (n.folderType == 0 && was) RemoveSyncFolder(Utf8ToUnicode(c.ownPath));
        return;
    }
    if (IsUnsyncableName(n.name)) return;
    if (n.state == 0) {
        if (!c.ownPath.empty()) DeleteLocalFolder(c.ownPath);
        return;
    }
    if (c.hasOld && c.old.parentId != n.parentId) {
        if (c.newFolder.empty()) return;
        const std::string target = c.newFolder + "/" + n.name;
        if (!c.ownPath.empty() && StatLocal(c.ownPath).directory) {
            MoveLocalItem(c.ownPath, target);
            return;
        }
        // The old folder is not here: made afresh and filled by a pass of its own.
        CreateLocalFolder(target);
        // Its files' local paths were the old folder's: the pass fetches them anew.
        std::vector<tagCloudItemInfo> files, folders;
        if (m_db && m_db->CollectFolderTree(files, folders, n.id))
            for (const auto& f : files) m_db->SetFilePath(f.id, u"");
        Log().debug("DoSyn");
        CSyncfolder pass(m_ctx, target, true, n.id, std::make_shared<CSyncStop>());
        pass.DoSynOnce();
        Log().debug("StopSynFileTran");
        m_trans.StopSynFileTran();
        Log().debug("StartSynFileTran");
        m_trans.StartSynFileTran();
        return;
    }
    if (!c.hasOld || c.oldState == 0) {
        if (!c.newFolder.empty()) CreateLocalFolder(c.newFolder + "/" + n.name);
        return;
    }
    if (!c.ownPath.empty() && NameOf(c.ownPath) != n.name) MoveLocalItem(c.ownPath, ParentOf(c.ownPath) + "/" + n.name);
}

void CFileSyncApp::ApplyFileChange(const ServerChange& c) {
    const tagCloudItemInfo& n = c.item;
    if (c.newFolder.empty() || IsUnsyncableName(n.name)) return;
    const std::string target = c.newFolder + "/" + n.name;
    if (n.state == 0) {
        // Only a deletion made into the recycle bin reaches the local file.
        if (c.hasFlag && c.deleteFlag != 1) {
            Log().error("  无效的删除");
            return;
        }
        // A version a later one replaced is no deletion of the file (a sign-in's list brings
        // such rows again).
        if (m_db->HasFileVersions(n.id)) return;
        // Only the copy of this item (or of an earlier version of it) goes: a file synced
        // with another item of that name, or with a later version, stays as it is.
        if (const auto rec = m_state.Get(target); rec && !IsCopyOf(rec->fileId, n)) {
            Log().notice("  the local file is not this item's copy path=%s id=%u", LoggedName(target).c_str(), n.id);
            return;
        }
        DeleteLocalFile(target);
        return;
    }
    if (!c.hasOld) {
        DownloadOrMark(target, n);
        return;
    }
    // The local file already is this version (an upload of ours).
    if (const auto rec = m_state.Get(target); rec && rec->fileId == n.id && StatLocal(target).exists) {
        if (!rec->verified) {
            // Recorded before the item was known: what the disk holds confirms it or not.
            if (rec->md5 == n.md5 && rec->size == n.size) {
                tagSyncState sure = *rec;
                sure.verified = true;
                m_state.Put(sure);
            } else {
                // Written again before its upload ended: that content goes up of its own.
                m_state.Remove(target);
                if (m_watchCtl) {
                    tagWatchOperation op;
                    op.path.SetLocal(Utf8ToUnicode(target));
                    op.code = 5;
                    m_watchCtl->AddFileOperation(op);
                }
            }
        }
        DownloadOrMark(target, n);
        return;
    }
    if (c.old.parentId == n.parentId && c.old.name == n.name) {
        if (c.old.md5 != n.md5) {
            const tagLocalStat st = StatLocal(target);
            if (!st.exists) DownloadOrMark(target, n);
            // A version without content yet (an upload under way) has nothing to give; nor
            // has the version of an upload of this file whose result is still to be taken in
            // (it records the file, or finds it written again and sends that up).
            else if (st.regular && !n.md5.empty() && !UploadAwaited(target) &&
                     QZ_Base::GetFileMD5(Utf8ToUnicode(target)) != n.md5)
                OverwriteLocalFile(target, n);
            return;
        }
        if (!StatLocal(target).exists) DownloadOrMark(target, n);
        return;
    }
    // Renamed or moved (or both): the local copy follows when it is there.
    if (!c.oldPath.empty() && StatLocal(c.oldPath).regular && !StatLocal(target).exists) {
        MoveLocalItem(c.oldPath, target);
        // The content comes too when the local copy is of an older version (one whose
        // download to the old path was still on its way does not land there).
        const auto rec = m_state.Get(target);
        const bool older = c.old.md5 != n.md5 || (rec && rec->md5 != n.md5);
        if (older && QZ_Base::GetFileMD5(Utf8ToUnicode(target)) != n.md5) OverwriteLocalFile(target, n);
        return;
    }
    DownloadOrMark(target, n);
}

bool CFileSyncApp::IsCopyOf(uint32_t copy, const tagCloudItemInfo& item) {
    uint32_t id = item.id, base = item.baseFileId;
    for (int guard = 0; id != 0 && guard < 1000; ++guard) {
        if (id == copy) return true;
        tagCloudItemInfo older;
        if (base == 0 || !m_db || !m_db->GetFileItem(older, base)) return false;
        id = older.id, base = older.baseFileId;
    }
    return false;
}

bool CFileSyncApp::CreateLocalFolder(const std::string& path) {
    const tagLocalStat st = StatLocal(path);
    if (st.exists) return st.directory && !st.link;
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool CFileSyncApp::DeleteLocalFolder(const std::string& path) {
    const tagLocalStat st = StatLocal(path);
    if (!st.directory || st.link) return false;
    // Only an empty folder: anything left in it stays.
    return ::rmdir(path.c_str()) == 0;
}

bool CFileSyncApp::MoveLocalItem(const std::string& from, const std::string& to) {
    if (from == to || !StatLocal(from).exists || StatLocal(to).exists) return false;
    m_ctx.renamed(from, to);
    // The state goes first: the watcher's event must find it at the new path.
    const auto rec = m_state.Get(from);
    if (rec) {
        tagSyncState moved = *rec;
        moved.path = to;
        m_state.Put(moved);
    }
    if (!RenameNoReplace(from, to)) {
        if (rec) m_state.Remove(to);
        Log().error("  move local item failed %s", LoggedName(from).c_str());
        return false;
    }
    if (rec) m_state.Remove(from);
    Log().notice("重命名本地文件%s", LoggedName(to).c_str());
    return true;
}

void CFileSyncApp::QueueDownload(const std::string& target, const tagCloudItemInfo& item) {
    tagCloudDownloadInfo d;
    static_cast<tagCloudItemInfo&>(d) = item;
    d.path = SyncWorkPath(target, item.id);
    d.extra = target;
    d.tag = 0;
    d.replaces = StatLocal(target).exists;
    m_icons.MarkUpdating(Utf8ToUnicode(target));
    m_liveBatch.key = kLiveBatch;
    m_liveBatch.downloads.push_back(std::move(d));
}

void CFileSyncApp::FlushDownloads() {
    if (m_liveBatch.downloads.empty()) return;
    tagSyncBatch batch = std::move(m_liveBatch);
    m_liveBatch = tagSyncBatch{};
    m_trans.AddSynFiletran(std::move(batch));
    m_trans.StopSynFileTran();
    m_trans.StartSynFileTran();
}

void CFileSyncApp::DownloadOrMark(const std::string& path, const tagCloudItemInfo& item) {
    if (!StatLocal(path).exists) {
        if (item.md5.empty()) return;  // no content on the disk yet
        QueueDownload(path, item);
        Log().notice("新增本地文件%s", LoggedName(path).c_str());
        return;
    }
    std::string remembered;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_uploadedNotStored.find(item.id);
        if (it == m_uploadedNotStored.end()) return;
        remembered = it->second;
        m_uploadedNotStored.erase(it);
    }
    Log().debug("CFileSyncApp the file has been syn over path=%s id=%u", LoggedName(remembered).c_str(), item.id);
    if (m_db) m_db->SetFilePath(item.id, Utf8ToUnicode(remembered));
    m_icons.MarkDone(Utf8ToUnicode(remembered));
    if (m_watchCtl) m_watchCtl->OnPathUploaded(Utf8ToUnicode(remembered));
}

void CFileSyncApp::OverwriteLocalFile(const std::string& path, const tagCloudItemInfo& item) {
    // The download replaces the file only when it is put in place; what the user changed
    // since the last synchronisation is kept beside it.
    QueueDownload(path, item);
    Log().notice("覆盖本地文件%s", LoggedName(path).c_str());
}

bool CFileSyncApp::DeleteLocalFile(const std::string& path) {
    const tagLocalStat st = StatLocal(path);
    if (!st.regular || st.link) return false;
    // What is kept goes up as a file of its own.
    auto keep = [this](const std::string& kept) {
        if (!m_watchCtl) return;
        tagWatchOperation op;
        op.path.SetLocal(Utf8ToUnicode(kept));
        op.code = 6;
        m_watchCtl->AddFileOperation(op);
    };
    const auto rec = m_state.Get(path);
    if (!rec || !rec->verified || m_state.Changed(path, *rec)) {
        // Not what was synchronised: it stays.
        Log().notice("  本地文件已修改，保留%s", LoggedName(path).c_str());
        keep(path);
        return false;
    }
    SyncFailPoint("trash");
    std::string trashed;
    if (!(m_ctx.trash ? m_ctx.trash : MoveToTrash)(path, trashed)) {
        Log().error("  move to trash failed %s", LoggedName(path).c_str());
        return false;
    }
    // A write between the look above and the move went along: that content comes back.
    const tagLocalStat gone = StatLocal(trashed);
    if (gone.regular && (gone.size != rec->localSize || FileSha256(trashed) != rec->sha256)) {
        std::string back = path;
        if (!TakeFromTrash(trashed, back) && !(PickAside(m_ctx, path, back) && TakeFromTrash(trashed, back))) {
            Log().error("  changed file left in the trash %s", LoggedName(trashed).c_str());
            return false;
        }
        // A new file under the old name is not what was synchronised there either.
        if (back != path) m_state.Remove(path);
        Log().notice("  本地文件已修改，保留%s", LoggedName(back).c_str());
        keep(back);
        return false;
    }
    m_state.Remove(path);
    Log().notice("删除本地文件%s", LoggedName(path).c_str());
    return true;
}
