// Reading the frames of a picture file.
#include "PictureFrames.h"

#include <QFile>
#include <QImageReader>

namespace qzui::detail {

namespace {
// Bounded, so that a file claiming endless frames cannot hold the UI thread.
constexpr int kMaxFrames = 4096;
// What one picture may take: a frame of at most 4096 x 4096 pixels and all frames together
// at most four such (each frame is kept whole, four bytes a pixel). A picture claiming more
// is refused before anything is decoded.
constexpr qint64 kMaxFramePixels = qint64(4096) * 4096;
constexpr qint64 kMaxTotalPixels = 4 * kMaxFramePixels;

qint64 Pixels(const QSize& size) { return size.isValid() ? qint64(size.width()) * size.height() : 0; }

// The size every decoded frame of the GIF has: its logical screen, grown to hold every image.
QSize GifFrameSize(const GifInfo& gif) {
    QRect all(QPoint(0, 0), gif.screen);
    for (const GifImageBlock& block : gif.images) all |= QRect(QPoint(0, 0), block.rect.bottomRight() + QPoint(1, 1));
    return all.size();
}
}  // namespace

PictureFile ReadPicture(QIODevice& device) {
    PictureFile file;
    if (!device.isOpen() && !device.open(QIODevice::ReadOnly)) return file;
    const qint64 start = device.pos();
    if (device.peek(6).startsWith("GIF8")) {
        file.gif = WalkGif(device, kMaxFrames);
        if (!device.seek(start)) return file;
    }
    const bool gif = file.gif.isGif;
    if (gif) {
        const qint64 frame = Pixels(GifFrameSize(file.gif));
        if (frame > kMaxFramePixels || frame * qint64(file.gif.images.size()) > kMaxTotalPixels) return {};
    }
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(int(kMaxFramePixels * 4 / (1024 * 1024)));
    if (!reader.canRead()) return file;
    if (Pixels(reader.size()) > kMaxFramePixels) return {};
    const int limit = gif ? int(file.gif.images.size()) : kMaxFrames;
    qint64 total = 0;
    while (int(file.frames.size()) < limit) {
        QImage image = reader.read();
        if (image.isNull()) break;
        total += Pixels(image.size());
        if (Pixels(image.size()) > kMaxFramePixels || total > kMaxTotalPixels) return {};
        PictureFrame f;
        f.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (gif) {
            const int delay = file.gif.images[file.frames.size()].delay;
            f.delayMs = delay < 0 ? -1 : delay * 10;
        } else {
            f.delayMs = reader.supportsAnimation() ? reader.nextImageDelay() : -1;
        }
        file.frames.push_back(std::move(f));
        if (!reader.supportsAnimation() || !reader.canRead()) break;
    }
    return file;
}

PictureFile ReadPicture(const QString& path) {
    if (path.isEmpty()) return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return ReadPicture(f);
}

std::vector<PictureFrame> ReadPictureFrames(const QString& path) { return ReadPicture(path).frames; }

}  // namespace qzui::detail
