#pragma once
// The site-favourites panel: one tree with the sites by site type and by tag. A click opens
// a site through the owner window (2124), the context menu adds, edits, renames, deletes,
// tags and exchanges sites and types, and drags move them (CSiteTree).
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "global/DBRecords.h"
#include "sitemarks/SiteTree.h"

class CDBProcess;
class CFileViewShow;
class QMenu;

namespace kbshared {
class CRenameBox;
}

namespace sitemarks {

class CSitePanel : public QWidget, public ISiteTreeOwner {
    Q_OBJECT
public:
    enum : int { kTreeId = 1009, kEditId = 36202 };
    enum : int {
        kCmdAddType = 32773, kCmdAddSite = 32774, kCmdImport = 32797, kCmdExport = 32778, kCmdSync = 32781,
        kCmdRename = 32782, kCmdDelete = 32776, kCmdAttrib = 32777, kCmdSmartTag = 32780, kCmdSmartAss = 32803,
    };

    CSitePanel(CDBProcess& store, QWidget* owner, const QString& programFolder, const QString& userFolder,
               QWidget* parent = nullptr);
    ~CSitePanel() override;

    // Reloads both views; asks the favourites question at most once.
    void Refresh();
    // The host's information window, used until its first close (never deleted here).
    void SetHostFileView(CFileViewShow* view) { m_info = view; m_infoOwned = false; }

    CSiteTree* Tree() const { return m_tree; }
    kbshared::CRenameBox& RenameBox() const { return *m_rename; }
    QTreeWidgetItem* SiteRoot() const;
    QTreeWidgetItem* TagRoot() const { return m_tagRoot; }
    QTreeWidgetItem* Current() const { return m_current; }
    int ClickMode() const { return m_clickMode; }
    QString FavoritesPath() const;

    // The tree's notices, public for tests that drive them directly.
    void OnClick(QTreeWidgetItem* item);
    void OnDoubleClick(QTreeWidgetItem* item);
    // The menu's command ids for the item (0 for a separator), the item becoming current.
    std::vector<int> MenuFor(QTreeWidgetItem* item);
    void OnRightClick(QTreeWidgetItem* item, const QPoint& globalPos);
    void OnCommand(int id);
    // The mouse rested on the item (the tree's 1845).
    void OnItemRested(QTreeWidgetItem* item);

    // The information window: timer 119 shows it, timer 274 keeps or closes it.
    enum : int { kTimerShow = 119, kTimerKeep = 274 };
    QTimer& ShowTimer() { return m_showTimer; }
    QTimer& KeepTimer() { return m_keepTimer; }
    void OnShowTimer();
    void OnKeepTimer();
    CFileViewShow* InfoWindow() const { return m_info; }
    bool InfoWindowIsOwn() const { return m_infoOwned; }

    // Test hooks: how the menu is shown, and the file asked for by the bookmark commands.
    void SetMenuTracker(std::function<int(QMenu&, const QPoint&)> tracker) { m_tracker = std::move(tracker); }
    using FilePicker = std::function<QString(bool save)>;
    void SetFilePicker(FilePicker picker) { m_picker = std::move(picker); }

    bool StoreMove(int move, const std::u16string& sourceId, const std::u16string& targetId) override;

signals:
    void Refreshed();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillSites(bool mayAsk);
    void AddTypeChildren(QTreeWidgetItem* item, int typeId, int depth);
    void FillTags();
    QTreeWidgetItem* NewItem(QTreeWidgetItem* parent, const QString& text, const QString& kind, int id,
                             const QIcon& icon);
    bool ApplyName(QTreeWidgetItem* item, const QString& name, const QString& oldName);
    void Delete();
    void StartFavorites();
    void ShowInfoWindow();
    void CloseInfoWindow();

    CDBProcess& m_store;
    QPointer<QWidget> m_owner;
    QString m_programFolder, m_userFolder;
    CSiteTree* m_tree;
    std::unique_ptr<kbshared::CRenameBox> m_rename;
    QTreeWidgetItem* m_tagRoot = nullptr;
    QTreeWidgetItem* m_current = nullptr;
    QString m_currentId;
    int m_clickMode = 0;
    bool m_refreshing = false;
    std::vector<stSiteTypeInfo> m_types;
    std::vector<stSiteInfo> m_sites;
    QIcon m_folderIcon, m_siteIcon, m_rootIcon, m_tagIcon, m_tagOpenIcon;
    std::function<int(QMenu&, const QPoint&)> m_tracker;
    FilePicker m_picker;
    CFileViewShow* m_info = nullptr;
    bool m_infoOwned = false;
    QTimer m_showTimer, m_keepTimer;
};

}  // namespace sitemarks
