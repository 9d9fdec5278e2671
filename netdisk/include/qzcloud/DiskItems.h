#pragma once
// The in-memory tables of the own disk and of the shares: flat records under running
// indexes (1, 2, ...; never reused), walked in ascending index order. They take no lock:
// the windows read them and the controllers' data listeners change them on the UI thread.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "qzcloud/CloudRecords.h"

class CQZCloudDB;

struct tagDiskItemData {
    int32_t index = 0;
    uint32_t id = 0;
    int32_t kind = 0;  // 1 folder, 0 file
    std::string name;
    uint32_t parentId = 0;
    int64_t size = 0;
    uint32_t updateTime = 0;
    uint8_t folderType = 0;
    int32_t baseFileId = 0;
};

struct tagShareItemData {
    int32_t index = 0;
    uint32_t id = 0;
    int32_t kind = 0;
    std::string name;
    uint32_t parentId = 0;
    int64_t size = 0;
    uint32_t updateTime = 0;
    uint32_t userId = 0;
    uint32_t friendId = 0;
    int32_t shareType = 0;
    std::string shareName;
    std::string shareToName;
    uint8_t shareSex = 0;
    uint8_t shareToSex = 0;
};

class CDiskDataCtrl {
public:
    virtual ~CDiskDataCtrl();
    int AddItem(tagDiskItemData record);
    int GetItem(int index, tagDiskItemData& record) const;
    void GetChildList(std::vector<tagDiskItemData>& list, uint32_t parentId) const;
    size_t Count() const { return m_items.size(); }

protected:
    // The lowest index of an item with that id and kind, 0 when none.
    int FindById(uint32_t id, int kind) const;
    void Erase(int index);
    void Overwrite(int index, tagDiskItemData record);

    std::map<int, tagDiskItemData> m_items;
    int m_last = 0;

private:
    static uint64_t Key(uint32_t id, int kind) { return (uint64_t(id) << 32) | uint32_t(kind); }
    std::unordered_map<uint64_t, std::set<int>> m_byId;
};

class CMyDiskDataCtrl : public CDiskDataCtrl {
public:
    explicit CMyDiskDataCtrl(CQZCloudDB* db = nullptr);
    // Loads the sub-tree below a folder; false (logged) when a folder is met twice.
    bool LoadFolderTree(uint32_t folderId);
    int GetSubFolderInfos(uint32_t parentId, std::vector<tagCloudItemInfo>& folders) const;
    int GetChildInfos(uint32_t parentId, std::vector<tagCloudItemInfo>& files,
                      std::vector<tagCloudItemInfo>& folders) const;
    int GetIndexByID(uint32_t id, int kind, int& index) const;
    int GetInfoByIndex(int index, tagCloudItemInfo& info) const;
    // Add flag: insert or overwrite in place; without it: remove. Returns the item's index
    // (0 when it was not stored and nothing was added).
    int UpdateItem(const tagCloudItemInfo& info, bool add);
    // Replaces the info by the top-level folder that holds it; false on a broken or cyclic chain.
    bool GetIndexRootFolderInfo(tagCloudItemInfo& info) const;

    static tagDiskItemData FromInfo(const tagCloudItemInfo& info);
    static tagCloudItemInfo ToInfo(const tagDiskItemData& record);

private:
    bool LoadTree(uint32_t folderId, std::set<uint32_t>& seen);
    CQZCloudDB* m_db;
};

class CShareDataCtrl {
public:
    virtual ~CShareDataCtrl();
    int AddItem(tagShareItemData record);
    void GetChildList(std::vector<tagShareItemData>& list, uint32_t friendId, uint32_t parentId,
                      int32_t shareType) const;
    void GetUserChildList(std::vector<tagShareItemData>& list, uint32_t userId, uint32_t parentId) const;
    size_t Count() const { return m_items.size(); }

protected:
    struct Key {
        uint32_t id;
        int32_t kind;
        uint32_t parentId;
        bool operator<(const Key& o) const {
            return id != o.id ? id < o.id : kind != o.kind ? kind < o.kind : parentId < o.parentId;
        }
    };
    static Key RowKey(const tagShareItemData& r) { return Key{r.id, r.kind, r.parentId}; }
    const std::set<int>* Rows(uint32_t id, int kind, uint32_t parentId) const;
    void Erase(int index);
    void Overwrite(int index, tagShareItemData record);

    std::map<int, tagShareItemData> m_items;
    int m_last = 0;

private:
    std::map<Key, std::set<int>> m_byKey;
};

class CMyShareDataCtrl : public CShareDataCtrl {
public:
    explicit CMyShareDataCtrl(CQZCloudDB* db = nullptr);
    void LoadShareList(int32_t shareType, uint32_t friendId, uint32_t parentId);
    void LoadShareFolder(uint32_t userId, uint32_t parentId);
    int GetInfosByKind(uint32_t parentId, int32_t shareType, uint32_t friendId,
                       std::vector<tagCloudShareInfo>& files, std::vector<tagCloudShareInfo>& folders) const;
    int GetChildInfos(uint32_t userId, uint32_t parentId, std::vector<tagCloudShareInfo>& files,
                      std::vector<tagCloudShareInfo>& folders) const;
    static void RemoveDuplicates(std::vector<tagCloudShareInfo>& folders, std::vector<tagCloudShareInfo>& files);
    int FindIndex(uint32_t id, int kind, uint32_t parentId, int32_t shareType, uint32_t friendId, int& index) const;
    int FindUserIndex(uint32_t id, int kind, uint32_t userId, uint32_t parentId, int32_t shareType,
                      uint32_t friendId, int& index) const;
    int UpdateItem(const tagCloudShareInfo& info, bool add);
    int UpdateItemByType(const tagCloudShareInfo& info, bool add);
    int GetInfoByIndex(int index, tagCloudShareInfo& info) const;
    void GetItem(int index, tagShareItemData& record) const;
    int GetSubInfos(std::vector<tagCloudShareInfo>& list, int index) const;
    void GetRootInfos(std::vector<tagCloudShareInfo>& list, uint32_t id) const;

    static tagShareItemData FromInfo(const tagCloudShareInfo& info);
    static tagCloudShareInfo ToInfo(const tagShareItemData& record);

private:
    int Update(const tagCloudShareInfo& info, bool add, bool byUser);
    void LoadList(int32_t shareType, uint32_t friendId, uint32_t parentId, std::set<uint32_t>& seen);
    void LoadFolder(uint32_t userId, uint32_t parentId, std::set<uint32_t>& seen);
    CQZCloudDB* m_db;
};
