#pragma once
// The folder view of the shelf: one tree with the library's monitored folders, its tags
// and the trash, read from the knowledge-library store. The full rebuild reads the store
// on a worker into a snapshot that the UI thread turns into items; folders are filled
// level by level when they are opened. Clicks show the file information pop-up beside the
// view; the document commands open, show, tag and copy library documents.
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "docshelf/FolderSync.h"
#include "docshelf/ShelfListView.h"
#include "docshelf/Trash.h"
#include "docshelf/TreeCtrlEx.h"

class CDBProcess;
class QLineEdit;
namespace docshelf {
class CNoFolderProcessDlg;
}
class QMenu;
class QTimer;

namespace docshelf {

// The tree's own icons, by their place after the base.
enum ShelfIcon : int {
    kIconLibrary = 0,  // resource 185
    kIcon182 = 1,
    kIcon184 = 2,
    kIconMissing = 3,  // resource 183: a monitored folder missing on disk
    kIconTag = 4,      // 16.ico
    kIconTagOpen = 5,  // 17.ico
};
// Item data role of the own icon shown (-1 for a system icon).
constexpr int kIconRole = Qt::UserRole + 2;

// What the rebuild worker read: the monitored folders and the pruned tag tree.
struct ShelfSnapshot {
    struct Folder {
        QString id, name, fullPath;
        bool missing = false;
    };
    struct Doc {
        QString id, name;
    };
    struct Tag {
        int id = 0;
        QString name;
        std::vector<Doc> docs;
    };
    struct TagType {
        int id = 0;
        QString name;
        std::vector<Tag> tags;
    };
    std::vector<Folder> folders;
    std::vector<TagType> tagTypes;
    bool trashFull = false;
};

class CQZPanel : public QWidget, public ITreeOwner {
    Q_OBJECT
public:
    enum : int { kTreeId = 10808, kRenameId = 10601, kRebuildGapMs = 2000 };
    enum : int { kTimerRecycle = 231, kTimerInfoCheck = 234, kTimerInfoShow = 235, kTimerRebuild = 238 };
    enum : int { kInfoShowMs = 500, kInfoCheckMs = 3000 };
    enum : int {
        kCmdOpen = 32846, kCmdOpenDefault = 32847, kCmdAttributes = 32848, kCmdCopy = 32854,
        kCmdShowInFolder = 32855, kCmdTagDoc = 32774, kCmdTagFolder = 32858,
        kCmdRenameDoc = 32844, kCmdRenameFolder = 32842, kCmdDeleteDoc = 32845, kCmdDeleteFolder = 32841,
        kCmdNewFolder = 32830, kCmdIntoFolder = 32843, kCmdStopMonitor = 33000,
        kCmdEmptyTrash = 32821, kCmdRestoreAll = 32822, kCmdDeleteEntry = 32923, kCmdRestoreEntry = 32924
    };
    enum : int { kRestoreRefreshMs = 500, kDeleteRefreshMs = 1500 };
    enum : int { kActionClick = 0, kActionDouble = 1, kActionRight = 2 };
    using Clock = std::function<int64_t()>;

    explicit CQZPanel(QWidget* parent = nullptr);
    ~CQZPanel() override;

    // Injectable parts (tests).
    void SetClock(Clock clock);
    void SetCursorSource(std::function<QPoint()> globalCursor) { m_cursor = std::move(globalCursor); }
    void SetProgramFolder(const QString& folder);
    void SetFolderSync(std::unique_ptr<CFolderSync> sync) { m_sync = std::move(sync); }
    CFolderSync* FolderSync() const { return m_sync.get(); }
    // The store to read (default: the store singleton).
    void SetStore(CDBProcess* store) { m_store = store; }
    // What the rebuild worker reads (default: the store); it checks `stop` between steps.
    using SnapshotReader = std::function<void(ShelfSnapshot& snap, const std::atomic<bool>& stop)>;
    void SetSnapshotReader(SnapshotReader reader);
    CDBProcess* Store() const;

    // Item table: key -> kind "~*" id.
    uint32_t RegisterItemText(const QString& text);
    QString ItemText(uint32_t key) const;
    uint32_t ItemCounter() const { return m_counter; }
    static bool DecodeItemText(const QString& text, QString& kind, QString& id);
    bool ItemKindAndId(QTreeWidgetItem* item, QString& kind, QString& id) const;
    // A library folder's full path from its record's name and path ("/"-ended names are
    // root entries, their name is their path).
    static QString FullFolderPath(const QString& name, const QString& path);
    static bool IsListedDocName(const QString& name);
    static int OwnIcon(QTreeWidgetItem* item);

    // ITreeOwner
    bool GetItemKindAndId(uint32_t key, QString& kind, QString& id) const override;
    bool IsFileItem(QTreeWidgetItem* item) const override;
    bool IsLibraryFolderItem(QTreeWidgetItem* item) const override;
    bool RefreshFolderItem(QTreeWidgetItem* item) override;
    QString FolderPath(const QString& folderId) const override;
    QString DocumentPath(const QString& docId) const override;

    // Full rebuild; one asked within kRebuildGapMs of the last start waits for the gap's end
    // (timer kTimerRebuild).
    void ReDrawFolderTree();
    bool RebuildRunning() const;
    // Snapshots applied to the tree so far.
    int RebuildsApplied() const { return m_applied; }
    // Waits for the running worker and applies its snapshot (tests).
    void WaitForRebuild();

    // Clicks on the tree (tree viewport coordinates).
    int OnClick(const QPoint& pos);
    int OnDoubleClick();
    void OnRightClick(QTreeWidgetItem* item);
    QRect SettingsSpot() const;
    void OnTimer(int id);
    bool TimerActive(int id) const;
    void ShowInfoWindow();
    void CloseInfoWindow();
    bool OnCommand(int id);

    // Context menus: the menu of an item (null for none), its command ids as action data.
    std::unique_ptr<QMenu> buildMenu(QTreeWidgetItem* item);
    bool handleCommand(int id) { return OnCommand(id); }
    // Shows a menu at a global point and answers the chosen command (0 for none).
    using MenuTracker = std::function<int(QMenu& menu, const QPoint& global)>;
    void SetMenuTracker(MenuTracker tracker) { m_menuTracker = std::move(tracker); }

    // Renaming in place.
    QLineEdit* RenameBox() const { return m_rename.Box(); }
    bool Renaming() const { return m_rename.Renaming(); }
    QTreeWidgetItem* RenamedItem() const { return m_rename.Item(); }
    void StartRename(QTreeWidgetItem* item) { m_rename.Start(item); }
    // Ends the rename with the box's text: `enter` for the Enter key, else the focus loss.
    void CommitRename(bool enter) { m_rename.Commit(enter); }
    void CancelRename() { m_rename.Cancel(); }
    bool RenameItem(QTreeWidgetItem* item, const QString& newFullName);

    // Into the desktop's trash, after a question when `confirm`.
    bool MoveToRecycleBin(const QString& path, bool confirm);
    void DeleteDocument();
    void DeleteFolder();
    void NewFolder();
    void OpenFolder();
    void StopMonitoring();
    // The Delete key on the current item.
    void DeleteByKind();

    // Missing folders: the dialog for the current item (a monitored folder missing on disk).
    using DialogRunner = std::function<int(CNoFolderProcessDlg& dlg)>;
    void SetDialogRunner(DialogRunner runner) { m_dialogRunner = std::move(runner); }
    void OpenMissingFolder();
    void RelocateFolder(const QString& oldFullPath, const QString& newPath);
    const QString& OldFullPath() const { return m_oldFullPath; }
    const QString& NewPath() const { return m_newPath; }

    CTreeCtrlEx& Tree() { return m_tree; }
    QTreeWidgetItem* LibraryRoot() const;
    QTreeWidgetItem* TagRoot() const { return m_tagRoot; }
    QTreeWidgetItem* RecycleRoot() const { return m_recycleRoot; }
    // The trash entry an item of the trash root stands for (null for none).
    const TrashEntry* EntryOf(QTreeWidgetItem* item) const;
    bool TrashIconFull() const { return m_trashFull; }
    QTreeWidgetItem* CurrentItem() const { return m_curItem; }
    void SetCurrentItem(QTreeWidgetItem* item);
    const QString& CurrentId() const { return m_curId; }
    const QString& CurrentDocId() const { return m_curDocId; }
    int LastAction() const { return m_lastAction; }
    QIcon Icon(int own) const;

signals:
    void rebuilt();

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& caption, const QString& text, bool sorted);
    void SetOwnIcon(QTreeWidgetItem* item, int own);
    void DeleteChildren(QTreeWidgetItem* item);
    void ApplySnapshot(uint64_t generation, const ShelfSnapshot& snap);
    void FillMonitoredFolders(QTreeWidgetItem* root, const std::vector<ShelfSnapshot::Folder>& folders);
    void FillFolder(QTreeWidgetItem* item, const QString& folderId);
    void FillTagTypes(QTreeWidgetItem* item, const std::vector<ShelfSnapshot::TagType>& types);
    void FillTags(QTreeWidgetItem* item, const std::vector<ShelfSnapshot::Tag>& tags);
    void FillDocs(QTreeWidgetItem* item, const std::vector<ShelfSnapshot::Doc>& docs);
    void StartTimer(int id, int ms);
    void KillTimer(int id);
    bool CursorOnCurrentItem() const;
    void Open(bool defaultProgram);
    void ShowInFolder();
    void Attributes();
    void SmartTag(int kind);
    void Copy();
    void StartRebuild();
    void TrackMenu(QTreeWidgetItem* item);
    bool EditEvent(QObject* watched, QEvent* e);
    // The trash root and its entries.
    void FillRecycleBin(QTreeWidgetItem* root);
    bool TrashCommand(int id);
    void DeleteEntry();
    bool RestoreEntry(QTreeWidgetItem* item);
    void DeleteItem(QTreeWidgetItem* item);
    bool RenameFolderOnDisk(const QString& folderId, const QString& newName);
    void SetTrashIcon(bool full);

    CTreeCtrlEx m_tree;
    CDBProcess* m_store = nullptr;
    Clock m_clock;
    std::function<QPoint()> m_cursor;
    QString m_programFolder;
    std::unique_ptr<CFolderSync> m_sync;

    uint32_t m_counter = 0;
    std::unordered_map<uint32_t, QString> m_table;
    QIcon m_own[6];
    QIcon m_dirIcon, m_trashIcon;

    QTreeWidgetItem* m_curItem = nullptr;
    QString m_curId, m_curDocId, m_curFolderId;
    int m_lastAction = 0;
    QTreeWidgetItem* m_tagRoot = nullptr;
    QTreeWidgetItem* m_recycleRoot = nullptr;
    CShelfTimers m_timers{this, [this](int id) { OnTimer(id); }};
    MenuTracker m_menuTracker;
    std::unordered_map<uint32_t, TrashEntry> m_trashEntries;  // entry item key -> entry of the last fill

    kbshared::CRenameBox m_rename;
    bool m_trashFull = false;
    DialogRunner m_dialogRunner;
    QString m_oldFullPath, m_newPath;
    void RunMissingFolderDialog(const QString& oldPath, const QString& name);

    // Rebuild state.
    bool m_everStarted = false;
    int64_t m_lastStart = 0;
    uint64_t m_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_stopToken;
    std::thread m_worker;
    std::shared_ptr<std::atomic<bool>> m_workerDone;
    SnapshotReader m_reader;
    int m_applied = 0;
};

}  // namespace docshelf
