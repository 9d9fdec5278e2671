// The user picker's search button: a magnifier on white (the transparent colour), normal
// (Res/DOCSHELF/search_O.bmp) and hovered or pressed (Res/DOCSHELF/search_I.bmp), and the
// search panel's cross-search button in the same two states (jc_O.bmp, jc_I.bmp).
#include <QPainter>

#include "SkinPainter.h"

namespace skingen {

namespace {

QImage Magnifier(QColor ring, QColor handle) {
    QImage image(21, 21, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(ring, 2));
    p.setBrush(QColor(0xDD, 0xEE, 0xFB));
    p.drawEllipse(QRect(3, 3, 10, 10));
    p.setPen(QPen(handle, 3, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(QPoint(13, 13), QPoint(17, 17));
    p.end();
    return image;
}

// Two overlapping rings: the cross search of the knowledge page.
QImage CrossRings(QColor left, QColor right) {
    QImage image(21, 21, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(left, 2));
    p.drawEllipse(QRect(2, 5, 10, 10));
    p.setPen(QPen(right, 2));
    p.drawEllipse(QRect(8, 5, 10, 10));
    p.end();
    return image;
}

}  // namespace

std::vector<Picture> DrawSearchButtons() {
    return {{QStringLiteral("Res/DOCSHELF/search_O.bmp"), Magnifier(QColor(0x3A, 0x6E, 0xA5), QColor(0x5A, 0x5A, 0x5A))},
            {QStringLiteral("Res/DOCSHELF/search_I.bmp"), Magnifier(QColor(0x1E, 0x90, 0xFF), QColor(0x20, 0x50, 0x90))},
            {QStringLiteral("Res/DOCSHELF/jc_O.bmp"), CrossRings(QColor(0x3A, 0x6E, 0xA5), QColor(0x2E, 0x8B, 0x57))},
            {QStringLiteral("Res/DOCSHELF/jc_I.bmp"), CrossRings(QColor(0x1E, 0x90, 0xFF), QColor(0x22, 0xB2, 0x4C))}};
}

}  // namespace skingen
