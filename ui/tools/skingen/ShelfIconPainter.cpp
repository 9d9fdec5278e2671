// The document shelf's icons: the monitored folder (Res/DOCSHELF/QZMonitor.ico) and the
// cancel cross of the search edits (Res/DOCSHELF/Cancel.ico).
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

    // A grey disc with a white cross, 16 x 16.
    QImage cancel(16, 16, QImage::Format_ARGB32);
    cancel.fill(Qt::transparent);
    QPainter c(&cancel);
    c.setRenderHint(QPainter::Antialiasing);
    c.setPen(Qt::NoPen);
    c.setBrush(QColor(150, 150, 150));
    c.drawEllipse(QRectF(2, 2, 12, 12));
    c.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    c.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    c.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    c.end();
    return {{QStringLiteral("Res/DOCSHELF/QZMonitor.ico"), image}, {QStringLiteral("Res/DOCSHELF/Cancel.ico"), cancel}};
}

}  // namespace skingen
