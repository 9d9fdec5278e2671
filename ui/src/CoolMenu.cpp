// Owner-drawn pop-up menus: measuring, painting and the flat frame, through a proxy style that
// prepared menus use.
#include "qzui/CoolMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include "CoolUtil.h"
#include "qzui/Caption.h"
#include "qzui/CoolInterface.h"
#include "qzui/SkinEngine.h"

using namespace qzui::cool;

namespace {

const char kCommandProperty[] = "qzCoolCommand";
const char kHandleProperty[] = "qzCoolMenuHandle";
const char kKeyProperty[] = "qzCoolItemKey";
const char kOwnerDrawProperty[] = "qzCoolOwnerDraw";


// What the system adds to the measured width of an owner-drawn menu item.
constexpr int kCheckMarkExtra = 12;
quint32 g_nextHandle = 1;

}  // namespace

QPoint CCoolMenu::m_ptEdge;
int CCoolMenu::m_nEdgeLength = 0;

unsigned CoolActionCommand(const QAction* action) {
    return action ? action->property(kCommandProperty).toUInt() : 0;
}

void SetCoolActionCommand(QAction* action, unsigned id) {
    if (action) action->setProperty(kCommandProperty, id);
}

// Routes the metrics and the painting of prepared menus to the cool menu.
class CCoolMenuStyle : public QProxyStyle {
public:
    explicit CCoolMenuStyle(CCoolMenu* owner) : m_owner(owner) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (m_owner->m_bHookInstalled) {
            switch (metric) {
                case PM_MenuPanelWidth: return 1;
                case PM_MenuHMargin:
                case PM_MenuVMargin:
                case PM_MenuDesktopFrameWidth: return 0;
                default: break;
            }
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // Greyed items can be selected from the keyboard, as in the system's menus.
        if (hint == SH_Menu_AllowActiveAndDisabled) return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type == CT_MenuItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                // Qt adds the width of the text after a tab to the whole column itself.
                const QString text = item->text.section(u'\t', 0, 0);
                QSize size = m_owner->MeasureItem(text, item->menuItemType == QStyleOptionMenuItem::Separator);
                // The system widens every owner-drawn item by its check-mark width less one.
                size.rwidth() += kCheckMarkExtra;
                return size;
            }
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_MenuItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                m_owner->DrawItem(painter, *item, qobject_cast<const QMenu*>(widget));
                return;
            }
        }
        if (element == CE_MenuEmptyArea) {
            painter->fillRect(option->rect, ToQColor(CCoolInterface::GetInstance()->m_crBackNormal));
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelMenu) {
            painter->fillRect(option->rect, ToQColor(CCoolInterface::GetInstance()->m_crBackNormal));
            return;
        }
        if (element == PE_FrameMenu && m_owner->m_bHookInstalled) {
            m_owner->DrawFrame(painter, option->rect, widget);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    CCoolMenu* m_owner;
};

CCoolMenu::CCoolMenu() : m_pStyle(new CCoolMenuStyle(this)) {}

CCoolMenu::~CCoolMenu() {
    // Menus that outlive this object go back to the application's style.
    for (const QPointer<QMenu>& menu : std::as_const(m_lstMenus))
        if (menu && menu->style() == m_pStyle) menu->setStyle(nullptr);
    delete m_pStyle;
}

CCoolMenu* CCoolMenu::GetInstance() { return Instance<CCoolMenu>::Get(); }

void CCoolMenu::ReleaseInstance() { Instance<CCoolMenu>::Release(); }

void CCoolMenu::InstallMenuHook() {
    // Every platform this runs on can draw its own menu frames.
    m_bHookSupported = true;
    m_bHookInstalled = true;
}

void CCoolMenu::Release() {
    m_bmWatermark = QPixmap();
    m_bHookInstalled = false;
}

void CCoolMenu::SetWatermark(const QPixmap& bitmap) { m_bmWatermark = bitmap; }

void CCoolMenu::SetMenuEdge(int x, int y, int length) {
    m_ptEdge = QPoint(x, y);
    m_nEdgeLength = length;
}

quint32 CCoolMenu::MenuHandle(QMenu* menu) {
    QVariant handle = menu->property(kHandleProperty);
    if (!handle.isValid()) {
        handle = g_nextHandle++;
        menu->setProperty(kHandleProperty, handle);
    }
    return handle.toUInt();
}

quint32 CCoolMenu::ItemKey(const QAction* action) { return action ? action->property(kKeyProperty).toUInt() : 0; }

bool CCoolMenu::IsPrepared(const QMenu* menu) const { return menu && menu->style() == m_pStyle; }

bool CCoolMenu::PrepareMenu(QMenu* menu, bool bChild) {
    if (!m_bHookSupported || !menu) return false;
    const quint32 handle = MenuHandle(menu);
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        if (action->isSeparator() || action->property(kOwnerDrawProperty).toBool()) {
            action->setProperty(kOwnerDrawProperty, true);
            continue;
        }
        // An item that opens a sub-menu is known by the sub-menu's handle, as a command by its id.
        const quint32 id = action->menu() ? MenuHandle(action->menu()) : CoolActionCommand(action);
        const quint32 key = quint32(handle << 16) | (id & 0xFFFF);
        action->setProperty(kKeyProperty, key);
        m_mapItemText.insert(key, action->text());
        if (bChild) action->setProperty(kOwnerDrawProperty, true);
        if (QMenu* sub = action->menu()) PrepareMenu(sub, true);
    }
    if (bChild && menu->style() != m_pStyle) {
        menu->setStyle(m_pStyle);
        menu->installEventFilter(this);
        // Items added later are prepared when the menu opens, as every pop-up is.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { PrepareMenu(menu, true); });
        m_lstMenus.removeAll(nullptr);
        m_lstMenus.append(menu);
    }
    return true;
}

bool CCoolMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && m_bHookInstalled) {
        if (auto* menu = qobject_cast<QMenu*>(watched); menu && menu->isWindow()) {
            // A menu that does not open at the edge of the button above it moves one pixel right.
            if (menu->pos() != m_ptEdge) menu->move(menu->pos() + QPoint(1, 0));
        }
    }
    return QObject::eventFilter(watched, event);
}

QSize CCoolMenu::MeasureItem(const QString& text, bool bSeparator) const {
    const int extra = m_bHookInstalled ? 0 : 1;
    if (bSeparator) return QSize(16, 2 + extra);
    QString plain = qzui::CaptionText(text);
    plain.replace(u'\t', u' ');
    const QFontMetrics metrics(CCoolInterface::GetInstance()->m_fntNormal);
    return QSize(metrics.horizontalAdvance(plain) + 32, 23 + extra);
}

void CCoolMenu::DrawItem(QPainter* painter, const QStyleOptionMenuItem& option, const QMenu* menu) const {
    CCoolInterface* ci = CCoolInterface::GetInstance();
    const QAction* action = menu ? menu->actionAt(option.rect.center()) : nullptr;
    const QString* stored = nullptr;
    const auto it = m_mapItemText.constFind(ItemKey(action));
    if (action && !action->isSeparator() && ItemKey(action) != 0 && it != m_mapItemText.constEnd()) stored = &it.value();

    const bool selected = option.state & QStyle::State_Selected;
    const bool greyed = !(option.state & QStyle::State_Enabled);
    const bool checked = option.checked;
    const bool isDefault = action && menu->defaultAction() == action;
    bool keyboard = false;
    if (menu) keyboard = !option.rect.contains(menu->mapFromGlobal(QCursor::pos()));

    const int w = option.rect.width();
    // The correction of the selection frames: 0 with the flat frame (menus here have no print
    // pass of their own), 1 without it.
    const int a = m_bHookInstalled ? 0 : 1;
    const int h = option.rect.height();
    if (w <= 0 || h <= 0) return;

    QImage* buffer = ci->BufferDC(QSize(w, h));
    QPainter dc(buffer);
    dc.setClipRect(0, 0, w, h);
    const QRect item(0, 0, w, h);

    // Background.
    const int frame = m_bHookInstalled ? 1 : 0;
    if (!m_bmWatermark.isNull()) {
        CCoolInterface::TileBitmap(&dc, item, m_bmWatermark, option.rect.left() - frame, option.rect.top() - frame);
    } else {
        dc.fillRect(QRect(0, 0, 24, h), ToQColor(ci->m_crMargin));
        dc.fillRect(QRect(24, 0, w - 24, h), ToQColor(ci->m_crBackNormal));
    }

    if (!stored) {
        dc.fillRect(QRect(32, 1, w - 32, 1), ToQColor(ci->m_crDisabled));
    } else {
        if (selected) {
            const QPixmap hover = CSkin::GetInstance()->GetWatermark(QStringLiteral("CCoolMenu.Hover"));
            if (!hover.isNull()) {
                if (!greyed || keyboard) CCoolInterface::TileBitmap(&dc, item, hover, 0, 0);
            } else if (!greyed || keyboard) {
                dc.setPen(ToQColor(ci->m_crBorder));
                dc.setBrush(Qt::NoBrush);
                dc.drawRect(QRect(1, 1, w - 2, h - a - 1).adjusted(0, 0, -1, -1));
                dc.fillRect(QRect(2, 2, w - 4, h - a - 3), ToQColor(greyed ? ci->m_crBackNormal : ci->m_crBackSel));
            }
        }
        if (checked) {
            dc.setPen(ToQColor(ci->m_crBorder));
            dc.setBrush(Qt::NoBrush);
            dc.drawRect(QRect(2, 2, 20, h - a - 3).adjusted(0, 0, -1, -1));
            dc.fillRect(QRect(3, 3, 18, h - a - 5),
                        ToQColor(selected && !greyed ? ci->m_crBackCheckSel : ci->m_crBackCheck));
        }

        int image = ci->FindImage(CoolActionCommand(action), QZ_IMAGES_16);
        if (image < 0 && checked) image = ci->FindImage(QZ_ID_CHECKMARK, QZ_IMAGES_16);
        if (image >= 0) {
            if (greyed) {
                ci->DrawImageEx(dc, image, QPoint(4, 4), QSize(), QZ_CLR_NONE, ci->m_crDisabled, QZ_ILD_BLEND50,
                                QZ_IMAGES_16);
            } else if (checked) {
                ci->DrawImage(dc, image, QPoint(4, 4), QZ_ILD_NORMAL, QZ_IMAGES_16);
            } else if (selected) {
                ci->DrawImageEx(dc, image, QPoint(5, 5), QSize(), QZ_CLR_NONE, ci->m_crShadow, QZ_ILD_MASK,
                                QZ_IMAGES_16);
                ci->DrawImage(dc, image, QPoint(3, 3), QZ_ILD_NORMAL, QZ_IMAGES_16);
            } else {
                ci->DrawImage(dc, image, QPoint(4, 4), QZ_ILD_NORMAL, QZ_IMAGES_16);
            }
        }

        dc.setFont(isDefault && !greyed ? ci->m_fntBold : ci->m_fntNormal);
        dc.setPen(ToQColor(greyed ? ci->m_crDisabled : selected ? ci->m_crCmdTextSel : ci->m_crCmdText));
        dc.setBackgroundMode(Qt::TransparentMode);
        QRect text(32, 0, (w - 2) - 32, h);
        const int flags = Qt::TextSingleLine | Qt::AlignVCenter | Qt::TextShowMnemonic;
        const qsizetype tab = stored->indexOf(u'\t');
        if (tab >= 0) {
            text.setRight(text.right() - 8);
            dc.drawText(text, flags | Qt::AlignLeft, stored->left(tab));
            dc.drawText(text, flags | Qt::AlignRight, stored->mid(tab + 1));
        } else {
            dc.drawText(text, flags | Qt::AlignLeft, *stored);
        }
    }
    dc.end();
    painter->drawImage(option.rect.topLeft(), *buffer, QRect(0, 0, w, h));
}

void CCoolMenu::DrawFrame(QPainter* painter, const QRect& rect, const QWidget* menu) const {
    CCoolInterface* ci = CCoolInterface::GetInstance();
    painter->save();
    painter->setPen(ToQColor(ci->m_crDisabled));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
    if (menu && menu->isWindow() && menu->pos() == m_ptEdge) {
        // The menu opens under its button: no line between the two.
        const int length = qMin(rect.width(), m_nEdgeLength) - 2;
        if (length > 0) painter->fillRect(QRect(rect.left() + 1, rect.top(), length, 1), ToQColor(ci->m_crBackNormal));
    }
    painter->restore();
}
