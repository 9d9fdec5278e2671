// The transparent bitmap button.
#include "qzui/controls/TranBtn.h"

#include <QPainter>

#include "qzui/WndMsg.h"
#include "qzui/XPImage.h"

using qz::Drawing::XPImage;

CTranBtn::CTranBtn(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    qzui::SendCommandOnClick(this);
}

CTranBtn::~CTranBtn() = default;

bool CTranBtn::Create(const QString& caption, uint32_t style, const QRect& rect, QWidget* parent, int id) {
    setText(caption);
    return qzui::CreateChild(this, parent, rect, id, style);
}

void CTranBtn::Load(BitmapSet& set, const QString& normal, const QString& hover, const QString& pressed,
                    COLORREF transparent) {
    const QString paths[3] = {normal, hover, pressed};
    for (int i = 0; i < 3; ++i) {
        set.paths[i] = paths[i];
        const QImage image = XPImage::FromFile(paths[i]);
        set.images[i] = image.isNull() ? QImage() : XPImage::MaskedCopy(image, transparent);
    }
}

uint32_t CTranBtn::SetBitmaps(const QString& normal, const QString& hover, const QString& pressed,
                              COLORREF transparent) {
    Load(m_first, normal, hover, pressed, transparent);
    update();
    return 0;
}

uint32_t CTranBtn::SetSecondBitmaps(const QString& normal, const QString& hover, const QString& pressed,
                                    COLORREF transparent) {
    Load(m_second, normal, hover, pressed, transparent);
    m_bSecondSet = true;
    update();
    return 0;
}

void CTranBtn::SetTextFont(std::shared_ptr<QFont> font) { m_pTextFont = std::move(font); }

void CTranBtn::SetTooltipText(const QString& text, int activate) {
    if (text.isNull()) return;
    m_strTooltip = text;
    setToolTip(activate ? m_strTooltip : QString());
}

void CTranBtn::SetNoFrameState(int state) { m_nNoFrameState = state; }

void CTranBtn::enterEvent(QEnterEvent* e) {
    m_bHover = true;
    update();
    QPushButton::enterEvent(e);
}

void CTranBtn::leaveEvent(QEvent* e) {
    m_bHover = false;
    update();
    QPushButton::leaveEvent(e);
}

const QImage* CTranBtn::StateImage(const BitmapSet& set) const {
    // The pressed picture, else the hover picture, each falling back to the normal one.
    const QImage* normal = &set.images[0];
    if (isDown()) return set.images[2].isNull() ? normal : &set.images[2];
    if (m_bHover) return set.images[1].isNull() ? normal : &set.images[1];
    return normal;
}

void CTranBtn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect item = rect();
    QRect textRect = item;
    const bool pressed = isDown();
    const QString caption = text();

    // First set: left of the text (3 pixels in) with text, centred without; centred vertically.
    const QImage* first = StateImage(m_first);
    if (first && !first->isNull()) {
        const bool withText = !caption.isEmpty() || m_bSecondSet;
        QPoint at(withText ? item.left() + 3 : item.left() + (item.width() - first->width()) / 2,
                  item.top() + (item.height() - first->height()) / 2);
        textRect.setLeft(textRect.left() + first->width() + (withText ? 3 : 0));
        if (pressed) at += QPoint(1, 1);
        p.drawImage(at, *first);
    }

    if (m_bSecondSet) {
        // The second set takes the text area, centred in it.
        const QImage* second = StateImage(m_second);
        if (second && !second->isNull()) {
            QPoint at(textRect.left() + (textRect.width() - second->width()) / 2,
                      textRect.top() + (textRect.height() - second->height()) / 2);
            if (pressed) at += QPoint(1, 1);
            p.drawImage(at, *second);
        }
    } else if (!caption.isEmpty()) {
        const QFont font = m_pTextFont ? *m_pTextFont : this->font();
        const QFontMetrics metrics(font);
        QRect r = textRect.adjusted(1, 0, 0, 0);
        r.setTop(r.top() + r.height() / 2 - metrics.height() / 2);
        if (pressed) r.translate(1, 1);
        p.setFont(font);
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, caption);
    }

    if (m_bHover && m_nNoFrameState == 0) {
        // A 3-D border: light top-left and dark bottom-right, the other way round while pressed.
        const QColor light = palette().color(QPalette::Light), dark = palette().color(QPalette::Dark);
        const QColor topLeft = pressed ? dark : light, bottomRight = pressed ? light : dark;
        p.fillRect(QRect(item.left(), item.top(), item.width(), 1), topLeft);
        p.fillRect(QRect(item.left(), item.top(), 1, item.height()), topLeft);
        p.fillRect(QRect(item.left(), item.bottom(), item.width(), 1), bottomRight);
        p.fillRect(QRect(item.right(), item.top(), 1, item.height()), bottomRight);
    }
}
