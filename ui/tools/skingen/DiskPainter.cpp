// The network-disk windows' pictures (Res/disk): the toolbar's tab and action buttons, the row
// buttons of the task list, the section header, the search button and the menu and tree icons.
#include <QPainter>
#include <QPainterPath>

#include <functional>

#include "SkinPainter.h"

namespace skingen {

namespace {

// Paints small pictures in memory with QPainter and returns them as a list of relative paths and
// images. Glyph functions draw one symbol into a given box in a given colour. Frame functions such
// as Icon, Tab and Overlay choose the canvas size, the backing plate and the box, and run the
// glyph through Draw. DrawDiskPictures pairs glyphs with colours and paths and collects the
// results; nothing is written to disk here. The colours below are shared, so changing one
// recolours each picture that uses it.
const QColor kBlue(0x2F, 0x7C, 0xC7);
const QColor kBlueHot(0x1E, 0x90, 0xFF);
const QColor kGreen(0x3D, 0xA5, 0x53);
const QColor kRed(0xD9, 0x3F, 0x3F);
const QColor kOrange(0xE8, 0x8A, 0x1A);
// The folder glyphs use this colour for the folder body whatever colour they are given, so their
// colour argument only affects the plus sign or the front flap.
const QColor kFolder(0xE8, 0xA9, 0x3B);
const QColor kFolderEdge(0xB9, 0x80, 0x1F);
const QColor kGrey(0x6B, 0x77, 0x85);
const QColor kPurple(0x7B, 0x5C, 0xC4);

using Glyph = std::function<void(QPainter&, QRectF, QColor)>;

// A new QImage holds undefined pixels, so it must be filled before painting. The premultiplied
// format is the one QPainter blends antialiased edges into most efficiently.
QImage Canvas(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Turns the premultiplied working image into plain ARGB, where the colour of a half-transparent
// edge pixel is stored at full strength beside its alpha.
QImage Finish(QImage img) { return img.convertToFormat(QImage::Format_ARGB32); }

// Like the other glyphs, this one is laid out on a grid of 16 x 16 units. One unit in pixels comes
// from the box width alone, so the box has to be square: a 12-pixel box gives 0.75 pixel per unit,
// a 36-pixel box 2.25. Glyphs set their own pen and brush and leave them changed, so a caller must
// set both again before drawing more.
void FolderGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal s = b.width() / 16.0;
    QPainterPath tab;
    tab.addRoundedRect(QRectF(b.left() + 1 * s, b.top() + 3 * s, 6 * s, 3 * s), 1 * s, 1 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(c.darker(115));
    // The tab goes first because the body, starting at unit 5, has to cover its lower edge at unit
    // 6.
    p.drawPath(tab);
    p.setBrush(c);
    // The lower limit keeps the outline visible in small icons. At 16 pixels 0.7 x 1 is below 0.8,
    // so 0.8 is used; the scaled width takes over from boxes of a little over 18 pixels.
    p.setPen(QPen(kFolderEdge, std::max<qreal>(0.8, 0.7 * s)));
    p.drawRoundedRect(QRectF(b.left() + 1 * s, b.top() + 5 * s, 14 * s, 9 * s), 1.2 * s, 1.2 * s);
}

void ArrowGlyph(QPainter& p, QRectF b, QColor c, bool up) {
    const qreal s = b.width() / 16.0;
    // The up arrow's outline; the down arrow is its mirror image.
    const QPointF outline[] = {{8, 1.5}, {14, 8}, {10.5, 8}, {10.5, 14.5}, {5.5, 14.5}, {5.5, 8}, {2, 8}};
    QPolygonF a;
    // Mirroring replaces y by 16 - y: the tip at 1.5 moves to 14.5 and the foot at 14.5 moves to
    // 1.5, so both arrows fill the same part of the box.
    for (const QPointF& v : outline) a << QPointF(b.left() + v.x() * s, b.top() + (up ? v.y() : 16 - v.y()) * s);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(a);
}

void UpGlyph(QPainter& p, QRectF b, QColor c) { ArrowGlyph(p, b, c, true); }
void DownGlyph(QPainter& p, QRectF b, QColor c) { ArrowGlyph(p, b, c, false); }

void CheckGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal s = b.width() / 16.0;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The disc is inset by one unit on each side. FolderWith and Overlay rely on this margin to
    // show a white rim around the coloured disc.
    p.drawEllipse(b.adjusted(1 * s, 1 * s, -1 * s, -1 * s));
    p.setPen(QPen(Qt::white, 1.8 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without clearing the brush, the open path of the tick would also be filled, as QPainter
    // closes a path to fill it.
    p.setBrush(Qt::NoBrush);
    QPainterPath m;
    m.moveTo(b.left() + 4.5 * s, b.top() + 8.5 * s);
    m.lineTo(b.left() + 7 * s, b.top() + 11 * s);
    m.lineTo(b.left() + 11.5 * s, b.top() + 5.5 * s);
    p.drawPath(m);
}

void CrossGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal s = b.width() / 16.0;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(b.adjusted(1 * s, 1 * s, -1 * s, -1 * s));
    // The cross is painted in opaque white rather than cut out, so it stays white on a background
    // of another colour.
    p.setPen(QPen(Qt::white, 1.8 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(b.left() + 5.5 * s, b.top() + 5.5 * s), QPointF(b.left() + 10.5 * s, b.top() + 10.5 * s));
    p.drawLine(QPointF(b.left() + 10.5 * s, b.top() + 5.5 * s), QPointF(b.left() + 5.5 * s, b.top() + 10.5 * s));
}

// A sheet with its top right corner cut off between (10, 1) and (13, 4). The fill is opaque white,
// which CopyGlyph needs so that the front sheet hides the one behind it.
void DocGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal s = b.width() / 16.0;
    QPainterPath d;
    d.moveTo(b.left() + 3 * s, b.top() + 1 * s);
    d.lineTo(b.left() + 10 * s, b.top() + 1 * s);
    d.lineTo(b.left() + 13 * s, b.top() + 4 * s);
    d.lineTo(b.left() + 13 * s, b.top() + 15 * s);
    d.lineTo(b.left() + 3 * s, b.top() + 15 * s);
    d.closeSubpath();
    p.setPen(QPen(c, std::max<qreal>(0.9, 0.8 * s)));
    p.setBrush(Qt::white);
    p.drawPath(d);
    p.setPen(QPen(c, std::max<qreal>(0.9, 0.8 * s)));
    // The three text lines lie at units 7, 9.5 and 12, inside the sheet that ends at 15.
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(b.left() + 5 * s, b.top() + (7 + 2.5 * i) * s),
                   QPointF(b.left() + 11 * s, b.top() + (7 + 2.5 * i) * s));
}

void TrashGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal s = b.width() / 16.0;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(b.left() + 2 * s, b.top() + 3 * s, 12 * s, 2 * s), 0.8 * s, 0.8 * s);
    p.drawRect(QRectF(b.left() + 6 * s, b.top() + 1.5 * s, 4 * s, 2 * s));
    // The can starts at unit 6 while the lid ends at 5; the free unit between them keeps the two
    // apart in small icons.
    p.drawRoundedRect(QRectF(b.left() + 3.5 * s, b.top() + 6 * s, 9 * s, 9 * s), 1.2 * s, 1.2 * s);
    p.setPen(QPen(Qt::white, 0.9 * s));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(b.left() + (5.8 + 2.2 * i) * s, b.top() + 7.5 * s),
                   QPointF(b.left() + (5.8 + 2.2 * i) * s, b.top() + 13.5 * s));
}

void SyncGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal s = b.width() / 16.0;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c, 1.8 * s, Qt::SolidLine, Qt::RoundCap));
    // The arcs run on a circle of radius 5 units around the centre, leaving room in the box for
    // the arrow heads that stick out on both sides.
    const QRectF ring = b.adjusted(3 * s, 3 * s, -3 * s, -3 * s);
    // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. This arc
    // runs from 30 to 180 degrees and the next from 210 to 360, which leaves two gaps of 30
    // degrees.
    p.drawArc(ring, 30 * 16, 150 * 16);
    p.drawArc(ring, 210 * 16, 150 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Each head sits where an arc ends. The first points down at the left (180 degrees), the
    // second up at the right (360 degrees), both following the counter-clockwise run. The second
    // is the first turned by half a circle about (8, 8), so move their points together.
    QPainterPath h1, h2;
    h1.moveTo(b.left() + 1.5 * s, b.top() + 6 * s);
    h1.lineTo(b.left() + 5.5 * s, b.top() + 6 * s);
    h1.lineTo(b.left() + 3.2 * s, b.top() + 9.5 * s);
    h1.closeSubpath();
    h2.moveTo(b.left() + 14.5 * s, b.top() + 10 * s);
    h2.lineTo(b.left() + 10.5 * s, b.top() + 10 * s);
    h2.lineTo(b.left() + 12.8 * s, b.top() + 6.5 * s);
    h2.closeSubpath();
    p.drawPath(h1);
    p.drawPath(h2);
}

void PersonGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal s = b.width() / 16.0;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(b.left() + 8 * s, b.top() + 5 * s), 3.2 * s, 3.2 * s);
    p.drawRoundedRect(QRectF(b.left() + 2.5 * s, b.top() + 9.2 * s, 11 * s, 6.3 * s), 4 * s, 4 * s);
}

void GroupGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal s = b.width() / 16.0;
    PersonGlyph(p, QRectF(b.left() - 3 * s, b.top() + 1 * s, 12 * s, 12 * s), c.lighter(125));
    PersonGlyph(p, QRectF(b.left() + 6 * s, b.top() + 1 * s, 12 * s, 12 * s), c.lighter(125));
    PersonGlyph(p, QRectF(b.left() + 1 * s, b.top() + 2 * s, 14 * s, 14 * s), c);
}

void DepartGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal s = b.width() / 16.0;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(b.left() + 3 * s, b.top() + 2 * s, 10 * s, 13 * s));
    p.setBrush(Qt::white);
    // Two columns of windows at units 5 and 9 and three rows at 4, 7.5 and 11, each 2 units
    // square, so the last row ends at 13 inside the building's 15.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 2; ++k) p.drawRect(QRectF(b.left() + (5 + 4 * k) * s, b.top() + (4 + 3.5 * r) * s, 2 * s, 2 * s));
}

// A cloud put together in one path from two discs and a rounded base, so that it is painted by a
// single fill without an outline.
void DiskGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal s = b.width() / 16.0;
    QPainterPath cloud;
    cloud.addEllipse(QPointF(b.left() + 6 * s, b.top() + 9 * s), 4 * s, 4 * s);
    cloud.addEllipse(QPointF(b.left() + 10 * s, b.top() + 7.5 * s), 4.2 * s, 4.2 * s);
    cloud.addRoundedRect(QRectF(b.left() + 1.5 * s, b.top() + 9 * s, 13.5 * s, 5 * s), 2.5 * s, 2.5 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(cloud.simplified());
}

void ListGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal s = b.width() / 16.0;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Each dot is centred on its bar: in the first row the dot lies at unit 4 and the bar spans 3
    // to 5. The rows follow at steps of 4 units.
    for (int i = 0; i < 3; ++i) {
        p.drawEllipse(QPointF(b.left() + 3 * s, b.top() + (4 + 4 * i) * s), 1.3 * s, 1.3 * s);
        p.drawRoundedRect(QRectF(b.left() + 6 * s, b.top() + (3 + 4 * i) * s, 8.5 * s, 2 * s), 0.8 * s, 0.8 * s);
    }
}

// The colour argument paints only the plus sign. The hover and pressed pictures of a button with
// this glyph therefore differ in the plus alone.
void NewFolderGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal s = b.width() / 16.0;
    FolderGlyph(p, b, kFolder);
    // The pen has to be set after FolderGlyph, which leaves its own edge pen in the painter.
    p.setPen(QPen(c, 1.8 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(b.left() + 8 * s, b.top() + 7 * s), QPointF(b.left() + 8 * s, b.top() + 12.5 * s));
    p.drawLine(QPointF(b.left() + 5.2 * s, b.top() + 9.7 * s), QPointF(b.left() + 10.8 * s, b.top() + 9.7 * s));
}

// Shares the drawing of SyncGlyph, so a change there shows in the refresh button as well as in the
// folder badges and the overlay.
void RefreshGlyph(QPainter& p, QRectF b, QColor c) { SyncGlyph(p, b, c); }

void OpenFolderGlyph(QPainter& p, QRectF b, QColor c) {
    FolderGlyph(p, b, kFolder);
    const qreal s = b.width() / 16.0;
    QPainterPath flap;
    // The flap is a parallelogram 12.5 units wide whose top is shifted 2 units to the right of its
    // foot, which makes the folder look tilted open. It is drawn over the closed folder, whose
    // body stays in the fixed folder colour.
    flap.moveTo(b.left() + 3 * s, b.top() + 8 * s);
    flap.lineTo(b.left() + 15.5 * s, b.top() + 8 * s);
    flap.lineTo(b.left() + 13.5 * s, b.top() + 14 * s);
    flap.lineTo(b.left() + 1 * s, b.top() + 14 * s);
    flap.closeSubpath();
    p.setPen(QPen(kFolderEdge, 0.8 * s));
    p.setBrush(c);
    p.drawPath(flap);
}

void CopyGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal s = b.width() / 16.0;
    // The back sheet comes first and is partly hidden by the next one. The negative offsets make
    // up for the margins inside DocGlyph: its left edge at unit 3, scaled by 13/16, lands at -1.5
    // + 2.4, about 0.9.
    DocGlyph(p, QRectF(b.left() - 1.5 * s, b.top() - 1 * s, 13 * s, 13 * s), c);
    DocGlyph(p, QRectF(b.left() + 4 * s, b.top() + 3.5 * s, 13 * s, 13 * s), c);
}

void CutGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal s = b.width() / 16.0;
    p.setPen(QPen(c, 1.5 * s, Qt::SolidLine, Qt::RoundCap));
    // No brush, so that the finger rings below stay hollow.
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(b.left() + 4 * s, b.top() + 1.5 * s), QPointF(b.left() + 10.5 * s, b.top() + 10 * s));
    p.drawLine(QPointF(b.left() + 12 * s, b.top() + 1.5 * s), QPointF(b.left() + 5.5 * s, b.top() + 10 * s));
    p.drawEllipse(QPointF(b.left() + 4.5 * s, b.top() + 12 * s), 2.3 * s, 2.3 * s);
    p.drawEllipse(QPointF(b.left() + 11.5 * s, b.top() + 12 * s), 2.3 * s, 2.3 * s);
}

void EditGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal s = b.width() / 16.0;
    // The flat cap ends the thick shaft exactly at its end points. A round cap would bulge over
    // the tip, whose back edge from (2.5, 11) to (5, 13.5) lies square across the shaft.
    p.setPen(QPen(c, 2.6 * s, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(b.left() + 3.5 * s, b.top() + 12.5 * s), QPointF(b.left() + 12.5 * s, b.top() + 3.5 * s));
    p.setPen(Qt::NoPen);
    p.setBrush(c.darker(140));
    QPainterPath tip;
    tip.moveTo(b.left() + 1.5 * s, b.top() + 14.5 * s);
    tip.lineTo(b.left() + 2.5 * s, b.top() + 11 * s);
    tip.lineTo(b.left() + 5 * s, b.top() + 13.5 * s);
    tip.closeSubpath();
    p.drawPath(tip);
}

void ClockGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal s = b.width() / 16.0;
    p.setPen(QPen(c, 1.4 * s));
    p.setBrush(Qt::white);
    p.drawEllipse(b.adjusted(1.5 * s, 1.5 * s, -1.5 * s, -1.5 * s));
    p.setPen(QPen(c, 1.4 * s, Qt::SolidLine, Qt::RoundCap));
    // The hands start at the centre (8, 8): one points to twelve, the other about 28 degrees below
    // the horizontal, close to four o'clock.
    p.drawLine(QPointF(b.left() + 8 * s, b.top() + 8 * s), QPointF(b.left() + 8 * s, b.top() + 4.5 * s));
    p.drawLine(QPointF(b.left() + 8 * s, b.top() + 8 * s), QPointF(b.left() + 10.8 * s, b.top() + 9.5 * s));
}

void RecycleGlyph(QPainter& p, QRectF b, QColor c) { TrashGlyph(p, b, c); }

// A transparent picture of that size painted with antialiasing.
QImage Draw(int w, int h, const std::function<void(QPainter&)>& paint) {
    QImage img = Canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    // The painter must let go of the image before Finish copies and converts it; otherwise it
    // would stay active until the end of the function.
    p.end();
    return Finish(img);
}

QImage Icon(int size, const Glyph& glyph, QColor c) {
    // Capturing by reference is fine because Draw runs the function before it returns and does not
    // keep it.
    return Draw(size, size, [&](QPainter& p) { glyph(p, QRectF(0, 0, size, size), c); });
}

// A small badge glyph over a folder (synchronised-folder states).
QImage FolderWith(const Glyph& badge, QColor c) {
    return Draw(16, 16, [&](QPainter& p) {
        FolderGlyph(p, QRectF(0, 0, 16, 16), kFolder);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The white disc separates the badge from the folder. It has radius 4.5, while the disc of
        // CheckGlyph in the 8-pixel box has radius 3.5 about the same centre, which leaves a rim
        // of one pixel.
        p.drawEllipse(QPointF(11.5, 11.5), 4.5, 4.5);
        badge(p, QRectF(7.5, 7.5, 8, 8), c);
    });
}

// A toolbar tab: 80 x 82, a 36-pixel glyph in the upper part; hover and pressed states on a
// rounded plate (the caption is drawn by the button below the glyph).
QImage Tab(const Glyph& glyph, QColor c, int state) {
    return Draw(80, 82, [&](QPainter& p) {
        // State 0 is the normal picture and gets no plate, 1 is hover with a light plate, 2 is
        // pressed with a dark one.
        if (state > 0) {
            QLinearGradient g(0, 0, 0, 82);
            g.setColorAt(0, state == 1 ? QColor(0xF4, 0xFA, 0xFF) : QColor(0x4A, 0x8E, 0xD0));
            g.setColorAt(1, state == 1 ? QColor(0xC9, 0xE3, 0xFA) : QColor(0x2D, 0x6C, 0xB0));
            p.setPen(QPen(state == 1 ? QColor(0x8C, 0xB9, 0xE2) : QColor(0x25, 0x5E, 0x9C), 1));
            p.setBrush(g);
            // The half-pixel inset puts the one-pixel outline exactly on the outermost pixels; on
            // whole coordinates it would blur over two rows and lose half at the edge.
            p.drawRoundedRect(QRectF(0.5, 0.5, 79, 81), 6, 6);
        }
        // (80 - 36) / 2 = 22 centres the glyph across the tab. It ends at y 40, which leaves the
        // lower 42 rows for the caption. On the dark pressed plate it turns white to stay
        // readable.
        glyph(p, QRectF(22, 4, 36, 36), state == 2 ? Qt::white : c);
    });
}

// An action button's picture: 22 x 26, a 16-pixel glyph vertically centred.
QImage Action(const Glyph& glyph, QColor c) {
    return Draw(22, 26, [&](QPainter& p) { glyph(p, QRectF(3, 5, 16, 16), c); });
}

// One row of the picture tables. The name carries no folder, state suffix or extension; the loops
// in DrawDiskPictures add these. It is read as Latin-1, so keep it to such characters.
struct Spec {
    const char* name;
    Glyph glyph;
    QColor colour;
};

void LockGlyph(QPainter& p, QRectF b, QColor c) {
    const qreal u = b.width() / 16;
    p.setPen(QPen(c, 1.6 * u));
    p.setBrush(Qt::NoBrush);
    // The upper half of an ellipse whose middle lies at unit 5.5, which is where the two straight
    // sides take over.
    p.drawArc(QRectF(b.x() + 5 * u, b.y() + 2 * u, 6 * u, 7 * u), 0, 180 * 16);
    p.drawLine(QPointF(b.x() + 5 * u, b.y() + 5.5 * u), QPointF(b.x() + 5 * u, b.y() + 8 * u));
    p.drawLine(QPointF(b.x() + 11 * u, b.y() + 5.5 * u), QPointF(b.x() + 11 * u, b.y() + 8 * u));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The body is drawn last so that it covers the feet of the shackle, which reach to unit 8,
    // half a unit below the body's top.
    p.drawRoundedRect(QRectF(b.x() + 3 * u, b.y() + 7.5 * u, 10 * u, 7 * u), 1.5 * u, 1.5 * u);
}

// The file manager's overlay of a synchronised file: a glyph on a white disc at the lower left.
QImage Overlay(const Glyph& glyph, QColor c) {
    return Draw(16, 16, [&](QPainter& p) {
        p.setPen(QPen(c.darker(130), 1));
        p.setBrush(Qt::white);
        // Disc and glyph box share the centre (5, 11), so the glyph sits in the middle of the
        // disc; move both together.
        p.drawEllipse(QRectF(0.5, 6.5, 9, 9));
        glyph(p, QRectF(1, 7, 8, 8), c);
    });
}

}  // namespace

// Builds the whole set anew on each call. The extension in a path is only part of the name at this
// point, as the images carry no file format. Names such as zdwp and edit_sh occur both as .png and
// as .ico, so paths differ only when the extension is counted.
std::vector<Picture> DrawDiskPictures() {
    std::vector<Picture> out;
    auto add = [&out](const QString& path, QImage image) { out.push_back({path, std::move(image)}); };
    const Spec tabs[] = {{"tb_mydisk", DiskGlyph, kBlue},       {"tb_colleague", PersonGlyph, kGreen},
                {"tb_depart", DepartGlyph, kOrange},   {"tb_group", GroupGlyph, kPurple},
                {"tb_tasks", ListGlyph, kBlue}};
    for (const auto& t : tabs) {
        const QString base = QStringLiteral("Res/disk/") + QLatin1String(t.name);
        // The suffix follows the state: none for 0, _h for 1 and _d for 2, so tb_mydisk gives
        // tb_mydisk.png, tb_mydisk_h.png and tb_mydisk_d.png.
        add(base + QStringLiteral(".png"), Tab(t.glyph, t.colour, 0));
        add(base + QStringLiteral("_h.png"), Tab(t.glyph, t.colour, 1));
        add(base + QStringLiteral("_d.png"), Tab(t.glyph, t.colour, 2));
    }
    const Spec actions[] = {{"tb_upload", UpGlyph, kBlue}, {"tb_newfolder", NewFolderGlyph, kGreen},
                   {"tb_refresh", RefreshGlyph, kBlue}};
    for (const auto& a : actions) {
        const QString base = QStringLiteral("Res/disk/") + QLatin1String(a.name);
        add(base + QStringLiteral(".png"), Action(a.glyph, a.colour));
        // Action buttons have no plate, so their states differ only by a lighter or darker glyph
        // colour.
        add(base + QStringLiteral("_h.png"), Action(a.glyph, a.colour.lighter(125)));
        add(base + QStringLiteral("_d.png"), Action(a.glyph, a.colour.darker(125)));
    }
    // The file manager's overlays of synchronised files: up to date, locked, being updated.
    add(QStringLiteral("Res/icons/Complete.ico"), Overlay(CheckGlyph, kGreen));
    add(QStringLiteral("Res/icons/Locked.ico"), Overlay(LockGlyph, kOrange));
    add(QStringLiteral("Res/icons/Updating.ico"), Overlay(SyncGlyph, kBlue));
    // The task list's row buttons and header.
    add(QStringLiteral("Res/disk/qx.png"), Icon(16, CrossGlyph, kRed));
    add(QStringLiteral("Res/disk/dkwj.png"), Icon(16, DocGlyph, kBlue));
    add(QStringLiteral("Res/disk/dkwj_h.png"), Icon(16, DocGlyph, kBlueHot));
    add(QStringLiteral("Res/disk/dkwjszd.png"), Icon(16, OpenFolderGlyph, kFolder));
    add(QStringLiteral("Res/disk/dkwjszd_h.png"), Icon(16, OpenFolderGlyph, kFolder.lighter(115)));
    add(QStringLiteral("Res/disk/delete.png"), Icon(16, TrashGlyph, kGrey));
    add(QStringLiteral("Res/disk/delete_h.png"), Icon(16, TrashGlyph, kRed));
    add(QStringLiteral("Res/disk/tab_rwgl.png"), Icon(16, ListGlyph, kBlue));
    // The share pages' header and their download and copy row buttons (normal, hot, disabled).
    add(QStringLiteral("Res/disk/fx.png"), Icon(16, GroupGlyph, kGreen));
    add(QStringLiteral("Res/disk/tb_xz.png"), Icon(16, DownGlyph, kBlue));
    add(QStringLiteral("Res/disk/tb_xz_h.png"), Icon(16, DownGlyph, kBlueHot));
    // A factor of 140 raises the brightness by 40 percent: the strongest channel of the grey goes
    // from 133 to about 186, pale enough to tell it from the normal picture.
    add(QStringLiteral("Res/disk/tb_xz_n.png"), Icon(16, DownGlyph, kGrey.lighter(140)));
    add(QStringLiteral("Res/disk/zdwp.png"), Icon(16, DiskGlyph, kBlue));
    add(QStringLiteral("Res/disk/zdwp_h.png"), Icon(16, DiskGlyph, kBlueHot));
    add(QStringLiteral("Res/disk/zdwp_n.png"), Icon(16, DiskGlyph, kGrey.lighter(140)));
    // The my-shares list's modify button.
    add(QStringLiteral("Res/disk/edit_sh.png"), Icon(16, EditGlyph, kBlue));
    add(QStringLiteral("Res/disk/edit_sh_h.png"), Icon(16, EditGlyph, kBlueHot));
    // The folder pane's section headers and the share section's arrow.
    add(QStringLiteral("Res/disk/yun.png"), Icon(16, DiskGlyph, kBlue));
    add(QStringLiteral("Res/disk/tab_wdfx.png"), Icon(16, GroupGlyph, kGreen));
    add(QStringLiteral("Res/disk/jt_down.png"), Draw(10, 10, [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(kGrey);
            p.drawPolygon(QPolygonF({QPointF(1, 3), QPointF(9, 3), QPointF(5, 8)}));
        }));
    // The same triangle as the down arrow, mirrored with 10 - y: 3 becomes 7 and 8 becomes 2.
    add(QStringLiteral("Res/disk/jt_up.png"), Draw(10, 10, [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(kGrey);
            p.drawPolygon(QPolygonF({QPointF(1, 7), QPointF(9, 7), QPointF(5, 2)}));
        }));
    {
        QImage bg(8, 26, QImage::Format_ARGB32);
        QPainter p(&bg);
        QLinearGradient g(0, 0, 0, 26);
        g.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
        g.setColorAt(1, QColor(0xDC, 0xEA, 0xF7));
        // The fill covers every pixel, so this image needs no clearing first. The gradient runs
        // only downwards, which makes all columns equal.
        p.fillRect(bg.rect(), g);
        p.end();
        add(QStringLiteral("Res/disk/tab_bg_c.png"), bg);
    }
    {
        QImage btn(42, 20, QImage::Format_ARGB32);
        btn.fill(Qt::transparent);
        QPainter p(&btn);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x33, 0x73, 0x9F), 1));
        p.setBrush(QColor(0x4A, 0x8E, 0xD0));
        p.drawRoundedRect(QRectF(0.5, 0.5, 41, 19), 3, 3);
        p.setPen(QPen(Qt::white, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(19, 9), 4.5, 4.5);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        // The handle starts about 4.95 pixels from the lens centre, just outside the radius of
        // 4.5, so it meets the ring without running into the lens.
        p.drawLine(QPointF(22.5, 12.5), QPointF(26, 16));
        p.end();
        add(QStringLiteral("Res/disk/searchBtn.png"), btn);
    }
    // The menu icons (12 x 12).
    const Spec menu[] = {{"dl_ico", DownGlyph, kBlue},          {"fx_ico", GroupGlyph, kGreen},
                {"copy_ico", CopyGlyph, kGrey},        {"cut_ico", CutGlyph, kGrey},
                {"rest_ico", UpGlyph, kGreen},         {"re_ico", EditGlyph, kOrange},
                {"delete_ico", TrashGlyph, kRed},      {"newfolder_ico", NewFolderGlyph, kGreen},
                {"zdwp", DiskGlyph, kBlue},            {"edit_sh", EditGlyph, kBlue},
                {"qx", CrossGlyph, kRed},              {"tosync", SyncGlyph, kGreen},
                {"sync_cancel", CrossGlyph, kGrey},    {"sync_manager", SyncGlyph, kBlue},
                {"open_folder", OpenFolderGlyph, kFolder.lighter(115)}, {"file_version", ClockGlyph, kBlue},
                {"folder_log", DocGlyph, kGrey}};
    // At 12 pixels a unit is 0.75 pixel, so folder and sheet outlines here come from the lower
    // limits of their pens.
    for (const auto& m : menu)
        add(QStringLiteral("Res/disk/") + QLatin1String(m.name) + QStringLiteral(".ico"), Icon(12, m.glyph, m.colour));
    // The tree icons (16 x 16).
    add(QStringLiteral("Res/disk/sync_folder.ico"), FolderWith(SyncGlyph, kGreen));
    add(QStringLiteral("Res/disk/sc_img.ico"), Icon(16, UpGlyph, kBlue));
    add(QStringLiteral("Res/disk/xz_img.ico"), Icon(16, DownGlyph, kGreen));
    add(QStringLiteral("Res/disk/ywc_img.ico"), Icon(16, CheckGlyph, kGreen));
    // The two group icons share one glyph and are told apart by colour alone.
    add(QStringLiteral("Res/disk/quntx.ico"), Icon(16, GroupGlyph, kPurple));
    add(QStringLiteral("Res/disk/qunz.ico"), Icon(16, GroupGlyph, kOrange));
    add(QStringLiteral("Res/disk/small_sync.ico"), FolderWith(SyncGlyph, kOrange));
    add(QStringLiteral("Res/disk/small_synced.ico"), FolderWith(CheckGlyph, kGreen));
    add(QStringLiteral("Res/disk/sysRecIcon.ico"), Icon(16, RecycleGlyph, kGrey));
    add(QStringLiteral("Res/disk/new_folder.ico"), Icon(16, NewFolderGlyph, kGreen));
    add(QStringLiteral("Res/disk/folder_open.ico"), Icon(16, OpenFolderGlyph, kFolder.lighter(115)));
    return out;
}

}  // namespace skingen
