#pragma once
// The monitored folders page: a folder tab (which folders the knowledge library monitors)
// and a filter tab (which paths of the library's filter list are excluded). Paths use '/'
// and compare exactly, as the knowledge store does.
#include <QString>
#include <QTreeWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "global/DBRecords.h"
#include "setting/SettingPage.h"

class CHyperLink;
class CMonitorImport;
class CRadioButton;
class CSxGroupBox;
class CTabSheet;
class QLabel;

namespace setting {

// The form a folder path is shown in: the home folder's prefix removed, then at most 25
// characters, keeping the last component and the start of the path.
QString FolderPathChange(const QString& path, const QString& home);

// A root of the folder tree: its text and its full path; a mount root asks before it is
// monitored as a whole.
struct FolderRoot {
    QString text;
    QString path;
    bool mount = false;
};
// The desktop and documents folders, then the mounted local file systems by mount path.
std::vector<FolderRoot> DefaultFolderRoots();
// Kernel and memory file systems that hold no user documents.
bool IsPseudoFileSystem(const QByteArray& type);
// Replaces the roots of every folder tab; an empty function restores the default.
void SetFolderRootProvider(std::function<std::vector<FolderRoot>()> provider);

class CSetting;

class CFolderManager : public QWidget {
    Q_OBJECT
public:
    enum { IDD = 189 };
    enum : int {
        IDC_INFO = 1117, IDC_MONITORLABEL = 1150, IDC_DIRLABEL = 1149, IDC_NOTMONITOR = 1056, IDC_MONITOR = 1061,
        IDC_GROUP = 1062, IDC_TREE = 1060, IDC_ICON_MONITOR = 16000, IDC_ICON_PLAIN = 16001, IDC_LIST = 9999,
    };
    CFolderManager(CSetting* host, QWidget* parent);
    ~CFolderManager() override;

    void RefreshWindow();
    void DrawFolderTree();
    void ShowMonitorFolder();
    void InsertMonitorItem(const QString& path);
    bool IfFolderInMonitorItem(const QString& path) const;
    void DeleteMonitorItem(const QString& path);
    int64_t InsertMapNode(const QString& path);
    int GetPathMonitorStatus(const QString& path) const;
    void GroupBoxShowSelectFolderName(const QString& path);
    void AddFolderChangeStateAction(const QString& path, int state);
    void UpdateRadioStatus(int state);
    void DrawSubFolderTree(QTreeWidgetItem* item, const QString& path, int state);
    void DrawSubFolderTree2(QTreeWidgetItem* item, const QString& path, int state);
    void UpdateSubFolderTree(QTreeWidgetItem* item, int state);
    void SetSelectFolderState(QTreeWidgetItem* item, int state);
    QTreeWidgetItem* GetItemFromPath(const QString& path) const;
    void CancelOneFolderMonitorState(const QString& path);
    void UpdateOneFolderMonitorState(const QString& path, int state);
    void ActionCancel();
    void OnRadio2();
    void OnRadio3();
    // A click on a tree item (label or icon), on its expand button, or on a row of the list.
    void OnClickItem(QTreeWidgetItem* item);
    void OnClickExpand(QTreeWidgetItem* item);
    void OnClickList(int row);

    // Writes the pending actions into the library on a worker while the import window is
    // shown modally; returns when the library is written.
    void Save();

    // State for the page and the tests.
    QString NodePath(const QTreeWidgetItem* item) const;
    int ItemState(const QTreeWidgetItem* item) const;
    QTreeWidget* Tree() const { return m_tree; }
    QTreeWidget* List() const { return m_list; }
    CRadioButton* RadioNot() const { return m_radioNot; }
    CRadioButton* RadioMonitor() const { return m_radioMonitor; }
    CSxGroupBox* Group() const { return m_group; }
    CMonitorImport* ImportWindow() const { return m_import; }
    QTreeWidgetItem* CurrentItem() const { return m_curItem; }
    int CurrentState() const { return m_curState; }
    bool ListMode() const { return m_listMode; }
    // The non-empty pending entries in number order ("path~state").
    std::vector<QString> PendingActions() const;
    const std::vector<QString>& RemovedPaths() const { return m_removed; }
    void ClearRemovedPaths() { m_removed.clear(); }
    int64_t NodeCount() const { return m_nodeCount; }
    int64_t ActionCount() const { return m_actionCount; }

    bool m_bChanged = false;

    // Runs on the worker before it starts (tests hold it there).
    void SetWorkerGate(std::function<void()> gate) { m_gate = std::move(gate); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void StartSave();
    void AddActionToDatabase();
    void FolderToDB(const QString& path, int state);
    void RelinkMonitorSubFoldID(const QString& path, const std::u16string& folderId);
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& text, const QString& path, int state);
    void SetItemState(QTreeWidgetItem* item, int state);
    void FollowItem(QTreeWidgetItem* item);
    bool IsExcluded(const QString& path) const;
    void RebuildParent(QTreeWidgetItem* item);
    void ShowImport(const QString& title, bool visible);

    CSetting* m_host;
    CHyperLink* m_info;
    CHyperLink* m_monitorLabel;
    CHyperLink* m_dirLabel;
    CRadioButton* m_radioNot;
    CRadioButton* m_radioMonitor;
    CSxGroupBox* m_group;
    QLabel* m_iconPlain;
    QLabel* m_iconMonitor;
    QTreeWidget* m_tree;
    QTreeWidget* m_list;
    CMonitorImport* m_import;

    int64_t m_nodeCount = 0;
    std::map<int64_t, QString> m_nodes;
    QTreeWidgetItem* m_curItem = nullptr;
    int m_curState = 0;
    bool m_listMode = false;
    QString m_listPath;
    int m_lastListSel = -1;
    std::map<int, QString> m_listMap;
    int64_t m_actionCount = 0;
    std::map<int64_t, QString> m_actions;
    std::vector<QString> m_removed;
    std::vector<stFiterInfo> m_filters;
    std::atomic<bool> m_done{true};
    std::function<void()> m_gate;
};

class CMonitorCtrl;

// The filter tab's list: one checked row per excluded path.
class CFiterListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    CFiterListCtrl(CMonitorCtrl* owner, QWidget* parent);
    CMonitorCtrl* Owner() const { return m_owner; }

private:
    CMonitorCtrl* m_owner;
};

class CMonitorCtrl : public CSettingPage, public IOption {
    Q_OBJECT
public:
    enum : int { IDC_TAB = 1001, IDC_FILTERTAB = 1003, IDC_FILTERLIST = 888, ID_PAGE = 998 };
    explicit CMonitorCtrl(CSetting* host);

    void Fill() override;
    // Runs on every save of the dialog; true when it wrote something.
    bool Save() override;
    void Cancel() override;
    bool IsChanged() const override { return m_folders->m_bChanged || m_filterChanged; }
    void SetOptionFocus() override;

    CTabSheet* Tabs() const { return m_tabs; }
    CFolderManager* Folders() const { return m_folders; }
    CFiterListCtrl* FilterList() const { return m_filterList; }
    bool FilterChanged() const { return m_filterChanged; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void SetChangedFlag() override {}

private:
    void OnFilterItemChanged(QTreeWidgetItem* item);

    CTabSheet* m_tabs;
    QWidget* m_filterTab;
    CFiterListCtrl* m_filterList;
    CFolderManager* m_folders;
    std::vector<stFiterInfo> m_filters;
    std::vector<Qt::CheckState> m_checks;
    bool m_filterChanged = false;
    bool m_ready = false;
};

}  // namespace setting
