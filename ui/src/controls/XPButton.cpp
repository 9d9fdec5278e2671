// The rounded gradient button with a hover frame.
#include "qzui/controls/XPButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "qzui/Caption.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/XPDrawing.h"
#include "qzui/controls/QZStyleBtn.h"

using qz::Drawing::XPCDC;

namespace {

COLORREF SkinBottom() {
    const COLORREF c = CQZSkin::GetInstance()->m_clrMainDlgBk;
    // QZ_CLR_NONE marks a colour the skin doesn't set; a fixed one takes its place.
    return c == QZ_CLR_NONE ? QZ_RGB(220, 230, 240) : c;
}
COLORREF SkinFrame() {
    const COLORREF c = CQZSkin::GetInstance()->m_clrBtnFrame;
    return c == QZ_CLR_NONE ? QZ_RGB(128, 128, 128) : c;
}

void Frame(QPainter* p, const QRect& r, COLORREF colour) {
    // The corner rounding of 5 matches the mask set in resizeEvent; change both together or the
    // mask cuts the frame's corners.
    XPCDC::RoundRect(p, QPen(QZColorToQColor(colour), 1), Qt::NoBrush, r, QPoint(5, 5));
}

}  // namespace

CXPButton::CXPButton(QWidget* parent)
    : QAbstractButton(parent),
      m_clrFrame(SkinFrame()),
      m_clrNormalTop(QZ_RGB(255, 255, 255)),
      m_clrNormalBottom(SkinBottom()),
      m_clrNormalText(QZ_RGB(16, 98, 95)),
      m_clrActiveText(QZ_RGB(0, 0, 255)),
      m_clrSelectText(QZ_RGB(0, 0, 255)),
      m_clrDisabledFace(QZ_RGB(255, 255, 255)),
      m_clrDisabledText(QZ_RGB(128, 128, 128)),
      m_clrDisabledFrame(QZ_RGB(128, 128, 128)) {
    // paintEvent drops the hover state on a press. Without tracking, moves with no button held
    // wouldn't arrive to bring it back after the release.
    setMouseTracking(true);
    qzui::SendCommandOnClick(this);
}

CXPButton::~CXPButton() = default;

bool CXPButton::Create(const QString& caption, uint32_t style, const QRect& rect, QWidget* parent, int id) {
    setText(caption);
    return qzui::CreateChild(this, parent, rect, id, style);
}

void CXPButton::SetTextBold(bool bold) {
    m_bBold = bold;
    update();
}

void CXPButton::SetBtnBkColor(COLORREF top, COLORREF bottom, COLORREF frame) {
    // Zero means not given, so black can't be chosen: the top colour then stays as it is, while
    // the bottom and the frame are read from the skin again.
    if (top) m_clrNormalTop = top;
    m_clrNormalBottom = bottom ? bottom : SkinBottom();
    m_clrFrame = frame ? frame : SkinFrame();
    update();
}

QSize CXPButton::sizeHint() const {
    const QFontMetrics m(font());
    // A 14 pixel font gives 22 and is raised to 24; a 20 pixel font gives 28.
    return QSize(qzui::CaptionWidth(m, text()) + 24, std::max(m.height() + 8, 24));
}

void CXPButton::mouseMoveEvent(QMouseEvent* e) {
    if (!m_bHover) {
        m_bHover = true;
        update();
    }
    QAbstractButton::mouseMoveEvent(e);
}

void CXPButton::enterEvent(QEnterEvent* e) {
    if (!m_bHover) {
        m_bHover = true;
        update();
    }
    QAbstractButton::enterEvent(e);
}

void CXPButton::leaveEvent(QEvent* e) {
    m_bHover = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void CXPButton::resizeEvent(QResizeEvent* e) {
    QAbstractButton::resizeEvent(e);
    // A mask doesn't grow with the widget, so each resize needs a new one. The cut corners don't
    // take mouse clicks either.
    setMask(qz::Drawing::RoundRectRegion(rect(), 5, 5));
}

COLORREF CXPButton::CurrentTextColor() const {
    // Pressed comes before disabled and hover, in the same order as the branches of paintEvent.
    if (isDown()) return m_clrSelectText;
    if (!isEnabled()) return m_clrDisabledText;
    return m_bHover ? m_clrActiveText : m_clrNormalText;
}

void CXPButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect item = rect();
    const bool pressed = isDown();
    if (pressed) {
        m_bHover = false;
        // The gradient's two colours trade places while the button is down.
        CQZStyleBtn::DrawBk(m_clrNormalBottom, m_clrNormalTop, item, &p);
        Frame(&p, item, m_clrFrame);
    } else if (!isEnabled()) {
        CQZStyleBtn::DrawBk(m_clrDisabledFace, m_clrDisabledFace, item, &p);
        Frame(&p, item, m_clrDisabledFrame);
    } else {
        CQZStyleBtn::DrawBk(m_clrNormalTop, m_clrNormalBottom, item, &p);
        Frame(&p, item, m_clrFrame);
    }
    // A second frame one pixel further in marks hover; the press branch has already cleared the
    // flag.
    if (m_bHover) Frame(&p, item.adjusted(1, 1, -1, -1), m_clrFrame);

    const std::shared_ptr<QFont> skinFont = CQZSkin::GetInstance()->GetLangFontInfo(m_bBold ? 2 : 1, 1);
    QFont f = skinFont ? *skinFont : font();
    // The skin font was already chosen by m_bBold, so only the widget's own font needs the weight
    // set.
    if (!skinFont) f.setBold(m_bBold);
    p.setFont(f);
    p.setPen(QZColorToQColor(CurrentTextColor()));
    qzui::DrawCaption(p, pressed ? item.adjusted(1, 1, 0, 0) : item, Qt::AlignCenter | Qt::TextSingleLine, text());
}
