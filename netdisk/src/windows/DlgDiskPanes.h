#pragma once
// The own-disk page's two panes: on the left the folder tree of the own disk with its recycle
// bin (and the share section's header), on the right the lists of the current folder, the
// search results and the recycle bin. The controller fills both through the disk window.
#include <QMenu>
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "DiskControls.h"
#include "DlgSyncFolders.h"

class CDiskCtrl;
class CShareCtrl;
class IDiskPrompt;

// Shows a pane's pop-up menu and answers the command chosen (0: none); tests put their own.
using PaneMenuTracker = std::function<int(QMenu&, const QPoint&)>;
// The pane menus' entries as (command, text, image, enabled); command 0 is a separator.
struct PaneMenuEntry {
    int command = 0;
    QString text;
    int image = -1;
    bool enabled = true;
    bool operator==(const PaneMenuEntry&) const = default;
};
using PaneMenu = std::vector<PaneMenuEntry>;

class CDlgDiskLeft : public QWidget {
    Q_OBJECT
public:
    enum ViewMode { kOwnDisk = 0, kShares = 1, kRecycle = 2 };
    // Item data of the tree's items: the folder id (0 for the root and the recycle item).
    static constexpr int kFolderRole = Qt::UserRole;
    static constexpr int kRecycleRole = Qt::UserRole + 1;
    // The name the item shows; an edit is measured against it and undone until the server
    // confirms the rename.
    static constexpr int kNameRole = Qt::UserRole + 2;


    CDlgDiskLeft(CDiskCtrl& ctrl, const QList<QIcon>& treeIcons, QWidget* parent = nullptr);

    // Lays the sections out for the mode and tells the right pane (through the callback).
    void SwitchView(int mode);
    int ViewMode() const { return m_mode; }
    void SetModeListener(std::function<void(int)> listener) { m_modeListener = std::move(listener); }

    QTreeWidgetItem* FindFolderItem(uint32_t folderId, QTreeWidgetItem* start = nullptr) const;
    QTreeWidgetItem* InsertFolderItem(QTreeWidgetItem* parent, const QString& name, uint32_t folderId);
    void RefillFolderChildren(QTreeWidgetItem* item = nullptr);
    void UpdateFolderItem(uint32_t parentId, const QString& name, uint32_t folderId, bool present, uint8_t type);
    void RefreshFolderImage(uint32_t folderId);
    void SelectFolder(uint32_t folderId);
    // A click on a tree item: its folder (or the recycle bin) is shown.
    void ClickItem(QTreeWidgetItem* item);
    // Starts label editing (F2); refused for the root and the recycle item.
    bool BeginRename(QTreeWidgetItem* item);
    // The end of label editing with the typed text.
    void EndRename(QTreeWidgetItem* item, const QString& typed);

    // The share section: the share controller that fills it, its items (data: the share
    // table's index, 0 for the root), the refill of one folder and a click on an item.
    void SetShares(CShareCtrl* shares) { m_shares = shares; }
    QTreeWidgetItem* InsertShareItem(QTreeWidgetItem* parent, const QString& name, int index);
    QTreeWidgetItem* FindShareItem(int index, QTreeWidgetItem* start = nullptr) const;
    void SelectShareFolder(int index);
    void ClickShareItem(QTreeWidgetItem* item);
    QTreeWidget* ShareTree() const { return m_shareTree; }
    QTreeWidgetItem* ShareRoot() const { return m_shareRoot; }

    // The pop-up menu of a tree item (empty for the root and the recycle bin) and its commands.
    PaneMenu TreeMenu(QTreeWidgetItem* item) const;
    void ShowTreeMenu(QTreeWidgetItem* item, const QPoint& at);
    void RunTreeCommand(QTreeWidgetItem* item, int command);
    // Message 2029 of the bind dialog: mode 1 binds, 0 cancels the binding.
    void OnSyncChoice(const SyncFolderChoice& choice, int mode);
    void SetPrompt(IDiskPrompt* prompt);
    void SetMenuIcons(const QList<QIcon>& icons) { m_menuIcons = icons; }
    void SetMenuTracker(PaneMenuTracker tracker) { m_tracker = std::move(tracker); }
    CDlgAddToSyn* SyncDialog() const { return m_syncDlg; }

    QTreeWidget* DiskTree() const { return m_tree; }
    QTreeWidgetItem* RootItem() const { return m_root; }
    QTreeWidgetItem* RecycleItem() const { return m_recycle; }
    CMPngBtn* DiskTab() const { return m_diskTab; }
    CMPngBtn* ShareTab() const { return m_shareTab; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void SetName(QTreeWidgetItem* item, const QString& name);
    QIcon Image(int index) const { return index >= 0 && index < m_icons.size() ? m_icons[index] : QIcon(); }

    CDiskCtrl& m_ctrl;
    QList<QIcon> m_icons;
    QList<QIcon> m_menuIcons;
    PaneMenuTracker m_tracker;
    IDiskPrompt* m_prompt = nullptr;
    CDlgAddToSyn* m_syncDlg = nullptr;
    CMPngBtn* m_diskTab;
    CMPngBtn* m_shareTab;
    QTreeWidget* m_tree;
    QTreeWidget* m_shareTree;
    QTreeWidgetItem* m_root;
    QTreeWidgetItem* m_recycle;
    QTreeWidgetItem* m_shareRoot;
    int m_mode = 0;
    std::function<void(int)> m_modeListener;
    bool m_restoring = false;
    CShareCtrl* m_shares = nullptr;
    QTreeWidgetItem* m_shareCurrent = nullptr;
    // Loads the my-shares view the first time; true when it did.
    bool LoadShares();
};

class CDlgDiskRight : public QWidget {
    Q_OBJECT
public:
    // The own-disk rows carry the item table's index; an uploading row the file id in a role
    // of its own (it has no table index yet).
    static constexpr int kIndexRole = Qt::UserRole;
    static constexpr int kUploadRole = Qt::UserRole + 1;
    static constexpr int kFolderFlagRole = Qt::UserRole + 2;

    explicit CDlgDiskRight(CDiskCtrl& ctrl, QWidget* parent = nullptr);

    void SetViewMode(int mode);
    int ViewMode() const { return m_mode; }
    void SetSearchMode(bool on);
    bool InSearchMode() const { return m_search; }

    void ClearItemList() { m_lists[0]->DeleteAllRows(); }
    void AddItemRow(const QString& name, const QString& size, const QString& time, uint32_t data, bool uploading,
                    bool folder);
    void UpdateFolderRow(const QString& name, const QString& time, int index, bool present);
    void UpdateFileRow(const QString& name, const QString& size, const QString& time, int index, bool present);
    void RemoveRowByIndex(int index);
    void RemoveUploadingRow(uint32_t fileId);
    void ClearSearchList() { m_lists[3]->DeleteAllRows(); }
    void AddSearchRow(const QString& name, const QString& size, const QString& time, int index, bool folder);
    // The my-shares list and its search list; a top-level share gets its receivers and the
    // modify and cancel buttons.
    void ClearShareList() { m_lists[1]->DeleteAllRows(); }
    void AddShareRow(const QString& name, const QString& size, const QString& time, const QString& receivers, int index,
                     bool folder, uint32_t parentId) {
        AddShareRowTo(m_lists[1], name, size, time, receivers, index, folder, parentId);
    }
    void ClearShareSearch() { m_shareSearch->DeleteAllRows(); }
    void AddShareSearchRow(const QString& name, const QString& size, const QString& time, const QString& receivers,
                           int index, bool folder, uint32_t parentId) {
        AddShareRowTo(m_shareSearch, name, size, time, receivers, index, folder, parentId);
    }
    // The share controller and the left pane's selection of a share folder.
    void SetShares(CShareCtrl* shares, std::function<void(int)> selectFolder) {
        m_shares = shares;
        m_selectShareFolder = std::move(selectFolder);
    }
    CFileDropListCtrl* ShareSearchList() const { return m_shareSearch; }
    // The share lists' open, menu, menu command and cell buttons.
    void OpenShareRow(CFileDropListCtrl* list, int row);
    PaneMenu ShareMenu(CFileDropListCtrl* list, int row) const;
    void RunShareCommand(CFileDropListCtrl* list, int row, int command);
    bool OnShareButton(int row, int slot);
    void ClearRecycleList() { m_lists[2]->DeleteAllRows(); }
    void AddRecycleRow(const QString& name, const QString& size, const QString& time, uint32_t id, bool folder);
    // Opens a row of the own-disk or search list: a folder is shown, a file opened (or, when
    // there is no valid local copy and the user agrees, downloaded).
    void OpenRow(CFileDropListCtrl* list, int row);

    // The own-disk menu for a row (-1: none selected), its commands, the recycle menu.
    PaneMenu ItemMenu(CFileDropListCtrl* list, int row) const;
    void ShowItemMenu(CFileDropListCtrl* list, int row, const QPoint& at);
    void RunItemCommand(CFileDropListCtrl* list, int row, int command);
    void ShowRecycleMenu(int row, const QPoint& at);
    void RestoreRecycleRow(int row);
    // Label editing of a disk row and its end with the typed text.
    bool BeginRowRename(CFileDropListCtrl* list, int row);
    void EndRowRename(CFileDropListCtrl* list, int row, const QString& typed, const QString& old);
    // Dropped local paths: files are uploaded with questions, folders on a worker.
    bool DropPath(const QString& path);
    // The pane's window messages (3247: the next file of a folder upload); true when handled.
    bool Message(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    // The working disk list: the search list while searching, else the own-disk list.
    CFileDropListCtrl* WorkingList() const { return m_search ? m_lists[3] : m_lists[0]; }

    void SetPrompt(IDiskPrompt* prompt) { m_prompt = prompt; }
    void SetMenuIcons(const QList<QIcon>& icons) { m_menuIcons = icons; }
    void SetMenuTracker(PaneMenuTracker tracker) { m_tracker = std::move(tracker); }
    // The versions of a file and the log of a folder (commands 9 and 10), the share command.
    void SetHostHooks(std::function<void(uint32_t)> fileHistory, std::function<void(uint32_t)> folderLog,
                      std::function<void(int)> share = {}) {
        m_fileHistory = std::move(fileHistory);
        m_folderLog = std::move(folderLog);
        m_share = std::move(share);
    }
    static constexpr uint32_t WM_UPLOADNEXT = 3247;

    // 0 own disk, 1 shares, 2 recycle bin, 3 search results.
    CFileDropListCtrl* List(int which) const { return m_lists[which]; }
    CFileDropListCtrl* VisibleList() const;

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    int RowOfIndex(int index) const;
    int Choose(const PaneMenu& entries, const QPoint& at);
    int CurrentRow(CFileDropListCtrl* list) const;
    bool RowBusy(CFileDropListCtrl* list, int row) const;
    void ShowLists();
    static void SetRow(QTreeWidgetItem* item, const QString& name, const QString& size, const QString& time, bool folder);

    void AddShareRowTo(CFileDropListCtrl* list, const QString& name, const QString& size, const QString& time,
                       const QString& receivers, int index, bool folder, uint32_t parentId);

    CDiskCtrl& m_ctrl;
    CFileDropListCtrl* m_lists[4];
    CFileDropListCtrl* m_shareSearch;
    CShareCtrl* m_shares = nullptr;
    std::function<void(int)> m_selectShareFolder;
    int m_mode = 0;
    bool m_search = false;
    IDiskPrompt* m_prompt = nullptr;
    QList<QIcon> m_menuIcons;
    PaneMenuTracker m_tracker;
    std::function<void(uint32_t)> m_fileHistory, m_folderLog;
    std::function<void(int)> m_share;
    // Recycled ids and their kind (1 folder, 0 file).
    std::map<uint32_t, int> m_recycledKinds;
    // The row being edited and its text before.
    QTreeWidgetItem* m_editing = nullptr;
    QString m_editOld;
};

// Builds a QMenu of the entries (the skin's owner-drawn menu) and runs it, or the tracker.
int RunPaneMenu(const PaneMenu& entries, const QList<QIcon>& icons, const PaneMenuTracker& tracker, const QPoint& at);
