#pragma once
// The frames of a picture file read with QImageReader, each with its delay in milliseconds
// (-1 where the file gives none). For a GIF the delays, rectangles and disposals come from
// the file's own graphic control blocks (GifBlocks.h).
#include <QIODevice>
#include <QImage>
#include <QString>

#include <vector>

#include "GifBlocks.h"

namespace qzui::detail {

struct PictureFrame {
    QImage image;      // for a GIF the whole logical screen as the frame leaves it
    int delayMs = -1;
};

struct PictureFile {
    std::vector<PictureFrame> frames;
    GifInfo gif;       // isGif false for other formats
};

// Every frame that can be read, in order; no frames for data that cannot be read, nor for a
// picture larger than a picture may be (a huge frame, or too many pixels over all frames).
// Data broken part-way keeps the frames complete before the break.
PictureFile ReadPicture(QIODevice& device);
PictureFile ReadPicture(const QString& path);
std::vector<PictureFrame> ReadPictureFrames(const QString& path);

}  // namespace qzui::detail
