// What the picture push buttons share.
#include "qzui/controls/PictureButton.h"

#include "qzui/WndMsg.h"

// Holds what the picture buttons share: a flat push button that takes no keyboard focus, three
// text colours and a hover flag. Enter and leave events set the flag and repaint, and TextColour
// picks the colour for painting, with pressed winning over hover.
CPictureButton::CPictureButton(QWidget* parent, COLORREF hoverText)
    : QPushButton(parent),
      m_clrTextNormal(QZ_RGB(0, 0, 0)),
      m_clrTextHover(hoverText),
      m_clrTextPressed(QZ_RGB(0, 0, 0)) {
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    qzui::SendCommandOnClick(this);
}

CPictureButton::~CPictureButton() = default;

bool CPictureButton::Create(const QString& caption, uint32_t style, const QRect& rect, QWidget* parent, int id) {
    setText(caption);
    return qzui::CreateChild(this, parent, rect, id, style);
}

void CPictureButton::SetBtnTextColor(COLORREF normal, COLORREF hover, COLORREF pressed) {
    // A value of 0 or QZ_CLR_NONE keeps the colour already held, so a caller can change one state
    // alone.
    if (normal != 0 && normal != QZ_CLR_NONE) m_clrTextNormal = normal;
    if (hover != 0 && hover != QZ_CLR_NONE) m_clrTextHover = hover;
    if (pressed != 0 && pressed != QZ_CLR_NONE) m_clrTextPressed = pressed;
}

QColor CPictureButton::TextColour() const {
    return QZColorToQColor(isDown() ? m_clrTextPressed : (m_bHover ? m_clrTextHover : m_clrTextNormal));
}

void CPictureButton::enterEvent(QEnterEvent* e) {
    m_bHover = true;
    update();
    QPushButton::enterEvent(e);
}

void CPictureButton::leaveEvent(QEvent* e) {
    m_bHover = false;
    update();
    QPushButton::leaveEvent(e);
}

// The second press of a double click counts as an ordinary press, so fast clicking loses none.
void CPictureButton::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }
