/*
 * Gives a check box, combo box, line edit and label a skinned look on top of their Qt base
 * classes, which go on handling text and input. The check box paints itself completely, while the
 * combo box and edit let the base paint first and draw over it. Check box and combo box keep hover
 * in a flag and use a timer to compare the pointer with their rectangle. Frames and fills go
 * through the Edge helpers.
 */
#include "qzui/SkinControls.h"

#include <QCursor>
#include <QSignalBlocker>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <cstdlib>

#include "SkinControlColours.h"
#include "qzui/Caption.h"
#include "qzui/QZSkin.h"

namespace {

using qzui::detail::CoolBackCheckedSelected;
using qzui::detail::CoolBackSelected;
using qzui::detail::CoolBorder;
using qzui::detail::CoolMidtone;

// Rectangles below are edges as the drawing rules give them: right and bottom exclusive.
struct Edge {
    int left, top, right, bottom;
    Edge Deflate(int d) const { return {left + d, top + d, right - d, bottom - d}; }
    QRect ToRect() const { return QRect(left, top, right - left, bottom - top); }
};

// QRect::right() is left + width - 1, hence the added 1: QRect(0, 0, 10, 5) becomes edges 0, 0,
// 10, 5.
Edge FromRect(const QRect& r) { return {r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }

void Fill(QPainter& dc, const Edge& e, const QColor& c) {
    if (e.right > e.left && e.bottom > e.top) dc.fillRect(e.ToRect(), c);
}

// A one-pixel frame just inside the edges.
void Frame(QPainter& dc, const Edge& e, const QColor& c) {
    if (e.right <= e.left || e.bottom <= e.top) return;
    Fill(dc, {e.left, e.top, e.right, e.top + 1}, c);
    Fill(dc, {e.left, e.bottom - 1, e.right, e.bottom}, c);
    Fill(dc, {e.left, e.top, e.left + 1, e.bottom}, c);
    Fill(dc, {e.right - 1, e.top, e.right, e.bottom}, c);
}

void Pixel(QPainter& dc, int x, int y, const QColor& c) { dc.fillRect(QRect(x, y, 1, 1), c); }

// A line from a to b without the end point, one pixel wide.
void LineTo(QPainter& dc, QPoint a, QPoint b, const QColor& c) {
    int x = a.x(), y = a.y();
    const int dx = std::abs(b.x() - x), sx = x < b.x() ? 1 : -1;
    const int dy = -std::abs(b.y() - y), sy = y < b.y() ? 1 : -1;
    // Bresenham's error term: it tells at each step whether to move in x, in y or in both. From
    // (0, 0) to (3, 1) the pixels are (0, 0), (1, 0) and (2, 1). Equal points draw nothing.
    int err = dx + dy;
    while (x != b.x() || y != b.y()) {
        Pixel(dc, x, y, c);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

QColor Colour(COLORREF c) { return QZColorToQColor(c); }

QColor SystemColour(QPalette::ColorRole role) { return QPalette().color(QPalette::Active, role); }

COLORREF ToColorRef(const QColor& c) { return QZ_RGB(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue())); }

// The 9 x 9 downward arrow: rows 3 to 5, five, three and one pixels wide, magenta elsewhere
// (transparent).
QPixmap ArrowImage() {
    QImage img(9, 9, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int row = 0; row < 3; ++row)
        for (int x = 2 + row; x <= 6 - row; ++x) img.setPixel(x, 3 + row, qRgb(0, 0, 0));
    return QPixmap::fromImage(img);
}

}  // namespace

// ---------------------------------------------------------------------------- CSkinCheckBox

CSkinCheckBox::CSkinCheckBox(QWidget* parent) : QCheckBox(parent) { Init(); }

CSkinCheckBox::CSkinCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) { Init(); }

void CSkinCheckBox::Init() {
    m_clrFrame = ToColorRef(SystemColour(QPalette::Highlight));
    // The state is the control's own (any value but 0 draws checked); the base's check state
    // follows it, for screen readers, and a toggle from outside (one by a screen reader) sets it.
    setCheckable(true);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // Only a change from outside gets past this test: nextCheckState stores m_nCheck before it
        // toggles, and SetCheck blocks the signal.
        if (on != (m_nCheck != 0)) SetCheck(on ? 1 : 0);
    });
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void CSkinCheckBox::SetCheck(int state) {
    m_nCheck = state;
    {
        // A state set through SetCheck emits no toggled signal, so listeners hear only of changes
        // by the user or through the base.
        const QSignalBlocker quiet(this);
        setChecked(state != 0);
    }
    update();
}

void CSkinCheckBox::nextCheckState() {
    // A click by the mouse, the space key or the mnemonic; click handlers read the new state.
    m_nCheck = m_nCheck == 1 ? 0 : 1;
    // Any state other than 1 moves on to 1: from 2 a click gives 1, the base is checked already,
    // and no toggled signal follows.
    setChecked(m_nCheck != 0);
}

void CSkinCheckBox::SetTextOnLeft(bool left) {
    m_bLeftText = left;
    update();
}

void CSkinCheckBox::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    DrawItem(dc, rect());
}

void CSkinCheckBox::DrawItem(QPainter& dc, const QRect& rcItem) {
    dc.setBackgroundMode(Qt::TransparentMode);
    const QString label = text();
    const Edge item = FromRect(rcItem);
    const int height = item.bottom - item.top;

    Edge box = item;
    // The box is 13 pixels high and centred, counted from y 0, where rect() starts: a height of 21
    // gives top 4 and bottom 17. A control of 13 pixels or less uses its whole height.
    if (height > 13) {
        box.top = (height - 13) / 2;
        box.bottom = box.top + 13;
    }
    Edge textRect = item;
    if (m_bLeftText) {
        box.left = box.right - 13;
    } else {
        box.right = box.left + 13;
        textRect.left = box.left + 16;
    }
    const int boxLeft = box.left, boxTop = box.top;

    Frame(dc, box, Colour(m_clrFrame));
    // From outside in: frame, then the ground or hover glow, then the tick's area, 9 x 9 in a full
    // box.
    box = box.Deflate(1);
    DrawOrange(dc, box.ToRect());
    box = box.Deflate(1);

    if (!isEnabled()) {
        // Greyed the way the system draws a disabled state: a light copy one pixel down and
        // right under the grey text.
        const int x = m_bLeftText ? item.left : boxLeft + 15;
        const QRect at(x, boxTop + 1, item.right - x, height);
        dc.setPen(SystemColour(QPalette::Light));
        qzui::DrawCaption(dc, at.translated(1, 1), Qt::AlignLeft | Qt::AlignTop, label);
        dc.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
        qzui::DrawCaption(dc, at, Qt::AlignLeft | Qt::AlignTop, label);
        return;
    }
    dc.setPen(palette().color(QPalette::Active, QPalette::WindowText));
    qzui::DrawCaption(dc, textRect.ToRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    if (m_nCheck != 0) DrawCheck(dc, box.ToRect());
}

void CSkinCheckBox::DrawCheck(QPainter& dc, const QRect& rect) {
    const Edge r = FromRect(rect);
    const QColor c = Colour(m_clrCheck);
    const int m = r.top + (r.bottom - r.top) / 2;
    // Three passes, each a pixel higher, make the tick three pixels thick. In a 9 x 9 rectangle at
    // (0, 0) the first runs from (1, 5) to (3, 7) to (8, 2). LineTo leaves out its end point, so
    // the second stroke supplies the corner pixel at (3, 7).
    for (int i = 0; i < 3; ++i) {
        const QPoint a(r.left + 1, m + 1 - i), b(r.left + 3, r.bottom - 2 - i), e(r.right - 1, r.top + 2 - i);
        LineTo(dc, a, b, c);
        LineTo(dc, b, e, c);
    }
}

void CSkinCheckBox::DrawOrange(QPainter& dc, const QRect& rect) {
    const Edge r = FromRect(rect);
    const QColor highlight = SystemColour(QPalette::Light);
    if (!m_bHover) {
        Fill(dc, r, highlight);
        return;
    }
    Frame(dc, r, QColor(255, 203, 121));
    Frame(dc, r.Deflate(1), QColor(255, 204, 122));
    const int L = r.left, T = r.top;
    const QColor light(255, 220, 185), cream(255, 243, 217), white(254, 255, 255), gold(254, 220, 139);
    Pixel(dc, L + 1, T + 2, highlight);
    for (int y = T + 3; y <= T + 6; ++y) Pixel(dc, L + 1, y, light);
    for (int x = L + 2; x <= L + 5; ++x) Pixel(dc, x, T, light);
    Pixel(dc, L, T, QColor(254, 225, 158));
    Pixel(dc, L, T + 1, Qt::white);
    for (int y = T + 2; y <= T + 9; ++y) Pixel(dc, L, y, cream);
    Pixel(dc, L, T, white);
    for (int x = L + 1; x <= L + 7; ++x) Pixel(dc, x, T, cream);
    Pixel(dc, L, T + 1, white);
    for (int x = L + 1; x <= L + 7; ++x) Pixel(dc, x, T + 1, gold);
}

void CSkinCheckBox::mousePressEvent(QMouseEvent* event) {
    QCheckBox::mousePressEvent(event);
    repaint();
    m_timer.start(10, this);
}

void CSkinCheckBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_bHover = 0;
        m_timer.start(100, this);
        QCheckBox::mouseReleaseEvent(event);
        repaint();
        return;
    }
    QCheckBox::mouseReleaseEvent(event);
}

void CSkinCheckBox::mouseMoveEvent(QMouseEvent* event) {
    if (m_bHover) return;
    if (rect().contains(event->position().toPoint())) {
        m_bHover = 1;
        repaint();
        m_timer.start(100, this);
    }
    QCheckBox::mouseMoveEvent(event);
}

void CSkinCheckBox::timerEvent(QTimerEvent* event) {
    // Asks for the real pointer position instead of waiting for a leave event. While the pointer
    // stays inside, the timer runs on.
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
        m_bHover = 0;
        repaint();
        m_timer.stop();
    }
    QCheckBox::timerEvent(event);
}

// ---------------------------------------------------------------------------- CSkinComboBox

CSkinComboBox::CSkinComboBox(QWidget* parent) : QComboBox(parent) {
    m_nArrowWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    m_imgArrows.append(ArrowImage());
}

void CSkinComboBox::paintEvent(QPaintEvent* event) {
    // The base paints text and its own look first; frames and button then go over it. A press wins
    // over the last shown state.
    QComboBox::paintEvent(event);
    QPainter dc(this);
    DrawCombo(m_bPressed ? PRESSED : m_nShown, dc);
}

void CSkinComboBox::DrawCombo(int state, QPainter& dc) {
    const QColor mid = Colour(CoolMidtone()), border = Colour(CoolBorder());
    Edge r = FromRect(rect());
    Frame(dc, r, mid);
    r = r.Deflate(1);
    Frame(dc, r, border);
    r = r.Deflate(1);

    Edge button = r;
    button.left = r.right - m_nArrowWidth;
    Frame(dc, button, mid);
    button = button.Deflate(1);
    Frame(dc, button, border);

    // From here the button grows over the control's inner frame. For 100 x 24 with an arrow width
    // of 16 the fill covers x 82 to 98 and y 1 to 23, and with right moved to 99 its border falls
    // on that frame's lines.
    button.top -= 1;
    button.bottom += 1;
    button = button.Deflate(-1);
    const QColor fill = state == HOT       ? Colour(CoolBackSelected())
                        : state == PRESSED ? Colour(CoolBackCheckedSelected())
                                           : mid;
    Fill(dc, button, fill);
    button.right += 1;
    Frame(dc, button, border);
    DrawArrow(dc, button.ToRect());
}

void CSkinComboBox::DrawArrow(QPainter& dc, const QRect& rect) {
    const Edge b = FromRect(rect);
    // For button edges 82, 1, 99, 23 and an arrow width of 16, the 9 x 9 arrow lands at x 99 - 16
    // + 2 = 85 and y 1 + (22 - 9) / 2 = 7.
    const int x = b.right - m_nArrowWidth + 2;
    const int y = b.top + ((b.bottom - b.top) - 9) / 2;
    dc.drawPixmap(x, y, m_imgArrows.at(0));
}

void CSkinComboBox::Show(int state) {
    m_nShown = state;
    update();
}

void CSkinComboBox::enterEvent(QEnterEvent* event) {
    if (!m_bHot && !m_bPressed) {
        m_bHot = 1;
        Show(HOT);
        // TimerStep runs every 10 ms to see the pointer leave; the direct call covers a pointer
        // that has already gone.
        m_timer.start(10, this);
        TimerStep();
        return;
    }
    QComboBox::enterEvent(event);
}

void CSkinComboBox::TimerStep() {
    // A press holds the look even when the pointer leaves, as it does over the open list;
    // hidePopup or loss of focus clears the press.
    if (!rect().contains(mapFromGlobal(QCursor::pos())) && !m_bPressed) {
        m_timer.stop();
        m_bHot = 0;
        Show(NORMAL);
        m_bPressed = 0;
    }
}

void CSkinComboBox::timerEvent(QTimerEvent* event) {
    TimerStep();  // the control's only timer
    QComboBox::timerEvent(event);
}

void CSkinComboBox::mousePressEvent(QMouseEvent* event) {
    // Flags and look are set before the base sees the press, since the base may open the list at
    // once.
    m_bHot = 1;
    m_bPressed = 1;
    Show(PRESSED);
    QComboBox::mousePressEvent(event);
}

void CSkinComboBox::hidePopup() {
    QComboBox::hidePopup();
    // Must be cleared before TimerStep, which does nothing while a press is on. With the pointer
    // outside, the control then returns to NORMAL straight away.
    m_bPressed = 0;
    TimerStep();
}

void CSkinComboBox::focusInEvent(QFocusEvent* event) {
    QComboBox::focusInEvent(event);
    Show(PRESSED);
}

void CSkinComboBox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    Show(NORMAL);
    m_bPressed = 0;
    m_bHot = 0;
}

// ---------------------------------------------------------------------------- CSkinEdit

CSkinEdit::CSkinEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    // Leaves room for the frame that paintEvent draws one pixel in from the edge.
    setTextMargins(2, 2, 2, 2);
}

void CSkinEdit::SetFrameColor(COLORREF first, COLORREF second) {
    m_bOwnFrameColor = true;
    m_clrFirst = first;
    m_clrSecond = second;
    update();
}

COLORREF CSkinEdit::FrameColor() const {
    // An own colour wins even when it is QZ_CLR_NONE, which means no frame. Otherwise a skin that
    // does not exist yet also gives no frame.
    if (m_bOwnFrameColor) return m_clrSecond;
    const CQZSkin* skin = CQZSkin::m_pSkin.load();
    return skin ? skin->m_clrToolbarFrame : QZ_CLR_NONE;
}

void CSkinEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    const COLORREF colour = FrameColor();
    if (colour == QZ_CLR_NONE) return;
    QPainter dc(this);
    Frame(dc, FromRect(rect()).Deflate(1), Colour(colour));
}

// ---------------------------------------------------------------------------- CSkinStatic

CSkinStatic::CSkinStatic(QWidget* parent) : QLabel(parent) {
    setAttribute(Qt::WA_AlwaysShowToolTips);
    ApplyColours();
}

void CSkinStatic::ApplyColours() {
    QPalette pal = palette();
    // The brush is put into the palette at this moment, so a later skin change shows only after
    // ApplyColours runs again.
    pal.setBrush(QPalette::Window, qzui::detail::SkinDialogBrush());
    if (m_clrText != QZ_CLR_NONE) pal.setColor(QPalette::WindowText, Colour(m_clrText));
    setPalette(pal);
    setAutoFillBackground(true);
}

void CSkinStatic::SetText(const QString& text, COLORREF colour, bool bold) {
    m_clrText = colour;
    setText(text);
    setFont(bold ? qzui::detail::CoolBoldFont() : qzui::detail::CoolNormalFont());
    ApplyColours();
    update();
}

void CSkinStatic::SetToolTip(const QString& text) {
    if (!m_bTipCreated) {
        m_bTipCreated = true;
        m_bTipTool = true;
    }
    if (!text.isEmpty()) {
        m_bTipTool = true;
        setToolTip(text);
        qzui::NameControl(this, text);
    } else {
        m_bTipTool = false;
        setToolTip(QString());
    }
}

void CSkinStatic::SetHandCursor(bool on) {
    if (on) {
        // The flag records that the hand was set here, so switching off removes only that and
        // leaves a cursor set by other code when the hand was not on.
        if (!m_bHandCursor) setCursor(Qt::PointingHandCursor);
        m_bHandCursor = true;
    } else if (m_bHandCursor) {
        m_bHandCursor = false;
        unsetCursor();
    }
}

void CSkinStatic::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A release outside the label does not count, so a press can be taken back by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}
