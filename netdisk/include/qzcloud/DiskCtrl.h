#pragma once
// The controller of the own disk: keeps the item table current from the store's data events,
// drives uploads and downloads through its transfer object, answers searches and shows
// folders, the recycle bin and transfers through a view. It lives on the UI thread; events
// raised on other threads are carried there before anything is shown or asked.
#include <QObject>
#include <cstdint>
#include <memory>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qzcloud/DiskItems.h"
#include "qzcloud/QZCloudFileTrans.h"

class CQZCloudDB;
class QZCloudSeverMsgRouter;

// What the network-disk window shows. Every operation has a do-nothing default, so the
// controller runs without a window.
class IDiskView {
public:
    virtual ~IDiskView() = default;
    virtual void ShowCapacity(const tagCloudDiskInfo&) {}
    // Tree.
    virtual void UpdateFolderItem(uint32_t /*parentId*/, const std::u16string& /*name*/, uint32_t /*id*/,
                                  bool /*present*/, uint8_t /*type*/) {}
    virtual void RefillFolderChildren() {}
    // Inserts a folder under a tree item (0: the root item) and returns the new item.
    virtual intptr_t InsertFolderItem(intptr_t /*parentItem*/, const std::u16string& /*name*/, uint32_t /*id*/) {
        return 0;
    }
    virtual void SelectFolder(uint32_t /*folderId*/) {}
    virtual void RefreshFolderImage(uint32_t /*folderId*/) {}
    virtual int TreeViewMode() { return 0; }
    virtual void SetTreeViewMode(int) {}
    // The own-disk list.
    virtual void ClearItemList() {}
    virtual void AddItemRow(const std::u16string& /*name*/, const std::u16string& /*size*/,
                            const std::u16string& /*time*/, uint32_t /*data*/, bool /*uploading*/, bool /*folder*/) {}
    virtual void UpdateFolderRow(const std::u16string& /*name*/, const std::u16string& /*time*/, int /*index*/,
                                 bool /*present*/, bool /*edit*/) {}
    virtual void UpdateFileRow(const std::u16string& /*name*/, const std::u16string& /*size*/,
                               const std::u16string& /*time*/, int /*index*/, bool /*present*/) {}
    virtual void RemoveUploadingRow(uint32_t /*fileId*/) {}
    virtual void RemoveRowByIndex(int /*index*/) {}
    virtual void EndSearchAndShowPanes() {}
    // Search list.
    virtual void ClearSearchList() {}
    virtual void AddSearchRow(const std::u16string& /*name*/, const std::u16string& /*size*/,
                              const std::u16string& /*time*/, int /*index*/, bool /*folder*/) {}
    virtual void SetSearchMode(bool) {}
    virtual bool InSearchMode() { return false; }
    // Recycle list.
    virtual void ClearRecycleList() {}
    virtual void AddRecycleRow(const std::u16string& /*name*/, const std::u16string& /*size*/,
                               const std::u16string& /*time*/, uint32_t /*id*/, bool /*folder*/) {}
    virtual void ShowRecycle() {}
    // Hands the next file of a folder upload to the list's window (message 3247 with the
    // target folder); false without such a window, and the controller takes it itself.
    virtual bool PostUploadNext(uint32_t /*folderId*/) { return false; }
    // Transfer task list.
    virtual void AddUploadRow(const std::u16string& /*name*/, const std::u16string& /*progress*/, uint32_t /*ch*/) {}
    virtual void AddDownloadRow(const std::u16string& /*name*/, const std::u16string& /*progress*/, uint32_t /*ch*/) {}
    // Removes the channel's row; true when there was one, with whether it was a download.
    virtual bool RemoveTransferRow(uint32_t /*channel*/, bool& wasDownload) {
        wasDownload = false;
        return false;
    }
    virtual void AddFinishedRow(const std::u16string& /*name*/, const std::u16string& /*size*/, uint32_t /*fileId*/) {}
    virtual void SetFinishedCount(int) {}
    virtual void SetTimer(int /*id*/, int /*ms*/) {}
    // Clipboard.
    virtual void SetClipboard(const std::string& /*format*/, const std::string& /*data*/) {}
    virtual std::optional<std::string> GetClipboard(const std::string& /*format*/) { return std::nullopt; }
    // Empties the clipboard when it holds that format.
    virtual void ClearClipboard(const std::string& /*format*/) {}
};

// Questions and messages, asked on the UI thread only.
class IDiskPrompt {
public:
    virtual ~IDiskPrompt() = default;
    enum Buttons { kOk = 0, kRetryCancel = 5, kYesNo = 4 };
    enum Answers { kIdOk = 1, kIdCancel = 2, kIdRetry = 4, kIdYes = 6, kIdNo = 7 };
    virtual int MessageBox(const std::u16string& text, const std::u16string& caption, int buttons) = 0;
    // A save dialog that asks before overwriting: the name as default and the filter
    // ("text|pattern|...||"); the chosen path (empty on Cancel) and the filter taken (1 first).
    virtual std::u16string SaveFileDialog(const std::u16string& name, const std::u16string& filter,
                                          int& filterIndex) = 0;
    virtual std::u16string FolderDialog() = 0;
    // The dialog of the synchronised folders' local parents: true on OK, with the list edited.
    virtual bool SyncFolderDialog(std::vector<tagCloudItemInfo>& /*folders*/) { return false; }
    // The reminder that synchronised folders have no local folder: true on OK.
    virtual bool SyncReminder() { return false; }
};

// Folder synchronisation, filled in by its own service.
class ISyncService {
public:
    virtual ~ISyncService() = default;
    virtual void StartSynThread() = 0;
    virtual void SetFlags(bool updateFinished, bool running) = 0;
    virtual void OnServerItemChanged(const tagCloudItemInfo& item) = 0;
    virtual void OnLogout() {}
    virtual bool UpdateFinished() const { return false; }
    virtual bool Running() const { return false; }
};

class CDiskCtrl : public QObject {
public:
    static constexpr const char* kClipboardFormat = "QZ_DiskClipboard_Format";
    static constexpr const char16_t* kCaption = u"QZ云网盘";
    static constexpr int kReminderTimer = 3038;
    static constexpr const char16_t* kNewFolderName = u"新建文件夹";

    CDiskCtrl(QZCloudSeverMsgRouter* router, CQZCloudDB* db, QZCloudFileTrans::MakeManager make = {},
              QZCloudFileTrans::FreeManager release = {});
    ~CDiskCtrl() override;

    // Loads the item table, registers the listeners and starts the transfer object.
    bool Init(uint32_t userId, const tagHostParamInfo* server);
    // The user signed in (or is back online): the transfer object takes the user and the
    // router's record once the user is known, and the disk is asked for again.
    void OnSignIn(uint32_t userId);
    void AttachView(IDiskView* view) { m_view = view ? view : &m_noView; }
    void AttachPrompt(IDiskPrompt* prompt) { m_prompt = prompt; }
    void SetSyncService(ISyncService* sync) { m_sync = sync; }

    bool OnDataEvent(tagCloudNotify* notify);
    bool OnTransEvent(tagCloudNotify* notify);

    void RefreshFromServer();
    void ShowFolder(uint32_t folderId, bool force);
    void ShowRecycleBin();
    void Search(const std::u16string& text);
    bool OpenDiskFile(uint32_t fileId, std::u16string& localPath);
    bool OpenItemFile(int index);
    bool IsFolderItem(int index) const;
    bool IsSyncFolder(uint32_t folderId, bool& topLevel) const;
    int GetFolderImage(uint32_t folderId);
    bool RecoverVersion(uint32_t versionId, uint32_t fileId);
    void CopyItem(int index, bool cut);
    bool CanPaste();
    // The clipboard item: source folder, item id and code (0/1 copied file/folder, 2/3 cut).
    bool ReadClipboard(uint32_t& folderId, uint32_t& itemId, int& code);
    // The disk format's text ("folder_item_code", NUL-terminated; any program may have put it
    // there): two decimal 32-bit numbers and a code 0 to 3.
    static bool ParseClipboardText(const std::string& data, uint32_t& folderId, uint32_t& itemId, int& code);
    void StopThreads();

    // Folders and items.
    void FillFolderTree(uint32_t folderId, intptr_t treeItem);
    void OpenFolderItem(int index);
    bool SaveItemAs(const std::u16string& name, int index);
    bool SaveVersionAs(const std::u16string& name, uint32_t fileId);
    bool UploadFile(const std::u16string& path, bool ask, uint32_t folderId);
    bool StartUploadFolder(const std::u16string& path);
    bool UploadNextQueued(uint32_t folderId);
    // Total size of the files below a local folder and the largest of them.
    static uint64_t GetLocalFolderSize(const std::u16string& path, uint64_t& largest);
    // parentId 0xFFFFFFFF: the current folder.
    bool CreateDiskFolder(const std::u16string& name, uint32_t parentId, bool show);
    void NewFolder();
    bool RenameItem(int index, const std::string& name);
    bool RenameFolder(uint32_t folderId, const std::string& name);
    bool DeleteItem(int index);
    void DeleteFolder(uint32_t folderId);
    void RestoreFile(uint32_t fileId);
    void RestoreFolder(uint32_t folderId);
    bool Paste();
    // Synchronised folders.
    void SetSyncFolder(uint32_t folderId, const std::u16string& localParent);
    void CancelSyncFolder(uint32_t folderId);
    void ClearSyncPaths(const tagCloudItemInfo& folder);
    void ManageSyncFolders();
    void CheckSyncReminder();
    size_t PendingUploads();
    // Folder-upload threads that have not ended yet.
    int UploadsRunning() const { return m_running.load(); }
    // The pacing step of folder uploads (100 ms).
    void SetFolderUploadPace(std::chrono::milliseconds pace) { m_pace = pace; }

    CMyDiskDataCtrl& Items() { return m_items; }
    CQZCloudDB* Database() const { return m_db; }
    QZCloudFileTrans& Transfers() { return m_trans; }
    uint64_t FreeSpace() const { return m_freeSpace; }
    uint64_t FileLimit() const { return m_fileLimit; }
    uint32_t CurrentFolder() const { return m_currentFolder; }
    bool ListComplete() const { return m_listComplete; }

private:
    struct Event;
    void HandleData(const Event& e);
    void HandleTrans(const Event& e);
    bool OnUiThread() const;
    void FolderChange(const tagCloudItemInfo& item, bool present, bool edit);
    void FileChange(const tagCloudItemInfo& item, bool present);
    bool InSyncFolder(const tagCloudItemInfo& item);
    void RecordDownload(const tagFileTransItem& record);
    void Message(const char16_t* text);
    int Ask(const std::u16string& text, int buttons, const std::u16string& caption = kCaption);
    bool SaveAs(const std::u16string& name, uint32_t fileId);
    void DeleteFolderTree(uint32_t folderId, std::vector<uint32_t>& seen);
    void FolderUpload(const std::u16string& path, uint32_t parentId, bool top);
    // Runs a step on the UI thread for a folder-upload thread and waits for it; nullopt when
    // the controller stops first.
    std::optional<int> OnUi(std::function<int()> step);
    // Waits one pacing step (or the given number) unless the controller stops; true when it does.
    bool Stopping();
    void Pause(int steps);

    QZCloudSeverMsgRouter* m_router;
    CQZCloudDB* m_db;
    CMyDiskDataCtrl m_items;
    QZCloudFileTrans m_trans;
    // Also read by folder-upload threads.
    std::atomic<uint64_t> m_freeSpace{0};
    std::atomic<uint64_t> m_fileLimit{0};
    IDiskView m_noView;
    IDiskView* m_view = &m_noView;
    IDiskPrompt* m_prompt = nullptr;
    ISyncService* m_sync = nullptr;
    uint32_t m_currentFolder = 0xFFFFFFFFu;
    bool m_listComplete = false;
    int m_dataToken = 0;
    int m_transToken = 0;
    int m_routerToken = 0;
    std::thread::id m_uiThread;
    bool m_signedIn = false;
    // Folder uploads.
    std::mutex m_pendingLock;
    std::deque<std::u16string> m_pending;
    std::vector<std::thread> m_uploadThreads;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_running{0};
    std::mutex m_stopLock;
    std::condition_variable m_stopWake;
    std::chrono::milliseconds m_pace{100};
    // Rounds of six pacing steps a folder upload waits for a new folder's id (30 s).
    static constexpr int kFolderIdRounds = 50;
};
