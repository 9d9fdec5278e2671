/*
 * Checks the colour conversion by itself, then the player with real widgets: pane geometry,
 * refused input, pictures from another thread and both orders of teardown. Flat builds one-colour
 * pictures, so a single pixel is enough to judge a result. The player tests need a running
 * QApplication, and painting happens only when they process events.
 */
#include <gtest/gtest.h>

#include <vidshow/VideoPlay.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <thread>
#include <vector>

namespace {

// A flat I420 picture of one colour.
std::vector<uint8_t> Flat(int w, int h, uint8_t y, uint8_t u, uint8_t v) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3 / 2);
    // U ends at w * h * 5 / 4: for 4 × 2 the Y plane is bytes 0 to 7, U 8 and 9, V 10 and 11.
    std::fill(p.begin(), p.begin() + w * h, y);
    std::fill(p.begin() + w * h, p.begin() + w * h * 5 / 4, u);
    std::fill(p.begin() + w * h * 5 / 4, p.end(), v);
    return p;
}

TEST(Vidshow, ConvertsI420ToRgb) {
    struct Case {
        uint8_t y, u, v;
        QRgb rgb;
    } cases[] = {
        {16, 128, 128, qRgb(0, 0, 0)},
        {235, 128, 128, qRgb(255, 255, 255)},
        {81, 90, 240, qRgb(255, 0, 0)},
        {145, 54, 34, qRgb(0, 255, 0)},
        {41, 240, 110, qRgb(0, 0, 255)},
    };
    for (const Case& c : cases) {
        auto p = Flat(4, 2, c.y, c.u, c.v);
        // The last pixel reads the last sample of each plane, index 7 in Y and 1 in U and V, so a
        // wrong plane offset would show.
        QRgb got = vidshow::ToImage(p.data(), 4, 2).pixel(3, 1);
        EXPECT_NEAR(qRed(got), qRed(c.rgb), 3) << int(c.y);
        EXPECT_NEAR(qGreen(got), qGreen(c.rgb), 3) << int(c.y);
        EXPECT_NEAR(qBlue(got), qBlue(c.rgb), 3) << int(c.y);
    }
}

TEST(Vidshow, PaneFollowsTheWindowAndPaintsTheNewestPictureOnce) {
    QWidget window;
    window.resize(320, 240);
    window.show();
    IVideoPlay* player = CreateVideoPlay();
    EXPECT_FALSE(player->Init(nullptr, 320, 240, 0));
    EXPECT_FALSE(player->Show(Flat(320, 240, 16, 128, 128).data(), 115200));  // before Init
    ASSERT_TRUE(player->Init(&window, 320, 240, 0));
    QWidget* pane = vidshow::PaneOf(&window);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->geometry(), window.rect());
    window.resize(400, 300);
    QApplication::processEvents();
    EXPECT_EQ(pane->size(), QSize(400, 300));

    // Wrong lengths are dropped; from other threads only the newest of many is painted.
    auto red = Flat(320, 240, 81, 90, 240), blue = Flat(320, 240, 41, 240, 110);
    EXPECT_FALSE(player->Show(red.data(), 115199));
    EXPECT_FALSE(player->Show(red.data(), 115201));
    std::thread other([&] {
        for (int i = 0; i < 50; ++i) EXPECT_TRUE(player->Show(red.data(), 115200));
        EXPECT_TRUE(player->Show(blue.data(), 115200));
    });
    // The UI thread handles no events while it waits here, so all 51 pictures arrive before any
    // paint and share one queued update.
    other.join();
    int before = vidshow::PaintCount(pane);
    QApplication::processEvents();
    // The first pass runs the queued update(), which only schedules a paint; the second leaves
    // room for that paint.
    QApplication::processEvents();
    EXPECT_EQ(vidshow::PaintCount(pane) - before, 1);
    // grab() paints the pane once more, so it has to come after the count is checked.
    QImage shot = pane->grab().toImage();
    QRgb mid = shot.pixel(shot.width() / 2, shot.height() / 2);
    // Blue converts to about (0, 0, 255), while a leftover red picture would give red near 255.
    EXPECT_GT(qBlue(mid), 200);
    EXPECT_LT(qRed(mid), 30);

    player->Release();
    EXPECT_EQ(vidshow::PaneOf(&window), nullptr);
}

TEST(Vidshow, WindowGoneFirstLeavesThePlayerSafe) {
    auto* window = new QWidget;
    IVideoPlay* player = CreateVideoPlay();
    ASSERT_TRUE(player->Init(window, 160, 120, 0));
    // Takes the pane along as a child, and its destructor clears the slot's pane pointer. Show
    // then refuses a picture of the right length, and Release finds nothing left to delete.
    delete window;
    auto p = Flat(160, 120, 16, 128, 128);
    EXPECT_FALSE(player->Show(p.data(), static_cast<int>(p.size())));
    player->Release();
}

}  // namespace
