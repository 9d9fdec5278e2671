// The document shelf's icons: the monitored folder (Res/DOCSHELF/QZMonitor.ico), the
// cancel cross of the search edits (Res/DOCSHELF/Cancel.ico), the folder view's own icons
// (Res/DOCSHELF/182.ico to 185.ico, 183 the missing folder), the settings marker beside
// its first root item (Res/DOCSHELF/FolderM3.bmp) and the missing-folder dialog's icon
// (Res/DOCSHELF/188.ico).
#include <QPainter>
#include <QPainterPath>

#include "SkinPainter.h"

namespace skingen {

namespace {

// A folder outline in the given colours, 16 x 16, with room for a badge at the lower right.
QImage ShelfFolder(QColor edge, QColor fill) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath folder;
    folder.moveTo(1.5, 3.5);
    folder.lineTo(6.5, 3.5);
    folder.lineTo(8, 5);
    folder.lineTo(14.5, 5);
    folder.lineTo(14.5, 13.5);
    folder.lineTo(1.5, 13.5);
    folder.closeSubpath();
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawPath(folder);
    return image;
}

// 185: the library (a folder with a blue book spine); 182: a plain library folder; 184: a
// folder with a tag; 183: a folder with a red cross, missing on disk.
std::vector<Picture> FolderViewIcons() {
    QImage library = ShelfFolder(QColor(176, 128, 32), QColor(250, 208, 96));
    {
        QPainter p(&library);
        p.fillRect(QRectF(6, 7, 4, 5), QColor(32, 72, 140));
    }
    QImage plain = ShelfFolder(QColor(176, 128, 32), QColor(250, 208, 96));
    QImage tagged = ShelfFolder(QColor(176, 128, 32), QColor(250, 208, 96));
    {
        QPainter p(&tagged);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 140, 60));
        QPainterPath tag;
        tag.moveTo(8, 8);
        tag.lineTo(13, 8);
        tag.lineTo(15, 10.5);
        tag.lineTo(13, 13);
        tag.lineTo(8, 13);
        tag.closeSubpath();
        p.drawPath(tag);
    }
    QImage missing = ShelfFolder(QColor(140, 140, 140), QColor(220, 220, 220));
    {
        QPainter p(&missing);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(200, 30, 30), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8.5, 7.5), QPointF(13.5, 12.5));
        p.drawLine(QPointF(13.5, 7.5), QPointF(8.5, 12.5));
    }
    // The settings marker: a small grey gear-like disc, 12 x 12 on white.
    QImage marker(12, 12, QImage::Format_RGB32);
    marker.fill(Qt::white);
    {
        QPainter p(&marker);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 100, 120));
        for (int i = 0; i < 4; ++i) {
            p.save();
            p.translate(6, 6);
            p.rotate(45 * i);
            p.drawRect(QRectF(-1, -6, 2, 12));
            p.restore();
        }
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(4, 4, 4, 4));
    }
    return {{QStringLiteral("Res/DOCSHELF/185.ico"), library}, {QStringLiteral("Res/DOCSHELF/182.ico"), plain},
            {QStringLiteral("Res/DOCSHELF/184.ico"), tagged}, {QStringLiteral("Res/DOCSHELF/183.ico"), missing},
            {QStringLiteral("Res/DOCSHELF/FolderM3.bmp"), marker}};
}

}  // namespace

std::vector<Picture> DrawShelfIcons() {
    QImage image = ShelfFolder(QColor(176, 128, 32), QColor(250, 208, 96));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A folder with an eye on it: watched.
    p.setPen(QPen(QColor(32, 72, 140), 1));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(4.5, 7, 7, 5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(32, 72, 140));
    p.drawEllipse(QRectF(6.5, 8, 3, 3));
    p.end();

    // A grey disc with a white cross, 16 x 16.
    QImage cancel(16, 16, QImage::Format_ARGB32);
    cancel.fill(Qt::transparent);
    QPainter c(&cancel);
    c.setRenderHint(QPainter::Antialiasing);
    c.setPen(Qt::NoPen);
    c.setBrush(QColor(150, 150, 150));
    c.drawEllipse(QRectF(2, 2, 12, 12));
    c.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    c.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    c.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    c.end();
    std::vector<Picture> out{{QStringLiteral("Res/DOCSHELF/QZMonitor.ico"), image},
                             {QStringLiteral("Res/DOCSHELF/Cancel.ico"), cancel}};
    for (Picture& picture : FolderViewIcons()) out.push_back(std::move(picture));
    // 188: the missing-folder dialog's icon, a large grey folder with a question mark.
    QImage question(36, 36, QImage::Format_ARGB32);
    question.fill(Qt::transparent);
    {
        QPainter q(&question);
        q.setRenderHint(QPainter::Antialiasing);
        q.drawImage(QRect(0, 0, 36, 36), ShelfFolder(QColor(120, 120, 120), QColor(225, 225, 225)));
        q.setPen(Qt::NoPen);
        q.setBrush(QColor(32, 72, 140));
        q.drawEllipse(QRectF(15, 13, 18, 18));
        // A question mark of strokes: the hook, the stem and the dot.
        q.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        q.setBrush(Qt::NoBrush);
        q.drawArc(QRectF(20.5, 16, 8, 7), 180 * 16, -250 * 16);
        q.drawLine(QPointF(24.5, 23), QPointF(24, 25.5));
        q.setPen(Qt::NoPen);
        q.setBrush(Qt::white);
        q.drawEllipse(QRectF(22.8, 26.8, 2.4, 2.4));
    }
    out.push_back({QStringLiteral("Res/DOCSHELF/188.ico"), question});
    return out;
}

}  // namespace skingen
