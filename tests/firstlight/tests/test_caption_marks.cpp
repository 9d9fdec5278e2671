// The caption buttons' marks read well on every band they sit on: the pale caption of
// dialogs and main window in both shipped skins, and the coloured band of the sign-in dialog
// (3:1 at least, the contrast asked of marks and controls).
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

double Luminance(QColor c) {
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double Contrast(QColor a, QColor b) {
    double x = Luminance(a), y = Luminance(b);
    if (x < y) std::swap(x, y);
    return (x + 0.05) / (y + 0.05);
}

// The strongest contrast between the picture laid on the band and the band itself.
double BestContrast(const QImage& picture, QColor band) {
    QImage laid(picture.size(), QImage::Format_RGB32);
    laid.fill(band);
    QPainter p(&laid);
    p.drawImage(0, 0, picture);
    p.end();
    double best = 1;
    for (int y = 0; y < laid.height(); ++y)
        for (int x = 0; x < laid.width(); ++x) best = std::max(best, Contrast(QColor(laid.pixel(x, y)), band));
    return best;
}

TEST(CaptionMarks, ReadOnPaleAndColouredBands) {
    const QColor bands[] = {
        QColor(0xF5, 0xF7, 0xFA),  // the pale caption (qz.maindlg.bk, both skins)
        QColor(0xFF, 0xFF, 0xFF),
        QColor(0x2B, 0x7C, 0xE9),  // the default skin's sign-in band
        QColor(0x1F, 0x5F, 0xBF),
        QColor(0x3C, 0x46, 0x54),  // the graphite skin's
    };
    for (const char* name : {"min", "max", "restore", "close", "fullscreen", "fsrestore"}) {
        for (const char* state : {"normal", "over"}) {
            const QString path = QStringLiteral(QZ_TEST_BIN "/Res/skin/sysbtn/%1_%2.png").arg(name, state);
            QImage picture(path);
            ASSERT_FALSE(picture.isNull()) << path.toStdString();
            for (const QColor& band : bands)
                EXPECT_GE(BestContrast(picture, band), 3.0) << path.toStdString() << " on " << band.name().toStdString();
        }
    }
}

}  // namespace
