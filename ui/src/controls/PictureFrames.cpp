// Reading the frames of a picture file.
#include "PictureFrames.h"

#include <QFile>
#include <QImageReader>

namespace qzui::detail {

namespace {
// Bounded, so that a file claiming endless frames cannot hold the UI thread.
constexpr int kMaxFrames = 4096;
}  // namespace

PictureFile ReadPicture(QIODevice& device) {
    PictureFile file;
    if (!device.isOpen() && !device.open(QIODevice::ReadOnly)) return file;
    const qint64 start = device.pos();
    if (device.peek(6).startsWith("GIF8")) {
        file.gif = WalkGif(device, kMaxFrames);
        if (!device.seek(start)) return file;
    }
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    if (!reader.canRead()) return file;
    const bool gif = file.gif.isGif;
    const int limit = gif ? int(file.gif.images.size()) : kMaxFrames;
    while (int(file.frames.size()) < limit) {
        QImage image = reader.read();
        if (image.isNull()) break;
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
