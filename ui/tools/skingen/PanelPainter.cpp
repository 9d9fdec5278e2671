// The browser panel's pictures: the marker of its sections (Res/DOCSHELF/li1.bmp; li1.ico for
// the site panel's roots), the tag
// rows' picture (Res/DOCSHELF/16.bmp, and Tag.bmp for the tag panel) and the recent-files groups closed and open
// (Res/DOCSHELF/16.ico, 17.ico).
#include <QPainter>

#include "SkinPainter.h"

namespace skingen {

namespace {

QImage Canvas(QColor fill = Qt::transparent) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

QImage Marker(QColor fill = Qt::white) {
    QImage image = Canvas(fill);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x8B, 0x74));
    p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
    return image;
}

QImage TagPicture() {
    QImage image = Canvas(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xB0, 0x5A, 0x10), 1));
    p.setBrush(QColor(0xF6, 0xB2, 0x4C));
    QPolygonF tag({QPointF(2, 6), QPointF(6, 2), QPointF(14, 2), QPointF(14, 10), QPointF(10, 14), QPointF(2, 6)});
    p.drawPolygon(tag);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(9.5, 4.5, 2.5, 2.5));
    return image;
}

QImage Group(bool open) {
    QImage image = Canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x9A, 0x6B, 0x12), 1));
    p.setBrush(QColor(0xE8, 0xB9, 0x4A));
    p.drawRect(QRectF(1.5, 3.5, 6, 2));
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
    if (open) {
        p.setBrush(QColor(0xF8, 0xD8, 0x7A));
        p.drawPolygon(QPolygonF({QPointF(3.5, 7.5), QPointF(15.5, 7.5), QPointF(13.5, 13.5), QPointF(1.5, 13.5)}));
    }
    return image;
}

}  // namespace

std::vector<Picture> DrawPanelPictures() {
    return {{QStringLiteral("Res/DOCSHELF/li1.bmp"), Marker()},
            {QStringLiteral("Res/DOCSHELF/li1.ico"), Marker(Qt::transparent)},
            {QStringLiteral("Res/DOCSHELF/16.bmp"), TagPicture()},
            // The tag panel's tags.
            {QStringLiteral("Res/DOCSHELF/Tag.bmp"), TagPicture()},
            {QStringLiteral("Res/DOCSHELF/16.ico"), Group(false)},
            {QStringLiteral("Res/DOCSHELF/17.ico"), Group(true)}};
}

}  // namespace skingen
