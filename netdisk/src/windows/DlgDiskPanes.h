#pragma once
// The own-disk page's two panes: on the left the folder tree of the own disk with its recycle
// bin (and the share section's header), on the right the lists of the current folder, the
// search results and the recycle bin. The controller fills both through the disk window.
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <string>

#include "DiskControls.h"

class CDiskCtrl;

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
    void ClearRecycleList() { m_lists[2]->DeleteAllRows(); }
    void AddRecycleRow(const QString& name, const QString& size, const QString& time, uint32_t id, bool folder);
    // Opens a row of the own-disk or search list: a folder is shown, a file opened.
    void OpenRow(CFileDropListCtrl* list, int row);

    // 0 own disk, 1 shares, 2 recycle bin, 3 search results.
    CFileDropListCtrl* List(int which) const { return m_lists[which]; }
    CFileDropListCtrl* VisibleList() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    int RowOfIndex(int index) const;
    void ShowLists();
    static void SetRow(QTreeWidgetItem* item, const QString& name, const QString& size, const QString& time, bool folder);

    CDiskCtrl& m_ctrl;
    CFileDropListCtrl* m_lists[4];
    int m_mode = 0;
    bool m_search = false;
};
