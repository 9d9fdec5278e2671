// The picture static with an off-screen buffer.
#include "qzui/controls/PictureKEx.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>

#include "PictureFrames.h"

// Shows a still picture or plays a GIF through two images: m_base, the background, and m_buffer,
// the composed result that paintEvent copies to the screen. Loading ends in LoadFrom, which reads
// the frames, resizes the control and prepares both images, but the picture itself appears only
// once Draw is called. Draw paints a still picture at once or starts the timer, whose timeouts run
// Step for one frame after another. Stop halts on the current frame.
CPictureKEx::CPictureKEx(QWidget* parent) : QLabel(parent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CPictureKEx::OnTimer);
}

CPictureKEx::~CPictureKEx() { UnLoad(); }

bool CPictureKEx::Load(const QString& path) {
    // The old picture goes before the path is checked, so a failed load leaves the control empty.
    UnLoad();
    if (path.isEmpty()) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    return LoadFrom(f);
}

bool CPictureKEx::Load(const QString& name, const QString& type) {
    // Builds a Qt resource path: type "PNG" and name "logo" give ":/PNG/logo".
    return Load(QStringLiteral(":/") + type + u'/' + name);
}

bool CPictureKEx::Load(const QByteArray& data) {
    UnLoad();
    QByteArray copy = data;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    return LoadFrom(buffer);
}

bool CPictureKEx::LoadFrom(QIODevice& device) {
    qzui::detail::PictureFile file = qzui::detail::ReadPicture(device);
    if (file.frames.empty()) return false;
    m_bIsGIF = file.gif.isGif;
    if (m_bIsGIF) {
        m_size = file.gif.screen;
        if (file.gif.hasBkColour) {
            const QRgb c = file.gif.bkColour;
            m_clrBk = QZ_RGB(unsigned(qRed(c)), unsigned(qGreen(c)), unsigned(qBlue(c)));
        }
    } else {
        m_size = file.frames.front().image.size();
    }
    // A GIF may declare an empty screen; the first frame's size then stands in, so that the
    // buffers have pixels.
    if (m_size.isEmpty()) m_size = file.frames.front().image.size();
    if (m_bIsGIF && file.frames.size() > 1) {
        for (size_t i = 0; i < file.frames.size(); ++i) {
            // The index fits both lists because ReadPicture decodes no more frames than the GIF
            // has image blocks.
            const qzui::detail::GifImageBlock& block = file.gif.images[i];
            FrameInfo f;
            f.picture = std::move(file.frames[i].image);
            f.size = block.rect.size();
            f.offset = block.rect.topLeft();
            f.delay = block.delay;
            f.disposal = block.disposal;
            m_frames.push_back(std::move(f));
        }
    } else {
        m_single = std::move(file.frames.front().image);
    }
    PrepareBuffer();
    return true;
}

void CPictureKEx::PrepareBuffer() {
    // Must come before the parent is rendered: geometry() then names the area that the picture
    // will cover.
    setGeometry(QRect(geometry().topLeft(), m_size));
    m_base = QImage(m_size, QImage::Format_ARGB32_Premultiplied);
    m_base.fill(QZColorToQColor(m_clrBk));
    // What the parent shows under the control.
    if (QWidget* parent = parentWidget()) {
        QPainter p(&m_base);
        // Without the DrawChildren flag the parent's child widgets, this one included, stay out of
        // the background.
        parent->render(&p, QPoint(0, 0), QRegion(geometry()), QWidget::DrawWindowBackground);
    }
    m_buffer = m_base;
    m_bPrepared = true;
}

// Turns hundredths of a second into milliseconds and slows down very short or absent delays: 5
// gives 50 ms, but 4, 0 and -1 give 100 ms.
int CPictureKEx::FrameDelayMs(int delay) { return delay > 4 ? delay * 10 : 100; }

int CPictureKEx::Draw() {
    if (!m_bPrepared) return 0;
    if (IsAnimatedGIF()) {
        if (!m_bIsPlaying) {
            m_bIsPlaying = true;
            m_timer.start(Step());
        }
        return 0;
    }
    QPainter p(&m_buffer);
    p.drawImage(0, 0, m_single);
    p.end();
    update();
    return 1;
}

int CPictureKEx::Step() {
    if (m_frames.empty()) return 0;
    if (m_nCurrFrame >= int(m_frames.size())) m_nCurrFrame = 0;
    const FrameInfo& frame = m_frames[size_t(m_nCurrFrame)];
    // Starts from the clean background, since each frame's picture already holds the whole screen
    // and needs nothing from the one before.
    m_buffer = m_base;
    QPainter p(&m_buffer);
    p.drawImage(0, 0, frame.picture);
    p.end();
    update();
    const int delay = FrameDelayMs(frame.delay);
    if (++m_nCurrFrame >= int(m_frames.size())) {
        m_nCurrFrame = 0;
        // From the second round on, transparent parts show the plain background colour instead of
        // the parent.
        m_base.fill(QZColorToQColor(m_clrBk));
    }
    return delay;
}

void CPictureKEx::OnTimer() {
    if (!m_bIsPlaying) return;
    m_timer.start(Step());
}

void CPictureKEx::Stop() {
    m_bIsPlaying = false;
    m_timer.stop();
}

void CPictureKEx::UnLoad() {
    Stop();
    m_single = QImage();
    m_frames.clear();
    m_base = m_buffer = QImage();
    m_paintRect = QRect();
    m_bIsGIF = m_bPrepared = false;
    m_nCurrFrame = 0;
    m_size = QSize();
    m_clrBk = QZ_RGB(255, 255, 255);
}

void CPictureKEx::FreshBk() {
    if (!m_bPrepared) return;
    QRect r = m_buffer.rect();
    if (m_nCurrFrame < int(m_frames.size()))
        r = QRect(m_frames[size_t(m_nCurrFrame)].offset, m_frames[size_t(m_nCurrFrame)].size);
    QPainter p(&m_buffer);
    p.fillRect(r, QZColorToQColor(m_clrBk));
    p.end();
    update();
}

void CPictureKEx::SetBkColor(COLORREF colour) {
    if (!m_bPrepared) return;
    m_clrBk = colour;
    // Filling the buffer also wipes the picture; it returns with the next Step, or with Draw for a
    // still one.
    m_base.fill(QZColorToQColor(colour));
    m_buffer.fill(QZColorToQColor(colour));
    update();
}

// Null stores an empty rectangle, which paintEvent takes as the whole buffer.
void CPictureKEx::SetPaintRect(const QRect* rect) { m_paintRect = rect ? *rect : QRect(); }

void CPictureKEx::GetPaintRect(QRect* rect) const {
    if (rect) *rect = m_paintRect;
}

void CPictureKEx::paintEvent(QPaintEvent* event) {
    if (!m_bPrepared) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    if (!m_paintRect.isEmpty())
        p.drawImage(QPoint(0, 0), m_buffer, m_paintRect);
    else
        p.drawImage(0, 0, m_buffer);
}
