// The thirteen pictures of the tab sheet (Res/tabsheet): the selected and other tab faces,
// the 8-pixel ends of the bottom tabs, the two round corners over the bottom strip and the
// pill of the flat tabs.
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <functional>

#include "SkinPainter.h"

namespace skingen {

namespace {

const QColor kAccent(0x2B, 0x7C, 0xE9);
const QColor kAccentLight(0xEA, 0xF2, 0xFD);
const QColor kLine(0xD6, 0xDE, 0xE8);
const QColor kOut(0xD8, 0xED, 0xE7);  // the fill of the other bottom tabs
const QColor kPage(0xF5, 0xF7, 0xFA);

QImage Face(int w, int h, const std::function<void(QPainter&)>& paint) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    paint(p);
    p.end();
    return img;
}

// An end strip of a bottom tab: the tab's fill, a rounded outer edge on the left or right.
QImage End(bool left, QColor fill, bool accent) {
    return Face(8, 20, [=](QPainter& p) {
        p.fillRect(0, 0, 8, 20, kPage);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(left ? 0.5 : -8.5, -4.5, 16, 24), 4, 4);
        p.setPen(QPen(kLine, 1));
        p.setBrush(fill);
        p.drawPath(path);
        if (accent) p.fillRect(QRectF(left ? 3 : -1, 18, 6, 2), kAccent);
    });
}

// A round corner over the bottom strip, of the page colour on the sheet's background.
QImage Corner(bool left) {
    return Face(10, 10, [=](QPainter& p) {
        p.fillRect(0, 0, 10, 10, kPage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kLine, 1));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(left ? 0.5 : -10.5, -10.5, 20, 20));
    });
}

}  // namespace

std::vector<Picture> DrawTabSheetPictures() {
    std::vector<Picture> out;
    const auto add = [&out](const char* name, const QImage& image) {
        out.push_back({QStringLiteral("Res/tabsheet/") + QLatin1String(name), image});
    };
    add("shangbiaoqian_on.bmp", Face(120, 20, [](QPainter& p) {
        QLinearGradient g(0, 0, 0, 20);
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, kAccentLight);
        p.fillRect(0, 0, 120, 20, g);
        p.fillRect(0, 0, 120, 2, kAccent);
    }));
    add("shangbiaoqian_out.bmp", Face(120, 20, [](QPainter& p) { p.fillRect(0, 0, 120, 20, kPage); }));
    add("zuo.bmp", End(true, Qt::white, true));
    add("you.bmp", End(false, Qt::white, true));
    add("zuo_out.bmp", End(true, kOut, false));
    add("you_out.bmp", End(false, kOut, false));
    add("zuo_one.bmp", End(true, Qt::white, true));
    add("you_last.bmp", End(false, Qt::white, true));
    add("zuo_one_one.bmp", End(true, kOut, false));
    add("you_last_last.bmp", End(false, kOut, false));
    add("yuan_zuo.bmp", Corner(true));
    add("yuan_you.bmp", Corner(false));
    add("Style_Second.bmp", Face(110, 10, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccentLight);
        p.drawRoundedRect(QRectF(0, 0, 110, 10), 5, 5);
    }));
    return out;
}

}  // namespace skingen
