#pragma once
// The controller of the own disk: keeps the item table current from the store's data events,
// drives uploads and downloads through its transfer object, answers searches and shows
// folders, the recycle bin and transfers through a view. It lives on the UI thread; events
// raised on other threads are carried there before anything is shown or asked.
#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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
};

// Questions and messages, asked on the UI thread only.
class IDiskPrompt {
public:
    virtual ~IDiskPrompt() = default;
    enum Buttons { kOk = 0, kRetryCancel = 5, kYesNo = 4 };
    virtual int MessageBox(const std::u16string& text, const std::u16string& caption, int buttons) = 0;
    virtual std::u16string SaveFileDialog(const std::u16string& name) = 0;
    virtual std::u16string FolderDialog() = 0;
};

// Folder synchronisation, filled in by its own service.
class ISyncService {
public:
    virtual ~ISyncService() = default;
    virtual void StartSynThread() = 0;
    virtual void SetFlags(bool updateFinished, bool running) = 0;
    virtual void OnServerItemChanged(const tagCloudItemInfo& item) = 0;
};

class CDiskCtrl : public QObject {
public:
    static constexpr const char* kClipboardFormat = "QZ_DiskClipboard_Format";
    static constexpr const char16_t* kCaption = u"QZ云网盘";
    static constexpr int kReminderTimer = 3038;

    CDiskCtrl(QZCloudSeverMsgRouter* router, CQZCloudDB* db, QZCloudFileTrans::MakeManager make = {},
              QZCloudFileTrans::FreeManager release = {});
    ~CDiskCtrl() override;

    // Loads the item table, registers the listeners and starts the transfer object.
    bool Init(uint32_t userId, const tagHostParamInfo* server);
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
    void StopThreads();

    CMyDiskDataCtrl& Items() { return m_items; }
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

    QZCloudSeverMsgRouter* m_router;
    CQZCloudDB* m_db;
    CMyDiskDataCtrl m_items;
    QZCloudFileTrans m_trans;
    uint64_t m_freeSpace = 0;
    uint64_t m_fileLimit = 0;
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
};
