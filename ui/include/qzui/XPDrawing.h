#pragma once
// Static drawing helpers of the skin framework: lines, rectangles, frames, gradients,
// pictures, icons, regions and one text call, all on the caller's painter. Rectangles are
// QRect; the region operations take and return QRegion. Every helper leaves the painter's
// pen, brush, font and background mode as it found them.
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

#include "qzui/QZColor.h"

namespace qz::Drawing {

// A region with rounded corners over r (right and bottom exclusive), the corner ellipse
// ellipseW x ellipseH: the region shape of the skinned windows.
QRegion RoundRectRegion(const QRect& r, int ellipseW, int ellipseH);

class XPCDC {
public:
    XPCDC() = default;
    virtual ~XPCDC() = default;

    // A line from start to end, the end pixel left out.
    static void DrawLine(QPainter* dc, const QPen& pen, const QPoint& start, const QPoint& end);
    static void DrawLine(QPainter* dc, COLORREF colour, const QPoint& start, const QPoint& end);
    // The outline on the rectangle's own edge, then the inside (rect inset by 1) filled.
    static void DrawRect(QPainter* dc, const QPen& pen, const QBrush& brush, const QRect& rect);
    static void DrawRect(QPainter* dc, COLORREF pen, COLORREF fill, const QRect& rect);
    // A rounded rectangle with that corner ellipse, outlined and filled.
    static void RoundRect(QPainter* dc, const QPen& pen, const QBrush& brush, const QRect& rect, const QPoint& ellipse);
    static void RoundRect(QPainter* dc, COLORREF pen, COLORREF fill, const QRect& rect, int corner);
    // A hollow 1-pixel rectangle.
    static void DrawFrame(QPainter* dc, const QRect& rect, COLORREF colour);
    static void DrawFrame(QPainter* dc, int left, int top, int right, int bottom, COLORREF colour);
    static void FillRgn(QPainter* dc, const QRegion& rgn, COLORREF colour);
    // The border of the region: width pixels on vertical edges, height on horizontal ones.
    static void FrameRgn(QPainter* dc, const QRegion& rgn, COLORREF colour, int width, int height);
    // A two-colour gradient over the rectangle from topLeft to bottomRight (exclusive):
    // direction 0 horizontal (start colour at the left), 1 vertical (start at the top); any
    // other direction draws nothing. Alpha is the vertices' alpha, which has no effect on
    // the opaque windows drawn here.
    static void GradientFill(QPainter* dc, const QPoint& topLeft, const QPoint& bottomRight, COLORREF start,
                             COLORREF end, int alpha, int direction);
    static void GradientFillH(QPainter* dc, const QPoint& topLeft, const QPoint& bottomRight, COLORREF start, COLORREF end);
    static void GradientFillH(QPainter* dc, const QRect& rect, COLORREF start, COLORREF end);
    static void GradientFillV(QPainter* dc, const QPoint& topLeft, const QPoint& bottomRight, COLORREF start, COLORREF end);
    static void GradientFillV(QPainter* dc, const QRect& rect, COLORREF start, COLORREF end);
    // The bitmap copied unscaled from its origin into the rectangle.
    static void DrawBitmap(const QImage& bitmap, QPainter* dc, const QRect& rect);
    static void DrawBitmap(const QImage& bitmap, QPainter* dc, int x, int y, int width, int height);
    // The whole bitmap stretched into the rectangle.
    static void StretchDrawBitmap(const QImage& bitmap, QPainter* dc, const QRect& rect);
    // The picture of that name (a file or a Qt resource path) copied unscaled into the rectangle.
    static void StretchDrawBitmap(const QString& name, QPainter* dc, const QRect& rect);
    // The whole bitmap stretched into the rectangle, pixels of the transparent colour left undrawn.
    static void TransparentDrawBitmap(const QImage& bitmap, QPainter* dc, const QRect& rect, COLORREF transparent);
    static void TransparentDrawBitmap(const QImage& bitmap, QPainter* dc, int x, int y, int width, int height,
                                      COLORREF transparent);
    static void DrawIcon(const QIcon& icon, QPainter* dc, int x, int y, int width, int height);
    static void DrawIcon(const QIcon& icon, QPainter* dc, const QRect& rect);
    static void DrawIcon(const QString& path, QPainter* dc, const QRect& rect);
    // The text with its top-left corner at (x, y) in the language's normal font of style 1
    // (the painter's own font when the language has none), transparent background.
    static void DrawTextW(QPainter* dc, const QString& text, int x, int y, COLORREF colour);
    // Icon-button states: a 1-pixel edge, a 1-pixel inner ring, a vertical gradient inside
    // (edge colour to white for hover, white to edge colour for pressed).
    static void DrawIconButtonHover(QPainter* dc, const QRect& rect, COLORREF edge, COLORREF inner);
    static void DrawIconButtonDown(QPainter* dc, const QRect& rect, COLORREF edge, COLORREF inner);
};

class XPRgn {
public:
    XPRgn() = default;
    virtual ~XPRgn() = default;
    // Rounded top corners (corner x corner ellipse), square bottom corners: the union of the
    // rounded rectangle and the rectangle from the truncated vertical middle down to the
    // bottom, one pixel short of the right edge.
    static QRegion CreateTopRoundRectRgn(const QRect& rect, int corner);
    static QRegion CreateTopRoundRectRgn(int left, int top, int right, int bottom, int corner);
};

class XPHico {
public:
    XPHico() = default;
    virtual ~XPHico() = default;
    // The icon file at its own size, or at width x height; a null icon when it cannot be read.
    static QIcon FromFile(const QString& path);
    static QIcon FromFile(const QString& path, int width, int height);
};

}  // namespace qz::Drawing
