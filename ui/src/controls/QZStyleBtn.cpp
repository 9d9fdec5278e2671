// The rounded style button with an optional right part.
#include "qzui/controls/QZStyleBtn.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "qzui/Caption.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/XPDrawing.h"
#include "qzui/XPImage.h"

using qz::Drawing::XPCDC;
using qz::Drawing::XPImage;

namespace {

// Draws a rounded button with a gradient face and an optional picture part at its right end. The
// mouse handlers maintain m_bHover, m_bPressed and m_nMousePos; Classify sets the last to 1 over
// the main part, 2 over the right part and 0 outside. paintEvent turns these and the enabled state
// into the face, picture, caption and frame. The width taken from the right picture by
// SetRightDownImagePath divides the two parts, for hit testing as well as for painting.
COLORREF FromQColor(const QColor& c) { return QZ_RGB(c.red(), c.green(), c.blue()); }
// QZ_CLR_NONE marks a colour the skin leaves unset.
COLORREF SkinColour(COLORREF c, COLORREF fallback) { return c == QZ_CLR_NONE ? fallback : c; }
constexpr COLORREF kBmpTransparent = QZ_RGB(192, 192, 192);

}  // namespace

CQZStyleBtn::CQZStyleBtn(QWidget* parent) : QAbstractButton(parent) {
    const COLORREF text = FromQColor(QApplication::palette().color(QPalette::ButtonText));
    m_clrTextNormal = m_clrTextHover = m_clrTextPressed = text;
    // The skin's colours are copied here once; a later change of the skin's fields does not reach
    // m_clrFrame or m_clrDark.
    CQZSkin* skin = CQZSkin::GetInstance();
    m_clrFrame = SkinColour(skin->m_clrBtnFrame, QZ_RGB(128, 128, 128));
    m_clrDisabledFrame = QZ_RGB(192, 192, 192);
    m_clrDisabledFace = QZ_RGB(255, 255, 255);
    m_clrLight = QZ_RGB(255, 255, 255);
    m_clrDark = SkinColour(skin->m_clrMainDlgBk, QZ_RGB(220, 230, 240));
    // Delivers move events with no button held; without it m_nMousePos would not follow the mouse
    // from one part to the other.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    qzui::SendCommandOnClick(this);
}

CQZStyleBtn::~CQZStyleBtn() { ReleaseImages(); }

bool CQZStyleBtn::Create(const QString& caption, uint32_t style, const QRect& rect, QWidget* parent, int id) {
    setText(caption);
    return qzui::CreateChild(this, parent, rect, id, style);
}

// Returns whether the button was disabled before the call, as the Win32 function of this name
// does, so the old state must be read before it is changed.
bool CQZStyleBtn::EnableWindow(bool enable) {
    const bool wasDisabled = !isEnabled();
    EnableBtnWindow(enable);
    return wasDisabled;
}

void CQZStyleBtn::EnableBtnWindow(bool enable) {
    m_bDisabled = !enable;
    setEnabled(enable);
    update();
}

void CQZStyleBtn::SetBtnBkColor(COLORREF light, COLORREF dark, COLORREF frame) {
    // Zero keeps the colour already held, so one colour can be changed alone.
    if (light) m_clrLight = light;
    if (dark) m_clrDark = dark;
    if (frame) m_clrFrame = frame;
    update();
}

void CQZStyleBtn::SetBtnTextColor(COLORREF normal, COLORREF hover, COLORREF pressed) {
    if (normal) m_clrTextNormal = normal;
    if (hover) m_clrTextHover = hover;
    if (pressed) m_clrTextPressed = pressed;
    update();
}

// State 1 is hover and 2 is pressed; other values give the normal colour.
COLORREF CQZStyleBtn::GetTextColor(int state) const {
    return state == 2 ? m_clrTextPressed : state == 1 ? m_clrTextHover : m_clrTextNormal;
}

void CQZStyleBtn::SetBtnTextFont(std::shared_ptr<QFont> font) {
    // With a null pointer, sizeHint and paintEvent use the widget's own font.
    m_pTextFont = std::move(font);
    update();
}

void CQZStyleBtn::ReleaseImages() {
    m_imgRightNormal = QImage();
    m_imgRightDown = QImage();
}

void CQZStyleBtn::SetRightDownImagePath(const QString& normal, const QString& down) {
    m_strRightNormal = normal;
    m_strRightDown = down;
    ReleaseImages();
    if (normal.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
        m_imgRightNormal = XPImage::FromFile(normal);
        m_imgRightDown = XPImage::FromFile(down);
        // The normal picture sets the size for both states; the down picture is drawn into the
        // same rectangle.
        m_nRightWidth = m_imgRightNormal.isNull() ? 0 : m_imgRightNormal.width();
        m_nRightHeight = m_imgRightNormal.isNull() ? 0 : m_imgRightNormal.height();
    } else if (normal.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive)) {
        // A .bmp is read here for its size alone. Both image members stay null, which makes
        // paintEvent draw it from its path through DrawTBitmap.
        const QImage size = XPImage::FromFile(normal);
        m_nRightWidth = size.isNull() ? 0 : size.width();
        m_nRightHeight = size.isNull() ? 0 : size.height();
    }
    update();
}

QSize CQZStyleBtn::sizeHint() const {
    const QFontMetrics m(m_pTextFont ? *m_pTextFont : font());
    // Adds 16 pixels beside the caption and 8 to the font height, with 22 as the least height: a
    // caption of 40 and a right part of 18 give a width of 74.
    return QSize(qzui::CaptionWidth(m, text()) + 16 + m_nRightWidth, std::max(m.height() + 8, 22));
}

void CQZStyleBtn::Classify(const QPoint& client) {
    const QRect r = rect();
    // A button 100 wide with a right part of 20 has its main part at x 0 to 79. If the picture is
    // wider than the button, the main part is empty and the whole button counts as the right part.
    const QRect main(r.left(), r.top(), std::max(0, r.width() - m_nRightWidth), r.height());
    int pos = 0;
    if (main.contains(client)) pos = 1;
    else if (r.contains(client)) pos = 2;
    // Moves come in often, so a repaint is asked for only when the part under the mouse changes.
    if (pos != m_nMousePos) {
        m_nMousePos = pos;
        update();
    }
}

void CQZStyleBtn::enterEvent(QEnterEvent* e) {
    m_bHover = true;
    Classify(e->position().toPoint());
    update();
    QAbstractButton::enterEvent(e);
}

void CQZStyleBtn::leaveEvent(QEvent* e) {
    m_bHover = false;
    m_nMousePos = 0;
    update();
    QAbstractButton::leaveEvent(e);
}

void CQZStyleBtn::mouseMoveEvent(QMouseEvent* e) {
    if (!m_bHover) m_bHover = true;
    Classify(e->position().toPoint());
    QAbstractButton::mouseMoveEvent(e);
}

void CQZStyleBtn::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        m_bPressed = true;
        Classify(e->position().toPoint());
        update();
    }
    QAbstractButton::mousePressEvent(e);
}

void CQZStyleBtn::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        m_bPressed = false;
        Classify(e->position().toPoint());  // the click handler below asks IsRightPos
        update();
    }
    QAbstractButton::mouseReleaseEvent(e);
}

// A second press within the double-click time is a press like the first.
void CQZStyleBtn::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void CQZStyleBtn::resizeEvent(QResizeEvent* e) {
    QAbstractButton::resizeEvent(e);
    // The mask follows each new size. It also takes the cut corners out of mouse handling, so a
    // click there goes to what lies beneath.
    setMask(qz::Drawing::RoundRectRegion(rect(), 5, 5));
}

// Fills the face in three bands so that it stays within the rounded corners: five rows in the top
// colour, a vertical gradient, and five rows in the bottom colour.
void CQZStyleBtn::DrawBk(COLORREF top, COLORREF bottom, const QRect& face, QPainter* dc) {
    const int height = face.height();
    const int left = face.left(), right = face.left() + face.width();  // right exclusive
    for (int i = 0; i < height; ++i) {
        const int y = face.top() + i;
        // The inset shrinks from 5 pixels in row 0 to 1 in row 4.
        if (i < 5) XPCDC::DrawLine(dc, top, QPoint(left + (5 - i), y), QPoint(right - (5 - i), y));
        if (height - i <= 5) {
            // With a height of 30, rows 25 to 29 get insets 0 to 4.
            const int inset = i - height + 5;
            XPCDC::DrawLine(dc, bottom, QPoint(left + inset, y), QPoint(right - inset, y));
        }
    }
    XPCDC::GradientFillV(dc, QPoint(left, face.top() + 5), QPoint(right, face.top() + height - 5), top, bottom);
}

void CQZStyleBtn::paintEvent(QPaintEvent*) {
    // No background of its own: the parent's pixels stay under the corners.
    QPainter p(this);
    const QRect item = rect();
    // isDown adds presses that do not come through the mouse handlers, such as setDown.
    const bool pressed = m_bPressed || isDown();
    // isEnabled is also false when a parent is disabled, which m_bDisabled does not record.
    // Further down, a press or hovering over the main part swaps the two colours and so turns the
    // gradient over; hovering over the right part leaves the face as it is.
    if (m_bDisabled || !isEnabled()) DrawBk(m_clrDisabledFace, m_clrDisabledFace, item, &p);
    else if (pressed || (m_bHover && m_nMousePos == 1)) DrawBk(m_clrDark, m_clrLight, item, &p);
    else DrawBk(m_clrLight, m_clrDark, item, &p);

    QRect textRect = item;
    if (!m_strRightNormal.isEmpty() || !m_imgRightNormal.isNull()) {
        // QRect::right() is the last column inside, hence the + 1: a width of 100 and a part of 20
        // give 99 + 1 - 20 = 80.
        const QRect part(item.right() + 1 - m_nRightWidth, item.top(), m_nRightWidth, item.height());
        // The right picture takes its down form when merely hovered, and also for a press on the
        // main part.
        const bool down = pressed || m_nMousePos == 2;
        const QImage& image = down ? m_imgRightDown : m_imgRightNormal;
        if (!image.isNull()) p.drawImage(QRect(part.topLeft(), QSize(m_nRightWidth, m_nRightHeight)), image,
                                         QRect(0, 0, m_nRightWidth, m_nRightHeight));
        else if (m_strRightNormal.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive))
            XPImage::DrawTBitmap(&p, part.left(), part.top(), part.width(), part.height(),
                                 down ? m_strRightDown : m_strRightNormal, kBmpTransparent);
        // The caption is centred in the space left of the picture.
        textRect.setRight(textRect.right() - m_nRightWidth);
    }

    const QString caption = text();
    if (!caption.isEmpty()) {
        const QFont f = m_pTextFont ? *m_pTextFont : font();
        p.setFont(f);
        const int fontHeight = QFontMetrics(f).height();
        textRect.setTop(textRect.top() + textRect.height() / 2 - fontHeight / 2);
        // A press on the right part does not shift the caption.
        if (pressed && m_nMousePos == 1) textRect.translate(1, 1);
        QColor colour;
        if (m_bDisabled || !isEnabled()) {
            colour = QApplication::palette().color(QPalette::Dark);
            textRect.translate(1, 1);
        } else {
            colour = QZColorToQColor(pressed ? m_clrTextPressed : m_bHover ? m_clrTextHover : m_clrTextNormal);
        }
        p.setPen(colour);
        qzui::DrawCaption(p, textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, caption);
    }

    // Drawn last, so that the outline lies over the edges of the face and the picture.
    XPCDC::RoundRect(&p, QPen(QZColorToQColor(m_bDisabled || !isEnabled() ? m_clrDisabledFrame : m_clrFrame), 1),
                     Qt::NoBrush, item, QPoint(5, 5));
}
