/*
 * Provides a list whose rows carry up to three painted buttons in one cell and which takes dropped
 * files, and two buttons drawn from pictures. The row buttons are not widgets: SetButtonSlot sets
 * the look shared by the rows, then CreateRowButtons adds a state per row to m_buttons, keyed by
 * row number. ButtonRect gives their place both to the delegate that paints them and to HitButton,
 * which viewportEvent uses for hover, press and click. A click goes to the parent as an event and
 * then out as a signal. The picture buttons choose image and colour from their flags at paint
 * time.
 */
#include "DiskControls.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "qzplatform/HiddenWindow.h"
#include "qzui/Caption.h"
#include "qzui/QZSkin.h"

// With the application path "/opt/app", "\skin\a.png" gives "/opt/app/skin/a.png". Leading slashes
// are removed so that the join has a single one; with an empty application path the result stays
// relative.
QString DiskAppFile(const QString& relative) {
    QString dir = CQZSkin::GetInstance()->m_strAppPath;
    if (!dir.isEmpty() && !dir.endsWith(u'/')) dir += u'/';
    QString rel = relative;
    rel.replace(u'\\', u'/');
    while (rel.startsWith(u'/')) rel.remove(0, 1);
    return dir + rel;
}

// A lookup that gives back the key itself counts as missing, so the user sees the fallback and not
// the key.
QString DiskText(const char* key, const QString& fallback) {
    const QString k = QString::fromLatin1(key);
    const QString text = CQZSkin::GetInstance()->GetLangTextInfo(k);
    return text.isEmpty() || text == k ? fallback : text;
}

namespace {

// An empty path or an unreadable picture gives a null image, which the paint code tests for before
// drawing.
QImage LoadImage(const QString& path) {
    if (path.isEmpty()) return {};
    QImage image(path);
    return image;
}

}  // namespace

// ---- the row buttons' delegate ------------------------------------------------------------

CRowButtonDelegate::CRowButtonDelegate(CFileDropListCtrl& list) : QStyledItemDelegate(&list), m_list(list) {}

void CRowButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    if (index.parent().isValid() || index.column() != m_list.ButtonColumn() || !m_list.HasButtons(index.row())) return;
    bool busy = false;
    // A busy row shows the text from SetRowStatus in this cell, already drawn by the base class,
    // so the buttons are left out.
    if (m_list.GetRowBusy(index.row(), busy) && busy) return;
    painter->save();
    // The slot widths are fixed, so in a narrow column the buttons would otherwise run into the
    // next cell.
    painter->setClipRect(option.rect);
    for (int slot = 0; slot < 3; ++slot) {
        const CButtonEx* b = m_list.Button(index.row(), slot);
        if (!b) continue;
        const CFileDropListCtrl::Slot& style = m_list.SlotStyle(slot);
        const QRect r = m_list.ButtonRect(index.row(), slot);
        // The normal picture is the fallback when a slot has none for the disabled or hover state.
        const QImage* picture = &style.normalImage;
        if (!b->enabled && !style.disabledImage.isNull())
            picture = &style.disabledImage;
        else if (b->hover && !style.hoverImage.isNull())
            picture = &style.hoverImage;
        int x = r.left();
        if (!picture->isNull()) {
            painter->drawImage(QPoint(x, r.top() + (r.height() - picture->height()) / 2), *picture);
            x += picture->width() + 3;
        }
        if (!style.caption.isEmpty()) {
            QColor colour = option.palette.color(QPalette::ButtonText);
            if (!b->enabled)
                colour = option.palette.color(QPalette::Dark);
            else if (b->pressed)
                colour = option.palette.color(QPalette::ButtonText);
            else if (b->hover)
                colour = QColor(213, 95, 0);
            painter->setPen(colour);
            // QRect::right() is left + width - 1, hence the + 1. For a slot at 100 with width 60
            // and a 16-pixel picture, the caption starts at 119 and has 159 - 119 + 1 = 41 pixels.
            painter->drawText(QRect(x, r.top(), r.right() - x + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                              style.caption);
        }
    }
    painter->restore();
}

// ---- the list -------------------------------------------------------------------------------

CFileDropListCtrl::CFileDropListCtrl(QWidget* parent) : QTreeWidget(parent), m_delegate(new CRowButtonDelegate(*this)) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setItemDelegate(m_delegate);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Without tracking, move events come only while a mouse button is held, and the row buttons
    // would not show their hover state.
    viewport()->setMouseTracking(true);
    setDropIndicatorShown(false);
    header()->setStretchLastSection(false);
}

CFileDropListCtrl::~CFileDropListCtrl() = default;

void CFileDropListCtrl::SetDropMode(int flags, const QString& filter, DropCallback callback) {
    m_flags = flags;
    m_filter = filter;
    m_callback = std::move(callback);
}

// Slots run from 0 to 2 and other numbers are ignored. The pictures are loaded here once and
// shared by the rows. A slot with an empty `normal` path counts as unused, so this has to be set
// before CreateRowButtons.
void CFileDropListCtrl::SetButtonSlot(int slot, const QString& normal, const QString& hover, const QString& disabled,
                                      int width, const QString& tooltip, const QString& caption) {
    if (slot < 0 || slot > 2) return;
    Slot& s = m_slots[size_t(slot)];
    s.normal = normal;
    s.hover = hover;
    s.disabled = disabled;
    s.width = width;
    s.tooltip = tooltip;
    s.caption = caption;
    s.normalImage = LoadImage(normal);
    s.hoverImage = LoadImage(hover);
    s.disabledImage = LoadImage(disabled);
}

// The button column belongs to the whole list, so the last call decides it for all rows. Calling
// again for a row replaces the states of its buttons, including hover and pressed.
void CFileDropListCtrl::CreateRowButtons(int row, int column, bool enable0, bool enable1) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount()) return;
    m_buttonColumn = column;
    for (int slot = 0; slot < 3; ++slot) {
        if (m_slots[size_t(slot)].normal.isEmpty()) continue;
        CButtonEx b;
        b.row = row;
        b.column = column;
        b.slot = slot;
        // Slot 2 has no parameter of its own and starts enabled.
        b.enabled = slot == 0 ? enable0 : slot == 1 ? enable1 : true;
        m_buttons[size_t(slot)][row] = b;
    }
    viewport()->update();
}

// The pointer leads into the map and does not outlive the entry: DeleteRow rebuilds the maps, so
// take a copy before running code that may delete rows.
const CButtonEx* CFileDropListCtrl::Button(int row, int slot) const {
    if (slot < 0 || slot > 2) return nullptr;
    const auto& map = m_buttons[size_t(slot)];
    const auto it = map.find(row);
    return it == map.end() ? nullptr : &it->second;
}

bool CFileDropListCtrl::HasButtons(int row) const {
    for (const auto& map : m_buttons)
        if (map.count(row)) return true;
    return false;
}

// Buttons stand side by side from 7 pixels inside the cell, 5 apart. With the cell at 200 and slot
// 0 being 60 wide, slot 1 starts at 200 + 7 + 60 + 5 = 272. A slot this row lacks takes no room.
// The result is in viewport coordinates and empty when the cell is not shown.
QRect CFileDropListCtrl::ButtonRect(int row, int slot) const {
    const CButtonEx* b = Button(row, slot);
    QTreeWidgetItem* item = topLevelItem(row);
    if (!b || !item) return {};
    const QRect cell = visualRect(indexFromItem(item, b->column));
    if (cell.isEmpty()) return {};
    int x = cell.left() + 7;
    for (int s = 0; s < slot; ++s)
        if (Button(row, s)) x += m_slots[size_t(s)].width + 5;
    return QRect(x, cell.top(), m_slots[size_t(slot)].width, cell.height());
}

// Disabled buttons and busy rows give no hit, so they get neither hover nor clicks. `row` and
// `slot` are written only when the result is true.
bool CFileDropListCtrl::HitButton(const QPoint& pos, int& row, int& slot) const {
    QTreeWidgetItem* item = itemAt(pos);
    if (!item) return false;
    const int r = indexOfTopLevelItem(item);
    bool busy = false;
    if (GetRowBusy(r, busy) && busy) return false;
    for (int s = 0; s < 3; ++s) {
        const CButtonEx* b = Button(r, s);
        if (b && b->enabled && ButtonRect(r, s).contains(pos)) {
            row = r;
            slot = s;
            return true;
        }
    }
    return false;
}

// While busy, the text takes the place of the buttons; their states stay in m_buttons and show
// again afterwards. With busy false the cell is emptied and `text` is not used.
void CFileDropListCtrl::SetRowStatus(int row, const QString& text, bool busy) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item) return;
    if (busy) {
        item->setText(m_buttonColumn, text);
        m_busy[row] = 1;
    } else {
        item->setText(m_buttonColumn, QString());
        m_busy.erase(row);
    }
    viewport()->update();
}

// The result tells whether the row has an entry, and `busy` is set only then; so callers start it
// as false and test both.
bool CFileDropListCtrl::GetRowBusy(int row, bool& busy) const {
    const auto it = m_busy.find(row);
    if (it == m_busy.end()) return false;
    busy = it->second != 0;
    return true;
}

namespace {

// Removes the row's entry and moves the entries of the rows below up by one.
template <class Map>
void ShiftUp(Map& map, int row) {
    // Built anew, as the keys of a map cannot be changed in place. Removing row 2 from entries 1,
    // 2 and 4 leaves 1 and 3.
    Map moved;
    for (auto& [key, value] : map) {
        if (key < row)
            moved.emplace(key, value);
        else if (key > row)
            moved.emplace(key - 1, value);
    }
    map.swap(moved);
}

}  // namespace

void CFileDropListCtrl::DeleteRow(int row) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item) return;
    delete takeTopLevelItem(row);
    ShiftUp(m_busy, row);
    for (auto& map : m_buttons) {
        ShiftUp(map, row);
        // The copy of the row number inside the button has to follow its key, since Click reports
        // that copy.
        for (auto& [key, b] : map) b.row = key;
    }
    if (m_hoverRow == row) m_hoverRow = m_hoverSlot = -1;
    // Forgetting the press keeps the coming release from clicking the row that moved up into this
    // place.
    if (m_pressRow == row) m_pressRow = m_pressSlot = -1;
    viewport()->update();
}

void CFileDropListCtrl::DeleteAllRows() {
    clear();
    m_busy.clear();
    for (auto& map : m_buttons) map.clear();
    m_hoverRow = m_hoverSlot = m_pressRow = m_pressSlot = -1;
}

QString CFileDropListCtrl::CellTip(const QPoint& pos) const {
    QTreeWidgetItem* item = itemAt(pos);
    if (!item) return {};
    const int column = columnAt(pos.x());
    if (column < 0) return {};
    return item->text(column).left(kTooltipChars);
}

// At most one button is marked as hovered; -1, -1 marks none. The early return avoids a repaint
// for each mouse move within the same button.
void CFileDropListCtrl::SetHover(int row, int slot) {
    if (row == m_hoverRow && slot == m_hoverSlot) return;
    for (auto& map : m_buttons)
        for (auto& [key, b] : map) b.hover = false;
    m_hoverRow = row;
    m_hoverSlot = slot;
    if (slot >= 0)
        if (auto it = m_buttons[size_t(slot)].find(row); it != m_buttons[size_t(slot)].end()) it->second.hover = true;
    viewport()->update();
}

void CFileDropListCtrl::Click(int row, int slot) {
    const CButtonEx* b = Button(row, slot);
    if (!b) return;
    const CButtonEx copy = *b;  // the handler may delete the row
    if (QWidget* owner = parentWidget()) {
        // The message carries the address of a local copy, valid only until sendEvent returns; a
        // receiver that needs it longer must copy it.
        qzplat::CMessageEvent message(WM_DISK_CELLBUTTON, 0, reinterpret_cast<intptr_t>(&copy));
        QCoreApplication::sendEvent(owner, &message);
    }
    emit buttonClicked(copy.row, copy.column, copy.slot);
}

bool CFileDropListCtrl::viewportEvent(QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        int row = -1, slot = -1;
        if (!HitButton(m->position().toPoint(), row, slot)) row = slot = -1;
        SetHover(row, slot);
        break;
    }
    case QEvent::Leave:
        SetHover(-1, -1);
        break;
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        int row = -1, slot = -1;
        if (m->button() == Qt::LeftButton && HitButton(m->position().toPoint(), row, slot)) {
            m_pressRow = row;
            m_pressSlot = slot;
            m_buttons[size_t(slot)][row].pressed = true;
            viewport()->update();
            // The press stops here, so the tree does not treat it as a click on the row and the
            // selection stays as it was.
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m_pressRow >= 0) {
            // The press is cleared before Click runs, because a handler may delete rows. The entry
            // is looked up again, since the row may have gone since the press.
            const int pressRow = m_pressRow, pressSlot = m_pressSlot;
            m_pressRow = m_pressSlot = -1;
            if (auto it = m_buttons[size_t(pressSlot)].find(pressRow); it != m_buttons[size_t(pressSlot)].end())
                it->second.pressed = false;
            viewport()->update();
            int row = -1, slot = -1;
            // It counts as a click only if the mouse is released over the button it was pressed
            // on; moving away first cancels it.
            if (HitButton(m->position().toPoint(), row, slot) && row == pressRow && slot == pressSlot)
                Click(row, slot);
            return true;
        }
        break;
    }
    case QEvent::ToolTip: {
        auto* h = static_cast<QHelpEvent*>(e);
        int row = -1, slot = -1;
        QString tip;
        // A disabled button is not hit, so the cell's text is shown there instead of the slot's
        // tooltip.
        if (HitButton(h->pos(), row, slot)) tip = m_slots[size_t(slot)].tooltip;
        if (tip.isEmpty()) tip = CellTip(h->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(h->globalPos(), tip, viewport());
        return true;
    }
    default:
        break;
    }
    return QTreeWidget::viewportEvent(e);
}

void CFileDropListCtrl::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
    else
        e->ignore();
}

void CFileDropListCtrl::dragMoveEvent(QDragMoveEvent* e) {
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
    else
        e->ignore();
}

// URLs that are not local files are left out. Type and filter are checked in DropPaths, not while
// dragging.
void CFileDropListCtrl::dropEvent(QDropEvent* e) {
    QStringList paths;
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    DropPaths(paths);
    e->acceptProposedAction();
}

void CFileDropListCtrl::DropPaths(const QStringList& paths) {
    for (QString path : paths) {
        QFileInfo info(path);
        // A link is replaced by its target, so the checks below and the listed path are those of
        // the target.
        if (info.isSymLink()) {
            const QString target = info.symLinkTarget();
            if (!target.isEmpty()) {
                path = target;
                info = QFileInfo(path);
            }
        }
        if (!info.exists()) continue;
        int type = 0;
        if (info.isDir()) {
            if (!(m_flags & kFolders)) continue;
            type = kFolderType;
        } else if (info.isFile()) {
            if (!(m_flags & kFiles)) continue;
            // The filter is one pattern, compared as a whole and without regard to case:
            // "Report.PDF" becomes "*.pdf". Only the last suffix counts, so "a.tar.gz" is "*.gz".
            // Folders are not filtered.
            if ((m_flags & kFilter) &&
                (QStringLiteral("*.") + info.suffix()).toLower() != m_filter.toLower())
                continue;
            type = kFileType;
        } else {
            continue;
        }
        // In callback mode the list adds nothing itself. A callback that returns false ends the
        // whole drop, so the paths after it are not looked at.
        if (m_flags & kCallback) {
            if (m_callback && !m_callback(this, path, &type)) break;
            continue;
        }
        if (!(m_flags & kDuplicates) && !findItems(path, Qt::MatchExactly, 0).isEmpty()) continue;
        auto* item = new QTreeWidgetItem;
        item->setText(0, path);
        // Inserted at the top, so of two dropped paths the second ends up above the first.
        insertTopLevelItem(0, item);
    }
}

// ---- CMPngBtn -------------------------------------------------------------------------------

CMPngBtn::CMPngBtn(QWidget* parent) : QAbstractButton(parent) {
    m_normal = palette().color(QPalette::ButtonText);
    setAttribute(Qt::WA_Hover);
}

// An empty path keeps the picture already there, so one picture can be changed alone; a path that
// cannot be loaded leaves none.
void CMPngBtn::SetImages(const QString& icon, const QString& background, const QString& arrow0, const QString& arrow1) {
    if (!icon.isEmpty()) m_icon = LoadImage(icon);
    if (!background.isEmpty()) m_background = LoadImage(background);
    if (!arrow0.isEmpty()) m_arrow0 = LoadImage(arrow0);
    if (!arrow1.isEmpty()) m_arrow1 = LoadImage(arrow1);
    update();
}

void CMPngBtn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect();
    if (!m_background.isNull()) p.drawImage(r, m_background);
    int x = 5;
    if (!m_icon.isNull()) {
        p.drawImage(QPoint(5, (r.height() - m_icon.height()) / 2), m_icon);
        // 5 pixels on either side of the icon: with a 16-pixel icon the caption starts at 26.
        x = m_icon.width() + 10;
    }
    const QImage& arrow = m_arrowState ? m_arrow1 : m_arrow0;
    if (!arrow.isNull()) p.drawImage(QPoint(r.width() - 5 - arrow.width(), (r.height() - arrow.height()) / 2), arrow);
    QRect textRect(x, 0, r.width() - x, r.height());
    // The grey look comes from this flag, not from isEnabled(). A light caption one pixel down and
    // right under a dark one looks engraved.
    if (m_disabledLook) {
        p.setPen(palette().color(QPalette::Light));
        qzui::DrawCaption(p, textRect.translated(1, 1), Qt::AlignVCenter | Qt::AlignLeft, text());
        p.setPen(palette().color(QPalette::Dark));
    } else if (isDown()) {
        textRect.translate(1, 1);
        p.setPen(m_pressed);
    } else {
        p.setPen(m_hover ? m_hoverColour : m_normal);
    }
    qzui::DrawCaption(p, textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    p.setPen(QPen(QColor(205, 201, 202), 1));
    p.setBrush(Qt::NoBrush);
    // With antialiasing, a 1-pixel pen is sharp only when its line runs through pixel centres,
    // hence the inset of 0.5.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
}

void CMPngBtn::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void CMPngBtn::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

// The second press of a fast pair arrives as a double click; handled as a normal press, both
// clicks count.
void CMPngBtn::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

// ---- CPngRButton ----------------------------------------------------------------------------

CPngRButton::CPngRButton(QWidget* parent) : QAbstractButton(parent) {
    m_textNormal = m_textPressed = palette().color(QPalette::ButtonText);
    setAttribute(Qt::WA_Hover);
}

// The same three paths return at once, so repeated calls neither reload nor repaint, even if a
// file has changed on disk. Unlike in CMPngBtn, an empty path clears its picture.
void CPngRButton::SetImages(const QString& normal, const QString& hover, const QString& pressed) {
    if (normal == m_paths[0] && hover == m_paths[1] && pressed == m_paths[2]) return;
    m_normal = LoadImage(normal);
    m_hoverImage = LoadImage(hover);
    m_pressedImage = LoadImage(pressed);
    m_paths[0] = normal;
    m_paths[1] = hover;
    m_paths[2] = pressed;
    update();
}

// Switching the tooltip off removes only the tip; the text still goes to NameControl.
void CPngRButton::SetToolTipText(const QString& text, bool active) {
    setToolTip(active ? text : QString());
    qzui::NameControl(this, text);
}

void CPngRButton::SetTextColours(QColor normal, QColor hover, QColor pressed) {
    m_textNormal = normal;
    m_textHover = hover;
    m_textPressed = pressed;
    update();
}

// 0 is normal, 1 hover, 2 pressed. The disabled look wins over the rest, and a selected button
// keeps its pressed picture under the mouse.
int CPngRButton::PictureState() const {
    if (m_disabledLook) return 0;
    if (isDown() || m_selected) return 2;
    return m_hover ? 1 : 0;
}

void CPngRButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int state = PictureState();
    const QImage* picture = state == 2 ? &m_pressedImage : state == 1 ? &m_hoverImage : &m_normal;
    if (picture->isNull()) picture = &m_normal;
    const QFontMetrics fm(font());
    const int textWidth = qzui::CaptionWidth(fm, text());
    const int px = m_layout == kTextBefore ? textWidth + 2 : 0;
    // The states share the size of the normal picture, so a hover picture of another size is
    // scaled and the button does not jump. Without a normal picture the widget is filled.
    if (!picture->isNull()) p.drawImage(QRect(QPoint(px, 0), m_normal.size().isEmpty() ? size() : m_normal.size()), *picture);
    if (!text().isEmpty()) {
        QRect textRect = rect();
        if (m_layout == kTextAfter) textRect.setLeft(m_normal.width() + 3);
        // The caption is centred in what lies below m_offset: with height 60 and offset 40, around
        // 50.
        if (m_layout == kTextLowered) textRect.setTop(m_offset);
        const int align = (m_layout == kTextAfter ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter;
        if (m_disabledLook) {
            p.setPen(palette().color(QPalette::Light));
            qzui::DrawCaption(p, textRect.translated(1, 1), align, text());
            p.setPen(palette().color(QPalette::Dark));
        } else {
            p.setPen(state == 2 ? m_textPressed : state == 1 ? m_textHover : m_textNormal);
        }
        qzui::DrawCaption(p, textRect, align, text());
    }
    // Drawn last, so the frame lies over picture and caption.
    if (m_hoverFrame && m_hover) {
        p.setPen(QPen(QColor(51, 115, 159), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 1.5, 1.5);
    }
}

void CPngRButton::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void CPngRButton::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}
