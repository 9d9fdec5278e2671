/*
 * Draws a rectangular frame with a caption set into its top line. The setters mostly just store
 * values, and paintEvent works out the geometry from them on each paint. The frame follows
 * m_rcBox, which the constructor, Attach and resizeEvent keep in step with the widget's size;
 * after Attach it is reduced by the edges of the extended style. Attach also resets the line style
 * to etched, so a different SetLineStyle choice has to come after it.
 */
#include "skin/SxGroupBox.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "SkinFont.h"
#include "qzui/QZSkin.h"

namespace {


// The box inside the frame edges of the extended style; the left side then one pixel out.
QRect BoxInside(QRect r, uint32_t ex) {
    // The styles add up if several are set. EX_CLIENTEDGE alone moves the left side in by 2 and
    // the others by 3: a 100 by 50 widget gives left 2, top 3, right 96, bottom 46.
    constexpr int edge = 2, border = 1;
    if (ex & CSxGroupBox::EX_DLGMODALFRAME) r.adjust(2 * edge - 1, 2 * edge, -2 * edge, -2 * edge);
    if (ex & CSxGroupBox::EX_CLIENTEDGE) r.adjust(edge + 1 - 1, edge + 1, -(edge + 1), -(edge + 1));
    if (ex & CSxGroupBox::EX_STATICEDGE) r.adjust(2 * border - 1, 2 * border, -2 * border, -2 * border);
    return r;
}

}  // namespace

CSxGroupBox::CSxGroupBox(QWidget* parent) : QWidget(parent) { m_rcBox = rect(); }

void CSxGroupBox::Attach(const QString& text, uint32_t style, uint32_t exStyle) {
    m_strText = text;
    setWindowTitle(text);
    // The alignment is taken from these bits of the style; if none is set the caption goes to the
    // left.
    const int align = int(style & 0x300);
    m_nAlign = align ? align : ALIGN_LEFT;
    m_exStyle = exStyle;
    m_bAttached = true;
    m_rcBox = BoxInside(rect(), exStyle);
    m_nLineStyle = LINE_ETCHED;
    m_bHideCaption = (exStyle & EX_HIDECAPTION) != 0;
    update();
}

void CSxGroupBox::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // m_bAttached decides whether the edges are taken off, so a widget that was never attached
    // uses its full area.
    m_rcBox = m_bAttached ? BoxInside(rect(), m_exStyle) : rect();
}

void CSxGroupBox::SetText(const QString& text, bool redraw) {
    m_strText = text;
    setWindowTitle(text);
    if (redraw) update();
}

void CSxGroupBox::SetTextColor(COLORREF colour, bool redraw) {
    m_clrText = colour;
    if (redraw) update();
}

// A colour of 0 selects the current disabled colour for that line, so black cannot be set through
// a plain 0.
void CSxGroupBox::SetBoxColors(COLORREF line, COLORREF shadow, bool redraw) {
    m_clrLine = line ? line : m_clrLineDisabled;
    m_clrShadow = shadow ? shadow : m_clrShadowDisabled;
    if (redraw) update();
}

// An unknown value falls back to the left. No repaint is requested, so the change shows with the
// next paint.
void CSxGroupBox::SetTextAlign(int align) {
    m_nAlign = (align == ALIGN_LEFT || align == ALIGN_RIGHT || align == ALIGN_CENTER) ? align : ALIGN_LEFT;
}

void CSxGroupBox::SetLineStyle(int style) {
    m_nLineStyle = (style == LINE_ETCHED || style == LINE_RAISED || style == LINE_SINGLE) ? style : LINE_ETCHED;
}

void CSxGroupBox::SetLineThickness(int thickness, bool redraw) {
    m_nThickness = thickness;
    if (redraw) update();
}

void CSxGroupBox::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    const QFont skinFont = skin::detail::SkinNormalFont(this);
    const int captionHeight = fontMetrics().height();
    const QRect& box = m_rcBox;
    // The top line runs through the middle of the caption's height: with a font height of 16 and
    // the box at 0, y is 7.
    const int y = box.top() + captionHeight / 2 - 1;
    const int textWidth = QFontMetrics(skinFont).horizontalAdvance(m_strText);
    const bool showCaption = !m_strText.isEmpty() && !m_bHideCaption;
    int x0, x1;
    if (m_nAlign == ALIGN_RIGHT) {
        x1 = box.right() + 1 - m_nOffsetX;
        x0 = x1 - textWidth;
    } else if (m_nAlign == ALIGN_CENTER) {
        // A 60-pixel text in a box 200 wide starting at 0 leaves the gap from 70 to 130.
        x0 = box.left() + (box.width() - textWidth) / 2;
        x1 = x0 + textWidth;
    } else {
        x0 = box.left() + m_nOffsetX;
        x1 = x0 + textWidth;
    }
    if (!showCaption) x1 = x0;  // no gap without a caption

    const bool enabled = isEnabled();
    // At least 1, so that the two lines of the etched and raised styles stay apart even with a
    // thickness of 0.
    const int t = std::max(1, m_nThickness);
    QPen line(QZColorToQColor(enabled ? m_clrLine : m_clrLineDisabled), m_nThickness, Qt::SolidLine, Qt::SquareCap,
              Qt::MiterJoin);
    QPen shadow(QZColorToQColor(enabled ? m_clrShadow : m_clrShadowDisabled), m_nThickness, Qt::SolidLine,
                Qt::SquareCap, Qt::MiterJoin);
    // From x0 along the top to the left, down, along the bottom, up the right and back to x1.
    const auto outline = [&](int left, int top, int right, int bottom, int gap0, int gap1) {
        // An open line of six points; the part between gap0 and gap1 is left out for the caption.
        // With equal gaps the ends meet and the frame is closed.
        return QPolygon({QPoint(gap0, top), QPoint(left, top), QPoint(left, bottom), QPoint(right, bottom),
                         QPoint(right, top), QPoint(gap1, top)});
    };
    const int l = box.left(), r = box.right(), b = box.bottom();
    switch (m_nLineStyle) {
    case LINE_SINGLE:
        dc.setPen(line);
        dc.drawPolyline(outline(l, y, r, b, x0, x1));
        break;
    case LINE_RAISED:
        // The line inside, its shadow one thickness out towards the top left.
        dc.setPen(line);
        dc.drawPolyline(outline(l + t, y + t, r, b, x0, x1));
        dc.setPen(shadow);
        dc.drawPolyline(outline(l, y, r - t, b - t, x0, x1));
        break;
    // The raised case with the two pens swapped: the line lies at the top left and the shadow is
    // moved by t to the right and down. With t 1 and a box from 0 to 99, the line spans 0 to 98
    // and the shadow 1 to 99.
    default:  // etched
        dc.setPen(line);
        dc.drawPolyline(outline(l, y, r - t, b - t, x0, x1));
        dc.setPen(shadow);
        dc.drawPolyline(outline(l + t, y + t, r, b, x0, x1));
        break;
    }
    if (!showCaption) return;
    dc.setFont(skinFont);
    const int h = QFontMetrics(skinFont).height();
    // Centred on the top line: y 20 and a height of 16 give a top of 12. A positive m_nOffsetY
    // raises the caption.
    const QRect textRect(x0, y - h / 2 - m_nOffsetY, x1 - x0, h);
    dc.setPen(enabled ? QZColorToQColor(m_clrText) : palette().color(QPalette::Disabled, QPalette::Text));
    dc.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, m_strText);
}
