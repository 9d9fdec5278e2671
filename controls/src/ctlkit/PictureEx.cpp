/*
 * Decodes a picture from a resource, file or device and draws its centre cropped to about 4:3. The
 * other Load overloads end in the device one, which drops the held image before reading.
 * CPicStatic renders such a picture onto an off-screen surface of its own size, and its paintEvent
 * merely copies that surface.
 */
#include "ctlkit/PictureEx.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

bool CPictureEx::Load(unsigned id) { return Load(QStringLiteral(":/ctlkit/image/%1").arg(id)); }

bool CPictureEx::Load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Free();
        return false;
    }
    return Load(&file);
}

bool CPictureEx::Load(QIODevice* device) {
    Free();
    if (!device) return false;
    QImageReader reader(device);
    // The content decides the format, so a file with the wrong extension still loads.
    reader.setDecideFormatFromContent(true);
    m_image = reader.read();
    return !m_image.isNull();
}

// Works in whole units of 4 by 3: for 1000 by 600, 600 / 3 = 200 is less than 1000 / 4 = 250, so
// the crop is 800 wide and starts at x 100. A picture under 4 wide or 3 high gives an empty
// rectangle, which Render refuses.
QRect CPictureEx::CentreCrop(const QSize& size) {
    const int w = size.width(), h = size.height();
    if (w <= 0 || h <= 0) return QRect();
    if (h / 3 < w / 4) {
        const int sw = (h / 3) * 4;
        return QRect((w - sw) / 2, 0, sw, h);
    }
    const int sh = (w / 4) * 3;
    return QRect(0, (h - sh) / 2, w, sh);
}

bool CPictureEx::Render(QPainter& dc, const QRect& dest, const QRect*) const {
    if (m_image.isNull()) return false;
    const QRect src = CentreCrop(m_image.size());
    if (src.isEmpty()) return false;
    dc.save();
    dc.setRenderHint(QPainter::SmoothPixmapTransform);
    dc.drawImage(dest, m_image, src);
    dc.restore();
    return true;
}

QSize CPictureEx::GetImageSize() const { return m_image.isNull() ? QSize(0, 0) : m_image.size(); }

void CPictureEx::GetHIMETRICSize(long& cx, long& cy) {
    cx = cy = 0;
    if (m_image.isNull()) {
        m_hr = -1;
        return;
    }
    // HIMETRIC counts hundredths of a millimetre, 2540 to the inch; at 96 pixels per inch, 192
    // pixels give 5080.
    cx = long(m_image.width()) * 2540 / 96;
    cy = long(m_image.height()) * 2540 / 96;
    m_hr = 0;
}

void CPictureEx::Free() { m_image = QImage(); }

CPicStatic::CPicStatic(QWidget* parent) : QWidget(parent) {}

CPicStatic::~CPicStatic() { Free(); }

void CPicStatic::ResizeImg() {
    m_surface = QImage();
    if (width() <= 0 || height() <= 0) return;
    m_surface = QImage(size(), QImage::Format_RGB32);
    m_surface.fill(Qt::white);
    Render();
}

// The result tells whether a picture is loaded, not whether it was drawn. With none loaded the
// surface stays plain white.
int CPicStatic::Render() {
    if (!m_surface.isNull()) m_surface.fill(Qt::white);
    if (!m_pic.IsLoaded()) {
        update();
        return 0;
    }
    if (!m_surface.isNull()) {
        QPainter dc(&m_surface);
        if (m_pic.Render(dc, m_surface.rect())) update();
    }
    return 1;
}

void CPicStatic::Free() {
    m_surface = QImage();
    m_pic.Free();
}

void CPicStatic::paintEvent(QPaintEvent*) {
    if (m_surface.isNull()) return;
    QPainter dc(this);
    dc.drawImage(0, 0, m_surface);
}
