/*
 * Runs drag and drop of sites and types inside one tree, and keeps the store and the shown items
 * in step. A press stamps the time, startDrag opens the drag, TrackMove keeps the current target
 * while the pointer moves, and the drop ends in DropOnto, which stores the move through the owner
 * before it touches the tree. Three timers work from the last pointer position: one expands a
 * branch, one scrolls near the edges, one reports a rested item outside a drag.
 */
#include "sitemarks/SiteTree.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include "global/DBProcess.h"
#include "kbshared/PanelItems.h"
#include "sitemarks/SiteRules.h"

namespace sitemarks {

namespace {

std::u16string Kind(QTreeWidgetItem* item, std::u16string* id = nullptr) {
    QString kind, rest;
    if (!kbshared::ItemKey(item, kind, rest)) return {};
    if (id) *id = rest.toStdU16String();
    return kind.toStdU16String();
}

// Counts the item itself as within its own branch; a null item is within nothing.
bool Within(QTreeWidgetItem* item, QTreeWidgetItem* top) {
    for (; item; item = item->parent())
        if (item == top) return true;
    return false;
}

// Where `text` goes among `parent`'s children in sorted order.
int SortedIndex(QTreeWidgetItem* parent, const QString& text) {
    int i = 0;
    // Stops at the first greater text, so an equal name goes after those already there.
    for (; i < parent->childCount(); ++i)
        if (QString::localeAwareCompare(parent->child(i)->text(0), text) > 0) break;
    return i;
}

// clone() also copies the children, but in their old order. They are dropped and copied again one
// by one, so that every level is inserted sorted.
QTreeWidgetItem* CopyUnder(QTreeWidgetItem* source, QTreeWidgetItem* parent) {
    auto* copy = source->clone();  // text, icons, data and state: the keys stay valid
    while (copy->childCount() > 0) delete copy->takeChild(0);
    parent->insertChild(SortedIndex(parent, copy->text(0)), copy);
    for (int i = 0; i < source->childCount(); ++i) CopyUnder(source->child(i), copy);
    // Expansion is kept by the view, so it can be set only once the copy is in the tree.
    copy->setExpanded(source->isExpanded());
    return copy;
}

long long SteadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

}  // namespace

int ClassifyItems(QTreeWidgetItem* source, QTreeWidgetItem* target) {
    if (!source || !target) return kNoDrop;
    return ClassifyDrop(Kind(source), Kind(target), Within(target, source));
}

bool StoreSiteMove(CDBProcess& store, int move, const std::u16string& sourceId, const std::u16string& targetId) {
    const std::u16string target = targetId.empty() ? u"0" : targetId;
    switch (move) {
    case kSiteIntoType:
    case kSiteToRoot: return store.SetSiteSiteTypeID(sourceId, move == kSiteToRoot ? u"0" : target) == 1;
    case kTypeUnderType:
    case kTypeToTop: {
        const std::u16string parent = move == kTypeToTop ? u"0" : target;
        // The result of this call is not used; the record is read back and its parent compared
        // instead. FolderID starts at -1, so a lookup that fills nothing in counts as failure.
        store.SetSiteTypeSiteTypeID(sourceId, parent);
        stSiteTypeInfo back;
        back.FolderID = -1;
        store.GetSiteTypeRecByID(sourceId, back);
        std::string p = std::to_string(back.ParentFolderID);
        return back.FolderID > 0 && std::u16string(p.begin(), p.end()) == parent;
    }
    default: return false;
    }
}

CSiteTreeBase::CSiteTreeBase(ISiteTreeOwner* owner, int hoverMs, bool tellsHover, QWidget* parent)
    : QTreeWidget(parent), m_owner(owner), m_tellsHover(tellsHover), m_now(SteadyMs) {
    setHeaderHidden(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setMouseTracking(true);
    m_expandTimer.setSingleShot(true);
    m_expandTimer.setInterval(kExpandMs);
    m_scrollTimer.setInterval(kScrollMs);
    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(hoverMs);
    connect(&m_expandTimer, &QTimer::timeout, this, &CSiteTreeBase::OnExpandTimer);
    connect(&m_scrollTimer, &QTimer::timeout, this, &CSiteTreeBase::OnScrollTimer);
    connect(&m_hoverTimer, &QTimer::timeout, this, &CSiteTreeBase::OnHoverTimer);
}

bool CSiteTreeBase::BeginDrag(QTreeWidgetItem* item) {
    if (!item || !DragMayStart(m_pressMs, m_now())) return false;
    m_source = item;
    m_target = nullptr;
    m_dragging = true;
    m_scrollTimer.start();
    return true;
}

void CSiteTreeBase::Highlight(QTreeWidgetItem* item) {
    if (m_highlight == item) return;
    if (m_highlight) m_highlight->setBackground(0, QBrush());
    m_highlight = item;
    if (item) item->setBackground(0, palette().brush(QPalette::Highlight).color().lighter(160));
}

void CSiteTreeBase::TrackMove(const QPoint& pos) {
    // Restarted on every move, so it fires only after the pointer has rested for kExpandMs.
    m_expandTimer.start();
    m_last = pos;
    QTreeWidgetItem* item = itemAt(pos);
    if (m_dragging) {
        if (item) {
            m_target = item;
            // A refused target shows the highlight on the source instead, yet stays in m_target;
            // DropOnto classifies it again and refuses it there.
            Highlight(item == m_source || ClassifyItems(m_source, item) == kNoDrop ? m_source : item);
        }
        if (pos.x() < kLeftEdge) m_target = nullptr;  // the highlight stays
        return;
    }
    // Moving about within one item does not restart the wait, unlike the expand timer.
    if (item && item != m_hoverItem) {
        m_hoverTimer.start();
        m_hoverItem = item;
    }
}

void CSiteTreeBase::EndDrag() {
    m_dragging = false;
    Highlight(nullptr);
    m_scrollTimer.stop();
}

bool CSiteTreeBase::FinishDrag() {
    if (!m_dragging) return false;
    QTreeWidgetItem* source = m_source;
    QTreeWidgetItem* target = m_target;
    // Must precede DropOnto: the highlight may lie on the source, which is deleted there, and
    // clearing it afterwards would touch a dead item.
    EndDrag();
    m_source = m_target = nullptr;
    return DropOnto(source, target);
}

bool CSiteTreeBase::DropOnto(QTreeWidgetItem* source, QTreeWidgetItem* target) {
    if (!source) return false;
    int move = target && target != source ? ClassifyItems(source, target) : kNoDrop;
    std::u16string sourceId, targetId;
    Kind(source, &sourceId);
    Kind(target, &targetId);
    // The store goes first. If it refuses, the tree is left as it was and only the selection
    // returns to the source.
    if (move == kNoDrop || !m_owner->StoreMove(move, sourceId, targetId)) {
        setCurrentItem(source);
        return false;
    }
    QTreeWidgetItem* copy = CopyUnder(source, target);
    // Deleting the source deletes its whole branch, so a hover pointer into it has to be cleared
    // beforehand.
    if (Within(m_hoverItem, source)) m_hoverItem = nullptr;
    delete source;
    target->setExpanded(true);
    setCurrentItem(copy);
    return true;
}

void CSiteTreeBase::OnExpandTimer() {
    m_expandTimer.stop();
    // Looked up afresh, because scrolling may have put another row under the pointer.
    QTreeWidgetItem* item = itemAt(m_last);
    if (m_dragging && item && item->childCount() > 0) {
        setCurrentItem(item);
        item->setExpanded(true);
    }
}

void CSiteTreeBase::OnScrollTimer() {
    ++m_tick;
    const int y = m_last.y(), top = 0, bottom = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    int step = 0, beyond = 0;
    if (y < top + kBand) {
        step = -1;
        beyond = top + kBand - y;
    } else if (y > bottom - kBand) {
        step = 1;
        beyond = y - (bottom - kBand);
    }
    // The divisor slows scrolling near the inner rim of the band: 45 pixels in gives 4, a step on
    // every fourth tick, while 100 or more steps on each tick.
    if (step == 0 || m_tick % ScrollDivisor(beyond) != 0) return;
    bar->setValue(bar->value() + step * bar->singleStep());
    // Rows slide past a still pointer without a move event, so the row at the scrolled edge
    // becomes the target until TrackMove finds another.
    QTreeWidgetItem* item = step < 0 ? itemAt(QPoint(kLeftEdge + 1, 1)) : itemAt(QPoint(kLeftEdge + 1, bottom - 2));
    m_target = item;
    if (item) Highlight(item);
}

void CSiteTreeBase::OnHoverTimer() {
    m_hoverTimer.stop();
    if (m_tellsHover && m_hoverItem && itemAt(m_last) == m_hoverItem) emit ItemRested(m_hoverItem);
}

void CSiteTreeBase::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_pressMs = m_now();
    QTreeWidget::mousePressEvent(event);
}

void CSiteTreeBase::mouseMoveEvent(QMouseEvent* event) {
    // During a drag the positions come from dragMoveEvent instead.
    if (!m_dragging) TrackMove(event->position().toPoint());
    QTreeWidget::mouseMoveEvent(event);
}

void CSiteTreeBase::startDrag(Qt::DropActions) {
    QTreeWidgetItem* item = currentItem();
    if (!BeginDrag(item)) return;
    auto* mime = new QMimeData;
    mime->setData(kSiteMime, item->data(0, kbshared::kItemKeyRole).toString().toUtf8());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // Blocks until the drag ends, with dropEvent running inside it. A completed drop may have
    // deleted the item by then, so it must not be used below; m_dragging still set means that
    // FinishDrag never ran.
    drag->exec(Qt::MoveAction);
    if (m_dragging) {  // left the tree or cancelled
        EndDrag();
        m_source = m_target = nullptr;
    }
}

void CSiteTreeBase::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() == this && event->mimeData()->hasFormat(kSiteMime) && m_dragging)
        event->acceptProposedAction();
    else
        event->ignore();
}

void CSiteTreeBase::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this || !m_dragging) {
        event->ignore();
        return;
    }
    TrackMove(event->position().toPoint());
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// Leaving does not end the drag, so the pointer may come back and still drop; startDrag cleans up
// if it does not.
void CSiteTreeBase::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }

void CSiteTreeBase::dropEvent(QDropEvent* event) {
    if (event->source() != this || !m_dragging) {
        event->ignore();
        return;
    }
    // Takes in the release point, which may differ from the last move, before the target is used.
    TrackMove(event->position().toPoint());
    FinishDrag();
    event->setDropAction(Qt::IgnoreAction);  // the tree already moved the branch
    event->accept();
}

}  // namespace sitemarks
