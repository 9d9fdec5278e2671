// The GIF block walk.
#include "GifBlocks.h"

#include <QByteArray>

namespace qzui::detail {

namespace {

// Steps through a GIF stream from front to back, without seeking or decoding pixels, using small
// helpers that report false when the data runs out. WalkGif takes the header and the global table
// first, then loops over the blocks, holding the values of a graphic control block until the image
// that follows it has been passed. Whatever was gathered before the data broke off is still
// returned.
bool ReadExact(QIODevice& in, char* out, qint64 n) { return n == 0 || in.read(out, n) == n; }

bool Skip(QIODevice& in, qint64 n) {
    char buf[256];
    while (n > 0) {
        const qint64 step = std::min<qint64>(n, sizeof buf);
        if (in.read(buf, step) != step) return false;
        n -= step;
    }
    return true;
}

// Data sub-blocks up to and including the zero-length block; false when the data ends first.
bool SkipSubBlocks(QIODevice& in) {
    for (;;) {
        char len = 0;
        if (!ReadExact(in, &len, 1)) return false;
        if (len == 0) return true;
        // The length goes through quint8 because char may be signed: 200 would otherwise arrive as
        // -56 and Skip would read nothing.
        if (!Skip(in, quint8(len))) return false;
    }
}

// Low byte first: the bytes 0x40, 0x01 give 320.
int Word(const unsigned char* p) { return p[0] | (p[1] << 8); }

}  // namespace

GifInfo WalkGif(QIODevice& in, int maxImages) {
    GifInfo info;
    unsigned char head[13];
    if (!ReadExact(in, reinterpret_cast<char*>(head), 13)) return info;
    const QByteArray sig(reinterpret_cast<const char*>(head), 6);
    if (sig != "GIF87a" && sig != "GIF89a") return info;
    info.isGif = true;
    info.screen = QSize(Word(head + 6), Word(head + 8));
    if (head[10] & 0x80) {
        // The low three bits give the table size: 0 means 2 entries, 7 means 256.
        const int entries = 1 << ((head[10] & 7) + 1);
        QByteArray table(entries * 3, '\0');
        if (!ReadExact(in, table.data(), table.size())) return info;
        const int index = head[11];
        if (index < entries) {
            const auto* c = reinterpret_cast<const unsigned char*>(table.constData()) + index * 3;
            info.hasBkColour = true;
            info.bkColour = qRgb(c[0], c[1], c[2]);
        }
    }
    GifImageBlock pending;
    while (int(info.images.size()) < maxImages) {
        char intro = 0;
        if (!ReadExact(in, &intro, 1)) break;
        if (quint8(intro) == 0x21) {
            char label = 0;
            if (!ReadExact(in, &label, 1)) break;
            if (quint8(label) == 0xF9) {
                char size = 0;
                if (!ReadExact(in, &size, 1)) break;
                QByteArray body(quint8(size), '\0');
                if (!ReadExact(in, body.data(), body.size())) break;
                if (body.size() >= 4) {
                    const auto* g = reinterpret_cast<const unsigned char*>(body.constData());
                    // The disposal sits in bits 2 to 4: 0x09 gives 2.
                    pending.disposal = (g[0] >> 2) & 7;
                    pending.delay = Word(g + 1);
                }
                if (!SkipSubBlocks(in)) break;
            } else if (!SkipSubBlocks(in)) {
                break;
            }
        } else if (quint8(intro) == 0x2C) {
            unsigned char desc[9];
            if (!ReadExact(in, reinterpret_cast<char*>(desc), 9)) break;
            if (desc[8] & 0x80 && !Skip(in, 3LL * (1 << ((desc[8] & 7) + 1)))) break;
            char minCode = 0;
            if (!ReadExact(in, &minCode, 1) || !SkipSubBlocks(in)) break;
            // Reached after the image data has been skipped in full, so a picture cut off by the
            // end of the data is not counted. The reset below keeps its delay and disposal from
            // passing to the next image.
            pending.rect = QRect(Word(desc), Word(desc + 2), Word(desc + 4), Word(desc + 6));
            info.images.push_back(pending);
            pending = GifImageBlock();
        } else {
            break;  // the trailer, or a byte no block starts with
        }
    }
    return info;
}

}  // namespace qzui::detail
