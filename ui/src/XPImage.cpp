// Loading picture files and drawing them whole, stretched, tiled or with a transparent colour.
#include "qzui/XPImage.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

#include <algorithm>
#include <functional>

namespace qz::Drawing {

namespace {

// The pictures of the file as the reader its suffix names reads them, until `take` says
// enough (false: the file cannot be opened); none when that reader cannot read it.
bool ReadBySuffix(const QString& path, const std::function<bool(const QImage&)>& take) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return false;
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    if (suffix.isEmpty()) return true;
    QImageReader byName(&file, suffix);
    byName.setAutoDetectImageFormat(false);
    if (!byName.canRead()) return true;
    do {
        const QImage image = byName.read();
        if (!image.isNull() && !take(image)) break;
    } while (byName.jumpToNextImage());
    return true;
}

}  // namespace

QImage XPImage::FromFile(const QString& path) {
    QImage first;
    if (!ReadBySuffix(path, [&](const QImage& image) {
            first = image;
            return false;
        }))
        return QImage();
    return first.isNull() ? QImage(path) : first;
}

QIcon XPImage::IconFromFile(const QString& path) {
    QIcon icon;
    if (!ReadBySuffix(path, [&](const QImage& image) {
            icon.addPixmap(QPixmap::fromImage(image));
            return true;
        }))
        return QIcon();
    if (!icon.isNull()) return icon;
    if (!QImageReader(path).canRead()) return QIcon();
    return QIcon(path);
}

QImage XPImage::FromFile(const QString& path, int cx, int cy) {
    QImage image = FromFile(path);
    if (image.isNull() || (cx <= 0 && cy <= 0)) return image;
    return image.scaled(cx > 0 ? cx : image.width(), cy > 0 ? cy : image.height(), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

void XPImage::DrawBmp(QPainter* dc, int x, int y, int cx, int cy, const QString& path, int) {
    const QImage image = FromFile(path);
    if (!dc || image.isNull() || cx <= 0 || cy <= 0) return;
    dc->drawImage(QRect(x, y, cx, cy), image);
}

void XPImage::DrawFlatBmp(QPainter* dc, int x, int y, int width, int height, const QString& path, int, int tileWidth) {
    // A tile width of 0 or less would never reach the end of the band.
    if (!dc || width <= 0 || height <= 0 || tileWidth <= 0) return;
    const QImage image = FromFile(path);
    if (image.isNull()) return;
    for (long long offset = 0; offset < width; offset += tileWidth)
        dc->drawImage(QRect(int(x + offset), y, tileWidth, height), image);
}

QImage XPImage::MaskedCopy(const QImage& bitmap, COLORREF transparent) {
    QImage out = bitmap.convertToFormat(QImage::Format_ARGB32);
    if (transparent == QZ_CLR_NONE) return out;
    const QRgb key = qRgb(int(QZ_GetRValue(transparent)), int(QZ_GetGValue(transparent)), int(QZ_GetBValue(transparent)));
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0x00FFFFFFu) == (key & 0x00FFFFFFu)) line[x] = 0;
    }
    return out;
}

void XPImage::DrawTBitmap(QPainter* dc, const QImage& bitmap, int x, int y, int cx, int cy, COLORREF transparent) {
    if (!dc || bitmap.isNull() || cx <= 0 || cy <= 0) return;
    // The picture's own scale from its top-left corner: cx and cy choose how much is drawn.
    const QRect part = QRect(0, 0, cx, cy) & bitmap.rect();
    if (part.isEmpty()) return;
    dc->drawImage(QPoint(x, y), MaskedCopy(bitmap.copy(part), transparent));
}

void XPImage::DrawTBitmap(QPainter* dc, int x, int y, int cx, int cy, const QString& path, COLORREF transparent) {
    DrawTBitmap(dc, FromFile(path), x, y, cx, cy, transparent);
}

}  // namespace qz::Drawing
