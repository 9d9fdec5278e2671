#pragma once
// A walk over the blocks of a GIF stream that reads what the frame readers do not report:
// the logical screen, the background colour of the global table and, per image, its
// rectangle and the delay and disposal of its graphic control block. Every read is checked
// against the end of the data; a block that would reach beyond it ends the walk.
#include <QIODevice>
#include <QRect>
#include <QRgb>
#include <QSize>

#include <vector>

namespace qzui::detail {

struct GifImageBlock {
    QRect rect;         // within the logical screen
    int delay = -1;     // hundredths of a second; -1 without a graphic control block
    int disposal = 0;   // 2: restore to background, 3: restore to previous
};

struct GifInfo {
    bool isGif = false;        // begins with GIF87a or GIF89a
    QSize screen;              // the logical screen
    bool hasBkColour = false;  // a global table that holds the background index
    QRgb bkColour = 0;
    std::vector<GifImageBlock> images;
};

// Reads from the device's current position (at most maxImages image blocks).
GifInfo WalkGif(QIODevice& in, int maxImages = 4096);

}  // namespace qzui::detail
