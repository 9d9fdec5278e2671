/*
 * Gives a tree widget multiple selection with keyboard and mouse handling of its own, and reports
 * changes to the parent widget. In multi mode the selected items live in m_selected and Qt's own
 * selection is switched off, while the caret stays Qt's current item. SetItemState changes
 * selection by first asking the parent, which may refuse, and then telling it; NativeSelect does
 * the same for the caret. A mouse press opens an action that ends either as a click on release or
 * as a drag on movement. Parent handlers run synchronously and may delete the tree, so code that
 * goes on after a notification holds a QPointer to it.
 */
#include "qzui/MultiTree.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeWidgetItem>

using namespace qzui;

namespace {
// The control's own focused bit of an item (the caret is the current item).
constexpr int kFocusedRole = Qt::UserRole + 0x210;
constexpr int kBoldRole = Qt::UserRole + 0x211;


// An item does not count as its own descendant, and a null item is a descendant of nothing.
bool IsDescendant(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor) {
    for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent())
        if (p == ancestor) return true;
    return false;
}
}  // namespace

CMultiTree::CMultiTree(QWidget* parent) : CSkinTree(parent) {
    setSelectionMode(QAbstractItemView::NoSelection);
    connect(this, &QTreeView::collapsed, this, &CMultiTree::OnCollapsed);
    // m_selected, the anchor and the pending action hold raw item pointers, so they must let go of
    // items before the model deletes them.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, &CMultiTree::ForgetRows);
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_selected.clear();
        m_hSelectAnchor = nullptr;
        m_action = Action();
    });
}

CMultiTree::~CMultiTree() {
    // The base class empties the model after this part is gone.
    disconnect(model(), nullptr, this, nullptr);
}

// The one place that knows where the selected state is kept, which depends on the mode. item must
// not be null.
bool CMultiTree::Sel(const QTreeWidgetItem* item) const {
    return m_bMulti ? m_selected.contains(item) : item->isSelected();
}

// Changes the bit without notifying the parent; SetItemState is the way that notifies.
void CMultiTree::SetSel(HTREEITEM item, bool on) {
    if (!m_bMulti) {
        item->setSelected(on);
    } else if (Sel(item) != on) {
        if (on) m_selected.insert(item);
        else m_selected.remove(item);
        viewport()->update();  // the whole viewport: rectangles of many rows would pile up
    }
}

// Recurses because the model announces only the top rows of a removed branch, while any item below
// them may be selected or be the anchor.
void CMultiTree::Forget(QTreeWidgetItem* item) {
    m_selected.remove(item);
    if (m_hSelectAnchor == item) m_hSelectAnchor = nullptr;
    if (m_action.item == item) m_action = Action();
    for (int i = 0; i < item->childCount(); ++i) Forget(item->child(i));
}

void CMultiTree::ForgetRows(const QModelIndex& parent, int first, int last) {
    for (int row = first; row <= last; ++row)
        if (QTreeWidgetItem* item = itemFromIndex(model()->index(row, 0, parent))) Forget(item);
}

bool CMultiTree::IsItemSelectedForPaint(const QTreeWidgetItem* item) const { return Sel(item); }

// TVIS_FOCUSED is the bit stored on the item here, which can differ from the caret; GetItemState
// reports the caret instead.
unsigned CMultiTree::RawItemState(HTREEITEM item, unsigned mask) const {
    if (!item) return 0;
    unsigned state = 0;
    if (Sel(item)) state |= TVIS_SELECTED;
    if (item->data(0, kFocusedRole).toBool()) state |= TVIS_FOCUSED;
    if (item->data(0, kBoldRole).toBool()) state |= TVIS_BOLD;
    if (item->isExpanded()) state |= TVIS_EXPANDED;
    return state & mask;
}

// Only bits in mask change: state TVIS_SELECTED with mask TVIS_SELECTED | TVIS_BOLD selects the
// item and clears its bold mark. No selection notification is sent for the item itself.
bool CMultiTree::SetRawItemState(HTREEITEM item, unsigned state, unsigned mask) {
    if (!item) return false;
    if (mask & TVIS_SELECTED) SetSel(item, (state & TVIS_SELECTED) != 0);
    if (mask & TVIS_FOCUSED) item->setData(0, kFocusedRole, (state & TVIS_FOCUSED) != 0);
    if (mask & TVIS_BOLD) item->setData(0, kBoldRole, (state & TVIS_BOLD) != 0);
    // Collapsing emits the collapsed signal, so OnCollapsed may deselect children and notify the
    // parent before this returns.
    if (mask & TVIS_EXPANDED) item->setExpanded((state & TVIS_EXPANDED) != 0);
    return true;
}

TVITEMREC qzui::TreeItemRecord(HTREEITEM item) {
    TVITEMREC rec;
    rec.hItem = item;
    if (item) rec.lParam = item->data(0, CSkinTree::ItemDataRole).value<quintptr>();
    return rec;
}

// Delivers the notification at once and returns the parent's answer. Without a parent the answer
// is 0, which the callers take as consent.
intptr_t qzui::SendTreeNotify(QWidget* tree, uint32_t code, const NMTREEVIEW& record, bool* flag, bool emulated) {
    QWidget* parent = tree ? tree->parentWidget() : nullptr;
    if (!parent) return 0;
    NMHDR header;
    header.hwndFrom = tree;
    header.idFrom = uintptr_t(GetDlgCtrlID(tree));
    header.code = code;
    CNotifyEvent e(header, record);
    // The old value is put back instead of false, so a notification sent from inside a handler
    // does not erase the mark of the outer one.
    const bool old = *flag;
    *flag = emulated;
    QPointer<QWidget> self(tree);
    QCoreApplication::sendEvent(parent, &e);
    // flag may be a member of the tree, as in Notify, so it must not be written once the tree is
    // gone.
    if (self) *flag = old;
    return e.result;
}

// Works out which bits SetItemState must still apply with notifications after it has handled focus
// directly. TVIS_FOCUSED is dropped in every case. Selecting and focusing an item that is not the
// caret leaves nothing to do; doing so on an unselected caret leaves TVIS_SELECTED, so the parent
// is told. Focusing an unselected item without mentioning selection adds a deselect.
TreeStateWork qzui::TreeFocusWork(unsigned state, unsigned mask, bool isCaret, bool caretSelected, bool wasSelected) {
    TreeStateWork w{state & ~TVIS_FOCUSED, mask & ~TVIS_FOCUSED};
    const bool select = (mask & TVIS_SELECTED) && (state & TVIS_SELECTED);
    if ((mask & TVIS_FOCUSED) && (state & TVIS_FOCUSED)) {
        if (select && (!isCaret || caretSelected)) {
            w.state &= ~TVIS_SELECTED;  // already set directly, without notifications
            w.mask &= ~TVIS_SELECTED;
        } else if (!(mask & TVIS_SELECTED) && !wasSelected) {
            w.mask |= TVIS_SELECTED;  // undo the direct set through the notifications
            w.state &= ~TVIS_SELECTED;
        }
    } else if ((mask & TVIS_FOCUSED) && isCaret && select) {
        w.state &= ~TVIS_SELECTED;
        w.mask &= ~TVIS_SELECTED;
    }
    return w;
}

TVITEMREC CMultiTree::ItemRecord(HTREEITEM item) { return TreeItemRecord(item); }

intptr_t CMultiTree::Notify(uint32_t code, const NMTREEVIEW& record, bool emulated) {
    return SendTreeNotify(this, code, record, &m_bEmulated, emulated);
}

// Moves the caret; a null item clears it. The parent can refuse through TVN_SELCHANGING, and then
// nothing changes and false is returned. Asking for the current caret succeeds without any
// notification.
bool CMultiTree::NativeSelect(HTREEITEM item) {
    HTREEITEM old = currentItem();
    if (old == item) return true;
    NMTREEVIEW rec;
    rec.itemOld = ItemRecord(old);
    rec.itemNew = ItemRecord(item);
    QPointer<CMultiTree> self(this);
    if (Notify(TVN_SELCHANGING, rec, false) != 0 || !self) return false;
    if (item) {
        setCurrentItem(item);
    } else {
        // Clearing the caret must not touch the selected bits.
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        if (!m_bMulti) clearSelection();
    }
    // True is returned even if this handler deletes the tree, so callers need their own QPointer.
    Notify(TVN_SELCHANGED, rec, false);
    return true;
}

// Starting point of the walks that continue with itemBelow. They follow the rows on display and
// therefore skip items in collapsed branches.
HTREEITEM CMultiTree::FirstVisible() const { return topLevelItemCount() ? topLevelItem(0) : nullptr; }

// The focus bit is taken from the current item and not from the stored bit that RawItemState would
// return.
unsigned CMultiTree::GetItemState(HTREEITEM item, unsigned mask) const {
    unsigned state = RawItemState(item, mask & ~TVIS_FOCUSED);
    if ((mask & TVIS_FOCUSED) && item && item == currentItem()) state |= TVIS_FOCUSED;
    return state;
}

bool CMultiTree::IsSelected(HTREEITEM item) const { return RawItemState(item, TVIS_SELECTED) != 0; }

CMultiTree::HTREEITEM CMultiTree::GetFocusedItem() const { return currentItem(); }

CMultiTree::HTREEITEM CMultiTree::GetFirstSelectedItem() const {
    for (HTREEITEM item = FirstVisible(); item; item = itemBelow(item))
        if (Sel(item)) return item;
    return nullptr;
}

// The search starts below item, so item itself is not returned and need not be selected.
CMultiTree::HTREEITEM CMultiTree::GetNextSelectedItem(HTREEITEM item) const {
    if (!item) return nullptr;
    for (item = itemBelow(item); item; item = itemBelow(item))
        if (Sel(item)) return item;
    return nullptr;
}

unsigned CMultiTree::GetSelectedCount() const {
    unsigned n = 0;
    for (HTREEITEM item = GetFirstSelectedItem(); item; item = GetNextSelectedItem(item)) ++n;
    return n;
}

void CMultiTree::GetSelectedList(QList<HTREEITEM>& list) const {
    list.clear();
    for (HTREEITEM item = FirstVisible(); item; item = itemBelow(item))
        if (Sel(item)) list.append(item);
}

// Returns the previous mode and moves the selection between the two stores without notifying the
// parent through SetSel.
bool CMultiTree::SetMultiSelect(bool multi) {
    const bool old = m_bMulti;
    if (multi == old) return old;
    if (multi) {
        // The selection moves from Qt's model onto the items.
        QList<QTreeWidgetItem*> selected = selectedItems();
        setSelectionMode(QAbstractItemView::NoSelection);
        clearSelection();
        // Must come after the selection has been read and before SetSel, which picks its store by
        // this flag.
        m_bMulti = true;
        for (QTreeWidgetItem* item : selected) SetSel(item, true);
        return old;
    }
    HTREEITEM caret = currentItem();
    // Single mode can hold one selected item at most, so only the caret's selection survives, and
    // only if the caret was selected.
    const bool keep = caret && Sel(caret);
    for (HTREEITEM item = FirstVisible(); item; item = itemBelow(item))
        if (Sel(item)) SetSel(item, false);
    // Switched only after the loop, since Sel and SetSel have to work on m_selected while it is
    // being emptied.
    m_bMulti = false;
    setSelectionMode(QAbstractItemView::SingleSelection);
    clearSelection();
    if (keep) {
        setCurrentItem(caret);
        caret->setSelected(true);
    }
    return old;
}

// In multi mode focus is handled first and directly, then the selection with notifications, then
// whatever bits remain. Returns false for a null item, a refusal by the parent, or a tree deleted
// on the way. A refusal does not take back the focus changes already made.
bool CMultiTree::SetItemState(HTREEITEM item, unsigned state, unsigned mask) {
    if (!item) return false;
    if (!m_bMulti) {
        if ((mask & TVIS_SELECTED) && (state & TVIS_SELECTED)) setCurrentItem(item);
        return SetRawItemState(item, state, mask);
    }
    HTREEITEM caret = currentItem();
    const bool isCaret = item == caret;
    const bool caretSelected = caret && Sel(caret);
    const bool wasSelected = Sel(item);
    // These facts are taken before anything changes, because the steps below move the caret and
    // set the selected bit.
    const TreeStateWork work = TreeFocusWork(state, mask, isCaret, caretSelected, wasSelected);
    unsigned workState = work.state, workMask = work.mask;

    if ((mask & TVIS_FOCUSED) && (state & TVIS_FOCUSED)) {
        if (!isCaret && caretSelected) {
            // Move the focus off the caret while it stays selected.
            NativeSelect(nullptr);
            SetRawItemState(caret, TVIS_SELECTED, TVIS_SELECTED);
            viewport()->update();
        }
        // Selects as well as focuses, without telling the parent. If only focus was asked for and
        // the item was unselected, workMask now holds TVIS_SELECTED and the notified step below
        // takes the selection off again.
        if (!SetRawItemState(item, TVIS_SELECTED | TVIS_FOCUSED, TVIS_SELECTED | TVIS_FOCUSED)) return false;
    } else if ((mask & TVIS_FOCUSED) && isCaret) {
        NativeSelect(nullptr);
        SetRawItemState(item, 0, TVIS_FOCUSED);
        // Clearing the caret must not cost the item its selection unless the caller asked for a
        // deselect.
        if (wasSelected && (!(mask & TVIS_SELECTED) || (state & TVIS_SELECTED)))
            SetRawItemState(item, TVIS_SELECTED, TVIS_SELECTED);
    }
    if (!workMask) return true;

    if (workMask & TVIS_SELECTED) {
        // A select fills itemNew and a deselect fills itemOld, so the handler can tell the
        // direction by which record holds an item.
        NMTREEVIEW rec;
        (workState & TVIS_SELECTED ? rec.itemNew : rec.itemOld) = ItemRecord(item);
        QPointer<CMultiTree> self(this);
        if (Notify(TVN_SELCHANGING, rec, true) != 0 || !self) return false;
        // Writes all remaining bits, not just the selected one, so a refusal above also holds back
        // bold or expanded changes in the same call.
        SetRawItemState(item, workState, workMask);
        Notify(TVN_SELCHANGED, rec, true);
        if (!self) return false;
        workState &= ~TVIS_SELECTED;
        workMask &= ~TVIS_SELECTED;
    }
    if (workMask) return SetRawItemState(item, workState, workMask);
    return true;
}

bool CMultiTree::SelectItem(HTREEITEM item) {
    if (m_bMulti && item) SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
    return NativeSelect(item);
}

bool CMultiTree::Select(HTREEITEM item, unsigned code) {
    if (m_bMulti && (code & 0x2) && item) SetItemState(item, code, TVIS_SELECTED);
    if (code == TVGN_CARET) return NativeSelect(item);
    // Other codes (first visible, drop target) only scroll or mark here.
    if (item) scrollToItem(item);
    return item != nullptr;
}

// A null item takes the focus away from the caret, and fails if there is no caret.
bool CMultiTree::FocusItem(HTREEITEM item) {
    if (item) return SetItemState(item, TVIS_FOCUSED, TVIS_FOCUSED);
    HTREEITEM caret = currentItem();
    if (!caret) return false;
    return SetItemState(caret, 0, TVIS_FOCUSED);
}

void CMultiTree::SelectAll(bool select) { SelectAllIgnore(select, nullptr); }

// Only items whose state differs are touched, so the parent gets no notification for the rest.
void CMultiTree::SelectAllIgnore(bool select, HTREEITEM ignore) {
    QPointer<CMultiTree> self(this);
    for (HTREEITEM item = FirstVisible(); item && self; item = itemBelow(item))
        if (item != ignore && Sel(item) != select) SetItemState(item, select ? TVIS_SELECTED : 0, TVIS_SELECTED);
}

// Makes last the caret, then walks the displayed rows once from the top: before, inside and after
// the range. The two ends may come in either order. With only set, rows outside the range are
// deselected; otherwise they keep their state.
void CMultiTree::SelectRange(HTREEITEM first, HTREEITEM last, bool only) {
    if (!last) return;
    QPointer<CMultiTree> self(this);
    NativeSelect(last);
    if (!self) return;
    HTREEITEM item = FirstVisible();
    // Before the range.
    for (; item && item != first && item != last; item = itemBelow(item))
        if (only && Sel(item)) SetItemState(item, 0, TVIS_SELECTED);
    if (!item || !self) return;
    // The end that the walk meets second. With rows A to E, first = D and last = B, the walk stops
    // at B, other is D, and B, C and D get selected.
    HTREEITEM other = item == first ? last : first;
    if (first != last) {
        if (!Sel(item)) SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
        item = itemBelow(item);
    } else {
        // A range of one item does not advance, so the loop below selects that item and stops at
        // once.
        other = item;
    }
    // The range up to and including its other end (to the last visible item without one).
    for (; item && self; item = itemBelow(item)) {
        if (!Sel(item)) SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
        if (item == other) {
            item = itemBelow(item);
            break;
        }
    }
    // After the range.
    for (; item && only && self; item = itemBelow(item))
        if (Sel(item)) SetItemState(item, 0, TVIS_SELECTED);
}

// Returns true if the caret is one of the items visited, which OnCollapsed uses to decide whether
// to clear it. The recursion enters expanded children only.
bool CMultiTree::SelectChildren(HTREEITEM parent, bool select, bool recurse) {
    if (!parent) return false;
    bool caretVisited = false;
    HTREEITEM caret = currentItem();
    for (int i = 0; i < parent->childCount(); ++i) {
        HTREEITEM child = parent->child(i);
        if (child == caret) caretVisited = true;
        if (Sel(child) != select) SetItemState(child, select ? TVIS_SELECTED : 0, TVIS_SELECTED);
        if (recurse && child->isExpanded() && SelectChildren(child, select, true)) caretVisited = true;
    }
    return caretVisited;
}

// Deselects everything inside the closed branch, because the walks with itemBelow could no longer
// reach those items to count or deselect them.
void CMultiTree::OnCollapsed(const QModelIndex& index) {
    if (!m_bMulti) return;
    HTREEITEM item = itemFromIndex(index);
    if (!item) return;
    const bool caretInside = IsDescendant(currentItem(), item);
    // Children of collapsed children were deselected when those collapsed.
    bool visited = caretInside;
    for (int i = 0; i < item->childCount(); ++i) {
        HTREEITEM child = item->child(i);
        if (Sel(child)) SetItemState(child, 0, TVIS_SELECTED);
        if (SelectChildren(child, false, true)) visited = true;
    }
    // A caret hidden in the closed branch is cleared unless the collapsed item itself is selected.
    if (visited && !Sel(item)) NativeSelect(nullptr);
}

// Does the part of the selection that must happen on the press. A left press with Ctrl alone
// changes nothing yet, since EndClick toggles the item on release. A right press on a selected
// item keeps the whole selection, while one on an unselected item makes that item the only one.
void CMultiTree::DoPreSelection(HTREEITEM item, bool left, Qt::KeyboardModifiers keys) {
    const bool shift = keys & Qt::ShiftModifier, ctrl = keys & Qt::ControlModifier;
    if (!left) {
        if (shift || ctrl) {
            m_hSelectAnchor = nullptr;
        } else if (!Sel(item)) {
            SelectAllIgnore(false, item);
            m_hSelectAnchor = nullptr;
            SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
            NativeSelect(item);
        }
        return;
    }
    if (shift) {
        // The anchor is set by the first Shift press and kept by later ones, so repeated Shift
        // clicks stretch or shrink the same range. Ctrl+Shift passes only = false and adds the
        // range to the selection.
        if (!m_hSelectAnchor) m_hSelectAnchor = currentItem();
        SelectRange(m_hSelectAnchor, item, !ctrl);
        SetItemState(item, TVIS_FOCUSED, TVIS_FOCUSED);
    } else if (!ctrl) {
        // Pressing an item that is already selected keeps the others, so a drag can start with all
        // of them; EndClick reduces the selection if no drag follows.
        if (!Sel(item)) SelectAllIgnore(false, item);
        SetItemState(item, TVIS_SELECTED | TVIS_FOCUSED, TVIS_SELECTED | TVIS_FOCUSED);
        m_hSelectAnchor = nullptr;
    } else {
        m_hSelectAnchor = nullptr;
    }
}

void CMultiTree::OnLButtonDown(Qt::KeyboardModifiers keys, QPoint point) {
    HTREEITEM item = itemAt(point);
    if (!item) return;  // the click on empty space is swallowed
    QPointer<CMultiTree> self(this);
    DoPreSelection(item, true, keys);
    if (self) BeginAction(item, true, keys, point);
}

void CMultiTree::OnRButtonDown(Qt::KeyboardModifiers keys, QPoint point) {
    HTREEITEM item = itemAt(point);
    if (!item) return;
    QPointer<CMultiTree> self(this);
    DoPreSelection(item, false, keys);
    if (self) BeginAction(item, false, keys, point);
}

void CMultiTree::BeginAction(HTREEITEM item, bool left, Qt::KeyboardModifiers, QPoint point) {
    m_action.active = true;
    m_action.left = left;
    m_action.item = item;
    m_action.press = point;
}

void CMultiTree::EndClick(Qt::KeyboardModifiers keys) {
    HTREEITEM item = m_action.item;
    const bool left = m_action.left;
    // Closed before any notification goes out, so events arriving during a handler do not find the
    // action still open.
    m_action = Action();
    if (!item) return;
    QPointer<CMultiTree> self(this);
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    // A Shift click was settled on the press, so only the click notification remains for it.
    if (left && !(keys & Qt::ShiftModifier)) {
        bool select = true;
        if (keys & Qt::ControlModifier) {
            // Ctrl toggles: a selected item ends up deselected and, through the check below, the
            // caret is cleared.
            select = !Sel(item);
        } else {
            SelectAllIgnore(false, item);
        }
        if (!self) return;
        SetItemState(item, (select ? TVIS_SELECTED : 0) | TVIS_FOCUSED, TVIS_SELECTED | TVIS_FOCUSED);
        if (!self) return;
        // The state is read again because the parent may have refused the change.
        if (Sel(item)) NativeSelect(item);
        else if (keys & Qt::ControlModifier) NativeSelect(nullptr);
        if (!self) return;
    }
    NMTREEVIEW rec;
    rec.itemNew = ItemRecord(item);
    Notify(left ? NM_CLICK : NM_RCLICK, rec, true);
}

void CMultiTree::EndDrag() {
    HTREEITEM item = m_action.item;
    const bool left = m_action.left;
    const QPoint press = m_action.press;
    m_action = Action();
    if (!item) return;
    QPointer<CMultiTree> self(this);
    // Needed for a Ctrl press, which left the item unselected; the dragged item should belong to
    // the selection when the parent is told.
    SetItemState(item, TVIS_SELECTED | TVIS_FOCUSED, TVIS_SELECTED | TVIS_FOCUSED);
    if (!self || (m_dwTreeStyle & TVS_DISABLEDRAGDROP)) return;
    NMTREEVIEW rec;
    rec.itemNew = ItemRecord(item);
    // Reports where the button went down, not where the pointer is now.
    rec.ptDrag = press;
    Notify(left ? TVN_BEGINDRAG : TVN_BEGINRDRAG, rec, true);
}

void CMultiTree::mousePressEvent(QMouseEvent* e) {
    if (!m_bMulti) {
        CSkinTree::mousePressEvent(e);
        return;
    }
    e->accept();
    if (m_action.active) return;  // a second button during the click-or-drag step
    const QPoint point = e->position().toPoint();
    if (e->button() == Qt::LeftButton) OnLButtonDown(e->modifiers(), point);
    else if (e->button() == Qt::RightButton) OnRButtonDown(e->modifiers(), point);
}

void CMultiTree::mouseMoveEvent(QMouseEvent* e) {
    if (!m_bMulti) {
        CSkinTree::mouseMoveEvent(e);
        return;
    }
    e->accept();
    if (!m_action.active) return;
    const QPoint d = e->position().toPoint() - m_action.press;
    // Each axis is measured alone and must exceed the limit: with a limit of 10, a move of (10,
    // 10) is still a click and (11, 0) is a drag.
    const int limit = QApplication::startDragDistance();
    if (std::abs(d.x()) > limit || std::abs(d.y()) > limit) EndDrag();
}

void CMultiTree::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_bMulti) {
        CSkinTree::mouseReleaseEvent(e);
        return;
    }
    e->accept();
    // After EndDrag the action is no longer active, so the release that follows a drag does not
    // count as a click.
    if (m_action.active && (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)) EndClick(e->modifiers());
}

void CMultiTree::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!m_bMulti) {
        CSkinTree::mouseDoubleClickEvent(e);
        return;
    }
    // The second press of a double click is a press; the double click itself toggles a branch.
    mousePressEvent(e);
    if (HTREEITEM item = itemAt(e->position().toPoint()); item && e->button() == Qt::LeftButton && item->childCount())
        item->setExpanded(!item->isExpanded());
}

void CMultiTree::keyPressEvent(QKeyEvent* e) {
    if (!m_bMulti) {
        CSkinTree::keyPressEvent(e);
        return;
    }
    const bool arrow = e->key() == Qt::Key_Up || e->key() == Qt::Key_Down;
    const bool shift = e->modifiers() & Qt::ShiftModifier, ctrl = e->modifiers() & Qt::ControlModifier;
    QPointer<CMultiTree> self(this);
    HTREEITEM caret = currentItem();
    if (arrow) {
        // Fixed before the caret moves, so a run of Shift+arrow presses keeps extending from the
        // same item.
        if (!m_hSelectAnchor) m_hSelectAnchor = caret;
        if (!caret) caret = FirstVisible();
        if (!caret) return;
        HTREEITEM target = e->key() == Qt::Key_Up ? itemAbove(caret) : itemBelow(caret);
        // At the top or bottom row the target is the caret itself. With no caret the move counts
        // from the first row, so Down goes to the second row if there is one.
        if (!target) target = currentItem() ? caret : FirstVisible();
        if (shift) {
            SelectRange(m_hSelectAnchor, target, true);
        } else if (ctrl) {
            SetItemState(target, TVIS_FOCUSED, TVIS_FOCUSED);
            if (self) NativeSelect(target);
        } else {
            m_hSelectAnchor = nullptr;
            SelectAll(false);
            // The plain move selects the new caret, as the native control does.
            if (self && NativeSelect(target) && self) SetItemState(target, TVIS_SELECTED, TVIS_SELECTED);
        }
        if (self && target) scrollToItem(target);
        e->accept();
        return;
    }
    // The base class may move the caret for this key. Comparing the current item with the one read
    // earlier shows whether it did, and only then is the selection adjusted.
    CSkinTree::keyPressEvent(e);
    if (!self) return;
    HTREEITEM now = currentItem();
    if (now && now != caret) {
        // Another key moved the caret: the new caret becomes the selection.
        m_hSelectAnchor = nullptr;
        SelectAllIgnore(false, now);
        if (self && !Sel(now)) SetItemState(now, TVIS_SELECTED, TVIS_SELECTED);
    }
}

void CMultiTree::focusInEvent(QFocusEvent* e) {
    CSkinTree::focusInEvent(e);
    // Selected rows can be anywhere in multi mode, so the whole viewport is redrawn and not just
    // the caret's row.
    viewport()->update();
}

void CMultiTree::focusOutEvent(QFocusEvent* e) {
    CSkinTree::focusOutEvent(e);
    viewport()->update();
}

void CMultiTree::hideEvent(QHideEvent* e) {
    m_action = Action();  // the mouse is lost with the window
    CSkinTree::hideEvent(e);
}
