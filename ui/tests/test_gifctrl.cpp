// The picture static with a fixed period: its size, its frames and its stepping.
#include <QImageWriter>

#include "DialogFixture.h"
#include "qzui/controls/GifCtrl.h"
#include "testfiles/GifWriter.h"

namespace {

// The empty subclass gives the suite its name; m_root and the skin come from the base fixture.
class GifCtrl : public SkinFixture {};

TEST_F(GifCtrl, TheControlTakesThePictureSizePlusItsFrame) {
    const QString png = m_root + "/p.png";
    QImage img(32, 20, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(png));
    QWidget parent;
    CGifCtrl ctl(&parent);
    ctl.setFrameStyle(QFrame::Box | QFrame::Plain);
    ctl.setLineWidth(1);
    ctl.setGeometry(5, 7, 100, 100);
    EXPECT_TRUE(ctl.SetImg(png, 100, QZ_RGB(0, 0, 255)));
    // A frame of 1 pixel on each side gives 32 + 2 = 34 by 20 + 2 = 22. The position stays, while
    // the 100 x 100 set before is replaced.
    EXPECT_EQ(ctl.geometry(), QRect(5, 7, 34, 22));
    EXPECT_EQ(ctl.FrameCount(), 1);
    EXPECT_FALSE(ctl.IsRunning());  // one frame: nothing to step
    ctl.Step();
    EXPECT_EQ(ctl.CurrentFrame(), 0);
    const QImage shot = ctl.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(10, 10)), QColor(Qt::red));

    // A file that cannot be read keeps the size and reports failure.
    EXPECT_FALSE(ctl.SetImg(m_root + "/missing.gif", 100));
    EXPECT_EQ(ctl.geometry().size(), QSize(34, 22));
}

TEST_F(GifCtrl, TheFrameIndexCyclesThroughEveryFrame) {
    const QString gif = m_root + "/a.gif";
    testfiles::GifWriter w(8, 6, {Qt::white, Qt::red, Qt::green, Qt::blue});
    // Palette indexes 1 to 3 give red, green and blue frames. Index 0, white, is left out, so each
    // frame has a colour of its own that tells it from the others.
    for (uint8_t i = 1; i <= 3; ++i) w.Add(testfiles::GifFrame::Filled(8, 6, i));
    ASSERT_TRUE(w.Save(gif));
    CGifCtrl ctl;
    ASSERT_TRUE(ctl.SetImg(gif, 80));
    EXPECT_EQ(ctl.FrameCount(), 3);
    EXPECT_EQ(ctl.Period(), 80u);
    EXPECT_TRUE(ctl.IsRunning());
    std::vector<int> seen{ctl.CurrentFrame()};
    // The colour is grabbed along with the index, so the test proves that the picture on screen
    // changes and not just the counter.
    std::vector<QColor> colours{QColor(ctl.grab().toImage().pixel(3, 3))};
    for (int i = 0; i < 4; ++i) {
        ctl.Step();
        seen.push_back(ctl.CurrentFrame());
        colours.push_back(QColor(ctl.grab().toImage().pixel(3, 3)));
    }
    // Four steps over three frames: after index 2 the next step wraps to 0.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0, 1}));
    EXPECT_EQ(colours, (std::vector<QColor>{Qt::red, Qt::green, Qt::blue, Qt::red, Qt::green}));
    ctl.KillThread();
    EXPECT_FALSE(ctl.IsRunning());
    // Starting again after KillThread has no effect, although the picture still has three frames.
    ctl.StartGif();
    EXPECT_FALSE(ctl.IsRunning());  // stopped for good
}

}  // namespace
