/*
 * Presents a QTreeWidget through a tree interface based on HTREEITEM handles. Calls that take a
 * handle resolve it with Container, which maps TVI_ROOT to the invisible root and rejects items of
 * another tree, so a bad handle ends in false, null, 0 or an empty string. Item data and image
 * numbers live in column 0 under the roles of CSkinTree. Sorting lends the caller's comparison to
 * the items through a thread-local pointer while the sort runs. A separate function at the end
 * turns an image list into pixmaps.
 */
#include "qzui/SkinTreeCtrl.h"

#include <QImage>
#include <QScrollBar>

#include <algorithm>
#include <vector>

#include "qzui/SkinTree.h"

namespace {

// Items made by the adapter sort by the comparison of the sort in progress.
thread_local const ITreeCtrl::CompareFunc* t_compare = nullptr;

// An item whose data was never set yields 0, because an invalid QVariant converts to a zero
// quintptr.
uintptr_t DataOf(const QTreeWidgetItem& item) {
    return static_cast<uintptr_t>(item.data(0, CSkinTree::ItemDataRole).value<quintptr>());
}

class CSkinTreeItem : public QTreeWidgetItem {
public:
    static constexpr int Type = QTreeWidgetItem::UserType + 0x51;
    CSkinTreeItem() : QTreeWidgetItem(Type) {}
    bool operator<(const QTreeWidgetItem& other) const override {
        if (!t_compare) return QTreeWidgetItem::operator<(other);
        // Only a negative result counts as less, so equal items compare false both ways and the
        // stable sort leaves them in their old order.
        return (*t_compare)(DataOf(*this), DataOf(other)) < 0;
    }
};

}  // namespace

CSkinTreeCtrl::CSkinTreeCtrl(QTreeWidget* tree) : m_tree(tree) {}

// TVI_ROOT is a marker and not an item, so it is tested before ItemOf. Callers that need a real
// item rule out TVI_ROOT themselves.
QTreeWidgetItem* CSkinTreeCtrl::Container(HTREEITEM item) const {
    if (!m_tree) return nullptr;
    if (item == TVI_ROOT) return m_tree->invisibleRootItem();
    QTreeWidgetItem* it = ItemOf(item);
    return it && it->treeWidget() == m_tree ? it : nullptr;
}

HTREEITEM CSkinTreeCtrl::GetRootItem() const { return GetChildItem(TVI_ROOT); }

HTREEITEM CSkinTreeCtrl::GetChildItem(HTREEITEM item) const {
    QTreeWidgetItem* c = Container(item);
    return c && c->childCount() ? HandleOf(c->child(0)) : nullptr;
}

HTREEITEM CSkinTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
    if (!item || item == TVI_ROOT) return nullptr;
    QTreeWidgetItem* it = Container(item);
    if (!it) return nullptr;
    // parent() is null for a top-level item, although the invisible root holds it; without this
    // switch top-level items would have no siblings.
    QTreeWidgetItem* parent = it->parent() ? it->parent() : m_tree->invisibleRootItem();
    // child() returns null for an index past the end, which is how the last sibling is reported.
    return HandleOf(parent->child(parent->indexOfChild(it) + 1));
}

HTREEITEM CSkinTreeCtrl::GetParentItem(HTREEITEM item) const {
    if (item == TVI_ROOT) return nullptr;
    QTreeWidgetItem* it = Container(item);
    return it ? HandleOf(it->parent()) : nullptr;
}

bool CSkinTreeCtrl::ItemHasChildren(HTREEITEM item) const {
    QTreeWidgetItem* c = Container(item);
    return c && c->childCount() > 0;
}

HTREEITEM CSkinTreeCtrl::InsertItem(const std::u16string& text, int image, int selectedImage, HTREEITEM parent) {
    QTreeWidgetItem* p = Container(parent);
    if (!p) return nullptr;
    auto* item = new CSkinTreeItem;
    // The text is set while the item is outside the tree, so the tree sends no itemChanged for it.
    // addChild then appends the item as the last child and gives the parent ownership.
    item->setText(0, QString::fromStdU16String(text));
    CSkinTree::SetItemImage(item, image, selectedImage);
    p->addChild(item);
    return HandleOf(item);
}

bool CSkinTreeCtrl::SetItemText(HTREEITEM item, const std::u16string& text) {
    QTreeWidgetItem* it = item == TVI_ROOT ? nullptr : Container(item);
    if (!it) return false;
    it->setText(0, QString::fromStdU16String(text));
    return true;
}

std::u16string CSkinTreeCtrl::GetItemText(HTREEITEM item) const {
    QTreeWidgetItem* it = item == TVI_ROOT ? nullptr : Container(item);
    return it ? it->text(0).toStdU16String() : std::u16string();
}

bool CSkinTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
    QTreeWidgetItem* it = item == TVI_ROOT ? nullptr : Container(item);
    if (!it) return false;
    CSkinTree::SetItemImage(it, image, selectedImage);
    return true;
}

bool CSkinTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
    QTreeWidgetItem* it = item == TVI_ROOT ? nullptr : Container(item);
    // On failure both outputs keep the caller's values.
    if (!it) return false;
    image = it->data(0, CSkinTree::ImageRole).toInt();
    selectedImage = it->data(0, CSkinTree::SelectedImageRole).toInt();
    return true;
}

bool CSkinTreeCtrl::SetItemData(HTREEITEM item, uintptr_t data) {
    QTreeWidgetItem* it = item == TVI_ROOT ? nullptr : Container(item);
    if (!it) return false;
    it->setData(0, CSkinTree::ItemDataRole, QVariant::fromValue<quintptr>(data));
    return true;
}

uintptr_t CSkinTreeCtrl::GetItemData(HTREEITEM item) const {
    QTreeWidgetItem* it = item == TVI_ROOT ? nullptr : Container(item);
    // A result of 0 can mean a bad handle as well as stored data of 0.
    return it ? DataOf(*it) : 0;
}

bool CSkinTreeCtrl::Expand(HTREEITEM item, unsigned action) {
    QTreeWidgetItem* it = item == TVI_ROOT ? nullptr : Container(item);
    // The action must equal one of the two values exactly; combined flags are refused.
    if (!it || (action != TVE_EXPAND && action != TVE_COLLAPSE)) return false;
    it->setExpanded(action == TVE_EXPAND);
    return true;
}

bool CSkinTreeCtrl::IsExpanded(HTREEITEM item) const {
    QTreeWidgetItem* it = item == TVI_ROOT ? nullptr : Container(item);
    return it && it->isExpanded();
}

bool CSkinTreeCtrl::SortChildren(HTREEITEM parent, const CompareFunc& compare) {
    QTreeWidgetItem* p = Container(parent);
    if (!p) return false;
    // The old pointer is put back afterwards, so a comparison that itself starts a sort does not
    // disturb the outer one. Keeping only the address of compare is enough because sortChildren
    // finishes before returning.
    const CompareFunc* saved = t_compare;
    t_compare = &compare;
    // The model's stable sort keeps the items (expansion, selection) and moves them.
    p->sortChildren(0, Qt::AscendingOrder);
    t_compare = saved;
    return true;
}

bool CSkinTreeCtrl::SelectItem(HTREEITEM item) {
    if (!m_tree) return false;
    if (!item) {
        m_tree->clearSelection();
        // GetSelectedItem reports the current item, so clearing the selection alone would still
        // leave an item to report.
        m_tree->setCurrentItem(nullptr);
        return true;
    }
    QTreeWidgetItem* it = item == TVI_ROOT ? nullptr : Container(item);
    if (!it) return false;
    m_tree->setCurrentItem(it);
    return true;
}

HTREEITEM CSkinTreeCtrl::GetSelectedItem() const { return m_tree ? HandleOf(m_tree->currentItem()) : nullptr; }

bool CSkinTreeCtrl::DeleteAllItems() {
    if (!m_tree) return false;
    m_tree->clear();
    return true;
}

void CSkinTreeCtrl::ScrollToLeft() {
    if (m_tree) m_tree->horizontalScrollBar()->setValue(m_tree->horizontalScrollBar()->minimum());
}

QList<QPixmap> QZImageListToPixmaps(const QZ_Base::CImageList& list) {
    QList<QPixmap> out;
    for (int i = 0; i < list.GetImageCount(); ++i) {
        const QZ_Base::CImageList::Image* image = list.GetImage(i);
        // The view only borrows the list's pixels, with rows of width * 4 bytes and no padding.
        // The copy gives the image its own memory before it becomes a pixmap.
        const QImage view(reinterpret_cast<const uchar*>(image->pixels.data()), image->width, image->height,
                          image->width * 4, QImage::Format_ARGB32);
        out.append(QPixmap::fromImage(view.copy()));
    }
    return out;
}
