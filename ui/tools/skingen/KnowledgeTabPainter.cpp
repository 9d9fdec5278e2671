// The knowledge page's tab pictures, 24 x 24, by the tabs' numbers in the order a company's
// index lists them: 01 the document shelf (books on a shelf), 02 the tag panel (a tag),
// 04 the site favourites (a star), 05 the browser panel (a small tag cloud), 06 the
// intranet's web page (a globe). 03 is the dropped-files window's new file as well and is
// drawn with the main window's pictures.
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

#include "SkinPainter.h"

namespace skingen {

namespace {

// Draws the tab pictures in code and returns each one paired with the resource path it belongs to.
// Every picture function hands a lambda to one helper, which supplies a transparent 24 x 24 image
// and an antialiased painter, runs the lambda and returns the finished image. The pictures share
// no state, so they can be drawn in any order; the list at the end is what ties a picture to its
// number.
QImage Tab(const std::function<void(QPainter&)>& draw) {
    QImage img(24, 24, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // Painting ends before the image is handed out; otherwise the painter would still be active on
    // it while the return value is made.
    p.end();
    return img;
}

QImage Shelf() {
    return Tab([](QPainter& p) {
        const QColor spines[] = {QColor(44, 100, 170), QColor(40, 140, 80), QColor(210, 120, 30), QColor(150, 60, 160)};
        const double heights[] = {14, 16, 12, 15};
        for (int i = 0; i < 4; ++i) {
            p.setPen(QPen(spines[i].darker(130), 1));
            p.setBrush(spines[i]);
            const double h = heights[i];
            // The books stand on y 19.5, so the top is 19.5 minus the height: the first, 14 high,
            // starts at 5.5. A step of 4.5 against a width of 3.5 leaves 1 between neighbours,
            // which their outlines fill; the last book ends at x 20.5.
            p.drawRect(QRectF(3.5 + i * 4.5, 19.5 - h, 3.5, h));
        }
        p.setPen(QPen(QColor(120, 84, 40), 2));
        p.drawLine(QPointF(2, 21), QPointF(22, 21));
    });
}

QImage TagShape() {
    return Tab([](QPainter& p) {
        QPainterPath tag;
        tag.moveTo(3.5, 5.5);
        tag.lineTo(12.5, 5.5);
        tag.lineTo(20.5, 12);
        tag.lineTo(12.5, 18.5);
        tag.lineTo(3.5, 18.5);
        tag.closeSubpath();
        p.setPen(QPen(QColor(28, 110, 50), 1));
        p.setBrush(QColor(52, 160, 80));
        p.drawPath(tag);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(7.5, 12), 1.8, 1.8);
    });
}

QImage Star() {
    return Tab([](QPainter& p) {
        QPainterPath star;
        for (int i = 0; i < 10; ++i) {
            // Ten points, 36 degrees apart, alternate between the tips (9.5) and the notches
            // (4.2). Because y grows downwards, starting at minus a quarter turn puts the first
            // tip on top, at (12, 3).
            const double r = i % 2 ? 4.2 : 9.5;
            const double a = -M_PI / 2 + i * M_PI / 5;
            const QPointF at(12 + r * std::cos(a), 12.5 + r * std::sin(a));
            if (i == 0) star.moveTo(at);
            else star.lineTo(at);
        }
        star.closeSubpath();
        p.setPen(QPen(QColor(190, 130, 20), 1));
        p.setBrush(QColor(250, 196, 50));
        p.drawPath(star);
    });
}

QImage Cloud() {
    return Tab([](QPainter& p) {
        p.setPen(Qt::NoPen);
        const struct {
            QRectF r;
            QColor c;
        } words[] = {{QRectF(3, 4, 10, 4), QColor(44, 100, 170)},  {QRectF(14, 4, 7, 4), QColor(210, 120, 30)},
                     {QRectF(2, 10, 20, 5), QColor(40, 140, 80)},  {QRectF(4, 17, 7, 3), QColor(150, 60, 160)},
                     {QRectF(12, 17, 9, 3), QColor(190, 50, 50)}};
        for (const auto& w : words) {
            p.setBrush(w.c);
            p.drawRoundedRect(w.r, 1.5, 1.5);
        }
    });
}

QImage Globe() {
    return Tab([](QPainter& p) {
        const QColor line(30, 90, 150);
        p.setPen(QPen(line, 1.2));
        p.setBrush(QColor(200, 226, 248));
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 4, 9);
        p.drawLine(QPointF(12, 3), QPointF(12, 21));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        // At 4.5 above or below the centre the circle is about 7.8 wide to each side, so these
        // lines, 7.5 to each side, stay inside its edge.
        p.drawLine(QPointF(4.5, 7.5), QPointF(19.5, 7.5));
        p.drawLine(QPointF(4.5, 16.5), QPointF(19.5, 16.5));
    });
}

}  // namespace

std::vector<Picture> DrawKnowledgeTabPictures() {
    return {{QStringLiteral("Res/TabButton/1/01.ico"), Shelf()},
            {QStringLiteral("Res/TabButton/1/02.ico"), TagShape()},
            {QStringLiteral("Res/TabButton/1/04.ico"), Star()},
            {QStringLiteral("Res/TabButton/1/05.ico"), Cloud()},
            {QStringLiteral("Res/TabButton/1/06.ico"), Globe()}};
}

}  // namespace skingen
