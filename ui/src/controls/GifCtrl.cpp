// The picture static with a fixed frame period.
#include "qzui/controls/GifCtrl.h"

#include <QPainter>

#include "PictureFrames.h"

// Shows the frames of a picture in a label and moves through them with one fixed period. SetImg
// loads the frames and sizes the widget, UpdateTimer decides whether the timer has to run, Step
// advances the index and paintEvent draws the frame it points at.
CGifCtrl::CGifCtrl(QWidget* parent) : QLabel(parent) {
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CGifCtrl::Step);
    StartGif();
}

CGifCtrl::~CGifCtrl() { KillThread(); }

bool CGifCtrl::SetImg(const QString& path, unsigned period, COLORREF background) {
    m_nPeriod = period;
    m_clrBk = background;
    bool loaded = false;
    // A null path changes just the period and the colour and returns false; a path that yields no
    // frames empties the control.
    if (!path.isNull()) {
        std::vector<qzui::detail::PictureFrame> read = qzui::detail::ReadPictureFrames(path);
        m_frames.clear();
        for (auto& f : read) m_frames.push_back(std::move(f.image));
        m_nFrame = 0;
        loaded = !m_frames.empty();
        if (loaded) {
            // The client area becomes the picture's size; the frame and top-left corner stay.
            const QSize size = m_frames.front().size();
            const int fw = frameWidth();
            // A picture of 100 by 50 with a frame width of 2 makes the widget 104 by 54.
            setGeometry(QRect(geometry().topLeft(), QSize(size.width() + 2 * fw, size.height() + 2 * fw)));
        }
    }
    UpdateTimer();
    update();
    return loaded;
}

void CGifCtrl::StartGif() {
    if (!m_bStarted) m_bStarted = true;
    clear();
    UpdateTimer();
}

void CGifCtrl::KillThread() {
    // While this flag is set UpdateTimer does not start the timer, so StartGif or SetImg cannot
    // resume the animation.
    m_bKilled = true;
    m_timer.stop();
}

void CGifCtrl::UpdateTimer() {
    if (m_bStarted && !m_bKilled && m_nPeriod > 0 && m_frames.size() > 1) {
        // A timer already running at this interval is left alone, so its current period is not
        // begun anew.
        if (!m_timer.isActive() || m_timer.interval() != int(m_nPeriod)) m_timer.start(int(m_nPeriod));
    } else {
        m_timer.stop();
    }
}

void CGifCtrl::Step() {
    if (m_frames.size() < 2) return;
    m_nFrame = (m_nFrame + 1) % int(m_frames.size());
    update();
}

void CGifCtrl::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);  // the frame
    if (m_frames.empty()) return;
    if (m_clrBk == QZ_CLR_NONE) {
        const QColor c = palette().color(backgroundRole());
        m_clrBk = QZ_RGB(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue()));
    }
    QPainter p(this);
    const QRect client = contentsRect();
    p.fillRect(client, QZColorToQColor(m_clrBk));
    p.drawImage(client.topLeft(), m_frames[size_t(m_nFrame)]);
}
