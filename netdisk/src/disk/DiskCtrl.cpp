/*
 * Connects the cloud disk's database, message router and transfer manager to the view.
 * Notifications enter through OnDataEvent and OnTransEvent, which copy what they need into an
 * Event and pass it to HandleData or HandleTrans on the UI thread. These handlers keep the item
 * table m_items, the transfer records and the view's rows in step. Init loads the table and
 * registers the listeners, and the destructor removes them again after StopThreads. Other methods
 * fill the folder, recycle bin and search lists, check a local copy before it is opened, and carry
 * items through the clipboard as text.
 */
#include "qzcloud/DiskCtrl.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "qzbase/CmdPacket.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzcloud/DiskPath.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"
#include "qzcloud/SearchPattern.h"
#include "service/CloudLog.h"

using QZ_Base::UnicodeToUtf8;
using QZ_Base::Utf8ToUnicode;

namespace {
CAppLog& Log() { return CloudLog(); }
// A path without a slash comes back whole, and one that ends in a slash gives an empty name:
// "a/b.txt" gives "b.txt".
std::string NameAfterSlash(const std::string& path) {
    const size_t at = path.rfind('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}
}  // namespace

// An event copied out of its raiser's records, so it can travel to the UI thread.
struct CDiskCtrl::Event {
    int code = 0;
    // Tells whether the notification carried an item, since disk, item and record below exist by
    // value even when nothing was copied into them.
    bool hasItem = false;
    // Set when the item pointer itself had the value 1, which transfer codes 4 and 5 use as a
    // flag, not as an address.
    bool itemOne = false;
    // The meaning depends on the code: a transfer channel, a flag, a kind, or for data code 7 the
    // count.
    intptr_t extra = 0;
    tagCloudDiskInfo disk;
    tagCloudAddFileInfo item;
    tagFileTransItem record;
    std::string packetName;
    uint32_t packetChannel = 0;
};

// The thread that runs this constructor counts as the UI thread in every later OnUiThread test, so
// the controller has to be built there. Nothing is loaded and no listener is registered before
// Init.
CDiskCtrl::CDiskCtrl(QZCloudSeverMsgRouter* router, CQZCloudDB* db, QZCloudFileTrans::MakeManager make,
                     QZCloudFileTrans::FreeManager release)
    : m_router(router), m_db(db), m_items(db), m_trans(router, std::move(make), std::move(release)),
      m_uiThread(std::this_thread::get_id()) {}

// A token that tests false counts as not registered, so a missing database or router needs no
// removal.
CDiskCtrl::~CDiskCtrl() {
    StopThreads();
    if (m_db && m_dataToken) m_db->RemoveListener(m_dataToken);
    if (m_router && m_routerToken) m_router->TransList().Remove(m_routerToken);
    if (m_transToken) m_trans.Listeners().Remove(m_transToken);
}

// The tree is loaded before the listeners are added, so the first notification finds the table
// already filled. The result is that of InitFileTransManager.
bool CDiskCtrl::Init(uint32_t userId, const tagHostParamInfo* server) {
    m_items.LoadFolderTree(0);
    if (m_db) m_dataToken = m_db->AddListener(CDelegate<CDiskCtrl, tagCloudNotify>(this, &CDiskCtrl::OnDataEvent));
    m_transToken = m_trans.Listeners().Add(CDelegate<CDiskCtrl, tagCloudNotify>(this, &CDiskCtrl::OnTransEvent));
    if (m_router) {
        // Router events go straight to m_trans. This class hears of transfers only through
        // OnTransEvent.
        m_routerToken = m_router->TransList().Add(
            CDelegate<QZCloudFileTrans, tagCloudNotify>(&m_trans, &QZCloudFileTrans::OnRouterEvent));
        return m_trans.InitFileTransManager(m_router->ReceiveFolder(), m_router->DownloadFolder(), server, userId);
    }
    // Without a router there are no receive and download folders to ask for, so empty ones are
    // passed.
    return m_trans.InitFileTransManager(u"", u"", server, userId);
}

// Called from another thread, it queues itself and returns, so the rest runs on the UI thread. The
// transfer manager is set up again on the first sign-in or when the user id changes. Signing in
// again as the same user, or with id 0, only refreshes.
void CDiskCtrl::OnSignIn(uint32_t userId) {
    if (!OnUiThread()) {
        QMetaObject::invokeMethod(this, [this, userId] { OnSignIn(userId); }, Qt::QueuedConnection);
        return;
    }
    if (userId != 0 && (!m_signedIn || userId != m_trans.UserId())) {
        if (m_router)
            m_trans.InitFileTransManager(m_router->ReceiveFolder(), m_router->DownloadFolder(),
                                         &m_router->ServerRecord(), userId);
        m_signedIn = true;
    }
    RefreshFromServer();
}

bool CDiskCtrl::OnUiThread() const { return std::this_thread::get_id() == m_uiThread; }

void CDiskCtrl::Message(const char16_t* text) {
    // Without a prompt the text is dropped, so callers need not test m_prompt.
    if (m_prompt) m_prompt->MessageBox(text, kCaption, IDiskPrompt::kOk);
}

// ---- data events ----

bool CDiskCtrl::OnDataEvent(tagCloudNotify* n) {
    if (!n) return false;
    // This part runs on the raiser's thread, and n and its item are read only here. The handlers
    // later work on this copy alone.
    Event e;
    e.code = n->code;
    e.extra = n->extra;
    e.hasItem = n->item != nullptr;
    switch (n->code) {
        case 0:
            if (n->item) e.disk = *static_cast<const tagCloudDiskInfo*>(n->item);
            break;
        case 10:
            if (n->item) e.item = *static_cast<const tagCloudAddFileInfo*>(n->item);
            break;
        case 1: case 2: case 11: case 13:
            // These codes carry a plain tagCloudItemInfo, so only the base part of e.item may be
            // filled from the pointer.
            if (n->item) static_cast<tagCloudItemInfo&>(e.item) = *static_cast<const tagCloudItemInfo*>(n->item);
            break;
        case 7: case 12:
            // Code 7 passes a number in the item pointer. The pointer's value is taken and must
            // not be dereferenced.
            e.extra = n->code == 7 ? reinterpret_cast<intptr_t>(n->item) : n->extra;
            break;
        default:
            return true;
    }
    // The synchronisation sees a change before the row is written, on the writer's thread.
    if (n->code == 13) {
        // Code 13 ends here and never reaches HandleData, because waiting for the UI thread would
        // let the write go ahead first.
        if (e.hasItem && m_sync && InSyncFolder(e.item)) m_sync->OnServerItemChanged(e.item);
        return true;
    }
    if (OnUiThread())
        HandleData(e);
    else
        QMetaObject::invokeMethod(this, [this, e] { HandleData(e); }, Qt::QueuedConnection);
    return true;
}

// OnDataEvent brings each event to the UI thread before this runs, so the view and m_items can be
// changed here directly.
void CDiskCtrl::HandleData(const Event& e) {
    switch (e.code) {
        case 0: {
            if (!e.hasItem) return;
            m_view->ShowCapacity(e.disk);
            // maxSize and singleSize count units of 1048576 bytes while diskSize is in bytes.
            // Widening to 64 bits before the multiplication keeps large disks from wrapping: 5000
            // units give 5242880000 bytes, more than 32 bits can hold.
            const uint64_t cap = uint64_t(e.disk.maxSize) * 1048576ull;
            // A disk filled beyond its limit has 0 bytes free. The plain unsigned subtraction
            // would wrap to a huge number.
            m_freeSpace = cap > e.disk.diskSize ? cap - e.disk.diskSize : 0;
            m_fileLimit = uint64_t(e.disk.singleSize) * 1048576ull;
            break;
        }
        case 1:
            // For code 1, extra tells whether the folder is present and localTag carries the edit
            // flag. For code 11 the folder is taken as present and extra carries the edit flag.
            if (e.hasItem) FolderChange(e.item, e.extra != 0, e.item.localTag != 0);
            break;
        case 2:
            // Only the low byte of extra says whether the file is present, so 0x100 counts as
            // removed.
            if (e.hasItem) FileChange(e.item, (e.extra & 0xff) != 0);
            break;
        case 7:
            m_view->SetFinishedCount(static_cast<int>(e.extra));
            break;
        case 10: {
            if (!e.hasItem) return;
            tagCloudAddFileInfo item = e.item;
            uint64_t length = 0;
            // A length equal to kMaxUpload is already refused. A file whose length cannot be read
            // is not stopped here but goes on to CreateUploadDiskFile.
            if (GetFileLength(Utf8ToUnicode(item.path), length) && length >= QZCloudFileTrans::kMaxUpload) {
                Log().error("upload refused, 4 GiB or more: %s", LoggedName(item.path).c_str());
                Message(u"上传失败");
                return;
            }
            // The row is put up before the upload starts, so a failed start has to take it back.
            // The flag limits that to the case where a row was added, which is tagged with the
            // file id.
            const bool shown = item.parentId == m_currentFolder;
            if (shown)
                m_view->AddItemRow(Utf8ToUnicode(item.name), FormatFileSize(item.size), FormatTimeText(::time(nullptr)),
                                   item.id, true, false);
            if (!m_trans.CreateUploadDiskFile(item)) {
                // Nothing started: the busy row goes, and the user hears of it.
                Log().error("upload not started: %s", LoggedName(item.path).c_str());
                if (shown) m_view->RemoveUploadingRow(item.id);
                Message(u"上传失败");
            }
            break;
        }
        case 11:
            if (e.hasItem) FolderChange(e.item, true, e.extra != 0);
            break;
        case 12:
            // Only the end of the disk list (sync-time kind 0) makes the table complete.
            if (m_listComplete || e.extra != 0) return;
            // Set once and kept, so a later end of the list does not start the synchronisation
            // thread and the timer again.
            m_listComplete = true;
            Log().debug("CFileSyncApp OnUpdateDiskEnd");
            if (m_sync) {
                m_sync->StartSynThread();
                m_sync->SetFlags(true, true);
            }
            m_view->SetTimer(kReminderTimer, 2000);
            break;
        default:
            break;
    }
}

void CDiskCtrl::FolderChange(const tagCloudItemInfo& item, bool present, bool edit) {
    // The table is changed first, because the index it returns is the tag of the row shown in the
    // open folder. Index 0 means that a folder to be removed was not in the table, and then
    // nothing is shown. The tree entry is updated for any parent, the row only when the parent is
    // the open folder.
    tagCloudItemInfo folder = item;
    // The mark is forced because the table derives the kind from it, and files and folders are
    // looked up under separate keys.
    folder.folder = 1;
    const int index = m_items.UpdateItem(folder, present);
    if (!index) return;
    m_view->UpdateFolderItem(item.parentId, Utf8ToUnicode(item.name), item.id, present, item.folderType);
    if (item.parentId == m_currentFolder)
        m_view->UpdateFolderRow(Utf8ToUnicode(item.name), FormatTimeText(item.updateTime), index, present, edit);
}

void CDiskCtrl::FileChange(const tagCloudItemInfo& item, bool present) {
    // For a removal UpdateItem returns the index the row had, so the view can still be told which
    // one goes.
    const int index = m_items.UpdateItem(item, present);
    if (item.parentId == m_currentFolder)
        m_view->UpdateFileRow(Utf8ToUnicode(item.name), item.folder ? u"" : FormatFileSize(item.size),
                              FormatTimeText(item.updateTime), index, present);
}

// True when the item is a top-level folder of type 1 or lies at any depth below one. A file
// directly at the root belongs to no folder and gives false.
bool CDiskCtrl::InSyncFolder(const tagCloudItemInfo& item) {
    if (item.parentId == 0) {
        if (!item.folder) return false;
        if (item.folderType == 1) return true;
        tagCloudItemInfo stored;
        // The stored row is asked as well, so a notification without the folder type is still
        // recognised by what the database holds.
        return m_db && m_db->GetFolderItem(stored, item.id) && stored.folderType == 1;
    }
    int index = 0;
    tagCloudItemInfo parent;
    // The parent may itself be nested, so GetIndexRootFolderInfo climbs to the top and leaves that
    // folder in parent. With 30 inside 20 inside 10 at the root, an item in 30 is judged by the
    // type of 10.
    if (!m_items.GetIndexByID(item.parentId, 1, index) || !m_items.GetInfoByIndex(index, parent) ||
        !m_items.GetIndexRootFolderInfo(parent)) {
        Log().error("IsInSynFolder GetIndexByID error parentid=%u", item.parentId);
        return false;
    }
    return parent.folderType == 1;
}

// ---- transfer events ----

bool CDiskCtrl::OnTransEvent(tagCloudNotify* n) {
    if (!n) return false;
    Event e;
    e.code = n->code;
    e.extra = n->extra;
    e.hasItem = n->item != nullptr;
    // The pointer is only compared here. HandleTrans shows a failure message when it is 1.
    e.itemOne = reinterpret_cast<intptr_t>(n->item) == 1;
    switch (n->code) {
        case 0:
            // For code 0 extra is a packet pointer. Its two attributes are taken out now, as the
            // handler gets only the Event.
            if (auto* p = reinterpret_cast<const CCmdPacket*>(n->extra)) {
                e.packetName = p->GetAttrib("filename");
                e.packetChannel = p->GetAttribUL("localfileid");
            }
            break;
        case 1: case 6:
            if (n->item) e.record = *static_cast<const tagFileTransItem*>(n->item);
            break;
        case 4: case 5:
            // Which file it was is asked now: by the time the UI hears of it the channel is gone.
            if (auto run = m_trans.FindTransChannel(uint32_t(n->extra)))
                e.record.fileId = run->fileId;
            else if (auto up = m_trans.GetUploadItem(uint32_t(n->extra)))
                e.record.fileId = up->id;
            break;
        default:
            return true;
    }
    // The file manager's reports may come from its threads; rows and messages wait for the UI.
    if (OnUiThread())
        HandleTrans(e);
    else
        QMetaObject::invokeMethod(this, [this, e] { HandleTrans(e); }, Qt::QueuedConnection);
    return true;
}

void CDiskCtrl::HandleTrans(const Event& e) {
    // Holds a channel for codes 1, 4, 5 and 6. For code 0 extra was a pointer, and the channel
    // comes from the packet instead.
    const uint32_t channel = static_cast<uint32_t>(e.extra);
    switch (e.code) {
        case 0:
            m_view->AddUploadRow(Utf8ToUnicode(e.packetName), u"0%", e.packetChannel);
            break;
        case 1:
            if (e.hasItem) m_view->AddDownloadRow(Utf8ToUnicode(NameAfterSlash(e.record.localPathName)), u"0%", channel);
            break;
        case 4:
        case 5: {
            // With a file id of 0 there is no uploading row to look for, and only the transfer row
            // is removed.
            if (e.record.fileId) m_view->RemoveUploadingRow(e.record.fileId);
            bool download = false;
            // RemoveTransferRow reports through download which direction the row had, so it has to
            // run before the message is chosen.
            m_view->RemoveTransferRow(channel, download);
            if (e.itemOne) Message(download ? u"下载失败" : u"上传失败");
            break;
        }
        case 6: {
            if (!e.hasItem) return;
            bool download = false;
            m_view->RemoveTransferRow(channel, download);
            // A finished download is recorded for later opening, while a finished upload only
            // loses its busy row here.
            if (download)
                RecordDownload(e.record);
            else
                m_view->RemoveUploadingRow(e.record.fileId);
            break;
        }
        default:
            break;
    }
}

// Saves a finished download so that OpenDiskFile can later check the local copy. The MD5 comes
// from the user's own file row, or else from the shared file. If neither has one, the row is still
// saved, but an empty digest fails the test in OpenDiskFile.
void CDiskCtrl::RecordDownload(const tagFileTransItem& record) {
    tagCloudTransInfo info;
    info.fileId = record.fileId;
    // The record splits the size into two 32-bit halves: sizeHigh 1 and size 5 give 4294967301
    // bytes.
    info.size = (uint64_t(record.sizeHigh) << 32) | record.size;
    info.name = NameAfterSlash(record.localPathName);
    info.localPath = record.localPathName;
    // OpenDiskFile accepts only rows with state 1.
    info.state = 1;
    tagCloudItemInfo item;
    if (m_db && m_db->GetFileItem(item, record.fileId) && !item.md5.empty())
        info.md5 = item.md5;
    else if (!m_db || !m_db->GetShareFileMD5(info.md5, record.fileId) || info.md5.empty())
        Log().error("filetran ok md5 not found fileid=%u", record.fileId);
    if (m_db) m_db->SaveTransItem(info);
    Log().debug("FILETRAN_OK InsertRwgl!");
    m_view->AddFinishedRow(Utf8ToUnicode(info.name), FormatFileSize(info.size), info.fileId);
}

// ---- views ----

void CDiskCtrl::RefreshFromServer() {
    if (m_router) {
        // Mode 0 asks for both the capacity and the disk list, mode 1 for the list alone. In mode
        // 2, which ShowRecycleBin sets, no request is sent.
        if (m_view->TreeViewMode() == 0) {
            m_router->ReqGetDiskInfo();
            m_router->ReqUpdateDisk();
            m_view->RefillFolderChildren();
        } else if (m_view->TreeViewMode() == 1) {
            m_router->ReqUpdateDisk();
        }
    }
    // Forced, because the folder is already the current one and ShowFolder would otherwise return
    // at once.
    ShowFolder(m_currentFolder, true);
}

// Rebuilds the list from m_items without asking the server.
void CDiskCtrl::ShowFolder(uint32_t folderId, bool force) {
    if (folderId == m_currentFolder && !force) return;
    m_view->EndSearchAndShowPanes();
    m_currentFolder = folderId;
    m_view->RefillFolderChildren();
    m_view->ClearItemList();
    std::vector<tagCloudItemInfo> files, folders;
    m_items.GetChildInfos(folderId, files, folders);
    // Folders go in before files. localTag holds the table index here, which is the number that
    // OpenItemFile and CopyItem take.
    for (const auto& f : folders)
        m_view->AddItemRow(Utf8ToUnicode(f.name), u"", FormatTimeText(f.updateTime), f.localTag, false, true);
    for (const auto& f : files)
        m_view->AddItemRow(Utf8ToUnicode(f.name), FormatFileSize(f.size), FormatTimeText(f.updateTime), f.localTag,
                           false, false);
}

void CDiskCtrl::ShowRecycleBin() {
    Log().debug("ShowRecDiskFile begin!");
    m_view->EndSearchAndShowPanes();
    m_view->ClearRecycleList();
    m_view->SetTreeViewMode(2);
    m_view->ShowRecycle();
    // Recycled items are read from the database and not from m_items, so their rows carry the item
    // id instead of a table index. Without a database the page stays empty.
    std::vector<tagCloudItemInfo> files, folders;
    if (m_db) {
        m_db->GetRecycledFiles(files);
        m_db->GetRecycledFolders(folders);
    }
    if (files.empty()) Log().debug("Recycle Filelist is Empty!");
    if (folders.empty()) Log().debug("Recycle Folderlist is Empty!");
    for (const auto& f : folders)
        m_view->AddRecycleRow(Utf8ToUnicode(f.name), u"", FormatTimeText(f.updateTime), f.id, true);
    for (const auto& f : files)
        m_view->AddRecycleRow(Utf8ToUnicode(f.name), FormatFileSize(f.size), FormatTimeText(f.updateTime), f.id, false);
    Log().debug("ShowRecDiskFile end!");
}

void CDiskCtrl::Search(const std::u16string& text) {
    // Empty text leaves search mode and keeps the old result list.
    if (text.empty()) {
        if (m_view->InSearchMode()) m_view->SetSearchMode(false);
        return;
    }
    const std::string pattern = MakeSearchPattern(text);
    const std::string typed = UnicodeToUtf8(text);
    std::vector<tagCloudItemInfo> folders, files;
    if (m_db) {
        m_db->SearchFolders(folders, pattern, 10);
        m_db->SearchFiles(files, pattern, 20);
    }
    // Names equal to the typed text move to the front and the rest keep their order: for "a" the
    // hits ab, a, ba become a, ab, ba. The bytes are compared, so upper and lower case differ.
    auto exactFirst = [&](std::vector<tagCloudItemInfo>& list) {
        std::stable_partition(list.begin(), list.end(), [&](const tagCloudItemInfo& i) { return i.name == typed; });
    };
    exactFirst(folders);
    exactFirst(files);
    m_view->ClearSearchList();
    int index = 0;
    // A hit is shown only if m_items also holds it, because the row needs a table index as its
    // tag.
    for (const auto& f : folders)
        if (m_items.GetIndexByID(f.id, 1, index))
            m_view->AddSearchRow(Utf8ToUnicode(f.name), u"", FormatTimeText(f.updateTime), index, true);
    for (const auto& f : files)
        if (m_items.GetIndexByID(f.id, 0, index))
            m_view->AddSearchRow(Utf8ToUnicode(f.name), FormatFileSize(f.size), FormatTimeText(f.updateTime), index,
                                 false);
    m_view->SetSearchMode(true);
}

// ---- files ----

bool CDiskCtrl::OpenDiskFile(uint32_t fileId, std::u16string& localPath) {
    // True only if a finished download is on record and its file still exists with the same size
    // and MD5. localPath is set as soon as a path is found, so it can be filled although the
    // result is false.
    std::string path, md5;
    if (!m_db || !m_db->GetTransLocalPath(fileId, path, md5)) {
        Log().info("OpenDiskFile GetFiletranPathByID fileid = %d not found", int(fileId));
        return false;
    }
    localPath = Utf8ToUnicode(path);
    uint64_t length = 0;
    if (!GetFileLength(localPath, length)) return false;
    // The digest covers only the head of a file: the size must match the finished row too.
    std::vector<tagCloudTransInfo> rows;
    m_db->LoadTransList(rows);
    bool sized = false;
    for (const auto& r : rows)
        if (r.fileId == fileId && r.localPath == path && r.state == 1) sized = r.size == length;
    // The size is tested first, so a file of the wrong size is not read for its digest.
    return sized && !md5.empty() && QZ_Base::GetFileMD5(localPath) == md5;
}

bool CDiskCtrl::OpenItemFile(int index) {
    tagCloudItemInfo info;
    // Folders and unknown indexes are turned away before the database is asked.
    if (!m_items.GetInfoByIndex(index, info) || info.folder) {
        Log().error("OpenDiskFile error iIndex = %d", index);
        return false;
    }
    std::u16string path;
    if (!OpenDiskFile(info.id, path)) return false;
    return ShellOpenFile(path);
}

bool CDiskCtrl::IsFolderItem(int index) const {
    tagDiskItemData r;
    return m_items.GetItem(index, r) && r.kind == 1;
}

bool CDiskCtrl::IsSyncFolder(uint32_t folderId, bool& topLevel) const {
    // topLevel is written only when the folder is in the table. Any non-zero folderType counts
    // here, while InSyncFolder and GetFolderImage ask for type 1.
    int index = 0;
    tagCloudItemInfo info;
    if (!m_items.GetIndexByID(folderId, 1, index) || !m_items.GetInfoByIndex(index, info)) return false;
    topLevel = info.parentId == 0;
    return info.folderType != 0;
}

// Returns 10 for a top-level folder of type 1 whose local directory exists, 9 if that directory is
// missing or no path is stored, and 0 otherwise. The file system is asked on each call, so the
// picture follows a directory that has since been deleted.
int CDiskCtrl::GetFolderImage(uint32_t folderId) {
    if (folderId == 0 || !m_db) return 0;
    tagCloudItemInfo f;
    if (!m_db->GetFolderItem(f, folderId) || f.parentId != 0 || f.folderType != 1) return 0;
    if (f.path.empty()) return 9;
    CSyncPath local;
    local.SetLocal(Utf8ToUnicode(f.path) + u"/" + Utf8ToUnicode(f.name));
    local.Refresh();
    return local.Exists() && local.IsDirectory() ? 10 : 9;
}

bool CDiskCtrl::RecoverVersion(uint32_t versionId, uint32_t fileId) {
    // A version id of 0 is refused before any request is sent.
    if (versionId == 0 || !m_router) return false;
    return m_router->ReqRecoverFileItem(fileId, versionId);
}

void CDiskCtrl::CopyItem(int index, bool cut) {
    tagDiskItemData r;
    if (!m_items.GetItem(index, r)) return;
    // Bit 0 marks a folder and bit 1 a cut, so 0 copies a file, 1 copies a folder, 2 cuts a file
    // and 3 cuts a folder. Cutting folder 12 while folder 5 is open gives "5_12_3".
    const int code = cut ? (r.kind == 1 ? 3 : 2) : (r.kind == 1 ? 1 : 0);
    // Two ids of up to 10 digits, two underscores, one code digit and the terminator need 24
    // bytes, so the text is never cut short.
    char text[64];
    std::snprintf(text, sizeof text, "%u_%u_%d", m_currentFolder, r.id, code);
    std::string data(text);
    data.push_back('\0');
    m_view->SetClipboard(kClipboardFormat, data);
}

// Tests only that the format is present. Whether its text can be used shows in ReadClipboard.
bool CDiskCtrl::CanPaste() { return m_view->GetClipboard(kClipboardFormat).has_value(); }

bool CDiskCtrl::ReadClipboard(uint32_t& folderId, uint32_t& itemId, int& code) {
    auto data = m_view->GetClipboard(kClipboardFormat);
    return data && ParseClipboardText(*data, folderId, itemId, code);
}

bool CDiskCtrl::ParseClipboardText(const std::string& data, uint32_t& folderId, uint32_t& itemId, int& code) {
    // Reads back what CopyItem wrote, up to the first NUL. The outputs are assigned only after all
    // three parts are accepted, so a false result leaves them as they were.
    const std::string text = data.substr(0, data.find('\0'));
    const size_t first = text.find('_'), last = text.rfind('_');
    // Needs two separate underscores and exactly one character after the last. "5_12_3" has size 6
    // and its last underscore at 4, so it passes, while "5_123" has only one and fails. Empty text
    // fails too, so text.back() below has a character to read.
    if (first == std::string::npos || first == last || last + 2 != text.size()) return false;
    auto number = [](const std::string& digits, uint32_t& out) {
        // A 32-bit id has at most ten digits, which cannot overflow the 64-bit v. 4294967296 also
        // has ten digits and is caught by the range test below.
        if (digits.empty() || digits.size() > 10) return false;
        uint64_t v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + uint64_t(c - '0');
        }
        if (v > 0xFFFFFFFFull) return false;
        out = uint32_t(v);
        return true;
    };
    uint32_t f = 0, i = 0;
    const char c = text.back();
    if (!number(text.substr(0, first), f) || !number(text.substr(first + 1, last - first - 1), i) || c < '0' || c > '3')
        return false;
    folderId = f;
    itemId = i;
    code = c - '0';
    return true;
}

