#pragma once
// The folder view's tree: the marker picture beside the first root item, item drags onto
// library folders (moved on disk) and local files dropped onto folders. Every item carries
// a key as its data; the owner says what a key stands for.
#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>
#include <QTreeWidget>

#include "qzui/EdgeScroll.h"

#include <cstdint>
#include <functional>

namespace docshelf {

// Item data role holding the item's key (uint32).
constexpr int kKeyRole = Qt::UserRole + 1;
// Drag data of an item of this tree: the item's key as decimal text.
constexpr const char* kItemMime = "application/x-qz-docshelf-item";

class ITreeOwner {
public:
    virtual ~ITreeOwner() = default;
    virtual bool GetItemKindAndId(uint32_t key, QString& kind, QString& id) const = 0;
    virtual bool IsFileItem(QTreeWidgetItem* item) const = 0;
    virtual bool IsLibraryFolderItem(QTreeWidgetItem* item) const = 0;
    virtual bool RefreshFolderItem(QTreeWidgetItem* item) = 0;
    // Full paths in the library: a folder's (`GetFolderPathByID`), a document's.
    virtual QString FolderPath(const QString& folderId) const = 0;
    virtual QString DocumentPath(const QString& docId) const = 0;
};

// What decides a drop of a dragged item on a target.
struct DropCase {
    bool targetIsDragged = false;
    bool targetIsParent = false;     // the dragged item lies directly in the target
    bool targetIsFile = false;
    bool targetIsLibraryFolder = false;
    bool targetInOwnSubtree = false;  // the target lies below the dragged item
};
bool IsDropAllowed(const DropCase& c);

// The auto-scroll of a drag near an edge: bands of 10 pixels.
using ScrollStep = qzui::EdgeScroll;
inline ScrollStep ScrollStepAt(int y, int top, int bottom) { return qzui::EdgeScrollAt(y, top, bottom, 10); }

class CTreeCtrlEx : public QTreeWidget {
    Q_OBJECT
public:
    enum : int { kDragDelayMs = 60, kScrollMs = 40, kHoverMs = 800, kMarkerLeft = 82, kMarkerSize = 12 };
    using Clock = std::function<int64_t()>;  // milliseconds

    explicit CTreeCtrlEx(ITreeOwner* owner, QWidget* parent = nullptr);
    ~CTreeCtrlEx() override;

    void SetClock(Clock clock) { m_clock = std::move(clock); }
    void SetProgramFolder(const QString& folder) { m_programFolder = folder; }
    // The import of a folder dropped on the library root (default: the store's monitored
    // folder import with its progress window, parented to this tree's window).
    void SetFolderImport(std::function<void(const QString& path, QWidget* window)> import) {
        m_import = std::move(import);
    }

    // The marker's rectangle (tree coordinates) and whether it shows now.
    QRect MarkerRect() const;
    bool MarkerShown() const;
    int LastThumb() const;

    // A press at `now`; a drag begins only kDragDelayMs after the last press.
    void NotePress() { m_pressTick = Now(); }
    bool CanBeginDrag(QTreeWidgetItem* item) const;
    // The drag data of an item.
    QMimeData* ItemMime(QTreeWidgetItem* item) const;
    // The drop of a dragged item of this tree (its key) on a target: true when moved.
    bool DropItem(uint32_t key, QTreeWidgetItem* target);
    // Dropped local files at a viewport point; remote addresses are ignored.
    void DropFiles(const QList<QUrl>& urls, const QPoint& viewportPos);
    // One dropped path on an item.
    void DropPath(const QString& path, QTreeWidgetItem* item);
    // Auto-scroll while a drag is over the tree.
    void ScrollTick(const QPoint& viewportPos);
    bool ScrollTimerActive() const { return m_scrollTimer.isActive(); }
    void OnDropLeave();
    bool DragFlag() const { return m_dragFlag; }
    const QString& DroppedFolder() const { return m_droppedFolder; }

    ITreeOwner* Owner() const { return m_owner; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    int64_t Now() const;
    bool MoveItem(QTreeWidgetItem* dragged, QTreeWidgetItem* target);
    bool Kind(QTreeWidgetItem* item, QString& kind, QString& id) const;
    QTreeWidgetItem* ItemOfKey(uint32_t key) const;
    DropCase CaseOf(QTreeWidgetItem* dragged, QTreeWidgetItem* target) const;

    ITreeOwner* m_owner;
    Clock m_clock;
    QElapsedTimer m_elapsed;
    int64_t m_pressTick = -1000000;
    QString m_dragSource, m_dropTarget;
    QTimer m_scrollTimer;
    int m_scrollTicks = 0;
    QPoint m_dragPos;
    bool m_dragFlag = false;
    QString m_droppedFolder;
    QString m_programFolder;
    std::function<void(const QString&, QWidget*)> m_import;
};

}  // namespace docshelf
