#pragma once
// qzcloud.db: the local copy of the user's disk, shares, capacity and transfer rows, and the
// listeners told of every change.
//
// Listeners are called on the writing thread after the store lock is released, in the order
// the changes were made; code 13 (an item about to change) and 10 are raised before the
// write, without the lock, so a listener may refuse it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qzbase/CritSec.h"
#include "qzbase/DBBase.h"
#include "qzcloud/CloudRecords.h"
#include "qzcloud/Delegate.h"

class CQZCloudDB : public CDBBase {
public:
    CQZCloudDB();
    ~CQZCloudDB() override;
    static CQZCloudDB* GetInstance();

    // Opens (creating and upgrading) qzcloud.db in that folder, which ends with a separator.
    bool OpenDatabase(const std::u16string& userFolder);
    void CloseDatabase();

    // Listeners; Add returns the token that removes it again.
    int AddListener(const CDelegateBase& delegate);
    bool RemoveListener(int token);
    CDelegateList& Listeners() { return m_listeners; }

    // Refresh batches: rows written between begin and end go in transactions of at most
    // kBatchRows rows. The router begins one with each refresh request and ends it at the
    // refresh's end marker.
    static constexpr int kBatchRows = 500;
    void BeginBatch();
    void EndBatch();
    // Runs `writes` as one transaction under the store's lock (joining a refresh's batch
    // when one runs): many small rows for one commit.
    void WriteTogether(const std::function<void()>& writes);
    // Runs `writes` (which take the lock themselves) in a transaction that rows of the next
    // kSoon join, committed by a thread of the store: the server's items pushed one by one
    // cost one sync to disk for a burst, not one each, and their thread never waits on it.
    // A row lost to a crash in that time comes again with the next refresh.
    static constexpr std::chrono::milliseconds kSoon{20};
    void WriteSoon(const std::function<void()>& writes);
    // Runs `writes` under the store's lock as rows of their own, each durable when it returns:
    // a transaction open (a refresh's, a group of WriteSoon) is committed first.
    void WriteDurable(const std::function<void()>& writes);

    // A server name is stored only when it is one plain path component.
    static bool IsPlainName(const std::string& name);

    // Capacity and sync times.
    bool SetDiskInfo(const tagCloudDiskInfo& info);
    bool GetDiskInfo(tagCloudDiskInfo& info);
    bool GetSyncTime(uint32_t& time, int kind);
    bool SetSyncTime(uint32_t time, int kind);
    // Per work group: the time of the group's own last refresh (0 when none).
    bool GetGroupSyncTime(uint32_t groupId, uint32_t& time);
    bool SetGroupSyncTime(uint32_t groupId, uint32_t time);

    // Files of the own disk.
    bool SaveFileItem(const tagCloudItemInfo& item, int state);
    // A file now in another folder: its row takes the item's folder and every other field.
    bool ChangeFileItemFolder(const tagCloudItemInfo& item, uint32_t oldFolderId);
    bool GetFileItem(tagCloudItemInfo& item, uint32_t fileId);
    bool FindFileInFolder(const std::string& name, uint32_t folderId, uint32_t& id);
    bool GetFolderFiles(uint32_t folderId, std::vector<tagCloudItemInfo>& list);
    bool GetAllFolderFiles(std::vector<tagCloudItemInfo>& list, uint32_t folderId);
    bool GetOrphanVersions(std::vector<tagCloudItemInfo>& list, uint32_t folderId);
    bool SetFilePath(uint32_t fileId, const std::u16string& path);
    bool SetFileDeleteFlag(uint32_t fileId, int flag);
    bool GetFileDeleteFlag(uint32_t fileId, int& flag);
    bool HasFileVersions(uint32_t fileId);
    bool GetFileVersion(tagCloudItemInfo& item, uint32_t fileId);
    bool SearchFiles(std::vector<tagCloudItemInfo>& list, const std::string& pattern, int limit);
    bool GetFileByName(uint32_t& id, uint32_t folderId, const std::u16string& name);
    bool HasLiveFileInFolder(const std::string& name, uint32_t folderId, uint32_t& id);
    bool GetFolderFilesEx(std::vector<tagCloudItemInfo>& list, uint32_t folderId);
    bool SetFolderFilesPath(uint32_t folderId, const std::u16string& path);
    bool GetRecycledFiles(std::vector<tagCloudItemInfo>& list);
    bool GetRecycledFile(tagCloudItemInfo& item, uint32_t fileId);
    uint32_t GetFileIDByLocalPath(const std::u16string& path);

    // Folders of the own disk.
    bool InsertFolderItem(const tagCloudItemInfo& item, bool show);
    bool UpdataFolderItem(const tagCloudItemInfo& item, int state);
    bool GetFolderItem(tagCloudItemInfo& item, uint32_t folderId, int* state = nullptr);
    bool FindFolderInParent(const std::string& name, uint32_t parentId, uint32_t& id, bool liveOnly);
    bool GetSubFolders(std::vector<tagCloudItemInfo>& list, uint32_t parentId);
    bool GetAllSubFolders(std::vector<tagCloudItemInfo>& list, uint32_t parentId);
    bool IsFolderUnder(uint32_t folderId, uint32_t ancestorId, bool deep);
    bool GetTopFolder(tagCloudItemInfo& item, uint32_t folderId);
    bool GetFolderChain(std::vector<tagCloudItemInfo>& list, uint32_t folderId);
    bool GetSynFolderPath(uint32_t folderId, std::u16string& path);
    bool SetFolderPath(uint32_t folderId, const std::u16string& path);
    bool SetFolderDeleteFlag(uint32_t folderId, int flag);
    bool SearchFolders(std::vector<tagCloudItemInfo>& list, const std::string& pattern, int limit);
    bool GetFolderItemEx(tagCloudItemInfo& item, uint32_t folderId);
    bool GetFolderIDByName(uint32_t parentId, const std::u16string& name, uint32_t& id);
    bool GetChildFolders(std::vector<tagCloudItemInfo>& list, uint32_t parentId);
    bool GetChildFoldersEx(std::vector<tagCloudItemInfo>& list, uint32_t parentId);
    bool GetFoldersByName(std::vector<tagCloudItemInfo>& list, const std::u16string& name);
    bool FilterSyncFolders(std::vector<tagCloudItemInfo>& list);
    uint32_t GetFolderIDByLocalPath(const std::u16string& path);
    // 2 a stored live folder, 1 a stored live file, 0 otherwise.
    int GetLocalPathKind(const std::u16string& path);
    bool GetRecycledFolders(std::vector<tagCloudItemInfo>& list);
    bool GetRecycledFileFolders(std::vector<tagCloudItemInfo>& list, uint32_t fileId);
    bool CollectFolderTree(std::vector<tagCloudItemInfo>& files, std::vector<tagCloudItemInfo>& folders,
                           uint32_t folderId);

    // Shares.
    bool SaveFileShare(const tagCloudShareInfo& share, int state);
    bool SaveFolderShare(const tagCloudShareInfo& share, int state);
    bool GetShareFiles(std::vector<tagCloudShareInfo>& list, uint32_t friendId, uint32_t shareType,
                       uint32_t parentId);
    bool GetShareFolders(std::vector<tagCloudShareInfo>& list, uint32_t friendId, uint32_t shareType,
                         uint32_t parentId);
    bool GetShareFriendIDs(std::u16string& ids);
    bool GetMyShareFiles(uint32_t parentId, std::vector<tagCloudShareInfo>& list, uint32_t userId);
    bool GetMyShareFolders(uint32_t parentId, std::vector<tagCloudShareInfo>& list, uint32_t userId);
    bool GetShareFileMD5(std::string& md5, uint32_t fileId);
    // Kind 0: the user's own shares, one row per item; 1 to 3: every live row; others none.
    struct ShareSearch {
        uint32_t userId = 0;
        std::string pattern;
        int kind = 0;
        std::vector<tagCloudShareInfo> results;
        int limit = 100;
    };
    bool SearchFolderShares(ShareSearch& search);
    bool SearchFileShares(ShareSearch& search);
    bool SetFolderShareSyncTime(uint32_t folderId, uint32_t time);
    bool GetFolderShareSyncTime(uint32_t folderId, uint32_t& time);

    // Transfer rows.
    bool LoadTransList(std::vector<tagCloudTransInfo>& list);
    bool SaveTransItem(tagCloudTransInfo& info);
    bool DeleteTransItem(const std::string& localPath);
    bool NotifyTransCount();
    uint32_t GetTransFileID(const std::string& localPath);
    bool GetTransLocalPath(uint32_t fileId, std::string& localPath, std::string& md5);

    void NotifyFileAdded(const tagCloudAddFileInfo& info);

private:
    friend class StoreWrite;
    bool Raise(int code, const void* item, intptr_t extra);
    // Queues a notification for delivery once the outermost store operation has unlocked.
    void Queue(std::function<void()> deliver);
    template <class R>
    void QueueRecord(int code, const R& record, uint32_t extra);
    void QueueNull();
    void QueueCount(int code, intptr_t count);
    void CountBatchRow();
    // Runs `update`; when it changed no row, runs `insert` with the same values.
    bool UpdateElseInsert(const char* update, const char* insert, const CDBParams& values);
    bool CreateOrRebuild(const char* table, const char* createSql, bool rebuild);
    bool HasColumn(const char* table, const char* column);
    void ReadFile(const CDBQuery& q, tagCloudItemInfo& item);
    bool SelectItems(bool files, const std::string& where, const CDBParams& values, std::vector<tagCloudItemInfo>& list);
    bool SelectFiles(const std::string& where, const CDBParams& values, std::vector<tagCloudItemInfo>& list) {
        return SelectItems(true, where, values, list);
    }
    bool SelectFolders(const std::string& where, const CDBParams& values, std::vector<tagCloudItemInfo>& list) {
        return SelectItems(false, where, values, list);
    }
    void ReadFolder(const CDBQuery& q, tagCloudItemInfo& item);

    // Commits the open WriteSoon group once it is due (the committer thread).
    void Committer();
    void StopCommitter();

    CCritSec m_store;
    CDelegateList m_listeners;
    bool m_batch = false;
    bool m_batchOpen = false;
    int m_batchRows = 0;
    int m_soon = 0;  // WriteSoon calls running
    std::mutex m_commitLock;
    std::condition_variable m_commitWake;
    std::chrono::steady_clock::time_point m_commitAt;
    bool m_commitDue = false;
    bool m_commitQuit = false;
    std::thread m_committer;
};
