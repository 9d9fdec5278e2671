// The document shelf's monitored-folder icon (Res/DOCSHELF/QZMonitor.ico).
#include <QPainter>
#include <QPainterPath>

#include "SkinPainter.h"

namespace skingen {

std::vector<Picture> DrawShelfIcons() {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A folder with an eye on it: watched.
    QPainterPath folder;
    folder.moveTo(1.5, 3.5);
    folder.lineTo(6.5, 3.5);
    folder.lineTo(8, 5);
    folder.lineTo(14.5, 5);
    folder.lineTo(14.5, 13.5);
    folder.lineTo(1.5, 13.5);
    folder.closeSubpath();
    p.setPen(QPen(QColor(176, 128, 32), 1));
    p.setBrush(QColor(250, 208, 96));
    p.drawPath(folder);
    p.setPen(QPen(QColor(32, 72, 140), 1));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(4.5, 7, 7, 5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(32, 72, 140));
    p.drawEllipse(QRectF(6.5, 8, 3, 3));
    p.end();
    return {{QStringLiteral("Res/DOCSHELF/QZMonitor.ico"), image}};
}

}  // namespace skingen
