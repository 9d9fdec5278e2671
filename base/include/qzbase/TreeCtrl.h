#pragma once
// A tree control as the fillers of the core libraries see it: nodes with a text, a normal and
// a selected image index and one pointer-sized item-data value, under a root pseudo-node. The
// user-interface library adapts its skinned tree to it; tests use an in-memory tree.
//
// Node handles stay valid until the node is deleted. Every operation runs on the thread that
// owns the control.
#include <cstdint>
#include <functional>
#include <string>

struct QZTreeNode;
using HTREEITEM = QZTreeNode*;

// The root pseudo-node: the parent of the top-level nodes.
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000));

// Expand actions.
constexpr unsigned TVE_COLLAPSE = 0x0001;
constexpr unsigned TVE_EXPAND = 0x0002;

class ITreeCtrl {
public:
    // Compares two nodes' item data: negative puts the first first, 0 keeps their order.
    using CompareFunc = std::function<int(uintptr_t, uintptr_t)>;

    virtual ~ITreeCtrl() = default;

    // False while the control has no window (before creation, after destruction).
    virtual bool IsWindow() const = 0;

    // The first top-level node, or null.
    virtual HTREEITEM GetRootItem() const = 0;
    // The first child; of TVI_ROOT the first top-level node. Null when none.
    virtual HTREEITEM GetChildItem(HTREEITEM item) const = 0;
    virtual HTREEITEM GetNextSiblingItem(HTREEITEM item) const = 0;
    // The parent node; null for a top-level node.
    virtual HTREEITEM GetParentItem(HTREEITEM item) const = 0;
    virtual bool ItemHasChildren(HTREEITEM item) const = 0;

    // Inserts a node as the last child of parent (TVI_ROOT: last top-level node); null when
    // the parent is not a node of this control.
    virtual HTREEITEM InsertItem(const std::u16string& text, int image, int selectedImage, HTREEITEM parent) = 0;

    virtual bool SetItemText(HTREEITEM item, const std::u16string& text) = 0;
    virtual std::u16string GetItemText(HTREEITEM item) const = 0;
    virtual bool SetItemImage(HTREEITEM item, int image, int selectedImage) = 0;
    virtual bool GetItemImage(HTREEITEM item, int& image, int& selectedImage) const = 0;
    virtual bool SetItemData(HTREEITEM item, uintptr_t data) = 0;
    virtual uintptr_t GetItemData(HTREEITEM item) const = 0;

    // TVE_EXPAND or TVE_COLLAPSE.
    virtual bool Expand(HTREEITEM item, unsigned action) = 0;
    virtual bool IsExpanded(HTREEITEM item) const = 0;
    // Sorts the children of parent (TVI_ROOT: the top-level nodes) by their item data; the
    // sort is stable. Expansion and selection are kept.
    virtual bool SortChildren(HTREEITEM parent, const CompareFunc& compare) = 0;
    // Makes the node the caret (selected) node; null clears the selection.
    virtual bool SelectItem(HTREEITEM item) = 0;
    virtual HTREEITEM GetSelectedItem() const = 0;
    // Deletes every node; item data are not released here.
    virtual bool DeleteAllItems() = 0;
    // Scrolls the control fully to the left.
    virtual void ScrollToLeft() = 0;
};
