// The owner-drawn pop-up menu.
#include "qzui/controls/CustomMenu.h"

#include <QAction>
#include <QFontMetrics>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include "qzui/Caption.h"
#include "qzui/QZSkin.h"
#include "qzui/XPDrawing.h"

using qz::Drawing::XPCDC;

namespace {
// Gives pop-up menus a skinned look through a proxy style that turns Qt's size and paint requests
// for menu items into the records CCustomMenu measures and draws. Attach puts the style on the
// object's own menu or on one passed in, and ChangeMenuItem copies a menu's actions into a slot
// table that ties command numbers to pictures. When an item is painted, the style finds its
// command number and DrawItem looks up the picture in that table. The style belongs to the menu
// object, so menus still using it are set back when the object goes.
constexpr int kCheckMarkWidth = 14;
}

// Routes the measuring and drawing of a menu's items to the menu object.
class CCustomMenuStyle : public QProxyStyle {
public:
    explicit CCustomMenuStyle(CCustomMenu* owner) : m_owner(owner) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type != CT_MenuItem || !item) return QProxyStyle::sizeFromContents(type, option, size, widget);
        QZMeasureItemStruct m;
        // Measuring only has to tell separators (0) from other items, so -1 stands for a real item
        // here; the command number is looked up when drawing.
        m.itemID = item->menuItemType == QStyleOptionMenuItem::Separator ? 0 : -1;
        m.itemData = &item->text;
        m_owner->MeasureItem(&m);
        // As the system's menus do, a check mark's width is added to the measured width.
        return QSize(m.itemWidth + kCheckMarkWidth, m.itemHeight);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item) return QProxyStyle::drawControl(element, option, painter, widget);
        QZDrawItemStruct d;
        d.itemID = CommandOf(item, widget);
        d.itemState = (item->state & State_Selected) ? ODS_SELECTED : 0;
        if (!(item->state & State_Enabled)) d.itemState |= ODS_DISABLED | ODS_GRAYED;
        d.hDC = painter;
        d.rcItem = item->rect;
        d.itemData = &item->text;
        m_owner->DrawItem(&d);
    }

private:
    static int CommandOf(const QStyleOptionMenuItem* item, const QWidget* widget) {
        // 0 marks a separator, and DrawItem draws an item with this number as one, so an action's
        // command number must not be 0. An action without data gets -1.
        if (item->menuItemType == QStyleOptionMenuItem::Separator) return 0;
        const auto* menu = qobject_cast<const QMenu*>(widget);
        // The style option carries no action, so the action is found through the middle of the
        // item's rectangle; if the widget is not a QMenu the answer is -1.
        const QAction* action = menu ? menu->actionAt(item->rect.center()) : nullptr;
        return action && action->data().isValid() ? action->data().toInt() : -1;
    }

    CCustomMenu* m_owner;
};

CCustomMenu::CCustomMenu() : m_pStyle(std::make_unique<CCustomMenuStyle>(this)) {}

CCustomMenu::~CCustomMenu() {
    for (stMenuItem& slot : m_arItems) slot.strText.clear();
    // The object's own menu goes first, while its style still exists; its QPointer in m_attached
    // then reads null and the loop passes over it.
    m_hMenu.reset();
    // Menus of others that outlive the object go back to the application style.
    for (const QPointer<QMenu>& menu : m_attached)
        if (menu && menu->style() == m_pStyle.get()) menu->setStyle(nullptr);
}

bool CCustomMenu::CreatePopupMenu() {
    if (m_hMenu) return false;
    m_hMenu = std::make_unique<QMenu>();
    Attach(m_hMenu.get());
    return true;
}

bool CCustomMenu::DestroyMenu() {
    if (!m_hMenu) return false;
    m_hMenu.reset();
    return true;
}

void CCustomMenu::Attach(QMenu* menu) {
    // The style is the object's; a menu it outlives falls back to the application style.
    if (!menu || menu->style() == m_pStyle.get()) return;
    menu->setStyle(m_pStyle.get());
    // QPointers of deleted menus have turned null by now; dropping them here keeps the list from
    // growing with each new menu.
    m_attached.removeAll(nullptr);
    m_attached.append(menu);
}

// Rebuilds the slot table by position with each picture index back at -1, so SetItemImageIndex has
// to be called after this, not before. A null menu leaves the table as it was.
int CCustomMenu::ChangeMenuItem(QMenu* menu) {
    if (!menu) return 1;
    const QList<QAction*> actions = menu->actions();
    m_arItems.resize(size_t(actions.size()));
    for (qsizetype p = 0; p < actions.size(); ++p) {
        stMenuItem& slot = m_arItems[size_t(p)];
        const QAction* a = actions[p];
        slot.strText = a->text();
        slot.nID = a->isSeparator() ? 0 : a->data().toInt();
        slot.nImage = -1;
    }
    Attach(menu);
    return 1;
}

void CCustomMenu::SetItemImageIndex(int position, int image) {
    if (position >= 0 && size_t(position) < m_arItems.size()) m_arItems[size_t(position)].nImage = image;
}

void CCustomMenu::AddItemBitmap(const QImage& bitmap, COLORREF mask) {
    if (!m_pImageList) return;
    QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
    // QColor::rgb() gives an opaque value, so the pixels are made opaque for the comparison and
    // match whatever their own alpha is.
    const QRgb key = QZColorToQColor(mask).rgb();
    if (mask != QZ_CLR_NONE)
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((row[x] | 0xFF000000u) == key) row[x] = 0;
        }
    m_pImageList->append(QPixmap::fromImage(image));
}

void CCustomMenu::AddIcon(const QIcon& icon) {
    if (m_pImageList) m_pImageList->append(icon.pixmap(16, 16));
}

void CCustomMenu::MeasureItem(QZMeasureItemStruct* item) {
    if (!item || item->CtlType != ODT_MENU) return;
    const std::shared_ptr<QFont> bold = CQZSkin::GetInstance()->GetLangFontInfo(2, 1);
    const QFontMetrics metrics(bold ? *bold : QFont());
    const QString text = item->itemData ? *item->itemData : QString();
    item->itemWidth = m_nAddWidth + qzui::CaptionWidth(metrics, text);
    item->itemHeight = metrics.height() + 6;
    if (item->itemID == 0) item->itemHeight = 1;
}

void CCustomMenu::DrawItem(QZDrawItemStruct* item) {
    if (!item || item->CtlType != ODT_MENU || !item->itemData || !item->hDC) return;
    QPainter* dc = item->hDC;
    int image = -1;
    if (m_hMenu) {
        // The menu's actions may have changed in number since the table was filled, so the scan
        // stops at the shorter of the two. If a number occurs twice, the last slot wins.
        const qsizetype n = std::min<qsizetype>(m_hMenu->actions().size(), qsizetype(m_arItems.size()));
        for (qsizetype i = 0; i < n; ++i)
            if (m_arItems[size_t(i)].nID == item->itemID) image = m_arItems[size_t(i)].nImage;
    }
    dc->save();
    dc->setBackgroundMode(Qt::TransparentMode);
    if (const std::shared_ptr<QFont> font = CQZSkin::GetInstance()->GetLangFontInfo(1, 1)) dc->setFont(*font);
    const int state = (item->itemState & ODS_DISABLED) ? -1 : int(item->itemState);
    if (item->itemID == 0) {
        DrawSeparater(dc, item->rcItem);
    } else {
        DrawComMenu(dc, item->rcItem, state);
        DrawItemText(dc, *item->itemData, item->rcItem, state);
        if (image != -1) DrawMenuIcon(dc, item->rcItem, image);
    }
    dc->restore();
}

void CCustomMenu::DrawSeparater(QPainter* dc, const QRect& rect) {
    if (!dc) return;
    const CQZSkin* skin = CQZSkin::GetInstance();
    XPCDC::DrawFrame(dc, QRect(rect.left(), rect.top(), 25, rect.height()), skin->m_clrMenuLeft);
    XPCDC::DrawFrame(dc, rect.left() + 27, rect.top(), rect.left() + rect.width() - 2, rect.top() + rect.height(),
                     skin->m_clrMenuSeparator);
}

void CCustomMenu::DrawComMenu(QPainter* dc, const QRect& rect, int state) {
    const CQZSkin* skin = CQZSkin::GetInstance();
    // As an unsigned number -1 has every bit set, ODS_SELECTED among them, so a disabled item must
    // be ruled out first; it keeps the plain background even when selected.
    if (state != -1 && (unsigned(state) & ODS_SELECTED)) {
        XPCDC::FillRgn(dc, QRegion(rect), skin->m_clrMenuSelected);
        return;
    }
    XPCDC::FillRgn(dc, QRegion(rect.left(), rect.top(), 25, rect.height()), skin->m_clrMenuLeft);
    XPCDC::FillRgn(dc, QRegion(rect.left() + 25, rect.top(), rect.width() - 25, rect.height()), skin->m_clrMenuRight);
}

void CCustomMenu::DrawItemText(QPainter* dc, const QString& text, QRect rect, int state) {
    rect.setLeft(rect.left() + 35);
    dc->setPen(state == -1 ? QColor(128, 128, 128) : QColor(0, 0, 0));
    qzui::DrawCaption(*dc, rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void CCustomMenu::DrawMenuIcon(QPainter* dc, const QRect& rect, int image) {
    if (!m_pImageList || image < 0 || image >= m_pImageList->size()) return;
    // A picture 16 pixels wide covers offsets 5 to 20 and so stays inside the 25 pixel strip at
    // the left.
    dc->drawPixmap(rect.left() + 5, rect.top() + 4, (*m_pImageList)[image]);
}
