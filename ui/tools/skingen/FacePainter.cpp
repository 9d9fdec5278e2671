// The message editor's faces (82 small looping animations), its error picture and its link
// cursor; and the GIF writer for the faces.
#include <QPainter>
#include <QPainterPath>

#include <map>
#include <cmath>

#include "SkinPainter.h"

namespace skingen {

namespace {

// Computes the faces from their index, draws a few single editor pictures, and encodes animations
// as GIF. Face is the source for both DrawFaces, which takes two phases per face as frames, and
// FaceStrip, which takes the first phase scaled down. EncodeGif maps each pixel to a fixed palette
// with CubeIndex and packs the result with Lzw. The palette written by EncodeGif and the formula
// in CubeIndex describe the same colour cube and must change together.
constexpr int kFaceSize = 24;

QImage Blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// One frame of face `index`; `phase` 0 or 1 changes eyes or mouth.
QImage Face(int index, int phase) {
    QImage img = Blank(kFaceSize, kFaceSize);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The hue moves on by 29 degrees per face. As 29 and 360 share no factor, no hue comes back
    // within the 82 faces: face 0 has 40, face 1 has 69, face 12 has 388 - 360 = 28.
    const QColor skin = QColor::fromHsv((40 + index * 29) % 360, 150 + (index % 3) * 30, 250);
    const QColor ink(0x33, 0x2B, 0x22);
    p.setPen(QPen(ink.lighter(160), 1));
    p.setBrush(skin);
    p.drawEllipse(QRectF(1.5, 1.5, 21, 21));

    // Eyes: dots, arcs or crosses; closed in one phase for some faces.
    const int eyes = index % 4;
    // Faces with an even index blink in phase 1, while those with an odd index widen the mouth
    // below, so each face has some movement between its two frames.
    const bool blink = phase == 1 && index % 2 == 0;
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    // The eyes lie 4 pixels to either side of x 12, the middle of the face.
    for (qreal x : {8.0, 16.0}) {
        if (blink) {
            p.drawLine(QPointF(x - 2, 9.5), QPointF(x + 2, 9.5));
        } else if (eyes == 0) {
            p.setBrush(ink);
            p.drawEllipse(QPointF(x, 9.5), 1.3, 1.6);
        } else if (eyes == 1) {
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(x - 2.5, 8, 5, 4), 0, 180 * 16);
        } else if (eyes == 2) {
            p.drawLine(QPointF(x - 1.8, 7.7), QPointF(x + 1.8, 11.3));
            p.drawLine(QPointF(x + 1.8, 7.7), QPointF(x - 1.8, 11.3));
        } else {
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(x, 9.5), 2.3, 2.3);
            p.setBrush(ink);
            // Both pupils shift the same way, from 0.8 left to 0.8 right, so the face seems to
            // glance aside.
            p.drawEllipse(QPointF(x + (phase ? 0.8 : -0.8), 9.8), 1.0, 1.0);
        }
    }

    // Mouth: smile, open, flat or frown, wider or narrower with the phase.
    const int mouth = (index / 4) % 4;
    const qreal w = 8 + (index % 5) + (phase == 1 && index % 2 == 1 ? 2 : 0);
    const QRectF box(12 - w / 2, 12, w, 6);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    if (mouth == 0) {
        // Angles run counter-clockwise from three o'clock, so 200 to 340 degrees is the lower part
        // of the ellipse, a smile. The frown below uses 20 to 160, the upper part.
        p.drawArc(box, 200 * 16, 140 * 16);
    } else if (mouth == 1) {
        p.setBrush(QColor(0xB0, 0x30, 0x30));
        p.drawEllipse(QRectF(12 - w / 4, 14, w / 2, phase ? 5 : 4));
    } else if (mouth == 2) {
        p.drawLine(QPointF(box.left() + 1, 16.5), QPointF(box.right() - 1, 16.5));
    } else {
        p.drawArc(QRectF(box.left(), 15.5, w, 6), 20 * 16, 140 * 16);
    }
    // A mark per group of sixteen, so neighbouring faces stay distinct.
    const int mark = index / 16;
    p.setPen(Qt::NoPen);
    if (mark == 1) {
        p.setBrush(QColor(0xF0, 0x80, 0x90));
        p.drawEllipse(QPointF(5, 14), 1.8, 1.2);
        p.drawEllipse(QPointF(19, 14), 1.8, 1.2);
    } else if (mark == 2) {
        p.setBrush(QColor(0x50, 0x90, 0xE0));
        p.drawEllipse(QPointF(19, phase ? 7 : 5), 1.3, 1.9);
    } else if (mark == 3) {
        p.setPen(QPen(ink, 1.2));
        // Only the outer ends of the brows move: they drop from 5.5 to 6.5 in phase 1, level with
        // the inner ends.
        p.drawLine(QPointF(5.5, 5.5 + phase), QPointF(10, 6.5));
        p.drawLine(QPointF(18.5, 5.5 + phase), QPointF(14, 6.5));
    } else if (mark == 4) {
        p.setBrush(QColor(0xF5, 0xC0, 0x20));
        p.drawEllipse(QPointF(20, 3), phase ? 2.6 : 2.0, phase ? 2.6 : 2.0);
    } else if (mark == 5) {
        p.setBrush(QColor(0xE0, 0x30, 0x50));
        p.drawEllipse(QPointF(20, 20), phase ? 2.8 : 2.2, phase ? 2.8 : 2.2);
    }
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

QImage ErrorPicture() {
    QImage img(24, 24, QImage::Format_ARGB32);
    img.fill(QColor(0xF2, 0xF2, 0xF2));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x99, 0x99, 0x99), 1));
    p.drawRect(QRectF(0.5, 0.5, 23, 23));
    p.setPen(QPen(QColor(0xD0, 0x21, 0x21), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(7, 7), QPointF(17, 17));
    p.drawLine(QPointF(17, 7), QPointF(7, 17));
    p.end();
    return img;
}

// The stop button of a file transfer: a white cross on a red disc, 16 x 16.
QImage FileStopPicture() {
    // This format has no alpha, so the corners outside the disc need a real colour and are filled
    // white.
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD0, 0x21, 0x21));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    p.end();
    return img;
}

// A pointing hand, finger tip at (6, 1).
QImage LinkCursor() {
    QImage img = Blank(20, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath hand;
    hand.addRoundedRect(QRectF(4.5, 0.5, 4, 13), 2, 2);
    hand.addRoundedRect(QRectF(8.5, 7.5, 3.5, 7), 1.7, 1.7);
    hand.addRoundedRect(QRectF(12, 8.5, 3.5, 6), 1.7, 1.7);
    hand.addRoundedRect(QRectF(15.5, 9.5, 3, 5.5), 1.5, 1.5);
    hand.addRoundedRect(QRectF(4.5, 11, 14, 10), 3.5, 3.5);
    QPainterPath thumb;
    thumb.moveTo(4.8, 12);
    thumb.lineTo(1.2, 10);
    thumb.lineTo(0.8, 12.5);
    thumb.lineTo(5, 17);
    hand.addPath(thumb);
    // Must be set before the shapes are merged. The finger reaches down to 13.5 and the palm
    // starts at 11; under the default odd-even rule such a shared area would count as outside.
    hand.setFillRule(Qt::WindingFill);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPath(hand.simplified());
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// The fixed palette of the faces: index 0 transparent, then the 6 x 6 x 6 colour cube.
int Level(int v) { return (v * 5 + 127) / 255; }
// The result lies between 1 and 216, as each level is 0 to 5. The mouth red (176, 48, 48) has
// levels 3, 1, 1 and gives 1 + 108 + 6 + 1 = 116, which the table in EncodeGif turns back into
// (153, 51, 51).
int CubeIndex(QRgb c) { return 1 + Level(qRed(c)) * 36 + Level(qGreen(c)) * 6 + Level(qBlue(c)); }

// GIF stores numbers as 16 bits with the low byte first; higher bits are dropped.
void PutWord(QByteArray& out, int v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

// GIF's variable-length LZW, packed into sub-blocks.
QByteArray Lzw(const QByteArray& indices, int minCodeSize) {
    const int clear = 1 << minCodeSize, stop = clear + 1;
    QByteArray packed;
    quint32 buffer = 0;
    int bits = 0;
    int codeSize = minCodeSize + 1;
    const auto put = [&](int code) {
        // Codes are packed from the lowest bit up. At most 7 bits are left over from before and a
        // code has at most 12, so 32 bits are enough.
        buffer |= quint32(code) << bits;
        bits += codeSize;
        while (bits >= 8) {
            packed.append(char(buffer & 0xFF));
            buffer >>= 8;
            bits -= 8;
        }
    };
    // Maps a known sequence (its code) and the byte after it to the code of the longer sequence.
    // Single bytes are their own codes and are not stored.
    std::map<std::pair<int, int>, int> table;
    int next = stop + 1;
    put(clear);
    int prefix = -1;
    for (char ch : indices) {
        const int k = quint8(ch);
        if (prefix < 0) {
            prefix = k;
            continue;
        }
        const auto it = table.find({prefix, k});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        put(prefix);
        if (next < 4096) {
            table[{prefix, k}] = next++;
            // The width grows only once a code that needs it has been assigned: after code 512 is
            // given out, next is 513 and codes become 10 bits wide. The decoder builds its table
            // one step behind, so changing this comparison would put the two out of step.
            if (next > (1 << codeSize) && codeSize < 12) ++codeSize;
        } else {
            // All 4096 codes are used up. The clear code must still go out at the old width,
            // before the table and the width are reset.
            put(clear);
            table.clear();
            next = stop + 1;
            codeSize = minCodeSize + 1;
        }
        prefix = k;
    }
    if (prefix >= 0) put(prefix);
    put(stop);
    if (bits > 0) packed.append(char(buffer & 0xFF));
    QByteArray out;
    // A sub-block holds at most 255 bytes after its length byte, so 600 bytes become blocks of
    // 255, 255 and 90. A block of length zero ends the data.
    for (qsizetype i = 0; i < packed.size(); i += 255) {
        const QByteArray chunk = packed.mid(i, 255);
        out.append(char(chunk.size()));
        out.append(chunk);
    }
    out.append('\0');
    return out;
}

}  // namespace

// The size of the first frame counts for the whole animation, so the other frames must be at least
// that large. No frames give an empty array.
QByteArray EncodeGif(const Animation& picture) {
    const std::vector<QImage>& frames = picture.frames;
    if (frames.empty()) return QByteArray();
    const int w = frames.front().width(), h = frames.front().height();
    QByteArray out("GIF89a");
    PutWord(out, w);
    PutWord(out, h);
    out.append(char(0xF7));  // global table of 256 entries, 8 bits
    out.append('\0');
    out.append('\0');
    for (int i = 0; i < 256; ++i) {
        const int c = i - 1;
        const bool cube = i >= 1 && i <= 216;
        // Undoes CubeIndex: a level times 51 gives 0 to 255. Entry 0 and the unused entries from
        // 217 up are black.
        out.append(char(cube ? (c / 36) * 51 : 0));
        out.append(char(cube ? ((c / 6) % 6) * 51 : 0));
        out.append(char(cube ? (c % 6) * 51 : 0));
    }
    if (frames.size() > 1) {
        out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        PutWord(out, 0);  // loop for ever
        out.append('\0');
    }
    for (const QImage& source : frames) {
        const QImage frame = source.convertToFormat(QImage::Format_ARGB32);
        out.append("\x21\xF9\x04", 3);
        // Clearing between frames matters because transparent pixels would otherwise let the
        // previous frame show through.
        out.append(char(0x09));  // restore to background, transparent colour present
        PutWord(out, picture.delay);
        out.append('\0');  // transparent index
        out.append('\0');
        out.append(',');
        PutWord(out, 0);
        PutWord(out, 0);
        PutWord(out, w);
        PutWord(out, h);
        out.append('\0');
        QByteArray indices;
        indices.reserve(w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = frame.pixel(x, y);
                // GIF knows no partial transparency, so antialiased edge pixels become either
                // fully transparent or fully opaque at half alpha.
                indices.append(char(qAlpha(c) < 128 ? 0 : CubeIndex(c)));
            }
        // The minimum code size is written here and must equal the one passed to Lzw; 8 matches
        // the 256 palette entries.
        out.append(char(8));
        out.append(Lzw(indices, 8));
    }
    out.append(';');
    return out;
}

std::vector<Animation> DrawFaces() {
    std::vector<Animation> out;
    // File names count from 1, so index 0 becomes 1.gif. The delay is in hundredths of a second
    // and cycles through 45, 55 and 65, which keeps neighbouring faces from moving in step.
    for (int i = 0; i < 82; ++i)
        out.push_back({QStringLiteral("Res/faces/big/%1.gif").arg(i + 1), {Face(i, 0), Face(i, 1)}, 45 + (i % 3) * 10});
    return out;
}

// The notifier's face strip: 60 faces of 20 x 20 side by side on RGB(0, 128, 128), the mask
// colour, 24-bit, 1202 pixels wide.
QImage FaceStrip() {
    QImage strip(1202, 20, QImage::Format_RGB888);
    strip.fill(QColor(0, 128, 128));
    QPainter p(&strip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The faces take up 60 x 20 = 1200 columns; the last two keep the mask colour.
    for (int i = 0; i < 60; ++i) {
        QImage face = Face(i, 0).scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Edge pixels are made opaque or left out, so no blend with the mask colour stays.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const QRgb c = face.pixel(x, y);
                face.setPixel(x, y, qAlpha(c) < 128 ? 0u : (c | 0xFF000000u));
            }
        p.drawImage(i * 20, 0, face);
    }
    p.end();
    return strip;
}

std::vector<Picture> DrawEditorPictures() {
    std::vector<Picture> out;
    out.push_back({QStringLiteral("Res/IM/errorBmp.bmp"), ErrorPicture()});
    out.push_back({QStringLiteral("Res/IM/sendFile_stop.bmp"), FileStopPicture()});
    out.push_back({QStringLiteral("Res/IM/link_cursor.png"), LinkCursor()});
    // Compiled into the skin library, not copied into the program folder.
    out.push_back({QStringLiteral("libres/skin/29003.bmp"), FaceStrip()});
    return out;
}

}  // namespace skingen
