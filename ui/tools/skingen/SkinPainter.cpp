/*
 * Paints the default skins' pictures in memory with QPainter and hands them back as path and image
 * pairs; nothing is written to disk here. Most helpers go through Draw, which supplies a filled
 * canvas with antialiasing on, runs the caller's painting code and returns plain ARGB32. DrawAll
 * is the single entry point: it adds the pictures painted here and moves in the lists of the other
 * painters, in a fixed order. The helpers share only the constant palette and one convention: a
 * button state is 0 for normal, 1 for hovered and 2 for pressed.
 */
#include "SkinPainter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace skingen {

namespace {

// The flat palette of the default skins.
const QColor kAccent(0x2B, 0x7C, 0xE9);
const QColor kAccentDark(0x1F, 0x5F, 0xBF);
const QColor kAccentLight(0xEA, 0xF2, 0xFD);
// The second skin's main colour. It has no dark constant of its own: DrawAll derives the dark end
// of its backdrop with darker(130).
const QColor kGraphite(0x3C, 0x46, 0x54);
const QColor kGraphiteLight(0xE9, 0xEC, 0xF0);
const QColor kLine(0xD6, 0xDE, 0xE8);
const QColor kFrame(0xB8, 0xC4, 0xD2);
const QColor kMuted(0x5E, 0x6B, 0x7A);
const QColor kPage(0xF5, 0xF7, 0xFA);
// Fills of the close button in states 1 and 2; SysButton uses them in place of the veil the other
// buttons get.
const QColor kCloseHot(0xE8, 0x11, 0x23);
const QColor kCloseDown(0xC5, 0x0F, 0x1F);

// The fill is not optional work: a QImage made from a size alone holds uninitialised pixels. The
// premultiplied format suits QPainter's blending.
QImage Canvas(int w, int h, QColor fill = Qt::transparent) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

// Calls paint once, before returning, so callers may capture locals by reference. The painter
// arrives with antialiasing on and Qt's default pen and no brush, so each callback sets what it
// needs. The painter is ended before the image is converted, and the result has alpha that is not
// premultiplied.
QImage Draw(int w, int h, const std::function<void(QPainter&)>& paint, QColor fill = Qt::transparent) {
    QImage img = Canvas(w, h, fill);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// The program's mark: a rounded square with a speech bubble holding three dots.
void Logo(QPainter& p, QRectF r, QColor square, QColor bubble) {
    // Every measure is a fraction of the width, so r should be square. For a width of 23 the
    // corner radius is 5.06 and the bubble's body is 14.72 x 10.58.
    const qreal s = r.width();
    p.setPen(Qt::NoPen);
    p.setBrush(square);
    p.drawRoundedRect(r, s * 0.22, s * 0.22);
    QPainterPath path;
    const QRectF body(r.left() + s * 0.18, r.top() + s * 0.2, s * 0.64, s * 0.46);
    path.addRoundedRect(body, s * 0.2, s * 0.2);
    QPolygonF tail;
    tail << QPointF(body.left() + s * 0.14, body.bottom() - s * 0.04) << QPointF(body.left() + s * 0.1, body.bottom() + s * 0.16)
         << QPointF(body.left() + s * 0.32, body.bottom() - s * 0.04);
    path.addPolygon(tail);
    path.setFillRule(Qt::WindingFill);
    p.setBrush(bubble);
    p.drawPath(path.simplified());
    // The dots take the square's colour, so they look like holes punched through the bubble.
    p.setBrush(square);
    const qreal d = s * 0.09;
    for (int i = -1; i <= 1; ++i)
        p.drawEllipse(QPointF(body.center().x() + i * s * 0.16, body.center().y()), d, d);
}

// The square is inset by half a pixel on each side: size 16 gives one of 15 x 15. With onAccent
// the two colours swap, since an accent square would vanish on an accent-coloured band.
QImage LogoImage(int size, bool onAccent) {
    return Draw(size, size, [&](QPainter& p) {
        const QRectF r(0.5, 0.5, size - 1.0, size - 1.0);
        if (onAccent)
            Logo(p, r, Qt::white, kAccent);
        else
            Logo(p, r, kAccent, Qt::white);
    });
}

// A new value needs a case in DrawGlyph, which has no default and would draw nothing, and a row in
// DrawAll's button table to be output.
enum class Glyph { Min, Max, Restore, Close, FullScreen, FsRestore };

// Draws the mark around the centre c. It replaces the painter's pen and brush and does not restore
// them, which lets SysButton call it twice with different widths.
void DrawGlyph(QPainter& p, Glyph g, QPointF c, const QColor& colour = Qt::white, qreal width = 1.4) {
    QPen pen(colour, width);
    // Square caps lengthen each open end by half the pen's width: with width 1.6, a line from 11
    // to 21 covers 10.2 to 21.8.
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal h = 5.0;  // half the glyph size
    switch (g) {
        case Glyph::Min:
            p.drawLine(QPointF(c.x() - h, c.y() + 1), QPointF(c.x() + h, c.y() + 1));
            break;
        case Glyph::Max:
            p.drawRect(QRectF(c.x() - h, c.y() - h, 2 * h, 2 * h));
            break;
        case Glyph::Restore:
            // The front window is a 7.5 square at the lower left. With no brush it cannot hide the
            // one behind it, so the back window is an open line that leaves out the covered edges.
            p.drawRect(QRectF(c.x() - h, c.y() - h + 2.5, 2 * h - 2.5, 2 * h - 2.5));
            p.drawPolyline(QPolygonF() << QPointF(c.x() - h + 2.5, c.y() - h + 2.5) << QPointF(c.x() - h + 2.5, c.y() - h)
                                       << QPointF(c.x() + h, c.y() - h) << QPointF(c.x() + h, c.y() + h - 2.5)
                                       << QPointF(c.x() + h - 2.5, c.y() + h - 2.5));
            break;
        case Glyph::Close:
            p.drawLine(QPointF(c.x() - h, c.y() - h), QPointF(c.x() + h, c.y() + h));
            p.drawLine(QPointF(c.x() + h, c.y() - h), QPointF(c.x() - h, c.y() + h));
            break;
        case Glyph::FullScreen:
        case Glyph::FsRestore: {
            // Corner brackets: on the outer corners pointing in, or near the centre pointing out.
            const bool out = g == Glyph::FullScreen;
            // Offsets from the centre, here for the right-hand side: full screen starts at 5 and
            // its arm of -3.5 ends at 1.5; the restore mark starts at 1.5 and ends at 5.
            const qreal at = out ? h : 1.5, arm = out ? -3.5 : 3.5;
            // The signs mirror one bracket into the four corners.
            for (int sx : {-1, 1})
                for (int sy : {-1, 1}) {
                    const QPointF corner(c.x() + sx * at, c.y() + sy * at);
                    p.drawLine(corner, QPointF(corner.x() + sx * arm, corner.y()));
                    p.drawLine(corner, QPointF(corner.x(), corner.y() + sy * arm));
                }
            break;
        }
    }
}

// A caption button. The same pictures sit on pale caption bands and on the coloured band of
// the sign-in dialog: the mark is dark slate with a white rim, so it reads on both. Hot and
// pressed add a dark veil; the close button turns red with a white mark.
QImage SysButton(Glyph g, int state) {
    // The state is the index into DrawAll's states array: 0 normal, 1 over, 2 down.
    return Draw(32, 24, [&](QPainter& p) {
        const QPointF centre(16, 12);
        // Returns before the veil and the rim: on the red fill a plain white mark is enough.
        if (g == Glyph::Close && state > 0) {
            p.fillRect(QRect(0, 0, 32, 24), state == 1 ? kCloseHot : kCloseDown);
            DrawGlyph(p, g, centre, Qt::white, 1.6);
            return;
        }
        // The alpha of 30 or 56 out of 255 darkens whatever band lies beneath by about 12 or 22
        // percent, as the rest of the canvas stays transparent.
        if (state > 0) p.fillRect(QRect(0, 0, 32, 24), QColor(0x1F, 0x29, 0x33, state == 1 ? 30 : 56));
        // The wide white stroke must come first. The dark one of 1.6 then covers its middle,
        // leaving a rim of (4.0 - 1.6) / 2 = 1.2 pixels on each side.
        DrawGlyph(p, g, centre, Qt::white, 4.0);
        DrawGlyph(p, g, centre, QColor(0x2A, 0x35, 0x42), 1.6);
    });
}

// The name is compared exactly, with case. Any name not listed gets the plain grey disc, and that
// is how "offline" is drawn.
QImage StateIcon(const QString& state) {
    return Draw(16, 16, [&](QPainter& p) {
        const QRectF r(1.5, 1.5, 13, 13);
        // The white ring around the disc. Branches that add a mark change the pen only after
        // drawing the disc, or the ring would take the mark's width.
        p.setPen(QPen(Qt::white, 1.5));
        if (state == u"online") {
            p.setBrush(QColor(0x2E, 0xB8, 0x5C));
            p.drawEllipse(r);
            p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF() << QPointF(5, 8.2) << QPointF(7.2, 10.4) << QPointF(11, 6));
        } else if (state == u"leave") {
            p.setBrush(QColor(0xF5, 0xA6, 0x23));
            p.drawEllipse(r);
            p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 8), QPointF(8, 4.8));
            p.drawLine(QPointF(8, 8), QPointF(10.6, 9.6));
        } else if (state == u"busy") {
            p.setBrush(QColor(0xE5, 0x48, 0x4D));
            p.drawEllipse(r);
            p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5, 8), QPointF(11, 8));
        } else if (state == u"hide") {
            // Replaces the shared pen and rectangle: a hollow grey ring, inset one pixel more than
            // the other discs.
            p.setBrush(Qt::white);
            p.setPen(QPen(QColor(0x8A, 0x96, 0xA3), 1.8));
            p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        } else {
            p.setBrush(QColor(0xB4, 0xBD, 0xC7));
            p.drawEllipse(r);
        }
    });
}

QImage Warning() {
    return Draw(16, 16, [](QPainter& p) {
        QPainterPath tri;
        tri.moveTo(8, 1.5);
        tri.lineTo(15, 14.5);
        tri.lineTo(1, 14.5);
        tri.closeSubpath();
        // The outline has the fill's colour; its round joins soften the triangle's corners.
        p.setPen(QPen(QColor(0xF5, 0xA6, 0x23), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(0xF5, 0xA6, 0x23));
        p.drawPath(tri);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 6), QPointF(8, 9.6));
        // With a round cap a point is drawn as a dot as wide as the pen, 1.8 pixels.
        p.drawPoint(QPointF(8, 12.2));
    });
}

// Only the blank face, with transparent corners; the OK and Cancel marks are separate pictures.
QImage DialogButton(int state) {
    return Draw(76, 28, [&](QPainter& p) {
        const QColor fill = state == 0 ? Qt::white : (state == 1 ? kAccentLight : QColor(0xD5, 0xE6, 0xFB));
        const QColor border = state == 0 ? kFrame : kAccent;
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        // The half-pixel offset puts the one-pixel border on whole pixels: the left edge at 0.5
        // covers 0 to 1 and the right edge at 75.5 covers 75 to 76.
        p.drawRoundedRect(QRectF(0.5, 0.5, 75, 27), 4, 4);
    });
}

// Hovering adds a pale rounded plate, painted first so that the arrow lies on top, and turns the
// arrow from grey to accent.
QImage Chevron(bool hot) {
    return Draw(16, 16, [&](QPainter& p) {
        if (hot) {
            p.setPen(Qt::NoPen);
            p.setBrush(kAccentLight);
            p.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
        }
        p.setPen(QPen(hot ? kAccent : kMuted, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF() << QPointF(4.5, 6.5) << QPointF(8, 10) << QPointF(11.5, 6.5));
    });
}

// A black fade from alpha 36 to nothing over 6 pixels. It is darkest at x = 0 when left is true,
// and mirrored otherwise.
QImage Shade(bool left) {
    QImage img = Canvas(6, 32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 6, 0);
    g.setColorAt(left ? 0 : 1, QColor(0, 0, 0, 36));
    g.setColorAt(left ? 1 : 0, QColor(0, 0, 0, 0));
    p.fillRect(img.rect(), g);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// The main window's background band of a skin.
QImage Backdrop(QColor accent, QColor dark) {
    // The gradient runs from the top left corner to the bottom right. The discs are faint white,
    // so they tint any skin's colours, and their centres lie so near or beyond the edges that the
    // canvas cuts them off.
    return Draw(640, 188, [&](QPainter& p) {
        QLinearGradient g(0, 0, 640, 188);
        g.setColorAt(0, accent);
        g.setColorAt(1, dark);
        p.fillRect(QRect(0, 0, 640, 188), g);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 18));
        p.drawEllipse(QPointF(560, 20), 150, 150);
        p.setBrush(QColor(255, 255, 255, 12));
        p.drawEllipse(QPointF(430, 210), 110, 110);
        p.drawEllipse(QPointF(40, -30), 90, 90);
    });
}

// The preview of a skin in the skin dialog: a small window in the skin's colours.
QImage Preview(QColor accent, QColor light) {
    return Draw(78, 97, [&](QPainter& p) {
        p.fillRect(QRect(0, 0, 78, 97), kPage);
        p.fillRect(QRect(0, 0, 78, 22), accent);
        Logo(p, QRectF(5, 4, 14, 14), Qt::white, accent);
        p.setPen(Qt::NoPen);
        p.setBrush(light);
        p.drawRoundedRect(QRectF(6, 30, 66, 14), 3, 3);
        p.setBrush(kLine);
        for (int i = 0; i < 4; ++i) {
            p.drawEllipse(QRectF(8, 52 + i * 11, 7, 7));
            // Bars alternate between 44 and 32 wide to look like names of different lengths. Each
            // is centred on its dot: in the first row both have their middle at y = 55.5. The last
            // dot ends at 92, inside the height of 97.
            p.drawRoundedRect(QRectF(19, 53.5 + i * 11, 44 - (i % 2) * 12, 4), 2, 2);
        }
    }, kPage);
}

QImage NotifyBackground() {
    return Draw(250, 150, [](QPainter& p) {
        p.fillRect(QRect(0, 0, 250, 150), Qt::white);
        p.fillRect(QRect(0, 0, 250, 30), kAccent);
        p.setPen(QPen(kLine, 1));
        p.setBrush(Qt::NoBrush);
        // Drawn last, so the frame also runs over the ends of the accent band.
        p.drawRect(QRectF(0.5, 0.5, 249, 149));
    }, Qt::white);
}

}  // namespace

// The result keeps the order of the calls below, and paths are not checked for duplicates.
std::vector<Picture> DrawAll() {
    std::vector<Picture> out;
    const auto add = [&out](const QString& path, const QImage& image) { out.push_back({path, image}); };

    // The names become part of the file names, so renaming one renames its pictures. Six marks in
    // three states give 18 files, such as close_over.png.
    const struct {
        const char* name;
        Glyph glyph;
    } buttons[] = {{"min", Glyph::Min},           {"max", Glyph::Max},
                   {"restore", Glyph::Restore},   {"close", Glyph::Close},
                   {"fullscreen", Glyph::FullScreen}, {"fsrestore", Glyph::FsRestore}};
    // The order matters, because the index is passed on as the state number. The dialog buttons
    // further down use the same array.
    const char* states[] = {"normal", "over", "down"};
    for (const auto& b : buttons)
        for (int s = 0; s < 3; ++s)
            add(QStringLiteral("Res/skin/sysbtn/%1_%2.png").arg(b.name, states[s]), SysButton(b.glyph, s));

    // The painting callback is empty: the fill alone makes the picture.
    add("Res/skin/title/title_bk.png", Draw(64, 32, [](QPainter&) {}, kAccent));
    // A lambda called on the spot, whose result is the image: a vertical gradient that begins
    // slightly lighter than the accent and ends in it.
    add("Res/skin/title/titlebk.png", [] {
        QImage img = Canvas(64, 32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 0, 32);
        g.setColorAt(0, kAccent.lighter(108));
        g.setColorAt(1, kAccent);
        p.fillRect(img.rect(), g);
        p.end();
        return img.convertToFormat(QImage::Format_ARGB32);
    }());
    add("Res/skin/title/title.png", Draw(120, 32, [](QPainter& p) { Logo(p, QRectF(8.5, 4.5, 23, 23), Qt::white, kAccent); }));
    for (int size : {16, 18, 24}) add(QStringLiteral("Res/skin/title/logo%1.png").arg(size), LogoImage(size, true));

    add("Res/skin/main/tabsheet.png", Draw(96, 32, [](QPainter& p) {
        p.fillRect(QRect(0, 31, 96, 1), kLine);
    }, Qt::white));
    add("Res/skin/main/rightmenu_normal.png", Chevron(false));
    add("Res/skin/main/rightmenu_on.png", Chevron(true));
    add("Res/skin/main/logo_on.png", Draw(24, 24, [](QPainter& p) {
        Logo(p, QRectF(0.5, 0.5, 23, 23), kAccent, Qt::white);
        // The white ring sets the green dot apart from the logo beneath it.
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(QColor(0x2E, 0xB8, 0x5C));
        p.drawEllipse(QRectF(15, 15, 8, 8));
    }));
    add("Res/skin/main/tab_leftshade.png", Shade(true));
    add("Res/skin/main/tab_rightshade.png", Shade(false));

    add("Res/skin/icon/toolbar.png", LogoImage(16, false));
    add("Res/skin/icon/title.png", LogoImage(16, false));
    add("Res/skin/icon/main.png", LogoImage(48, false));

    for (const char* state : {"online", "leave", "busy", "hide", "offline"})
        add(QStringLiteral("Res/IM/state/%1.png").arg(state), StateIcon(QString::fromLatin1(state)));
    add("Res/IM/warning.png", Warning());
    // The sign-in dialog: the default logo and its three small buttons (language, skin, network).
    add("Res/logobig_default.png", Draw(190, 105, [](QPainter& p) {
        Logo(p, QRectF(65.5, 12.5, 59, 59), kAccent, Qt::white);
        p.setPen(QPen(kAccent, 2));
        p.drawLine(QPointF(40, 88.5), QPointF(150, 88.5));
    }));
    add("Res/skin/logon/lang.png", Draw(20, 20, [](QPainter& p) {
        p.setPen(QPen(kAccent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2.5, 2.5, 15, 15));
        // The narrow ellipse and the line across the circle are the meridian and the equator of a
        // globe.
        p.drawEllipse(QRectF(6.5, 2.5, 7, 15));
        p.drawLine(QPointF(2.5, 10), QPointF(17.5, 10));
    }));
    // Four swatches of 7 x 7 with a gap of one pixel: 2.5 to 9.5 and 10.5 to 17.5 both ways.
    add("Res/skin/logon/skin.png", Draw(20, 20, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawRoundedRect(QRectF(2.5, 2.5, 7, 7), 1.5, 1.5);
        p.setBrush(QColor(0x2E, 0xB8, 0x5C));
        p.drawRoundedRect(QRectF(10.5, 2.5, 7, 7), 1.5, 1.5);
        p.setBrush(QColor(0xF0, 0xA0, 0x30));
        p.drawRoundedRect(QRectF(2.5, 10.5, 7, 7), 1.5, 1.5);
        p.setBrush(QColor(0xD9, 0x4B, 0x4B));
        p.drawRoundedRect(QRectF(10.5, 10.5, 7, 7), 1.5, 1.5);
    }));
    add("Res/skin/logon/net.png", Draw(20, 20, [](QPainter& p) {
        p.setPen(QPen(kAccent, 1.5));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6.5, 2.5, 7, 5));
        p.drawRect(QRectF(2.5, 13.5, 6, 4));
        p.drawRect(QRectF(11.5, 13.5, 6, 4));
        // The lines meet the boxes at their edges: the upper box ends at y = 7.5, the lower ones
        // begin at 13.5 and have their middles at x = 5.5 and 14.5.
        p.drawLine(QPointF(10, 7.5), QPointF(10, 10.5));
        p.drawLine(QPointF(5.5, 10.5), QPointF(14.5, 10.5));
        p.drawLine(QPointF(5.5, 10.5), QPointF(5.5, 13.5));
        p.drawLine(QPointF(14.5, 10.5), QPointF(14.5, 13.5));
    }));
    // The returned list lives until its loop ends, and the non-const reference lets each picture
    // be moved out of it. The loops below work the same way.
    for (Picture& icon : DrawTreeIcons()) out.push_back(std::move(icon));
    for (Picture& icon : DrawShelfIcons()) out.push_back(std::move(icon));
    add("Res/notify/notify_bk1.png", NotifyBackground());

    for (int s = 0; s < 3; ++s) add(QStringLiteral("Res/dialog/btn_%1.png").arg(states[s]), DialogButton(s));
    // Small marks drawn left of the OK and Cancel texts.
    add("Res/dialog/ok.png", Draw(16, 16, [](QPainter& p) {
        p.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(3.5, 8.5), QPointF(6.5, 11.5), QPointF(12.5, 4.5)}));
    }));
    add("Res/dialog/cancel.png", Draw(16, 16, [](QPainter& p) {
        p.setPen(QPen(kMuted, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
    }));
    add("Res/dialog/bottom_bk.png", Draw(64, 48, [](QPainter& p) {
        p.fillRect(QRect(0, 0, 64, 1), kLine);
    }, QColor(0xEE, 0xF2, 0xF7)));

    for (Picture& picture : DrawEditorPictures()) out.push_back(std::move(picture));
    // The chat windows' pictures.
    for (Picture& picture : DrawChatPictures()) out.push_back(std::move(picture));
    // The tab sheet's pictures.
    for (Picture& picture : DrawTabSheetPictures()) out.push_back(std::move(picture));
    for (Picture& picture : DrawMainWindowPictures()) out.push_back(std::move(picture));
    // The organisation windows' paging buttons.
    for (Picture& picture : DrawOrgPictures()) out.push_back(std::move(picture));
    // The user picker's search button.
    for (Picture& picture : DrawSearchButtons()) out.push_back(std::move(picture));
    // The notes' list, band and add button.
    for (Picture& picture : DrawNotePictures()) out.push_back(std::move(picture));
    // The web panel's buttons and the about box's picture.
    for (Picture& picture : DrawBrowsePictures()) out.push_back(std::move(picture));
    // The browser panel's pictures.
    for (Picture& picture : DrawPanelPictures()) out.push_back(std::move(picture));
    // The network-disk windows.
    for (Picture& picture : DrawDiskPictures()) out.push_back(std::move(picture));
    // The knowledge page's tabs.
    for (Picture& picture : DrawKnowledgeTabPictures()) out.push_back(std::move(picture));

    // Each skin folder gets a pair: the backdrop as dt.png and the preview as dt.jpg. JPEG has no
    // transparency, which suits Preview, as it covers its whole canvas with opaque colour.
    add("skin/default/dt.png", Backdrop(kAccent, kAccentDark));
    add("skin/default/dt.jpg", Preview(kAccent, kAccentLight));
    add("skin/graphite/dt.png", Backdrop(kGraphite, kGraphite.darker(130)));
    add("skin/graphite/dt.jpg", Preview(kGraphite, kGraphiteLight));
    return out;
}

}  // namespace skingen
