// qz_skingen <resources folder>: writes the default skins' pictures below the folder.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <png.h>

#include <cstdio>

#include "SkinPainter.h"

namespace {

// A picture as an 8-bit RGBA PNG whose rows are stored unfiltered: these flat-coloured
// pictures then decode in about a third of the time the adaptive filters' rows take (no
// row is predicted from the one above), and the files come out smaller. False where libpng
// gave up.
bool EncodePng(FILE* out, const QImage& rgba) {
    // No error handlers are passed, so libpng uses its default one, which jumps back to the setjmp
    // below instead of returning.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // An error in any later libpng call lands here a second time with a value other than zero, so
    // this must come before those calls. The same branch cleans up when only the info struct could
    // not be made, in which case there is no info to pass on.
    if (!info || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, png_uint_32(rgba.width()), png_uint_32(rgba.height()), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The resolution is optional and is written only when both axes have one. It has to be set
    // before png_write_info, which writes the chunks that precede the pixels.
    if (rgba.dotsPerMeterX() > 0 && rgba.dotsPerMeterY() > 0)
        png_set_pHYs(png, info, png_uint_32(rgba.dotsPerMeterX()), png_uint_32(rgba.dotsPerMeterY()),
                     PNG_RESOLUTION_METER);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    // Rows are handed over as they lie in memory, so the caller must pass Format_RGBA8888, whose
    // byte order is the one declared above.
    for (int y = 0; y < rgba.height(); ++y) png_write_row(png, rgba.constScanLine(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool WritePng(const QString& path, const QImage& picture) {
    // The conversion gives EncodePng the layout it expects; a null picture stays null and is
    // refused before a file is created.
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) return false;
    FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out) return false;
    const bool coded = EncodePng(out, rgba);
    // The file is closed first, so that this also happens after a failed encoding. The result of
    // fclose counts because buffered bytes may reach the disk only then.
    return std::fclose(out) == 0 && coded;
}

}  // namespace

// Returns 2 for a wrong number of arguments, 1 at the first picture that cannot be written and 0
// when all are done. Files written before a failure stay in place.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qz_skingen <resources folder>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    int written = 0;
    for (const skingen::Picture& picture : skingen::DrawAll()) {
        const QString path = root + u'/' + picture.path;
        if (!QDir().mkpath(QFileInfo(path).path())) {
            std::fprintf(stderr, "cannot make the folder of %s\n", qPrintable(path));
            return 1;
        }
        // The ending of the path chooses the encoder: .ico and .png have their own branches here,
        // and anything else, such as the .bmp pictures of the tab sheet, falls through to
        // QImageWriter.
        if (path.endsWith(QStringLiteral(".ico"))) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(skingen::EncodeIcon(picture.image)) < 0) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            ++written;
            continue;
        }
        if (path.endsWith(QStringLiteral(".png"))) {
            if (!WritePng(path, picture.image)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            ++written;
            continue;
        }
        // The writer takes the format from the file's suffix; the quality is set for .jpg only.
        QImageWriter writer(path);
        if (path.endsWith(QStringLiteral(".jpg"))) writer.setQuality(90);
        if (!writer.write(picture.image)) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
            return 1;
        }
        ++written;
    }
    std::vector<skingen::Animation> animations = skingen::DrawFaces();
    // The three sets are moved into one list, so that a single loop writes them all.
    for (skingen::Animation& animation : skingen::DrawChatAnimations()) animations.push_back(std::move(animation));
    for (skingen::Animation& animation : skingen::DrawOrgAnimations()) animations.push_back(std::move(animation));
    for (const skingen::Animation& animation : animations) {
        const QString path = root + u'/' + animation.path;
        QFile file(path);
        // The steps run from left to right and stop at the first that fails, so the file is opened
        // only once its folder exists and encoding starts only when the file is open.
        if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(skingen::EncodeGif(animation)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        ++written;
    }
    std::printf("%d pictures written below %s\n", written, qPrintable(root));
    return 0;
}
