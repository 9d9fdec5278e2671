#pragma once
// The frames of a picture file read with QImageReader: each frame's picture and its delay
// in milliseconds as the file gives it (-1 where the file gives none).
#include <QImage>
#include <QString>

#include <vector>

namespace qzui::detail {

struct PictureFrame {
    QImage image;
    int delayMs = -1;
};

// Every frame that can be read, in order; empty for a file that cannot be read. A file
// broken part-way keeps the frames read before the break.
std::vector<PictureFrame> ReadPictureFrames(const QString& path);

}  // namespace qzui::detail
