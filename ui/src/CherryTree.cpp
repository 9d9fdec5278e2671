/*
 * Paints and runs a tree whose rows have their own indents, colours, fonts and decoration
 * pictures, and emulates multiple selection on top of QTreeWidget. Painting drives the geometry:
 * PaintItem lays out a visible row and stores the result in m_layouts, where hit tests, item
 * rectangles and the rubber band read it, so a row not painted yet has no hit zones. In
 * multi-select mode mouse presses and the arrow keys are handled here, and SetItemState sends the
 * selection notifications. Their handlers may delete items or the tree, hence the QPointer and
 * ItemExists checks afterwards. Per-item state is keyed by item pointer, so ForgetItem has to drop
 * it before the item goes.
 */
#include "qzui/CherryTree.h"

#include <QApplication>
#include <QBitmap>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimerEvent>

#include <algorithm>
#include <functional>

#include "qzui/MultiTree.h"
#include "qzui/WndMsg.h"

using namespace qzui;

namespace {

// Rows of the height SetFont measured (0: the style's).
class CherryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int height = 0;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (height > 0) size.setHeight(height);
        return size;
    }
};

// MaskInColor makes the pixels that match the colour the transparent ones; the others stay opaque.
// A null pixmap is handed back as it is, since there is nothing to build a mask from.
QPixmap Transparent(const QPixmap& source, COLORREF colour) {
    if (source.isNull()) return source;
    QPixmap out = source;
    out.setMask(source.createMaskFromColor(QZColorToQColor(colour), Qt::MaskInColor));
    return out;
}

}  // namespace

// ---- decorations ----

TreeItemBitmap::TreeItemBitmap(const QPixmap& bitmap) : m_bitmap(Transparent(bitmap, transparent)) {}

void TreeItemBitmap::Draw(QPainter& dc, int x, int y, bool) { dc.drawPixmap(x, y, m_bitmap); }

// The icon is fitted into a fixed square of 16 by 16 pixels, whatever sizes it holds.
void TreeItemIcon::Draw(QPainter& dc, int x, int y, bool) { m_icon.paint(&dc, QRect(x, y, 16, 16)); }

// The picture is looked up in the tree's list at each call. Without a tree or a list, or with an
// index outside the list, the size is 0 by 0 and Draw paints nothing; the layout still adds the
// element gap for such a decoration.
QSize TreeItemImgList::GetSize() const {
    const QList<QPixmap>* list = m_pTree ? m_pTree->GetImageList() : nullptr;
    if (!list || m_nImage < 0 || m_nImage >= list->size()) return QSize(0, 0);
    return list->at(m_nImage).size();
}

void TreeItemImgList::Draw(QPainter& dc, int x, int y, bool) {
    const QList<QPixmap>* list = m_pTree ? m_pTree->GetImageList() : nullptr;
    if (list && m_nImage >= 0 && m_nImage < list->size()) dc.drawPixmap(x, y, list->at(m_nImage));
}

TreeItemAnimation::TreeItemAnimation(const QList<QPixmap>& frames, const CCherryTree* tree) : m_pTree(tree) {
    for (const QPixmap& f : frames) m_frames << Transparent(f, transparent);
}

// Draws the current frame and steps on afterwards, and then only if the caller says a tick is due,
// so extra repaints do not speed the animation up. With 3 frames, index 2 wraps to 0.
void TreeItemAnimation::Draw(QPainter& dc, int x, int y, bool advance) {
    if (m_frames.isEmpty()) return;
    const QPixmap& frame = m_frames[m_nFrame];
    // The frame's transparent pixels show this fill: the tree's background, or white without a
    // tree.
    dc.fillRect(QRect(QPoint(x, y), frame.size()), QZColorToQColor(m_pTree ? m_pTree->GetBkColor() : QZ_RGB(255, 255, 255)));
    dc.drawPixmap(x, y, frame);
    if (advance) m_nFrame = (m_nFrame + 1) % int(m_frames.size());
}

// ---- layout and hit test ----

CherryItemLayout LayoutCherryItem(const CherryLayoutInput& in) {
    // Works from left to right in viewport coordinates. With scroll 10, indents 20 and 20, gap 4,
    // a 9 wide state bitmap, one 16 wide picture on either side and a text of 50, x starts at 30;
    // the state bitmap goes to 17, the first picture to 30, the label to 50 (56 wide), the last
    // picture to 108, and the content width is 10 + 128 = 138.
    CherryItemLayout out;
    int x = -in.scroll;
    for (int indent : in.indents) x += indent;
    const int top = in.rowTop;
    // The state bitmap sits left of x and does not move it, so the item's indent has to leave room
    // for the bitmap and the gap; otherwise it reaches into negative coordinates.
    if (!in.stateBitmap.isEmpty())
        out.state = QRect(x - in.gap - in.stateBitmap.width(), top, in.stateBitmap.width(), in.stateBitmap.height());
    // The union of the picture rectangles becomes one hit zone, gaps between them included. A 0 by
    // 0 picture does not widen the union, but x still moves on by the gap.
    for (const QSize& s : in.before) {
        out.before |= QRect(QPoint(x, top), s);
        x += s.width() + in.gap;
    }
    // The label is 6 wider than the text, while the next element starts after text + 4 + gap. With
    // a gap below 2 the first picture after the text overlaps the label's end, and the hit test
    // then reports the picture.
    out.label = QRect(x, top, in.textWidth + 6, in.textHeight);
    x += in.textWidth + 4 + in.gap;
    for (const QSize& s : in.after) {
        out.after |= QRect(QPoint(x, top), s);
        x += s.width() + in.gap;
    }
    // Adding the scroll position back makes the width independent of how far the tree is scrolled.
    // It includes the gap after the last element.
    out.contentWidth = in.scroll + x;
    return out;
}

unsigned CherryHitFlags(QPoint p, const QRect& client, bool onRow, const CherryItemLayout* layout) {
    // Outside the client area the directions are combined: a point above and left of it gives
    // TVHT_NOWHERE together with TVHT_TOLEFT and TVHT_ABOVE.
    if (!client.contains(p)) {
        unsigned flags = TVHT_NOWHERE;
        if (p.x() < client.left()) flags |= TVHT_TOLEFT;
        else if (p.x() > client.right()) flags |= TVHT_TORIGHT;
        if (p.y() < client.top()) flags |= TVHT_ABOVE;
        else if (p.y() > client.bottom()) flags |= TVHT_BELOW;
        return flags;
    }
    // A row without a layout has not been painted yet, so its zones are unknown and the answer is
    // the same as for empty space.
    if (!onRow || !layout) return TVHT_NOWHERE;
    // Each later zone replaces an earlier match; the vertical extent is the row's.
    unsigned flags = TVHT_NOWHERE;
    // The left edge itself is not part of a zone: a label at 50 that is 56 wide matches x from 51
    // to 105.
    const auto across = [&](const QRect& r) { return !r.isEmpty() && p.x() > r.left() && p.x() < r.right() + 1; };
    if (across(layout->state)) flags = TVHT_ONITEMBUTTON;
    if (across(layout->label)) flags = TVHT_ONITEMLABEL;
    if (across(layout->before) || across(layout->after)) flags = TVHT_ONITEMICON;
    const int left = layout->state.isEmpty() ? layout->label.left() : layout->state.left();
    if (p.x() < left) flags = TVHT_ONITEMINDENT;
    return flags;
}

// ---- the tree ----

CCherryTree::CCherryTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setUniformRowHeights(true);
    // Qt's own indentation is off because indents are kept per item and added up by the layout.
    setIndentation(0);
    setRootIsDecorated(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The single column must not stretch, since UpdateHorzScroller sets its width from the painted
    // rows and thereby the horizontal scroll range.
    header()->setStretchLastSection(false);
    setItemDelegate(new CherryDelegate(this));
    // paintEvent fills the whole client area itself, so Qt need not erase it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // This mode stops Qt's own input handling from changing the selection. Selecting items from
    // code still works, and the multi-select emulation relies on that.
    setSelectionMode(QAbstractItemView::NoSelection);
    // UpdateHover needs mouse moves while no button is down.
    viewport()->setMouseTracking(true);
    // The signal comes before the rows go, while the item pointers can still be looked up and
    // their state dropped.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, &CCherryTree::ForgetRows);
    connect(this, &QTreeView::collapsed, this, &CCherryTree::OnCollapsed);
    // Horizontal steps in pixels, whatever the bar's page size.
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int action) {
        // When this signal arrives, the bar's value is still the old one and only the slider
        // position has moved. Setting the position here therefore replaces Qt's own step. Actions
        // other than the four steps, such as dragging the slider, keep Qt's position.
        QScrollBar* bar = horizontalScrollBar();
        int step = 0;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: step = kHorzLineStep; break;
        case QAbstractSlider::SliderSingleStepSub: step = -kHorzLineStep; break;
        case QAbstractSlider::SliderPageStepAdd: step = kHorzPageStep; break;
        case QAbstractSlider::SliderPageStepSub: step = -kHorzPageStep; break;
        default: return;
        }
        bar->setSliderPosition(std::clamp(bar->value() + step, bar->minimum(), bar->maximum()));
    });
}

CCherryTree::~CCherryTree() {
    // The connected handlers use members that are destroyed before the base class is, so the
    // signals are cut first. DeleteAllItems then drops the per-item state through direct calls of
    // ForgetItem.
    disconnect(model(), nullptr, this, nullptr);
    DeleteAllItems();
}

// Builds the four variants that GetItemFont picks from: 0 normal, 1 bold, 2 italic, 3 bold italic.
// A null font changes nothing and gives false.
bool CCherryTree::SetFont(const QFont* font) {
    if (!font) return false;
    for (auto& f : m_fonts) f.reset();
    QFont normal = *font;
    normal.setStyleStrategy(QFont::NoAntialias);  // draft quality
    QFont bold = normal;
    bold.setWeight(QFont::Black);  // 900
    QFont italic = normal;
    italic.setItalic(true);
    QFont boldItalic = bold;
    boldItalic.setItalic(true);
    m_fonts[0] = std::make_unique<QFont>(normal);
    m_fonts[1] = std::make_unique<QFont>(bold);
    m_fonts[2] = std::make_unique<QFont>(italic);
    m_fonts[3] = std::make_unique<QFont>(boldItalic);
    // The cast relies on the delegate installed by the constructor; replacing the item delegate
    // with another type would break it.
    auto* delegate = static_cast<CherryDelegate*>(itemDelegate());
    // The row height comes from the normal variant alone and serves for bold and italic rows too.
    // A sample box 14 high gives rows of 16.
    delegate->height = QFontMetrics(normal).boundingRect(QStringLiteral("ABCDEFGabcdefg")).height() + 2;
    scheduleDelayedItemsLayout();
    viewport()->update();
    return true;
}

// Bold counts 1 and italic 2, so both give slot 3. An empty slot gives null, and PaintItem then
// uses the widget's own font.
const QFont* CCherryTree::GetItemFont(bool bold, bool italic) const { return m_fonts[(bold ? 1 : 0) + (italic ? 2 : 0)].get(); }

bool CCherryTree::SetTreeBitmaps(const QPixmap& expanded, const QPixmap& collapsed, const QPixmap& leaf) {
    m_bmpExpanded = expanded;
    m_bmpCollapsed = collapsed;
    m_bmpLeaf = leaf;
    viewport()->update();
    return true;
}

// Returns the colour just set, not the previous one. QZ_CLR_NONE hands the choice back to the
// palette, as GetBkColor shows.
COLORREF CCherryTree::SetBkColor(COLORREF colour) {
    m_clrBack = colour;
    viewport()->update();
    return colour;
}

COLORREF CCherryTree::GetBkColor() const {
    if (m_clrBack != QZ_CLR_NONE) return m_clrBack;
    const QColor c = viewport()->palette().color(QPalette::Base);
    return QZ_RGB(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue()));
}

void CCherryTree::SetSelectionColor(COLORREF withFocus, COLORREF withoutFocus) {
    m_clrSelFocus = withFocus;
    m_clrSelNoFocus = withoutFocus;
    viewport()->update();
}

void CCherryTree::SetSelectedItemColor(COLORREF withFocus, COLORREF withoutFocus) {
    m_clrSelTextFocus = withFocus;
    m_clrSelTextNoFocus = withoutFocus;
    viewport()->update();
}

void CCherryTree::SetElementGap(int gap) {
    m_nGap = gap;
    viewport()->update();
}

void CCherryTree::SetDefaultIndent(unsigned indent) {
    m_nDefaultIndent = indent;
    viewport()->update();
}

bool CCherryTree::ItemExists(const QTreeWidgetItem* item) const { return item && item->treeWidget() == this; }

// Makes the item's record at its first use; it then lives until ForgetItem. Null when the item is
// not in this tree.
TreeItemData* CCherryTree::CreateCustomItemData(HTREEITEM item) {
    if (!ItemExists(item)) return nullptr;
    auto& slot = m_data[item];
    if (!slot) slot = std::make_unique<TreeItemData>();
    return slot.get();
}

// Null is normal for an item that was never customised; callers then fall back to defaults, for
// instance no colour of its own or the default indent.
TreeItemData* CCherryTree::GetCustomItemData(HTREEITEM item) const {
    auto it = m_data.find(item);
    return it == m_data.end() ? nullptr : it->second.get();
}

bool CCherryTree::SetItemColor(HTREEITEM item, COLORREF colour) {
    TreeItemData* d = CreateCustomItemData(item);
    if (!d) return false;
    d->colour = colour;
    viewport()->update();
    return true;
}

COLORREF CCherryTree::GetItemColor(HTREEITEM item) const {
    const TreeItemData* d = GetCustomItemData(item);
    return d ? d->colour : QZ_CLR_NONE;
}

bool CCherryTree::SetItemTextAttributes(HTREEITEM item, bool bold, bool italic) {
    TreeItemData* d = CreateCustomItemData(item);
    if (!d) return false;
    d->bold = bold;
    d->italic = italic;
    viewport()->update();
    return true;
}

bool CCherryTree::SetItemIndent(HTREEITEM item, int indent, bool recurse) {
    // The invisible root is not drawn and gets no record. Called for it with recurse, the indent
    // is set on the whole tree; without recurse there is nothing to do.
    if (item == invisibleRootItem()) {
        if (!recurse) return true;
    } else {
        TreeItemData* d = CreateCustomItemData(item);
        if (!d) return false;
        d->indent = indent;
    }
    if (recurse)
        for (int i = 0; i < item->childCount(); ++i) SetItemIndent(item->child(i), indent, true);
    viewport()->update();
    return true;
}

int CCherryTree::GetItemIndent(HTREEITEM item) const {
    const TreeItemData* d = GetCustomItemData(item);
    return d ? d->indent : int(m_nDefaultIndent);
}

// Adds the item's own indent and those of its ancestors, so a change on a parent moves its whole
// branch. With a default of 16, an uncustomised item on the third level is at 48.
int CCherryTree::ItemIndentSum(const QTreeWidgetItem* item) const {
    int sum = 0;
    for (const QTreeWidgetItem* p = item; p; p = p->parent()) sum += GetItemIndent(const_cast<QTreeWidgetItem*>(p));
    return sum;
}

// Takes ownership of the decoration and returns its id, or 0 when nothing was added. A position
// other than the four TIP values is the id of a decoration to replace. The newcomer takes over its
// place but not its id: the returned id is a new one.
uint32_t CCherryTree::AddImage(HTREEITEM item, std::unique_ptr<TreeItemImage> image, uint32_t position) {
    if (!ItemExists(item)) return 0;
    TreeItemData* d = CreateCustomItemData(item);
    // Read now, because the pointer is moved away before the animation is counted.
    const bool animated = image->IsAnimated();
    image->id = d->nextId;
    if (position == TIP_FIRST_BEFORE) d->before.insert(d->before.begin(), std::move(image));
    else if (position == TIP_LAST_BEFORE) d->before.push_back(std::move(image));
    else if (position == TIP_FIRST_AFTER) d->after.insert(d->after.begin(), std::move(image));
    else if (position == TIP_LAST_AFTER) d->after.push_back(std::move(image));
    else {
        // Replacing: the new decoration takes the old one's place.
        bool replaced = false;
        for (auto* list : {&d->before, &d->after}) {
            for (auto& slot : *list) {
                if (slot->id != position) continue;
                // The count of a replaced animation is taken back here and the new one is added at
                // the end, so swapping one animation for another leaves the total as it was.
                if (slot->IsAnimated()) CountAnimations(item, -1);
                slot = std::move(image);
                replaced = true;
                break;
            }
            if (replaced) break;
        }
        // No decoration has that id: the new one is destroyed with its pointer, and nextId is not
        // used up.
        if (!replaced) return 0;
    }
    const uint32_t id = d->nextId++;
    if (animated) CountAnimations(item, +1);
    viewport()->update();
    return id;
}

uint32_t CCherryTree::AddItemBitmap(HTREEITEM item, const QPixmap& bitmap, uint32_t position) {
    return AddImage(item, std::make_unique<TreeItemBitmap>(bitmap), position);
}

uint32_t CCherryTree::AddItemIcon(HTREEITEM item, const QIcon& icon, uint32_t position) {
    return AddImage(item, std::make_unique<TreeItemIcon>(icon), position);
}

uint32_t CCherryTree::AddItemBitmapFromImageList(HTREEITEM item, int image, uint32_t position) {
    return AddImage(item, std::make_unique<TreeItemImgList>(image, this), position);
}

uint32_t CCherryTree::AddItemAnimation(HTREEITEM item, uint32_t position, const QList<QPixmap>& frames) {
    return AddImage(item, std::make_unique<TreeItemAnimation>(frames, this), position);
}

TreeItemImage* CCherryTree::FindItemImage(HTREEITEM item, uint32_t id) const {
    const TreeItemData* d = GetCustomItemData(item);
    if (!d) return nullptr;
    for (const auto* list : {&d->before, &d->after})
        for (const auto& image : *list)
            if (image->id == id) return image.get();
    return nullptr;
}

bool CCherryTree::DeleteItemImage(HTREEITEM item, uint32_t id) {
    TreeItemData* d = GetCustomItemData(item);
    if (!d) return false;
    for (auto* list : {&d->before, &d->after}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if ((*it)->id != id) continue;
            // Read before the erase, which destroys the decoration.
            const bool animated = (*it)->IsAnimated();
            list->erase(it);
            if (animated) CountAnimations(item, -1);
            viewport()->update();
            return true;
        }
    }
    return false;
}

// Keeps the count per item and the total in step, then starts or stops the timer to match. An item
// whose count falls to 0 leaves the map, so the reference n must not be used after that point.
void CCherryTree::CountAnimations(HTREEITEM item, int delta) {
    int& n = m_animations[item];
    n += delta;
    if (n <= 0) m_animations.erase(item);
    m_nAnimationCount = std::max(0, m_nAnimationCount + delta);
    UpdateAnimationStatus();
}

// A running timer is restarted to take up the new delay. Delays below 1 are raised to 1 for the
// timer, because Qt fires an interval of 0 on every pass of the event loop. Returns the delay set
// before.
int CCherryTree::SetAnimationDelay(int ms) {
    const int old = m_nAnimationDelay;
    m_nAnimationDelay = ms;
    if (m_nQtTimer) {
        killTimer(m_nQtTimer);
        m_nQtTimer = startTimer(std::max(1, ms));
    }
    return old;
}

// The timer runs only while there is something to animate. m_nQtTimer is the id Qt gave out,
// m_nAnimationTimer the tree's own id that OnTimer is called with. Calling this when nothing has
// changed has no effect.
void CCherryTree::UpdateAnimationStatus() {
    if (m_nAnimationCount > 0 && !m_nAnimationTimer) {
        m_nQtTimer = startTimer(std::max(1, m_nAnimationDelay));
        m_nAnimationTimer = kAnimationTimer;
    } else if (m_nAnimationCount == 0 && m_nAnimationTimer) {
        if (m_nQtTimer) killTimer(m_nQtTimer);
        m_nQtTimer = 0;
        m_nAnimationTimer = 0;
    }
}

void CCherryTree::timerEvent(QTimerEvent* e) {
    // Translates Qt's timer ids into the tree's own. Other timers belong to the base class, which
    // needs its ticks.
    if (e->timerId() == m_nQtTimer && m_nQtTimer) OnTimer(kAnimationTimer);
    else if (m_band.active && e->timerId() == m_band.qtTimer) OnTimer(kBandTimer);
    else QTreeWidget::timerEvent(e);
}

void CCherryTree::OnTimer(int id) {
    if (id == kBandTimer && m_band.active) {
        // Outside the client area the tick acts as a move at the last point (and scrolls).
        if (!viewport()->rect().contains(m_band.last)) BandTo(m_band.last);
        return;
    }
    if (id != kAnimationTimer || !m_nAnimationTimer) return;
    const QRect client = viewport()->rect();
    // A tick does not change frames; it marks the item as due and requests a repaint of its row,
    // and paintEvent then steps the frame. Items scrolled out of view or inside a collapsed branch
    // stand still.
    for (const auto& [item, count] : m_animations) {
        const QRect row = visualItemRect(item);
        if (count > 0 && row.isValid() && row.intersects(client)) {
            m_frameDue.insert(item);
            viewport()->update(QRect(0, row.top(), client.width(), row.height()));
        }
    }
}

// Drops whatever is remembered under this pointer, for the whole branch, because a removal is
// reported for its top row alone. A leftover entry would point to a dead item, or be taken for a
// new item at the same address. Calling it twice is harmless.
void CCherryTree::ForgetItem(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) ForgetItem(item->child(i));
    auto a = m_animations.find(item);
    if (a != m_animations.end()) {
        m_nAnimationCount = std::max(0, m_nAnimationCount - a->second);
        m_animations.erase(a);
    }
    m_frameDue.erase(item);
    m_layouts.erase(item);
    m_data.erase(item);
    if (m_hHot == item) m_hHot = nullptr;
    if (m_hAnchor == item) m_hAnchor = nullptr;
    if (m_press.item == item) m_press = Press();
    m_band.kept.remove(item);
}

void CCherryTree::ForgetRows(const QModelIndex& parent, int first, int last) {
    for (int row = first; row <= last; ++row)
        if (QTreeWidgetItem* item = itemFromIndex(model()->index(row, 0, parent))) ForgetItem(item);
    UpdateAnimationStatus();
}

bool CCherryTree::DeleteItem(HTREEITEM item) {
    if (!ItemExists(item)) return false;
    while (item->childCount()) DeleteItem(item->child(item->childCount() - 1));
    // Called directly because in the destructor the removal signal is already cut. Otherwise the
    // delete below also reaches ForgetRows, which finds nothing left to drop.
    ForgetItem(item);
    delete item;
    UpdateAnimationStatus();
    return true;
}

void CCherryTree::DeleteAllItems() {
    while (topLevelItemCount()) DeleteItem(topLevelItem(topLevelItemCount() - 1));
}

// Gives the layout from the item's last painting; null when it has not been painted.
const CherryItemLayout* CCherryTree::GetItemLayout(HTREEITEM item) const {
    auto it = m_layouts.find(item);
    return it == m_layouts.end() ? nullptr : &it->second;
}

// The item and the flags can differ: over a row not painted yet the item is returned, but the
// flags say TVHT_NOWHERE. The press handler treats that as empty space.
CCherryTree::HTREEITEM CCherryTree::HitTest(QPoint point, unsigned* flags) const {
    const QRect client = viewport()->rect();
    HTREEITEM item = client.contains(point) ? itemAt(point) : nullptr;
    const unsigned f = CherryHitFlags(point, client, item != nullptr, item ? GetItemLayout(item) : nullptr);
    if (flags) *flags = f;
    return item;
}

// Gives false and an empty rectangle when the row is out of view or has no layout yet. With
// textOnly off the width is the whole viewport, but top and height stay those of the label.
bool CCherryTree::GetItemRect(HTREEITEM item, QRect* rect, bool textOnly) const {
    const QRect row = ItemExists(item) ? visualItemRect(item) : QRect();
    const CherryItemLayout* layout = GetItemLayout(item);
    if (!row.isValid() || !row.intersects(viewport()->rect()) || !layout) {
        if (rect) *rect = QRect();
        return false;
    }
    QRect r = layout->label;
    // The right edge of a QRect is its last pixel, hence the width minus 1.
    if (!textOnly) {
        r.setLeft(0);
        r.setRight(viewport()->width() - 1);
    }
    if (rect) *rect = r;
    return true;
}

bool CCherryTree::ForwardReflectedNotifications(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    constexpr uint32_t kReflect = 0x2000;
    static constexpr uint32_t kForwarded[] = {0x002B /*DRAWITEM*/, 0x002C /*MEASUREITEM*/, 0x002D /*DELETEITEM*/,
                                              0x002E /*VKEYTOITEM*/, 0x002F /*CHARTOITEM*/, 0x0039 /*COMPAREITEM*/,
                                              WM_NOTIFY, WM_COMMAND, 0x0114 /*HSCROLL*/, 0x0115 /*VSCROLL*/,
                                              0x0210 /*PARENTNOTIFY*/};
    // For a message below 0x2000 this unsigned subtraction wraps round; the range test below
    // rejects such a message. As an example, 0x202B becomes 0x002B, which is in the list and goes
    // to the parent.
    const uint32_t plain = message - kReflect;
    const bool colour = plain >= 0x0132 && plain <= 0x0138;  // the control-colour family
    if (message < kReflect || (!colour && std::find(std::begin(kForwarded), std::end(kForwarded), plain) == std::end(kForwarded))) {
        if (result) *result = 0;
        return false;
    }
    const intptr_t answer = SendMessageResult(parentWidget(), plain, wParam, lParam);
    if (result) *result = answer;
    return true;
}

void CCherryTree::scrollContentsBy(int dx, int dy) {
    // The stored layouts are in viewport coordinates, so they are shifted along with the scroll;
    // the full repaint requested below then lays out the visible rows anew.
    for (auto& [item, layout] : m_layouts) {
        layout.label.translate(dx, dy);
        layout.state.translate(dx, dy);
        layout.before.translate(dx, dy);
        layout.after.translate(dx, dy);
    }
    QTreeWidget::scrollContentsBy(dx, dy);
    viewport()->update();
}

bool CCherryTree::SetMultiSelect(bool multi) {
    const bool old = m_bMulti;
    m_bMulti = multi;
    if (!multi) {
        QTreeWidgetItem* caret = currentItem();
        // Read before the selection is cleared. Going back to single selection keeps at most the
        // caret item, and that only if it was selected.
        const bool keep = caret && caret->isSelected();
        clearSelection();
        setSelectionMode(QAbstractItemView::SingleSelection);
        if (keep) caret->setSelected(true);
    } else {
        setSelectionMode(QAbstractItemView::NoSelection);
    }
    return old;
}

unsigned CCherryTree::GetItemState(HTREEITEM item, unsigned mask) const {
    if (!ItemExists(item)) return 0;
    unsigned state = 0;
    if (item->isSelected()) state |= TVIS_SELECTED;
    if (item == currentItem()) state |= TVIS_FOCUSED;
    if (item->isExpanded()) state |= TVIS_EXPANDED;
    if (const TreeItemData* d = GetCustomItemData(item); d && d->bold) state |= TVIS_BOLD;
    return state & mask;
}

// Moves the caret, Qt's current item; null removes it. NoUpdate keeps Qt from changing the
// selection along with it. In multi-select mode the selection stays untouched, in single mode it
// follows the caret.
void CCherryTree::NativeSelect(HTREEITEM item) {
    if (item) {
        selectionModel()->setCurrentIndex(indexFromItem(item), QItemSelectionModel::NoUpdate);
        if (!m_bMulti) {
            clearSelection();
            item->setSelected(true);
        }
    } else {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        if (!m_bMulti) clearSelection();
    }
}

// In single mode the bits are applied directly. In multi-select mode the focus part is done first,
// and the selected and expanded bits that TreeFocusWork leaves over follow. Gives false when the
// item is not in the tree, a handler refuses the change, or the item or tree is gone afterwards.
bool CCherryTree::SetItemState(HTREEITEM item, unsigned state, unsigned mask) {
    if (!ItemExists(item)) return false;
    const auto setSelected = [&](bool on) {
        if (item->isSelected() != on) item->setSelected(on);
    };
    if (!m_bMulti) {
        if ((mask & TVIS_FOCUSED) && (state & TVIS_FOCUSED)) NativeSelect(item);
        if (mask & TVIS_SELECTED) setSelected(state & TVIS_SELECTED);
        if (mask & TVIS_EXPANDED) item->setExpanded(state & TVIS_EXPANDED);
        return true;
    }
    // These values are read before anything changes, since the steps below move the caret and
    // alter the selection.
    HTREEITEM caret = currentItem();
    const bool isCaret = item == caret;
    const bool caretSelected = caret && caret->isSelected();
    const bool wasSelected = item->isSelected();
    const TreeStateWork work = TreeFocusWork(state, mask, isCaret, caretSelected, wasSelected);
    unsigned workState = work.state, workMask = work.mask;

    // Focusing in multi-select mode selects the item without a notification, but does not make it
    // the caret. Callers that want that call NativeSelect afterwards, as DoPreSelection does.
    if ((mask & TVIS_FOCUSED) && (state & TVIS_FOCUSED)) {
        if (!isCaret && caretSelected) {
            // The focus leaves the caret, which stays selected.
            NativeSelect(nullptr);
            caret->setSelected(true);
            viewport()->update();
        }
        // Only the selected bit is set directly.
        setSelected(true);
    } else if ((mask & TVIS_FOCUSED) && isCaret) {
        NativeSelect(nullptr);
        // The item that loses the caret stays selected unless the caller also asked to deselect
        // it.
        if (wasSelected && (!(mask & TVIS_SELECTED) || (state & TVIS_SELECTED))) setSelected(true);
    }
    if (!workMask) return true;

    if (workMask & TVIS_SELECTED) {
        // The record names the item as itemNew when it is being selected and as itemOld when it is
        // being deselected.
        NMTREEVIEW rec;
        (workState & TVIS_SELECTED ? rec.itemNew : rec.itemOld) = TreeItemRecord(item);
        QPointer<CCherryTree> self(this);
        // An answer other than 0 refuses the change. The handler may also have deleted the item or
        // the whole tree, so both are checked before the item is touched again.
        if (SendTreeNotify(this, TVN_SELCHANGING, rec, &m_bEmulated, true) != 0 || !self || !ItemExists(item))
            return false;
        setSelected(workState & TVIS_SELECTED);
        SendTreeNotify(this, TVN_SELCHANGED, rec, &m_bEmulated, true);
        if (!self) return false;
        workMask &= ~TVIS_SELECTED;
    }
    if (workMask & TVIS_EXPANDED) item->setExpanded(workState & TVIS_EXPANDED);
    return true;
}

// Null takes the focus from the current caret; it gives false when there is no caret.
bool CCherryTree::FocusItem(HTREEITEM item) {
    if (item) return SetItemState(item, TVIS_FOCUSED, TVIS_FOCUSED);
    HTREEITEM caret = currentItem();
    return caret && SetItemState(caret, 0, TVIS_FOCUSED);
}

CCherryTree::HTREEITEM CCherryTree::GetFirstSelectedItem() const {
    // The walk goes over visible rows, so a selected item inside a collapsed branch is not found.
    // GetNextSelectedItem and GetSelectedCount share this limit.
    for (HTREEITEM item = FirstVisible(); item; item = itemBelow(item))
        if (item->isSelected()) return item;
    return nullptr;
}

CCherryTree::HTREEITEM CCherryTree::GetNextSelectedItem(HTREEITEM item) const {
    if (!ItemExists(item)) return nullptr;
    for (item = itemBelow(item); item; item = itemBelow(item))
        if (item->isSelected()) return item;
    return nullptr;
}

unsigned CCherryTree::GetSelectedCount() const {
    unsigned n = 0;
    for (HTREEITEM item = GetFirstSelectedItem(); item; item = GetNextSelectedItem(item)) ++n;
    return n;
}

void CCherryTree::SelectAll(bool select) { SelectAllIgnore(select, nullptr); }

void CCherryTree::SelectAllIgnore(bool select, HTREEITEM ignore) {
    QPointer<CCherryTree> self(this);
    // Items already in the wanted state are passed over, so they cause no notification. The
    // ignored item keeps its state, whatever it is.
    for (HTREEITEM item = FirstVisible(); item && self; item = itemBelow(item))
        if (item != ignore && item->isSelected() != select) SetItemState(item, select ? TVIS_SELECTED : 0, TVIS_SELECTED);
}

// The direct children are handled even when the parent is collapsed; deeper levels only below
// expanded children. The result tells whether the caret was among the visited items, not whether
// something changed.
bool CCherryTree::SelectChildren(HTREEITEM parent, bool select, bool recurse) {
    if (!ItemExists(parent)) return false;
    bool caretVisited = false;
    HTREEITEM caret = currentItem();
    QPointer<CCherryTree> self(this);
    for (int i = 0; self && i < parent->childCount(); ++i) {
        HTREEITEM child = parent->child(i);
        if (child == caret) caretVisited = true;
        if (child->isSelected() != select) SetItemState(child, select ? TVIS_SELECTED : 0, TVIS_SELECTED);
        if (self && recurse && child->isExpanded() && SelectChildren(child, select, true)) caretVisited = true;
    }
    return caretVisited;
}

void CCherryTree::SelectRange(HTREEITEM first, HTREEITEM last, bool only) {
    if (!ItemExists(last)) return;
    QPointer<CCherryTree> self(this);
    // Gives false once a handler has deleted the tree or the item, and the walk must then stop.
    const auto set = [&](HTREEITEM item, bool on) {
        if (item->isSelected() != on) SetItemState(item, on ? TVIS_SELECTED : 0, TVIS_SELECTED);
        return self && ItemExists(item);
    };
    // The ends may come in either order. With rows A to E, first D, last B and only set, A is
    // deselected, the walk stops at B and takes D as the other end, B to D are selected, and E is
    // deselected. Without only, A and E keep their state.
    HTREEITEM item = FirstVisible();
    for (; item && item != first && item != last; item = itemBelow(item))
        if (only && !set(item, false)) return;
    if (!item) return;
    // Without a first end the range runs to the last visible item.
    HTREEITEM other = first == last ? item : item == first ? last : first;
    for (; item; item = itemBelow(item)) {
        if (!set(item, true)) return;
        if (item == other) {
            item = itemBelow(item);
            break;
        }
    }
    for (; item && only; item = itemBelow(item))
        if (!set(item, false)) return;
}

void CCherryTree::GetSelectedList(QList<HTREEITEM>& list) const {
    list.clear();
    for (HTREEITEM item = topLevelItemCount() ? topLevelItem(0) : nullptr; item; item = itemBelow(item))
        if (item->isSelected()) list.append(item);
}

void CCherryTree::mousePressEvent(QMouseEvent* e) {
    if (!m_bMulti) {
        QTreeWidget::mousePressEvent(e);
        return;
    }
    e->accept();
    // A second button pressed during a rubber band neither restarts nor ends it.
    if (m_band.active) return;
    const bool left = e->button() == Qt::LeftButton;
    if (!left && e->button() != Qt::RightButton) return;
    const QPoint p = e->position().toPoint();
    unsigned flags = 0;
    HTREEITEM item = HitTest(p, &flags);
    // Empty space, the indent and rows not painted yet start a rubber band instead of a click.
    if (!item || flags == TVHT_NOWHERE || flags == TVHT_ONITEMINDENT) {
        BeginBand(left, e->modifiers(), p);
        return;
    }
    // The state bitmap toggles the branch at once. No press is recorded, so the release neither
    // selects nor notifies.
    if (flags == TVHT_ONITEMBUTTON) {
        item->setExpanded(!item->isExpanded());
        return;
    }
    QPointer<CCherryTree> self(this);
    DoPreSelection(item, left, e->modifiers());
    if (!self || !ItemExists(item)) return;
    // Recorded last, once the item is known to have survived the handlers. A move beyond the drag
    // distance turns the press into a drag, a release into a click.
    m_press = Press{true, left, item, p, e->modifiers()};
}

void CCherryTree::DoPreSelection(HTREEITEM item, bool left, Qt::KeyboardModifiers keys) {
    const bool shift = keys & Qt::ShiftModifier, ctrl = keys & Qt::ControlModifier;
    QPointer<CCherryTree> self(this);
    const auto selectAndFocus = [&] {
        // An item that is already selected leaves the others selected, so that a drag can take the
        // whole selection along. If it ends as a plain click, mouseReleaseEvent deselects the
        // others.
        if (!item->isSelected()) SelectAllIgnore(false, item);
        if (!self || !ItemExists(item)) return;
        SetItemState(item, TVIS_SELECTED | TVIS_FOCUSED, TVIS_SELECTED | TVIS_FOCUSED);
        if (self && ItemExists(item)) NativeSelect(item);
    };
    if (!left) {
        // Ctrl with the right button moves the anchor and nothing else; with Shift the right
        // button changes nothing here.
        if (ctrl && !shift) m_hAnchor = item;
        else if (!shift && !ctrl) selectAndFocus();  // the anchor stays
        return;
    }
    if (shift) {
        // Shift selects from the anchor, or from the caret when there is none. Ctrl in addition
        // keeps the items outside the range selected.
        SelectRange(m_hAnchor ? m_hAnchor : currentItem(), item, !ctrl);
        if (self && ItemExists(item)) SetItemState(item, TVIS_FOCUSED, TVIS_FOCUSED);
        if (self && ItemExists(item)) NativeSelect(item);
        return;
    }
    // With Ctrl alone just the anchor moves now; the toggle waits for the release, so a drag can
    // still start from the item.
    m_hAnchor = item;
    if (!ctrl) selectAndFocus();
}

void CCherryTree::SendItemNotify(uint32_t code, HTREEITEM item, QPoint drag) {
    NMTREEVIEW rec;
    rec.itemNew = TreeItemRecord(item);
    rec.ptDrag = drag;
    SendTreeNotify(this, code, rec, &m_bEmulated, true);
}

void CCherryTree::BeginBand(bool left, Qt::KeyboardModifiers keys, QPoint point) {
    m_band = Band();
    m_band.active = true;
    m_band.left = left;
    // Other modifiers are dropped, so that a band with Alt, for instance, counts as one without
    // keys.
    m_band.keys = keys & (Qt::ShiftModifier | Qt::ControlModifier);
    m_band.press = m_band.last = point;
    // BandTo uses these positions to keep the starting corner fixed to the content while the tree
    // scrolls.
    m_band.scrollX = horizontalScrollBar()->value();
    m_band.scrollY = verticalScrollBar()->value();
    // Remembers what was selected before, so the band can add to it or invert it. Without keys the
    // set stays empty, and rows outside the band end up deselected.
    if (m_band.keys)
        for (HTREEITEM item = topLevelItemCount() ? topLevelItem(0) : nullptr; item; item = itemBelow(item))
            if (item->isSelected()) m_band.kept.insert(item);
    // Animations pause while the band runs.
    m_band.savedAnimations = m_nAnimationCount;
    m_nAnimationCount = 0;
    setFocus(Qt::MouseFocusReason);
    // The ticks keep the tree scrolling while the mouse rests outside the client area and sends no
    // moves.
    m_band.qtTimer = startTimer(kBandPeriod);
}

void CCherryTree::BandTo(QPoint point) {
    m_band.last = point;
    const QRect client = viewport()->rect();
    const int limit = QApplication::startDragDistance();
    if (!m_band.started) {
        const QPoint d = point - m_band.press;
        // The band starts once one axis goes beyond the limit. With a limit of 10, a move by (10,
        // 10) does not start it, but one by (11, 0) does.
        if (std::abs(d.x()) <= limit && std::abs(d.y()) <= limit) return;
        m_band.started = true;
        if (!m_band.keys) SelectAll(false);
    }
    // Beyond an edge the tree scrolls one line that way.
    if (point.y() < client.top()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.y() > client.bottom()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (point.x() < client.left()) horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.x() > client.right()) horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Moves the pressed point along with the content: pressed at x 100 and scrolled 30 pixels to
    // the right since then, the corner is now at 70.
    const QPoint start = m_band.press - QPoint(horizontalScrollBar()->value() - m_band.scrollX,
                                               verticalScrollBar()->value() - m_band.scrollY);
    const QRect band = QRect(start, point).normalized();
    const bool ctrl = m_band.keys & Qt::ControlModifier, shift = m_band.keys & Qt::ShiftModifier;
    // Only the rows in view are updated, directly and without notifications; rows scrolled away
    // keep the state they had when they left.
    for (HTREEITEM item = itemAt(0, 0); item; item = itemBelow(item)) {
        QRect row = visualItemRect(item);
        if (!row.isValid() || row.top() > client.bottom()) break;
        const CherryItemLayout* layout = GetItemLayout(item);
        const QRect r = m_bBandingHit && layout ? layout->label : QRect(0, row.top(), client.width(), row.height());
        const bool kept = m_band.kept.contains(item);
        if (r.intersects(band)) {
            // Ctrl inverts: a row selected before is deselected inside the band and restored when
            // the band leaves it. With Shift alone, a row the band has touched drops out of the
            // kept set, so it is deselected once the band leaves it again.
            if (ctrl && kept) {
                item->setSelected(false);
            } else {
                item->setSelected(true);
                if (shift) m_band.kept.remove(item);
            }
        } else {
            item->setSelected(kept);
        }
    }
    viewport()->update();
}

void CCherryTree::EndBand(bool escape) {
    if (!m_band.active) return;
    killTimer(m_band.qtTimer);
    // Copied because the band is reset before the notifications below go out.
    const bool started = m_band.started, left = m_band.left;
    const Qt::KeyboardModifiers keys = m_band.keys;
    m_nAnimationCount = m_band.savedAnimations;
    m_band = Band();
    // Esc clears the selection, and so does a click on empty space without keys that never became
    // a band. Otherwise the band's result stays.
    if (escape || (!started && !keys)) SelectAll(false);
    viewport()->update();
    if (escape) return;
    // The click is reported with a null item, whether or not a band was drawn. Esc returns before
    // this.
    SendItemNotify(left ? NM_CLICK : NM_RCLICK, nullptr, QPoint());
}

void CCherryTree::mouseMoveEvent(QMouseEvent* e) {
    if (m_band.active) {
        e->accept();
        BandTo(e->position().toPoint());
        return;
    }
    if (m_press.active) {
        // Beyond the drag distance the press becomes a drag of the item.
        const QPoint d = e->position().toPoint() - m_press.point;
        const int limit = QApplication::startDragDistance();
        if (std::abs(d.x()) > limit || std::abs(d.y()) > limit) {
            const Press press = m_press;
            // Cleared before the notifications, so the release after a drag is not taken for a
            // click.
            m_press = Press();
            if (ItemExists(press.item)) {
                QPointer<CCherryTree> self(this);
                // A press with Ctrl has not selected the item yet; a drag needs it selected. The
                // notification carries the point of the press, not the current one.
                SetItemState(press.item, TVIS_SELECTED | TVIS_FOCUSED, TVIS_SELECTED | TVIS_FOCUSED);
                if (self && ItemExists(press.item)) SendItemNotify(press.left ? TVN_BEGINDRAG : TVN_BEGINRDRAG, press.item, press.point);
            }
        }
        e->accept();
        return;
    }
    UpdateHover(e->position().toPoint());
    if (!m_bMulti) QTreeWidget::mouseMoveEvent(e);
}

void CCherryTree::UpdateHover(QPoint point) {
    if (!(m_dwStyle & (TVS_TRACKSELECT | kHoverBranches))) return;  // the cursor is left alone
    unsigned flags = 0;
    HTREEITEM item = HitTest(point, &flags);
    // The hand cursor and the hot colour go together: on label, pictures and state bitmap, and
    // with kHoverBranches only for items that have children.
    bool hand = item && (flags & (TVHT_ONITEMLABEL | TVHT_ONITEMICON | TVHT_ONITEMBUTTON));
    if (hand && (m_dwStyle & kHoverBranches) && item->childCount() == 0) hand = false;
    viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    HTREEITEM hot = hand ? item : nullptr;
    if (hot != m_hHot) {
        m_hHot = hot;
        viewport()->update();
    }
}

void CCherryTree::OnCollapsed(const QModelIndex& index) {
    HTREEITEM item = itemFromIndex(index);
    if (!item || !m_bMulti) return;
    bool caretInside = false;
    // Deselects the hidden descendants through SetItemState, so each change is notified. Left
    // selected, they would be missed by the walks over visible rows, such as SelectAll.
    const std::function<void(QTreeWidgetItem*)> clear = [&](QTreeWidgetItem* parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            QTreeWidgetItem* child = parent->child(i);
            if (child == currentItem()) caretInside = true;
            if (child->isSelected()) SetItemState(child, 0, TVIS_SELECTED);
            clear(child);
        }
    };
    clear(item);
    // A caret hidden by the collapse is dropped, unless the collapsed item itself is selected.
    if (caretInside && !item->isSelected()) selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void CCherryTree::mouseReleaseEvent(QMouseEvent* e) {
    if (m_band.active) {
        e->accept();
        if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) EndBand(false);
        return;
    }
    if (m_press.active) {
        // Copied and cleared first, so code run by the notifications finds no press pending.
        const Press press = m_press;
        m_press = Press();
        e->accept();
        if (!ItemExists(press.item)) return;
        const bool ctrl = press.keys & Qt::ControlModifier;
        const bool plain = !(press.keys & (Qt::ShiftModifier | Qt::ControlModifier));
        QPointer<CCherryTree> self(this);
        // With Shift the range was set on the press, so nothing is left to select. The right
        // button is finished as well and goes straight to its notification.
        if (press.left && !(press.keys & Qt::ShiftModifier)) {
            // Ctrl toggles the item, a plain click makes it the only selection; the caret stays.
            const bool select = !ctrl || !press.item->isSelected();
            if (!ctrl) SelectAllIgnore(false, press.item);
            if (!self || !ItemExists(press.item)) return;
            SetItemState(press.item, (select ? TVIS_SELECTED : 0) | TVIS_FOCUSED, TVIS_SELECTED | TVIS_FOCUSED);
            if (!self || !ItemExists(press.item)) return;
        }
        if (press.left && plain) {
            // Toggles the branch only when the mouse is still over the pressed item at the
            // release.
            unsigned flags = 0;
            if ((m_dwStyle & kExpandOnClick) && HitTest(e->position().toPoint(), &flags) == press.item &&
                (flags & (TVHT_ONITEMLABEL | TVHT_ONITEMICON | TVHT_ONITEMBUTTON)))
                press.item->setExpanded(!press.item->isExpanded());
        }
        SendItemNotify(press.left ? NM_CLICK : NM_RCLICK, press.item, QPoint());
        return;
    }
    if (!m_bMulti) QTreeWidget::mouseReleaseEvent(e);
}

void CCherryTree::keyPressEvent(QKeyEvent* e) {
    // While a band runs the keyboard is swallowed; Esc ends the band.
    if (m_band.active) {
        e->accept();
        if (e->key() == Qt::Key_Escape) EndBand(true);
        return;
    }
    const bool arrow = e->key() == Qt::Key_Up || e->key() == Qt::Key_Down;
    if (!m_bMulti || !arrow) {
        QTreeWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    const bool shift = e->modifiers() & Qt::ShiftModifier, ctrl = e->modifiers() & Qt::ControlModifier;
    QPointer<CCherryTree> self(this);
    HTREEITEM caret = currentItem();
    // The first arrow press sets the anchor to the caret; later presses with Shift grow or shrink
    // the range from there.
    if (!m_hAnchor) m_hAnchor = caret;
    if (!caret) caret = FirstVisible();
    if (!caret) return;
    HTREEITEM target = e->key() == Qt::Key_Up ? itemAbove(caret) : itemBelow(caret);
    // At the first or last row the target is the caret itself. Without a caret, Up lands on the
    // first visible item and Down on the one below it, if there is one.
    if (!target) target = currentItem() ? caret : FirstVisible();
    if (ctrl && !shift) {
        // Focuses the target; the caret stays.
        SetItemState(target, TVIS_FOCUSED, TVIS_FOCUSED);
    } else if (shift) {
        // The caret moves and the anchor stays: from B, Shift+Down twice selects B to D, and
        // Shift+Up then leaves B to C.
        NativeSelect(target);
        SelectRange(m_hAnchor, target, true);
    } else {
        // Forgetting the anchor makes the next Shift+arrow start from the caret's new place.
        m_hAnchor = nullptr;
        SelectAll(false);
        if (!self || !ItemExists(target)) return;
        NativeSelect(target);
        SetItemState(target, TVIS_SELECTED, TVIS_SELECTED);
    }
    if (self && ItemExists(target)) scrollToItem(target);
}

void CCherryTree::paintEvent(QPaintEvent*) {
    QPainter dc(viewport());
    const QRect client = viewport()->rect();
    dc.fillRect(client, QZColorToQColor(GetBkColor()));
    // Starts at the topmost row in view and stops below the bottom edge. The update region is
    // ignored, so each painting refreshes the layouts of all rows in view.
    for (HTREEITEM item = itemAt(0, 0); item; item = itemBelow(item)) {
        QRect row = visualItemRect(item);
        if (!row.isValid() || row.top() > client.bottom()) break;
        row.setLeft(0);
        row.setRight(client.right());
        // Erasing the mark uses up the tick, so the frame steps once per tick however often the
        // row is painted.
        const bool advance = m_frameDue.erase(item) > 0;
        PaintItem(dc, item, row, advance);
    }
    if (m_band.active && m_band.started) {
        const QPoint start = m_band.press - QPoint(horizontalScrollBar()->value() - m_band.scrollX,
                                                   verticalScrollBar()->value() - m_band.scrollY);
        dc.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
        dc.setBrush(Qt::NoBrush);
        dc.drawRect(QRect(start, m_band.last).normalized());
    }
    // Has to come after the rows, because it reads the content widths just stored.
    UpdateHorzScroller();
}

void CCherryTree::PaintItem(QPainter& dc, HTREEITEM item, const QRect& row, bool advance) {
    TreeItemData* d = GetCustomItemData(item);
    // The text is cut to 255 characters before it is measured, so the label's width and the
    // drawing agree.
    const QString text = item->text(0).left(255);
    const bool bold = d && d->bold, italic = d && d->italic;
    const QFont* font = GetItemFont(bold, italic);
    dc.setFont(font ? *font : this->font());
    const QFontMetrics metrics(dc.font());

    CherryLayoutInput in;
    in.scroll = horizontalScrollBar()->value();
    // Collected from the item upwards; the order does not matter, since the layout adds them up.
    for (const QTreeWidgetItem* p = item; p; p = p->parent()) in.indents.push_back(GetItemIndent(const_cast<QTreeWidgetItem*>(p)));
    const QPixmap& state = item->childCount() == 0 ? m_bmpLeaf : item->isExpanded() ? m_bmpExpanded : m_bmpCollapsed;
    in.stateBitmap = state.size();
    if (d) {
        for (const auto& image : d->before) in.before.push_back(image->GetSize());
        for (const auto& image : d->after) in.after.push_back(image->GetSize());
    }
    in.textWidth = metrics.horizontalAdvance(text);
    in.textHeight = metrics.height();
    in.rowTop = row.top();
    in.rowHeight = row.height();
    in.gap = m_nGap;
    const CherryItemLayout layout = LayoutCherryItem(in);

    if (!state.isNull()) dc.drawPixmap(layout.state.topLeft(), state);
    if (d) {
        int x = layout.before.isEmpty() ? layout.label.left() : layout.before.left();
        // Steps by width plus gap as LayoutCherryItem does, so that the pictures stay inside their
        // hit zone; the two must be changed together.
        for (const auto& image : d->before) {
            image->Draw(dc, x, row.top(), advance);
            x += image->GetSize().width() + m_nGap;
        }
    }
    const bool selected = item->isSelected();
    const bool focus = hasFocus();
    QColor back = QZColorToQColor(GetBkColor());
    // The pen colour is black, replaced by the item's own colour, then by the link colour for the
    // hot item. Selection overrides these.
    QColor pen = d && d->colour != QZ_CLR_NONE ? QZColorToQColor(d->colour) : QColor(Qt::black);
    if (selected) {
        // QZ_CLR_NONE as selection background takes the palette's highlight; the text colours of
        // selected items have no such fallback.
        const COLORREF sel = focus ? m_clrSelFocus : m_clrSelNoFocus;
        back = sel != QZ_CLR_NONE ? QZColorToQColor(sel)
                                  : palette().color(focus ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
        pen = QZColorToQColor(focus ? m_clrSelTextFocus : m_clrSelTextNoFocus);
    } else if (item == m_hHot) {
        pen = palette().color(QPalette::Link);
    }
    // Fills the full row height, while the label's hit rectangle is as high as the text.
    dc.fillRect(QRect(layout.label.left(), row.top(), layout.label.width(), row.height()), back);
    dc.setPen(pen);
    dc.drawText(QRect(layout.label.left() + 2, row.top(), layout.label.width(), row.height()),
                Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    if (d) {
        // The same sum as in LayoutCherryItem: a label at 50 with a text of 50 and gap 4 puts the
        // first picture at 108.
        int x = layout.label.left() + in.textWidth + 4 + m_nGap;
        for (const auto& image : d->after) {
            image->Draw(dc, x, row.top(), advance);
            x += image->GetSize().width() + m_nGap;
        }
    }
    // Stored for hit tests, item rectangles, the rubber band and the horizontal scroll width.
    m_layouts[item] = layout;
}

void CCherryTree::UpdateHorzScroller() {
    int widest = 0;
    const QRect client = viewport()->rect();
    // The width follows the rows in view, so the horizontal range can change while scrolling
    // vertically; stored layouts of rows out of view do not count.
    for (const auto& [item, layout] : m_layouts) {
        const QRect row = visualItemRect(item);
        if (row.isValid() && row.intersects(client)) widest = std::max(widest, layout.contentWidth);
    }
    m_bHorzScroll = widest > client.width();
    const int section = std::max(widest, client.width());
    // With a client width of 200 and a widest row of 260 the column becomes 260, leaving 60 pixels
    // to scroll. It is resized only on a change, because this runs inside paintEvent and a resize
    // brings on another painting.
    if (header()->sectionSize(0) != section) header()->resizeSection(0, section);
}
