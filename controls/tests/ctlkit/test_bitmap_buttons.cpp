// The bitmap buttons and their support classes, checked on painted pixels.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include "CaptionProbe.h"
#include "ctlkit/BitmapButtons.h"
#include "ctlkit/HotButton.h"

namespace {

// A strip of `count` cells of w x h; every pixel tells its cell and place.
QImage Strip(int count, int w, int h) {
    // Red is 20 per cell, green 4 per column in the cell, blue 4 per row. For 8 cells of 45 x 26
    // the largest values are 140, 176 and 100, so no channel overflows and no two pixels are
    // alike.
    QImage img(count * w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x / w * 20, x % w * 4, y * 4));
    return img;
}

TEST(WBButton, CellsAreCutFromTheStrip) {
    CWBButton button;
    button.resize(45, 26);
    const QImage strip = Strip(8, 45, 26);
    ASSERT_EQ(strip.width(), 360);
    // The target size equals the cell size, so nothing is stretched and each state picture must
    // match its cell pixel for pixel.
    ASSERT_TRUE(button.LoadBitmaps(strip, 8, 8, 8, 8, 17, 45, 26));
    EXPECT_TRUE(button.IsLoaded());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(button.StatePicture(i), strip.copy(i * 45, 0, 45, 26)) << i;
    // Cell 3 starts at 3 * 45 = 135, which checks the cut without relying on copy.
    EXPECT_EQ(button.StatePicture(3).pixel(0, 0), strip.pixel(135, 0));

    CWBButton bad;
    // A null image and an unreadable path must both be refused and leave the button unloaded.
    EXPECT_FALSE(bad.LoadBitmaps(QImage(), 8, 8, 8, 8, 17, 45, 26));
    EXPECT_FALSE(bad.LoadBitmaps(QString("/no/such.bmp"), 8, 8, 8, 8, 17, 45, 26));
    EXPECT_FALSE(bad.IsLoaded());
}

// The corners of a stretched picture come from the cell's corners, placed by the target size
// even when the client is of another size.
TEST(WBButton, CornersFollowTheTargetSize) {
    QImage strip(8 * 40, 30, QImage::Format_RGB32);
    strip.fill(Qt::gray);
    QPainter p(&strip);
    for (int c = 0; c < 8; ++c) {
        // Each cell is 40 wide with corners 8 high, 8 wide on the left and 17 wide on the right.
        // The unequal widths would show a mix-up of the two sides.
        const int x0 = c * 40;
        p.fillRect(x0, 0, 8, 8, Qt::red);              // top-left
        p.fillRect(x0 + 40 - 17, 0, 17, 8, Qt::green);  // top-right
        p.fillRect(x0, 22, 8, 8, Qt::blue);            // bottom-left
        p.fillRect(x0 + 40 - 17, 22, 17, 8, Qt::yellow);  // bottom-right
    }
    // The painter has to let go of the strip before the button reads it.
    p.end();
    CWBButton button;
    button.resize(120, 50);  // the client differs from the target
    ASSERT_TRUE(button.LoadBitmaps(strip, 8, 8, 8, 8, 17, 90, 36));
    const QImage& pic = button.StatePicture(1);
    // In a 90 x 36 picture the right corners start at 90 - 17 = 73 and the bottom ones at 36 - 8 =
    // 28. The table probes the outermost and innermost pixel of each corner, then the grey between
    // them.
    ASSERT_EQ(pic.size(), QSize(90, 36));
    const struct {
        QPoint at;
        QColor colour;
    } table[] = {{{0, 0}, Qt::red},     {{7, 7}, Qt::red},     {{89, 0}, Qt::green}, {{73, 7}, Qt::green},
                 {{0, 35}, Qt::blue},   {{7, 28}, Qt::blue},   {{89, 35}, Qt::yellow}, {{73, 28}, Qt::yellow},
                 {{45, 18}, Qt::gray},  {{45, 0}, Qt::gray},   {{45, 35}, Qt::gray}, {{0, 18}, Qt::gray},
                 {{89, 18}, Qt::gray}};
    for (const auto& row : table) EXPECT_EQ(pic.pixelColor(row.at), row.colour) << row.at.x() << "," << row.at.y();
}

TEST(WBButton, StateTable) {
    using B = CWBButton;
    const struct {
        bool toggle, disabled, focused, pressed, hovered, checked;
        // Compared as an ordered list, so Focused followed by Pressed is not the same as the
        // reverse.
        std::vector<int> layers;
    } table[] = {
        // toggle mode
        {true, true, false, false, true, true, {B::Disabled}},
        {true, false, false, false, true, false, {B::Hovered}},
        {true, false, false, false, false, true, {B::Pressed}},
        {true, false, true, false, true, true, {B::Focused}},
        {true, false, true, true, false, false, {B::Normal}},
        // push mode
        {false, false, true, false, false, false, {B::Focused}},
        {false, false, true, false, false, true, {B::Checked}},
        {false, false, true, true, false, false, {B::Focused, B::Pressed}},
        {false, false, true, true, true, true, {B::Checked, B::CheckedPressed}},
        {false, true, false, false, false, false, {B::Disabled}},
        {false, false, false, false, false, true, {B::Checked}},
        {false, false, false, false, false, false, {B::Normal}},
        {false, false, false, false, true, false, {B::Normal, B::Hovered}},
        {false, false, false, false, true, true, {B::Checked, B::CheckedHovered}},
        {false, false, true, false, true, false, {B::Focused, B::Hovered}},
    };
    int n = 0;
    // The toggle rows expect a single layer each, while push mode may put a pressed or hovered
    // layer on top of the base one.
    for (const auto& r : table)
        EXPECT_EQ(B::StateLayers(r.toggle, r.disabled, r.focused, r.pressed, r.hovered, r.checked), r.layers) << n++;
}

TEST(WBButton, PaintsFaceWithoutPicturesAndLeavesMagentaOut) {
    CWBButton button;
    button.resize(45, 26);
    // Read from the palette rather than fixed, so the test holds under any style or theme.
    const QColor face = button.palette().color(QPalette::Button);
    const QImage blank = button.Paint();
    for (QPoint at : {QPoint(0, 0), QPoint(22, 13), QPoint(44, 25)}) EXPECT_EQ(blank.pixelColor(at), face);

    QImage strip(8 * 45, 26, QImage::Format_RGB32);
    strip.fill(Qt::darkGreen);
    // A magenta band over rows 10 to 15 of every cell. The temporary painter ends with the
    // statement, so the strip is free for loading.
    QPainter(&strip).fillRect(0, 10, strip.width(), 6, QColor(0xFF, 0x00, 0xFF));
    ASSERT_TRUE(button.LoadBitmaps(strip, 8, 8, 8, 8, 17, 45, 26));
    const QImage shot = button.Paint();
    // Row 2 lies in the green part and row 12 in the band, where the button face must show
    // through.
    EXPECT_EQ(shot.pixelColor(22, 2), QColor(Qt::darkGreen));
    EXPECT_EQ(shot.pixelColor(22, 12), face);
}

TEST(WBButton, CheckAndModeRules) {
    CWBButton button;
    button.SetCheck();  // outside toggle mode: nothing
    EXPECT_FALSE(button.GetCheck());
    // Outside toggle mode this call changes the check that SetCheck could not.
    button.ChangMod();
    EXPECT_TRUE(button.GetCheck());
    // Entering toggle mode keeps the check; from here the two calls swap roles.
    button.SetMod(true);
    button.ChangMod();  // in toggle mode: nothing
    EXPECT_TRUE(button.GetCheck());
    // Without an argument the check is cleared.
    button.SetCheck();
    EXPECT_FALSE(button.GetCheck());
    button.SetCheck(true);
    EXPECT_TRUE(button.GetCheck());
    // The default background colour is the same magenta that painting leaves out.
    EXPECT_EQ(button.GetBackColor(), QColor(0xFF, 0x00, 0xFF));
}

TEST(MyBitMap, SamePathIsNotReloaded) {
    QTemporaryDir dir;
    const QString path = dir.filePath("b.bmp");
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(path));
    CMyBitMap bmp;
    QImage out(10, 10, QImage::Format_RGB32);
    QPainter dc(&out);
    // Without a picture both ways of drawing report failure.
    EXPECT_FALSE(bmp.drawOnDc(dc, 0, 0, 10, 10));
    EXPECT_FALSE(bmp.drawOnDcNXY(dc, 0, 0, 10, 10));
    ASSERT_TRUE(bmp.SetBitmap(path));
    // The file is rewritten in blue under the same path, so a red picture afterwards proves that
    // the second call did not read it again.
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(path));
    ASSERT_TRUE(bmp.SetBitmap(path));
    EXPECT_EQ(bmp.Image().pixelColor(0, 0), QColor(Qt::red));
    // A failed load drops the old picture and the remembered path too, which is why the next call
    // with the first path reads the file anew and finds blue.
    EXPECT_FALSE(bmp.SetBitmap(dir.filePath("none.bmp")));
    EXPECT_TRUE(bmp.Image().isNull());
    EXPECT_TRUE(bmp.SetBitmap(path));
    EXPECT_EQ(bmp.Image().pixelColor(0, 0), QColor(Qt::blue));
}

TEST(MyBitMap, TilesCutTheLastColumnAndRow) {
    // Columns start at 0, 40 and 80, leaving 20 for the last; rows start at 0 and 30, leaving 20
    // for the second. The tiles are expected row by row.
    const std::vector<QRect> expected = {{0, 0, 40, 30}, {40, 0, 40, 30}, {80, 0, 20, 30},
                                         {0, 30, 40, 20}, {40, 30, 40, 20}, {80, 30, 20, 20}};
    EXPECT_EQ(CMyBitMap::Tiles({40, 30}, {0, 0, 100, 50}), expected);

    QTemporaryDir dir;
    QImage tile(40, 30, QImage::Format_RGB32);
    tile.fill(Qt::white);
    // One red pixel in the tile's corner marks where each copy begins.
    tile.setPixel(0, 0, qRgb(255, 0, 0));
    ASSERT_TRUE(tile.save(dir.filePath("t.bmp")));
    CMyBitMap bmp;
    ASSERT_TRUE(bmp.SetBitmap(dir.filePath("t.bmp")));
    // The canvas is larger than the 100 x 50 area, so drawing beyond it would be noticed.
    QImage out(120, 60, QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter dc(&out);
    ASSERT_TRUE(bmp.drawOnDcNXY(dc, 0, 0, 100, 50));
    dc.end();
    for (QPoint at : {QPoint(0, 0), QPoint(40, 0), QPoint(80, 0), QPoint(0, 30), QPoint(80, 30)})
        EXPECT_EQ(out.pixelColor(at), QColor(Qt::red));
    // The last pixel inside the area is painted, while x = 100 and y = 50 are the first ones
    // outside and stay black.
    EXPECT_EQ(out.pixelColor(99, 49), QColor(Qt::white));
    EXPECT_EQ(out.pixelColor(100, 20), QColor(Qt::black));
    EXPECT_EQ(out.pixelColor(50, 50), QColor(Qt::black));
}

TEST(ShadowRectangle, RaisedAndSunken) {
    for (bool raised : {true, false}) {
        QImage out(20, 10, QImage::Format_RGB32);
        out.fill(Qt::black);
        QPainter dc(&out);
        DrawShadowRectangle(dc, out.rect(), raised);
        dc.end();
        // Raised means white at the left and top with grey at the right and bottom; sunken swaps
        // the two.
        const QColor light = raised ? QColor(Qt::white) : QColor(0x80, 0x80, 0x80);
        const QColor dark = raised ? QColor(0x80, 0x80, 0x80) : QColor(Qt::white);
        // The probes sit in the middle of the edges, away from the corners where the two colours
        // meet.
        EXPECT_EQ(out.pixelColor(0, 5), light);
        EXPECT_EQ(out.pixelColor(10, 0), light);
        EXPECT_EQ(out.pixelColor(19, 5), dark);
        EXPECT_EQ(out.pixelColor(10, 9), dark);
        // Only the border is drawn; the inside keeps what was there.
        EXPECT_EQ(out.pixelColor(10, 5), QColor(Qt::black));
    }
}

TEST(MemDC, ShowsOnTheTargetWhenItGoes) {
    QImage out(30, 30, QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter target(&out);
    {
        // The inner block sets the lifetime: drawing goes to a buffer and reaches the target when
        // mem is destroyed.
        CButtonMemDC mem(target, QRect(10, 10, 10, 10), Qt::yellow);
        // Drawing uses the target's coordinates, so the corner of the buffer is (10, 10) and not
        // (0, 0).
        mem.dc().fillRect(QRect(10, 10, 2, 2), Qt::red);
        // The buffer is already yellow here, yet the target must still be black.
        EXPECT_EQ(out.pixelColor(15, 15), QColor(Qt::black));
    }
    target.end();
    EXPECT_EQ(out.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(15, 15), QColor(Qt::yellow));
    // Outside the given rectangle the target is left alone.
    EXPECT_EQ(out.pixelColor(5, 5), QColor(Qt::black));
}

}  // namespace

namespace {

TEST(FramedButtons, CheckedIsSunkenAndFlatLeavesMagentaOut) {
    QTemporaryDir dir;
    QImage pic(20, 20, QImage::Format_RGB32);
    pic.fill(Qt::darkCyan);
    ASSERT_TRUE(pic.save(dir.filePath("p.bmp")));
    CCheckButton check;
    check.resize(30, 30);
    ASSERT_TRUE(check.SetBitmap(dir.filePath("p.bmp")));
    check.SetCheck(1);
    EXPECT_EQ(check.GetCheck(), 1);
    QImage shot = check.grab().toImage();
    EXPECT_EQ(shot.pixelColor(15, 15), QColor(Qt::darkCyan));  // stretched over the button
    EXPECT_EQ(shot.pixelColor(0, 15), QColor(0x80, 0x80, 0x80));  // sunken: grey left edge
    EXPECT_EQ(shot.pixelColor(29, 15), QColor(Qt::white));

    CFlatButton flat;
    flat.resize(30, 30);
    QImage strip(60, 30, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    QPainter(&strip).fillRect(40, 10, 10, 10, Qt::darkRed);
    // The offset (30, 0) selects the right half of the strip, so the red block at 40 to 49 lands
    // at 10 to 19 on the button and covers (15, 15).
    flat.SetBitmap(strip, QSize(30, 30), QPoint(30, 0));
    shot = flat.grab().toImage();
    EXPECT_EQ(shot.pixelColor(15, 15), QColor(Qt::darkRed));
    EXPECT_NE(shot.pixelColor(5, 5), QColor(255, 0, 255));  // magenta left out
    flat.SetCheck(1);
    // The checked flat button gets the same grey left edge as the sunken one above.
    EXPECT_EQ(flat.grab().toImage().pixelColor(0, 15), QColor(0x80, 0x80, 0x80));
}

TEST(FramedButtons, TextButtonColours) {
    CMyBtn button;
    button.setText("Go");
    button.resize(60, 24);
    button.SetCaptionColor(Qt::darkBlue, Qt::gray, Qt::red);
    EXPECT_EQ(button.CaptionColor(), QColor(Qt::darkBlue));
    button.setEnabled(false);
    // The second caption colour applies while the button is disabled.
    EXPECT_EQ(button.CaptionColor(), QColor(Qt::gray));
    button.setEnabled(true);
    button.SetBkColor(Qt::yellow);
    button.SetEdgeColor(Qt::black);
    const QImage shot = button.grab().toImage();
    EXPECT_EQ(shot.pixelColor(3, 3), QColor(Qt::yellow));
    EXPECT_EQ(shot.pixelColor(0, 10), QColor(Qt::black));
    bool text = false;
    // Where the glyphs fall depends on the font, so any pixel in the middle of row 12 that is not
    // background counts as text.
    for (int x = 20; x < 40; ++x) text = text || shot.pixelColor(x, 12) != QColor(Qt::yellow);
    EXPECT_TRUE(text);
}

}  // namespace

namespace {

// The name that assistive software would read out; empty if the widget has no accessible
// interface.
QString NameOf(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

TEST(ButtonCaptions, TextButtonsUnderlineTheirMnemonicAndPictureButtonsAreNamedByTheirTip) {
    QWidget window;
    window.resize(200, 80);
    // The window is the parent of every button here and deletes them when it goes out of scope.
    auto* text = new CMyBtn(&window);
    text->setText(QStringLiteral("取消(&C)"));
    text->setGeometry(0, 0, 80, 24);
    auto* hot = new CHotButton(&window);
    // A doubled ampersand stands for a literal one, and only the single one marks the mnemonic;
    // hence "R&D(R)" is drawn with just the R in brackets underlined.
    hot->setText(QStringLiteral("R&&D(&R)"));
    hot->setGeometry(90, 0, 100, 24);
    EXPECT_EQ(qztest::DrawnText(*text), QStringLiteral("取消(C)"));
    EXPECT_EQ(qztest::UnderlinedText(*text), QStringLiteral("C"));
    EXPECT_EQ(qztest::DrawnText(*hot), QStringLiteral("R&D(R)"));
    EXPECT_EQ(qztest::UnderlinedText(*hot), QStringLiteral("R"));
    // Alt+C must click exactly once, so the underlined letter also works as a shortcut.
    EXPECT_EQ(qztest::AltKeyClicks(*text, Qt::Key_C), 1);
    EXPECT_EQ(NameOf(text), QStringLiteral("取消(C)"));

    // The next three buttons have no caption, and each class sets its tip through a different
    // method; the accessible name has to come from the tip in all three cases.
    auto* picture = new CWBButton(&window);
    picture->setGeometry(0, 40, 24, 24);
    picture->SetToolTip(QStringLiteral("截图"));
    auto* tip = new CToolTipButton(&window);
    tip->setGeometry(30, 40, 24, 24);
    tip->CreateToolTip(QStringLiteral("字体"));
    auto* spot = new CHotButton(&window);
    spot->setGeometry(60, 40, 24, 24);
    spot->SetTooltipText(QStringLiteral("表情"), false);
    EXPECT_EQ(NameOf(picture), QStringLiteral("截图"));
    EXPECT_EQ(NameOf(tip), QStringLiteral("字体"));
    EXPECT_EQ(NameOf(spot), QStringLiteral("表情"));
}

}  // namespace
