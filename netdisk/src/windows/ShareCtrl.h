#pragma once
// The share controller: the share table, share/modify/cancel requests, refresh requests, the
// routing of stored share rows and the actions on one shared item.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qzcloud/CloudRecords.h"
#include "qzcloud/DiskItems.h"

class CDiskCtrl;
class CDlgAddToDisk;
class CQZCloudDB;
class QTreeWidgetItem;
class QWidget;
class IDiskPrompt;
class QZCloudSeverMsgRouter;

// The receivers a picker shows as picked and gives back: id → display name.
struct ShareReceivers {
    std::map<uint32_t, std::string> departs;
    std::map<uint32_t, std::string> groups;
    std::map<uint32_t, std::string> users;
    bool everyone = false;
};

// What the controller needs of the host and the IM core.
class IShareEnv {
public:
    virtual ~IShareEnv() = default;
    virtual uint32_t MyUserId() = 0;
    virtual bool DepartName(uint32_t id, std::string& name) = 0;
    virtual bool GroupName(uint32_t id, std::string& name) = 0;
    // The user's full name (the talkhub user record); empty when unknown.
    virtual std::string UserRealName(uint32_t id) = 0;
    // My work groups as "id,id,..."; false when the IM core has no list.
    virtual bool MyGroupIds(std::string& ids) = 0;
    // The picker's notification object exists (talkhub 2040).
    virtual bool HasPicker() = 0;
    // Runs the picker modally: receivers in as picked, everyone's check box as given; true on
    // OK with the picks in the same record.
    virtual bool Pick(ShareReceivers& receivers) = 0;
    virtual void OpenLocalFile(const std::u16string& /*path*/) {}
};

// The texts of one share row on a page or in the my-shares list.
struct ShareRowText {
    std::u16string name, size, sharer, time;
    int index = 0;
    bool folder = false;
};

// One share page (1 colleague, 2 department, 3 group shares) as the views fill it.
class ISharePage {
public:
    virtual ~ISharePage() = default;
    virtual void InsertRootNode(const std::u16string& name, uint32_t id, int image) = 0;
    // A folder node under a node; returns the new node (0 without a parent node).
    virtual intptr_t InsertFolderNode(intptr_t node, const std::u16string& name, int index) = 0;
    virtual void SelectTreeNode(int folderIndex, uint32_t rootId) = 0;
    virtual void ClearList() = 0;
    virtual void InsertShareRow(const ShareRowText& row) = 0;
    virtual void UpdateShareRow(const ShareRowText& row, int currentFolder, bool add) = 0;
    virtual void UpdateRootRow(const ShareRowText& row, uint32_t rootId, bool add) = 0;
    // The search list: emptied, filled, and shown in place of the main list (or not).
    virtual void ClearResults() {}
    virtual void InsertResultRow(const ShareRowText& /*row*/) {}
    virtual void ShowSearch(bool /*on*/) {}
};

// The my-shares view of the own-disk panes and where the disk window stands.
class IMySharesPane {
public:
    virtual ~IMySharesPane() = default;
    virtual int CurrentPage() = 0;
    virtual int TreeViewMode() = 0;
    virtual void SelectShareFolder(int index) = 0;
    virtual void ClearShareList() = 0;
    virtual void AddShareRow(const ShareRowText& row, const std::u16string& receivers, uint32_t folderId) = 0;
    virtual intptr_t InsertShareItem(intptr_t node, const std::u16string& name, int index) = 0;
    virtual void ClearShareSearch() {}
    virtual void AddShareSearchRow(const ShareRowText& /*row*/, const std::u16string& /*receivers*/,
                                   uint32_t /*parentId*/) {}
    virtual void SetSearchMode(bool /*on*/) {}
};

class CShareCtrl {
public:
    CShareCtrl(QZCloudSeverMsgRouter* router, CQZCloudDB* db, CDiskCtrl* disk, IShareEnv* env);
    virtual ~CShareCtrl();
    virtual uint32_t GetMyUserID();

    void AttachPage(int showType, ISharePage* page);
    void AttachMyShares(IMySharesPane* pane) { m_pane = pane; }
    void AttachPrompt(IDiskPrompt* prompt) { m_prompt = prompt; }
    void SetEnv(IShareEnv* env) { m_env = env; }
    // The copy-to-disk dialog and the window it is placed against.
    void AttachAddToDisk(CDlgAddToDisk* dlg, QWidget* anchor) {
        m_addToDisk = dlg;
        m_anchor = anchor;
    }

    void ShareItem(int diskIndex);
    void DoModifyShare(int index);
    void CancelShare(int index);
    bool SendShare(const std::string& receiver, uint8_t state, const tagCloudShareInfo& row);
    bool OnDataEvent(tagCloudNotify* notify);
    void RefreshShareView(int showType, int folderIndex);
    void RefreshMyShares();
    bool IsFileShare(int index) const;
    bool IsMyShare(int index);
    bool IsRootShare(int index) const;
    bool OpenShareFile(int index);
    void DownloadShareFile(const std::u16string& name, int index);
    // Shows the copy-to-disk dialog for a shared item with the own folders as a tree.
    void ShowAddToDisk(int index);
    void FillAddToDiskTree(uint32_t folderId, QTreeWidgetItem* node);

    // The share views.
    void LoadMyShares();
    void FillMyShareTree(int index, intptr_t node);
    void FillMyShareList(int index);
    virtual void OnMyShareChanged(const tagCloudShareInfo& row, bool add);
    virtual void OnOtherShareChanged(const tagCloudShareInfo& row, bool add);
    virtual void AddRootShareInfo(const tagCloudShareInfo& row);
    void AddRootItem(uint32_t type, uint32_t id, const std::string& sharer, const std::string& receiver, uint8_t sex);
    void LoadShareMe();
    void LoadDepartShares();
    void LoadGroupShares();
    void SelectColleague(uint32_t colleague, int folderIndex);
    void SelectDepart(int folderIndex, uint32_t depart);
    void SelectGroup(int folderIndex, uint32_t group);
    void FillColleagueTree(int folderIndex, intptr_t node, uint32_t colleague);
    void FillDepartTree(int folderIndex, intptr_t node, uint32_t depart);
    void FillGroupTree(int folderIndex, intptr_t node, uint32_t group);
    void FillColleagueList(int folderIndex, uint32_t colleague);
    void FillDepartList(int folderIndex, uint32_t depart);
    void FillGroupList(int folderIndex, uint32_t group);
    std::u16string GetShareToNames(int index) const;
    std::u16string GetUserRealName(uint32_t userId);

    // The share search.
    void Search(const std::u16string& text);
    void SearchShares(const std::u16string& text, int kind, uint32_t userId, std::vector<tagCloudShareInfo>& folders,
                      std::vector<tagCloudShareInfo>& files);
    void ShowMyShareResults(const std::vector<tagCloudShareInfo>& folders, const std::vector<tagCloudShareInfo>& files);
    void ShowPageResults(int page, const std::vector<tagCloudShareInfo>& folders,
                         const std::vector<tagCloudShareInfo>& files);
    void CloseSearchView(int page);
    bool IsUnderShareType(uint32_t shareType, int index) const;
    bool FindRootShare(tagCloudShareInfo& root, uint32_t shareType, uint32_t folderId) const;

    // "5,9," → 5, 9: each piece read as a decimal; an empty rest adds nothing.
    static std::vector<uint32_t> SplitIDList(const std::string& text);
    // The path saved for a shared file: the chosen path with the file's extension added as
    // the filter rules ask (filter 1 the file's own type).
    static std::u16string DownloadPath(const std::u16string& fileName, const std::u16string& chosen, int filter);
    static std::u16string DownloadFilter(const std::u16string& fileName);

    CMyShareDataCtrl& Table() { return m_table; }
    const std::vector<uint32_t>& Colleagues() const { return m_colleagues; }
    const std::vector<uint32_t>& Departs() const { return m_departs; }
    const std::vector<uint32_t>& Groups() const { return m_groups; }

    bool m_mySharesLoaded = false;
    int32_t m_myShareFolder = 0;
    bool m_shareMeRequested = false;
    bool m_colleagueLoaded = false;
    int32_t m_colleagueFolder = 0;
    uint32_t m_colleague = 0;
    bool m_departLoaded = false;
    int32_t m_departFolder = 0;
    uint32_t m_depart = 0;
    bool m_groupLoaded = false;
    int32_t m_groupFolder = 0;
    uint32_t m_group = 0;

private:
    tagCloudShareInfo Row(int index) const;
    uint32_t FolderId(int index) const { return index == 0 ? 0 : Row(index).id; }
    ISharePage* Page(int showType) const;
    ShareRowText Text(const tagCloudShareInfo& row, const std::u16string& sharer) const;
    void SelectRoot(int showType, uint32_t root, int folderIndex);
    void FillKindTree(int type, int folderIndex, intptr_t node, uint32_t root);
    void FillKindList(int type, int folderIndex, uint32_t root);
    bool FindRoot(tagCloudShareInfo& root, uint32_t shareType, uint32_t folderId, std::set<uint32_t>& seen) const;

    CMyShareDataCtrl m_table;
    QZCloudSeverMsgRouter* m_router;
    CQZCloudDB* m_db;
    CDiskCtrl* m_disk;
    IShareEnv* m_env;
    IMySharesPane* m_pane = nullptr;
    ISharePage* m_pages[3] = {nullptr, nullptr, nullptr};
    IDiskPrompt* m_prompt = nullptr;
    CDlgAddToDisk* m_addToDisk = nullptr;
    QWidget* m_anchor = nullptr;
    std::vector<uint32_t> m_colleagues;
    std::vector<uint32_t> m_departs;
    std::vector<uint32_t> m_groups;
};
