/*
 * Keeps a tree of nodes in memory and hands out their addresses as item handles, so callers can
 * build, walk, sort and clear it like a tree control. A hidden root node owns the top-level items
 * and stands for TVI_ROOT wherever a parent is expected. Methods taking a handle first resolve it
 * to a node and report failure or an empty value when that yields none. Sibling steps rely on each
 * node's stored index, which insertion sets and sorting rewrites.
 */
#include "MemTree.h"

#include <algorithm>

struct CMemTreeCtrl::Node {
    Node* parent = nullptr;
    size_t index = 0;  // position among the parent's children
    // Owned through pointers, so a node keeps its address, and its handle stays valid, when the
    // vector grows or is sorted.
    std::vector<std::unique_ptr<Node>> children;
    std::u16string text;
    int image = 0, selectedImage = 0;
    uintptr_t data = 0;
    bool expanded = false;
};

namespace {
HTREEITEM Handle(const void* node) { return reinterpret_cast<HTREEITEM>(const_cast<void*>(node)); }
}  // namespace

CMemTreeCtrl::CMemTreeCtrl() : m_root(std::make_unique<Node>()) {}
CMemTreeCtrl::~CMemTreeCtrl() = default;

CMemTreeCtrl::Node* CMemTreeCtrl::NodeOf(HTREEITEM item) const {
    if (!item || item == TVI_ROOT) return nullptr;
    // Handles are checked against the tree: a walk up must reach this tree's root. The
    // handle itself is trusted to be a live node of some tree (as with a real control).
    Node* node = reinterpret_cast<Node*>(item);
    Node* up = node;
    while (up->parent) up = up->parent;
    // For a node of another tree the walk ends at that tree's root, so the result is null.
    return up == m_root.get() ? node : nullptr;
}

CMemTreeCtrl::Node* CMemTreeCtrl::ParentOf(HTREEITEM item) const {
    return item == TVI_ROOT ? m_root.get() : NodeOf(item);
}

HTREEITEM CMemTreeCtrl::GetRootItem() const { return GetChildItem(TVI_ROOT); }

HTREEITEM CMemTreeCtrl::GetChildItem(HTREEITEM item) const {
    const Node* n = ParentOf(item);
    return n && !n->children.empty() ? Handle(n->children.front().get()) : nullptr;
}

HTREEITEM CMemTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
    const Node* n = NodeOf(item);
    if (!n) return nullptr;
    // The parent is never null here, because the hidden root's own handle is not given out.
    const auto& siblings = n->parent->children;
    return n->index + 1 < siblings.size() ? Handle(siblings[n->index + 1].get()) : nullptr;
}

HTREEITEM CMemTreeCtrl::GetParentItem(HTREEITEM item) const {
    const Node* n = NodeOf(item);
    // A top-level item reports no parent, which keeps the hidden root out of callers' hands.
    return n && n->parent != m_root.get() ? Handle(n->parent) : nullptr;
}

bool CMemTreeCtrl::ItemHasChildren(HTREEITEM item) const {
    const Node* n = ParentOf(item);
    return n && !n->children.empty();
}

HTREEITEM CMemTreeCtrl::InsertItem(const std::u16string& text, int image, int selectedImage, HTREEITEM parent) {
    Node* p = ParentOf(parent);
    if (!p || !m_window) return nullptr;
    auto node = std::make_unique<Node>();
    node->parent = p;
    // Taken before the push, so the third child gets index 2.
    node->index = p->children.size();
    node->text = text;
    node->image = image;
    node->selectedImage = selectedImage;
    Node* raw = node.get();
    p->children.push_back(std::move(node));
    ++m_count;
    return Handle(raw);
}

bool CMemTreeCtrl::SetItemText(HTREEITEM item, const std::u16string& text) {
    Node* n = NodeOf(item);
    if (!n) return false;
    n->text = text;
    return true;
}

std::u16string CMemTreeCtrl::GetItemText(HTREEITEM item) const {
    const Node* n = NodeOf(item);
    return n ? n->text : std::u16string();
}

bool CMemTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
    Node* n = NodeOf(item);
    if (!n) return false;
    n->image = image;
    n->selectedImage = selectedImage;
    return true;
}

bool CMemTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
    const Node* n = NodeOf(item);
    // On failure both output arguments keep the caller's values.
    if (!n) return false;
    image = n->image;
    selectedImage = n->selectedImage;
    return true;
}

bool CMemTreeCtrl::SetItemData(HTREEITEM item, uintptr_t data) {
    Node* n = NodeOf(item);
    if (!n) return false;
    n->data = data;
    return true;
}

uintptr_t CMemTreeCtrl::GetItemData(HTREEITEM item) const {
    const Node* n = NodeOf(item);
    // 0 also comes back for an item whose data was never set.
    return n ? n->data : 0;
}

bool CMemTreeCtrl::Expand(HTREEITEM item, unsigned action) {
    Node* n = NodeOf(item);
    if (!n) return false;
    // Actions are compared whole, not as bit flags; a different value fails and leaves the state
    // as it was.
    if (action == TVE_EXPAND) n->expanded = true;
    else if (action == TVE_COLLAPSE) n->expanded = false;
    else return false;
    return true;
}

bool CMemTreeCtrl::IsExpanded(HTREEITEM item) const {
    const Node* n = NodeOf(item);
    return n && n->expanded;
}

bool CMemTreeCtrl::SortChildren(HTREEITEM parent, const CompareFunc& compare) {
    Node* p = ParentOf(parent);
    if (!p) return false;
    ++sorts;
    // The comparison sees only the items' data values, and items that compare equal keep their
    // order.
    std::stable_sort(p->children.begin(), p->children.end(),
                     [&](const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) {
                         ++comparisons;
                         return compare(a->data, b->data) < 0;
                     });
    // Data 3, 1, 2 sorts to 1, 2, 3 with old indexes 1, 2, 0; without renumbering, a sibling walk
    // would visit 1, 3, 2.
    for (size_t i = 0; i < p->children.size(); ++i) p->children[i]->index = i;
    return true;
}

bool CMemTreeCtrl::SelectItem(HTREEITEM item) {
    // Null is accepted and clears the selection; TVI_ROOT is refused.
    if (item && !NodeOf(item)) return false;
    m_selected = item;
    return true;
}

bool CMemTreeCtrl::DeleteAllItems() {
    m_root->children.clear();
    // The selected handle would otherwise point to a destroyed node.
    m_selected = nullptr;
    m_count = 0;
    return true;
}

std::vector<HTREEITEM> CMemTreeCtrl::Children(HTREEITEM parent) const {
    std::vector<HTREEITEM> out;
    for (HTREEITEM c = GetChildItem(parent); c; c = GetNextSiblingItem(c)) out.push_back(c);
    return out;
}

std::vector<std::u16string> CMemTreeCtrl::ChildTexts(HTREEITEM parent) const {
    std::vector<std::u16string> out;
    for (HTREEITEM c : Children(parent)) out.push_back(GetItemText(c));
    return out;
}
