/*
 * Draws buttons from pictures on top of QAbstractButton, using its pressed, checked and text
 * state. The base class records hovering and asks for a repaint; paintEvent then works out the
 * look through State() or Look(), so a change of state needs no more than a stored flag and
 * update(). The check box holds its own m_bChecked beside Qt's check state. SetChecked,
 * nextCheckState and the toggled handler together keep these two equal, and a new way to change
 * one must change the other.
 */
#include "PngButton.h"

#include <QEnterEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>

#include "ChatmsgLib.h"
#include "ChatPicture.h"
#include "qzui/Caption.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"

// ---- CPngButtonBase ------------------------------------------------------------------

CPngButtonBase::CPngButtonBase(QWidget* parent) : QAbstractButton(parent) { setAttribute(Qt::WA_Hover); }

void CPngButtonBase::enterEvent(QEnterEvent* e) {
    m_bHover = true;
    update();
    QAbstractButton::enterEvent(e);
}

void CPngButtonBase::leaveEvent(QEvent* e) {
    m_bHover = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void CPngButtonBase::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

// ---- CPngButton ----------------------------------------------------------------------

CPngButton::CPngButton(QWidget* parent) : CPngButtonBase(parent) { setCursor(Qt::PointingHandCursor); }

CPngButton::~CPngButton() = default;

// A failed load leaves the widget's size as it was and m_nStateSize at 0, which paintEvent takes
// as nothing to draw.
void CPngButton::SetPngImage(const QString& path, bool vertical) {
    m_strPath = path;
    m_bVertical = vertical;
    m_image = chatmsg::LoadPictureFile(path);
    if (m_image.isNull()) {
        m_nStateSize = 0;
        return;
    }
    QSize size;
    if (vertical) {
        m_nStateSize = m_image.height() / 4;
        size = QSize(m_image.width(), m_nStateSize);
    } else {
        // Whole-number division: a strip 80 by 20 gives a button 20 by 20, while one 82 wide also
        // gives 20 and its last 2 columns are not drawn. A strip narrower than 4 pixels gives 0
        // and draws nothing.
        m_nStateSize = m_image.width() / 4;
        size = QSize(m_nStateSize, m_image.height());
    }
    resize(size);
    update();
}

// Only this method sets m_bHasText, so a caption given through setText() alone is not painted.
void CPngButton::SetText(const QString& text, const QColor& color) {
    m_strText = text;
    setText(text);  // its Alt+key and its accessible name
    m_textColor = color;
    m_bHasText = true;
    update();
}

void CPngButton::SetSelected(bool selected) {
    m_bSelected = selected;
    update();
}

// The order of the tests is the priority: selected hides pressed, and pressed hides hover. A
// selected button held down keeps look 3, but its caption still shifts, because paintEvent asks
// isDown() itself.
int CPngButton::State() const {
    if (m_bSelected) return 3;
    if (isDown()) return 2;
    if (m_bHover) return 1;
    return 0;
}

// With looks 20 wide and 20 high side by side, State() 2 gives the part at x 40, y 0, sized 20 by
// 20.
QRect CPngButton::StatePart() const {
    const int s = State();
    if (m_bVertical) return QRect(0, s * m_nStateSize, m_image.width(), m_nStateSize);
    return QRect(s * m_nStateSize, 0, m_nStateSize, m_image.height());
}

void CPngButton::paintEvent(QPaintEvent*) {
    if (m_image.isNull() || m_nStateSize <= 0) return;
    QPainter p(this);
    const QRect part = StatePart();
    p.drawImage(QPoint(0, 0), m_image, part);
    if (m_bHasText && !m_strText.isEmpty()) {
        QRect r = rect();
        if (isDown()) r.translate(1, 1);
        p.setPen(m_textColor);
        qzui::DrawCaption(p, r, Qt::AlignCenter, m_strText);
    }
}

// ---- CPngCheckBox --------------------------------------------------------------------

CPngCheckBox::CPngCheckBox(QWidget* parent) : CPngButtonBase(parent) {
    // The base's check state follows the box's own, for screen readers; a toggle from outside
    // (one by a screen reader) sets it.
    setCheckable(true);
    // The comparison ends the round trip: nextCheckState sets m_bChecked before Qt emits toggled,
    // so the handler finds equal values and does nothing. Only a change made directly on the base
    // gets through.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != m_bChecked) SetChecked(on);
    });
    const QColor text = palette().color(QPalette::ButtonText);
    m_colors[0] = text;
    m_colors[1] = QColor(213, 95, 0);
    m_colors[2] = text;
}

CPngCheckBox::~CPngCheckBox() = default;

void CPngCheckBox::SetImages(const QString& normal, const QString& hover, const QString& checked) {
    // Compares paths, not contents: a file rewritten under the same path is not read again, while
    // one differing path reloads all three.
    if (normal == m_paths[0] && hover == m_paths[1] && checked == m_paths[2]) return;
    const QString paths[3] = {normal, hover, checked};
    for (int i = 0; i < 3; ++i) {
        m_paths[i] = paths[i];
        m_images[i] = chatmsg::LoadPictureFile(paths[i]);
    }
    ++m_nLoads;
    if (m_images[0].isNull()) {
        ChatLog().notice("btnimage=null sNormalPath=%s", normal.toUtf8().constData());
        m_nWidth = m_nHeight = 0;
    } else {
        // The normal picture sets the size for the three looks; paintEvent scales the hover and
        // checked pictures into it.
        m_nWidth = m_images[0].width();
        m_nHeight = m_images[0].height();
    }
    update();
}

void CPngCheckBox::SetChecked(bool checked) {
    m_bChecked = checked;
    {
        // Blocks the signals so that a change made by the program doesn't emit toggled, unlike a
        // click, which goes through nextCheckState.
        const QSignalBlocker quiet(this);
        setChecked(checked);
    }
    update();
}

void CPngCheckBox::SetSelected(bool selected) {
    m_bSelected = selected;
    update();
}

void CPngCheckBox::SetTextLayout(int mode, int offset) {
    m_nTextMode = mode;
    m_nTextOffset = offset;
    update();
}

void CPngCheckBox::SetTextFont(const QFont& font) {
    m_font = font;
    m_bHasFont = true;
    update();
}

void CPngCheckBox::SetTextColors(uint32_t normal, uint32_t hover, uint32_t checked) {
    const uint32_t values[3] = {normal, hover, checked};
    for (int i = 0; i < 3; ++i)
        if (values[i] != 0) m_colors[i] = QZColorToQColor(values[i]);
    update();
}

void CPngCheckBox::SetTooltipText(const QString& text, bool activate) {
    m_strTip = text;
    qzui::NameControl(this, text);
    ActivateTooltip(activate);
}

// Turning the tip off clears only Qt's tooltip; m_strTip is kept, so a later call with true brings
// the text back.
void CPngCheckBox::ActivateTooltip(bool activate) {
    m_bTipActive = activate;
    setToolTip(activate ? m_strTip : QString());
}

// Checked and selected share one look and win over hover. The result indexes both m_images and
// m_colors, so those arrays must keep the same order.
int CPngCheckBox::Look() const {
    if (m_bChecked || m_bSelected) return 2;
    if (m_bHover) return 1;
    return 0;
}

void CPngCheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_bHasFont) p.setFont(m_font);
    const QString label = text();
    const int textWidth = qzui::CaptionWidth(p.fontMetrics(), label);
    // With a picture 16 wide and a text 40 wide, kTextLeft puts the picture at x 42 and kTextRight
    // starts the text area at x 19. In any other mode the picture stays at the top left and the
    // text is centred over the box, moved down first for kTextDown.
    QRect picture(0, 0, m_nWidth, m_nHeight);
    QRect textRect = rect();
    if (m_nTextMode == kTextLeft) {
        picture.moveLeft(textWidth + 2);
        textRect.setRight(textWidth);
    } else if (m_nTextMode == kTextRight) {
        textRect.setLeft(m_nWidth + 3);
    } else if (m_nTextMode == kTextDown) {
        textRect.setTop(textRect.top() + m_nTextOffset);
    }
    const int look = Look();
    const QImage& image = m_images[look];
    if (image.isNull())
        ChatLog().debug("btnimage=null, will show blank");
    else
        p.drawImage(picture, image);
    // Caption and frame don't depend on the picture, so a box whose picture failed to load still
    // shows them.
    if (!label.isEmpty()) {
        p.setPen(m_colors[look]);
        qzui::DrawCaption(p, textRect, Qt::AlignCenter | Qt::TextWordWrap, label);
    }
    if (m_bFrameOnHover && m_bHover) {
        QColor frame = QZColorToQColor(CQZSkin::GetInstance()->m_clrBtnFrame);
        if (!frame.isValid()) frame = palette().color(QPalette::Mid);
        p.setPen(frame);
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the one-pixel pen inside the widget's edge; on the bare
        // rectangle part of the line would be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

void CPngCheckBox::mouseReleaseEvent(QMouseEvent* e) {
    update();
    QAbstractButton::mouseReleaseEvent(e);
}

// Replaces Qt's own toggling. m_bChecked changes before setChecked, so listeners to toggled
// already read the new value from IsChecked().
void CPngCheckBox::nextCheckState() {
    // A click by the mouse, the space key or the mnemonic.
    m_bChecked = !m_bChecked;
    setChecked(m_bChecked);
    update();
}
