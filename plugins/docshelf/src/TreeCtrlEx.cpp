// The folder view's tree: marker, item drags and dropped files.
#include "docshelf/TreeCtrlEx.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMetaObject>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>

#include "docshelf/ShelfState.h"
#include "global/FileProcess.h"
#include "qzbase/QZPath.h"

namespace docshelf {

// All five conditions must hold. The last one keeps a folder from being moved into itself through
// one of its own subfolders.
bool IsDropAllowed(const DropCase& c) {
    return !c.targetIsDragged && !c.targetIsParent && !c.targetIsFile && c.targetIsLibraryFolder &&
           !c.targetInOwnSubtree;
}

CTreeCtrlEx::CTreeCtrlEx(ITreeOwner* owner, QWidget* parent) : QTreeWidget(parent), m_owner(owner) {
    m_elapsed.start();
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setIndentation(14);  // the root caption ends before the settings marker
    // Items open and close through the owner's click handling only.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setAutoScroll(false);  // the tree scrolls itself during a drag
    setAutoExpandDelay(kHoverMs);
    m_programFolder = QString::fromStdU16String(QZ_Base::GetAppPath());
    m_scrollTimer.setInterval(kScrollMs);
    // The timer has no event of its own to read a position from, so the drag events store the
    // latest one in m_dragPos.
    connect(&m_scrollTimer, &QTimer::timeout, this, [this] { ScrollTick(m_dragPos); });
    m_import = [](const QString& path, QWidget*) { CFileProcess().MonitorOneFolder(path.toStdU16String(), false); };
}

CTreeCtrlEx::~CTreeCtrlEx() = default;

// The clock can be replaced; otherwise time is counted in milliseconds since the tree was built.
int64_t CTreeCtrlEx::Now() const { return m_clock ? m_clock() : m_elapsed.elapsed(); }

int CTreeCtrlEx::LastThumb() const { return verticalScrollBar()->value(); }

// The marker moves with the first row: at scroll position 0 it sits at y = 2, at position 1 at y =
// 2 - 16 = -14. paintEvent draws it at position 0 only.
QRect CTreeCtrlEx::MarkerRect() const {
    return QRect(kMarkerLeft, 2 - 16 * LastThumb(), kMarkerSize, kMarkerSize);
}

bool CTreeCtrlEx::MarkerShown() const { return topLevelItemCount() > 0 && LastThumb() == 0; }

void CTreeCtrlEx::paintEvent(QPaintEvent* e) {
    QTreeWidget::paintEvent(e);
    if (!MarkerShown()) return;
    QPixmap marker(m_programFolder + QStringLiteral("Res/DOCSHELF/FolderM3.bmp"));
    if (marker.isNull()) return;
    // Painting on the viewport after the base class puts the marker on top of the rows.
    QPainter p(viewport());
    p.drawPixmap(MarkerRect(), marker);
}

void CTreeCtrlEx::mousePressEvent(QMouseEvent* e) {
    NotePress();
    m_dragSource.clear();
    m_dropTarget.clear();
    QTreeWidget::mousePressEvent(e);
}

// The button must have been held for at least kDragDelayMs, so a quick click with a small movement
// does not start a drag.
bool CTreeCtrlEx::CanBeginDrag(QTreeWidgetItem* item) const {
    return item && Now() - m_pressTick >= kDragDelayMs;
}

// The data holds the item's key as decimal text, not a pointer; the drop looks the item up again
// with ItemOfKey.
QMimeData* CTreeCtrlEx::ItemMime(QTreeWidgetItem* item) const {
    auto* mime = new QMimeData;
    if (item) mime->setData(kItemMime, QByteArray::number(item->data(0, kKeyRole).toUInt()));
    return mime;
}

void CTreeCtrlEx::startDrag(Qt::DropActions) {
    QTreeWidgetItem* item = currentItem();
    if (!CanBeginDrag(item)) return;
    m_dragSource = QString::number(item->data(0, kKeyRole).toUInt());
    // dragMoveEvent accepts targets for item drags only while this flag is set, so an item whose
    // parent is not a library folder can be picked up but not dropped.
    m_dragFlag = m_owner->IsLibraryFolderItem(item->parent());
    QDrag drag(this);
    drag.setMimeData(ItemMime(item));
    QPixmap image = item->icon(0).pixmap(16, 16);
    if (!image.isNull()) {
        drag.setPixmap(image);
        drag.setHotSpot(QPoint(8, 8));
    }
    m_scrollTicks = 0;
    m_scrollTimer.start();
    // exec() returns after the drop, and a successful DropItem has deleted the dragged item by
    // then. The item must not be used below this line.
    drag.exec(Qt::MoveAction);
    m_scrollTimer.stop();
    m_dragFlag = false;
}

void CTreeCtrlEx::dragEnterEvent(QDragEnterEvent* e) {
    const QMimeData* mime = e->mimeData();
    if ((mime->hasFormat(kItemMime) && e->source() == this) || mime->hasUrls()) {
        m_dragPos = e->position().toPoint();
        // A drag of files from outside does not pass through startDrag, so the scroll timer has to
        // be started here.
        if (!m_scrollTimer.isActive()) m_scrollTimer.start();
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void CTreeCtrlEx::dragMoveEvent(QDragMoveEvent* e) {
    m_dragPos = e->position().toPoint();
    if (!m_scrollTimer.isActive()) m_scrollTimer.start();
    const QMimeData* mime = e->mimeData();
    QTreeWidgetItem* target = itemAt(m_dragPos);
    // The first 20 pixels at the left edge count as no target, so neither items nor files are
    // accepted there.
    if (m_dragPos.x() < 20) target = nullptr;
    if (mime->hasFormat(kItemMime) && e->source() == this) {
        QTreeWidgetItem* dragged = ItemOfKey(mime->data(kItemMime).toUInt());
        bool ok = false;
        if (target && dragged) ok = m_dragFlag && IsDropAllowed(CaseOf(dragged, target));
        if (ok) e->acceptProposedAction(); else e->ignore();
    } else if (mime->hasUrls() && target) {
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void CTreeCtrlEx::dragLeaveEvent(QDragLeaveEvent* e) {
    m_scrollTimer.stop();
    QTreeWidget::dragLeaveEvent(e);
}

void CTreeCtrlEx::dropEvent(QDropEvent* e) {
    m_scrollTimer.stop();
    const QMimeData* mime = e->mimeData();
    QPoint pos = e->position().toPoint();
    if (mime->hasFormat(kItemMime)) {
        // Item drags count only from this very tree.
        if (e->source() != this) {
            e->ignore();
            return;
        }
        DropItem(mime->data(kItemMime).toUInt(), itemAt(pos));
        // DropItem has already moved the row itself. Reporting no action keeps the drag from being
        // taken for a move that still has a source to clean up.
        e->setDropAction(Qt::IgnoreAction);
        e->accept();
        return;
    }
    if (mime->hasUrls()) {
        DropFiles(mime->urls(), pos);
        e->acceptProposedAction();
        return;
    }
    e->ignore();
}

bool CTreeCtrlEx::Kind(QTreeWidgetItem* item, QString& kind, QString& id) const {
    return item && m_owner->GetItemKindAndId(item->data(0, kKeyRole).toUInt(), kind, id);
}

// Both items must be non-null. The loop climbs from the target to the top level and finds the
// dragged item if the target lies anywhere below it.
DropCase CTreeCtrlEx::CaseOf(QTreeWidgetItem* dragged, QTreeWidgetItem* target) const {
    DropCase c;
    c.targetIsDragged = target == dragged;
    c.targetIsParent = target == dragged->parent();
    c.targetIsFile = m_owner->IsFileItem(target);
    c.targetIsLibraryFolder = m_owner->IsLibraryFolderItem(target);
    for (QTreeWidgetItem* p = target->parent(); p; p = p->parent())
        if (p == dragged) c.targetInOwnSubtree = true;
    return c;
}

// Searches the whole tree, so the cost grows with the number of items. Null means that the item
// has gone in the meantime.
QTreeWidgetItem* CTreeCtrlEx::ItemOfKey(uint32_t key) const {
    for (QTreeWidgetItemIterator it(const_cast<CTreeCtrlEx*>(this)); *it; ++it)
        if ((*it)->data(0, kKeyRole).toUInt() == key) return *it;
    return nullptr;
}

bool CTreeCtrlEx::DropItem(uint32_t key, QTreeWidgetItem* target) {
    QTreeWidgetItem* dragged = ItemOfKey(key);
    if (!dragged) return false;
    bool allowedDrag = m_owner->IsLibraryFolderItem(dragged->parent());
    // The rules are checked again at the drop, since the tree may have changed after the last move
    // event. A refused drop selects the dragged item again.
    if (!target || !allowedDrag || !IsDropAllowed(CaseOf(dragged, target))) {
        setCurrentItem(dragged);
        return false;
    }
    uint32_t targetKey = target->data(0, kKeyRole).toUInt();
    m_dropTarget = QString::number(targetKey);
    target->setExpanded(true);
    bool moved = MoveItem(dragged, target);
    // The row follows only after the file has been moved. The new row takes over caption and icon;
    // deleting the old one deletes its child rows too.
    if (moved) {
        auto* copy = new QTreeWidgetItem(target);
        copy->setText(0, dragged->text(0));
        copy->setIcon(0, dragged->icon(0));
        target->sortChildren(0, Qt::AscendingOrder);
        delete dragged;
        setCurrentItem(copy);
    } else {
        setCurrentItem(dragged);
    }
    // The owner reads the target again once the move has settled.
    QTimer::singleShot(500, this, [this, targetKey] {
        if (QTreeWidgetItem* t = ItemOfKey(targetKey)) m_owner->RefreshFolderItem(t);
    });
    return moved;
}

// Moves the file or folder on disk and leaves the tree alone. Other kinds, unknown keys and empty
// paths give false before anything is moved.
bool CTreeCtrlEx::MoveItem(QTreeWidgetItem* dragged, QTreeWidgetItem* target) {
    QString kind, id, targetKind, targetId;
    if (!Kind(dragged, kind, id) || !Kind(target, targetKind, targetId)) return false;
    QString source;
    if (kind == QLatin1String("Folder"))
        source = m_owner->FolderPath(id);
    else if (kind == QLatin1String("File"))
        source = m_owner->DocumentPath(id);
    else
        return false;
    QString folder = m_owner->FolderPath(targetId);
    if (source.isEmpty() || folder.isEmpty()) return false;
    while (source.size() > 1 && source.endsWith('/')) source.chop(1);
    // The name is taken from the source without its trailing slashes, since fileName() is empty
    // for "/docs/in/". With the folder "/docs/out" the destination becomes "/docs/out/in".
    if (!folder.endsWith('/')) folder += '/';
    QString destination = folder + QFileInfo(source).fileName();
    return CFileProcess().gMoveFile(destination.toStdU16String(), source.toStdU16String(), false);
}

void CTreeCtrlEx::DropFiles(const QList<QUrl>& urls, const QPoint& viewportPos) {
    QTreeWidgetItem* item = itemAt(viewportPos);
    for (const QUrl& url : urls) {
        // A web address, for example, has no local path; it is logged and skipped, and the
        // remaining addresses are still handled.
        if (!url.isLocalFile()) {
            Log().info("CTreeCtrlEx: a dropped address that is not a local file is ignored");
            continue;
        }
        m_dragFlag = true;
        DropPath(url.toLocalFile(), item);
        m_dragFlag = false;
    }
}

void CTreeCtrlEx::DropPath(const QString& path, QTreeWidgetItem* item) {
    QString kind, id;
    if (!Kind(item, kind, id)) return;
    // A drop on a file means the folder that holds it, so kind and id are read again from the
    // parent.
    if (kind == QLatin1String("File")) {
        item = item->parent();
        if (!Kind(item, kind, id)) return;
    }
    QFileInfo info(path);
    if (!info.exists()) return;
    if (kind != QLatin1String("Folder")) return;
    // The folder with id "0" imports instead of moving: it takes folders only, and the dropped
    // folder stays where it is as far as this method is concerned.
    if (id == QLatin1String("0")) {
        if (!info.isDir()) return;
        m_droppedFolder = path;
        // The import shows its progress modally: it runs once the drop has returned.
        QMetaObject::invokeMethod(
            this,
            [this, path] {
                if (m_import) m_import(path, window());
                OnDropLeave();
            },
            Qt::QueuedConnection);
        return;
    }
    QString folder = m_owner->FolderPath(id);
    if (folder.isEmpty()) return;
    if (!folder.endsWith('/')) folder += '/';
    QString source = path;
    while (source.size() > 1 && source.endsWith('/')) source.chop(1);
    QString destination = folder + QFileInfo(source).fileName();
    // The tree is reread only after a successful move; after a failure the rows still match the
    // disk.
    if (CFileProcess().gMoveFile(destination.toStdU16String(), source.toStdU16String(), false))
        m_owner->RefreshFolderItem(item);
}

void CTreeCtrlEx::ScrollTick(const QPoint& viewportPos) {
    ++m_scrollTicks;
    ScrollStep s = ScrollStepAt(viewportPos.y(), 0, viewport()->height());
    // Scrolls by one row on every step-th tick: with a step of 3, ticks 3, 6 and 9 scroll. The
    // direction is tested first, so the step is not used as a divisor when there is nothing to
    // scroll.
    if (s.direction == 0 || m_scrollTicks % s.step != 0) return;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + s.direction);
}

// Also called after a queued import, to end the drag state once the import has returned.
void CTreeCtrlEx::OnDropLeave() {
    m_scrollTimer.stop();
    m_dragFlag = false;
}

}  // namespace docshelf
