// The 16 x 16 icons of the trees of people (Res/IM/*.ico).
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

#include "SkinPainter.h"

namespace skingen {

namespace {

// Paints 16 x 16 icons from vector shapes and encodes pictures as the bytes of a one-image icon
// file. DrawTreeIcons is the list: it calls a shape function for each name, the shape function
// hands a painting callback to Icon, and the finished image is stored with its path. Person, Badge
// and PhoneBadge draw into a painter they are given, so User and Group can layer them, and later
// calls cover earlier ones. EncodeIcon stands apart from the drawing: it takes a picture of its
// own, and main calls it for paths that end in .ico. The colours below are shared by the shape
// functions.
const QColor kBoy(0x2B, 0x7C, 0xE9);
const QColor kGirl(0xE5, 0x48, 0x7D);
const QColor kBoyGrey(0x8D, 0x99, 0xA6);
const QColor kGirlGrey(0xB3, 0x9C, 0xA6);
const QColor kAway(0xF5, 0xA6, 0x23);
const QColor kBusy(0xE2, 0x3B, 0x3B);
const QColor kAndroid(0x3D, 0xB5, 0x53);
const QColor kIphone(0x4A, 0x4F, 0x57);
const QColor kFolder(0xE8, 0xA9, 0x3B);
const QColor kFolderHot(0xF4, 0xC2, 0x5E);
const QColor kFolderEdge(0xB9, 0x80, 0x1F);
const QColor kArrow(0x5E, 0x6B, 0x7A);
const QColor kGold(0xF2, 0xB7, 0x05);

// The callback starts with antialiasing on and no pen, so a shape that sets only a brush gets no
// outline. Painting is done on a transparent premultiplied image, which suits QPainter's blending,
// and the result is converted to plain ARGB32. The painter is ended first because it must have let
// go of the image before the image is read.
QImage Icon(const std::function<void(QPainter&)>& paint) {
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    paint(p);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// A head and shoulders, scaled into the box.
void Person(QPainter& p, QRectF box, QColor colour) {
    // Shapes are laid out on a 16-unit grid and scaled by the width alone; the height of the box
    // is not used. A box 13 wide gives s = 0.8125 and a head radius of 3.2 * 0.8125 = 2.6.
    const qreal s = box.width() / 16.0;
    p.setBrush(colour);
    p.drawEllipse(QPointF(box.left() + 8 * s, box.top() + 5 * s), 3.2 * s, 3.2 * s);
    QPainterPath body;
    // In a full-size box the body runs from 9.2 to 16.2, so its rounded bottom is cut slightly by
    // the edge of the icon.
    body.addRoundedRect(QRectF(box.left() + 2.5 * s, box.top() + 9.2 * s, 11 * s, 7 * s), 4 * s, 4 * s);
    p.drawPath(body);
}

// A round badge at the bottom right with a white mark.
void Badge(QPainter& p, QColor colour, const std::function<void(QPainter&)>& mark) {
    // The white disc reaches 11.5 + 4.5 = 16, the edge of the icon, and leaves a ring one pixel
    // wide round the coloured disc, which sets the badge off from the person beneath.
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(11.5, 11.5), 4.5, 4.5);
    p.setBrush(colour);
    p.drawEllipse(QPointF(11.5, 11.5), 3.5, 3.5);
    mark(p);
    // The marks set a pen of their own; without this reset, shapes drawn after the badge would be
    // outlined with it.
    p.setPen(Qt::NoPen);
}

// Both hands start at the centre of the badge, 11.5, 11.5, and are shorter than its coloured
// radius of 3.5, so they stay inside the disc.
void ClockMark(QPainter& p) {
    p.setPen(QPen(Qt::white, 1.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11.5, 11.5), QPointF(11.5, 9.4));
    p.drawLine(QPointF(11.5, 11.5), QPointF(13.0, 12.3));
}

// The flat cap ends the bar exactly at 9.6 and 13.4, centred on 11.5; a round cap would lengthen
// it by 0.7 at each end.
void BarMark(QPainter& p) {
    p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(9.6, 11.5), QPointF(13.4, 11.5));
}

// A small handset shape at the bottom right.
void PhoneBadge(QPainter& p, QColor colour) {
    // Three nested shapes: a white one, the coloured body one pixel inside it on every side, and a
    // white screen. The outer one keeps the phone apart from the person under it.
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(8.5, 6.5, 7, 9.5), 1.8, 1.8);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(9.5, 7.5, 5, 7.5), 1.2, 1.2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(10.5, 8.5, 3, 4.5));
}

// Variant 0, like any number without a case, leaves the person without a badge. The callback may
// capture by reference because Icon runs it before returning.
QImage User(QColor colour, int variant) {
    return Icon([&](QPainter& p) {
        Person(p, QRectF(0, 0, 16, 16), colour);
        switch (variant) {
            case 1: Badge(p, kAway, ClockMark); break;
            case 2: Badge(p, kBusy, BarMark); break;
            case 3: PhoneBadge(p, kAndroid); break;
            case 4: PhoneBadge(p, kIphone); break;
            default: break;
        }
    });
}

QImage Folder(bool open, bool hot) {
    return Icon([&](QPainter& p) {
        const QColor fill = hot ? kFolderHot : kFolder;
        // The outlines lie on half-pixel coordinates, so that a pen one pixel wide fills whole
        // pixels instead of being smeared over two.
        p.setPen(QPen(kFolderEdge, 1));
        p.setBrush(fill.darker(112));
        QPainterPath back;
        back.moveTo(1.5, 3.5);
        back.lineTo(6, 3.5);
        back.lineTo(7.5, 5);
        back.lineTo(14.5, 5);
        back.lineTo(14.5, 13.5);
        back.lineTo(1.5, 13.5);
        back.closeSubpath();
        p.drawPath(back);
        p.setBrush(fill);
        // The open front is a parallelogram whose top edge is shifted 2 to the right of its bottom
        // edge; the closed front is a plain rectangle. Both end at 13.5, level with the darker
        // back, whose upper part stays visible.
        if (open) {
            QPolygonF front;
            front << QPointF(3.5, 7.5) << QPointF(15.5, 7.5) << QPointF(13.5, 13.5) << QPointF(1.5, 13.5);
            p.drawPolygon(front);
        } else {
            p.drawRect(QRectF(1.5, 6.5, 13, 7));
        }
        if (hot) {
            p.setPen(QPen(Qt::white, 1));
            p.drawLine(QPointF(3, 8.5), QPointF(12.5, 8.5));
        }
    });
}

// The open arrow points down and the closed one points right.
QImage Arrow(bool open) {
    return Icon([&](QPainter& p) {
        p.setBrush(kArrow);
        QPolygonF tri;
        if (open)
            tri << QPointF(4, 6) << QPointF(12, 6) << QPointF(8, 11);
        else
            tri << QPointF(6, 4) << QPointF(11, 8) << QPointF(6, 12);
        p.drawPolygon(tri);
    });
}

// The person at the back is drawn first, smaller and higher, so that the front one overlaps it;
// the muted badge comes last and covers both.
QImage Group(QColor front, QColor back, bool muted) {
    return Icon([&](QPainter& p) {
        Person(p, QRectF(5, -1, 11, 11), back);
        Person(p, QRectF(0, 3, 13, 13), front);
        if (muted) Badge(p, kBusy, BarMark);
    });
}

QImage Star() {
    return Icon([](QPainter& p) {
        QPolygonF star;
        // Ten corners 36 degrees apart alternate between radius 7 and radius 3. The first angle is
        // -90, which points up because y grows downwards: i = 0 gives (8, 1.6). The lower points
        // reach only about 5.7 below the centre, so a centre at 8.6 rather than 8 balances the
        // margins above and below.
        for (int i = 0; i < 10; ++i) {
            const qreal r = (i % 2) ? 3.0 : 7.0;
            const qreal a = (-90 + i * 36) * 3.14159265358979 / 180.0;
            star << QPointF(8 + r * std::cos(a), 8.6 + r * std::sin(a));
        }
        p.setPen(QPen(kGold.darker(125), 0.8));
        p.setBrush(kGold);
        p.drawPolygon(star);
    });
}

QImage Megaphone() {
    return Icon([](QPainter& p) {
        p.setBrush(kBoy);
        QPolygonF horn;
        horn << QPointF(2, 6) << QPointF(6, 6) << QPointF(13, 2) << QPointF(13, 14) << QPointF(6, 10) << QPointF(2, 10);
        p.drawPolygon(horn);
        p.drawRoundedRect(QRectF(4, 10, 3, 4.5), 1, 1);
        p.setPen(QPen(kBoy, 1.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14.8, 6.5), QPointF(14.8, 9.5));
    });
}

// The mobile icon; `on` is its form under the mouse (the address book's hover area).
QImage Mobile(bool on = false) {
    return Icon([on](QPainter& p) {
        p.setBrush(on ? QColor(0xF0, 0x8A, 0x00) : kIphone);
        p.drawRoundedRect(QRectF(4, 1, 8, 14), 1.8, 1.8);
        p.setBrush(QColor(0xBF, 0xDB, 0xFA));
        p.drawRect(QRectF(5.2, 2.8, 5.6, 8.6));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 13.2), 0.9, 0.9);
    });
}

QImage Handset() {
    return Icon([](QPainter& p) {
        QPainterPath path;
        path.moveTo(3, 2);
        path.lineTo(6, 2);
        path.lineTo(7, 5.5);
        path.lineTo(5.2, 7);
        path.cubicTo(6, 9, 7, 10, 9, 10.8);
        path.lineTo(10.5, 9);
        path.lineTo(14, 10);
        path.lineTo(14, 13);
        path.cubicTo(13, 14.5, 11, 14.5, 9, 13.5);
        path.cubicTo(5.5, 11.8, 4.2, 10.5, 2.5, 7);
        // The last curve ends on the starting point (3, 2), which closes the outline.
        path.cubicTo(1.6, 5, 1.6, 3.2, 3, 2);
        p.setBrush(kAndroid);
        p.drawPath(path);
    });
}

// Appends the low byte first, as the icon format requires, and drops bits above the sixteenth:
// 0x1234 becomes 34 12.
void Put16(QByteArray& out, unsigned v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

// The low half goes first, so that the four bytes together are little-endian: 40 becomes 28 00 00
// 00.
void Put32(QByteArray& out, unsigned v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

// Writes the directory, its single entry, the bitmap header, the colour rows and the mask rows, in
// that order. For a 16 x 16 picture there are 1024 bytes of colour and 64 of mask, so the entry
// records 40 + 1024 + 64 = 1128 bytes and the whole result is 1150 bytes long.
QByteArray EncodeIcon(const QImage& picture) {
    // The conversion guarantees 32-bit pixels with unpremultiplied colour, which the casts to QRgb
    // below rely on, whatever format the caller passes.
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    // The mask holds one bit per pixel, with each row padded to four bytes: a width of 16 takes 4
    // bytes, a width of 33 takes 8.
    const int maskStride = ((w + 31) / 32) * 4;
    const unsigned pixels = unsigned(w * h * 4), mask = unsigned(maskStride * h);
    QByteArray out;
    Put16(out, 0);  // icon directory: reserved, type 1, one image
    Put16(out, 1);
    Put16(out, 1);
    // The size fields are single bytes, and the format writes 256 as 0.
    out.append(char(w >= 256 ? 0 : w));
    out.append(char(h >= 256 ? 0 : h));
    out.append(char(0));
    out.append(char(0));
    Put16(out, 1);   // planes
    Put16(out, 32);  // bits per pixel
    Put32(out, 40 + pixels + mask);
    // The offset of the image data: 6 bytes of directory plus one entry of 16 bytes.
    Put32(out, 22);
    Put32(out, 40);  // bitmap header; the height counts the colour rows and the mask rows
    Put32(out, unsigned(w));
    Put32(out, unsigned(h * 2));
    Put16(out, 1);
    Put16(out, 32);
    // The six remaining header fields; only the second, the size of the image data, is not zero.
    for (int i = 0; i < 6; ++i) Put32(out, i == 1 ? pixels + mask : 0);
    for (int y = h - 1; y >= 0; --y) {  // bottom-up, blue, green, red, alpha
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            out.append(char(qBlue(row[x])));
            out.append(char(qGreen(row[x])));
            out.append(char(qRed(row[x])));
            out.append(char(qAlpha(row[x])));
        }
    }
    for (int y = h - 1; y >= 0; --y) {  // mask: a set bit is a transparent pixel
        // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1. Only
        // alpha 0 sets a bit, so half-transparent edge pixels count as visible here, and the
        // padding bits stay clear.
        QByteArray bits(maskStride, '\0');
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (qAlpha(row[x]) == 0) bits[x / 8] = char(bits[x / 8] | (0x80 >> (x % 8)));
        out.append(bits);
    }
    return out;
}

std::vector<Picture> DrawTreeIcons() {
    std::vector<Picture> out;
    // The .ico ending added here is what makes main encode the picture with EncodeIcon.
    const auto add = [&out](const char* name, const QImage& image) {
        out.push_back({QStringLiteral("Res/IM/%1.ico").arg(QLatin1String(name)), image});
    };
    add("icon_index1_2_boy", User(kBoy, 0));
    add("icon_index1_2_girl", User(kGirl, 0));
    add("icon_index1_2_boy_lk", User(kBoy, 1));
    add("icon_index1_2_girl_lk", User(kGirl, 1));
    add("icon_index1_2_boy_ml", User(kBoy, 2));
    add("icon_index1_2_girl_ml", User(kGirl, 2));
    add("icon_index1_2_boy_lx", User(kBoyGrey, 0));
    add("icon_index1_2_girl_lx", User(kGirlGrey, 0));
    add("icon_index1_3_qz", Group(kBoy, kBoy.lighter(135), false));
    add("icon_index1_2_depart_open_nor", Folder(true, false));
    add("icon_index1_2_depart_open_on", Folder(true, true));
    add("icon_index1_2_depart_close_nor", Folder(false, false));
    add("icon_index1_2_depart_close_on", Folder(false, true));
    add("icon_index1_3_type_open", Arrow(true));
    add("icon_index1_3_type_close", Arrow(false));
    add("icon_gly", Star());
    add("icon_res_broad", Megaphone());
    add("mobilephone", Mobile());
    add("mobilephoneon", Mobile(true));
    add("icon_index1_2_boy_andr", User(kBoy, 3));
    add("icon_index1_2_girl_andr", User(kGirl, 3));
    add("icon_index1_2_boy_iphone", User(kBoy, 4));
    add("icon_index1_2_girl_iphone", User(kGirl, 4));
    add("icon_group_mask", Group(kBoyGrey, kBoyGrey.lighter(125), true));
    add("phone", Handset());
    return out;
}

}  // namespace skingen
