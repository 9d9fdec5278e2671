// The notes' pictures: the list's row backgrounds, row start, alarm and note icons and the
// importance and urgency marks (Res/note/<id>.png), the panel's band and its add button.
#include <QPainter>
#include <QPainterPath>

#include "SkinPainter.h"

namespace skingen {

namespace {

// Draws the notes' pictures and several panel buttons and returns them in one list with their
// resource paths. Each drawing function starts from a transparent image of its own size, so
// whatever it leaves unpainted stays see-through. Bands, row lines and marks are filled as
// whole-pixel rectangles without antialiasing, which keeps their edges sharp; icons and buttons
// turn it on for their curves and slants. No function keeps state, so the entries do not depend on
// each other.
QImage Blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

QImage Band(int w, int h, QColor top, QColor bottom, QColor line) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    // The gradient's two ends share the same x, so the colour changes from top to bottom only and
    // every row has one colour.
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(image.rect(), g);
    // The closing line replaces the gradient's last row, row 19 in a band 20 high, so it has to be
    // painted after it.
    p.fillRect(QRect(0, h - 1, w, 1), line);
    p.end();
    return image;
}

QImage RowStart() {
    QImage image = Blank(18, 21);
    QPainter p(&image);
    p.fillRect(QRect(0, 20, 18, 1), QColor(0xE3, 0xE8, 0xEE));
    p.end();
    return image;
}

QImage Alarm() {
    QImage image = Blank(11, 12);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xC0, 0x50, 0x20), 1.2));
    p.setBrush(QColor(0xFF, 0xF1, 0xD8));
    p.drawEllipse(QRectF(1, 2, 9, 9));
    // Both hands start at (5.5, 6.5), the centre of the 9 x 9 face. The last two lines are the
    // slanted bells above it.
    p.drawLine(QPointF(5.5, 6.5), QPointF(5.5, 4));
    p.drawLine(QPointF(5.5, 6.5), QPointF(7.5, 6.5));
    p.drawLine(QPointF(1.5, 2), QPointF(3, 0.8));
    p.drawLine(QPointF(9.5, 2), QPointF(8, 0.8));
    p.end();
    return image;
}

QImage NoteIcon() {
    QImage image = Blank(18, 20);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    page.moveTo(3.5, 2.5);
    page.lineTo(11.5, 2.5);
    // This slanted edge cuts the page's upper right corner by 4 each way.
    page.lineTo(15.5, 6.5);
    page.lineTo(15.5, 18.5);
    page.lineTo(3.5, 18.5);
    page.closeSubpath();
    p.setPen(QPen(QColor(0x8A, 0x7A, 0x30), 1));
    p.setBrush(QColor(0xFF, 0xF4, 0xB0));
    p.drawPath(page);
    p.setPen(QPen(QColor(0xB0, 0x9A, 0x40), 1));
    for (int y = 9; y <= 15; y += 3) p.drawLine(QPointF(5.5, y + 0.5), QPointF(13.5, y + 0.5));
    p.end();
    return image;
}

QImage Marks() {
    // Both marks share one image, one above the other, with row 10 left clear between them.
    QImage image = Blank(10, 20);
    QPainter p(&image);
    p.fillRect(QRect(1, 0, 3, 10), QColor(0xD9, 0x30, 0x25));   // important, rows 0-9
    p.fillRect(QRect(1, 11, 3, 9), QColor(0xF0, 0x90, 0x10));   // urgent, rows 11-20
    p.end();
    return image;
}

// The frame of the small panel buttons, with a plus (0), a person and a plus (1) or three
// lines (2).
QImage PanelButton(int glyph, int width, int height) {
    QImage image = Blank(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x2A, 0x6C, 0xB0);
    p.setPen(QPen(ink, 1));
    p.setBrush(QColor(0xF4, 0xF8, 0xFD));
    // The inset leaves a clear margin round the frame: a 22 x 20 button gets one from 1.5 to 20.5
    // across and 1.5 to 18.5 down.
    p.drawRoundedRect(QRectF(1.5, 1.5, width - 3, height - 3), 3, 3);
    // The glyphs are placed from the centre, so they stay in the middle whatever the button's
    // size; dividing by 2.0 keeps the half of an odd size.
    const qreal cx = width / 2.0, cy = height / 2.0;
    if (glyph == 2) {
        p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
        // In a 22 high button the centre is 11, so the lines lie at y 7, 11 and 15.
        for (int i = -1; i <= 1; ++i) p.drawLine(QPointF(cx - 5, cy + i * 4), QPointF(cx + 5, cy + i * 4));
    } else if (glyph == 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // The person sits left of the centre to make room for the plus: with the centre at 11 the
        // head covers x 5 to 11, and the plus runs from 12 to 20.
        p.drawEllipse(QRectF(cx - 6, cy - 6, 6, 6));
        p.drawChord(QRectF(cx - 8.5, cy + 0.5, 11, 9), 0, 180 * 16);
        p.setPen(QPen(ink, 1.8));
        p.drawLine(QPointF(cx + 5, cy - 4), QPointF(cx + 5, cy + 4));
        p.drawLine(QPointF(cx + 1, cy), QPointF(cx + 9, cy));
    } else {
        // Any glyph number other than 1 or 2 ends up here and gets the plain plus.
        p.setPen(QPen(ink, 2));
        p.drawLine(QPointF(cx, cy - 5), QPointF(cx, cy + 5));
        p.drawLine(QPointF(cx - 5, cy), QPointF(cx + 5, cy));
    }
    p.end();
    return image;
}

}  // namespace

std::vector<Picture> DrawNotePictures() {
    return {
        {QStringLiteral("Res/note/8005.png"),
         Band(439, 20, QColor(0xDC, 0xEA, 0xFA), QColor(0xC4, 0xDA, 0xF4), QColor(0xA8, 0xC4, 0xE8))},
        {QStringLiteral("Res/note/8006.png"),
         Band(439, 20, QColor(0xF6, 0xF9, 0xFD), QColor(0xEE, 0xF3, 0xFA), QColor(0xD6, 0xE2, 0xF0))},
        {QStringLiteral("Res/note/8015.png"), RowStart()},
        {QStringLiteral("Res/note/8019.png"), Alarm()},
        {QStringLiteral("Res/note/8028.png"), NoteIcon()},
        {QStringLiteral("Res/note/8031.png"), Marks()},
        {QStringLiteral("Res/maindlg/addnote_nor.png"), PanelButton(0, 22, 20)},
        // The address book's add and tools buttons.
        {QStringLiteral("Res/maindlg/addcontact_nor.png"), PanelButton(1, 22, 22)},
        {QStringLiteral("Res/maindlg/more_nor.png"), PanelButton(2, 22, 22)},
        {QStringLiteral("Res/bkinfo/bottom_jb2.png"),
         Band(64, 30, QColor(0xF2, 0xF7, 0xFC), QColor(0xDD, 0xE9, 0xF6), QColor(0xC6, 0xD7, 0xEA))},
    };
}

}  // namespace skingen
