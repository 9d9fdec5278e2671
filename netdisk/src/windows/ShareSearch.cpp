// The share search of the share controller.
#include "ShareCtrl.h"
#include "qzbase/QZText.h"
#include "qzcloud/DiskPath.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/SearchPattern.h"

namespace {
constexpr int kFolderLimit = 10;
constexpr int kFileLimit = 20;
}  // namespace

// The page number doubles as the search kind: 0 searches the user's own shares and shows them in
// the pane, 1 to 3 search what the pages show. Empty text ends the search instead of running one.
void CShareCtrl::Search(const std::u16string& text) {
    const int page = m_pane ? m_pane->CurrentPage() : 0;
    if (text.empty()) {
        if (page >= 0 && page <= 3) CloseSearchView(page);
        return;
    }
    if (page < 0 || page > 3) return;
    std::vector<tagCloudShareInfo> folders, files;
    // Kind 0 filters by the user; kind 1 passes the user's id unused; kinds 2 and 3 pass 0.
    SearchShares(text, page, page <= 1 ? GetMyUserID() : 0, folders, files);
    if (page == 0) {
        ShowMyShareResults(folders, files);
        if (m_pane) m_pane->SetSearchMode(true);
        return;
    }
    ShowPageResults(page, folders, files);
    if (auto* view = Page(page)) view->ShowSearch(true);
}

// Runs the same pattern twice, first for folders and then for files, each with its own limit. A
// search that fails leaves its output vector as the caller passed it.
void CShareCtrl::SearchShares(const std::u16string& text, int kind, uint32_t userId,
                              std::vector<tagCloudShareInfo>& folders, std::vector<tagCloudShareInfo>& files) {
    if (!m_db) return;
    const std::string pattern = MakeSearchPattern(text);
    CQZCloudDB::ShareSearch search;
    search.userId = userId;
    search.pattern = pattern;
    search.kind = kind;
    search.limit = kFolderLimit;
    if (m_db->SearchFolderShares(search)) folders = std::move(search.results);
    // The list was either moved from or left over from a failed folder search; it must be empty
    // again before the file search uses it.
    search.results.clear();
    search.limit = kFileLimit;
    if (m_db->SearchFileShares(search)) files = std::move(search.results);
}

// Database hits are shown only if the table in memory knows them too, because a row is addressed
// by its table index. An index of 0 counts as not found.
void CShareCtrl::ShowMyShareResults(const std::vector<tagCloudShareInfo>& folders,
                                    const std::vector<tagCloudShareInfo>& files) {
    if (!m_pane) return;
    m_pane->ClearShareSearch();
    for (const auto* list : {&folders, &files})
        for (const auto& hit : *list) {
            int index = 0;
            if (!m_table.FindIndex(hit.id, hit.folder, hit.parentId, hit.shareType, hit.friendId, index) || index == 0)
                continue;
            tagCloudShareInfo row = hit;
            row.localTag = index;
            m_pane->AddShareSearchRow(Text(row, {}), GetShareToNames(index), hit.parentId);
        }
}

void CShareCtrl::ShowPageResults(int page, const std::vector<tagCloudShareInfo>& folders,
                                 const std::vector<tagCloudShareInfo>& files) {
    ISharePage* view = Page(page);
    if (!view) return;
    view->ClearResults();
    const uint32_t me = GetMyUserID();
    for (const auto* list : {&folders, &files})
        for (const auto& hit : *list) {
            // The colleague page shows what others share, so the user's own hits are dropped here.
            if (page == 1 && hit.userId == me) continue;
            int index = 0;
            if (!m_table.FindIndex(hit.id, hit.folder, hit.parentId, hit.shareType, hit.friendId, index) || index == 0)
                continue;
            // Page 1 covers both personal shares (type 0) and shares for everyone (type 3); pages
            // 2 and 3 take types 1 and 2. The test looks at the root above the hit, not at the
            // hit's own type.
            const bool keep = page == 1   ? IsUnderShareType(0, index) || IsUnderShareType(3, index)
                              : page == 2 ? IsUnderShareType(1, index)
                                          : IsUnderShareType(2, index);
            if (!keep) continue;
            tagCloudShareInfo row = hit;
            row.localTag = index;
            view->InsertResultRow(Text(row, GetUserRealName(hit.userId)));
        }
}

void CShareCtrl::CloseSearchView(int page) {
    if (page >= 1 && page <= 3) {
        if (auto* view = Page(page)) view->ShowSearch(false);
    } else if (page == 0 && m_pane) {
        m_pane->SetSearchMode(false);
    }
}

// A row without a parent is its own root and is judged directly; a nested row is judged by the
// roots above its folder. The index test rejects a record that GetItem left empty.
bool CShareCtrl::IsUnderShareType(uint32_t shareType, int index) const {
    tagShareItemData record;
    m_table.GetItem(index, record);
    if (record.parentId == 0) return record.index != 0 && uint32_t(record.shareType) == shareType;
    tagCloudShareInfo root;
    return FindRootShare(root, shareType, record.parentId);
}

bool CShareCtrl::FindRootShare(tagCloudShareInfo& root, uint32_t shareType, uint32_t folderId) const {
    std::set<uint32_t> seen;
    return FindRoot(root, shareType, folderId, seen);
}

// The walk keeps the folders it has entered, so a parent cycle in stored rows ends it.
bool CShareCtrl::FindRoot(tagCloudShareInfo& root, uint32_t shareType, uint32_t folderId,
                          std::set<uint32_t>& seen) const {
    // This also skips a folder reached by a second path. Its first visit found no root, or the
    // walk would have ended, so a second visit could add nothing.
    if (!seen.insert(folderId).second) return false;
    std::vector<tagCloudShareInfo> rows;
    m_table.GetRootInfos(rows, folderId);
    // One folder can have several rows, so each is followed until one leads to a root of the
    // wanted type. For a folder 66 inside root 61, the row of 66 has parent 61, the next call
    // reads the row of 61 with parent 0, and that row becomes the root if its type fits.
    for (const auto& r : rows) {
        if (r.parentId != 0) {
            if (FindRoot(root, shareType, r.parentId, seen)) return true;
        } else if (r.shareType == shareType) {
            root = r;
            return true;
        }
    }
    return false;
}
