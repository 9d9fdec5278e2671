#pragma once
// The tree control of the core libraries' fillers (ITreeCtrl) over a Qt tree widget, usually
// a CSkinTree: node handles are the widget's items, images and item data live in the roles
// that CSkinTree reads. The adapter does not own the widget; once the widget is destroyed
// the adapter has no window and does nothing.
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QTreeWidget>

#include "qzbase/ImageList.h"
#include "qzbase/TreeCtrl.h"

class CSkinTreeCtrl : public ITreeCtrl {
public:
    explicit CSkinTreeCtrl(QTreeWidget* tree);

    QTreeWidget* Tree() const { return m_tree.data(); }
    static QTreeWidgetItem* ItemOf(HTREEITEM item) { return reinterpret_cast<QTreeWidgetItem*>(item); }
    static HTREEITEM HandleOf(QTreeWidgetItem* item) { return reinterpret_cast<HTREEITEM>(item); }

    bool IsWindow() const override { return !m_tree.isNull(); }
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
    HTREEITEM GetSelectedItem() const override;
    bool DeleteAllItems() override;
    void ScrollToLeft() override;

private:
    // The parent item of a handle (the invisible root for TVI_ROOT), or null.
    QTreeWidgetItem* Container(HTREEITEM item) const;

    QPointer<QTreeWidget> m_tree;
};

// The pictures of an image list of the base library, for CSkinTree::SetImageListEx.
QList<QPixmap> QZImageListToPixmaps(const QZ_Base::CImageList& list);
