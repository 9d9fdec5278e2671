#pragma once
// The skinned tree with any number of selected items: Ctrl+click toggles one item,
// Shift+click and Shift+arrow select a range, a plain click selects one item, and a press
// on an item of the selection keeps it so that the whole selection can be dragged. The
// item's selected state is the selection; the current item is the caret. Qt's own mouse
// and key selection is off while multi-selection is on. Selection, click and drag
// notifications go to the parent as WM_NOTIFY events (qzui::CNotifyEvent holding an
// NMTREEVIEW); IsEmulatedNotify() is true only while this class sends them.
// UI thread only.
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSet>

#include <cstdint>

#include "qzui/SkinTree.h"
#include "qzui/WndMsg.h"

class QTreeWidgetItem;

namespace qzui {

using HTREEITEM = QTreeWidgetItem*;

// Item state bits.
constexpr unsigned TVIS_FOCUSED = 0x0001;
constexpr unsigned TVIS_SELECTED = 0x0002;
constexpr unsigned TVIS_BOLD = 0x0010;
constexpr unsigned TVIS_EXPANDED = 0x0020;

// Tree style bits (CMultiTree::SetTreeStyle).
constexpr uint32_t TVS_DISABLEDRAGDROP = 0x0010;
constexpr uint32_t TVS_CHECKBOXES = 0x0100;
constexpr uint32_t TVS_TRACKSELECT = 0x0200;

// Notification codes of tree controls.
constexpr uint32_t NM_CLICK = uint32_t(-2);
constexpr uint32_t NM_RCLICK = uint32_t(-5);
constexpr uint32_t TVN_SELCHANGING = uint32_t(-450);
constexpr uint32_t TVN_SELCHANGED = uint32_t(-451);
constexpr uint32_t TVN_BEGINDRAG = uint32_t(-456);
constexpr uint32_t TVN_BEGINRDRAG = uint32_t(-457);

// Select request codes.
constexpr unsigned TVGN_CARET = 0x0009;

struct TVITEMREC {
    HTREEITEM hItem = nullptr;
    uintptr_t lParam = 0;  // the item's data (CSkinTree::ItemDataRole)
    unsigned state = 0;
    unsigned stateMask = 0;
};
// The record of a tree notification, held by value in the notify event.
struct NMTREEVIEW {
    unsigned action = 0;
    TVITEMREC itemOld;
    TVITEMREC itemNew;
    QPoint ptDrag;
};

// An item's part of a notification record: its handle and its data (CSkinTree::ItemDataRole).
TVITEMREC TreeItemRecord(HTREEITEM item);
// Sends a tree notification to the tree's parent as a WM_NOTIFY event and returns the answer.
// *flag holds `emulated` for the duration of the send and its old value afterwards (unless
// the tree is gone by then).
// The multi-selection form of setting item state: the working state and mask once the
// focused bit has been dealt with, from what was noted before any change. What remains of
// the selected bit goes through the selection-change notifications.
struct TreeStateWork {
    unsigned state = 0, mask = 0;
};
TreeStateWork TreeFocusWork(unsigned state, unsigned mask, bool isCaret, bool caretSelected, bool wasSelected);
intptr_t SendTreeNotify(QWidget* tree, uint32_t code, const NMTREEVIEW& record, bool* flag, bool emulated);

}  // namespace qzui

class CMultiTree : public CSkinTree {
    Q_OBJECT
public:
    using HTREEITEM = qzui::HTREEITEM;

    explicit CMultiTree(QWidget* parent = nullptr);
    ~CMultiTree() override;

    // Tree style bits (TVS_*); the drag and check-box bits are read here.
    void SetTreeStyle(uint32_t style) { m_dwTreeStyle = style; }
    uint32_t GetTreeStyle() const { return m_dwTreeStyle; }

    // Queries.
    unsigned GetItemState(HTREEITEM item, unsigned mask) const;
    bool IsSelected(HTREEITEM item) const;
    HTREEITEM GetFocusedItem() const;
    HTREEITEM GetFirstSelectedItem() const;
    HTREEITEM GetNextSelectedItem(HTREEITEM item) const;
    unsigned GetSelectedCount() const;
    void GetSelectedList(QList<HTREEITEM>& list) const;
    bool IsMultiSelect() const { return m_bMulti; }
    bool IsEmulatedNotify() const { return m_bEmulated; }

    // Commands.
    bool SetMultiSelect(bool multi);
    bool SetItemState(HTREEITEM item, unsigned state, unsigned mask);
    bool SelectItem(HTREEITEM item);
    bool Select(HTREEITEM item, unsigned code);
    bool FocusItem(HTREEITEM item);
    void SelectAll(bool select = true);
    void SelectAllIgnore(bool select, HTREEITEM ignore);
    virtual void SelectRange(HTREEITEM first, HTREEITEM last, bool only = true);
    bool SelectChildren(HTREEITEM parent, bool select = true, bool recurse = true);
    void SetSelectItemNull() { m_hSelectAnchor = nullptr; }
    bool SetBandingHit(bool on) {
        const bool old = m_bBandingHit;
        m_bBandingHit = on;
        return old;
    }

    // The left-button handler, also called by derived trees (point in viewport coordinates).
    void OnLButtonDown(Qt::KeyboardModifiers keys, QPoint point);
    void OnRButtonDown(Qt::KeyboardModifiers keys, QPoint point);

    // The item's state bits as the control holds them (selected, focused, bold, expanded).
    // While multi-selection is on the selected bits are kept on the items, not in Qt's
    // selection model.
    unsigned RawItemState(HTREEITEM item, unsigned mask) const;
    bool SetRawItemState(HTREEITEM item, unsigned state, unsigned mask);

protected:
    // The native select request: moves the caret (null clears it). While multi-selection is
    // on no selected bit changes; off, the caret is the selection. The parent receives the
    // control's own TVN_SELCHANGING (a non-zero answer keeps the caret) and TVN_SELCHANGED.
    bool NativeSelect(HTREEITEM item);
    // Sends a notification to the parent and returns its answer.
    intptr_t Notify(uint32_t code, const qzui::NMTREEVIEW& record, bool emulated);
    static qzui::TVITEMREC ItemRecord(HTREEITEM item);

    bool IsItemSelectedForPaint(const QTreeWidgetItem* item) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void DoPreSelection(HTREEITEM item, bool left, Qt::KeyboardModifiers keys);
    void BeginAction(HTREEITEM item, bool left, Qt::KeyboardModifiers keys, QPoint point);
    void EndClick(Qt::KeyboardModifiers keys);
    void EndDrag();
    void OnCollapsed(const QModelIndex& index);
    HTREEITEM FirstVisible() const;
    bool Sel(const QTreeWidgetItem* item) const;
    void SetSel(HTREEITEM item, bool on);

    void ForgetRows(const QModelIndex& parent, int first, int last);
    void Forget(QTreeWidgetItem* item);

    // The selected items while multi-selection is on, outside Qt's model so that a change
    // costs no layout.
    QSet<const QTreeWidgetItem*> m_selected;
    HTREEITEM m_hSelectAnchor = nullptr;
    bool m_bMulti = true;
    bool m_bEmulated = false;
    bool m_bBandingHit = false;
    uint32_t m_dwTreeStyle = 0;

    // The click-or-drag step under way (the mouse is held by the press).
    struct Action {
        bool active = false;
        bool left = true;
        HTREEITEM item = nullptr;
        QPoint press;
    } m_action;
};
