/*
 * Holds the user's own disk items and the shared items in two in-memory tables, each a map from
 * index to record with a side index from a lookup key to the rows that carry it. StoreRow and
 * EraseRow change both maps together, and adding, overwriting and erasing go through them. On top
 * of the tables, the CMy classes convert between database infos and records, load folders
 * recursively and answer lookups. An overwritten row keeps its index and new rows count upwards,
 * so callers can use an index as a lasting tag, with 0 for no row.
 */
#include "qzcloud/DiskItems.h"

#include <unordered_set>

#include "qzcloud/QZCloudDB.h"
#include "service/CloudLog.h"

namespace {

// A row map by index with a side index from a key to the indexes that carry it.
template <class Rows, class Index, class KeyOf>
void StoreRow(Rows& rows, Index& index, int at, typename Rows::mapped_type record, KeyOf key) {
    // The index must not be in use yet, because emplace leaves an existing row unchanged. The key
    // is taken before the record is moved away.
    record.index = at;
    index[key(record)].insert(at);
    rows.emplace(at, std::move(record));
}

template <class Rows, class Index, class KeyOf>
void EraseRow(Rows& rows, Index& index, int at, KeyOf key) {
    auto it = rows.find(at);
    if (it == rows.end()) return;
    // The key is computed from the stored row, so it is the one StoreRow filed it under, even if
    // the caller is about to store a record with another key.
    auto k = index.find(key(it->second));
    if (k != index.end()) {
        k->second.erase(at);
        // An emptied set is dropped, so a key that is found has at least one row.
        if (k->second.empty()) index.erase(k);
    }
    rows.erase(it);
}

}  // namespace

// Own disk ----------------------------------------------------------------------------------

CDiskDataCtrl::~CDiskDataCtrl() {
    m_items.clear();
    m_byId.clear();
    m_last = 0;
}

namespace {
// Packs the id into the upper 32 bits and the kind into the lower, so a file and a folder with the
// same id stay apart: id 5 gives 0x500000000 with kind 0 and 0x500000001 with kind 1. FindById
// searches with Key, which has to pack them the same way.
auto DiskKey = [](const tagDiskItemData& r) { return (uint64_t(r.id) << 32) | uint32_t(r.kind); };
}

// Does not look for a row with the same id, so adding an item twice gives two rows. UpdateItem is
// the method that checks. The new row's index is left in m_last.
int CDiskDataCtrl::AddItem(tagDiskItemData record) {
    StoreRow(m_items, m_byId, ++m_last, std::move(record), DiskKey);
    return 1;
}

int CDiskDataCtrl::GetItem(int index, tagDiskItemData& record) const {
    auto it = m_items.find(index);
    if (it == m_items.end()) return 0;
    record = it->second;
    return 1;
}

void CDiskDataCtrl::GetChildList(std::vector<tagDiskItemData>& list, uint32_t parentId) const {
    // There is no index by parent, so the whole table is walked. Matches are appended to what the
    // list already holds.
    for (const auto& [index, item] : m_items)
        if (item.parentId == parentId) list.push_back(item);
}

int CDiskDataCtrl::FindById(uint32_t id, int kind) const {
    auto it = m_byId.find(Key(id, kind));
    // If several rows share the key, the first index in the set is taken.
    return it == m_byId.end() || it->second.empty() ? 0 : *it->second.begin();
}

void CDiskDataCtrl::Erase(int index) { EraseRow(m_items, m_byId, index, DiskKey); }

// Erasing and storing again, instead of assigning, moves the side index along when the new record
// has a different key. The index stays the same, so rows tagged with it still lead to this item.
void CDiskDataCtrl::Overwrite(int index, tagDiskItemData record) {
    Erase(index);
    StoreRow(m_items, m_byId, index, std::move(record), DiskKey);
}

CMyDiskDataCtrl::CMyDiskDataCtrl(CQZCloudDB* db) : m_db(db) {}

tagDiskItemData CMyDiskDataCtrl::FromInfo(const tagCloudItemInfo& info) {
    tagDiskItemData r;
    r.id = info.id;
    r.parentId = info.parentId;
    r.name = info.name;
    r.updateTime = info.updateTime;
    // Only the fields that belong to the kind are filled. The others keep their defaults, so a
    // folder's size from the database is not carried over.
    if (info.folder) {
        r.kind = 1;
        r.folderType = info.folderType;
    } else {
        r.size = static_cast<int64_t>(info.size);
        r.baseFileId = static_cast<int32_t>(info.baseFileId);
    }
    return r;
}

tagCloudItemInfo CMyDiskDataCtrl::ToInfo(const tagDiskItemData& r) {
    tagCloudItemInfo info;
    info.id = r.id;
    info.parentId = r.parentId;
    info.name = r.name;
    info.updateTime = r.updateTime;
    if (r.kind == 1) {
        info.folder = 1;
        info.folderType = r.folderType;
    } else {
        info.size = static_cast<uint64_t>(r.size);
        info.baseFileId = static_cast<uint32_t>(r.baseFileId);
    }
    // Lists built from the table carry the row index out in localTag, and the view's rows are
    // tagged with it.
    info.localTag = r.index;
    return info;
}

bool CMyDiskDataCtrl::LoadFolderTree(uint32_t folderId) {
    // One set serves the whole descent. The rows are added to what the table already holds, as
    // nothing is cleared first.
    std::set<uint32_t> seen;
    return LoadTree(folderId, seen);
}

// Goes depth first: the files of a folder, then each subfolder followed by its own contents.
// Without a database of its own the object uses the shared instance, and it returns false if there
// is none.
bool CMyDiskDataCtrl::LoadTree(uint32_t folderId, std::set<uint32_t>& seen) {
    CQZCloudDB* db = m_db ? m_db : CQZCloudDB::GetInstance();
    if (!db) return false;
    // insert reports false for a folder already visited. With 3 inside 4 and 4 inside 3, the
    // second visit to 3 stops here, where the recursion would otherwise not end.
    if (!seen.insert(folderId).second) {
        CloudLog().error("LoadFolderTree cycle folderid=%u", folderId);
        return false;
    }
    std::vector<tagCloudItemInfo> files, folders;
    db->GetFolderFiles(folderId, files);
    for (const auto& f : files) AddItem(FromInfo(f));
    db->GetSubFolders(folders, folderId);
    bool ok = true;
    for (const auto& f : folders) {
        AddItem(FromInfo(f));
        // LoadTree stands to the left of && so that one failed branch does not keep the following
        // folders from being loaded.
        ok = LoadTree(f.id, seen) && ok;
    }
    return ok;
}

int CMyDiskDataCtrl::GetSubFolderInfos(uint32_t parentId, std::vector<tagCloudItemInfo>& folders) const {
    for (const auto& [index, item] : m_items)
        if (item.parentId == parentId && item.kind == 1) folders.push_back(ToInfo(item));
    return 1;
}

int CMyDiskDataCtrl::GetChildInfos(uint32_t parentId, std::vector<tagCloudItemInfo>& files,
                                   std::vector<tagCloudItemInfo>& folders) const {
    for (const auto& [index, item] : m_items)
        if (item.parentId == parentId) (item.kind == 1 ? folders : files).push_back(ToInfo(item));
    return 1;
}

int CMyDiskDataCtrl::GetIndexByID(uint32_t id, int kind, int& index) const {
    // Indexes start at 1, so 0 can stand for not found. In that case the caller's index is left
    // alone.
    const int found = FindById(id, kind);
    if (!found) return 0;
    index = found;
    return 1;
}

int CMyDiskDataCtrl::GetInfoByIndex(int index, tagCloudItemInfo& info) const {
    auto it = m_items.find(index);
    if (it == m_items.end()) return 0;
    // ToInfo would put the table index into localTag, but here the caller's value is kept.
    // GetIndexRootFolderInfo needs that to name the item it started from in its error message.
    const int32_t tag = info.localTag;
    info = ToInfo(it->second);
    info.localTag = tag;
    return 1;
}

// Inserts, overwrites or erases, depending on whether the item is found and on add. Returns the
// index of the row concerned, even one just erased, and 0 only when there was nothing to remove.
int CMyDiskDataCtrl::UpdateItem(const tagCloudItemInfo& info, bool add) {
    tagDiskItemData record = FromInfo(info);
    const int index = FindById(record.id, record.kind);
    if (!index) {
        if (!add) return 0;
        AddItem(std::move(record));
        // AddItem has just raised m_last, so this is the new row's index.
        return m_last;
    }
    if (add)
        Overwrite(index, std::move(record));
    else
        Erase(index);
    return index;
}

// Replaces info by its parent, step by step, until the parent id is 0. On success info is the
// top-level folder, and an item already at the root stays as it is. On failure it holds the last
// ancestor reached.
bool CMyDiskDataCtrl::GetIndexRootFolderInfo(tagCloudItemInfo& info) const {
    std::set<uint32_t> seen;
    while (info.parentId != 0) {
        const int index = FindById(info.parentId, 1);
        if (!index) {
            CloudLog().error("GetIndexRootFolderInfo error index=%d", info.localTag);
            return false;
        }
        // Climbing to the same parent a second time means the chain loops, and the walk would not
        // end.
        if (!seen.insert(info.parentId).second) {
            CloudLog().error("GetIndexRootFolderInfo cycle folderid=%u", info.parentId);
            return false;
        }
        GetInfoByIndex(index, info);
    }
    return true;
}

// Shares ------------------------------------------------------------------------------------

CShareDataCtrl::~CShareDataCtrl() {
    m_items.clear();
    m_byKey.clear();
    m_last = 0;
}

int CShareDataCtrl::AddItem(tagShareItemData record) {
    StoreRow(m_items, m_byKey, ++m_last, std::move(record), RowKey);
    return 1;
}

// At the root, with parentId 0, the shares of all friends and types lie side by side, so both have
// to match as well. Below the root the parent folder alone decides.
void CShareDataCtrl::GetChildList(std::vector<tagShareItemData>& list, uint32_t friendId, uint32_t parentId,
                                  int32_t shareType) const {
    for (const auto& [index, row] : m_items)
        if (row.parentId == parentId && (parentId != 0 || (row.shareType == shareType && row.friendId == friendId)))
            list.push_back(row);
}

void CShareDataCtrl::GetUserChildList(std::vector<tagShareItemData>& list, uint32_t userId, uint32_t parentId) const {
    // The user has to match at every level here, unlike the friend in GetChildList, which counts
    // only at the root.
    for (const auto& [index, row] : m_items)
        if (row.parentId == parentId && row.userId == userId) list.push_back(row);
}

// Null means that no row has this key, and a set that is returned is never empty. The pointer
// leads into m_byKey, so it must not be kept across a change to the table.
const std::set<int>* CShareDataCtrl::Rows(uint32_t id, int kind, uint32_t parentId) const {
    auto it = m_byKey.find(Key{id, kind, parentId});
    return it == m_byKey.end() ? nullptr : &it->second;
}

void CShareDataCtrl::Erase(int index) { EraseRow(m_items, m_byKey, index, RowKey); }

void CShareDataCtrl::Overwrite(int index, tagShareItemData record) {
    Erase(index);
    StoreRow(m_items, m_byKey, index, std::move(record), RowKey);
}

CMyShareDataCtrl::CMyShareDataCtrl(CQZCloudDB* db) : m_db(db) {}

tagShareItemData CMyShareDataCtrl::FromInfo(const tagCloudShareInfo& info) {
    tagShareItemData r;
    r.id = info.id;
    // Any non-zero folder mark becomes kind 1, and a folder's size is stored as 0 whatever the
    // info says.
    r.kind = info.folder ? 1 : 0;
    r.name = info.name;
    r.parentId = info.parentId;
    r.size = info.folder ? 0 : static_cast<int64_t>(info.size);
    r.updateTime = info.updateTime;
    r.userId = info.userId;
    r.friendId = info.friendId;
    r.shareType = static_cast<int32_t>(info.shareType);
    r.shareName = info.shareName;
    r.shareToName = info.shareToName;
    r.shareSex = info.shareSex;
    r.shareToSex = info.shareToSex;
    return r;
}

tagCloudShareInfo CMyShareDataCtrl::ToInfo(const tagShareItemData& r) {
    tagCloudShareInfo info;
    info.id = r.id;
    info.folder = r.kind == 1 ? 1 : 0;
    info.name = r.name;
    info.parentId = r.parentId;
    info.size = r.kind == 1 ? 0 : static_cast<uint64_t>(r.size);
    info.updateTime = r.updateTime;
    info.userId = r.userId;
    info.friendId = r.friendId;
    info.shareType = static_cast<uint32_t>(r.shareType);
    info.shareName = r.shareName;
    info.shareToName = r.shareToName;
    info.shareSex = r.shareSex;
    info.shareToSex = r.shareToSex;
    info.localTag = r.index;
    return info;
}

// Several rows may share id, kind and parent, so the user decides between them, and at the root
// the share type and friend as well. index is written only on a match.
int CMyShareDataCtrl::FindUserIndex(uint32_t id, int kind, uint32_t userId, uint32_t parentId, int32_t shareType,
                                    uint32_t friendId, int& index) const {
    const auto* rows = Rows(id, kind, parentId);
    if (!rows) return 0;
    for (int i : *rows) {
        // at() finds each row, because StoreRow and EraseRow keep the side index and the row map
        // in step.
        const auto& row = m_items.at(i);
        if (parentId == 0 && (row.shareType != shareType || row.friendId != friendId)) continue;
        if (row.userId != userId) continue;
        index = i;
        return 1;
    }
    return 0;
}

// Matches like FindUserIndex but ignores the user, so the first fitting row is taken whoever it
// belongs to.
int CMyShareDataCtrl::FindIndex(uint32_t id, int kind, uint32_t parentId, int32_t shareType, uint32_t friendId,
                                int& index) const {
    const auto* rows = Rows(id, kind, parentId);
    if (!rows) return 0;
    for (int i : *rows) {
        const auto& row = m_items.at(i);
        if (parentId == 0 && (row.shareType != shareType || row.friendId != friendId)) continue;
        index = i;
        return 1;
    }
    return 0;
}

// byUser decides what counts as the same row. If users 7 and 8 both have a row for item 5 in the
// same place, UpdateItem for user 8 changes that user's row, while UpdateItemByType changes the
// first of the two it meets. The returned index follows the same rules as for the own disk.
int CMyShareDataCtrl::Update(const tagCloudShareInfo& info, bool add, bool byUser) {
    tagShareItemData record = FromInfo(info);
    int index = 0;
    const int found = byUser ? FindUserIndex(record.id, record.kind, record.userId, record.parentId, record.shareType,
                                             record.friendId, index)
                             : FindIndex(record.id, record.kind, record.parentId, record.shareType, record.friendId,
                                         index);
    if (!found) {
        if (!add) return 0;
        AddItem(std::move(record));
        return m_last;
    }
    if (add)
        Overwrite(index, std::move(record));
    else
        Erase(index);
    return index;
}

int CMyShareDataCtrl::UpdateItem(const tagCloudShareInfo& info, bool add) { return Update(info, add, true); }
int CMyShareDataCtrl::UpdateItemByType(const tagCloudShareInfo& info, bool add) { return Update(info, add, false); }

int CMyShareDataCtrl::GetInfoByIndex(int index, tagCloudShareInfo& info) const {
    auto it = m_items.find(index);
    if (it == m_items.end()) return 0;
    // localTag becomes the table index here, whereas the own-disk version keeps the caller's
    // value.
    info = ToInfo(it->second);
    return 1;
}

void CMyShareDataCtrl::GetItem(int index, tagShareItemData& record) const {
    auto it = m_items.find(index);
    // An unknown index leaves record as it was.
    if (it != m_items.end()) record = it->second;
}

// Collects the rows that share id, kind, parent and user with the given one, itself included. They
// can still differ in friend or share type.
int CMyShareDataCtrl::GetSubInfos(std::vector<tagCloudShareInfo>& list, int index) const {
    auto it = m_items.find(index);
    if (it == m_items.end()) return 0;
    const auto& row = it->second;
    if (const auto* rows = Rows(row.id, row.kind, row.parentId))
        for (int i : *rows)
            if (m_items.at(i).userId == row.userId) list.push_back(ToInfo(m_items.at(i)));
    return 0;
}

void CMyShareDataCtrl::GetRootInfos(std::vector<tagCloudShareInfo>& list, uint32_t id) const {
    for (const auto& [index, row] : m_items) {
        if (row.id != id) continue;
        // The folder and share marks are set on the copy, so the table row stays unchanged.
        auto info = ToInfo(row);
        info.folder = 1;
        info.share = 1;
        list.push_back(std::move(info));
    }
}

int CMyShareDataCtrl::GetInfosByKind(uint32_t parentId, int32_t shareType, uint32_t friendId,
                                     std::vector<tagCloudShareInfo>& files,
                                     std::vector<tagCloudShareInfo>& folders) const {
    std::vector<tagShareItemData> rows;
    // GetChildList does the filtering, and the rows are then split by kind and appended to the two
    // lists.
    GetChildList(rows, friendId, parentId, shareType);
    for (const auto& r : rows) (r.kind == 1 ? folders : files).push_back(ToInfo(r));
    return 1;
}

int CMyShareDataCtrl::GetChildInfos(uint32_t userId, uint32_t parentId, std::vector<tagCloudShareInfo>& files,
                                    std::vector<tagCloudShareInfo>& folders) const {
    std::vector<tagShareItemData> rows;
    // Makes the same split as GetInfosByKind, but for the rows of one user.
    GetUserChildList(rows, userId, parentId);
    for (const auto& r : rows) (r.kind == 1 ? folders : files).push_back(ToInfo(r));
    return 1;
}

// Of several entries with the same kind, id and parent the first stays, whoever shared it, and the
// order of the rest is kept.
void CMyShareDataCtrl::RemoveDuplicates(std::vector<tagCloudShareInfo>& folders,
                                        std::vector<tagCloudShareInfo>& files) {
    struct Hash {
        size_t operator()(const std::tuple<int, uint32_t, uint32_t>& k) const {
            // Doubling leaves the lowest bit free for the kind: id 1 with parent 0 gives
            // 8589934592 as a file and 8589934593 as a folder. The top bit of a large id is
            // shifted out, which costs at most a collision, because the set still compares the
            // whole tuple.
            return std::hash<uint64_t>()((uint64_t(std::get<1>(k)) << 32 | std::get<2>(k)) * 2 + std::get<0>(k));
        }
    };
    std::unordered_set<std::tuple<int, uint32_t, uint32_t>, Hash> seen;
    auto sweep = [&](std::vector<tagCloudShareInfo>& list, int kind) {
        std::vector<tagCloudShareInfo> kept;
        kept.reserve(list.size());
        for (auto& r : list)
            if (seen.insert({kind, r.id, r.parentId}).second) kept.push_back(std::move(r));
        // Kept entries were moved out of the old list, so the swap also throws away its emptied
        // remains.
        list.swap(kept);
    };
    sweep(folders, 1);
    sweep(files, 0);
}

void CMyShareDataCtrl::LoadShareList(int32_t shareType, uint32_t friendId, uint32_t parentId) {
    // Each call starts with a fresh set, so a later load visits the folders again.
    std::set<uint32_t> seen;
    LoadList(shareType, friendId, parentId, seen);
}

// Adds the files of a folder, then each subfolder and its contents. A row that FindIndex already
// knows is left as it is, so loading again adds only what is new.
void CMyShareDataCtrl::LoadList(int32_t shareType, uint32_t friendId, uint32_t parentId, std::set<uint32_t>& seen) {
    CQZCloudDB* db = m_db ? m_db : CQZCloudDB::GetInstance();
    if (!db) return;
    if (!seen.insert(parentId).second) {
        CloudLog().error("LoadShareList cycle folderid=%u", parentId);
        return;
    }
    std::vector<tagCloudShareInfo> files, folders;
    db->GetShareFiles(files, friendId, static_cast<uint32_t>(shareType), parentId);
    int index = 0;
    for (const auto& f : files) {
        auto r = FromInfo(f);
        if (!FindIndex(r.id, r.kind, r.parentId, r.shareType, r.friendId, index)) AddItem(std::move(r));
    }
    db->GetShareFolders(folders, friendId, static_cast<uint32_t>(shareType), parentId);
    for (const auto& f : folders) {
        auto r = FromInfo(f);
        // These rows come from the folder query, so the kind is set whatever the info says. It
        // must happen before FindIndex, which uses the kind as part of the key.
        r.kind = 1;
        if (!FindIndex(r.id, r.kind, r.parentId, r.shareType, r.friendId, index)) AddItem(std::move(r));
        // The descent goes on even if the folder was already in the table, so new children below
        // it are picked up.
        LoadList(shareType, friendId, f.id, seen);
    }
}

void CMyShareDataCtrl::LoadShareFolder(uint32_t userId, uint32_t parentId) {
    std::set<uint32_t> seen;
    LoadFolder(userId, parentId, seen);
}

// Loads one user's shares through UpdateItem, so a row already present is overwritten in place and
// keeps its index, while LoadList would leave it untouched.
void CMyShareDataCtrl::LoadFolder(uint32_t userId, uint32_t parentId, std::set<uint32_t>& seen) {
    CQZCloudDB* db = m_db ? m_db : CQZCloudDB::GetInstance();
    if (!db) return;
    // Stops a folder that contains itself, directly or further down, from being loaded without
    // end.
    if (!seen.insert(parentId).second) {
        CloudLog().error("LoadShareFolder cycle folderid=%u", parentId);
        return;
    }
    std::vector<tagCloudShareInfo> files, folders;
    db->GetMyShareFiles(parentId, files, userId);
    for (const auto& f : files) UpdateItem(f, true);
    db->GetMyShareFolders(parentId, folders, userId);
    // The loop works on copies because the folder mark has to be set before UpdateItem, where
    // FromInfo derives the kind from it.
    for (auto f : folders) {
        f.folder = 1;
        UpdateItem(f, true);
        LoadFolder(userId, f.id, seen);
    }
}
