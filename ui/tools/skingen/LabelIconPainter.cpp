// The label panel's label icons: a closed label (Res/DOCSHELF/16.ico) and an open one with
// a line of text beside it (Res/DOCSHELF/17.ico).
#include <QPainter>
#include <QPainterPath>

#include "SkinPainter.h"

namespace skingen {

namespace {

QImage Label(bool open) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A tag pointing right with a hole near its point.
    QPainterPath tag;
    tag.moveTo(1.5, 4.5);
    tag.lineTo(10.5, 4.5);
    tag.lineTo(14.5, 8);
    tag.lineTo(10.5, 11.5);
    tag.lineTo(1.5, 11.5);
    tag.closeSubpath();
    p.setPen(QPen(QColor(150, 60, 20), 1));
    p.setBrush(open ? QColor(250, 150, 60) : QColor(220, 110, 40));
    p.drawPath(tag);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(10, 7, 2, 2));
    if (open) {
        p.setPen(QPen(Qt::white, 1));
        p.drawLine(QPointF(3.5, 8), QPointF(8, 8));
    }
    return image;
}

}  // namespace

std::vector<Picture> DrawLabelIcons() {
    return {{QStringLiteral("Res/DOCSHELF/16.ico"), Label(false)}, {QStringLiteral("Res/DOCSHELF/17.ico"), Label(true)}};
}

}  // namespace skingen
