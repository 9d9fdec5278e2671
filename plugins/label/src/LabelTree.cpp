/*
 * Draws the label tree: text colours and fonts per item, a background picture and the filter box
 * over the corner. The setters store what they are given and ask for a repaint; ItemLook then
 * reads the entries while the items are painted. Entries are keyed by item address, so they must
 * go before their items do, or a new item at the same address would take over an old look. The
 * constructor connects the model's signals for that.
 */
#include "LabelTree.h"

#include <QPainter>
#include <QPaintEvent>
#include <QStyledItemDelegate>

namespace label {

// Items that are not selected get black text, or their entry's colour and font.
class ItemLook : public QStyledItemDelegate {
public:
    explicit ItemLook(CTreeCtrlEx* tree) : QStyledItemDelegate(tree), m_tree(tree) {}
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // A selected item keeps the colours and font of the style, so its text stays readable on
        // the highlight.
        if (option->state & QStyle::State_Selected) return;
        option->palette.setColor(QPalette::Text, Qt::black);
        auto it = m_tree->m_items.constFind(m_tree->itemFromIndex(index));
        if (it == m_tree->m_items.constEnd()) return;
        if (it->colour.isValid()) option->palette.setColor(QPalette::Text, it->colour);
        if (it->hasFont && !it->font.family().isEmpty()) {
            QFont f = it->font;
            // Bold set on the item itself survives an entry font that is not bold.
            f.setBold(option->font.bold() || f.bold());
            option->font = f;
        }
    }

private:
    CTreeCtrlEx* m_tree;
};

CTreeCtrlEx::CTreeCtrlEx(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("10602"));
    setHeaderHidden(true);
    setItemDelegate(new ItemLook(this));
    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("1"));
    m_filter->setEditable(false);
    // activated comes only from a choice by the user, so setting the index in code does not refill
    // the panel.
    connect(m_filter, &QComboBox::activated, this, &CTreeCtrlEx::filterChanged);
    // The picture stays fixed while rows move, so an expansion has to repaint the whole viewport.
    connect(this, &QTreeWidget::itemExpanded, viewport(), [this] {
        if (!m_picture.isNull()) viewport()->update();
    });
    // Entries of deleted items go with them.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex& parent, int first, int last) {
        for (int row = first; row <= last; ++row) {
            QTreeWidgetItem* item = itemFromIndex(model()->index(row, 0, parent));
            if (!item) continue;
            // The signal names only the topmost removed rows. The stack walks down to their
            // descendants, whose entries must go too.
            std::vector<QTreeWidgetItem*> stack{item};
            while (!stack.empty()) {
                QTreeWidgetItem* it = stack.back();
                stack.pop_back();
                m_items.remove(it);
                for (int i = 0; i < it->childCount(); ++i) stack.push_back(it->child(i));
            }
        }
    });
    // Clearing the tree resets the model without reporting removed rows, so the whole table is
    // dropped here.
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_items.clear(); });
    m_filter->show();
    PlaceFilter();
}

// The items are deleted after the table: their removal must not reach it.
CTreeCtrlEx::~CTreeCtrlEx() { model()->disconnect(this); }

void CTreeCtrlEx::SetItemColor(QTreeWidgetItem* item, const QColor& colour) {
    if (!item) return;
    m_items[item].colour = colour;
    viewport()->update();
}

void CTreeCtrlEx::SetItemFont(QTreeWidgetItem* item, const QFont& font) {
    if (!item) return;
    Entry& e = m_items[item];
    e.font = font;
    e.hasFont = true;
    viewport()->update();
}

void CTreeCtrlEx::SetBkImage(const QImage& picture, bool stretch) {
    m_picture = picture;
    m_stretch = stretch;
    // With a picture, viewportEvent fills the background itself; a null picture hands that back to
    // Qt.
    viewport()->setAutoFillBackground(m_picture.isNull());
    viewport()->update();
}

void CTreeCtrlEx::SetBkColor(const QColor& colour) {
    // m_back is the fill behind a picture, the palette's Base the fill without one; both are set
    // so the colour holds either way.
    m_back = colour;
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, colour);
    viewport()->setPalette(pal);
    viewport()->update();
}

void CTreeCtrlEx::PlaceFilter() {
    // The open list may take 500 pixels; the closed box keeps its own height.
    m_filter->setGeometry(width() - 70, 0, 70, m_filter->sizeHint().height());
    m_filter->raise();
}

void CTreeCtrlEx::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    PlaceFilter();
    viewport()->update();
}

bool CTreeCtrlEx::viewportEvent(QEvent* event) {
    // The background is painted before the base draws the items over it. The painter ends with
    // this block, as a widget can have only one active painter at a time.
    if (event->type() == QEvent::Paint && !m_picture.isNull()) {
        QPainter painter(viewport());
        const QRect area = viewport()->rect();
        painter.fillRect(area, m_back);
        // Unstretched, the picture ends at the bottom-right pixel: in an area of 200 by 300 a
        // picture of 50 by 40 starts at (199 - 49, 299 - 39), which is (150, 260).
        if (m_stretch)
            painter.drawImage(area, m_picture);
        else
            painter.drawImage(area.bottomRight() - QPoint(m_picture.width() - 1, m_picture.height() - 1), m_picture);
    }
    return QTreeWidget::viewportEvent(event);
}

}  // namespace label
