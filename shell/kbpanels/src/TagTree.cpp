// The tag tree's drag and drop.
#include "kbpanels/TagTree.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>

#include "kbpanels/TagPanel.h"
#include "kbpanels/TagRules.h"
#include "kbshared/PanelItems.h"

namespace {
// Marks drags started by this tree. The data is only a placeholder; the dragged item itself is
// held in m_pDragItem.
const QString kDragMime = QStringLiteral("application/x-qz-tagtree-item");
}

// Sets up the two timers of a drag. The scroll timer repeats and reads the cursor position itself,
// so scrolling goes on while the mouse rests at an edge and sends no events. The hover timer fires
// once per start.
CTagTree::CTagTree(CTagPanel* panel, QWidget* parent) : QTreeWidget(parent), m_panel(panel) {
    m_steady.start();
    m_scrollTimer.setInterval(kScrollMs);
    m_hoverTimer.setInterval(kHoverMs);
    m_hoverTimer.setSingleShot(true);
    connect(&m_scrollTimer, &QTimer::timeout, this,
            [this] { OnScrollTick(viewport()->mapFromGlobal(QCursor::pos()).y()); });
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] { OnHoverTimer(); });
    setHeaderHidden(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setExpandsOnDoubleClick(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void CTagTree::OnPress() { m_nPressTick = Now(); }

// Refuses a drag that begins less than kMinPressMs after the press, so a quick click with a slight
// movement moves nothing.
bool CTagTree::BeginDrag(QTreeWidgetItem* item) {
    if (!item || Now() - m_nPressTick < kMinPressMs) return false;
    m_pDragItem = item;
    m_pDropItem = nullptr;
    m_bDragging = true;
    m_nScrollTicks = 0;
    m_scrollTimer.start();
    return true;
}

// Follows the pointer and records the drop target. Each call restarts the hover timer, so that
// fires only after kHoverMs without another call.
void CTagTree::DragOver(const QPoint& pos) {
    m_hoverTimer.start();
    m_ptLast = pos;
    if (!m_bDragging) return;
    if (QTreeWidgetItem* hit = itemAt(pos)) {
        m_pDropItem = hit;
        // A refused target is still kept in m_pDropItem, since EndDrag checks the kind again; only
        // the highlight returns to the dragged item to show that a drop here does nothing.
        const bool refused = hit == m_pDragItem || m_panel->GetDropKind(m_pDragItem, hit) == 0;
        setCurrentItem(refused ? m_pDragItem : hit);
    }
    // Moving into the left margin clears the target, which gives the user a way to let go without
    // moving anything.
    if (pos.x() < kLeftMargin) m_pDropItem = nullptr;
}

// Opens the item under the resting pointer so that its children can be reached as drop targets.
void CTagTree::OnHoverTimer() {
    m_hoverTimer.stop();
    QTreeWidgetItem* item = itemAt(m_ptLast);
    if (m_bDragging && item && item->childCount() > 0) {
        setCurrentItem(item);
        item->setExpanded(true);
    }
}

// Scrolls while the pointer is in the band at the top or bottom edge or beyond it. The further
// out, the more often: 25 pixels past the band's inner border scroll on each fifth tick, 100 or
// more on every tick.
void CTagTree::OnScrollTick(int y) {
    if (!m_bDragging) return;
    ++m_nScrollTicks;
    const QRect r = viewport()->rect();
    int beyond = 0, dir = 0;
    if (y < r.top() + kEdgeBand) {
        beyond = r.top() + kEdgeBand - y;
        dir = -1;
    } else if (y > r.bottom() - kEdgeBand) {
        beyond = y - (r.bottom() - kEdgeBand);
        dir = 1;
    }
    if (!dir || m_nScrollTicks % kbpanels::ScrollStep(beyond) != 0) return;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + dir * bar->singleStep());
    // Scrolling brings other rows under a still pointer, so the row at the edge becomes the
    // target. Its kind isn't checked here; EndDrag does that.
    if (QTreeWidgetItem* hit = itemAt(QPoint(r.center().x(), dir < 0 ? r.top() + 1 : r.bottom() - 1))) {
        m_pDropItem = hit;
        setCurrentItem(hit);
    }
}

// Leaves m_pDragItem and m_pDropItem set, because the callers still need them and clear them
// afterwards.
void CTagTree::StopDrag() {
    m_bDragging = false;
    m_scrollTimer.stop();
    m_hoverTimer.stop();
}

// Copies an item with its children, taking only column 0's text, icon and the three listed data
// roles; a further role has to be added to that list or it is lost in a move. The copy goes to its
// place by name if sorted, behind after if given, and otherwise to the front.
QTreeWidgetItem* CTagTree::CopyItemTree(QTreeWidgetItem* item, QTreeWidgetItem* parent, QTreeWidgetItem* after,
                                        bool sorted) {
    if (!item || !parent) return nullptr;
    auto* copy = new QTreeWidgetItem;
    copy->setText(0, item->text(0));
    copy->setIcon(0, item->icon(0));
    for (int role : {int(Qt::UserRole), kbshared::kItemKeyRole, int(Qt::UserRole) + 1})
        copy->setData(0, role, item->data(0, role));
    int at = 0;
    if (sorted) {
        // Expects the children to be in order already. A copy with the same name goes before the
        // existing one.
        while (at < parent->childCount() && parent->child(at)->text(0).compare(copy->text(0), Qt::CaseInsensitive) < 0)
            ++at;
    } else if (after) {
        at = parent->indexOfChild(after) + 1;
    }
    parent->insertChild(at, copy);
    for (int i = 0; i < item->childCount(); ++i) {
        // Passing the last copied child as after keeps the children's order; with null each would
        // be put at the front and the order reversed.
        QTreeWidgetItem* last = copy->childCount() ? copy->child(copy->childCount() - 1) : nullptr;
        CopyItemTree(item->child(i), copy, last);
    }
    // Expanding has no effect on an item outside a tree, so this must follow insertChild.
    copy->setExpanded(item->isExpanded());
    return copy;
}

// Carries out the drop. The panel is asked first, and the tree changes only if it agrees; then a
// copy is placed and the original deleted.
void CTagTree::EndDrag() {
    if (!m_bDragging) return;
    StopDrag();
    QTreeWidgetItem* dragged = m_pDragItem;
    QTreeWidgetItem* target = m_pDropItem;
    m_pDragItem = m_pDropItem = nullptr;
    if (!target || target == dragged) {
        setCurrentItem(dragged);
        return;
    }
    QTreeWidgetItem* copy = nullptr;
    switch (m_panel->GetDropKind(dragged, target)) {
    case 1: {
        QTreeWidgetItem* parent = target->parent();
        const int ti = parent->indexOfChild(target);
        // Already directly below the target, so there is nothing to move.
        if (parent->indexOfChild(dragged) == ti + 1) break;
        // Shown above the target (a larger sort position), the dragged type takes the
        // target's place; shown below it, the place of the type after the target.
        const int di = parent->indexOfChild(dragged);
        // With types A, B, C, D, dropping D on B passes C as the destination and gives A, B, D, C.
        // Dropping A on C passes C itself and gives B, C, A, D. In both cases the copy is placed
        // right after the target.
        QTreeWidgetItem* dest = di < ti ? target : parent->child(ti + 1);
        if (!dest || dest == dragged) break;
        if (!m_panel->MoveTypes(dragged, dest)) return;
        copy = CopyItemTree(dragged, parent, target);
        break;
    }
    case 2:
        if (!m_panel->MoveTagToType(dragged, target)) return;
        copy = CopyItemTree(dragged, target, nullptr, true);
        break;
    case 3: {
        // A type dropped on the root goes to the first place, unless it is there already.
        QTreeWidgetItem* first = target->childCount() ? target->child(0) : nullptr;
        if (!first || first == dragged) break;
        if (!m_panel->MoveTypes(dragged, first)) return;
        copy = CopyItemTree(dragged, target, nullptr);
        break;
    }
    default: break;
    }
    if (copy) {
        // The panel is told while both items still exist, so it can exchange its references before
        // the original and its children are deleted.
        m_panel->ItemReplaced(dragged, copy);
        delete dragged;
        setCurrentItem(copy);
    } else {
        setCurrentItem(dragged);
    }
}

void CTagTree::mousePressEvent(QMouseEvent* e) {
    OnPress();
    QTreeWidget::mousePressEvent(e);
}

void CTagTree::startDrag(Qt::DropActions) {
    if (!BeginDrag(currentItem())) return;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(kDragMime, QByteArray("1"));
    drag->setMimeData(mime);
    drag->setHotSpot(QPoint(8, 8));
    drag->setPixmap(m_pDragItem->icon(0).pixmap(16, 16));
    // exec returns only when the drag is over. A drop on the tree has by then run dropEvent and
    // EndDrag, which clears m_bDragging.
    drag->exec(Qt::MoveAction);
    // Dropped outside the tree or cancelled: nothing moves.
    if (m_bDragging) {
        StopDrag();
        if (m_pDragItem) setCurrentItem(m_pDragItem);
        m_pDragItem = m_pDropItem = nullptr;
    }
}

void CTagTree::dragEnterEvent(QDragEnterEvent* e) {
    if (e->source() == this && e->mimeData()->hasFormat(kDragMime)) e->acceptProposedAction();
    else e->ignore();
}

// Accepts each position, even over a refused target; the refusal shows in the highlight set by
// DragOver.
void CTagTree::dragMoveEvent(QDragMoveEvent* e) {
    if (e->source() != this) return e->ignore();
    DragOver(e->position().toPoint());
    e->acceptProposedAction();
}

// Leaving the tree doesn't end the drag: the timers keep running, so it can go on scrolling with
// the pointer outside.
void CTagTree::dragLeaveEvent(QDragLeaveEvent* e) { e->accept(); }

void CTagTree::dropEvent(QDropEvent* e) {
    if (e->source() != this) return e->ignore();
    // Updates the target to the exact drop point. This also restarts the hover timer, which
    // EndDrag stops again.
    DragOver(e->position().toPoint());
    // The tree moves the item itself; Qt must not remove the source.
    e->setDropAction(Qt::IgnoreAction);
    e->accept();
    EndDrag();
}
