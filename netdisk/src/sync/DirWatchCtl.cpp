#include "qzcloud/DirWatchCtl.h"

#include <dirent.h>

#include "qzcloud/DirWatch.h"

#include "qzbase/QZText.h"
#include "qzcloud/FileIconServer.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"
#include "qzcloud/SyncFolder.h"
#include "qzcloud/SyncState.h"
#include "service/CloudLog.h"

using QZ_Base::UnicodeToUtf8;
using QZ_Base::Utf8ToUnicode;

namespace {
CAppLog& Log() { return CloudLog(); }
std::string U8(const std::u16string& s) { return UnicodeToUtf8(s); }
const std::u16string& L(CSyncPath& p) { return p.GetLocal(); }
std::u16string ParentOf(const std::u16string& path) {
    CSyncPath p;
    p.SetLocal(path);
    return p.GetParent().GetLocal();
}
std::u16string NameOf(const std::u16string& path) {
    CSyncPath p;
    p.SetLocal(path);
    return p.GetName();
}
bool IsPlainDirectory(const std::u16string& path) {
    const tagLocalStat st = StatLocal(UnicodeToUtf8(path));
    return st.directory && !st.link;
}
tagWatchOperation Op(const std::u16string& path, int code, const std::u16string& second = {}) {
    tagWatchOperation op;
    op.path.SetLocal(path);
    if (!second.empty()) op.second.SetLocal(second);
    op.code = code;
    return op;
}
}  // namespace

CDirWatchCtl::CDirWatchCtl(CQZCloudDB* db, QZCloudSeverMsgRouter* router, CFileIconServer* icons)
    : m_db(db), m_router(router), m_icons(icons) {}

CDirWatchCtl::~CDirWatchCtl() { Stop(); }

uint32_t CDirWatchCtl::FolderIdOf(const std::u16string& path) {
    return m_db && !path.empty() ? m_db->GetFolderIDByLocalPath(path) : 0;
}
uint32_t CDirWatchCtl::FileIdOf(const std::u16string& path) {
    return m_db && !path.empty() ? m_db->GetFileIDByLocalPath(path) : 0;
}

bool CDirWatchCtl::OnWatchEvent(tagWatchEvent* e) {
    if (!e) return false;
    const std::u16string path = L(e->path);
    switch (e->code) {
        case 0:
            AddFolderOperation(Op(path, 0));
            break;
        case 1:
        case 5:
            // Our own writes (a download put in place, a file as synchronised) raise nothing.
            if (m_echo && m_echo(e->code, U8(path), {})) break;
            AddFileOperation(Op(path, e->code == 1 ? 6 : 5));
            break;
        case 2: {
            // A path the store does not know yet may be one whose request is still on its
            // way: the file queue looks again when its turn comes.
            const int kind = m_db ? m_db->GetLocalPathKind(path) : 0;
            if (kind == 2) AddFolderOperation(Op(path, 1));
            else AddFileOperation(Op(path, 2));
            break;
        }
        case 3:
            if (m_echo && m_echo(3, U8(path), U8(L(e->second)))) break;
            AddFolderOperation(Op(path, 3, L(e->second)));
            break;
        case 4:
            // A copy that synchronisation moved aside is a file of its own.
            if (m_echo && m_echo(4, U8(path), U8(L(e->second)))) {
                AddFileOperation(Op(L(e->second), 6));
                break;
            }
            AddFileOperation(Op(path, 4, L(e->second)));
            break;
        default:
            Log().error("  收到文件监控的无效数据");
            break;
    }
    return true;
}

void CDirWatchCtl::AddFolderOperation(tagWatchOperation op) {
    AddOperation(m_folders, m_folderCounts, m_folderLock, std::move(op), true);
}
void CDirWatchCtl::AddFileOperation(tagWatchOperation op) {
    AddOperation(m_files, m_fileCounts, m_fileLock, std::move(op), false);
}

void CDirWatchCtl::AddOperation(std::vector<tagWatchOperation>& queue, Counts& counts, std::mutex& lock,
                                tagWatchOperation op, bool folder) {
    const int del = folder ? 1 : 2, rename = folder ? 3 : 4;
    std::lock_guard<std::mutex> g(lock);
    if (op.code == del && op.id != 0) {
        Log().notice(folder ? "插入有效文件夹删除操作:%d" : "插入有效文件删除操作:%d", op.id);
        ++counts[L(op.path)];
        queue.push_back(std::move(op));
        return;
    }
    const std::u16string path = L(op.path);
    auto counted = counts.find(path);
    // Only a path with queued operations is compared with them.
    const bool any = counted != counts.end() && counted->second > 0;
    for (auto it = any ? queue.begin() : queue.end(); it != queue.end();) {
        if (L(it->path) != path) {
            ++it;
            continue;
        }
        if (op.code == del) {
            it = queue.erase(it);
            --counted->second;
            continue;
        }
        bool duplicate = false;
        if (it->code == op.code) {
            if (op.code == rename) {
                if (L(it->second) != L(op.second)) {
                    it = queue.erase(it);
                    --counted->second;
                    continue;
                }
                duplicate = true;
            } else {
                duplicate = true;
            }
        } else if (!folder && it->code == 6 && op.code == 5) {
            duplicate = true;  // a created file goes up with what it holds then
        }
        if (duplicate) return;
        ++it;
    }
    Log().notice(folder ? "插入有效文件夹操作:%s" : "插入有效文件操作:%s", LoggedName(U8(path)).c_str());
    if (op.code != del && m_icons) {
        const std::u16string shown = op.code == rename ? L(op.second) : path;
        Log().debug("变更文件图标:%s", LoggedName(U8(shown)).c_str());
        m_icons->MarkUpdating(shown);
    }
    ++counts[path];
    queue.push_back(std::move(op));
}

void CDirWatchCtl::OnPathUploaded(const std::u16string& path) {
    {
        std::lock_guard<std::mutex> g(m_awaitLock);
        if (path.empty() || path != m_awaited) return;
        m_uploaded = 1;
    }
    Poke();
}

void CDirWatchCtl::OnPathFailed(const std::u16string& path) {
    {
        std::lock_guard<std::mutex> g(m_awaitLock);
        if (path.empty() || path != m_awaited) return;
        m_uploaded = -1;
    }
    Poke();
}

void CDirWatchCtl::Poke() {
    {
        std::lock_guard<std::mutex> g(m_sleepLock);
        ++m_pokes;
    }
    m_sleep.notify_all();
}

bool CDirWatchCtl::Start() {
    std::lock_guard<std::mutex> g(m_startLock);
    if (m_started) return true;
    m_running = true;
    m_active = true;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
        m_running = false;
        m_active = false;
        Log().error("  监控上传线程启动失败");
        return false;
    }
    m_started = true;
    Log().notice("监控上传线程启动成功");
    return true;
}

bool CDirWatchCtl::Stop() {
    std::lock_guard<std::mutex> g(m_startLock);
    if (!m_started) return true;
    m_running = false;
    m_active = false;
    Poke();
    // Every wait polls the flag, so the thread ends within one poll.
    if (m_thread.joinable()) m_thread.join();
    m_started = false;
    Log().notice("监控上传线程退出成功");
    return true;
}

void CDirWatchCtl::Run() {
    while (m_running) {
        {
            std::unique_lock<std::mutex> g(m_sleepLock);
            m_sleep.wait_for(g, m_round, [this] { return !m_running; });
        }
        if (!m_running) break;
        RunRound();
    }
}

bool CDirWatchCtl::WaitFor(const std::function<bool()>& done) {
    const auto deadline = Now() + m_timeout;
    for (;;) {
        if (!Busy()) return false;
        uint64_t seen;
        {
            std::lock_guard<std::mutex> g(m_sleepLock);
            seen = m_pokes;
        }
        if (done()) return true;
        if (Now() >= deadline) {
            ++m_timedOut;
            Log().error("  等待超时，操作放回队列");
            return false;
        }
        std::unique_lock<std::mutex> g(m_sleepLock);
        m_sleep.wait_for(g, std::chrono::milliseconds(20), [&] { return !Busy() || m_pokes != seen; });
    }
}

std::vector<tagWatchOperation> CDirWatchCtl::FolderOperations() {
    std::lock_guard<std::mutex> g(m_folderLock);
    return m_folders;
}
std::vector<tagWatchOperation> CDirWatchCtl::FileOperations() {
    std::lock_guard<std::mutex> g(m_fileLock);
    return m_files;
}

bool CDirWatchCtl::Works(const std::string& path) {
    std::lock_guard<std::mutex> g(m_awaitLock);
    return !path.empty() && U8(m_awaited) == path;
}

size_t CDirWatchCtl::QueuedFiles() {
    std::lock_guard<std::mutex> g(m_fileLock);
    return m_files.size();
}

bool CDirWatchCtl::Idle() {
    // Both at once: a file operation may queue its folder's creation before it goes back.
    std::scoped_lock g(m_folderLock, m_fileLock);
    return m_folders.empty() && m_files.empty() && m_heldFolders == 0 && m_heldFiles == 0;
}

void CDirWatchCtl::RunRound() {
    // A round run by hand (without the thread) may wait too.
    const bool byHand = !m_running;
    if (byHand) m_active = true;
    ++m_rounds;
    // A cycle's pass sees the same changes; the queues wait for it.
    if (m_busy && m_busy({})) {
        if (byHand && !m_running) m_active = false;
        return;
    }
    std::vector<tagWatchOperation> folders, files;
    {
        std::lock_guard<std::mutex> g(m_folderLock);
        folders.swap(m_folders);
        m_folderCounts.clear();
        m_heldFolders += folders.size();
    }
    for (auto& op : folders) {
        const bool ended = Busy() && FolderOperation(op);
        if (!ended) AddFolderOperation(op);
        std::lock_guard<std::mutex> g(m_folderLock);
        --m_heldFolders;
    }
    {
        std::lock_guard<std::mutex> g(m_fileLock);
        files.swap(m_files);
        m_fileCounts.clear();
        m_heldFiles += files.size();
    }
    for (auto& op : files) {
        const bool ended = Busy() && FileOperation(op);
        {
            std::lock_guard<std::mutex> g(m_awaitLock);
            m_uploaded = 0;
            m_awaited.clear();
        }
        if (!ended) AddFileOperation(op);
        std::lock_guard<std::mutex> g(m_fileLock);
        --m_heldFiles;
    }
    if (byHand && !m_running) m_active = false;
}

bool CDirWatchCtl::FolderOperation(tagWatchOperation& op) {
    const std::u16string path = L(op.path);
    if (op.code == 1) return DeleteFolder(op.id, path);
    if (m_icons && !m_icons->IsInRoot(path)) return true;
    const std::u16string target = op.code == 3 ? L(op.second) : path;
    // A folder made and renamed or removed since: its later operations (or the pass) cover
    // it; making it now would leave a folder on the disk that is nowhere here.
    if (op.code == 0 && !IsPlainDirectory(path)) return true;
    if (IsUnsyncableName(U8(NameOf(target)))) {
        Log().error("  %s的名称不能同步", LoggedName(U8(target)).c_str());
        // Shown as the pass shows it, not left as being updated.
        if (m_icons) m_icons->MarkLocked(target);
        return true;
    }
    const uint32_t parent = FolderIdOf(ParentOf(target));
    if (parent == 0) {
        // A parent that is gone here too will never be made: the operation is over.
        if (!IsPlainDirectory(ParentOf(target))) return true;
        Log().error("  %s的父目录还不存在，补充父目录的创建操作,插入列表继续等待", LoggedName(U8(path)).c_str());
        AddFolderOperation(Op(ParentOf(target), 0));
        AddFolderOperation(op);
        return true;
    }
    if (op.code == 0) {
        if (FolderIdOf(path) != 0) {
            Log().error("  %s已经存在不需要创建", LoggedName(U8(path)).c_str());
            if (m_icons) m_icons->MarkDone(path);
            return true;
        }
        // A plain sub-folder: type 0.
        if (!m_router || !m_router->ReqNewDocument(NameOf(path), parent, 0, 0)) return false;
        if (!WaitFor([&] { return FolderIdOf(path) != 0; })) {
            return false;
        }
        Log().notice("文件夹%s创建成功", LoggedName(U8(path)).c_str());
        if (m_icons) m_icons->MarkDone(path);
        return true;
    }
    if (op.code == 3) {
        if (FolderIdOf(target) != 0) {
            Log().error("  重命名目录%s存在", LoggedName(U8(target)).c_str());
            if (m_icons) m_icons->MarkDone(target);
            return true;
        }
        const uint32_t id = FolderIdOf(path);
        tagCloudItemInfo row;
        if (id == 0 || !m_db->GetFolderItem(row, id)) {
            // Not known on the disk: it goes up as a new folder, with what it holds (a
            // rename reports none of it).
            AddFolderOperation(Op(target, 0));
            QueueContents(target);
            return true;
        }
        row.name = U8(NameOf(target));
        row.parentId = parent;  // a move names the new parent
        if (!m_router || !m_router->ReqDocumentItem(row, 1, 0, 0)) return false;
        if (!WaitFor([&] { return FolderIdOf(target) != 0; })) {
            return false;
        }
        Log().notice("%s 重命名目录成功", LoggedName(U8(target)).c_str());
        if (m_icons) m_icons->MarkDone(target);
        return true;
    }
    return true;
}

void CDirWatchCtl::QueueContents(const std::u16string& folder, int depth) {
    const std::string path = U8(folder);
    DIR* d = ::opendir(path.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    for (const auto& name : names) {
        const std::string child = path + "/" + name;
        if (WatchFiltered(child, {})) continue;
        const tagLocalStat st = StatLocal(child);
        if (st.link) continue;
        if (st.directory && depth < 64) {
            AddFolderOperation(Op(Utf8ToUnicode(child), 0));
            QueueContents(Utf8ToUnicode(child), depth + 1);
        } else if (st.regular) {
            AddFileOperation(Op(Utf8ToUnicode(child), 6));
        }
    }
}

bool CDirWatchCtl::DeleteFolder(uint32_t id, const std::u16string& path) {
    if (id == 0) {
        // A folder that is back (or was never gone) is not deleted; nor is one whose parent
        // went too (that parent's own deletion covers it, and a lost root deletes nothing).
        if (StatLocal(U8(path)).exists || !StatLocal(U8(ParentOf(path))).directory) return true;
        id = FolderIdOf(path);
    }
    if (id == 0) {
        Log().notice("  数据库中已经不存在，文件夹%s不需要请求删除", LoggedName(U8(path)).c_str());
        return true;
    }
    std::vector<tagCloudItemInfo> files, subs;
    m_db->GetFolderFiles(id, files);
    for (const auto& f : files)
        if (f.state != 0 && !DeleteFile(f.id, {})) return false;
    m_db->GetSubFolders(subs, id);
    for (const auto& s : subs)
        if (s.state != 0 && !DeleteFolder(s.id, {})) return false;
    tagCloudItemInfo row;
    int state = 0;
    if (!m_db->GetFolderItem(row, id, &state) || state == 0) return true;
    m_db->SetFolderDeleteFlag(id, 1);
    if (!m_router || !m_router->ReqDocumentItem(row, 0, 0, 0)) return false;
    const bool ok = WaitFor([&] {
        tagCloudItemInfo now;
        int st = 1;
        return !m_db->GetFolderItem(now, id, &st) || st == 0;
    });
    if (!ok) return false;
    Log().notice("文件夹%d,%s删除成功", id, LoggedName(row.name).c_str());
    return true;
}

bool CDirWatchCtl::DeleteFile(uint32_t id, const std::u16string& path) {
    if (id == 0) {
        // A file written again under the name since is not deleted; nor one whose folder
        // went too.
        if (StatLocal(U8(path)).exists || !StatLocal(U8(ParentOf(path))).directory) return true;
        id = FileIdOf(path);
    }
    if (id == 0 && !path.empty() && FolderIdOf(path) != 0) return DeleteFolder(0, path);
    if (id == 0) {
        Log().notice("  数据库中不存在文件ID，这里不需要做删除操作");
        return true;
    }
    tagCloudItemInfo row;
    if (!m_db->GetFileItem(row, id) || row.state == 0) return true;
    // To the recycle bin.
    m_db->SetFileDeleteFlag(id, 1);
    if (!m_router || !m_router->ReqFileItem(row, 0, 0)) return false;
    const bool ok = WaitFor([&] {
        tagCloudItemInfo now;
        return !m_db->GetFileItem(now, id) || now.state == 0;
    });
    if (!ok) return false;
    Log().notice("%d,%s 删除文件成功", id, LoggedName(row.name).c_str());
    return true;
}

bool CDirWatchCtl::UploadFile(const std::u16string& path, uint32_t parent, uint32_t fileId) {
    const std::string local = U8(path);
    tagCloudAddFileInfo info;
    info.name = U8(NameOf(path));
    info.addFileName = info.name;
    info.path = local;
    info.parentId = parent;
    info.id = fileId;
    {
        std::lock_guard<std::mutex> g(m_awaitLock);
        m_awaited = path;
        m_uploaded = 0;
    }
    // Refused by the limits: not sent, not waited for (the path shows locked).
    if (!m_upload || !m_upload(info)) return true;
    // A file gone before its upload began is never sent, and nothing reports it: the wait
    // ends with it (its removal raises an operation of its own).
    bool gone = false;
    if (!WaitFor([&] {
            if (m_uploaded.load() != 0) return true;
            const tagLocalStat st = StatLocal(local);
            gone = !st.regular || st.link;
            return gone;
        })) {
        return false;
    }
    if (m_uploaded.load() == 0 && gone) {
        Log().notice("  %s已不存在，不再等待上传", LoggedName(local).c_str());
        return true;
    }
    return m_uploaded.load() == 1;
}

bool CDirWatchCtl::FileOperation(tagWatchOperation& op) {
    const std::u16string path = L(op.path);
    // Marked before the cycle is looked at: a pass begun meanwhile leaves the path to this
    // operation, or this operation sees the cycle and waits for it (the round clears the mark).
    {
        std::lock_guard<std::mutex> g(m_awaitLock);
        m_awaited = path;
    }
    if (m_busy && (m_busy({}) || m_busy(U8(path)) || (op.code == 4 && m_busy(U8(L(op.second)))))) return false;
    if (op.code == 2) return DeleteFile(op.id, path);
    if (m_icons && !m_icons->IsInRoot(path)) return true;
    const std::u16string target = op.code == 4 ? L(op.second) : path;
    // A write to a file that is gone (renamed, moved with its folder or removed since):
    // whatever took its place raises its own operation.
    if (op.code != 4) {
        const tagLocalStat st = StatLocal(U8(path));
        if (!st.regular || st.link) return true;
    }
    if (IsUnsyncableName(U8(NameOf(target)))) {
        Log().error("  %s的名称不能同步", LoggedName(U8(target)).c_str());
        // Shown as the pass shows it, not left as being updated.
        if (m_icons) m_icons->MarkLocked(target);
        return true;
    }
    const uint32_t parent = FolderIdOf(ParentOf(target));
    if (parent == 0) {
        if (!IsPlainDirectory(ParentOf(target))) return true;
        Log().error("  %s的父目录还不存在，插入列表继续等待", LoggedName(U8(path)).c_str());
        AddFolderOperation(Op(ParentOf(target), 0));
        return false;
    }
    if (op.code == 4) {
        const uint32_t oldId = FileIdOf(path), newId = FileIdOf(target);
        if (newId != 0) {
            // Saved by rename over a stored file: a new version of it.
            Log().notice("  重命名文件%s已经存在", LoggedName(U8(target)).c_str());
            AddFileOperation(Op(target, 5));
            if (oldId != 0 && oldId != newId) AddFileOperation(Op(path, 2));
            return true;
        }
        if (oldId == 0) {
            AddFileOperation(Op(target, 6));
            return true;
        }
        tagCloudItemInfo row;
        if (!m_db->GetFileItem(row, oldId)) {
            Log().error("  获取文件%s信息失败", LoggedName(U8(path)).c_str());
            return true;
        }
        const std::string oldName = row.name;
        const uint32_t oldParent = row.parentId;
        row.name = U8(NameOf(target));
        row.parentId = parent;  // a move names the new folder
        if (!m_router || !m_router->ReqFileItem(row, 1, 0)) return false;
        // Deleted, or moved elsewhere, by another client meanwhile: it never reaches the new
        // path, and that change of its own reaches this folder.
        bool lost = false;
        if (!WaitFor([&] {
                if (FileIdOf(target) != 0) return true;
                tagCloudItemInfo now;
                if (!m_db->GetFileItem(now, oldId) || now.state == 0) return lost = true;
                const bool atOld = now.name == oldName && now.parentId == oldParent;
                const bool atNew = now.name == row.name && now.parentId == row.parentId;
                return lost = !atOld && !atNew;
            })) {
            return false;
        }
        if (lost) {
            // The file renamed here is then one of its own.
            Log().notice("  %s的网盘文件已删除或移走，作为新文件上传", LoggedName(U8(target)).c_str());
            AddFileOperation(Op(target, 6));
            return true;
        }
        Log().notice("%s 重命名文件成功", LoggedName(U8(target)).c_str());
        if (m_icons) m_icons->MarkDone(target);
        return true;
    }
    // 5 and 6: what is there now goes up, unless it is what was synchronised.
    const tagLocalStat st = StatLocal(U8(path));
    if (!st.regular || st.link) return true;
    if (m_echo && m_echo(5, U8(path), {})) {
        if (m_icons) m_icons->MarkDone(path);
        return true;
    }
    const uint32_t id = FileIdOf(path);
    if (op.code == 5 && id == 0) Log().error("  上传并覆盖文件时因父ID为0所以当作新文件上传");
    if (!UploadFile(path, parent, id)) return false;
    Log().notice(op.code == 5 || id != 0 ? "%s 上传并覆盖文件成功" : "%s 上传新文件成功", LoggedName(U8(path)).c_str());
    return true;
}
