// The scaled picture static.
#include "qzui/controls/ImageStatic.h"

#include <QPainter>

#include "PictureFrames.h"

// Shows a picture stretched over the whole control and, when it has several frames, plays them in
// a loop. Load fills two parallel lists, images and delays, and starts a single-shot timer; on
// each timeout Step picks the frame to paint, moves the counter on and returns the delay for the
// next start. Destroy goes back to the empty state, in which paintEvent just fills the control
// white.
CImageStatic::CImageStatic(QWidget* parent) : QLabel(parent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_bAnimating && !m_bPaused) m_timer.start(Step());
    });
}

CImageStatic::~CImageStatic() { Destroy(); }

bool CImageStatic::Load(const QString& path) {
    // An empty path leaves the current picture in place, while a file that yields no frames has
    // already dropped it.
    if (path.isEmpty()) return false;
    Destroy();
    std::vector<qzui::detail::PictureFrame> frames = qzui::detail::ReadPictureFrames(path);
    if (frames.empty()) {
        update();
        return false;
    }
    for (auto& f : frames) {
        m_frames.push_back(std::move(f.image));
        // A frame without a delay, or with none at all, stays 100 ms: a zero period would keep
        // the UI thread busy.
        m_delays.push_back(f.delayMs > 0 ? f.delayMs : kDefaultDelayMs);
    }
    m_bLoaded = true;
    if (m_frames.size() > 1) InitAnimation();
    Draw();
    return true;
}

bool CImageStatic::InitAnimation() {
    if (!m_bLoaded || m_frames.size() < 2 || m_bAnimating) return false;
    m_bAnimating = true;
    if (!m_bPaused) m_timer.start(Step());
    return false;
}

int CImageStatic::Step() {
    if (m_frames.empty()) return 0;
    // With three frames the counter runs 0, 1, 2, 0; m_nShown keeps the value from before the
    // advance, for painting and for the delay.
    m_nShown = m_nCounter;
    m_nCounter = (m_nCounter + 1) % int(m_frames.size());
    update();
    return m_delays[size_t(m_nShown)];
}

void CImageStatic::SetPause(bool pause) {
    if (m_frames.size() < 2) return;
    if (pause) {
        m_bPaused = true;
        m_timer.stop();
    } else if (m_bPaused) {
        m_bPaused = false;
        // The shown frame gets its full delay again; resuming does not step at once.
        if (m_bAnimating) m_timer.start(m_delays[size_t(m_nShown)]);
    }
}

void CImageStatic::Draw() {
    if (m_bLoaded && m_frames.size() < 2) update();
}

void CImageStatic::Destroy() {
    m_timer.stop();
    m_bAnimating = false;
    m_bPaused = false;
    m_frames.clear();
    m_delays.clear();
    m_bLoaded = false;
    m_nCounter = m_nShown = 0;
}

void CImageStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect client = rect();
    if (!m_bLoaded) {
        p.fillRect(client, Qt::white);
        return;
    }
    p.fillRect(client, Qt::white);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(client, m_frames[size_t(m_nShown)]);
}
