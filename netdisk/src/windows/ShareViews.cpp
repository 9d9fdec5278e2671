// The share views of the share controller: my shares, colleague, department and group shares.
#include <algorithm>

#include "ShareCtrl.h"
#include "qzbase/QZText.h"
#include "qzcloud/DiskPath.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"
#include "../service/CloudLog.h"

namespace {
CAppLog& Log() { return CloudLog(); }
std::u16string W(const std::string& s) { return QZ_Base::Utf8ToUnicode(s); }
bool Holds(const std::vector<uint32_t>& list, uint32_t id) { return std::find(list.begin(), list.end(), id) != list.end(); }
}  // namespace

// Pages 1 to 3 are kept in slots 0 to 2; any other number is ignored.
void CShareCtrl::AttachPage(int showType, ISharePage* page) {
    if (showType >= 1 && showType <= 3) m_pages[showType - 1] = page;
}

// Page 0 has no entry here because my shares are drawn by the pane. Callers must expect null for
// it and for a page not attached yet.
ISharePage* CShareCtrl::Page(int showType) const {
    return showType >= 1 && showType <= 3 ? m_pages[showType - 1] : nullptr;
}

// The row's localTag becomes the view's index, so a caller whose row does not come straight from
// the table has to set it first. Folders get no size text.
ShareRowText CShareCtrl::Text(const tagCloudShareInfo& row, const std::u16string& sharer) const {
    ShareRowText t;
    t.name = W(row.name);
    t.folder = row.folder == 1;
    if (!t.folder) t.size = FormatFileSize(row.size);
    t.sharer = sharer;
    t.time = FormatTimeText(static_cast<time_t>(row.updateTime));
    t.index = row.localTag;
    return t;
}

// Joins the receivers of all rows the table returns for this index. A row of type 3 with friend 0
// has no single receiver and is written as the word for everyone.
std::u16string CShareCtrl::GetShareToNames(int index) const {
    std::vector<tagCloudShareInfo> rows;
    m_table.GetSubInfos(rows, index);
    std::u16string out;
    for (const auto& r : rows) {
        if (!out.empty()) out += u"，";
        out += r.shareType == 3 && r.friendId == 0 ? std::u16string(u"所有人") : W(r.shareToName);
    }
    return out;
}

std::u16string CShareCtrl::GetUserRealName(uint32_t userId) { return m_env ? W(m_env->UserRealName(userId)) : u""; }

// My shares.

void CShareCtrl::LoadMyShares() {
    // Set before the refresh, so that code testing the flag meanwhile does not start a second
    // load.
    m_mySharesLoaded = true;
    m_table.LoadShareFolder(GetMyUserID(), 0);
    RefreshMyShares();
}

// Each folder's node is inserted first and then passed down as the parent of its own sub-folders.
// The recursion ends at a folder without sub-folders.
void CShareCtrl::FillMyShareTree(int index, intptr_t node) {
    if (!m_pane) return;
    std::vector<tagCloudShareInfo> files, folders;
    m_table.GetChildInfos(GetMyUserID(), FolderId(index), files, folders);
    CMyShareDataCtrl::RemoveDuplicates(folders, files);
    for (const auto& f : folders) FillMyShareTree(f.localTag, m_pane->InsertShareItem(node, W(f.name), f.localTag));
}

void CShareCtrl::FillMyShareList(int index) {
    if (!m_pane) return;
    m_pane->ClearShareList();
    const uint32_t folderId = FolderId(index);
    std::vector<tagCloudShareInfo> files, folders;
    m_table.GetChildInfos(GetMyUserID(), folderId, files, folders);
    CMyShareDataCtrl::RemoveDuplicates(folders, files);
    for (const auto* list : {&folders, &files})
        for (const auto& r : *list) m_pane->AddShareRow(Text(r, {}), GetShareToNames(r.localTag), folderId);
}

// Stores the row first, then redraws only if the change can be visible. The table therefore stays
// current even when no pane exists or another page is open.
void CShareCtrl::OnMyShareChanged(const tagCloudShareInfo& row, bool add) {
    const int index = m_table.UpdateItem(row, add);
    // An update for a row the table does not hold has nothing to redraw.
    if (index == 0 && !add) return;
    if (!m_pane || (m_pane->CurrentPage() != 0 && m_pane->TreeViewMode() == 0)) return;
    // Root rows always count as shown; a nested row counts only while its own folder is open. A
    // row with parent 61 redraws the list if the open folder's id is 61, and is otherwise just
    // stored.
    const bool shown = row.parentId == 0 || (m_myShareFolder != 0 && Row(m_myShareFolder).id == row.parentId);
    if (!shown) return;
    if (!m_mySharesLoaded) LoadMyShares();
    m_pane->SelectShareFolder(m_myShareFolder);
    FillMyShareList(m_myShareFolder);
}

// Roots of the three pages.

void CShareCtrl::AddRootShareInfo(const tagCloudShareInfo& row) {
    // Decides which root node a share belongs to. Department and group shares hang under the
    // receiver (friendId), personal shares and those for everyone under the sharer (userId).
    // Colleague 8 sharing one folder with the user and one file with everyone thus gets a single
    // node, since the second row finds 8 already listed.
    if (row.shareType == 1 || row.shareType == 2) {
        if (Holds(row.shareType == 1 ? m_departs : m_groups, row.friendId)) return;
        AddRootItem(row.shareType, row.friendId, row.shareName, row.shareToName, 0);
    } else if (row.shareType == 0 || row.shareType == 3) {
        if (row.userId == GetMyUserID() || Holds(m_colleagues, row.userId)) return;
        AddRootItem(row.shareType, row.userId, row.shareName, row.shareToName, row.shareSex);
    }
}

void CShareCtrl::AddRootItem(uint32_t type, uint32_t id, const std::string& sharer, const std::string& receiver,
                             uint8_t sex) {
    if (type == 0 || type == 3) {
        // The id joins the list before the node is inserted and selected, so a repeated notice
        // during either step finds it there.
        m_colleagues.push_back(id);
        Log().debug("add useritem item name=%s", LoggedName(sharer).c_str());
        if (auto* page = Page(1)) page->InsertRootNode(W(sharer), id, sex != 0 ? 6 : 5);
        // The first root is selected at once, so the page opens with a list. Later roots leave the
        // selection alone.
        if (m_colleagues.size() == 1) SelectColleague(id, 0);
    } else if (type == 1) {
        m_departs.push_back(id);
        Log().debug("add depart item name=%s", LoggedName(receiver).c_str());
        if (auto* page = Page(2)) page->InsertRootNode(W(receiver), id, 7);
        if (m_departs.size() == 1) SelectDepart(0, id);
    } else if (type == 2) {
        // A group whose name cannot be read is not listed, so a later load or notice adds it.
        std::string name;
        if (!m_env || !m_env->GroupName(id, name)) return;
        m_groups.push_back(id);
        Log().debug("add group item name=%s", LoggedName(name).c_str());
        if (auto* page = Page(3)) page->InsertRootNode(W(name), id, 8);
        if (m_groups.size() == 1) SelectGroup(0, id);
    }
}

// First loads. A page counts as loaded from the start of its load, so the selection that
// its first root triggers does not load it again.

void CShareCtrl::LoadShareMe() {
    m_colleagueLoaded = true;
    const uint32_t me = GetMyUserID();
    // Personal shares addressed to the user come first, then those for everyone, which are stored
    // under friend 0. The loop below reads both back from the table at root level.
    m_table.LoadShareList(0, me, 0);
    m_table.LoadShareList(3, 0, 0);
    for (auto [type, friendId] : {std::pair<int, uint32_t>{0, me}, {3, 0}}) {
        std::vector<tagCloudShareInfo> files, folders;
        m_table.GetInfosByKind(0, type, friendId, files, folders);
        for (const auto& r : folders) AddRootShareInfo(r);
        for (const auto& r : files) AddRootShareInfo(r);
    }
    // The local rows are listed before the server is asked, and the request goes out once in the
    // controller's life.
    if (!m_shareMeRequested && m_router) {
        m_shareMeRequested = true;
        m_router->ReqUpdateShareMe();
    }
}

void CShareCtrl::LoadDepartShares() {
    m_departLoaded = true;
    std::u16string ids;
    if (!m_db || !m_db->GetShareFriendIDs(ids)) return;
    // Each department's rows are loaded into the table first, because GetInfosByKind reads from
    // there. Folders are added before files, but both end in the same root node.
    for (uint32_t id : SplitIDList(QZ_Base::UnicodeToUtf8(ids))) {
        m_table.LoadShareList(1, id, 0);
        std::vector<tagCloudShareInfo> files, folders;
        m_table.GetInfosByKind(0, 1, id, files, folders);
        for (const auto& r : folders) AddRootShareInfo(r);
        for (const auto& r : files) AddRootShareInfo(r);
    }
    if (m_router) m_router->ReqUpdateDepartShare();
}

void CShareCtrl::LoadGroupShares() {
    m_groupLoaded = true;
    std::string text;
    if (!m_env || !m_env->MyGroupIds(text) || text.empty()) return;
    for (uint32_t id : SplitIDList(text)) {
        m_table.LoadShareList(2, id, 0);
        std::vector<tagCloudShareInfo> files, folders;
        m_table.GetInfosByKind(0, 2, id, files, folders);
        for (const auto& r : folders) AddRootShareInfo(r);
        for (const auto& r : files) AddRootShareInfo(r);
        // One request goes out for each group and a last one with 0 after the loop: the list "9"
        // sends 9 and then 0.
        if (m_router) m_router->ReqUpdateGroupShare(id);
    }
    if (m_router) m_router->ReqUpdateGroupShare(0);
}

// Selection.

void CShareCtrl::SelectRoot(int showType, uint32_t root, int folderIndex) {
    // The three pages share this one path; the pointers pick the loaded flag, current root and
    // open folder of the page concerned.
    bool* loaded = showType == 1 ? &m_colleagueLoaded : showType == 2 ? &m_departLoaded : &m_groupLoaded;
    uint32_t* current = showType == 1 ? &m_colleague : showType == 2 ? &m_depart : &m_group;
    int32_t* folder = showType == 1 ? &m_colleagueFolder : showType == 2 ? &m_departFolder : &m_groupFolder;
    // This must stay a reference: the load below may add roots, and the fallback to the first root
    // has to see them.
    const std::vector<uint32_t>& list = showType == 1 ? m_colleagues : showType == 2 ? m_departs : m_groups;
    // Loading can come back into this method through the first root it adds. The nested call sets
    // the current root and folder, so they are compared only after the load.
    if (!*loaded) {
        if (showType == 1) LoadShareMe();
        else if (showType == 2) LoadDepartShares();
        else LoadGroupShares();
    }
    // The root and folder are already on display. A root of 0 passes this test on purpose and
    // fills the list again.
    if (root != 0 && root == *current && folderIndex == *folder) return;
    // Root 0 means the current root, and folder 0 with it means the current folder. With root 8
    // and folder 12 open, (0, 0) gives 8 and 12, (0, 15) gives 8 and 15, while root 9 with folder
    // 0 opens the top level of 9.
    if (root == 0) {
        root = *current;
        if (folderIndex == 0) folderIndex = *folder;
    }
    *current = root;
    *folder = folderIndex;
    // Nothing was chosen yet, so the first listed root is used; without any root there is nothing
    // to show.
    if (*current == 0) {
        if (list.empty()) return;
        *current = list.front();
    }
    // The stored selection is final by now. If the tree reports this selection back with the same
    // values, the comparison above ends that call.
    if (auto* page = Page(showType)) page->SelectTreeNode(*folder, *current);
    if (showType == 1) FillColleagueList(*folder, *current);
    else FillKindList(showType - 1, *folder, *current);
}

// Mind the argument order: the colleague version takes the id first, the other two take the folder
// index first.
void CShareCtrl::SelectColleague(uint32_t colleague, int folderIndex) { SelectRoot(1, colleague, folderIndex); }
void CShareCtrl::SelectDepart(int folderIndex, uint32_t depart) { SelectRoot(2, depart, folderIndex); }
void CShareCtrl::SelectGroup(int folderIndex, uint32_t group) { SelectRoot(3, group, folderIndex); }

// Trees and lists.

void CShareCtrl::FillColleagueTree(int folderIndex, intptr_t node, uint32_t colleague) {
    auto* page = Page(1);
    // A node of 0 stops the branch, so sub-folders are not inserted below a node that does not
    // exist.
    if (!node || !page) return;
    const uint32_t folderId = FolderId(folderIndex);
    // The table returns the rows of all sharers for a type and receiver, so those of other
    // colleagues are filtered out here.
    auto fill = [&](int type, uint32_t friendId) {
        std::vector<tagCloudShareInfo> files, folders;
        m_table.GetInfosByKind(folderId, type, friendId, files, folders);
        for (const auto& f : folders)
            if (f.userId == colleague)
                FillColleagueTree(f.localTag, page->InsertFolderNode(node, W(f.name), f.localTag), colleague);
    };
    fill(0, GetMyUserID());
    // Shares for everyone are added at the top level only; below it the personal type alone is
    // queried.
    if (folderId == 0) fill(3, 0);
}

// Departments and groups differ only in type, and the page number is the type plus one. Unlike the
// colleague tree there is no filter by sharer, so the user's own folders appear as well.
void CShareCtrl::FillKindTree(int type, int folderIndex, intptr_t node, uint32_t root) {
    auto* page = Page(type + 1);
    if (!node || !page) return;
    std::vector<tagCloudShareInfo> files, folders;
    m_table.GetInfosByKind(FolderId(folderIndex), type, root, files, folders);
    for (const auto& f : folders) FillKindTree(type, f.localTag, page->InsertFolderNode(node, W(f.name), f.localTag), root);
}

void CShareCtrl::FillDepartTree(int folderIndex, intptr_t node, uint32_t depart) { FillKindTree(1, folderIndex, node, depart); }
void CShareCtrl::FillGroupTree(int folderIndex, intptr_t node, uint32_t group) { FillKindTree(2, folderIndex, node, group); }

void CShareCtrl::FillColleagueList(int folderIndex, uint32_t colleague) {
    auto* page = Page(1);
    if (!page) return;
    page->ClearList();
    const std::u16string sharer = GetUserRealName(colleague);
    const uint32_t folderId = FolderId(folderIndex);
    std::vector<tagCloudShareInfo> files0, folders0, files3, folders3;
    m_table.GetInfosByKind(folderId, 0, GetMyUserID(), files0, folders0);
    // Inside a folder these two lists stay empty, and the loop below passes over them.
    if (folderId == 0) m_table.GetInfosByKind(0, 3, 0, files3, folders3);
    // All folders go before all files, whichever type they came from.
    for (const auto* list : {&folders0, &folders3, &files0, &files3})
        for (const auto& r : *list)
            if (r.userId == colleague) page->InsertShareRow(Text(r, sharer));
}

void CShareCtrl::FillKindList(int type, int folderIndex, uint32_t root) {
    auto* page = Page(type + 1);
    if (!page) return;
    page->ClearList();
    std::vector<tagCloudShareInfo> files, folders;
    m_table.GetInfosByKind(FolderId(folderIndex), type, root, files, folders);
    // Rows of one department or group can come from different people, so the sharer's name is
    // taken from each row rather than looked up once.
    for (const auto* list : {&folders, &files})
        for (const auto& r : *list) page->InsertShareRow(Text(r, W(r.shareName)));
}

void CShareCtrl::FillDepartList(int folderIndex, uint32_t depart) { FillKindList(1, folderIndex, depart); }
void CShareCtrl::FillGroupList(int folderIndex, uint32_t group) { FillKindList(2, folderIndex, group); }

// Rows of others stored later.

void CShareCtrl::OnOtherShareChanged(const tagCloudShareInfo& row, bool add) {
    const int index = m_table.UpdateItemByType(row, add);
    if (index == 0 && !add) return;
    // New roots are recorded before the visible page is checked, so they are not lost while my
    // shares or another page is open.
    if (row.parentId == 0 && add) {
        Log().debug("ChangeOtherShareRootInfo");
        AddRootShareInfo(row);
    }
    const int page = m_pane ? m_pane->CurrentPage() : 0;
    ISharePage* view = Page(page);
    if (!view) return;
    const int current = page == 1 ? m_colleagueFolder : page == 2 ? m_departFolder : m_groupFolder;
    tagCloudShareInfo stored = row;
    // The view addresses rows by table index, so the copy carries the index that the update
    // returned.
    stored.localTag = index;
    if (row.parentId != 0) {
        std::vector<tagCloudShareInfo> parents;
        // A nested row is passed on only if its parent is the folder open on the visible page. The
        // parent is compared by table index, since the page remembers its folder that way.
        m_table.GetRootInfos(parents, row.parentId);
        for (const auto& p : parents)
            if (p.localTag == current) {
                Log().debug("AddOrUpdateFileOrFolderInfo iShowType=%d", page);
                view->UpdateShareRow(Text(stored, {}), current, add);
                break;
            }
    } else {
        Log().debug("AddOrUpdateRootShareInfo iShowType=%d", page);
        // The key must match the one the root was listed under: the sharer on the colleague page,
        // the receiver on the others.
        view->UpdateRootRow(Text(stored, W(row.shareName)), page == 1 ? row.userId : row.friendId, add);
    }
}
