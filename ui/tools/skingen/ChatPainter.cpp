// The chat windows' pictures: the openable-picture badge, the still-sending placeholder, the
// picture viewer's close button and zoom label, and the loading animation.
#include <cmath>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "SkinPainter.h"

namespace skingen {

namespace {

// Shared by the badge, the placeholder, the spinner, the check mark, the walk buttons and the
// remote-help screens, so changing it recolours them all.
const QColor kBlue(0x2B, 0x6C, 0xC4);

// The fill is required because a new QImage holds uninitialised pixels. The default format keeps
// an alpha channel; pictures that are opaque throughout can ask for RGB32.
QImage Canvas(int w, int h, QColor fill, QImage::Format format = QImage::Format_ARGB32) {
    QImage img(w, h, format);
    img.fill(fill);
    return img;
}

// A magnifier on a blue tile; the white around it is left out when it is drawn on a picture.
QImage OpenBadge() {
    QImage img = Canvas(20, 20, Qt::white, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    // The tile spans 1 to 19 in a 20 pixel square, which leaves one pixel of white on each side as
    // well as the rounded corners.
    p.drawRoundedRect(QRectF(1, 1, 18, 18), 3, 3);
    p.setPen(QPen(QColor(0xFF, 0xC8, 0x30), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The ring is centred at (8.25, 8.25) with a radius of 3.75, so its lower right edge lies near
    // 10.9. The handle starts at 11.2, close enough for the thick pens to join the two.
    p.drawEllipse(QRectF(4.5, 4.5, 7.5, 7.5));
    p.drawLine(QPointF(11.2, 11.2), QPointF(15.2, 15.2));
    return img;
}

// A grey frame with three dots: the picture is still on its way.
QImage SendingPicture() {
    QImage img = Canvas(32, 32, QColor(0xF4, 0xF6, 0xF9), QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xA8, 0xB4, 0xC2), 1));
    // The half-pixel offset centres the one-pixel pen on the outermost pixels, which gives a sharp
    // frame along the edge of the image.
    p.drawRect(QRectF(0.5, 0.5, 31, 31));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    // Dots 4 wide start at x 7, 14 and 21, so the row spans 7 to 25 and is centred on 16.
    for (int i = 0; i < 3; ++i) p.drawEllipse(QRectF(7 + i * 7, 14, 4, 4));
    return img;
}

// Four round close buttons side by side: normal, hover, pressed, selected.
QImage CloseStrip() {
    QImage img = Canvas(120, 30, Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Indexed by the position of the button in the strip. Hover and selected use the same red.
    const QColor fills[4] = {QColor(0x55, 0x5F, 0x6B), QColor(0xD9, 0x3A, 0x3A), QColor(0xA8, 0x22, 0x22),
                             QColor(0xD9, 0x3A, 0x3A)};
    for (int s = 0; s < 4; ++s) {
        // The centres fall at x 15, 45, 75 and 105, one per 30 pixel tile. Radius 12.5 plus half
        // of the two-pixel outline is 13.5, so no button spills into its neighbour's tile.
        const QPointF c(s * 30 + 15, 15);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(fills[s]);
        p.drawEllipse(c, 12.5, 12.5);
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
        p.drawLine(c + QPointF(5, -5), c + QPointF(-5, 5));
    }
    return img;
}

// The zoom label's background, four equal dark rounded tiles.
QImage ScaleStrip() {
    QImage img = Canvas(320, 32, Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x26, 0x30, 0xD8));
    // Each tile begins half a pixel inside its 80 pixel cell and is 79 wide: the first ends at
    // 79.5 and the next starts at 80.5, so neighbouring backgrounds do not touch.
    for (int s = 0; s < 4; ++s) p.drawRoundedRect(QRectF(s * 80 + 0.5, 0.5, 79, 31), 8, 8);
    return img;
}

// One frame of a spinner of eight dots, the bright one at step.
QImage Spinner(int step) {
    QImage img = Canvas(16, 16, Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 8; ++i) {
        // Dots sit 45 degrees apart. Because y grows downwards, a rising index moves clockwise on
        // the screen.
        const double a = i * M_PI / 4;
        // Tells how many steps ago the bright dot was at position i. Adding 8 keeps the remainder
        // from going negative: at step 2, dot 2 has age 0, dot 1 has age 1 and dot 5 has age 5.
        const int age = (step - i + 8) % 8;
        // Older dots are drawn paler, from a factor of 104 percent at age 1 up to 128 at age 7, so
        // a fading trail follows the bright one.
        p.setBrush(age == 0 ? kBlue : QColor(0xB0, 0xC4, 0xE0).lighter(100 + age * 4));
        p.drawEllipse(QPointF(8 + 5.5 * std::cos(a), 8 + 5.5 * std::sin(a)), 1.7, 1.7);
    }
    return img;
}

// A tab button of the chat window's right side: a light rounded tab, warmer when hovered,
// white when pressed (selected).
QImage TabButton(int state) {
    QImage img = Canvas(70, 20, Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // state indexes both arrays directly, so it must be 0, 1 or 2.
    const QColor top[3] = {QColor(0xEE, 0xF3, 0xFA), QColor(0xFF, 0xF6, 0xE8), QColor(0xFF, 0xFF, 0xFF)};
    const QColor bottom[3] = {QColor(0xD6, 0xE2, 0xF1), QColor(0xF8, 0xE2, 0xC2), QColor(0xF4, 0xF7, 0xFB)};
    QLinearGradient g(0, 0, 0, 20);
    g.setColorAt(0, top[state]);
    g.setColorAt(1, bottom[state]);
    QPainterPath path;
    // The shape is 22 high on a 20 high canvas, so its lower border falls outside the picture. The
    // tab is left open at the bottom, with an outline only at the top and sides.
    path.addRoundedRect(QRectF(0.5, 0.5, 69, 22), 4, 4);
    p.setClipRect(0, 0, 70, 20);
    p.setPen(QPen(QColor(0x9D, 0xB4, 0xD2), 1));
    p.setBrush(g);
    p.drawPath(path);
    return img;
}

// A tool-row button picture of the input pane: a glyph on a clear 24 x 24 square, framed
// when hovered or pressed.
QImage ToolButton(const QString& kind, int state) {
    QImage img = Canvas(24, 24, Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // State 0 draws no frame, 1 is the hovered look, and any higher value gets the pressed fill.
    if (state > 0) {
        p.setPen(QPen(QColor(0x7A, 0x9C, 0xC8), 1));
        p.setBrush(state == 1 ? QColor(0xE6, 0xEF, 0xFA) : QColor(0xC9, 0xDA, 0xF0));
        p.drawRoundedRect(QRectF(0.5, 0.5, 23, 23), 3, 3);
    }
    const QColor ink(0x2B, 0x55, 0x8F);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Clears the fill left over from the frame, so that the glyphs below are outlines unless a
    // branch sets a brush itself.
    p.setBrush(Qt::NoBrush);
    // The chain has no final else: a kind that matches no branch yields just the frame, or an
    // empty picture in state 0, without any error.
    if (kind == u"font") {
        p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(6.5, 17), QPointF(12, 4), QPointF(17.5, 17)}));
        p.drawLine(QPointF(8.6, 12.5), QPointF(15.4, 12.5));
        p.setPen(QPen(QColor(0xD9, 0x3A, 0x3A), 2));
        p.drawLine(QPointF(6, 20), QPointF(18, 20));
    } else if (kind == u"face") {
        p.setBrush(QColor(0xFF, 0xD2, 0x4A));
        p.drawEllipse(QRectF(4, 4, 16, 16));
        p.setBrush(ink);
        p.drawEllipse(QRectF(8.5, 9, 1.5, 2));
        p.drawEllipse(QRectF(14, 9, 1.5, 2));
        p.setBrush(Qt::NoBrush);
        // Starts at 200 degrees and sweeps 140 counter-clockwise through 270, the lowest point,
        // which makes a smile.
        p.drawArc(QRectF(8, 10, 8, 6), 200 * 16, 140 * 16);
    } else if (kind == u"capture") {
        // The four strokes form two L shapes that cross each other and enclose the square from 7
        // to 17.
        p.drawLine(QPointF(7, 3), QPointF(7, 17));
        p.drawLine(QPointF(3, 7), QPointF(17, 7));
        p.drawLine(QPointF(17, 7), QPointF(17, 21));
        p.drawLine(QPointF(7, 17), QPointF(21, 17));
    } else if (kind == u"picture") {
        // Drawn first, with no fill, so that the green hill and the yellow sun lie on top of the
        // frame.
        p.drawRect(QRectF(4, 6, 16, 12));
        p.setBrush(QColor(0x5C, 0xB8, 0x5C));
        QPolygonF hill;
        hill << QPointF(5, 17) << QPointF(10, 11) << QPointF(14, 15) << QPointF(16, 13) << QPointF(19, 17);
        p.drawPolygon(hill);
        p.setBrush(QColor(0xFF, 0xC8, 0x30));
        p.drawEllipse(QRectF(14, 8, 3, 3));
    } else if (kind == u"clear") {
        p.drawRect(QRectF(6, 7, 12, 13));
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(10, 4), QPointF(14, 4));
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
    } else if (kind == u"history") {
        p.drawEllipse(QRectF(4, 4, 16, 16));
        p.drawLine(QPointF(12, 7), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(16, 14));
    } else if (kind == u"reply") {
        p.drawRoundedRect(QRectF(3, 5, 18, 11), 3, 3);
        p.drawLine(QPointF(8, 16), QPointF(6, 20));
        p.drawLine(QPointF(6, 20), QPointF(12, 16));
        p.drawLine(QPointF(7, 9), QPointF(17, 9));
        p.drawLine(QPointF(7, 12), QPointF(14, 12));
    } else if (kind == u"shield") {
        QPainterPath shield;
        shield.moveTo(12, 3);
        shield.lineTo(19, 6);
        shield.cubicTo(19, 14, 16, 18, 12, 21);
        // Mirrors the curve above about x = 12: control points 16 and 19 become 8 and 5.
        shield.cubicTo(8, 18, 5, 14, 5, 6);
        shield.closeSubpath();
        p.drawPath(shield);
        p.drawLine(QPointF(9, 9), QPointF(15, 15));
    } else if (kind == u"shake") {
        p.drawRect(QRectF(7, 6, 10, 12));
        // The long outer bars and the short inner ones on the next lines are mirrored about x =
        // 12, the middle of the box.
        p.drawLine(QPointF(3, 8), QPointF(3, 16));
        p.drawLine(QPointF(21, 8), QPointF(21, 16));
        p.drawLine(QPointF(5, 10), QPointF(5, 14));
        p.drawLine(QPointF(19, 10), QPointF(19, 14));
    } else if (kind == u"sendfile") {
        // One continuous stroke: it goes round the sheet back to (14, 3), then down and right to
        // draw the folded corner.
        p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(6, 3), QPointF(6, 21), QPointF(18, 21), QPointF(18, 7),
                                  QPointF(14, 3), QPointF(14, 7), QPointF(18, 7)}));
        p.drawLine(QPointF(12, 18), QPointF(12, 10));
        p.drawPolyline(QPolygonF({QPointF(9, 13), QPointF(12, 10), QPointF(15, 13)}));
    } else if (kind == u"invite") {
        p.drawEllipse(QRectF(6, 4, 7, 7));
        // Half a turn from three o'clock draws only the upper half of the ellipse, the shoulders
        // below the head.
        p.drawArc(QRectF(3, 12, 13, 12), 0, 180 * 16);
        p.drawLine(QPointF(19, 9), QPointF(19, 17));
        p.drawLine(QPointF(15, 13), QPointF(23, 13));
    } else if (kind == u"mobile") {
        p.drawRoundedRect(QRectF(7, 3, 10, 18), 2, 2);
        p.drawLine(QPointF(10.5, 18), QPointF(13.5, 18));
    } else if (kind == u"remote") {
        p.drawRect(QRectF(3, 4, 18, 12));
        p.drawLine(QPointF(12, 16), QPointF(12, 20));
        p.drawLine(QPointF(8, 20), QPointF(16, 20));
        p.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(12, 8), QPointF(15, 12)}));
    } else if (kind == u"mail") {
        p.drawRect(QRectF(3, 6, 18, 12));
        p.drawPolyline(QPolygonF({QPointF(3, 6), QPointF(12, 13), QPointF(21, 6)}));
    } else if (kind == u"video") {
        p.drawRoundedRect(QRectF(3, 7, 13, 10), 2, 2);
        p.drawPolygon(QPolygonF({QPointF(16, 11), QPointF(21, 8), QPointF(21, 16), QPointF(16, 13)}));
    } else if (kind == u"videoset") {
        p.drawRoundedRect(QRectF(3, 5, 12, 9), 2, 2);
        p.drawPolygon(QPolygonF({QPointF(15, 8), QPointF(19, 6), QPointF(19, 13), QPointF(15, 11)}));
        // The camera is smaller than in the video glyph, which leaves room for this ring at the
        // lower right.
        p.drawEllipse(QRectF(13, 14, 7, 7));
        p.drawEllipse(QRectF(15.5, 16.5, 2, 2));
    } else if (kind == u"groupset") {
        // Two people and a cog.
        p.drawEllipse(QRectF(4, 4, 6, 6));
        p.drawArc(QRectF(2, 11, 10, 10), 0, 180 * 16);
        p.drawEllipse(QRectF(13, 12, 8, 8));
        p.drawEllipse(QRectF(15.5, 14.5, 3, 3));
        // Four angles, 0 to 135 degrees, are enough for eight teeth, because each pass also draws
        // the opposite one. The teeth run from radius 4, the edge of the cog's circle, out to 5.5.
        for (int i = 0; i < 4; ++i) {
            const double a = i * 3.14159265 / 4;
            p.drawLine(QPointF(17 + 4 * std::cos(a), 16 + 4 * std::sin(a)), QPointF(17 + 5.5 * std::cos(a), 16 + 5.5 * std::sin(a)));
            p.drawLine(QPointF(17 - 4 * std::cos(a), 16 - 4 * std::sin(a)), QPointF(17 - 5.5 * std::cos(a), 16 - 5.5 * std::sin(a)));
        }
    } else if (kind == u"exitgroup") {
        // A door and an arrow leaving it.
        p.drawPolyline(QPolygonF({QPointF(13, 4), QPointF(5, 4), QPointF(5, 20), QPointF(13, 20)}));
        // The door outline above is open on its right side, so the arrow's shaft passes through
        // the gap.
        p.drawLine(QPointF(9, 12), QPointF(21, 12));
        p.drawPolyline(QPolygonF({QPointF(17, 8), QPointF(21, 12), QPointF(17, 16)}));
    } else if (kind == u"phone") {
        QPainterPath handset;
        handset.moveTo(6, 4);
        handset.lineTo(10, 4);
        handset.lineTo(11, 9);
        handset.lineTo(8.5, 10.5);
        handset.cubicTo(10, 14, 11, 15, 13.5, 15.5);
        handset.lineTo(15, 13);
        handset.lineTo(20, 14);
        handset.lineTo(20, 18);
        // The last curve returns to the starting point (6, 4), so the outline closes without
        // closeSubpath.
        handset.cubicTo(12, 20, 4, 12, 6, 4);
        p.drawPath(handset);
    }
    return img;
}

// The check mark of the input pane's menus.
QImage CheckMark() {
    QImage img = Canvas(16, 16, Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBlue, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4.5)}));
    return img;
}

// The member pane's back and home buttons: four 25 x 25 looks stacked (normal, hover,
// pressed, selected), a blue arrow or house on a tile that darkens with the state.
QImage WalkButton(bool home) {
    QImage img = Canvas(25, 100, Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tiles[4] = {QColor(0, 0, 0, 0), QColor(0xDD, 0xE8, 0xF6), QColor(0xC2, 0xD5, 0xEE),
                             QColor(0xDD, 0xE8, 0xF6)};
    for (int s = 0; s < 4; ++s) {
        // Each pass shifts the origin down to its own tile. Without the matching restore the
        // shifts would add up, and the third tile would land at 75 instead of 50.
        p.save();
        p.translate(0, s * 25);
        // The normal look has neither an outline nor a visible fill, so only the glyph appears on
        // the transparent ground.
        p.setPen(s ? QPen(QColor(0x9D, 0xB7, 0xDA), 1) : Qt::NoPen);
        p.setBrush(tiles[s]);
        p.drawRoundedRect(QRectF(1.5, 1.5, 22, 22), 3, 3);
        // Only the pressed look, index 2, uses the darker ink; hover and selected differ from
        // normal by the tile alone.
        const QColor ink = s == 2 ? QColor(0x1A, 0x4F, 0x99) : kBlue;
        if (home) {
            p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({QPointF(5.5, 12.5), QPointF(12.5, 6), QPointF(19.5, 12.5)}));
            // The walls start and end at y 11, a little below the roof's peak, and stay open at
            // the top where the roof covers them.
            p.drawPolyline(QPolygonF({QPointF(8, 11), QPointF(8, 19), QPointF(17, 19), QPointF(17, 11)}));
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawRect(QRectF(11, 14, 3, 5));
        } else {
            p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawLine(QPointF(6.5, 12.5), QPointF(18.5, 12.5));
            p.drawPolyline(QPolygonF({QPointF(11.5, 7.5), QPointF(6.5, 12.5), QPointF(11.5, 17.5)}));
        }
        p.restore();
    }
    return img;
}

}  // namespace

// The remote-help pane's picture: a screen reached over by a second one, on white.
QImage RemoteHelpIcon() {
    // Stands outside the unnamed namespace, so it has external linkage and its name must stay
    // unique within skingen.
    QImage img = Canvas(130, 130, Qt::white, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Captures the painter by reference and leaves it with no pen and a dark brush, so whatever is
    // drawn afterwards must set its own pen.
    const auto screen = [&](QRectF r, QColor face) {
        p.setPen(QPen(QColor(0x3A, 0x46, 0x58), 3));
        p.setBrush(face);
        p.drawRoundedRect(r, 5, 5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3A, 0x46, 0x58));
        // The stand is placed relative to the screen's lower edge: the neck covers 1 to 10 pixels
        // below it, and the foot starts at 9 so that the two overlap without a gap.
        p.drawRect(QRectF(r.center().x() - 4, r.bottom() + 1, 8, 9));
        p.drawRoundedRect(QRectF(r.center().x() - 16, r.bottom() + 9, 32, 5), 2, 2);
    };
    screen(QRectF(10, 18, 66, 46), QColor(0xCF, 0xE2, 0xF8));
    // Drawn second so that it covers the first screen where the two overlap, from x 54 to 76 and y
    // 58 to 64.
    screen(QRectF(54, 58, 66, 46), kBlue);
    p.setPen(QPen(QColor(0xF0, 0x8A, 0x24), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The arrow goes down from below the first screen and then right, with its tip at x 52, next
    // to the left edge of the second screen at 54.
    p.drawLine(QPointF(40, 86), QPointF(40, 100));
    p.drawLine(QPointF(40, 100), QPointF(52, 100));
    p.drawLine(QPointF(46, 94), QPointF(52, 100));
    p.drawLine(QPointF(46, 106), QPointF(52, 100));
    return img;
}

// Pairs each drawn image with the relative path it belongs to.
std::vector<Picture> DrawChatPictures() {
    std::vector<Picture> out{{QStringLiteral("Res/IM/openImage.jpg"), OpenBadge()},
            {QStringLiteral("Res/IM/sendingBmp.bmp"), SendingPicture()},
            {QStringLiteral("Res/IM/btn.png"), CloseStrip()},
            {QStringLiteral("Res/IM/imageScale.png"), ScaleStrip()},
            {QStringLiteral("Res/IM/chatbtn/yc_icon.jpg"), RemoteHelpIcon()}};
    // The order must match the state numbers of TabButton, since the same index picks both the
    // file name and the look.
    const char* states[3] = {"normal", "over", "down"};
    for (int i = 0; i < 3; ++i)
        out.push_back({QStringLiteral("Res/skin/chat/tab_%1.png").arg(QLatin1String(states[i])), TabButton(i)});
    // Each word is both the file name and the selector in ToolButton, so it must be spelled
    // exactly as in a branch there. The 19 kinds with three looks each give 57 pictures.
    for (const char* kind : {"font", "face", "capture", "picture", "clear", "history", "reply", "shield", "shake",
                             "sendfile", "invite", "mobile", "remote", "mail", "video", "videoset", "phone", "groupset",
                             "exitgroup"}) {
        const QString name = QLatin1String(kind);
        // The normal look has no suffix, unlike the tabs above, whose first file ends in _normal.
        out.push_back({QStringLiteral("Res/skin/chat/%1.png").arg(name), ToolButton(name, 0)});
        out.push_back({QStringLiteral("Res/skin/chat/%1_over.png").arg(name), ToolButton(name, 1)});
        out.push_back({QStringLiteral("Res/skin/chat/%1_down.png").arg(name), ToolButton(name, 2)});
    }
    out.push_back({QStringLiteral("Res/IM/Checkmark.ico"), CheckMark()});
    out.push_back({QStringLiteral("Res/IM/back.png"), WalkButton(false)});
    out.push_back({QStringLiteral("Res/IM/home.png"), WalkButton(true)});
    return out;
}

std::vector<Animation> DrawChatAnimations() {
    Animation loading{QStringLiteral("Res/loadingImage.gif"), {}, 10};
    // One frame per position of the bright dot. After frame 7 the next position is 0 again, so the
    // animation repeats without a jump.
    for (int i = 0; i < 8; ++i) loading.frames.push_back(Spinner(i));
    return {loading};
}

}  // namespace skingen
