#pragma once
// Static helpers that load picture files and draw them whole, stretched, tiled to the
// right, or with one colour transparent. A picture that cannot be read draws nothing.
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QString>

#include "qzui/QZColor.h"

namespace qz::Drawing {

class XPImage {
public:
    XPImage() = default;
    virtual ~XPImage() = default;

    // The picture at its own size; a null image when the file cannot be read. The reader of
    // the file's suffix is tried first (Qt's guess by content loads every image plug-in),
    // then the guess by content, for a file whose suffix does not tell what it holds.
    static QImage FromFile(const QString& path);
    // The same at cx x cy (a 0 keeps the file's size in that direction).
    static QImage FromFile(const QString& path, int cx, int cy);
    // Every picture of the file (an icon file holds several sizes) as one icon, read as
    // FromFile reads; a null icon when the file cannot be read.
    static QIcon IconFromFile(const QString& path);

    // The whole picture stretched into (x, y, cx, cy). The last argument is not used.
    static void DrawBmp(QPainter* dc, int x, int y, int cx, int cy, const QString& path, int unused = 0);
    // The whole picture stretched into tiles of tileWidth x height at x, x + tileWidth, ...
    // while the offset is below width; the last tile may reach beyond x + width. A width or
    // tile width of 0 or less draws nothing.
    static void DrawFlatBmp(QPainter* dc, int x, int y, int width, int height, const QString& path, int unused,
                            int tileWidth);
    // The picture's top-left cx x cy part drawn unscaled at (x, y); pixels of the
    // transparent colour leave the target as it was.
    static void DrawTBitmap(QPainter* dc, const QImage& bitmap, int x, int y, int cx, int cy, COLORREF transparent);
    static void DrawTBitmap(QPainter* dc, int x, int y, int cx, int cy, const QString& path, COLORREF transparent);

    // The picture with every pixel of the colour made fully transparent (the mask blit).
    static QImage MaskedCopy(const QImage& bitmap, COLORREF transparent);
};

}  // namespace qz::Drawing
