#pragma once
// The file-type view: the kinds of files with their counts, under each the monitored folders
// holding such files, and below them their sub-folders and documents of the kind. Levels are
// filled when opened; each opened folder is brought in line with the disk in the background.
#include "docshelf/ShelfListView.h"

namespace docshelf {

class CFolderSync;

class CTypeFilePanel : public CShelfListView {
    Q_OBJECT
public:
    enum : int { kTreeId = 10810, kTimerInfoShow = 237, kTimerInfoCheck = 236 };
    explicit CTypeFilePanel(QWidget* parent = nullptr);
    ~CTypeFilePanel() override;

    // The background folder updates (default: the library's shared pool).
    void SetFolderSync(CFolderSync* sync) { m_sync = sync; }
    void RebuildTypeTree();
    void FillType(QTreeWidgetItem* item);
    void FillFolder(QTreeWidgetItem* item);
    // Whether the folder or one below it holds a file of the kind, depth first; excluded
    // folders count for nothing.
    bool FolderHoldsType(const QString& folderId, const QString& type) const;
    // Whether a folder is one of the excluded paths of the filter list, or lies below one
    // (the list as the last fill read it).
    bool Excluded(const QString& fullPath) const;
    std::unique_ptr<QMenu> buildMenu(QTreeWidgetItem* item) override;
    bool handleCommand(int id) override;
    static QString TypeLabel(int type, const QString& count);

protected:
    kbshared::SplitKind SplitOf(QTreeWidgetItem* item) const override;
    bool RenameItem(QTreeWidgetItem* item, const QString& newFullName) override;
    void AfterRename(QTreeWidgetItem* item) override { Refill(item->parent()); }
    void AfterCopy(QTreeWidgetItem* parent) override { Refill(parent); }
    void AfterDelete(QTreeWidgetItem* parent) override { Refill(parent); }
    void OnClickItem(QTreeWidgetItem* item, const QString& kind) override;

private:
    void Refill(QTreeWidgetItem* item);
    void Update(const QString& folderId);
    QString TypeOf(QTreeWidgetItem* item) const;
    void SetGroupIcon(QTreeWidgetItem* item, bool open);
    void ReadExcluded();

    CFolderSync* m_sync = nullptr;
    std::vector<QString> m_excluded;
    QIcon m_groupClosed, m_groupOpen, m_dirIcon;
};

// The pool that brings library folders in line with the disk, shared by the views.
CFolderSync& SharedFolderSync();

}  // namespace docshelf
