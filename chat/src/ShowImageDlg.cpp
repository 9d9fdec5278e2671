/*
 * Shows one picture in a masked frameless window that can be zoomed, dragged and closed. The
 * caller gives a path or an image and then calls Create, which fits the picture to the screen and
 * makes the buttons. Wheel and keys lead to ZoomIn or ZoomOut, which change m_shown; SizeWindow
 * then derives the window size, the mask and the close button's place from it. Painting scales the
 * unchanged m_image to m_shown.
 */
#include "ShowImageDlg.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include "ChatPicture.h"
#include "ChatmsgView.h"
#include "PngButton.h"

namespace {
int g_wheelCount = 0;
}

CShowImageDlg::CShowImageDlg(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ShowImageDlg"));
    m_labelTimer.setSingleShot(true);
    m_labelTimer.setInterval(kLabelMs);
    connect(&m_labelTimer, &QTimer::timeout, this, [this] { OnTimer(kLabelTimer); });
}

CShowImageDlg::~CShowImageDlg() = default;

// The flag makes Create keep this image and leave m_strPath unread. The deep copy lets the caller
// change or free its own pixels afterwards.
void CShowImageDlg::SetImage(const QImage& image) {
    m_image = image.copy();
    m_bLoaded = true;
}

QSize CShowImageDlg::Screen() const {
    if (m_screen.isValid()) return m_screen;
    QScreen* s = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1920, 1080);
}

// The path or image must be set before this call. With no picture it still returns true, and the
// window is a bare 220 by 220 fill.
bool CShowImageDlg::Create() {
    if (!m_bLoaded) m_image = chatmsg::LoadPictureFile(QString::fromStdString(m_strPath));
    m_shown = m_image.size();
    const QSize screen = Screen();
    if (!m_image.isNull()) {
        const int w = m_image.width(), h = m_image.height();
        // 25 pixels of the screen stay free. With a screen 1920 wide, a 3790 by 1000 picture
        // becomes 1895 by 500. The product is taken in 64 bits because it could overflow an int.
        if (w > h && w > screen.width() - 25) {
            m_shown = QSize(screen.width() - 25, int(qint64(h) * (screen.width() - 25) / w));
        } else if (h > screen.height() - 25) {
            m_shown = QSize(int(qint64(w) * (screen.height() - 25) / h), screen.height() - 25);
        }
    } else {
        m_shown = QSize(0, 0);
    }
    const QString res = chatmsg::ProgramFile(QStringLiteral("Res/IM/"));
    m_close = new CPngButton(this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->SetPngImage(res + QStringLiteral("btn.png"));
    connect(m_close, &CPngButton::clicked, this, &QWidget::close);
    m_scale = new CPngButton(this);
    m_scale->setObjectName(QStringLiteral("scale"));
    m_scale->SetPngImage(res + QStringLiteral("imageScale.png"));
    m_scale->setEnabled(false);
    m_scale->hide();
    // Must come before the centring, which reads the final width() and height().
    SizeWindow();
    if (QWidget* p = parentWidget()) {
        const QRect pr(p->mapToGlobal(QPoint(0, 0)), p->size());
        move(pr.center() - QPoint(width() / 2, height() / 2));
    }
    setFocus();
    return true;
}

// A side of 200 or less gets a 220 window side, so a 150 by 400 picture has a 220 by 420 window.
void CShowImageDlg::SizeWindow() {
    m_window = QSize(m_shown.width() + 20, m_shown.height() + 20);
    if (m_shown.width() <= 200) m_window.setWidth(220);
    if (m_shown.height() <= 200) m_window.setHeight(220);
    setFixedSize(m_window);
    const int w = m_window.width(), h = m_window.height();
    // The mask cuts off the top 20 rows and the right 20 columns, then adds an ellipse back for
    // the close button. A QRect made from two points includes both corners, hence the -1.
    QRegion region(QRect(QPoint(0, 20), QPoint(w - 20 - 1, h - 1)));
    region += QRegion(QRect(QPoint(w - 26, 5), QPoint(w - 1, 33 - 1)), QRegion::Ellipse);
    setMask(region);
    PlaceCloseButton();
    if (m_scale && m_scale->isVisible()) ShowScale();
    update();
}

QRect CShowImageDlg::CloseButtonRect() const { return m_close ? m_close->geometry() : QRect(); }

// Keeps the button reachable when the window's corner is off the screen. For a 500 wide window at
// x 1600 on a 1920 wide screen, right is 2100 and the button goes to x 295, which is 1895 on the
// screen. The -frame.y() cases put it at the screen's top row.
void CShowImageDlg::PlaceCloseButton() {
    if (!m_close) return;
    const int w = m_window.width();
    const int screenWidth = Screen().width();
    const QRect frame(pos(), m_window);
    const int right = frame.x() + frame.width();
    const bool pastRight = screenWidth < right - 20;
    const bool aboveTop = frame.y() + 40 < 0;
    QPoint at(w - 29, 4);
    if (pastRight && aboveTop)
        at = QPoint(w + screenWidth - right - 25, -frame.y());
    else if (pastRight)
        at = QPoint(w + screenWidth - right - 25, 24);
    else if (aboveTop)
        at = QPoint(w - 50, -frame.y());
    m_close->setGeometry(QRect(at, QSize(30, 30)));
}

// The band is as wide as one zoom step, a fifth of the original side, so zooming does not skip the
// original size: with own 1000, both 900 and 1100 give 1000.
int CShowImageDlg::Snap(int value, int own) {
    if (value >= own * 0.9 && value <= own * 1.1) return own;
    return value;
}

void CShowImageDlg::ZoomIn() {
    const int w = m_image.width(), h = m_image.height();
    if (w <= 0 || h <= 0) return;
    // Whole-number division, so the limit is reached at four times the original area: 3.24 times
    // still grows, a doubled width and height does not.
    if ((qint64(m_shown.width()) * m_shown.height()) / (qint64(w) * h) > 3) return;
    const int nw = Snap(int(m_shown.width() + 0.2 * w), w);
    const int nh = Snap(int(m_shown.height() + 0.2 * h), h);
    m_shown = QSize(nw, nh);
    SizeWindow();
    ShowScale();
}

void CShowImageDlg::ZoomOut() {
    const int w = m_image.width(), h = m_image.height();
    if (w <= 0 || h <= 0) return;
    // An enlarged picture may always shrink, even a tiny one; the 100 pixel floor counts only from
    // the original size downwards.
    if (m_shown.width() <= w && m_shown.height() <= h && (m_shown.width() <= 100 || m_shown.height() <= 100)) return;
    const double fw = m_shown.width() - 0.2 * w, fh = m_shown.height() - 0.2 * h;
    if (fw < 0 || fh < 0) return;
    m_shown = QSize(Snap(int(fw), w), Snap(int(fh), h));
    SizeWindow();
    ShowScale();
}

QString CShowImageDlg::ScaleText() const {
    const qint64 area = qint64(m_image.width()) * m_image.height();
    if (area <= 0) return QString();
    // The percentage compares areas, not sides: 1200 by 1200 shown from 1000 by 1000 reads 144%.
    return QStringLiteral("%1%").arg(qint64(m_shown.width()) * m_shown.height() * 100 / area);
}

// isHidden() tells the label's own state; isVisible() would also be false while the dialog itself
// is not shown.
bool CShowImageDlg::IsScaleShown() const { return m_scale && !m_scale->isHidden(); }

void CShowImageDlg::ShowScale() {
    if (!m_scale) return;
    m_scale->SetText(ScaleText(), Qt::white);
    m_scale->move((m_window.width() - m_scale->width()) / 2, (m_window.height() - m_scale->height()) / 2);
    m_scale->show();
    m_scale->raise();
    // Starting a running timer begins its interval again, so the label stays up during repeated
    // zooming.
    m_labelTimer.start();
}

void CShowImageDlg::OnTimer(int id) {
    if (id != kLabelTimer) return;
    m_labelTimer.stop();
    if (m_scale) m_scale->hide();
}

void CShowImageDlg::OnWheel(bool forward) {
    // Runs 1, 2, 3, 1 and so on, whichever way the wheel turns; the notification that lands on 1
    // is dropped.
    g_wheelCount = g_wheelCount % 3 + 1;
    if (g_wheelCount == 1) return;
    if (forward)
        ZoomIn();
    else
        ZoomOut();
}

bool CShowImageDlg::HasFill() const {
    return !(m_window.width() == m_shown.width() + 20 && m_window.height() == m_shown.height() + 20);
}

// With fill the picture is centred in the area the mask leaves: 150 by 400 in a 220 by 420 window
// starts at (25, 20).
QRect CShowImageDlg::PictureRect() const {
    if (!HasFill()) return QRect(QPoint(0, 20), m_shown);
    return QRect(QPoint((m_window.width() - m_shown.width() - 20) / 2,
                        (m_window.height() - m_shown.height() - 20) / 2 + 20),
                 m_shown);
}

void CShowImageDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (HasFill()) p.fillRect(rect(), QColor(192, 192, 255));
    if (!m_image.isNull() && !m_shown.isEmpty())
        p.drawImage(PictureRect(), m_image.scaled(m_shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void CShowImageDlg::wheelEvent(QWheelEvent* e) {
    const int dy = e->angleDelta().y();
    if (dy != 0) OnWheel(dy > 0);
    e->accept();
}

void CShowImageDlg::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Up:
        ZoomIn();
        break;
    case Qt::Key_Down:
        ZoomOut();
        break;
    // Swallowed here, because QDialog would close on Escape and press a default button on Enter.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        break;
    default:
        QDialog::keyPressEvent(e);
        return;
    }
    e->accept();
}

void CShowImageDlg::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    m_bDragging = true;
    m_dragStart = e->globalPosition().toPoint();
    // The grab keeps move and release events coming when the pointer leaves the window.
    grabMouse();
}

void CShowImageDlg::mouseMoveEvent(QMouseEvent* e) {
    if (!m_bDragging) return;
    const QPoint now = e->globalPosition().toPoint();
    move(pos() + (now - m_dragStart));
    m_dragStart = now;
}

void CShowImageDlg::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_bDragging) return;
    m_bDragging = false;
    releaseMouse();
}

void CShowImageDlg::mouseDoubleClickEvent(QMouseEvent*) {
    // The grab must end before the window closes.
    if (m_bDragging) {
        m_bDragging = false;
        releaseMouse();
    }
    close();
}

// The close button's place depends on where the window lies on the screen, so each move works it
// out again.
void CShowImageDlg::moveEvent(QMoveEvent* e) {
    QDialog::moveEvent(e);
    PlaceCloseButton();
}
