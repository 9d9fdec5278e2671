// Static drawing helpers: lines, rectangles, frames, gradients, pictures, icons, regions.
#include "qzui/XPDrawing.h"

#include <QImageReader>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <climits>

#include "qzui/QZSkin.h"
#include "qzui/XPImage.h"

namespace qz::Drawing {

namespace {

QColor Colour(COLORREF c) { return QZColorToQColor(c); }

// Restores what a helper changed on the caller's painter.
class PainterState {
public:
    // The painter must not be null, so helpers test dc before they create this object. Every later
    // return then restores the painter.
    explicit PainterState(QPainter* p) : m_p(p) { m_p->save(); }
    ~PainterState() { m_p->restore(); }
    // A copy would call restore twice for one save.
    PainterState(const PainterState&) = delete;
    PainterState& operator=(const PainterState&) = delete;

private:
    QPainter* m_p;
};

// The inside of a rectangle drawn with a 1-pixel outline on its own edge.
QRect Inside(const QRect& r) { return r.adjusted(1, 1, -1, -1); }

// The outline of r (its own edge pixels) with the pen.
void Outline(QPainter* dc, const QPen& pen, const QRect& r) {
    if (r.width() <= 0 || r.height() <= 0 || pen.style() == Qt::NoPen) return;
    dc->setPen(pen);
    dc->setBrush(Qt::NoBrush);
    // With a 1-pixel pen drawRect covers one pixel more each way than the size it is given, so a
    // 10 by 5 outline is asked for as 9 by 4.
    dc->drawRect(r.adjusted(0, 0, -1, -1));
}

// Step i of n on the way from a to b. Callers keep i below n, so b itself is not reached: 0 to 200
// in 4 steps gives 0, 50, 100, 150. The long long i keeps the product from overflowing.
int Mix(int a, int b, long long i, long long n) { return int(a + (b - a) * i / n); }

}  // namespace

// Builds the shape from a full-width middle block and, for each corner row, a pair of 1-pixel
// strips mirrored at top and bottom. The ellipse sizes are full widths and heights, not radii, and
// are clamped to the rectangle; below 2 the result is the plain rectangle.
QRegion RoundRectRegion(const QRect& r, int ellipseW, int ellipseH) {
    if (r.width() <= 0 || r.height() <= 0) return QRegion();
    const int ew = std::clamp(ellipseW, 0, r.width());
    const int eh = std::clamp(ellipseH, 0, r.height());
    if (ew < 2 || eh < 2) return QRegion(r);
    const double rx = ew / 2.0, ry = eh / 2.0;
    const int band = (eh + 1) / 2;
    // An odd ellipse as high as the rectangle makes the two bands overlap: height 5 gives band 3
    // and 5 - 6 = -1, so the block is held at 0.
    QRegion region(r.x(), r.y() + band, r.width(), std::max(0, r.height() - 2 * band));
    for (int i = 0; i < band; ++i) {
        const double dy = ry - (i + 0.5);
        int inset = 0;
        // Half the ellipse's width minus its half-chord at the row's centre, rounded. For an 8 by
        // 8 ellipse dy is 3.5, 2.5, 1.5, 0.5 and the insets are 2, 1, 0, 0.
        if (dy > 0) inset = int(std::floor(rx - rx * std::sqrt(std::max(0.0, 1.0 - (dy / ry) * (dy / ry))) + 0.5));
        const int w = r.width() - 2 * inset;
        if (w <= 0) continue;
        region += QRect(r.x() + inset, r.y() + i, w, 1);
        region += QRect(r.x() + inset, r.y() + r.height() - 1 - i, w, 1);
    }
    return region;
}

void XPCDC::DrawLine(QPainter* dc, const QPen& pen, const QPoint& start, const QPoint& end) {
    // Equal points would also make `steps` 0, and the division below needs at least 1.
    if (!dc || start == end) return;
    PainterState state(dc);
    // The end pixel is left out: the line stops one step short along its longer axis.
    const int dx = end.x() - start.x(), dy = end.y() - start.y();
    const int steps = std::max(std::abs(dx), std::abs(dy));
    // From (0,0) to (10,4) there are 10 steps, and the line ends at (9, 3.6 rounded), which is
    // (9,4).
    const QPoint last(start.x() + int(std::lround(double(dx) * (steps - 1) / steps)),
                      start.y() + int(std::lround(double(dy) * (steps - 1) / steps)));
    dc->setPen(pen);
    dc->drawLine(start, last);
}

void XPCDC::DrawLine(QPainter* dc, COLORREF colour, const QPoint& start, const QPoint& end) {
    DrawLine(dc, QPen(Colour(colour), 1), start, end);
}

void XPCDC::DrawRect(QPainter* dc, const QPen& pen, const QBrush& brush, const QRect& rect) {
    if (!dc) return;
    PainterState state(dc);
    Outline(dc, pen, rect);
    const QRect in = Inside(rect);
    // The fill keeps off the edge pixels, so it does not cover the outline; without a pen those
    // pixels stay as they were.
    if (in.width() > 0 && in.height() > 0 && brush.style() != Qt::NoBrush) dc->fillRect(in, brush);
}

void XPCDC::DrawRect(QPainter* dc, COLORREF pen, COLORREF fill, const QRect& rect) {
    DrawRect(dc, QPen(Colour(pen), 1), QBrush(Colour(fill)), rect);
}

void XPCDC::RoundRect(QPainter* dc, const QPen& pen, const QBrush& brush, const QRect& rect, const QPoint& ellipse) {
    if (!dc || rect.width() <= 0 || rect.height() <= 0) return;
    PainterState state(dc);
    dc->setPen(Qt::NoPen);
    // Fill and border both come from the same region, so they agree pixel for pixel. The border is
    // painted second, over the edge of the fill.
    for (const QRect& part : RoundRectRegion(rect, ellipse.x(), ellipse.y())) dc->fillRect(part, brush);
    if (pen.style() != Qt::NoPen) {
        const QRegion shape = RoundRectRegion(rect, ellipse.x(), ellipse.y());
        const int w = std::max(1, pen.width());
        // A pixel is inner when the shape also holds the pixels w steps away on all four sides;
        // what remains is the border.
        const QRegion inner = shape & shape.translated(w, 0) & shape.translated(-w, 0) & shape.translated(0, w) &
                              shape.translated(0, -w);
        for (const QRect& part : shape - inner) dc->fillRect(part, pen.brush());
    }
}

void XPCDC::RoundRect(QPainter* dc, COLORREF pen, COLORREF fill, const QRect& rect, int corner) {
    RoundRect(dc, QPen(Colour(pen), 1), QBrush(Colour(fill)), rect, QPoint(corner, corner));
}

void XPCDC::DrawFrame(QPainter* dc, const QRect& rect, COLORREF colour) {
    if (!dc) return;
    PainterState state(dc);
    Outline(dc, QPen(Colour(colour), 1), rect);
}

void XPCDC::DrawFrame(QPainter* dc, int left, int top, int right, int bottom, COLORREF colour) {
    // Right and bottom are exclusive: left 10 and right 20 cover columns 10 to 19.
    DrawFrame(dc, QRect(left, top, right - left, bottom - top), colour);
}

void XPCDC::FillRgn(QPainter* dc, const QRegion& rgn, COLORREF colour) {
    // QZ_CLR_NONE means nothing is painted, so it must be caught before it is turned into a
    // colour.
    if (!dc || colour == QZ_CLR_NONE) return;
    const QColor c = Colour(colour);
    for (const QRect& part : rgn) dc->fillRect(part, c);
}

void XPCDC::FrameRgn(QPainter* dc, const QRegion& rgn, COLORREF colour, int width, int height) {
    if (!dc || colour == QZ_CLR_NONE || width <= 0 || height <= 0) return;
    // `width` sets the thickness of the left and right sides, `height` that of the top and bottom:
    // a 10 by 10 rectangle with 2 and 1 leaves 6 by 8 inside.
    const QRegion inner =
        rgn & rgn.translated(width, 0) & rgn.translated(-width, 0) & rgn.translated(0, height) & rgn.translated(0, -height);
    FillRgn(dc, rgn - inner, colour);
}

// Paints strips one pixel thick, running left to right for direction 0 and top to bottom for 1;
// another direction draws nothing. bottomRight is exclusive. The alpha argument is ignored, so the
// different values passed by the H and V variants have no effect.
void XPCDC::GradientFill(QPainter* dc, const QPoint& topLeft, const QPoint& bottomRight, COLORREF start, COLORREF end,
                         int /*alpha*/, int direction) {
    if (!dc || (direction != 0 && direction != 1)) return;
    const int w = bottomRight.x() - topLeft.x(), h = bottomRight.y() - topLeft.y();
    if (w <= 0 || h <= 0) return;
    const int r0 = int(QZ_GetRValue(start)), g0 = int(QZ_GetGValue(start)), b0 = int(QZ_GetBValue(start));
    const int r1 = int(QZ_GetRValue(end)), g1 = int(QZ_GetGValue(end)), b1 = int(QZ_GetBValue(end));
    const int n = direction == 0 ? w : h;
    for (int i = 0; i < n; ++i) {
        const QColor c(Mix(r0, r1, i, n), Mix(g0, g1, i, n), Mix(b0, b1, i, n));
        if (direction == 0) dc->fillRect(QRect(topLeft.x() + i, topLeft.y(), 1, h), c);
        else dc->fillRect(QRect(topLeft.x(), topLeft.y() + i, w, 1), c);
    }
}

void XPCDC::GradientFillH(QPainter* dc, const QPoint& a, const QPoint& b, COLORREF start, COLORREF end) {
    GradientFill(dc, a, b, start, end, 0, 0);
}

void XPCDC::GradientFillH(QPainter* dc, const QRect& r, COLORREF start, COLORREF end) {
    // The corner is computed because QRect::bottomRight() lies one pixel inside, while
    // GradientFill expects an exclusive one.
    GradientFillH(dc, r.topLeft(), QPoint(r.x() + r.width(), r.y() + r.height()), start, end);
}

void XPCDC::GradientFillV(QPainter* dc, const QPoint& a, const QPoint& b, COLORREF start, COLORREF end) {
    GradientFill(dc, a, b, start, end, 100, 1);
}

void XPCDC::GradientFillV(QPainter* dc, const QRect& r, COLORREF start, COLORREF end) {
    GradientFillV(dc, r.topLeft(), QPoint(r.x() + r.width(), r.y() + r.height()), start, end);
}

void XPCDC::DrawBitmap(const QImage& bitmap, QPainter* dc, const QRect& rect) {
    if (!dc || bitmap.isNull() || rect.width() <= 0 || rect.height() <= 0) return;
    // Unscaled from the picture's origin; what the picture does not cover stays as it was.
    const QRect source = QRect(0, 0, rect.width(), rect.height()) & bitmap.rect();
    dc->drawImage(rect.topLeft(), bitmap, source);
}

void XPCDC::DrawBitmap(const QImage& bitmap, QPainter* dc, int x, int y, int width, int height) {
    DrawBitmap(bitmap, dc, QRect(x, y, width, height));
}

void XPCDC::StretchDrawBitmap(const QImage& bitmap, QPainter* dc, const QRect& rect) {
    if (!dc || bitmap.isNull() || rect.width() <= 0 || rect.height() <= 0) return;
    dc->drawImage(rect, bitmap);
}

void XPCDC::StretchDrawBitmap(const QString& name, QPainter* dc, const QRect& rect) {
    DrawBitmap(QImage(name), dc, rect);
}

void XPCDC::TransparentDrawBitmap(const QImage& bitmap, QPainter* dc, const QRect& rect, COLORREF transparent) {
    if (!dc || bitmap.isNull() || rect.width() <= 0 || rect.height() <= 0) return;
    dc->drawImage(rect, XPImage::MaskedCopy(bitmap, transparent));
}

void XPCDC::TransparentDrawBitmap(const QImage& bitmap, QPainter* dc, int x, int y, int width, int height,
                                  COLORREF transparent) {
    TransparentDrawBitmap(bitmap, dc, QRect(x, y, width, height), transparent);
}

void XPCDC::DrawIcon(const QIcon& icon, QPainter* dc, int x, int y, int width, int height) {
    if (!dc || icon.isNull() || width <= 0 || height <= 0) return;
    const QPixmap pixmap = icon.pixmap(QSize(width, height));
    // QIcon may return a pixmap smaller than asked for; drawing it into the full rectangle
    // stretches it.
    if (!pixmap.isNull()) dc->drawPixmap(QRect(x, y, width, height), pixmap);
}

void XPCDC::DrawIcon(const QIcon& icon, QPainter* dc, const QRect& rect) {
    DrawIcon(icon, dc, rect.x(), rect.y(), rect.width(), rect.height());
}

void XPCDC::DrawIcon(const QString& path, QPainter* dc, const QRect& rect) {
    // The file is read and scaled anew on each call; for frequent painting, keep a QIcon and use
    // the overload above.
    DrawIcon(XPHico::FromFile(path, rect.width(), rect.height()), dc, rect);
}

void XPCDC::DrawTextW(QPainter* dc, const QString& text, int x, int y, COLORREF colour) {
    if (!dc) return;
    PainterState state(dc);
    // Without a font from the skin, the painter keeps its own.
    if (const std::shared_ptr<QFont> font = CQZSkin::GetInstance()->GetLangFontInfo(1, 1)) dc->setFont(*font);
    dc->setPen(Colour(colour));
    dc->setBackgroundMode(Qt::TransparentMode);
    // A rectangle this large neither wraps nor cuts the text, and a quarter of INT_MAX leaves room
    // to add x and y without overflow.
    dc->drawText(QRect(x, y, INT_MAX / 4, INT_MAX / 4), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

namespace {

// Each fill lies one pixel further in than the last, which leaves a ring of `edge` and a ring of
// `inner` around the gradient. Hover runs from edge to white downwards, pressed the other way
// round. Only fillRect is used, so the painter's state needs no saving.
void DrawIconButtonState(QPainter* dc, const QRect& r, COLORREF edge, COLORREF inner, bool hover) {
    if (!dc) return;
    dc->fillRect(r, Colour(edge));
    dc->fillRect(QRect(r.x() + 1, r.y() + 1, r.width() - 2, r.height() - 2), Colour(inner));
    const COLORREF white = QZ_RGB(255, 255, 255);
    XPCDC::GradientFillV(dc, r.adjusted(2, 2, -2, -2), hover ? edge : white, hover ? white : edge);
}

}  // namespace

void XPCDC::DrawIconButtonHover(QPainter* dc, const QRect& rect, COLORREF edge, COLORREF inner) {
    DrawIconButtonState(dc, rect, edge, inner, true);
}

void XPCDC::DrawIconButtonDown(QPainter* dc, const QRect& rect, COLORREF edge, COLORREF inner) {
    DrawIconButtonState(dc, rect, edge, inner, false);
}

QRegion XPRgn::CreateTopRoundRectRgn(const QRect& rect, int corner) {
    const int l = rect.x(), t = rect.y(), r = rect.x() + rect.width(), b = rect.y() + rect.height();
    const int middle = (t + b) / 2;  // truncated toward zero
    // The rectangle from the middle row down is joined to the rounded shape, so the rounding
    // remains at the top.
    return RoundRectRegion(rect, corner, corner) | QRegion(QRect(l, middle, r - 1 - l, b - middle));
}

QRegion XPRgn::CreateTopRoundRectRgn(int left, int top, int right, int bottom, int corner) {
    return CreateTopRoundRectRgn(QRect(left, top, right - left, bottom - top), corner);
}

QIcon XPHico::FromFile(const QString& path) {
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) return QIcon();
    // QPixmap needs a running QGuiApplication, so icons cannot be loaded before it exists.
    return QIcon(QPixmap::fromImage(image));
}

// Without a positive size the picture keeps its own; otherwise it is stretched to exactly width by
// height, whatever its proportions. An unreadable file gives a null icon, which DrawIcon skips.
QIcon XPHico::FromFile(const QString& path, int width, int height) {
    if (width <= 0 || height <= 0) return FromFile(path);
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) return QIcon();
    return QIcon(QPixmap::fromImage(image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

}  // namespace qz::Drawing
