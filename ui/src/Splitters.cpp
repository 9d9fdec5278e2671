/*
 * Implements splitter bars that resize the widgets on both sides of them. A press puts a rubber
 * band in the host, moves shift only that band, and EndDrag then places the bar, resizes the
 * neighbours and sends WM_SPLITTERMOVED to the host. A non-null m_pTracker means a drag is in
 * progress, and EndDrag requires one. The two subclasses choose the direction and paint the bar.
 */
#include "qzui/Splitters.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>

#include <algorithm>

#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

CSplitterBar::CSplitterBar(bool horizontal, QWidget* parent) : QWidget(parent), m_bHorizontal(horizontal) {
    setCursor(horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
}

CSplitterBar::~CSplitterBar() {
    if (m_pTracker) EndDrag(false);
}

// Coordinates are relative to the host, or to the parent when no host is set. mapTo needs the host
// to be an ancestor of the bar.
QRect CSplitterBar::BarInHost() const {
    if (!m_pHost) return geometry();
    return QRect(mapTo(m_pHost, QPoint(0, 0)), size());
}

void CSplitterBar::mousePressEvent(QMouseEvent* e) {
    e->accept();
    if (m_pTracker) {
        if (e->button() == Qt::RightButton) EndDrag(true);
        return;
    }
    if (e->button() != Qt::LeftButton || !m_pHost) return;
    m_rcBar = BarInHost();
    // Qt grabs the mouse for the pressed widget; only another widget's grab counts.
    QWidget* grabber = QWidget::mouseGrabber();
    if (grabber && grabber != this) return;
    const QRect host(m_pHost->mapToGlobal(QPoint(0, 0)), m_pHost->size());
    // The drag area is in global coordinates. A host at x 100 with width 500, minimum 50 and
    // maximum 80 lets the cursor go from 150 to 519. If the limits leave no room, no drag starts.
    m_rcArea = m_bHorizontal ? host.adjusted(m_nMin, 0, -m_nMax, 0) : host.adjusted(0, m_nMin, 0, -m_nMax);
    if (m_rcArea.isEmpty()) return;
    m_nPress = Along(e->globalPosition().toPoint());
    m_nDistance = 0;
    m_pTracker = new QRubberBand(QRubberBand::Rectangle, m_pHost);
    m_pTracker->setGeometry(m_rcBar);
    m_pTracker->show();
    // The grabs bring in moves outside the thin bar and key presses during the drag; EndDrag must
    // release both.
    grabMouse();
    grabKeyboard();
}

void CSplitterBar::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
    if (!m_pTracker) return;
    // The cursor is kept inside the drag area.
    const QPoint p = e->globalPosition().toPoint();
    const int at = m_bHorizontal ? std::clamp(p.x(), m_rcArea.left(), m_rcArea.right())
                                 : std::clamp(p.y(), m_rcArea.top(), m_rcArea.bottom());
    m_nDistance = at - m_nPress;
    // The band is placed from the bar's starting rectangle each time, so the moves do not add up.
    m_pTracker->setGeometry(m_rcBar.translated(m_bHorizontal ? m_nDistance : 0, m_bHorizontal ? 0 : m_nDistance));
}

void CSplitterBar::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (m_pTracker && e->button() == Qt::LeftButton) EndDrag(true);
}

void CSplitterBar::keyPressEvent(QKeyEvent* e) {
    if (!m_pTracker) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();  // other keys are dropped during a drag
    if (e->key() == Qt::Key_Escape) EndDrag(true);
}

void CSplitterBar::hideEvent(QHideEvent* e) {
    if (m_pTracker) EndDrag(false);  // the mouse is lost with the window
    QWidget::hideEvent(e);
}

// keep is false only when the bar is hidden or destroyed; the other ways of ending a drag apply
// the band's position.
void CSplitterBar::EndDrag(bool keep) {
    // The geometry is read before the band is deleted. It is in host coordinates and is mapped
    // below if the parent is another widget.
    const QRect target = m_pTracker->geometry();
    delete m_pTracker;
    m_pTracker = nullptr;
    releaseKeyboard();
    releaseMouse();
    if (!keep || m_nDistance == 0) return;
    m_nDistance = 0;
    QWidget* parent = parentWidget();
    setGeometry(parent && m_pHost && parent != m_pHost ? QRect(parent->mapFrom(m_pHost, target.topLeft()), target.size())
                                                       : target);
    if (m_bHorizontal) repaint();
    // Must run before m_rcBar is refreshed, since the shift is the difference between the new and
    // the old bar position.
    RecalcLayout();
    // The host's handler may delete the bar, so the pointer is checked before members are used
    // again.
    QPointer<CSplitterBar> self(this);
    qzui::SendMessageTo(m_pHost, qzui::WM_SPLITTERMOVED);
    if (self) m_rcBar = BarInHost();
}

void CSplitterBar::RecalcLayout() {
    const QRect now = BarInHost();
    // If the right edge goes from 204 to 234, d is 30: the first widgets grow by 30 and the second
    // ones lose 30 on their near side.
    const int d = m_bHorizontal ? now.right() - m_rcBar.right() : now.bottom() - m_rcBar.bottom();
    for (const QPointer<QWidget>& w : m_first) {
        if (!w) continue;
        QRect g = w->geometry();
        if (m_bHorizontal) g.setRight(g.right() + d);
        else g.setBottom(g.bottom() + d);
        w->setGeometry(g);
    }
    for (const QPointer<QWidget>& w : m_second) {
        if (!w || w->isHidden()) continue;
        QRect g = w->geometry();
        if (m_bHorizontal) g.setLeft(g.left() + d);
        else g.setTop(g.top() + d);
        w->setGeometry(g);
    }
    if (m_pHost) m_pHost->update();
}

CHXSplitter::CHXSplitter(QWidget* parent) : CSplitterBar(true, parent) {}

void CHXSplitter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const CQZSkin* skin = CQZSkin::m_pSkin.load();
    // Without a skin, or with an invalid skin colour, the palette's window colour is used.
    const QColor bk = skin ? QZColorToQColor(skin->m_clrMainDlgBk) : QColor();
    p.fillRect(rect(), bk.isValid() ? bk : palette().color(QPalette::Window));
}

CVXSplitter::CVXSplitter(QWidget* parent) : CSplitterBar(false, parent) {}

void CVXSplitter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QZColorToQColor(m_clrLine));
    const int y = height() / 2;
    p.drawLine(0, y, width() - 1, y);
}
