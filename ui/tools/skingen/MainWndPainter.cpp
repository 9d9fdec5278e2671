// The main window's pictures: tray icons (Res/tray/<id>.png), the default user faces
// (Res/IM/boy_dt.bmp, girl_dt.bmp), the page, layout and bottom-bar buttons (Res/qzmain/).
#include <QPainter>
#include <QPainterPath>

#include "SkinPainter.h"

namespace skingen {

namespace {

QImage Blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

// A round badge of one colour with a white rim; `second` draws the flash frame's ring.
QImage TrayIcon(const QColor& colour, int mark) {
    QImage img = Blank(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(colour);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    switch (mark) {
    case 1:  // away: a clock hand
        p.drawRect(QRectF(7, 4, 2, 5));
        p.drawRect(QRectF(7, 7, 4, 2));
        break;
    case 2:  // busy: a bar
        p.drawRect(QRectF(4, 7, 8, 2));
        break;
    case 3:  // a message: an envelope
        p.drawRect(QRectF(4, 5, 8, 6));
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({QPointF(4, 5), QPointF(12, 5), QPointF(8, 9)}));
        break;
    default:
        p.drawEllipse(QRectF(6, 6, 4, 4));
        break;
    }
    p.end();
    return img;
}

QImage Face(const QColor& shirt, const QColor& hair) {
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(QColor(226, 236, 246));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(shirt);
    p.drawEllipse(QRectF(10, 40, 44, 40));
    p.setBrush(QColor(246, 210, 178));
    p.drawEllipse(QRectF(20, 12, 24, 28));
    p.setBrush(hair);
    p.drawChord(QRectF(19, 10, 26, 22), 0, 180 * 16);
    p.end();
    return img;
}

QImage PageButton(int page, int state) {
    QImage img = Blank(80, 26);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = state == 0 ? QColor(222, 234, 248) : state == 1 ? QColor(236, 244, 252) : QColor(255, 255, 255);
    p.setPen(QPen(QColor(150, 178, 212), 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, 79, 30), 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(44, 100, 170));
    // A small glyph per page: books, people, a globe.
    if (page == 0) {
        p.drawRect(QRectF(34, 8, 4, 11));
        p.drawRect(QRectF(40, 8, 4, 11));
    } else if (page == 1) {
        p.drawEllipse(QRectF(36, 6, 8, 8));
        p.drawChord(QRectF(32, 14, 16, 12), 0, 180 * 16);
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(44, 100, 170), 2));
        p.drawEllipse(QRectF(33, 6, 14, 14));
    }
    p.end();
    return img;
}

QImage SquareButton(int index, int state) {
    QImage img = Blank(22, 22);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (state > 0) {
        p.setPen(QPen(QColor(150, 178, 212), 1));
        p.setBrush(state == 1 ? QColor(236, 244, 252) : QColor(210, 226, 246));
        p.drawRoundedRect(QRectF(0.5, 0.5, 21, 21), 3, 3);
    }
    static const QColor colours[] = {QColor(44, 100, 170), QColor(40, 150, 90), QColor(210, 120, 30),
                                     QColor(150, 60, 160), QColor(190, 50, 50)};
    p.setPen(Qt::NoPen);
    p.setBrush(colours[index % 5]);
    p.drawRoundedRect(QRectF(5, 5, 12, 12), 2 + index % 3, 2 + index % 3);
    p.end();
    return img;
}

}  // namespace

// The dropped-files window's new entries, 16 x 16: 0 a page (a new file), 1 a small folder
// (a new sub-folder), 2 a large folder (a new top-level folder), each with a green plus.
QImage NewEntryIcon(int kind) {
    QImage img = Blank(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    if (kind == 0) {
        p.setBrush(QColor(250, 250, 250));
        p.drawRect(QRectF(2.5, 1.5, 9, 12));
        p.setPen(QPen(QColor(150, 150, 150), 1));
        for (int y = 4; y <= 10; y += 3) p.drawLine(QPointF(4.5, y + 0.5), QPointF(9.5, y + 0.5));
    } else {
        const QColor folder = kind == 1 ? QColor(232, 186, 72) : QColor(214, 150, 40);
        p.setBrush(folder.darker(115));
        p.drawRect(QRectF(1.5, 3.5, 6, 3));
        p.setBrush(folder);
        p.drawRect(QRectF(1.5, 5.5, kind == 1 ? 11 : 13, kind == 1 ? 7 : 9));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 150, 60));
    p.drawRect(QRectF(11, 9, 5, 7));
    p.drawRect(QRectF(9.5, 10.5, 8, 4));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(12.5, 10, 2, 5));
    p.drawRect(QRectF(11, 11.5, 5, 2));
    return img;
}

std::vector<Picture> DrawMainWindowPictures() {
    std::vector<Picture> out;
    const QColor online(46, 160, 67), away(226, 160, 30), busy(204, 52, 45), hidden(120, 140, 160),
        offline(150, 150, 150), blue(40, 110, 200), pink(210, 80, 140);
    const struct {
        int id;
        QColor colour;
        int mark;
    } tray[] = {{149, online, 0},  {144, away, 1},  {142, busy, 2},  {255, hidden, 0}, {139, offline, 0},
                {145, blue, 3},    {140, pink, 3},  {257, online, 3}, {146, away, 3},  {141, busy, 3},
                {147, hidden, 3},  {153, blue, 3},  {143, QColor(255, 255, 255, 0), 9}};
    for (const auto& t : tray)
        out.push_back({QStringLiteral("Res/tray/%1.png").arg(t.id),
                       t.id == 143 ? Blank(16, 16) : TrayIcon(t.colour, t.mark)});
    out.push_back({QStringLiteral("Res/IM/boy_dt.bmp"), Face(QColor(60, 110, 180), QColor(60, 40, 30))});
    out.push_back({QStringLiteral("Res/IM/girl_dt.bmp"), Face(QColor(200, 90, 130), QColor(90, 50, 30))});
    const char* states[] = {"normal", "over", "down"};
    for (int page = 0; page < 3; ++page)
        for (int s = 0; s < 3; ++s)
            out.push_back({QStringLiteral("Res/qzmain/page%1_%2.png").arg(page).arg(states[s]), PageButton(page, s)});
    for (int i = 0; i < 10; ++i)
        for (int s = 0; s < 3; ++s)
            out.push_back({QStringLiteral("Res/qzmain/bottom%1_%2.png").arg(i).arg(states[s]), SquareButton(i, s)});
    out.push_back({QStringLiteral("Res/TabButton/1/03.ico"), NewEntryIcon(0)});
    out.push_back({QStringLiteral("Res/qzmain/182.ico"), NewEntryIcon(1)});
    out.push_back({QStringLiteral("Res/qzmain/184.ico"), NewEntryIcon(2)});
    return out;
}

}  // namespace skingen
