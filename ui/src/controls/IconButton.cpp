// The flat icon button in the menus' colour scheme.
#include "qzui/controls/IconButton.h"

#include <QEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

#include "qzui/Caption.h"
#include "qzui/CoolInterface.h"
#include "qzui/WndMsg.h"

namespace {

// Paints a flat button with an optional 16 pixel icon and a caption, in the colours and font of
// CCoolInterface. The mouse handlers keep the hover state and ask for repaints, while the pressed
// state comes from QAbstractButton. paintEvent works from the outside in: it picks frame and
// background from the state, draws the icon, then sets the caption in the space that is left.
// SetIcon keeps one picture in m_icons, and paintEvent derives the disabled and shadow versions
// from it.
constexpr int kIcon = 16;

QColor C(COLORREF c) { return QZColorToQColor(c); }

// The icon's shape in one colour.
QImage Shape(const QImage& icon, COLORREF colour) {
    QImage out = icon.convertToFormat(QImage::Format_ARGB32);
    const QColor c = C(colour);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        // Colour is replaced but alpha kept, so transparent parts stay transparent and soft edges
        // stay soft.
        for (int x = 0; x < out.width(); ++x) row[x] = qRgba(c.red(), c.green(), c.blue(), qAlpha(row[x]));
    }
    return out;
}

// Every channel halfway to the colour; alpha kept.
QImage Blend50(const QImage& icon, COLORREF colour) {
    // Integer halves: a channel of 100 blended with 200 gives 150.
    QImage out = icon.convertToFormat(QImage::Format_ARGB32);
    const QColor c = C(colour);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            row[x] = qRgba((qRed(row[x]) + c.red()) / 2, (qGreen(row[x]) + c.green()) / 2,
                           (qBlue(row[x]) + c.blue()) / 2, qAlpha(row[x]));
    }
    return out;
}

}  // namespace

CIconButton::CIconButton(QWidget* parent) : QAbstractButton(parent) {
    setMouseTracking(true);
    qzui::SendCommandOnClick(this);
}

CIconButton::~CIconButton() = default;

bool CIconButton::Create(const QString& caption, uint32_t style, const QRect& rect, QWidget* parent, int id) {
    setText(caption);
    return qzui::CreateChild(this, parent, rect, id, style);
}

void CIconButton::SetIcon(const QIcon& icon) {
    // A null icon leaves the present one in place, so this call cannot remove an icon.
    if (icon.isNull()) return;
    m_icons.clear();
    // QIcon::pixmap may return a picture smaller than asked for, so it is scaled to the exact size
    // the layout in paintEvent counts on.
    m_icons.push_back(icon.pixmap(kIcon, kIcon).toImage().scaled(kIcon, kIcon, Qt::IgnoreAspectRatio,
                                                                  Qt::SmoothTransformation));
    update();
}

void CIconButton::SetCoolIcon(unsigned id) {
    SetIcon(CCoolInterface::GetInstance()->LoadSkinIcon(id, QZ_IMAGES_16));
    update();
}

void CIconButton::SetText(const QString& text) {
    if (text == this->text()) return;
    setText(text);
    update();
}

void CIconButton::SetLeftAlin(bool left) {
    m_bLeftAlign = left;
    update();
}

void CIconButton::SetHandCursor(bool hand) {
    m_bHandCursor = hand;
    ApplyCursor();
}

void CIconButton::ApplyCursor() {
    if (m_bHandCursor && isEnabled()) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
}

void CIconButton::changeEvent(QEvent* e) {
    // The hand is shown only on an enabled button, so the cursor has to be chosen again when that
    // state changes.
    if (e->type() == QEvent::EnabledChange) ApplyCursor();
    QAbstractButton::changeEvent(e);
}

QSize CIconButton::sizeHint() const {
    const QFontMetrics m(CCoolInterface::GetInstance()->m_fntNormal);
    const int textWidth = text().isEmpty() ? 0 : qzui::CaptionWidth(m, text()) + 8;
    // With an icon, a caption 40 wide gives 24 + 48 = 72. The height is at least 22: a font 14
    // high stays at 22, one 18 high gives 24.
    return QSize((m_icons.empty() ? 4 : 24) + textWidth, std::max(22, m.height() + 6));
}

void CIconButton::mouseMoveEvent(QMouseEvent* e) {
    if (rect().contains(e->position().toPoint())) {
        m_bHover = true;
        // m_bTracking limits the repaint to the first move inside; without it each mouse move
        // would redraw the button.
        if (!m_bTracking) {
            m_bTracking = true;
            update();
        }
    }
    QAbstractButton::mouseMoveEvent(e);
}

void CIconButton::enterEvent(QEnterEvent* e) {
    m_bHover = true;
    m_bTracking = true;
    update();
    QAbstractButton::enterEvent(e);
}

void CIconButton::leaveEvent(QEvent* e) {
    m_bHover = false;
    m_bTracking = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void CIconButton::paintEvent(QPaintEvent*) {
    CCoolInterface* cool = CCoolInterface::GetInstance();
    QPainter p(this);
    QRect item = rect();
    const bool hasIcon = m_icons.size() == 1;
    const QString caption = text();
    // Without a caption the icon is centred: in a button 24 wide it starts at 12 - 8 = 4. With one
    // it keeps 3 pixels from the left edge.
    const int x = caption.isEmpty() ? item.left() + item.width() / 2 - kIcon / 2 : item.left() + 3;
    const int y = item.top() + item.height() / 2 - kIcon / 2;

    COLORREF frame, back;
    const bool pressed = isDown();
    // Disabled is tested first because the hover flag can still be set when the button is disabled
    // under the mouse.
    if (!isEnabled()) {
        frame = cool->m_crShadow;
        back = cool->m_crMidtone;
    } else if (m_bHover) {
        frame = cool->m_crBorder;
        back = pressed ? cool->m_crBackCheckSel : cool->m_crBackSel;
    } else {
        frame = hasFocus() ? cool->m_crBorder : cool->m_crShadow;
        back = cool->m_crBackNormal;
    }
    p.setPen(C(frame));
    // An outline drawn with a one pixel pen reaches one pixel beyond the rectangle's width and
    // height, so both are cut by one to keep it inside the widget.
    p.drawRect(item.adjusted(0, 0, -1, -1));
    item.adjust(1, 1, -1, -1);
    p.fillRect(item, C(back));

    if (hasIcon) {
        const QImage& icon = m_icons.front();
        if (!isEnabled()) {
            p.drawImage(x, y, Blend50(icon, cool->m_crDisabled));
        } else if (m_bHover && !pressed) {
            // The shadow goes one pixel down and right and the icon one up and left, so the icon
            // seems raised; pressing puts it back flat. The shadow must be drawn first to lie
            // beneath.
            p.drawImage(x + 1, y + 1, Shape(icon, cool->m_crShadow));
            p.drawImage(x - 1, y - 1, icon);
        } else {
            p.drawImage(x, y, icon);
        }
    }

    if (!caption.isEmpty()) {
        QRect textRect = item;
        // The icon covers 3 to 18 and the inner rectangle starts at 1, so the caption area begins
        // at 22.
        if (hasIcon) textRect.setLeft(textRect.left() + 21);
        p.setFont(cool->m_fntNormal);
        const QFontMetrics m(cool->m_fntNormal);
        const int width = qzui::CaptionWidth(m, caption);
        const int tx = m_bLeftAlign ? textRect.left() + 2 : textRect.left() + (textRect.width() - width) / 2;
        const int ty = textRect.top() + textRect.height() / 2 - m.height() / 2;
        // A centred caption wider than its area gets a negative offset and would run over the
        // icon; the clip cuts it at both ends.
        p.setClipRect(textRect);
        p.setPen(C(isEnabled() ? cool->m_crCmdText : cool->m_crDisabled));
        qzui::DrawCaption(p, QRect(tx, ty, width, m.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
        p.setClipping(false);
    }
}
