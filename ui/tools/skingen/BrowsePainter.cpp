// The web panel's navigation buttons and the about box's picture.
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "SkinPainter.h"

namespace skingen {

namespace {

// QImage leaves the pixels of a new image uninitialised, so the fill must come before any drawing.
QImage Canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage Home() {
    QImage image = Canvas(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x2E, 0x6F, 0xB7), 1.4));
    p.setBrush(QColor(0xDC, 0xEA, 0xFA));
    QPainterPath roof;
    roof.moveTo(2, 8);
    roof.lineTo(8, 2.5);
    roof.lineTo(14, 8);
    p.drawPath(roof);
    p.drawRect(QRectF(4, 8, 8, 6));
    p.setBrush(QColor(0x2E, 0x6F, 0xB7));
    p.drawRect(QRectF(7, 10.5, 2, 3.5));
    // Ends painting before the return, so that the image is handed over with no painter active on
    // it.
    p.end();
    return image;
}

QImage Refresh() {
    QImage image = Canvas(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c(0x2E, 0x6F, 0xB7);
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc runs from 60 to 350 degrees and leaves a 70 degree gap at the upper right, where the
    // arrowhead goes.
    p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 290 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath head;
    head.moveTo(9.5, 1.5);
    head.lineTo(13.5, 4.2);
    head.lineTo(9.2, 6.5);
    head.closeSubpath();
    p.drawPath(head);
    p.end();
    return image;
}

// The band above the about box's texts: a soft gradient with a speech-bubble mark.
QImage AboutBand() {
    // Needs no separate fill, because the gradient covers the whole rectangle.
    QImage image(345, 76, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 345, 76);
    g.setColorAt(0, QColor(0x2E, 0x6F, 0xB7));
    g.setColorAt(1, QColor(0x7F, 0xB0, 0xE6));
    p.fillRect(image.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRoundedRect(QRectF(20, 16, 44, 34), 9, 9);
    QPainterPath tail;
    tail.moveTo(30, 48);
    tail.lineTo(28, 60);
    tail.lineTo(42, 49);
    p.drawPath(tail);
    p.setBrush(QColor(0x2E, 0x6F, 0xB7));
    // The dots are centred at x 32, 42 and 52, around the bubble's centre at (42, 33).
    for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(32 + i * 10, 33), 3, 3);
    p.setBrush(QColor(255, 255, 255, 60));
    // The circle reaches above the top edge and past the right one (300 + 60 is more than 345), so
    // only part of it shows.
    p.drawEllipse(QPointF(300, 10), 60, 60);
    p.end();
    return image;
}

}  // namespace

std::vector<Picture> DrawBrowsePictures() {
    return {
        {QStringLiteral("Res/BrowseButton/Home.png"), Home()},
        {QStringLiteral("Res/BrowseButton/Refesh.png"), Refresh()},
        {QStringLiteral("Res/maindlg/qz_about.bmp"), AboutBand()},
    };
}

}  // namespace skingen
