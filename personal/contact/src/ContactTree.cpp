// The address book's tree.
#include "contact/ContactTree.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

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
}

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
    if (m_rightWidth <= 0 || !hasMobile) return;
    HTREEITEM item = itemFromIndex(index);
    if (!item || !hasMobile(item)) return;
    const QIcon& icon = m_hover && m_hoverItem == item ? m_mobileOn : m_mobile;
    const QRect row = option.rect;
    const QRect target(viewport()->width() - 18, row.top() + (row.height() - 16) / 2, 16, 16);
    icon.paint(painter, target);
}

void CContactTree::mouseMoveEvent(QMouseEvent* event) {
    UpdateHover(event->position().toPoint());
    QTreeWidget::mouseMoveEvent(event);
}

void CContactTree::leaveEvent(QEvent* event) {
    m_hover = false;
    m_hoverItem = nullptr;
    viewport()->update();
    QTreeWidget::leaveEvent(event);
}
