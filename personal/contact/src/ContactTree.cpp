// The address book's tree.
#include "contact/ContactTree.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "qzbase/ServerTime.h"

namespace contact {

// Returns 0 for no drop, 1 for a move to the group of the target contact, 2 for a move to the
// target group and 3 for a new place within the same group. Dragging Contact~*7 from
// ContactType~*1 onto a contact in ContactType~*2 gives 1.
int DropKind(const std::u16string& drag, const std::u16string& dragParent, const std::u16string& target,
             const std::u16string& targetParent) {
    // A prefix test. Contact~* does not match ContactType~*5, because the eighth character is T
    // instead of ~.
    auto is = [](const std::u16string& name, const char16_t* kind) { return name.rfind(kind, 0) == 0; };
    if (!is(drag, u"Contact~*")) return 0;
    if (is(target, u"ContactType~*")) return 2;
    if (is(target, u"Contact~*")) return dragParent == targetParent ? 3 : 1;
    return 0;
}

// Turns the pointer's distance into the scroll zone into a number of timer ticks per step.
// Distance 5 gives 6, 45 gives 4 and 100 or more gives 1; with the 40 ms timer that is a step
// every 240, 160 and 40 ms.
int ScrollTickDivisor(int distance) {
    const int d = distance / 20;
    return d < 6 ? 6 - d : 1;
}

}  // namespace contact

CContactTree::CContactTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setIconSize(QSize(16, 16));
    setMouseTracking(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    // A light selection, so that the blue contact icons stay visible on it.
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, QColor(0xCC, 0xE4, 0xF7));
    pal.setColor(QPalette::HighlightedText, QColor(0x10, 0x10, 0x10));
    setPalette(pal);
    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(800);
    m_scrollTimer.setInterval(40);
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] { OnTimer(kHoverTimer); });
    connect(&m_scrollTimer, &QTimer::timeout, this, [this] { OnTimer(kScrollTimer); });
}

// Works among the siblings of first. A last item that is null or under another parent leaves first
// alone selected, and a reversed range is swapped, so 5 to 2 selects rows 2 to 5. first becomes
// the current item without disturbing the selection.
void CContactTree::SelectRange(HTREEITEM first, HTREEITEM last, bool clear) {
    if (!first) return;
    if (clear) clearSelection();
    QTreeWidgetItem* parent = first->parent();
    auto indexOf = [&](HTREEITEM item) {
        return parent ? parent->indexOfChild(item) : indexOfTopLevelItem(item);
    };
    int a = indexOf(first);
    int b = last && last->parent() == parent ? indexOf(last) : a;
    if (a < 0) return;
    if (b < 0) b = a;
    if (a > b) std::swap(a, b);
    for (int i = a; i <= b; ++i) (parent ? parent->child(i) : topLevelItem(i))->setSelected(true);
    setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
}

// Drops the current item yet keeps the selection, because NoUpdate leaves the selected rows
// untouched.
void CContactTree::SetSelectItemNull() { selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate); }

void CContactTree::SetMobileIcons(const QIcon& normal, const QIcon& hover) {
    m_mobile = normal;
    m_mobileOn = hover;
}

void CContactTree::UpdateHover(const QPoint& pos) {
    HTREEITEM item = itemAt(pos);
    const bool over = item && m_rightWidth > 0 && pos.x() >= viewport()->width() - 20;
    if (over != m_hover || item != m_hoverItem) {
        m_hover = over;
        m_hoverItem = over ? item : nullptr;
        viewport()->update();
    }
}

void CContactTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QTreeWidget::drawRow(painter, option, index);
    if (m_dropHilite && itemFromIndex(index) == m_dropHilite) {
        painter->save();
        painter->setPen(QPen(QColor(0x31, 0x6A, 0xC5), 1));
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
    // A tree without a hasMobile callback, such as the search list, draws no phone icons.
    if (m_rightWidth <= 0 || !hasMobile) return;
    HTREEITEM item = itemFromIndex(index);
    if (!item || !hasMobile(item)) return;
    const QIcon& icon = m_hover && m_hoverItem == item ? m_mobileOn : m_mobile;
    const QRect row = option.rect;
    // Placed from the viewport's right edge, not from the row's indent; in a 20-pixel row the
    // 16-pixel icon starts 2 pixels below the top.
    const QRect target(viewport()->width() - 18, row.top() + (row.height() - 16) / 2, 16, 16);
    icon.paint(painter, target);
}

void CContactTree::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressTime = QZ_Base::GetTimestamp();
        m_dragText.clear();
        m_buttonDown = true;
        m_pressPos = event->position().toPoint();
    }
    QTreeWidget::mousePressEvent(event);
}

void CContactTree::mouseReleaseEvent(QMouseEvent* event) {
    // While dragging, the base class does not see the release, so it cannot treat the drop as a
    // click.
    if (!m_dragging) QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_buttonDown = false;
        if (m_dragging) EndDrag();
    }
}

void CContactTree::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // Restarted by each move, so it fires after the pointer has rested for 800 ms.
    m_hoverTimer.start();
    m_lastPos = pos;
    if (m_dragging) {
        DragMove(pos);
        UpdateHover(pos);
        return;
    }
    if (m_buttonDown && (event->buttons() & Qt::LeftButton) &&
        (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        if (BeginDrag(itemAt(m_pressPos), pos)) return;
    }
    UpdateHover(pos);
    QTreeWidget::mouseMoveEvent(event);
}

// Refusals come at several stages. Past the time test the item is already the sole selection, even
// if the drag is then refused because the row has no image or no parent.
bool CContactTree::BeginDrag(HTREEITEM item, const QPoint& point) {
    if (!item || m_dragging) return false;
    if (QZ_Base::GetTimestamp() - m_pressTime < 60) return false;
    m_dragItem = item;
    SelectRange(item, item, true);
    SetSelectItemNull();
    m_dropTarget = nullptr;
    const QRect row = visualItemRect(item);
    const QPixmap image = row.isValid() ? viewport()->grab(row) : QPixmap();
    if (image.isNull()) return false;
    if (!item->parent()) return false;  // groups and search rows stay
    m_dragText = QString::number(item->data(0, Qt::UserRole).toULongLong()).toStdU16String();
    m_dragging = true;
    if (!m_dragImage) {
        m_dragImage = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
        m_dragImage->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_dragImage->setWindowOpacity(0.7);
    }
    m_dragImage->setPixmap(image);
    m_dragImage->resize(image.size());
    MoveDragImage(point);
    m_dragImage->show();
    // With the mouse grabbed, moves and the release reach the viewport even outside it; EndDrag
    // has to give the grab back.
    viewport()->grabMouse();
    m_scrollTicks = 0;
    m_scrollTimer.start();
    return true;
}

void CContactTree::MoveDragImage(const QPoint& pos) {
    if (m_dragImage) m_dragImage->move(viewport()->mapToGlobal(pos) - QPoint(8, 8));
}

void CContactTree::DragMove(const QPoint& pos) {
    if (m_dragImage) m_dragImage->hide();
    if (HTREEITEM item = itemAt(pos)) {
        if (m_dropTarget && m_dropTarget != m_dragItem) m_dropTarget->setSelected(false);
        m_dropTarget = item;
        item->setSelected(true);
        const bool accepted = item != m_dragItem && dropRule && dropRule(m_dragItem, item) != 0;
        // The frame marks an accepted target; over any other row it returns to the dragged item.
        m_dropHilite = accepted ? item : m_dragItem;
    } else {
        m_dropTarget = nullptr;
    }
    viewport()->update();
    MoveDragImage(pos);
    if (m_dragImage) m_dragImage->show();
}

void CContactTree::OnTimer(int id) {
    if (id == kHoverTimer) {
        m_hoverTimer.stop();
        if (!m_dragging) return;
        if (HTREEITEM item = itemAt(m_lastPos)) {
            m_dropTarget = item;
            // Resting over a closed group opens it, so that a contact inside can become the
            // target.
            if (item->childCount() > 0) item->setExpanded(true);
        }
        return;
    }
    if (id != kScrollTimer || !m_dragging) return;
    ++m_scrollTicks;
    const int y = m_lastPos.y(), bottom = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    HTREEITEM first = itemAt(QPoint(1, 1));
    if (y < 10) {
        if (m_scrollTicks % contact::ScrollTickDivisor(10 - y) != 0) return;
        if (m_dragImage) m_dragImage->hide();
        bar->setValue(bar->value() - 1);
        if (first) m_dropHilite = m_dropTarget = first;
    } else if (y > bottom - 10) {
        if (m_scrollTicks % contact::ScrollTickDivisor(y - (bottom - 10)) != 0) return;
        if (m_dragImage) m_dragImage->hide();
        bar->setValue(bar->value() + 1);
        HTREEITEM last = first;
        const int rowHeight = first ? std::max(1, visualItemRect(first).height()) : 1;
        // Walks down one viewport height of rows from first: with a height of 200 and rows of 20,
        // nine steps lead to the tenth row, or fewer if the tree ends earlier.
        for (int i = 1; last && i < bottom / rowHeight; ++i)
            if (HTREEITEM below = itemBelow(last)) last = below;
        if (last) m_dropHilite = m_dropTarget = last;
    } else {
        return;
    }
    viewport()->update();
    if (m_dragImage) m_dragImage->show();
}

// Drag state is cleared before the callbacks run, since moveByDrop can bring up the offline box,
// whose own event loop would otherwise deliver events to a tree that is still dragging.
void CContactTree::EndDrag() {
    m_dragging = false;
    if (m_dragImage) m_dragImage->hide();
    viewport()->releaseMouse();
    m_dropHilite = nullptr;
    m_scrollTimer.stop();
    HTREEITEM drag = m_dragItem, target = m_dropTarget;
    m_dragItem = m_dropTarget = nullptr;
    viewport()->update();
    if (!drag) return;
    if (target && target != drag) {
        const int kind = dropRule ? dropRule(drag, target) : 0;
        if (kind == 1 || kind == 2) {
            // The tree is left unchanged here; the row moves when the server's packet reaches
            // CContactWnd::ApplyContact.
            if (moveByDrop) moveByDrop(drag, target);
        } else if (kind == 3) {
            // Moved below the target within the group; nothing is stored.
            QTreeWidgetItem* group = target->parent();
            // Taken out first, so the target's index is read after the shift. Dragging A onto C in
            // A, B, C leaves B, C with C at 1, and inserting at 2 gives B, C, A.
            group->takeChild(group->indexOfChild(drag));
            group->insertChild(group->indexOfChild(target) + 1, drag);
            SelectRange(drag, drag, true);
            return;
        }
    }
    SelectRange(drag, drag, true);
}

void CContactTree::leaveEvent(QEvent* event) {
    m_hover = false;
    m_hoverItem = nullptr;
    viewport()->update();
    QTreeWidget::leaveEvent(event);
}
