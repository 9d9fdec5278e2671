#pragma once
// An in-memory tree control: what a tree window does with nodes, without a window. It counts
// the comparisons of its sorts and can be told it has no window.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qzbase/TreeCtrl.h"

class CMemTreeCtrl : public ITreeCtrl {
public:
    CMemTreeCtrl();
    ~CMemTreeCtrl() override;

    bool IsWindow() const override { return m_window; }
    HTREEITEM GetRootItem() const override;
    HTREEITEM GetChildItem(HTREEITEM item) const override;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const override;
    HTREEITEM GetParentItem(HTREEITEM item) const override;
    bool ItemHasChildren(HTREEITEM item) const override;
    HTREEITEM InsertItem(const std::u16string& text, int image, int selectedImage, HTREEITEM parent) override;
    bool SetItemText(HTREEITEM item, const std::u16string& text) override;
    std::u16string GetItemText(HTREEITEM item) const override;
    bool SetItemImage(HTREEITEM item, int image, int selectedImage) override;
    bool GetItemImage(HTREEITEM item, int& image, int& selectedImage) const override;
    bool SetItemData(HTREEITEM item, uintptr_t data) override;
    uintptr_t GetItemData(HTREEITEM item) const override;
    bool Expand(HTREEITEM item, unsigned action) override;
    bool IsExpanded(HTREEITEM item) const override;
    bool SortChildren(HTREEITEM parent, const CompareFunc& compare) override;
    bool SelectItem(HTREEITEM item) override;
    HTREEITEM GetSelectedItem() const override { return m_selected; }
    bool DeleteAllItems() override;
    void ScrollToLeft() override { ++m_scrollsLeft; }

    // Test helpers.
    void SetWindow(bool window) { m_window = window; }
    std::vector<HTREEITEM> Children(HTREEITEM parent) const;
    std::vector<std::u16string> ChildTexts(HTREEITEM parent) const;
    int Count() const { return m_count; }  // nodes in the tree
    long long comparisons = 0;             // comparator calls of every sort so far
    int sorts = 0;                         // SortChildren calls
    int m_scrollsLeft = 0;

private:
    struct Node;
    Node* NodeOf(HTREEITEM item) const;  // null for TVI_ROOT, null and foreign handles
    Node* ParentOf(HTREEITEM item) const;  // the root pseudo-node for TVI_ROOT

    std::unique_ptr<Node> m_root;
    HTREEITEM m_selected = nullptr;
    bool m_window = true;
    int m_count = 0;
};
