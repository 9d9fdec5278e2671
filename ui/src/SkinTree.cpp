/*
 * Draws a tree widget entirely by itself, with a background, a selection bar, pictures and text.
 * Each paint first stores the client rectangle and the scroll origin in members, then draws the
 * background and the rows into an off-screen pixmap and copies that to the viewport. The
 * background and row drawing read those members, so they work only from within a paint.
 * GetItemTextRect gives the place from which picture and text of a row are positioned, and two
 * empty hooks leave room for additions to a row.
 */
#include "qzui/SkinTree.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

#include "SkinControlColours.h"
#include "qzui/QZSkin.h"

namespace {

constexpr int kImageSize = 16;

// Rows tall enough for the 16-pixel item pictures.
class CSkinTreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The picture height plus 2 is the least: a row of 14 becomes 18, and one of 22 stays 22.
        size.setHeight(std::max(size.height(), kImageSize + 2));
        return size;
    }
};

// Windows-style rectangle edges (right and bottom exclusive) as a QRect.
QRect Edges(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

}  // namespace

CSkinTree::CSkinTree(QWidget* parent) : QTreeWidget(parent), m_clrSelectItem(qzui::detail::CoolHighlight()) {
    setHeaderHidden(true);
    setColumnCount(1);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // setItemDelegate takes no ownership, so the tree is made the parent.
    setItemDelegate(new CSkinTreeDelegate(this));
    setFrameShape(QFrame::NoFrame);
    // The paint covers the whole viewport: nothing is erased before it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    connect(this, &QTreeView::expanded, this, &CSkinTree::OnItemExpanding);
}

CSkinTree::~CSkinTree() {
    if (m_menu.GetSafeHmenu()) m_menu.DestroyMenu();
}

void CSkinTree::SetBitmapID(unsigned id) {
    // Emptied first, so a picture that cannot be loaded leaves none behind; in bitmap mode the
    // background is then white.
    m_bmpBackground = QPixmap();
    m_bmpBackground.load(QStringLiteral(":/qzui/bitmap/%1.png").arg(id));
}

void CSkinTree::SetSelectItemBkColor(COLORREF colour) {
    m_clrSelectItem = colour;
    // Until this is set, the selection bar is a gradient of two skin colours; afterwards both its
    // ends take m_clrSelectItem.
    m_bSelectItemColorSet = true;
}

void CSkinTree::SetItemImage(QTreeWidgetItem* item, int image, int selectedImage) {
    if (!item) return;
    item->setData(0, ImageRole, image);
    item->setData(0, SelectedImageRole, selectedImage);
}

// Walks down from the row at the top of the viewport. itemBelow does not stop at the lower edge,
// so open rows further down count too, while rows above or inside closed parents do not.
bool CSkinTree::ItemIsVisible(const QTreeWidgetItem* item) const {
    if (!item) return false;
    for (QTreeWidgetItem* it = itemAt(0, 0); it; it = itemBelow(it))
        if (it == item) return true;
    return false;
}

QRect CSkinTree::GetItemTextRect(const QTreeWidgetItem* item) const {
    if (!item) return QRect();
    const QRect row = visualItemRect(item);
    // A row that is not laid out, for example under a closed parent, has no valid rectangle;
    // DrawItems skips the null result.
    if (!row.isValid()) return QRect();
    const QFontMetrics metrics(qzui::detail::LangNormalFont());
    // With pictures every row keeps their room at its left: the text follows the picture.
    const int left = m_pImageListEx ? row.left() + kImageSize + 2 : row.left();
    return QRect(left, row.top(), metrics.horizontalAdvance(item->text(0)) + 4, row.height());
}

void CSkinTree::paintEvent(QPaintEvent*) {
    m_rcClient = viewport()->rect();
    const QScrollBar* h = horizontalScrollBar();
    const QScrollBar* v = verticalScrollBar();
    // With a scroll range the origin is the negated scroll value, so at 30 it is -30; without one
    // it is the client edge.
    m_nOriginX = h->maximum() > h->minimum() ? -h->value() : m_rcClient.left();
    m_nOriginY = v->maximum() > v->minimum() ? -v->value() : m_rcClient.top();
    if (m_rcClient.isEmpty()) return;

    const qreal ratio = viewport()->devicePixelRatioF();
    // The pixmap is sized in device pixels, so at ratio 2 a viewport of 200 by 300 gets 400 by
    // 600, while the drawing below keeps to logical coordinates.
    QPixmap buffer(m_rcClient.size() * ratio);
    buffer.setDevicePixelRatio(ratio);
    buffer.fill(Qt::black);  // what a new bitmap holds where no background is drawn
    {
        // The block ends this painter before the buffer is drawn to the screen.
        QPainter dc(&buffer);
        dc.setFont(qzui::detail::LangNormalFont());
        dc.setBackgroundMode(Qt::TransparentMode);
        dc.setBackground(viewport()->palette().brush(viewport()->backgroundRole()));
        dc.setPen(palette().color(QPalette::Text));
        DrawBackGround(dc);
        DrawItems(dc);
    }
    QPainter screen(viewport());
    screen.drawPixmap(m_rcClient.topLeft(), buffer);
}

void CSkinTree::DrawBackGround(QPainter& dc) {
    const QRect& rc = m_rcClient;
    if (m_nBkMode == BK_BITMAP && !m_bmpBackground.isNull()) {
        const int bw = m_bmpBackground.width(), bh = m_bmpBackground.height();
        if (m_bBitmapTiled) {
            for (int row = 0; row <= rc.height() / bh; ++row)
                for (int col = 0; col <= rc.width() / bw; ++col)
                    dc.drawPixmap(m_nOriginX + col * bw, m_nOriginY + row * bh, m_bmpBackground);
        } else {
            dc.drawPixmap(QRect(m_nOriginX, m_nOriginY, rc.width(), rc.height()), m_bmpBackground);
        }
    } else if (m_nBkMode == BK_BITMAP || m_nBkMode == BK_WHITE) {
        // Also reached in bitmap mode when there is no picture. The 1 is added because Edges takes
        // right and bottom as exclusive, while QRect gives the last pixel inside.
        dc.fillRect(Edges(m_nOriginX, m_nOriginY, rc.right() + 1, rc.bottom() + 1), Qt::white);
    } else if (m_nBkMode == BK_DCCOLOUR) {
        dc.fillRect(rc, dc.background());
    }
}

void CSkinTree::DrawItems(QPainter& dc) {
    const QPen textPen = dc.pen();
    const int clientRight = m_rcClient.right() + 1;
    QTreeWidgetItem* item = itemAt(0, 0);
    int limit = 1;
    // itemBelow goes on past the viewport, so the count is bounded by the height of the first row:
    // 200 over 18 gives 11, plus 1. The lower bound of 1 avoids a division by zero.
    if (item) limit += m_rcClient.height() / std::max(1, visualItemRect(item).height());

    for (int done = 0; item && done < limit; ++done, item = itemBelow(item)) {
        const QRect text = GetItemTextRect(item);
        if (text.isNull()) continue;
        const bool selected = IsItemSelectedForPaint(item);
        // A group is a row with children or any top-level row. Selected groups keep the blue pen,
        // and only other rows take the skin's text colour for a selection.
        const bool group = item->childCount() > 0 || !item->parent();
        const int top = text.top(), bottom = text.bottom() + 1;

        if (selected) {
            QColor from, to;
            if (m_bSelectItemColorSet) {
                from = to = QZColorToQColor(m_clrSelectItem);
            } else {
                from = QZColorToQColor(qzui::detail::CoolBackSelected());
                to = QZColorToQColor(qzui::detail::CoolBackCheckedSelected());
            }
            const QRect bar = Edges(m_nOriginX + 2, top + 1, clientRight - 2, bottom - 1);
            QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
            gradient.setColorAt(0, from);
            gradient.setColorAt(1, to);
            dc.fillRect(bar, gradient);
            dc.setPen(QColor(0, 0, 255));
        }

        if (m_pImageListEx) {
            // An item without image data reads as 0 and gets the first picture; -1 or an index
            // past the list draws none. With a row starting at 20 the text rectangle starts at 38
            // and the picture at 22.
            const int index = item->data(0, selected ? SelectedImageRole : ImageRole).toInt();
            if (index >= 0 && index < m_pImageListEx->size())
                dc.drawPixmap(text.left() - kImageSize, top, m_pImageListEx->at(index));
        }

        // LeftOwnDraw gets a copy: moving its left edge shifts the text, while DrawTreeItem still
        // receives the unchanged rectangle. The right edge of the copy has no effect, since the
        // text runs to the client edge less m_nRightIconWidth.
        QRect own = text;
        LeftOwnDraw(item, dc, own);
        const QRect textRect = Edges(own.left() + 4, own.top() + 2, clientRight - m_nRightIconWidth, own.bottom() + 1);

        if (selected && !group) {
            const CQZSkin* skin = CQZSkin::m_pSkin.load();
            if (skin && skin->m_clrTreeSelectText != QZ_CLR_NONE) dc.setPen(QZColorToQColor(skin->m_clrTreeSelectText));
        }
        // The text's background stays transparent: the selection bar shows through.
        dc.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, item->text(0));
        // A selected row has changed the pen; without this the rows below it would take its
        // colour.
        dc.setPen(textPen);

        if (m_pImageListEx) DrawTreeItem(dc, item, text);
    }
}

// Called after the text of a row, and only when the tree has a picture list, so what it draws lies
// on top.
void CSkinTree::DrawTreeItem(QPainter&, QTreeWidgetItem*, QRect) {}

void CSkinTree::LeftOwnDraw(QTreeWidgetItem*, QPainter&, QRect&) {}

void CSkinTree::OnItemExpanding(const QModelIndex& index) {
    // Opening an item moves the rows below it over the background picture, so the whole viewport
    // is painted again.
    if (m_nBkMode == BK_BITMAP && ItemIsVisible(itemFromIndex(index))) viewport()->update();
}

void CSkinTree::scrollContentsBy(int dx, int dy) {
    // The selection bar and the text area end at the right edge of the viewport, so moving the old
    // pixels sideways would leave them misplaced. A horizontal move therefore asks for a full
    // repaint.
    if (dx) viewport()->update();
    QTreeWidget::scrollContentsBy(dx, dy);
}
