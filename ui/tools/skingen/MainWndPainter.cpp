// The main window's pictures: tray icons (Res/tray/<id>.png), the default user faces
// (Res/IM/boy_dt.bmp, girl_dt.bmp), the page, layout and bottom-bar buttons (Res/qzmain/).
#include <QPainter>
#include <QPainterPath>

#include "SkinPainter.h"

namespace skingen {

namespace {

// Builds the main window's picture list: the function at the end walks tables of ids, states and
// indexes, forms a resource path for each entry and calls the matching drawing function. States
// run 0, 1, 2 for normal, over and down, in step with the table of file name endings. The
// bottom-bar and layout buttons paint their state frame first and the glyph on top, since the
// frame is filled. The shared envelope, person and clock shapes change the painter's pen and brush
// and do not restore them, so code that draws after them has to set its own.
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
        // The flap is a triangle in the badge's colour, from the body's top corners down to (8,
        // 9). It goes over the white body, so what is left of the white reads as the envelope.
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
    // This picture is opaque: the format has no alpha and the whole square gets a pale background
    // instead of transparency.
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(QColor(226, 236, 246));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(shirt);
    // The ellipse runs from y 40 to 80, past the picture's lower edge at 64, so just its upper
    // part shows, as shoulders.
    p.drawEllipse(QRectF(10, 40, 44, 40));
    p.setBrush(QColor(246, 210, 178));
    p.drawEllipse(QRectF(20, 12, 24, 28));
    p.setBrush(hair);
    // Qt counts angles in sixteenths of a degree from three o'clock, counter-clockwise, so 0 to
    // 180 * 16 is the upper half of the ellipse, here y 10 to 21. It is drawn after the head
    // because it has to cover the top of it.
    p.drawChord(QRectF(19, 10, 26, 22), 0, 180 * 16);
    p.end();
    return img;
}

QImage PageButton(int page, int state) {
    QImage img = Blank(80, 26);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A state other than 0 or 1 takes the last colour, white.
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
        // The ring is outline only, so it needs the pen that was switched off for the filled
        // glyphs; without it nothing would appear.
        p.setPen(QPen(QColor(44, 100, 170), 2));
        p.drawEllipse(QRectF(33, 6, 14, 14));
    }
    p.end();
    return img;
}

const QColor kInk(44, 100, 170);

// The rounded frame of a hovered (1) or pressed (2) button; nothing in the normal state.
void ButtonFrame(QPainter& p, const QSizeF& size, int state) {
    // Returning early leaves the picture transparent behind the glyph, so the button shows
    // whatever lies under it.
    if (state <= 0) return;
    p.setPen(QPen(QColor(150, 178, 212), 1));
    p.setBrush(state == 1 ? QColor(236, 244, 252) : QColor(210, 226, 246));
    // The half-pixel inset centres the 1 wide pen on whole pixels: for a 22 wide button the frame
    // runs from 0.5 to 21.5, and no part of the line is cut off.
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
}

void Envelope(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(QPen(c, 1.4));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setBrush(Qt::NoBrush);
    // The flap meets 1 below the middle: for a rectangle at (3.5, 5.5) of 12 x 9 the centre is
    // (9.5, 10) and the fold point (9.5, 11).
    p.drawPolyline(QPolygonF({r.topLeft(), QPointF(r.center().x(), r.center().y() + 1), r.topRight()}));
}

// The point is the centre of the head and size its diameter; everything else scales from these.
// With head (10, 7) and size 6, the head covers x 7 to 13 and y 4 to 10, and the shoulders are 12
// wide, from y 10.3 to 15.7. Room for that width, twice the size, has to be left around the head.
void Person(QPainter& p, const QPointF& head, qreal size, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(head.x() - size / 2, head.y() - size / 2, size, size));
    p.drawChord(QRectF(head.x() - size, head.y() + size * 0.55, size * 2, size * 1.8), 0, 180 * 16);
}

void Clock(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(QPen(c, 1.6));
    p.setBrush(Qt::white);
    p.drawEllipse(r);
    const QPointF m = r.center();
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
    // The hands start at the centre: one goes up to a quarter of the height, the other right to 72
    // percent of the width. In a 15 x 15 clock at (3.5, 3.5) they run from (11, 11) to (11, 7.25)
    // and to (14.3, 11).
    p.drawLine(m, QPointF(m.x(), r.top() + r.height() * 0.25));
    p.drawLine(m, QPointF(r.left() + r.width() * 0.72, m.y()));
}

// The glyph of each bottom-bar picture: 1 presence, 2 off-line messages, 3 company contacts,
// 4 unread messages, 5 off-line message list, 6 main menu, 7 settings, 8 message history,
// 9 short messages; 0 is the unused record's dot.
void BottomGlyph(QPainter& p, int index) {
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 1:
        Person(p, QPointF(10, 7), 6, kInk);
        // The presence dot overlaps the right shoulder, and its white rim keeps the two apart. The
        // pen has to be set again because Person switches it off.
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(QColor(46, 160, 67));
        p.drawEllipse(QRectF(12.5, 11.5, 7, 7));
        break;
    case 2:
        Envelope(p, QRectF(3.5, 5.5, 12, 9), kInk);
        // The clock comes second so that its white face hides the envelope's lower right corner.
        Clock(p, QRectF(11.5, 10.5, 8, 8), QColor(210, 120, 30));
        break;
    case 3:
        p.setPen(QPen(kInk, 1.4));
        p.setBrush(QColor(222, 234, 248));
        p.drawRoundedRect(QRectF(4.5, 3.5, 13, 15), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawRect(QRectF(3, 6, 3, 1.6));
        p.drawRect(QRectF(3, 10, 3, 1.6));
        p.drawRect(QRectF(3, 14, 3, 1.6));
        Person(p, QPointF(11.5, 8), 4, kInk);
        break;
    case 4: {
        p.setPen(QPen(kInk, 1.4));
        p.setBrush(Qt::white);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3.5, 4.5, 15, 10), 3, 3);
        // This starts a second outline for the tail, whose open side lies on the bubble's lower
        // edge at y 14.5. simplified() joins the two into one outline, so the pen draws no line
        // across the root of the tail.
        bubble.moveTo(7, 14.5);
        bubble.lineTo(6, 18.5);
        bubble.lineTo(11, 14.5);
        p.drawPath(bubble.simplified());
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        // The dots start at x 6.5, 10 and 13.5 and are 2 wide, so the row from 6.5 to 15.5 is
        // centred on the bubble's middle at 11.
        for (int x = 0; x < 3; ++x) p.drawEllipse(QRectF(6.5 + x * 3.5, 8.5, 2, 2));
        break;
    }
    case 5:
        Envelope(p, QRectF(3.5, 5.5, 15, 11), kInk);
        break;
    case 6:
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        for (int y = 0; y < 3; ++y) p.drawRoundedRect(QRectF(4, 5 + y * 5, 14, 2.4), 1, 1);
        break;
    case 7: {
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        QPainterPath gear;
        for (int t = 0; t < 8; ++t) {
            // Each tooth gets a new transform, so the angles do not add up. Moving to (11, 11)
            // before turning makes the tooth, defined 4 to 8 above the origin, rotate about the
            // gear's centre. The disc added later has a radius of 6.5, so the teeth stand out by
            // 1.5.
            QTransform turn;
            turn.translate(11, 11);
            turn.rotate(t * 45);
            gear.addPolygon(turn.map(QPolygonF(QRectF(-1.6, -8, 3.2, 4))));
        }
        gear.addEllipse(QRectF(4.5, 4.5, 13, 13));
        p.drawPath(gear.simplified());
        // The hub is painted white, not cut out, so the frame colour of a hovered or pressed
        // button does not show through it.
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(8.5, 8.5, 5, 5));
        break;
    }
    case 8:
        Clock(p, QRectF(3.5, 3.5, 15, 15), kInk);
        break;
    case 9:
        p.setPen(QPen(kInk, 1.4));
        p.setBrush(QColor(222, 234, 248));
        p.drawRoundedRect(QRectF(6.5, 2.5, 9, 17), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawRect(QRectF(8, 5, 6, 9));
        p.drawEllipse(QRectF(10, 15.5, 2, 2));
        break;
    default:
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawEllipse(QRectF(8, 8, 6, 6));
        break;
    }
}

QImage BottomButton(int index, int state) {
    QImage img = Blank(22, 22);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    ButtonFrame(p, img.size(), state);
    BottomGlyph(p, index);
    p.end();
    return img;
}

// The editor-layout buttons: the main window's panel (left) and the editor (shaded) as the
// layout places them; 3 is the layout without the editor.
QImage LayoutButton(int index, int state) {
    QImage img = Blank(22, 22);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    ButtonFrame(p, img.size(), state);
    const QRectF frame(3.5, 4.5, 15, 13);
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(Qt::white);
    p.drawRect(frame);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 160, 210));
    // The white frame covers x 3.5 to 18.5. Index 0 shades its right part from x 9, 1 a block with
    // a margin on all sides, and 2 nearly the whole inside; any other index gets a red cross on
    // the empty frame.
    if (index == 0) p.drawRect(QRectF(9, 5, 9, 12));
    else if (index == 1) p.drawRect(QRectF(5, 7, 12, 9));
    else if (index == 2) p.drawRect(QRectF(4, 5, 14, 12));
    else {
        p.setPen(QPen(QColor(190, 50, 50), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 8), QPointF(15, 15));
        p.drawLine(QPointF(15, 8), QPointF(7, 15));
    }
    p.end();
    return img;
}

// An application's own picture on the tab strip (24 x 24) or the application bar (20 x 18):
// 0 messages, 1 address book, 2 notes, 3 network disk, 4 any other application.
QImage AppPicture(int app, const QSize& size) {
    QImage img = Blank(size.width(), size.height());
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The glyphs below are laid out on a 24 x 24 grid, and this fits them to the wanted size. Each
    // axis has its own factor: 20 x 18 gives 0.83 and 0.75, so circles turn slightly oval, and pen
    // widths shrink as well.
    p.scale(size.width() / 24.0, size.height() / 24.0);
    switch (app) {
    case 0: {
        p.setPen(QPen(kInk, 1.6));
        p.setBrush(QColor(222, 234, 248));
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(2.5, 3.5, 19, 13), 4, 4);
        bubble.moveTo(7, 16.5);
        bubble.lineTo(5.5, 21.5);
        bubble.lineTo(12, 16.5);
        p.drawPath(bubble.simplified());
        break;
    }
    case 1:
        p.setPen(QPen(QColor(40, 150, 90), 1.6));
        p.setBrush(QColor(226, 244, 232));
        p.drawRoundedRect(QRectF(4.5, 2.5, 16, 19), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 150, 90));
        for (int y = 0; y < 3; ++y) p.drawRect(QRectF(2.5, 6 + y * 5, 4, 2));
        Person(p, QPointF(13, 9), 5, QColor(40, 150, 90));
        break;
    case 2:
        p.setPen(QPen(QColor(200, 150, 20), 1.6));
        p.setBrush(QColor(255, 236, 140));
        // The page's lower right corner is cut from (20.5, 15) to (15, 20.5). The lowest text
        // line, at y 16.5, ends at x 17, while the cut edge is at 19 there, so the text stays on
        // the page.
        p.drawPolygon(QPolygonF({QPointF(3.5, 3.5), QPointF(20.5, 3.5), QPointF(20.5, 15), QPointF(15, 20.5),
                                 QPointF(3.5, 20.5)}));
        p.setPen(QPen(QColor(160, 120, 20), 1.4));
        for (int y = 0; y < 3; ++y) p.drawLine(QPointF(7, 8.5 + y * 4), QPointF(17, 8.5 + y * 4));
        break;
    case 3:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(47, 124, 199));
        p.drawEllipse(QRectF(2, 9, 10, 10));
        p.drawEllipse(QRectF(7, 4, 12, 12));
        p.drawEllipse(QRectF(12, 9, 10, 10));
        // The rectangle fills the space between the round parts and gives the cloud a flat base:
        // it joins the centres of the outer circles, x 7 and 17, and ends at their common bottom,
        // y 19.
        p.drawRect(QRectF(7, 12, 10, 7));
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(12, 7.5), QPointF(16, 12), QPointF(13.3, 12), QPointF(13.3, 16.5),
                                 QPointF(10.7, 16.5), QPointF(10.7, 12), QPointF(8, 12)}));
        break;
    default:
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        // The remainder picks the column and the quotient the row of a 2 x 2 grid: i = 2 lands at
        // (3, 13), i = 3 at (13, 13).
        for (int i = 0; i < 4; ++i) p.drawRoundedRect(QRectF(3 + (i % 2) * 10, 3 + (i / 2) * 10, 8, 8), 2, 2);
        break;
    }
    p.end();
    return img;
}

// A folder with a mark: a round arrow (being synchronised) or a check (in step), 16 x 16.
QImage SyncFolder(bool synced) {
    QImage img = Blank(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xB9, 0x80, 0x1F), 0.8));
    p.setBrush(QColor(0xE8, 0xA9, 0x3B));
    p.drawRoundedRect(QRectF(1, 4, 13, 9), 1.2, 1.2);
    const QColor mark = synced ? QColor(0x3D, 0xA5, 0x53) : QColor(0x2F, 0x7C, 0xC7);
    // The white rim sets the round badge off from the folder it partly covers.
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(mark);
    p.drawEllipse(QRectF(8, 8, 7.5, 7.5));
    p.setPen(QPen(Qt::white, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (synced) {
        p.drawPolyline(QPolygonF({QPointF(9.8, 11.8), QPointF(11.3, 13.3), QPointF(13.6, 10.3)}));
    } else {
        // The arc starts at 30 degrees and runs 280 counter-clockwise, leaving a gap of 80 on the
        // right. The short line after it makes the arrow's head at the starting end.
        p.drawArc(QRectF(9.6, 9.6, 4.4, 4.4), 30 * 16, 280 * 16);
        p.drawLine(QPointF(13.6, 10), QPointF(14.2, 11.6));
    }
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
        // The lines fall on y 4.5, 7.5 and 10.5; the added half puts a 1 wide line on one row of
        // pixels instead of blurring it over two.
        for (int y = 4; y <= 10; y += 3) p.drawLine(QPointF(4.5, y + 0.5), QPointF(9.5, y + 0.5));
    } else {
        const QColor folder = kind == 1 ? QColor(232, 186, 72) : QColor(214, 150, 40);
        p.setBrush(folder.darker(115));
        // The darker tab goes first, since it reaches down to y 6.5 and the folder's body,
        // starting at 5.5, has to cover its lower edge.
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

// In the numbered loops below, one index forms both the file name and the drawing argument. A
// further button or page therefore needs a higher loop bound together with its own branch in the
// drawing function, or it gets that function's fallback glyph.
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
    // The id goes into the file name, while colour and mark choose the badge. Id 143 skips the
    // badge and gets a fully transparent 16 x 16 picture.
    for (const auto& t : tray)
        out.push_back({QStringLiteral("Res/tray/%1.png").arg(t.id),
                       t.id == 143 ? Blank(16, 16) : TrayIcon(t.colour, t.mark)});
    // The chat windows' own icon: the program's mark, as the tray shows it on line.
    out.push_back({QStringLiteral("Res/IM/logo.ico"), TrayIcon(online, 0)});
    out.push_back({QStringLiteral("Res/IM/boy_dt.bmp"), Face(QColor(60, 110, 180), QColor(60, 40, 30))});
    out.push_back({QStringLiteral("Res/IM/girl_dt.bmp"), Face(QColor(200, 90, 130), QColor(90, 50, 30))});
    // The order has to match the state numbers the drawing functions expect, since s indexes this
    // table and is passed on as the state.
    const char* states[] = {"normal", "over", "down"};
    for (int page = 0; page < 3; ++page)
        for (int s = 0; s < 3; ++s)
            out.push_back({QStringLiteral("Res/qzmain/page%1_%2.png").arg(page).arg(states[s]), PageButton(page, s)});
    for (int i = 0; i < 10; ++i)
        for (int s = 0; s < 3; ++s)
            out.push_back({QStringLiteral("Res/qzmain/bottom%1_%2.png").arg(i).arg(states[s]), BottomButton(i, s)});
    for (int i = 0; i < 4; ++i)
        for (int s = 0; s < 3; ++s)
            out.push_back({QStringLiteral("Res/qzmain/layout%1_%2.png").arg(i).arg(states[s]), LayoutButton(i, s)});
    // The applications' pictures the demo server names, and the pictures the application bar,
    // the index and the disk's folders fall back to.
    const char* apps[] = {"tab_im", "tab_contact", "tab_note", "app_disk"};
    // The names' order follows the cases of AppPicture: i = 3, the disk, takes case 3 and is the
    // one drawn at 20 x 18.
    for (int i = 0; i < 4; ++i)
        out.push_back({QStringLiteral("Res/%1.png").arg(QLatin1String(apps[i])),
                       AppPicture(i, i == 3 ? QSize(20, 18) : QSize(24, 24))});
    out.push_back({QStringLiteral("Res/maindlg/icon_index1_db_nor.png"), AppPicture(4, QSize(30, 16))});
    out.push_back({QStringLiteral("Res/Disk/wp.png"), AppPicture(4, QSize(20, 18))});
    QImage hot = AppPicture(4, QSize(20, 18));
    {
        QPainter p(&hot);
        // With this mode the fill recolours just what is already painted and keeps its alpha, so
        // the shape and its soft edges survive. A plain fill would turn the whole rectangle blue.
        // The block ends the painter before the image goes into the list.
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(hot.rect(), QColor(30, 144, 255));
    }
    out.push_back({QStringLiteral("Res/Disk/wp_h.png"), hot});
    out.push_back({QStringLiteral("Res/disk/sync.ico"), SyncFolder(false)});
    out.push_back({QStringLiteral("Res/disk/synced.ico"), SyncFolder(true)});
    out.push_back({QStringLiteral("Res/TabButton/1/03.ico"), NewEntryIcon(0)});
    out.push_back({QStringLiteral("Res/qzmain/182.ico"), NewEntryIcon(1)});
    out.push_back({QStringLiteral("Res/qzmain/184.ico"), NewEntryIcon(2)});
    return out;
}

}  // namespace skingen
