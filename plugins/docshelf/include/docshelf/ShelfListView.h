#pragma once
// What the label and file-type views share: a tree with keyed items, the rename box, the
// file information pop-up on a timer and the document commands (kbshared). The folder view
// shares the close check through the free helpers.
#include <QIcon>
#include <QPointer>
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

#include "kbshared/DocCommands.h"

class CDBProcess;
class QLineEdit;
class QMenu;
class QTimer;

namespace docshelf {

// Whether the pop-up stays: the cursor on the current item, in the pop-up, or a modal
// dialog of the skin open.
bool InfoWindowStays(bool cursorOnItem);
// The attribute dialog of a document (qzattrib from the program folder).
void ShowAttributes(const QString& programFolder, const QString& path, QWidget* parent);
// The attribute dialog of a site favourite; its result (0 without the library).
int ShowSiteAttributes(const QString& programFolder, const QString& siteId, QWidget* parent);
// Automatic tagging of a document (kind 1) or folder (kind 0).
void StartSmartTag(QObject* context, int kind, const QString& id);

// Shows a menu drawn by the custom menu at `at` (through `tracker` when set) and answers
// the chosen command, 0 for none.
int TrackShelfMenu(QMenu& menu, const std::function<int(QMenu&, const QPoint&)>& tracker, const QPoint& at);
// Puts a new item under `parent` (at the top level without one): at the end, or `sorted`
// among the leading run of siblings ordered by caption (sub-folders before documents).
void InsertTreeItem(QTreeWidget& tree, QTreeWidgetItem* parent, QTreeWidgetItem* item, bool sorted);
// Calls `visit` for the item and every item below it.
void VisitSubtree(QTreeWidgetItem* item, const std::function<void(QTreeWidgetItem*)>& visit);

// A view's timers by id, each a QTimer child of the owner calling `fire` with its id.
class CShelfTimers {
public:
    CShelfTimers(QObject* owner, std::function<void(int id)> fire) : m_owner(owner), m_fire(std::move(fire)) {}
    void Start(int id, int ms);
    void Kill(int id);
    bool Active(int id) const;

private:
    QObject* m_owner;
    std::function<void(int)> m_fire;
    std::map<int, QTimer*> m_timers;
};

class CShelfListView : public QWidget {
    Q_OBJECT
public:
    enum : int { kRenameId = kbshared::kRenameBoxId, kInfoShowMs = 500, kInfoCheckMs = 3000 };
    enum : int {
        kCmdOpen = 32846, kCmdOpenDefault = 32847, kCmdShowInFolder = 32855, kCmdAttributes = 32848,
        kCmdTagDoc = 32774, kCmdCopy = 32854, kCmdRenameDoc = 32844, kCmdDeleteDoc = 32845,
        kCmdIntoFolder = 32843, kCmdNewFolder = 32830, kCmdRenameFolder = 32842
    };
    enum : int { kActionClick = 0, kActionDouble = 1, kActionRight = 2 };
    using MenuTracker = std::function<int(QMenu& menu, const QPoint& global)>;

    // `tree` (made by the view, a child of nobody yet) replaces the plain tree.
    CShelfListView(int treeId, int showTimer, int checkTimer, QWidget* parent, QTreeWidget* tree = nullptr);
    ~CShelfListView() override;

    void SetStore(CDBProcess* store) { m_store = store; }
    CDBProcess* Store() const;
    void SetMenuTracker(MenuTracker tracker) { m_menuTracker = std::move(tracker); }
    void SetCursorSource(std::function<QPoint()> cursor) { m_cursor = std::move(cursor); }
    void SetProgramFolder(const QString& folder);

    QTreeWidget& Tree() { return m_tree; }
    QLineEdit* RenameBox() const { return m_rename.Box(); }
    bool Renaming() const { return m_rename.Renaming(); }
    QTreeWidgetItem* CurrentItem() const { return m_curItem; }
    const QString& CurrentId() const { return m_curId; }
    int LastAction() const { return m_lastAction; }
    bool ItemKindAndId(QTreeWidgetItem* item, QString& kind, QString& id) const;
    uint32_t ItemCounter() const { return m_counter; }

    // Clicks (tree viewport coordinates for the click).
    virtual int OnClick(const QPoint& pos);
    int OnDoubleClick();
    void OnRightClick(QTreeWidgetItem* item);
    virtual std::unique_ptr<QMenu> buildMenu(QTreeWidgetItem* item) = 0;
    virtual bool handleCommand(int id);
    void OnTimer(int id);
    bool TimerActive(int id) const;
    void CloseInfoWindow();

    void StartRename(QTreeWidgetItem* item) { m_rename.Start(item); }
    void CommitRename(bool enter) { m_rename.Commit(enter); }
    void CancelRename() { m_rename.Cancel(); }

protected:
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& caption, const QString& text, bool sorted);
    // A keyed item not yet in the tree (for adding many at once).
    QTreeWidgetItem* MakeItem(const QString& caption, const QString& text);
    void ClearTree();
    void DeleteChildren(QTreeWidgetItem* item);
    void DeleteItem(QTreeWidgetItem* item);
    void SetCurrent(QTreeWidgetItem* item);
    // The file of a document, its record and item gone when missing; true when there.
    bool DocumentThere(const QString& path);
    void Copy();
    void Delete();
    // The view's own parts.
    virtual kbshared::SplitKind SplitOf(QTreeWidgetItem* item) const = 0;
    virtual bool RenameItem(QTreeWidgetItem* item, const QString& newFullName) = 0;
    virtual void AfterRename(QTreeWidgetItem* item) = 0;
    virtual void AfterCopy(QTreeWidgetItem* parent) = 0;
    virtual void AfterDelete(QTreeWidgetItem* parent) = 0;
    virtual void OnClickItem(QTreeWidgetItem* item, const QString& kind) = 0;
    virtual int CopyFirstNumber() const { return 2; }
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void StartTimer(int id, int ms);
    void KillTimer(int id);
    QString DocPath(const QString& docId) const;

    QTreeWidget& m_tree;  // a child of the view
    CDBProcess* m_store = nullptr;
    QString m_programFolder;
    MenuTracker m_menuTracker;
    std::function<QPoint()> m_cursor;
    uint32_t m_counter = 0;
    std::unordered_map<uint32_t, QString> m_items;
    QTreeWidgetItem* m_curItem = nullptr;
    QString m_curId;
    int m_lastAction = 0;
    kbshared::CRenameBox m_rename;
    int m_showTimer, m_checkTimer;
    CShelfTimers m_timers{this, [this](int id) { OnTimer(id); }};
};

}  // namespace docshelf
