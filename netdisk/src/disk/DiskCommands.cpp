// The user commands of the own disk: uploads of files and folders, new folders, renames,
// deletes, restores, the clipboard, save-as and the synchronised folders. A command checks
// what it can locally and sends the request; the reply comes back as a data event.
#include <QMetaObject>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzcloud/DiskCtrl.h"
#include "qzcloud/DiskPath.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"
#include "service/CloudLog.h"

using QZ_Base::UnicodeToUtf8;
using QZ_Base::Utf8ToUnicode;
namespace fs = std::filesystem;

namespace {

CAppLog& Log() { return CloudLog(); }

// In m_currentFolder this means that no folder is open: uploads and new folders then go to folder
// 0, while Paste refuses. Given as parentId to CreateDiskFolder, it asks for the current folder.
constexpr uint32_t kNoFolder = 0xFFFFFFFFu;
constexpr const char16_t* kAppCaption = u"QZ";
constexpr const char16_t* kNoSpace = u"您的云盘空间不足，请清理一些无用数据或者增大云盘容量！";

// Without c the whole text comes back, so a bare "a.txt" is its own last part, as it is for
// "/home/a.txt". A path ending in "/" gives an empty name, which is why FolderUpload trims first.
std::u16string AfterLast(const std::u16string& text, char16_t c) {
    const size_t at = text.rfind(c);
    return at == std::u16string::npos ? text : text.substr(at + 1);
}

// The text after the last "." of a name; empty without one.
std::u16string Extension(const std::u16string& name) {
    // Only the last dot counts: "a.tar.gz" gives "gz", and ".profile" gives "profile". A name
    // ending in a dot gives an empty text, like one without a dot.
    const size_t at = name.rfind(u'.');
    return at == std::u16string::npos ? std::u16string() : name.substr(at + 1);
}

bool EqualsNoCase(const std::u16string& a, const std::u16string& b) {
    return QString::fromStdU16String(a).compare(QString::fromStdU16String(b), Qt::CaseInsensitive) == 0;
}

std::u16string Format(const char16_t* format, uint64_t value) {
    return QString::fromStdU16String(format).arg(value).toStdU16String();
}

fs::path PathOf(const std::u16string& p) { return fs::path(UnicodeToUtf8(p)); }

// Entries of one folder, sorted by name; symbolic links are left out, so a walk never
// leaves the folder it was given nor loops.
void ListFolder(const std::u16string& path, std::vector<std::u16string>& files, std::vector<std::u16string>& dirs) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // The error_code forms keep a filesystem error from throwing: a folder that cannot be opened
    // yields no entries, and an error part way ends the loop with the entries read so far.
    for (fs::directory_iterator it(PathOf(path), ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const auto& e : entries) {
        std::error_code sec;
        // symlink_status looks at the link itself; status would follow it and report the kind of
        // its target, and the link test below would never hold.
        const auto st = e.symlink_status(sec);
        if (sec || fs::is_symlink(st)) continue;
        const std::u16string full = Utf8ToUnicode(e.path().string());
        // Sockets, pipes and devices match neither test and are dropped.
        if (fs::is_directory(st))
            dirs.push_back(full);
        else if (fs::is_regular_file(st))
            files.push_back(full);
    }
}

}  // namespace

int CDiskCtrl::Ask(const std::u16string& text, int buttons, const std::u16string& caption) {
    // Without a prompt the answer is cancel, so callers that compare with kIdYes or kIdRetry take
    // their refusing branch.
    return m_prompt ? m_prompt->MessageBox(text, caption, buttons) : IDiskPrompt::kIdCancel;
}

// ---- folders and items ----

void CDiskCtrl::FillFolderTree(uint32_t folderId, intptr_t treeItem) {
    // The root is in the set from the start, so a folder whose parents lead back to it is logged
    // and skipped instead of recursing without end.
    std::set<uint32_t> seen{folderId};
    std::function<void(uint32_t, intptr_t)> fill = [&](uint32_t id, intptr_t item) {
        std::vector<tagCloudItemInfo> subs;
        m_items.GetSubFolderInfos(id, subs);
        for (const auto& f : subs) {
            if (!seen.insert(f.id).second) {
                Log().error("FillFolderTree parent cycle at %u", f.id);
                continue;
            }
            // The item returned for a folder is the one its own subfolders hang under, so a parent
            // has to be inserted before its children.
            fill(f.id, m_view->InsertFolderItem(item, Utf8ToUnicode(f.name), f.id));
        }
    };
    fill(folderId, treeItem);
}

void CDiskCtrl::OpenFolderItem(int index) {
    tagCloudItemInfo info;
    if (m_items.GetInfoByIndex(index, info) && info.folder) m_view->SelectFolder(info.id);
}

bool CDiskCtrl::SaveItemAs(const std::u16string& name, int index) {
    tagCloudItemInfo info;
    if (!m_items.GetInfoByIndex(index, info) || info.folder) return false;
    return SaveAs(name, info.id);
}

bool CDiskCtrl::SaveVersionAs(const std::u16string& name, uint32_t fileId) { return SaveAs(name, fileId); }

bool CDiskCtrl::SaveAs(const std::u16string& name, uint32_t fileId) {
    if (!m_prompt) return false;
    const std::u16string ext = Extension(name);
    // Label and pattern alternate between "|" and "||" ends the list. For "txt" the first filter
    // is "txt Files (*.txt)" with "*.txt", and All Files comes second.
    const std::u16string filter = ext.empty() ? std::u16string(u"All Files (*.*)|*.*||")
                                              : ext + u" Files (*." + ext + u")|*." + ext + u"|All Files (*.*)|*.*||";
    int chosen = 0;
    std::u16string path = m_prompt->SaveFileDialog(name, filter, chosen);
    if (path.empty()) return false;
    if (!ext.empty()) {
        const std::u16string got = Extension(AfterLast(path, u'/'));
        // chosen == 1 is taken as the extension's own filter. Saving "a.txt", a typed "b" becomes
        // "b.txt" under either filter; "b.doc" becomes "b.doc.txt" under the first but stays under
        // All Files; "b.TXT" stays as typed.
        if (got.empty() || (!EqualsNoCase(got, ext) && chosen == 1)) path += u"." + ext;
    }
    tagCloudDownloadInfo d;
    d.id = fileId;
    d.path = UnicodeToUtf8(path);
    d.name = UnicodeToUtf8(AfterLast(path, u'/'));
    return m_trans.CreateDownloadDiskFile(d) == 1;
}

// ---- uploads ----

bool CDiskCtrl::UploadFile(const std::u16string& path, bool ask, uint32_t folderId) {
    // Folder 0 asks for the current folder; when none is open it remains 0, the root.
    if (folderId == 0) folderId = m_currentFolder == kNoFolder ? 0 : m_currentFolder;
    const std::u16string name = AfterLast(path, u'/');
    uint64_t size = 0;
    // Repeats until the length can be read or the user gives up. With ask false the first failure
    // ends it, so a queued folder file never waits on a message box.
    while (!GetFileLength(path, size)) {
        if (!ask || Ask(u"读取文件失败，请确认文件是否存在或者文件正在被使用", IDiskPrompt::kRetryCancel) !=
                        IDiskPrompt::kIdRetry)
            return false;
    }
    if (size == 0) {
        if (ask) Message(u"不能上传 0 KB大小的文件");
        return false;
    }
    // The wire carries 32-bit sizes: such a file would go out cut.
    if (size >= QZCloudFileTrans::kMaxUpload) {
        Log().error("upload refused, 4 GiB or more: %s", LoggedName(UnicodeToUtf8(path)).c_str());
        if (ask) Message(u"上传失败");
        return false;
    }
    // A queued folder file skips these two tests: FolderUpload has measured the whole folder
    // against both limits, and UploadNextQueued checks the file limit again.
    if (ask) {
        if (size > m_fileLimit) {
            // The limit is shown in units of 1048576 bytes, rounded down: 104857600 reads as 100M.
            const std::u16string text = Format(u"单个文件大小不能超过%1M", m_fileLimit / 1048576);
            Message(text.c_str());
            return false;
        }
        if (size > m_freeSpace) {
            Message(kNoSpace);
            return false;
        }
    }
    tagCloudAddFileInfo info;
    info.name = UnicodeToUtf8(name);
    info.addFileName = info.name;
    info.path = UnicodeToUtf8(path);
    info.size = size;
    info.parentId = folderId;
    info.id = 0;
    uint32_t existing = 0;
    if (m_db && m_db->FindFileInFolder(info.name, folderId, existing)) {
        if (ask && Ask(u"该文件已经存在，是否覆盖", IDiskPrompt::kYesNo) != IDiskPrompt::kIdYes) return false;
        // id stays 0 for a name the folder does not have yet; otherwise the request names the
        // existing file. With ask false this happens without a question.
        info.id = existing;
        int index = 0;
        // Rows belong to the folder on display, so a row is removed only when the upload goes
        // there.
        if (folderId == m_currentFolder && m_items.GetIndexByID(existing, 0, index)) m_view->RemoveRowByIndex(index);
    }
    return m_router && m_router->ReqAddFile(info);
}

bool CDiskCtrl::StartUploadFolder(const std::u16string& path) {
    // Read here and not on the thread, so that opening another folder meanwhile does not redirect
    // the upload.
    const uint32_t parent = m_currentFolder == kNoFolder ? 0 : m_currentFolder;
    // Counted before the thread exists, so there is no moment at which an upload has been started
    // but m_running does not show it.
    ++m_running;
    m_uploadThreads.emplace_back([this, path, parent] {
        FolderUpload(path, parent, true);
        --m_running;
    });
    return true;
}

bool CDiskCtrl::UploadNextQueued(uint32_t folderId) {
    std::u16string path;
    {
        // The lock covers the queue alone and is released before UploadFile, so upload threads can
        // go on adding paths during a send.
        std::lock_guard<std::mutex> g(m_pendingLock);
        if (m_pending.empty()) return true;
        path = m_pending.front();
        m_pending.pop_front();
    }
    // The folder was measured as a whole; a file that grew past the limit since is left out.
    uint64_t size = 0;
    if (GetFileLength(path, size) && size > m_fileLimit) {
        Log().error("upload folder file over the limit, skipped: %s", LoggedName(UnicodeToUtf8(path)).c_str());
        return true;
    }
    UploadFile(path, false, folderId);
    return true;
}

size_t CDiskCtrl::PendingUploads() {
    std::lock_guard<std::mutex> g(m_pendingLock);
    return m_pending.size();
}

uint64_t CDiskCtrl::GetLocalFolderSize(const std::u16string& path, uint64_t& largest) {
    uint64_t total = 0;
    std::vector<std::u16string> files, dirs;
    ListFolder(path, files, dirs);
    // largest is only ever raised, so the first caller must set it to 0. With files of 3 and 5
    // bytes and a subfolder holding one of 10, the result is 18 and largest is 10. A file whose
    // length cannot be read counts as nothing.
    for (const auto& f : files) {
        uint64_t n = 0;
        if (!GetFileLength(f, n)) continue;
        total += n;
        largest = std::max(largest, n);
    }
    for (const auto& d : dirs) total += GetLocalFolderSize(d, largest);
    return total;
}

bool CDiskCtrl::Stopping() {
    std::unique_lock<std::mutex> g(m_stopLock);
    // Waits up to one m_pace before it answers false, so a loop that asks here is also slowed by
    // it. A stop ends the wait at once with true.
    return m_stopWake.wait_for(g, m_pace, [this] { return m_stop.load(); });
}

void CDiskCtrl::Pause(int steps) {
    std::unique_lock<std::mutex> g(m_stopLock);
    // Returns early on a stop but does not say so; the loops that pause ask Stopping on their next
    // round.
    m_stopWake.wait_for(g, m_pace * steps, [this] { return m_stop.load(); });
}

std::optional<int> CDiskCtrl::OnUi(std::function<int()> step) {
    // On the UI thread a queued step could not run while this call waited for it, so it is run
    // directly.
    if (OnUiThread()) return step();
    struct Call {
        std::mutex lock;
        std::condition_variable done;
        std::optional<int> result;
    };
    // Shared between the waiter and the queued step: when a stop makes the waiter leave first, the
    // step still has a valid lock and result to write to.
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        this,
        [call, step] {
            // Run before the lock is taken. A message box may stay open for long, and the waiter
            // needs the lock back after each m_pace to look at m_stop.
            const int r = step();
            std::lock_guard<std::mutex> g(call->lock);
            call->result = r;
            call->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> g(call->lock);
    while (!call->result) {
        // A stop wakes m_stopWake and not call->done, hence the timed wait. If StopThreads is
        // joining this thread from the UI thread, the queued step cannot run, and without this
        // exit both would wait for each other. nullopt therefore means stopped, not answered.
        if (m_stop) return std::nullopt;
        call->done.wait_for(g, m_pace);
    }
    return call->result;
}

// Runs on a folder-upload thread. Questions and requests go to the UI thread.
void CDiskCtrl::FolderUpload(const std::u16string& path, uint32_t parentId, bool top) {
    // Only the top call measures: its total already includes the subfolders, and the limits are
    // judged before any folder is created.
    if (top) {
        uint64_t largest = 0;
        const uint64_t total = GetLocalFolderSize(path, largest);
        if (largest > m_fileLimit) {
            Log().debug("upload folder maxfile size=%llu", static_cast<unsigned long long>(largest));
            const std::u16string text = Format(u"文件夹中有单个文件大小超过%1M限制", m_fileLimit / 1048576);
            // The comma expression supplies the int that OnUi expects from a step. text is
            // captured by value because the step may still be queued after a stop has ended this
            // function.
            OnUi([this, text] { return (Message(text.c_str()), 0); });
            return;
        }
        if (total > m_freeSpace) {
            OnUi([this] { return (Message(kNoSpace), 0); });
            return;
        }
    }
    // "/home/photos/" has to give the name "photos" and not an empty one; a lone "/" is kept.
    std::u16string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == u'/') trimmed.pop_back();
    const std::u16string name = AfterLast(trimmed, u'/');
    const std::string name8 = UnicodeToUtf8(name);
    uint32_t folderId = 0;
    bool existing = false;
    // Only the top folder is asked about. For a subfolder that is already there, CreateDiskFolder
    // returns false and the loop below finds its id at once.
    if (top && m_db && m_db->FindFolderInParent(name8, parentId, folderId, true)) {
        auto answer = OnUi([this] { return Ask(u"该文件夹已经存在，是否覆盖？", IDiskPrompt::kYesNo); });
        if (!answer || *answer != IDiskPrompt::kIdYes) return;
        existing = true;
    }
    if (!existing) {
        // This tests whether the step ran, not what CreateDiskFolder returned: only a stop leaves
        // here, while a false result still goes on to look for the id.
        if (!OnUi([this, name, parentId] { return int(CreateDiskFolder(name, parentId, false)); })) return;
        // The server's reply brings the id; without it within about 30 s the folder is given up.
        int rounds = 0;
        while (!m_db || !m_db->FindFolderInParent(name8, parentId, folderId, true)) {
            if (Stopping()) return;
            // A round lasts about six m_pace, one in Stopping and five in Pause, so the whole wait
            // grows with m_pace.
            if (++rounds > kFolderIdRounds) {
                Log().error("upload folder: no id for %s", LoggedName(name8).c_str());
                return;
            }
            Pause(5);
        }
    }
    std::vector<std::u16string> files, dirs;
    ListFolder(trimmed, files, dirs);
    for (const auto& f : files) {
        if (Stopping()) {
            Log().notice("upload folder file");
            return;
        }
        {
            // The path is queued before the call is posted, so the UI step finds it there.
            std::lock_guard<std::mutex> g(m_pendingLock);
            m_pending.push_back(f);
        }
        // The view is offered the work first; UploadNextQueued runs here only when PostUploadNext
        // returns false. Both run on the UI thread.
        QMetaObject::invokeMethod(
            this, [this, folderId] { m_view->PostUploadNext(folderId) || UploadNextQueued(folderId); },
            Qt::QueuedConnection);
        Pause(1);
    }
    for (const auto& d : dirs) {
        if (Stopping()) {
            Log().notice("upload folder folder");
            return;
        }
        // Subfolders follow this folder's files, and folderId is known by now, so each can be
        // created under its parent. Passing false skips the measuring and the overwrite question.
        FolderUpload(d, folderId, false);
        Pause(5);
    }
}

// ---- folders ----

bool CDiskCtrl::CreateDiskFolder(const std::u16string& name, uint32_t parentId, bool show) {
    if (!m_db || !m_router) return false;
    if (parentId == kNoFolder) parentId = m_currentFolder == kNoFolder ? 0 : m_currentFolder;
    const std::string name8 = UnicodeToUtf8(name);
    if (!CQZCloudDB::IsPlainName(name8)) return false;
    uint32_t id = 0;
    if (m_db->FindFolderInParent(name8, parentId, id, true)) return false;
    // A folder found only with the last argument false is requested again under its existing id,
    // with the same 1 that RestoreFolder sends, so no second folder of that name is created.
    if (m_db->FindFolderInParent(name8, parentId, id, false)) {
        tagCloudItemInfo folder;
        if (!m_db->GetFolderItem(folder, id)) return false;
        folder.name = name8;
        return m_router->ReqDocumentItem(folder, 1, 0, show ? 1 : 0);
    }
    return m_router->ReqNewDocument(name, parentId, 0, show ? 1 : 0);
}

void CDiskCtrl::NewFolder() {
    if (!m_db) return;
    const uint32_t parent = m_currentFolder == kNoFolder ? 0 : m_currentFolder;
    std::u16string name = kNewFolderName;
    uint32_t id = 0;
    // The bare name is tried first, then numbers from 1: with the bare name and the one ending in
    // 1 both taken, the new folder ends in 2.
    for (int n = 1; m_db->FindFolderInParent(UnicodeToUtf8(name), parent, id, true); ++n)
        name = std::u16string(kNewFolderName) + QString::number(n).toStdU16String();
    CreateDiskFolder(name, parent, true);
}

bool CDiskCtrl::RenameItem(int index, const std::string& name) {
    tagCloudItemInfo info;
    if (!m_db || !m_router || !m_items.GetInfoByIndex(index, info)) return false;
    if (info.folder) return RenameFolder(info.id, name);
    if (!CQZCloudDB::IsPlainName(name)) return false;
    uint32_t id = 0;
    if (m_db->FindFileInFolder(name, info.parentId, id)) {
        Ask(u"此文件已经存在", IDiskPrompt::kOk, kAppCaption);
        return false;
    }
    // Only this local copy is renamed. Neither m_items nor the database is written here, so a
    // request that fails leaves nothing to undo.
    info.name = name;
    return m_router->ReqFileItem(info, 1, 0);
}

bool CDiskCtrl::RenameFolder(uint32_t folderId, const std::string& name) {
    tagCloudItemInfo folder;
    if (!m_db || !m_router || !CQZCloudDB::IsPlainName(name) || !m_db->GetFolderItem(folder, folderId)) return false;
    uint32_t id = 0;
    if (m_db->FindFolderInParent(name, folder.parentId, id, true)) {
        Ask(u"此文件夹已经存在", IDiskPrompt::kOk, kAppCaption);
        return false;
    }
    folder.name = name;
    return m_router->ReqDocumentItem(folder, 1, 0, 0);
}

bool CDiskCtrl::DeleteItem(int index) {
    tagCloudItemInfo info;
    if (!m_db || !m_router || !m_items.GetInfoByIndex(index, info)) return false;
    if (info.folder) {
        if (Ask(u"您确认删除此文件夹及文件夹下所有文件？", IDiskPrompt::kYesNo) != IDiskPrompt::kIdYes) return false;
        // The local mark goes on the top folder alone, while DeleteFolder sends requests for the
        // whole tree below it.
        m_db->SetFolderDeleteFlag(info.id, 1);
        DeleteFolder(info.id);
        return true;
    }
    m_db->SetFileDeleteFlag(info.id, 1);
    m_router->ReqFileItem(info, 0, 0);
    return true;
}

void CDiskCtrl::DeleteFolder(uint32_t folderId) {
    std::vector<uint32_t> seen;
    DeleteFolderTree(folderId, seen);
}

void CDiskCtrl::DeleteFolderTree(uint32_t folderId, std::vector<uint32_t>& seen) {
    if (!m_db || !m_router) return;
    // Bad parent links could lead back to a folder already visited; without this test the
    // recursion would not end.
    if (std::find(seen.begin(), seen.end(), folderId) != seen.end()) {
        Log().error("DeleteFolder parent cycle at %u", folderId);
        return;
    }
    seen.push_back(folderId);
    // The content goes before its folder. For A with file x and subfolder B holding y, the
    // requests are x, y, B, A.
    std::vector<tagCloudItemInfo> files, subs;
    m_db->GetFolderFiles(folderId, files);
    for (const auto& f : files) m_router->ReqFileItem(f, 0, 0);
    m_db->GetSubFolders(subs, folderId);
    for (const auto& s : subs) DeleteFolderTree(s.id, seen);
    tagCloudItemInfo folder;
    if (m_db->GetFolderItem(folder, folderId)) m_router->ReqDocumentItem(folder, 0, 0, 0);
}

void CDiskCtrl::RestoreFile(uint32_t fileId) {
    if (!m_db || !m_router) return;
    std::vector<tagCloudItemInfo> chain;
    m_db->GetRecycledFileFolders(chain, fileId);
    tagCloudItemInfo recycled, file;
    if (!m_db->GetRecycledFile(recycled, fileId)) {
        Log().error("ReCoverDeleteFile Failed! Cannot");
        return;
    }
    // The record naming it as base when there is one; a file without later versions is
    // restored as itself (the recycle bin drops its mark either way).
    if (!m_db->GetFileVersion(file, fileId)) file = recycled;
    // Folders in state 0 are asked back before the file, so its place is requested first; those in
    // another state need no request.
    for (const auto& f : chain)
        if (f.state == 0) m_router->ReqDocumentItem(f, 1, 0, 0);
    m_router->ReqFileItem(file, 1, 0);
}

void CDiskCtrl::RestoreFolder(uint32_t folderId) {
    if (!m_db || !m_router) return;
    std::vector<tagCloudItemInfo> chain, files, folders;
    tagCloudItemInfo self;
    if (!m_db->GetFolderItemEx(self, folderId)) return;
    // The chain starts at the parent, so the folder itself is handled apart from it below.
    m_db->GetFolderChain(chain, self.parentId);
    m_db->CollectFolderTree(files, folders, folderId);
    // Files for which HasFileVersions is true get neither a request nor a cleared mark here.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [this](const tagCloudItemInfo& f) { return m_db->HasFileVersions(f.id); }),
                files.end());
    auto restore = [this](const tagCloudItemInfo& f) {
        m_router->ReqDocumentItem(f, 1, 0, 0);
        if (f.id) m_db->SetFolderDeleteFlag(f.id, 0);
    };
    // Requests run from the outside in: the parents, the folder, its subfolders, then the files.
    // State 0 is tested for the parents and the folder only; what lies below is restored whatever
    // its state.
    for (const auto& f : chain)
        if (f.state == 0) restore(f);
    if (self.state == 0) restore(self);
    // The collected tree may hold the folder itself, which has been dealt with above.
    for (const auto& f : folders)
        if (f.id != folderId) restore(f);
    for (const auto& f : files) {
        m_router->ReqFileItem(f, 1, 0);
        m_db->SetFileDeleteFlag(f.id, 0);
    }
}

// ---- clipboard ----

bool CDiskCtrl::Paste() {
    uint32_t source = 0, id = 0;
    int code = 0;
    if (!m_db || !m_router || !ReadClipboard(source, id, code)) return false;
    // A cut is pasted once.
    if (code >= 2) m_view->ClearClipboard(kClipboardFormat);
    if (m_currentFolder == kNoFolder || source == m_currentFolder) return false;
    // The low bit of code tells a folder from a file, and 2 or more marks a cut: 0 copies a file,
    // 1 copies a folder, 2 moves a file, 3 moves a folder.
    const bool folder = code & 1;
    tagCloudItemInfo item;
    if (folder ? !m_db->GetFolderItem(item, id) : !m_db->GetFileItem(item, id)) return false;
    uint32_t other = 0;
    if (folder ? m_db->FindFolderInParent(item.name, m_currentFolder, other, true)
               : m_db->FindFileInFolder(item.name, m_currentFolder, other)) {
        Log().error(folder ? "存在同名文件夹在文件夹下" : "存在同名文件在文件夹下");
        Message(folder ? u"该文件夹下已存在同名文件夹!" : u"该文件夹下已存在同名文件!");
        return false;
    }
    // With B inside A, moving A into B would make each the other's ancestor and cut both off from
    // the root.
    if (folder && m_db->IsFolderUnder(m_currentFolder, id, true)) {
        Message(u"请求无效");
        return false;
    }
    // Name and id stay as they are; only the parent changes, and the copy flag tells the router
    // whether this is a copy or a move.
    item.parentId = m_currentFolder;
    const uint8_t copy = code < 2 ? 1 : 0;
    return folder ? m_router->ReqDocumentItem(item, 1, copy, 0) : m_router->ReqFileItem(item, 1, copy);
}

// ---- synchronised folders ----

void CDiskCtrl::SetSyncFolder(uint32_t folderId, const std::u16string& localParent) {
    tagCloudItemInfo folder;
    if (!m_db || !m_router || !m_db->GetFolderItem(folder, folderId)) return;
    folder.folderType = 1;
    // path holds the local parent, not the folder's own place: ManageSyncFolders joins "/home/u"
    // and a folder named "Docs" to "/home/u/Docs".
    folder.path = UnicodeToUtf8(localParent);
    m_router->ReqDocumentItem(folder, 1, 0, 0);
}

void CDiskCtrl::CancelSyncFolder(uint32_t folderId) {
    tagCloudItemInfo folder;
    if (!m_db || !m_router || !m_db->GetFolderItem(folder, folderId)) return;
    folder.folderType = 0;
    m_router->ReqDocumentItem(folder, 1, 0, 0);
}

void CDiskCtrl::ClearSyncPaths(const tagCloudItemInfo& folder) {
    // Starting from 0, the root, would clear the local paths of the whole disk.
    if (folder.id == 0 || !m_db) return;
    std::set<uint32_t> seen;
    std::function<void(uint32_t)> clear = [&](uint32_t id) {
        // Each folder is cleared once, which also ends the walk when parent links form a loop.
        if (!seen.insert(id).second) return;
        m_db->SetFolderFilesPath(id, u"");
        std::vector<tagCloudItemInfo> subs;
        m_db->GetChildFoldersEx(subs, id);
        for (const auto& s : subs) clear(s.id);
    };
    clear(folder.id);
}

void CDiskCtrl::ManageSyncFolders() {
    if (!m_db || !m_prompt) return;
    std::vector<tagCloudItemInfo> before;
    m_db->GetChildFolders(before, 0);
    // The dialog edits this copy, and before keeps the old paths for the comparison.
    std::vector<tagCloudItemInfo> after = before;
    if (!m_prompt->SyncFolderDialog(after)) return;
    bool changed = false;
    for (const auto& f : after) {
        if (!f.path.empty() && CQZCloudDB::IsPlainName(f.name)) {
            CSyncPath local;
            local.SetLocal(Utf8ToUnicode(f.path) + u"/" + Utf8ToUnicode(f.name));
            local.Refresh();
            if (!local.Exists()) CreateFolder(local.GetLocal());
        }
        // Matched by id, so the order in which the dialog leaves the list does not matter.
        for (const auto& b : before)
            if (b.id == f.id && b.path != f.path) changed = true;
    }
    if (!changed) return;
    // The order counts: log out first, then store all the paths, then start again, so that the new
    // pass reads the complete set.
    if (m_sync) m_sync->OnLogout();
    for (const auto& f : after) {
        m_db->SetFolderPath(f.id, Utf8ToUnicode(f.path));
        m_view->RefreshFolderImage(f.id);
    }
    // No new start while an update is unfinished or a synchronisation is still running.
    if (m_sync && m_sync->UpdateFinished() && !m_sync->Running()) {
        Log().debug("CFileSyncApp On login");
        m_sync->SetFlags(true, true);
        m_sync->StartSynThread();
    }
}

void CDiskCtrl::CheckSyncReminder() {
    if (!m_db || !m_prompt) return;
    std::vector<tagCloudItemInfo> synced;
    m_db->GetChildFolders(synced, 0);
    // Goes on only when at least one folder has no local path; with no folders at all, none_of is
    // true and the check ends here too.
    if (std::none_of(synced.begin(), synced.end(), [](const tagCloudItemInfo& f) { return f.path.empty(); })) return;
    uint32_t never = 0;
    m_db->GetSyncTime(never, 5);
    // never holds the time just read, whatever its name suggests: any value but 0 ends the check
    // without a reminder.
    if (never != 0) return;
    if (m_prompt->SyncReminder()) ManageSyncFolders();
}

void CDiskCtrl::StopThreads() {
    {
        // Set under the lock, so that a thread between testing m_stop and going to sleep cannot
        // miss the wake that follows.
        std::lock_guard<std::mutex> g(m_stopLock);
        m_stop = true;
    }
    m_stopWake.notify_all();
    // The lock must be free during the joins, because Stopping and Pause take it on their way out.
    for (auto& t : m_uploadThreads)
        if (t.joinable()) t.join();
    m_uploadThreads.clear();
    {
        // Cleared only after the last join: any earlier, a thread still at work could read false
        // and carry on. From here on StartUploadFolder can be used again.
        std::lock_guard<std::mutex> g(m_stopLock);
        m_stop = false;
    }
}
