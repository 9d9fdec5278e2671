// Reading the frames of a picture file.
#include "PictureFrames.h"

#include <QImageReader>

namespace qzui::detail {

std::vector<PictureFrame> ReadPictureFrames(const QString& path) {
    std::vector<PictureFrame> frames;
    if (path.isEmpty()) return frames;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (!reader.canRead()) return frames;
    // Bounded, so that a file claiming endless frames cannot hold the UI thread.
    constexpr int kMaxFrames = 4096;
    while (int(frames.size()) < kMaxFrames) {
        QImage image = reader.read();
        if (image.isNull()) break;
        PictureFrame f;
        f.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        f.delayMs = reader.supportsAnimation() ? reader.nextImageDelay() : -1;
        frames.push_back(std::move(f));
        if (!reader.supportsAnimation() || !reader.canRead()) break;
    }
    return frames;
}

}  // namespace qzui::detail
