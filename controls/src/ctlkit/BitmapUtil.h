#pragma once
// Picture helpers shared by the library's buttons and slider.
#include <QColor>
#include <QImage>
#include <QString>

namespace ctlkit {

// ":/ctlkit/<id>.bmp" of the library's resources.
inline QImage ResourceBitmap(unsigned id) { return QImage(QStringLiteral(":/ctlkit/%1.bmp").arg(id)); }

// The picture with every pixel of `key` made transparent.
inline QImage Keyed(const QImage& picture, QColor key) {
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb k = key.rgb() & 0xFFFFFF;
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == k) line[x] = 0;
        }
    }
    return out;
}

}  // namespace ctlkit
