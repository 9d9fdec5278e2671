// Drawing helpers: regions, frames, gradients, pictures and the tiled and transparent draws.
#include <gtest/gtest.h>

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPainter>
#include <QTemporaryDir>

#include "qzui/XPDrawing.h"
#include "qzui/XPImage.h"

namespace {

using qz::Drawing::RoundRectRegion;
using qz::Drawing::XPCDC;
using qz::Drawing::XPImage;
using qz::Drawing::XPRgn;

// The format has no alpha, and the known fill colour lets a test tell untouched pixels from drawn
// ones.
QImage Canvas(int w, int h, QColor fill = Qt::white) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

QColor At(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

class PictureFiles : public ::testing::Test {
protected:
    // A picture whose column x has the colour (x * 10, 0, 0).
    QString Columns(const QString& name, int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        // Keep pictures to 26 columns: column 25 gives red 250, while column 26 would give 260,
        // which does not fit in a channel.
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) image.setPixel(x, y, qRgb(x * 10, 0, 0));
        const QString path = m_dir.path() + "/" + name;
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns a QString.
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Every test gets its own fixture object and so its own directory, which is removed with it;
    // equal file names in two tests do not clash.
    QTemporaryDir m_dir;
};

TEST(Regions, RoundRectCutsTheCornersOnly) {
    const QRegion r = RoundRectRegion(QRect(0, 0, 20, 10), 5, 5);
    EXPECT_FALSE(r.contains(QPoint(0, 0)));
    EXPECT_FALSE(r.contains(QPoint(19, 9)));
    // The cut is small: two pixels along either edge from the corner, (2, 0) and (0, 2), the point
    // is inside again.
    EXPECT_TRUE(r.contains(QPoint(2, 0)));
    EXPECT_TRUE(r.contains(QPoint(0, 2)));
    EXPECT_TRUE(r.contains(QPoint(10, 5)));
    EXPECT_FALSE(r.contains(QPoint(20, 5)));  // right and bottom exclusive
    EXPECT_EQ(r.boundingRect(), QRect(0, 0, 20, 10));
}

TEST(Regions, TopRoundRectHasSquareBottomCorners) {
    // A large corner: the rounded rectangle cuts deep, the square lower half fills it in
    // from the truncated middle (0 + 11) / 2 = 5 down, one pixel short of the right edge.
    const QRegion r = XPRgn::CreateTopRoundRectRgn(0, 0, 20, 11, 20);
    EXPECT_FALSE(r.contains(QPoint(0, 0)));
    EXPECT_FALSE(r.contains(QPoint(0, 3)));
    EXPECT_TRUE(r.contains(QPoint(0, 7)));
    EXPECT_TRUE(r.contains(QPoint(0, 10)));
    EXPECT_TRUE(r.contains(QPoint(18, 10)));
    EXPECT_FALSE(r.contains(QPoint(19, 10)));
    EXPECT_FALSE(r.contains(QPoint(19, 0)));
}

TEST(Frames, FrameRgnIsAsWideAndHighAsAsked) {
    QImage image = Canvas(20, 20);
    {
        // The inner block destroys the painter, which ends the painting before the image is read.
        // The other drawing tests do the same.
        QPainter p(&image);
        // The region covers columns and rows 2 to 17. Width 2 colours columns 2 and 3 at the side,
        // height 1 only row 2 at the top, so swapping the two arguments would show.
        XPCDC::FrameRgn(&p, QRegion(2, 2, 16, 16), QZ_RGB(255, 0, 0), 2, 1);
    }
    EXPECT_EQ(At(image, 2, 10), QColor(255, 0, 0));
    EXPECT_EQ(At(image, 3, 10), QColor(255, 0, 0));
    EXPECT_EQ(At(image, 4, 10), QColor(Qt::white));
    EXPECT_EQ(At(image, 10, 2), QColor(255, 0, 0));
    EXPECT_EQ(At(image, 10, 3), QColor(Qt::white));
    // Column 1 is just outside the region: the frame grows inwards.
    EXPECT_EQ(At(image, 1, 10), QColor(Qt::white));
}

TEST(Frames, DrawRectOutlinesTheEdgeAndFillsOnlyTheInside) {
    QImage image = Canvas(10, 10);
    {
        QPainter p(&image);
        // The rectangle covers columns 1 to 6 and rows 1 to 5, so (6, 5) is its last outline pixel
        // and (7, 5) is already outside.
        XPCDC::DrawRect(&p, QZ_RGB(0, 0, 255), QZ_RGB(0, 255, 0), QRect(1, 1, 6, 5));
        XPCDC::DrawRect(&p, QZ_RGB(0, 0, 255), QZ_RGB(255, 0, 0), QRect(8, 0, 2, 10));  // too narrow for a fill
    }
    EXPECT_EQ(At(image, 1, 1), QColor(0, 0, 255));
    EXPECT_EQ(At(image, 6, 5), QColor(0, 0, 255));
    EXPECT_EQ(At(image, 7, 5), QColor(Qt::white));
    EXPECT_EQ(At(image, 3, 3), QColor(0, 255, 0));
    // The two-pixel-wide rectangle has no inside. The loop checks only that the fill colour is
    // absent from column 8, not what is drawn there.
    for (int y = 0; y < 10; ++y) EXPECT_NE(At(image, 8, y), QColor(255, 0, 0));
}

TEST(Gradients, HorizontalVerticalAndUnknownDirections) {
    QImage image = Canvas(10, 10);
    {
        QPainter p(&image);
        XPCDC::GradientFillH(&p, QRect(0, 0, 10, 4), QZ_RGB(0, 0, 0), QZ_RGB(200, 100, 0));
        XPCDC::GradientFillV(&p, QRect(0, 4, 10, 4), QZ_RGB(0, 0, 200), QZ_RGB(0, 0, 0));
        XPCDC::GradientFill(&p, QPoint(0, 8), QPoint(10, 10), QZ_RGB(1, 2, 3), QZ_RGB(4, 5, 6), 0, 2);
    }
    EXPECT_EQ(At(image, 0, 0), QColor(0, 0, 0));
    // Column 5 of 10 is half way: 200 * 5 / 10 = 100 and 100 * 5 / 10 = 50.
    EXPECT_EQ(At(image, 5, 2), QColor(100, 50, 0));
    EXPECT_EQ(At(image, 5, 4), QColor(0, 0, 200));
    // The vertical fill starts at row 4 and is 4 high, so row 6 is half way from 200 to 0.
    EXPECT_EQ(At(image, 5, 6), QColor(0, 0, 100));
    // Row 9 lies inside the area from (0, 8) to (10, 10), so any fill would have changed it.
    EXPECT_EQ(At(image, 5, 9), QColor(Qt::white));  // direction 2 draws nothing
}

TEST(Gradients, IconButtonStatesHaveEdgeRingAndGradient) {
    QImage image = Canvas(20, 20);
    {
        QPainter p(&image);
        XPCDC::DrawIconButtonHover(&p, QRect(0, 0, 20, 20), QZ_RGB(0, 0, 255), QZ_RGB(0, 255, 0));
    }
    EXPECT_EQ(At(image, 0, 10), QColor(0, 0, 255));
    // Pixel 0 is the edge, pixel 1 the ring in the second colour, and the gradient fills from
    // pixel 2 inwards.
    EXPECT_EQ(At(image, 1, 10), QColor(0, 255, 0));
    EXPECT_EQ(At(image, 2, 2), QColor(0, 0, 255));   // gradient starts at the edge colour
    EXPECT_EQ(At(image, 19, 19), QColor(0, 0, 255));
    // Neither colour passed in has any red, so a high red value can only come from the white end
    // of the gradient.
    EXPECT_GT(At(image, 10, 17).red(), 200);         // towards white at the bottom
}

TEST_F(PictureFiles, FlatBmpTilesToTheRightAndToleratesBadTileWidths) {
    const QString path = Columns("tile.png", 3, 4);
    // The canvas is wider than the 120 pixels the tiles reach, so the end of the last tile can be
    // seen.
    QImage image = Canvas(130, 4);
    {
        QPainter p(&image);
        XPImage::DrawFlatBmp(&p, 0, 0, 100, 4, path, 0, 30);
    }
    // Four tiles at 0, 30, 60, 90; the last reaches to 120.
    for (int tile : {0, 30, 60, 90}) EXPECT_EQ(At(image, tile, 0), QColor(0, 0, 0)) << tile;
    // Each tile stretches 3 columns to 30 pixels, 10 per column. Pixel 119 is offset 29 in the
    // tile at 90, so it shows source column 2, red 20. The last tile is drawn whole, past the
    // asked width of 100.
    EXPECT_EQ(At(image, 119, 0), QColor(20, 0, 0));
    EXPECT_EQ(At(image, 120, 0), QColor(Qt::white));

    QImage untouched = Canvas(20, 4);
    {
        QPainter p(&untouched);
        XPImage::DrawFlatBmp(&p, 0, 0, 100, 4, path, 0, 0);  // returns rather than looping
        XPImage::DrawFlatBmp(&p, 0, 0, 100, 4, path, 0, -5);
        // Here the tile width is good but the total width is zero, so not even a first tile is
        // drawn.
        XPImage::DrawFlatBmp(&p, 0, 0, 0, 4, path, 0, 10);
    }
    EXPECT_EQ(untouched, Canvas(20, 4));
}

TEST_F(PictureFiles, TransparentBitmapKeepsTheTargetUnderTheKeyColour) {
    QImage bitmap(4, 4, QImage::Format_RGB32);
    bitmap.fill(QColor(0xC0, 0xC0, 0xC0));
    bitmap.setPixel(1, 1, qRgb(0, 128, 0));
    bitmap.setPixel(3, 3, qRgb(0, 0, 128));
    QImage image = Canvas(8, 8, Qt::yellow);
    {
        QPainter p(&image);
        // Drawn at (2, 2) and cut to 3 x 3, bitmap pixel (1, 1) lands on (3, 3). Pixel (3, 3)
        // would land on (5, 5), but it falls outside the cut.
        XPImage::DrawTBitmap(&p, bitmap, 2, 2, 3, 3, QZ_RGB(0xC0, 0xC0, 0xC0));
    }
    EXPECT_EQ(At(image, 2, 2), QColor(Qt::yellow));
    EXPECT_EQ(At(image, 3, 3), QColor(0, 128, 0));
    EXPECT_EQ(At(image, 5, 5), QColor(Qt::yellow));  // cx x cy cut the bitmap, unscaled

    // A key colour the bitmap does not hold: an opaque rectangle.
    QImage opaque = Canvas(8, 8, Qt::yellow);
    {
        QPainter p(&opaque);
        XPImage::DrawTBitmap(&p, bitmap, 0, 0, 4, 4, QZ_RGB(1, 2, 3));
    }
    EXPECT_EQ(At(opaque, 0, 0), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(At(opaque, 3, 3), QColor(0, 0, 128));
}

TEST_F(PictureFiles, BitmapsCopyUnscaledOrStretch) {
    const QString path = Columns("cols.png", 4, 4);
    QImage image = Canvas(10, 10);
    {
        QPainter p(&image);
        XPCDC::StretchDrawBitmap(path, &p, QRect(0, 0, 8, 2));  // by name: not scaled
        XPImage::DrawBmp(&p, 0, 4, 8, 2, path);                // stretched
    }
    EXPECT_EQ(At(image, 3, 0), QColor(30, 0, 0));
    EXPECT_EQ(At(image, 5, 0), QColor(Qt::white));  // beyond the picture: left as it was
    // Four columns stretched to eight give two pixels each, so pixel 7 shows column 3, red 30.
    EXPECT_EQ(At(image, 7, 4), QColor(30, 0, 0));
    EXPECT_TRUE(XPImage::FromFile(m_dir.path() + "/missing.bmp").isNull());
    // A zero height keeps the picture's own 4 rows while the width becomes 8; the proportions are
    // not kept.
    EXPECT_EQ(XPImage::FromFile(path, 8, 0).size(), QSize(8, 4));
}

// Read by the suffix's reader; a suffix that does not tell the content, or none, falls back to
// the guess by content.
TEST_F(PictureFiles, ReadByTheSuffixThenByContent) {
    struct Case {
        const char* name;
        const char* format;  // what the file holds
    } cases[] = {{"a.png", "PNG"}, {"b.BMP", "BMP"}, {"png-in.bmp", "PNG"}, {"bmp-in.png", "BMP"},
                 {"no-suffix", "PNG"}, {"c.jpg", "JPG"}, {"png-in.dat", "PNG"}};
    for (const Case& c : cases) {
        QImage image(6, 3, QImage::Format_RGB32);
        image.fill(qRgb(200, 0, 0));
        const QString path = m_dir.path() + "/" + c.name;
        // The format is passed explicitly, so the content can differ from the suffix: png-in.bmp
        // really holds PNG data.
        ASSERT_TRUE(image.save(path, c.format)) << c.name;
        const QImage read = XPImage::FromFile(path);
        EXPECT_EQ(read.size(), QSize(6, 3)) << c.name;
        // The tolerance of 8 is for the JPEG case, whose compression changes colours slightly. The
        // null check keeps a failed read from being asked for a pixel.
        if (!read.isNull()) EXPECT_NEAR(QColor(read.pixel(2, 1)).red(), 200, 8) << c.name;
        EXPECT_FALSE(XPImage::IconFromFile(path).isNull()) << c.name;
    }
    QFile junk(m_dir.path() + "/junk.png");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    // The three paths are a file with a picture suffix but no picture in it, a file that does not
    // exist, and an empty path. Each must give a null result from both readers.
    for (const QString& path : {junk.fileName(), m_dir.path() + "/missing.png", QString()}) {
        EXPECT_TRUE(XPImage::FromFile(path).isNull()) << path.toStdString();
        EXPECT_TRUE(XPImage::IconFromFile(path).isNull()) << path.toStdString();
    }
}

TEST_F(PictureFiles, AnIconFileIsReadByItsReader) {
    const QString path = m_dir.path() + "/one.ico";
    QImage small(16, 16, QImage::Format_ARGB32);
    small.fill(Qt::red);
    ASSERT_TRUE(small.save(path, "ico"));
    const QIcon icon = XPImage::IconFromFile(path);
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
    EXPECT_EQ(icon.pixmap(16).toImage().pixelColor(4, 4), QColor(Qt::red));
    // The same file can also be read as a plain picture, not just as an icon.
    EXPECT_EQ(XPImage::FromFile(path).size(), QSize(16, 16));
}

}  // namespace
