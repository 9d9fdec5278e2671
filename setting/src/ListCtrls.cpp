/*
 * Provides two tree-based lists and a rectangle tracker. CListCtrlEx edits cells in place with a
 * single CEditEx: a double click opens it through EditSubItem, keys carry it from cell to cell,
 * and CommitEditor or CancelEditor closes it, with the edited cell held in m_nEditRow and
 * m_nCurCol. CListCtrlCool paints locked rows and reports clicks on the others to its parent.
 * CMyRectTracker works out the frame and handles of a rectangle, which Draw or DrawTracker paints.
 */
#include "setting/ListCtrls.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "qzui/WndMsg.h"
#include "setting/SettingCommon.h"
#include "skin/SmallControls.h"

namespace setting {

// ---- CListCtrlEx ----

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(0);
    // The list filters its own events, so HandleKey sees keys before the tree's navigation does;
    // the editor gets the same filter when it is made.
    installEventFilter(this);
}

CListCtrlEx::~CListCtrlEx() = default;

QString CListCtrlEx::CellText(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

int CListCtrlEx::AppendEmptyRow() {
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < columnCount(); ++c) item->setText(c, QString());
    item->setData(0, Qt::UserRole, qulonglong(0));
    addTopLevelItem(item);
    return topLevelItemCount() - 1;
}

// Takes viewport coordinates. A point beside the last column returns false with both outputs at
// -1, even if a row lies at that height.
bool CListCtrlEx::SubItemHitTest(const QPoint& point, int* row, int* column) const {
    *row = -1;
    *column = -1;
    for (int r = 0; r < topLevelItemCount(); ++r) {
        const QRect bounds = visualItemRect(topLevelItem(r));
        if (bounds.isEmpty() || bounds.top() > viewport()->height()) continue;
        if (point.y() < bounds.top() || point.y() > bounds.bottom()) continue;
        // Columns from the row's left edge; a point on a boundary is the left column's.
        int x = -horizontalOffset();
        for (int c = 0; c < header()->count(); ++c) {
            const int logical = header()->logicalIndex(c);
            const int w = header()->sectionSize(logical);
            // Both ends count: with columns 50 and 200 wide and no scrolling, x = 50 is in the
            // first and x = 51 in the second.
            if (point.x() >= x && point.x() <= x + w) {
                *row = r;
                *column = logical;
                return true;
            }
            x += w;
        }
        return false;
    }
    return false;
}

QRect CListCtrlEx::CellRect(int row, int column) const {
    const QRect bounds = visualItemRect(topLevelItem(row));
    return QRect(header()->sectionViewportPosition(column), bounds.top(), header()->sectionSize(column),
                 bounds.height());
}

// Opens the editor over a cell but leaves m_nCurCol alone; callers set it to the same column, as
// CommitEditor writes to that column. A bad index or a column under 5 pixels wide, hidden ones
// included, opens nothing.
void CListCtrlEx::EditSubItem(int row, int column) {
    if (column < 0 || column >= columnCount() || row < 0 || row >= topLevelItemCount()) return;
    if (header()->sectionSize(column) < 5) return;
    QRect cell = CellRect(row, column);
    const int client = viewport()->width();
    if (cell.left() < 0 || cell.right() > client) {
        QScrollBar* bar = horizontalScrollBar();
        // The scroll stops at the cell's left edge. In a view 300 wide, a cell from 250 to 449
        // scrolls by 149 until its end shows; one from 100 to 499 scrolls by 100, not 199, so that
        // its start stays in view.
        bar->setValue(bar->value() + (cell.left() < 0 ? cell.left() : std::min(cell.left(), cell.right() - client)));
        cell = CellRect(row, column);
    }
    const QRect rect(QPoint(cell.left() + 2, cell.top()), QPoint(std::min(cell.right(), client - 1), cell.bottom()));
    if (!m_pEditor) {
        m_pEditor = new CEditEx(viewport());
        qzui::SetDlgCtrlID(m_pEditor, IDC_EDITOR);
        const int align = headerItem()->textAlignment(column);
        m_pEditor->setAlignment(Qt::Alignment(align & Qt::AlignHorizontal_Mask ? align : Qt::AlignLeft) |
                                Qt::AlignVCenter);
        m_pEditor->setFont(font());
        m_pEditor->setFrame(false);
        m_pEditor->installEventFilter(this);
    }
    m_strSaved = CellText(row, column);
    m_pEditor->setGeometry(rect);
    m_pEditor->setText(m_strSaved);
    m_pEditor->setReadOnly(m_strReadOnlyColumns.contains(QString::number(column) + u','));
    m_pEditor->show();
    m_pEditor->setFocus();
    m_pEditor->selectAll();
    m_bEditing = true;
    m_nEditRow = uint16_t(row);
}

// Writes to m_nEditRow, not m_nCurRow, because a press on another row moves m_nCurRow while the
// editor is still open. Does nothing when no editor is open.
void CListCtrlEx::CommitEditor() {
    if (!m_pEditor || !(m_pEditor->isVisible() || m_bEditing)) return;
    if (QTreeWidgetItem* item = topLevelItem(m_nEditRow)) item->setText(m_nCurCol, m_pEditor->text());
    m_pEditor->clear();
    m_pEditor->hide();
    m_bEditing = false;
}

void CListCtrlEx::CancelEditor() {
    if (!m_pEditor || !m_pEditor->isVisible()) return;
    if (QTreeWidgetItem* item = topLevelItem(m_nEditRow)) item->setText(m_nCurCol, m_strSaved);
    m_pEditor->setText(m_strSaved);
    m_pEditor->hide();
    m_bEditing = false;
}

// A row out of range clears the selection but leaves m_nCurRow unchanged.
void CListCtrlEx::SelectRow(int row) {
    clearSelection();
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item) return;
    item->setSelected(true);
    setCurrentItem(item);
    m_nCurRow = row;
}

bool CListCtrlEx::EditorOpen() const { return m_bEditing || (m_pEditor && m_pEditor->isVisible()); }

void CListCtrlEx::PostChanged() {
    if (parentWidget()) qzui::PostMessageTo(parentWidget(), WM_LIST_CHANGED, 0, 0);
}

// Returns true when the key is used up, which covers the navigation keys pressed with no editor
// open: they do nothing here and do not reach the tree. Left and Right move between cells, so they
// do not move the cursor inside the editor.
bool CListCtrlEx::HandleKey(int key) {
    const bool open = EditorOpen();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        if (!open) return true;
        PostChanged();
        CommitEditor();
        if (!CellText(m_nCurRow, 1).isEmpty()) {
            // The row has to exist before EditSubItem, which refuses an index past the end. From
            // row 2 of rows 0 to 2, row 3 is added and opened.
            AppendEmptyRow();
            EditSubItem(m_nCurRow + 1, m_nCurCol);
            ++m_nCurRow;
        }
        SelectRow(m_nCurRow);
        return true;
    case Qt::Key_Escape:
        if (!open) return true;
        CancelEditor();
        SelectRow(m_nCurRow);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Right:
        if (!open) return true;
        PostChanged();
        CommitEditor();
        if (m_nCurCol < columnCount() - 1) {
            // Hidden columns have size 0 and are passed over: from column 1 with column 2 hidden,
            // the editor opens in 3.
            for (int c = m_nCurCol + 1; c < columnCount(); ++c) {
                if (header()->sectionSize(c) > 0) {
                    EditSubItem(m_nCurRow, c);
                    m_nCurCol = c;
                    break;
                }
            }
        } else {
            AppendEmptyRow();
            EditSubItem(m_nCurRow + 1, 1);
            ++m_nCurRow;
            m_nCurCol = 1;
        }
        return true;
    case Qt::Key_Left:
        if (!open) return true;
        PostChanged();
        CommitEditor();
        // From the first visible column there is nothing further left, so the text is committed
        // and the editor stays closed.
        for (int c = m_nCurCol - 1; c >= 0; --c) {
            if (header()->sectionSize(c) > 0) {
                EditSubItem(m_nCurRow, c);
                m_nCurCol = c;
                break;
            }
        }
        return true;
    case Qt::Key_Up:
        if (!open) return true;
        PostChanged();
        CommitEditor();
        if (m_nCurRow > 0) {
            EditSubItem(m_nCurRow - 1, m_nCurCol);
            --m_nCurRow;
        }
        SelectRow(m_nCurRow);
        return true;
    case Qt::Key_Delete:
        if (open) return true;
        PostChanged();
        // takeTopLevelItem gives up ownership, hence the delete. m_nCurRow keeps its number and so
        // means the row that moved up; once the last row is gone, the range test stops a second
        // delete.
        if (m_nCurRow >= 0 && m_nCurRow < topLevelItemCount()) delete takeTopLevelItem(m_nCurRow);
        return true;
    default:
        return false;
    }
}

bool CListCtrlEx::eventFilter(QObject* watched, QEvent* e) {
    if ((watched == this || watched == m_pEditor) && e->type() == QEvent::KeyPress)
        if (HandleKey(static_cast<QKeyEvent*>(e)->key())) return true;
    return QTreeWidget::eventFilter(watched, e);
}

bool CListCtrlEx::event(QEvent* e) {
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e); m && m->msg == WM_LIST_COMMIT) {
        PostChanged();
        CommitEditor();
        SelectRow(m_nCurRow);
        return true;
    }
    // Tab reaches the key table before focus moves on.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab &&
        HandleKey(Qt::Key_Tab))
        return true;
    return QTreeWidget::event(e);
}

void CListCtrlEx::mousePressEvent(QMouseEvent* e) {
    int row = -1, column = -1;
    SubItemHitTest(e->position().toPoint(), &row, &column);
    m_nClickRow = row;
    m_nClickCol = column;
    // The tree's own press handler is not called here, so SelectRow does the selecting.
    if (row >= 0) SelectRow(row);
    if (m_nCurRow != m_nClickRow && EditorOpen()) qzui::PostMessageTo(this, WM_LIST_COMMIT, 0, 0);
}

void CListCtrlEx::mouseDoubleClickEvent(QMouseEvent* e) {
    int row = -1, column = -1;
    if (SubItemHitTest(e->position().toPoint(), &row, &column)) {
        if (EditorOpen()) {
            PostChanged();
            // Committed before m_nCurCol changes, or the text would land in the newly clicked
            // column.
            CommitEditor();
        }
        m_nCurRow = row;
        m_nCurCol = column;
        if (m_bEditLabels && !m_setNoEditColumns.count(column)) EditSubItem(row, column);
    }
    QTreeWidget::mouseDoubleClickEvent(e);
}

// ---- CListCtrlCool ----

CListCtrlCool::CListCtrlCool(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

bool CListCtrlCool::IsLocked(int row) const {
    auto it = m_mapLocked.find(row);
    return it != m_mapLocked.end() && it->second;
}

void CListCtrlCool::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The fill comes first so that the base class draws the texts over it. The parent test keeps
    // marks to top-level rows, since a child's row number could equal a marked one.
    if (!index.parent().isValid() && IsLocked(index.row())) painter->fillRect(option.rect, LockedColor());
    QTreeWidget::drawRow(painter, option, index);
}

void CListCtrlCool::Report(const QPoint& point) {
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || IsLocked(index.row())) return;
    if (parentWidget())
        qzui::PostMessageTo(parentWidget(), WM_COOL_CLICK, uintptr_t(index.row()), intptr_t(index.column()));
}

void CListCtrlCool::mousePressEvent(QMouseEvent* e) {
    Report(e->position().toPoint());
    QTreeWidget::mousePressEvent(e);
}

void CListCtrlCool::mouseDoubleClickEvent(QMouseEvent* e) {
    // Qt sends the second press of a double click as this event, so both handlers have to report.
    Report(e->position().toPoint());
    QTreeWidget::mouseDoubleClickEvent(e);
}

// ---- CMyRectTracker ----

namespace {

// The corners put in order, as the tracker's rectangle is normalised (left and right swapped
// when reversed, likewise top and bottom).
QRect Normalized(const QRect& r) {
    return QRect(QPoint(std::min(r.left(), r.right()), std::min(r.top(), r.bottom())),
                 QPoint(std::max(r.left(), r.right()), std::max(r.top(), r.bottom())));
}

}  // namespace

// Bits 0 to 3 are the corners, which are always present. Middles need more than four handle sizes:
// with size 5 a width of 20 gives none and 21 adds bits 4 and 6.
unsigned CMyRectTracker::GetHandleMask() const {
    unsigned mask = 0x0F;
    const QRect r = Normalized(m_rect);
    const int room = m_nHandleSize * 4;
    if (r.width() > room) mask |= 0x50;   // top and bottom middles
    if (r.height() > room) mask |= 0xA0;  // right and left middles
    return mask;
}

// handle has to be 0 to 7, the bit numbers used by GetHandleMask.
QRect CMyRectTracker::GetHandleRect(int handle) const {
    const QRect r = Normalized(m_rect);
    const int s = m_nHandleSize;
    const bool outside = (m_nStyle & resizeOutside) != 0;
    const int x0 = outside ? r.left() - s : r.left();
    // QRect::right() is the last pixel inside, hence the + 1. With left 10, width 100 and size 5,
    // the right handles start at 110 outside or 105 inside.
    const int x1 = outside ? r.right() + 1 : r.right() + 1 - s;
    const int y0 = outside ? r.top() - s : r.top();
    const int y1 = outside ? r.bottom() + 1 : r.bottom() + 1 - s;
    const int xm = r.left() + (r.width() - s) / 2, ym = r.top() + (r.height() - s) / 2;
    // Corners clockwise from the top left, then the middles of top, right, bottom, left.
    const QPoint at[8] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {xm, y0}, {x1, ym}, {xm, y1}, {x0, ym}};
    return QRect(at[handle], QSize(s, s));
}

void CMyRectTracker::Draw(QPainter* dc) const {
    dc->save();
    const QRect r = Normalized(m_rect);
    if (m_nStyle & (solidLine | dottedLine)) {
        QPen pen(Qt::black, 1, (m_nStyle & dottedLine) ? Qt::DotLine : Qt::SolidLine);
        dc->setPen(pen);
        dc->setBrush(Qt::NoBrush);
        // A one-pixel outline covers one pixel more than the rectangle's size each way, so it is
        // shrunk to stay within r.
        dc->drawRect(r.adjusted(0, 0, -1, -1));
    }
    if (m_nStyle & (resizeInside | resizeOutside)) {
        const unsigned mask = GetHandleMask();
        for (int i = 0; i < 8; ++i)
            if (mask & (1u << i)) dc->fillRect(GetHandleRect(i), Qt::black);
    }
    dc->restore();
}

// Uses Draw when solidLine or the pen is missing. Otherwise the frame is combined with the pixels
// below by a raster operation, so drawing the same frame twice restores them; the handles are
// filled in the painter's previous mode.
void DrawTracker(QPainter* dc, const CMyRectTracker& tracker, const QPen* pen) {
    if (!(tracker.m_nStyle & CMyRectTracker::solidLine) || !pen) {
        tracker.Draw(dc);
        return;
    }
    dc->save();
    // From here m_rect is taken as device pixels, whatever transform the caller had set; restore
    // brings that transform back.
    dc->resetTransform();
    const QRect r = Normalized(tracker.m_rect).adjusted(-1, -1, 1, 1);
    const QPainter::CompositionMode previous = dc->compositionMode();
    dc->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    QPen frame(*pen);
    frame.setCosmetic(true);
    dc->setPen(frame);
    dc->setBrush(Qt::NoBrush);
    dc->drawRect(r.adjusted(0, 0, -1, -1));
    dc->setCompositionMode(previous);
    if (tracker.m_nStyle & (CMyRectTracker::resizeInside | CMyRectTracker::resizeOutside)) {
        const unsigned mask = tracker.GetHandleMask();
        for (int i = 0; i < 8; ++i)
            if (mask & (1u << i)) dc->fillRect(tracker.GetHandleRect(i), pen->color());
    }
    dc->restore();
}

}  // namespace setting
