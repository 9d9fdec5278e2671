// The organisation windows' pictures: the paging buttons and the calendar button beside a
// date (Res/skin/paging/, 16 x 16 and 16 x 19), the message history's five tool icons that stand
// left of their captions (Res/skin/paging/tool_*.png, 20 x 26), the loading bar of the organisation
// download (Res/loading.gif, 200 x 19) and the search panel's
// no-result pictures (Res/IM/nosearch.png 70 x 70, Res/IM/gotorvs.png 100 x 30) and the
// user card's signature mark (Res/IM/sign.png 16 x 16).
#include <QPainter>
#include <QPainterPath>

#include "SkinPainter.h"

namespace skingen {

namespace {

const QColor kFace(0xF4, 0xF7, 0xFB);
const QColor kEdge(0x9F, 0xB4, 0xCC);
const QColor kMark(0x3A, 0x5F, 0x8C);
const QColor kBlue(0x3B, 0x82, 0xD8);

QColor PagingFace(int state) {
    return state == 0 ? kFace : state == 1 ? QColor(0xE3, 0xEE, 0xFA) : QColor(0xC9, 0xDC, 0xF2);
}

// A 16 x 16 paging button in one of three states with a triangle and an optional bar.
QImage PagingButton(bool left, bool bar, int state) {
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kEdge, 1));
    p.setBrush(PagingFace(state));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kMark);
    const qreal x0 = bar ? (left ? 7 : 4) : 5.5;
    QPainterPath tri;
    if (left) {
        tri.moveTo(x0, 8);
        tri.lineTo(x0 + 5, 4);
        tri.lineTo(x0 + 5, 12);
    } else {
        tri.moveTo(x0 + 5, 8);
        tri.lineTo(x0, 4);
        tri.lineTo(x0, 12);
    }
    tri.closeSubpath();
    p.drawPath(tri);
    if (bar) p.drawRect(left ? QRectF(4, 4, 2, 8) : QRectF(10, 4, 2, 8));
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// The 16 x 19 button that opens the calendar beside a date: a small calendar page over a
// downward triangle.
QImage CalendarButton(int state) {
    QImage img(16, 19, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kEdge, 1));
    p.setBrush(PagingFace(state));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 18), 2.5, 2.5);
    // The page: a frame with a coloured top band and two rows of days.
    p.setPen(QPen(kMark, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 3.5, 9, 7));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRect(QRectF(4, 4, 8, 2));
    p.setBrush(kMark);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col) p.drawRect(QRectF(5 + col * 2.5, 7 + row * 1.8, 1, 1));
    QPainterPath tri;
    tri.moveTo(5, 13);
    tri.lineTo(11, 13);
    tri.lineTo(8, 16);
    tri.closeSubpath();
    p.drawPath(tri);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// One frame of the loading bar: blocks running from left to right over white.
QImage LoadingFrame(int frame) {
    QImage img(200, 19, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(kEdge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 2, 199, 14);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        const int x = ((frame * 12) + i * 14) % 196 + 2;
        QColor c = kBlue;
        c.setAlpha(255);
        p.setBrush(c.lighter(100 + (4 - i) * 15));
        p.drawRect(x, 4, 10, 11);
    }
    p.end();
    return img;
}

// A magnifier over a faint person: nothing found.
QImage NoSearch() {
    QImage img(70, 70, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD5, 0xDF, 0xEA));
    p.drawEllipse(QRectF(20, 12, 18, 18));
    p.drawPie(QRectF(12, 30, 34, 30), 0, 180 * 16);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kMark, 4));
    p.drawEllipse(QRectF(30, 28, 24, 24));
    p.setPen(QPen(kMark, 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(50, 48), QPointF(62, 60));
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// A blue rounded button with an arrow to the right.
QImage GotoRvs() {
    QImage img(100, 30, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBlue.darker(120), 1));
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(0.5, 0.5, 99, 29), 5, 5);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(34, 15), QPointF(64, 15));
    p.drawLine(QPointF(56, 8), QPointF(64, 15));
    p.drawLine(QPointF(56, 22), QPointF(64, 15));
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// A pen over a wavy line, 16 x 16: the user card's signature mark.
QImage Sign() {
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBlue, 1.4, Qt::SolidLine, Qt::RoundCap));
    QPainterPath wave(QPointF(1.5, 13.5));
    wave.cubicTo(QPointF(4, 10), QPointF(6, 16), QPointF(8.5, 12.5));
    p.drawPath(wave);
    p.setPen(QPen(kMark, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xF2, 0xB8, 0x3C));
    const QPointF body[] = {{6.5, 11.5}, {13, 2.5}, {15, 4.5}, {8.5, 13}};
    p.drawPolygon(body, 4);
    p.setBrush(kMark);
    const QPointF tip[] = {{6.5, 11.5}, {8.5, 13}, {5.5, 14}};
    p.drawPolygon(tip, 3);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// A tool icon of the message history's bar, 20 x 26 with the 16 x 16 mark centred at the
// left: 0 export, 1 delete, 2 show again, 3 send a message, 4 web or local.
QImage HistoryTool(int kind, int state) {
    QImage img(20, 26, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (state > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(PagingFace(state));
        p.drawRoundedRect(QRectF(0.5, 3.5, 19, 19), 3, 3);
    }
    const QColor ink = state == 2 ? kMark.darker(130) : state == 1 ? kBlue : kMark;
    p.translate(2, 5);
    p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case 0: {  // a page with an arrow leaving it
        p.drawPolyline(QPolygonF({{9, 1.5}, {2.5, 1.5}, {2.5, 14.5}, {11.5, 14.5}, {11.5, 10}}));
        p.drawLine(QPointF(6, 8), QPointF(14.5, 8));
        p.drawPolyline(QPolygonF({{11.5, 5}, {14.5, 8}, {11.5, 11}}));
        break;
    }
    case 1: {  // a bin
        p.drawLine(QPointF(2, 3.5), QPointF(14, 3.5));
        p.drawPolyline(QPolygonF({{6, 3.5}, {6, 1.5}, {10, 1.5}, {10, 3.5}}));
        p.drawPolyline(QPolygonF({{3.5, 3.5}, {4.5, 14.5}, {11.5, 14.5}, {12.5, 3.5}}));
        p.drawLine(QPointF(6.5, 6.5), QPointF(6.5, 12));
        p.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 12));
        break;
    }
    case 2: {  // a turning arrow
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 290 * 16);
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({{9, 0.5}, {13.5, 3}, {9.5, 6.5}}));
        break;
    }
    case 3: {  // a speech bubble
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(1.5, 2, 13, 9.5), 2.5, 2.5);
        p.drawPath(bubble);
        p.drawPolyline(QPolygonF({{4.5, 11.5}, {4, 14.5}, {8, 11.5}}));
        p.drawLine(QPointF(4.5, 5.5), QPointF(11.5, 5.5));
        p.drawLine(QPointF(4.5, 8), QPointF(9.5, 8));
        break;
    }
    default: {  // a globe
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawEllipse(QRectF(5, 1.5, 6, 13));
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(2.5, 4.5), QPointF(13.5, 4.5));
        p.drawLine(QPointF(2.5, 11.5), QPointF(13.5, 11.5));
        break;
    }
    }
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

std::vector<Picture> DrawOrgPictures() {
    std::vector<Picture> out;
    out.push_back({QStringLiteral("Res/IM/nosearch.png"), NoSearch()});
    out.push_back({QStringLiteral("Res/IM/gotorvs.png"), GotoRvs()});
    out.push_back({QStringLiteral("Res/IM/sign.png"), Sign()});
    const struct {
        const char* name;
        bool left, bar;
    } buttons[] = {{"first", true, true}, {"prev", true, false}, {"next", false, false}, {"last", false, true}};
    const char* suffix[] = {"", "_over", "_down"};
    for (int s = 0; s < 3; ++s)
        out.push_back({QStringLiteral("Res/skin/paging/calendar%1.png").arg(QLatin1String(suffix[s])), CalendarButton(s)});
    for (const auto& b : buttons)
        for (int s = 0; s < 3; ++s)
            out.push_back({QStringLiteral("Res/skin/paging/%1%2.png").arg(QLatin1String(b.name), QLatin1String(suffix[s])),
                           PagingButton(b.left, b.bar, s)});
    const char* tools[] = {"export", "delete", "again", "sendmsg", "weblocal"};
    for (int k = 0; k < 5; ++k)
        for (int s = 0; s < 3; ++s)
            out.push_back({QStringLiteral("Res/skin/paging/tool_%1%2.png").arg(QLatin1String(tools[k]), QLatin1String(suffix[s])),
                           HistoryTool(k, s)});
    return out;
}

std::vector<Animation> DrawOrgAnimations() {
    Animation loading{QStringLiteral("Res/loading.gif"), {}, 10};
    for (int i = 0; i < 16; ++i) loading.frames.push_back(LoadingFrame(i));
    return {loading};
}

}  // namespace skingen
