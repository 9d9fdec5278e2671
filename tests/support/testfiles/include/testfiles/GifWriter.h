#pragma once
// Writes small GIF files for tests and sample windows: a global table of four colours and
// any number of frames, each with or without a graphic control block (delay in hundredths of
// a second, disposal method). The image data is stored without compression gains (a clear
// code every two pixels), which every decoder reads.
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

namespace testfiles {

struct GifFrame {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;  // colour indexes 0..3, width * height of them
    bool hasControl = true;
    int delay = 10;               // hundredths of a second
    int disposal = 0;
    static GifFrame Filled(int w, int h, uint8_t index, int delay = 10, int disposal = 0) {
        GifFrame f;
        f.width = w;
        f.height = h;
        f.pixels.assign(size_t(w * h), index);
        f.delay = delay;
        f.disposal = disposal;
        return f;
    }
};

class GifWriter {
public:
    GifWriter(int width, int height, std::vector<QColor> colours, int background = 0)
        : m_width(width), m_height(height), m_colours(std::move(colours)), m_background(background) {
        m_colours.resize(4, QColor(Qt::black));
    }
    void Add(const GifFrame& f) { m_frames.push_back(f); }

    QByteArray Bytes() const {
        QByteArray out("GIF89a");
        Word(out, m_width);
        Word(out, m_height);
        out.append(char(0x80 | 0x01));  // global table of 2^(1+1) entries
        out.append(char(m_background));
        out.append(char(0));
        for (const QColor& c : m_colours) {
            out.append(char(c.red()));
            out.append(char(c.green()));
            out.append(char(c.blue()));
        }
        if (m_frames.size() > 1) {  // loop for ever
            out.append("\x21\xFF\x0B" "NETSCAPE2.0" "\x03\x01\x00\x00\x00", 19);
        }
        for (const GifFrame& f : m_frames) {
            if (f.hasControl) {
                out.append("\x21\xF9\x04", 3);
                out.append(char((f.disposal & 7) << 2));
                Word(out, f.delay);
                out.append(char(0));
                out.append(char(0));
            }
            out.append(char(0x2C));
            Word(out, f.x);
            Word(out, f.y);
            Word(out, f.width);
            Word(out, f.height);
            out.append(char(0));
            out.append(char(2));  // minimum code size
            const QByteArray data = Codes(f.pixels);
            for (qsizetype i = 0; i < data.size(); i += 255) {
                const QByteArray block = data.mid(i, 255);
                out.append(char(block.size()));
                out.append(block);
            }
            out.append(char(0));
        }
        out.append(char(0x3B));
        return out;
    }
    bool Save(const QString& path, qsizetype truncateTo = -1) const {
        QByteArray bytes = Bytes();
        if (truncateTo >= 0) bytes.truncate(truncateTo);
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

private:
    static void Word(QByteArray& out, int v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    }
    // 3-bit codes: clear (4), two pixels, clear, ..., end (5).
    static QByteArray Codes(const std::vector<uint8_t>& pixels) {
        QByteArray out;
        uint32_t acc = 0;
        int bits = 0;
        auto put = [&](unsigned code) {
            acc |= (code & 7u) << bits;
            bits += 3;
            while (bits >= 8) {
                out.append(char(acc & 0xFF));
                acc >>= 8;
                bits -= 8;
            }
        };
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (i % 2 == 0) put(4);
            put(pixels[i] & 3u);
        }
        put(5);
        if (bits > 0) out.append(char(acc & 0xFF));
        return out;
    }

    int m_width, m_height;
    std::vector<QColor> m_colours;
    int m_background;
    std::vector<GifFrame> m_frames;
};

}  // namespace testfiles
