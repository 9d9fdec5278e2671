/*
 * Lists stored pictures, each row showing a thumbnail and the file's base name. The row number
 * doubles as the index into the picture store, so adding and deleting must change both in step,
 * and the row delegate fetches thumbnails by it. The parent learns of selection changes through a
 * message carrying the entry's pointer. Methods that alter rows and selection together block the
 * list's signals and send that message once at the end.
 */
#include "ctlkit/ListBoxST.h"

#include <QFileInfo>
#include <QPainter>
#include <QStyledItemDelegate>

#include "qzui/WndMsg.h"

namespace {

// Rows at least as high as the picture, the picture 3 pixels from the left, the text after it.
class PictureRowDelegate : public QStyledItemDelegate {
public:
    explicit PictureRowDelegate(CListBoxST* box) : QStyledItemDelegate(box), m_box(box) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        if (m_box->GetImageType() == 1) {
            s.setHeight(std::max(s.height(), m_box->PictureSize().height()));
            // The base hint covers only the text, so the picture and its gap are added to the
            // width.
            s.rwidth() += m_box->PictureSize().width() + CListBoxST::kPictureLeft;
        }
        return s;
    }

    void paint(QPainter* dc, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem text = option;
        if (m_box->GetImageType() != 1) {
            QStyledItemDelegate::paint(dc, text, index);
            return;
        }
        const QSize pic = m_box->PictureSize();
        text.rect.setLeft(option.rect.left() + CListBoxST::kPictureLeft + pic.width());
        // The base delegate paints only inside the shifted text rectangle, so the whole row is
        // filled first; otherwise the highlight would stop short of the picture.
        dc->fillRect(option.rect, option.state & QStyle::State_Selected ? option.palette.highlight()
                                                                        : option.palette.base());
        QStyledItemDelegate::paint(dc, text, index);
        // Centred vertically: a picture 40 high in a row 50 high starts 5 pixels below the row's
        // top.
        const QRect picRect(option.rect.left() + CListBoxST::kPictureLeft,
                            option.rect.top() + (option.rect.height() - pic.height()) / 2, pic.width(), pic.height());
        m_box->OnDrawPicture(index.row(), *dc, picRect);
    }

private:
    CListBoxST* m_box;
};

QString RowText(const CPictureData& entry) { return u' ' + QFileInfo(entry.m_name).completeBaseName(); }

}  // namespace

CListBoxST::CListBoxST(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new PictureRowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemSelectionChanged, this, &CListBoxST::OnLbnSelchange);
}

CListBoxST::~CListBoxST() {
    if (m_store) m_store->Clear();
}

bool CListBoxST::InitListBox(QWidget* window) {
    m_store = std::make_unique<CPictureDataList>(window);
    const bool ok = m_store->LoadAll();
    SetImageType(1);
    return ok;
}

void CListBoxST::SetImageType(unsigned short type) {
    m_imageType = type;
    // The size hints depend on the type, so the rows must be laid out again and not merely
    // repainted.
    doItemsLayout();
    viewport()->update();
}

void CListBoxST::AddRow(const CPictureData& entry) { addItem(RowText(entry)); }

// InitListBox fills only the store; the rows are made here. They are appended, so row n matches
// entry n only if the list was empty before.
void CListBoxST::AddStringFromPictureList() {
    if (!m_store) return;
    for (int i = 0; i < m_store->Count(); ++i) {
        if (const CPictureData* e = m_store->Find(i)) AddRow(*e);
    }
}

bool CListBoxST::OnPictureBrowser() {
    if (!m_store || !m_store->Import()) return false;
    // Import appends its entry with the highest index, so the last one is the new one.
    const CPictureData* e = m_store->Find(m_store->Count() - 1);
    if (!e) return false;
    // Without the blocker setCurrentRow would report the selection through the signal, and the
    // direct call below would report it a second time.
    const QSignalBlocker quiet(this);
    AddRow(*e);
    setCurrentRow(count() - 1);
    OnLbnSelchange();
    return true;
}

bool CListBoxST::DeleteStringFromPictureList() {
    const int row = currentRow();
    if (!m_store || row < 0 || !currentItem() || !currentItem()->isSelected()) return false;
    {
        const QSignalBlocker quiet(this);
        // takeItem hands the item to the caller, who has to delete it. The store then renumbers
        // its entries, which brings rows and indexes together again.
        delete takeItem(row);
        m_store->Delete(row);
        const int left = count();
        int next = row;
        // The selection stays at the same place where it can: deleting row 1 of 5 selects the new
        // row 1, while deleting row 4 leaves 4 rows and selects row 3.
        if (left <= 1)
            next = 0;
        else if (row >= left)
            next = left - 1;
        if (left > 0) setCurrentRow(next);
    }
    OnLbnSelchange();
    return true;
}

// An empty selection is reported with a null pointer; a selected row without an entry in the store
// is not reported. The pointer still belongs to the store and is dead once the entry is deleted.
void CListBoxST::OnLbnSelchange() {
    const QList<QListWidgetItem*> sel = selectedItems();
    CPictureData* entry = nullptr;
    if (!sel.isEmpty()) {
        entry = m_store ? m_store->Find(row(sel.first())) : nullptr;
        if (!entry) return;
    }
    if (QWidget* p = parentWidget()) qzui::SendMessageTo(p, kMsgSelect, 0, intptr_t(entry));
}

void CListBoxST::SelectMyPicture() {
    {
        const QSignalBlocker quiet(this);
        setCurrentRow(0);
    }
    // Called directly so that the parent is told even when row 0 was selected already.
    OnLbnSelchange();
}

void CListBoxST::OnDrawPicture(int index, QPainter& dc, const QRect& rect) const {
    if (!m_store || m_store->Count() == 0) return;
    if (const CPictureData* e = m_store->Find(index)) e->Draw(dc, rect);
}
