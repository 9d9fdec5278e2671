/*
 * Freezes the screens as pictures, shows each in its own covering window and cuts the dragged area
 * out of the picture. StartCapture blocks in a local event loop while the overlays handle the
 * mouse and keys. They report to Finish, which stores the result, posts the message to the asking
 * window and quits the loop. The overlays are destroyed only after the loop has returned, because
 * Finish usually runs inside one of their event handlers.
 */
#include "snapsel/SnapSel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

#include "qzplatform/HiddenWindow.h"

// The covering window of one screen.
class CSnapSelOverlay : public QWidget {
public:
    CSnapSelOverlay(CDlgSnapSel& owner, const CDlgSnapSel::Shot& shot)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool), m_owner(owner), m_shot(shot) {
        // The unique_ptr in m_overlays owns the window, so closing must not delete it.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setCursor(Qt::CrossCursor);
        setFocusPolicy(Qt::StrongFocus);
        setGeometry(shot.geometry);
    }
    // Works for a drag in any direction: from (130, 40) to (90, 10) gives 40 x 30 at (90, 10). The
    // size is the plain difference, so a click without movement is empty.
    QRect Selection() const {
        return QRect(QPoint(std::min(m_from.x(), m_to.x()), std::min(m_from.y(), m_to.y())),
                     QSize(std::abs(m_to.x() - m_from.x()), std::abs(m_to.y() - m_from.y())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(rect(), m_shot.image);
        p.fillRect(rect(), QColor(0, 0, 0, 110));
        const QRect sel = Selection();
        if (m_bDragging || !sel.isEmpty()) {
            // Draws the selected part again at full brightness over the dimmed picture.
            p.drawImage(sel, m_shot.image, ImageRect(sel));
            p.setPen(QPen(QColor(0x1E, 0x90, 0xFF), 1));
            // A one-pixel outline reaches one pixel past the rectangle's right and bottom, so it
            // is pulled in.
            p.drawRect(sel.adjusted(0, 0, -1, -1));
            const QString size = QStringLiteral("%1 x %2").arg(sel.width()).arg(sel.height());
            const QRect label(sel.left(), std::max(0, sel.top() - 20), 90, 18);
            p.fillRect(label, QColor(0x20, 0x26, 0x30, 0xD8));
            p.setPen(Qt::white);
            p.drawText(label, Qt::AlignCenter, size);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton) {
            m_owner.Finish(false, QImage());
            return;
        }
        if (e->button() != Qt::LeftButton) return;
        m_bDragging = true;
        m_from = m_to = e->position().toPoint();
        update();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!m_bDragging) return;
        m_to = e->position().toPoint();
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || !m_bDragging) return;
        m_bDragging = false;
        m_to = e->position().toPoint();
        Take();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            m_owner.Finish(false, QImage());
        } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            Take();
        } else {
            QWidget::keyPressEvent(e);
        }
    }

private:
    // The part of the picture under a rectangle of the window (the picture may be in device pixels).
    QRect ImageRect(const QRect& r) const {
        if (width() <= 0 || height() <= 0) return QRect();
        // With a 400-pixel-wide picture in a window 200 wide the factor is 2, and a selection at x
        // 90, width 40 becomes x 180, width 80.
        const double sx = double(m_shot.image.width()) / width(), sy = double(m_shot.image.height()) / height();
        return QRect(int(r.x() * sx), int(r.y() * sy), int(r.width() * sx), int(r.height() * sy));
    }
    void Take() {
        // A drag can end outside the window, so the area is cut to it.
        const QRect sel = Selection().intersected(rect());
        // The overlay stays open here, and the user can drag again.
        if (sel.width() < 2 || sel.height() < 2) return;  // a click is no area
        m_owner.Finish(true, m_shot.image.copy(ImageRect(sel)));
    }

    CDlgSnapSel& m_owner;
    CDlgSnapSel::Shot m_shot;
    bool m_bDragging = false;
    QPoint m_from, m_to;
};

namespace {
CDlgSnapSel* g_instance = nullptr;
}

CDlgSnapSel* CDlgSnapSel::GetInstance() {
    if (!g_instance) g_instance = new CDlgSnapSel;
    return g_instance;
}

void CDlgSnapSel::ReleaseInstance() {
    if (!g_instance) return;
    if (g_instance->m_bCapturing) {
        g_instance->Cancel();
        // StartCapture is still on the stack and uses its members after the loop, so the object
        // cannot be deleted at once.
        g_instance->deleteLater();  // still inside its loop
    } else {
        delete g_instance;
    }
    g_instance = nullptr;
}

CDlgSnapSel::~CDlgSnapSel() { m_overlays.clear(); }

std::vector<CDlgSnapSel::Shot> CDlgSnapSel::GrabScreens() {
    std::vector<Shot> out;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QPixmap pixmap = screen->grabWindow(0);
        out.push_back({screen->geometry(), pixmap.toImage()});
    }
    return out;
}

std::vector<QWidget*> CDlgSnapSel::Overlays() const {
    std::vector<QWidget*> out;
    for (const auto& o : m_overlays) out.push_back(o.get());
    return out;
}

bool CDlgSnapSel::StartCapture(QObject* window, QWidget* /*parent*/) {
    if (m_bCapturing) return false;
    std::vector<Shot> shots = m_source ? m_source() : GrabScreens();
    shots.erase(std::remove_if(shots.begin(), shots.end(), [](const Shot& s) { return s.image.isNull() || s.geometry.isEmpty(); }),
                shots.end());
    if (shots.empty()) return false;
    m_bCapturing = true;
    m_image = QImage();
    m_window = window;
    for (const Shot& shot : shots) {
        m_overlays.push_back(std::make_unique<CSnapSelOverlay>(*this, shot));
        m_overlays.back()->show();
    }
    m_overlays.front()->activateWindow();
    m_overlays.front()->setFocus();
    QEventLoop loop;
    m_quit = [&loop] { loop.quit(); };
    emit CaptureStarted();
    // A slot of CaptureStarted may already have ended the capture. A quit before exec is lost, so
    // entering the loop then would hang.
    if (m_bCapturing) loop.exec();
    m_quit = nullptr;
    for (auto& o : m_overlays) o->hide();
    m_overlays.clear();
    return !m_image.isNull();
}

void CDlgSnapSel::Finish(bool taken, const QImage& image) {
    // Only the first end of a capture counts, so the window gets one message.
    if (!m_bCapturing) return;
    m_bCapturing = false;
    m_image = taken ? image : QImage();
    // Null when the asking window was destroyed during the capture.
    if (m_window)
        QCoreApplication::postEvent(m_window, new qzplat::CMessageEvent(taken ? WM_SNAPSEL_DONE : WM_SNAPSEL_CANCEL, 0, 0));
    for (auto& o : m_overlays) o->hide();
    if (m_quit) m_quit();
}
