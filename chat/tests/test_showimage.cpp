// The picture viewer: sizes, fill and centring, zoom steps, label and its timer, the wheel
// rule, keys, closing and a picture that does not load.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "MsgViewSupport.h"
#include "PngButton.h"
#include "ShowImageDlg.h"

using namespace chattest;

namespace {

class ShowImage : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        CQZSkin::GetInstance()->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
    }
    // The dialogs are closed and the pending events run before the skin is unloaded. A dialog that
    // a test has already closed and destroyed reads as null here and is skipped.
    void TearDown() override {
        for (auto& d : dialogs)
            if (d) d->close();
        Drain();
        CQZSkin::UnLoadSkin();
    }
    // The screen size is passed in, so the fitted sizes don't depend on the display the test runs
    // on. It is set before the picture and before Create. The dialog is not deleted here: closing
    // destroys it.
    CShowImageDlg* Open(const QImage& image, QSize screen = QSize(1920, 1080)) {
        auto* d = new CShowImageDlg;
        d->SetScreenSize(screen);
        d->SetImage(image);
        d->Create();
        d->show();
        dialogs.push_back(d);
        return d;
    }
    static QImage Filled(int w, int h, QColor c = QColor(200, 40, 40)) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(c);
        return img;
    }
    std::vector<QPointer<CShowImageDlg>> dialogs;
};

}  // namespace

TEST_F(ShowImage, ASmallPictureSitsCentredOnTheFillOfA220Window) {
    CShowImageDlg* d = Open(Filled(100, 50));
    EXPECT_EQ(d->size(), QSize(220, 220));
    EXPECT_TRUE(d->HasFill());
    // The window adds 20 to each side of the picture, with a minimum of 220. The margin lies at
    // the right and the top, so the picture is centred in the remaining 200 by 200: x = (200 -
    // 100) / 2 = 50, y = 20 + (200 - 50) / 2 = 95.
    EXPECT_EQ(d->PictureRect(), QRect(50, 95, 100, 50));
    const QImage shot = d->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(10, 40)), QColor(192, 192, 255));
    EXPECT_EQ(QColor(shot.pixel(100, 120)), QColor(200, 40, 40));
    EXPECT_EQ(d->CloseButtonRect(), QRect(220 - 29, 4, 30, 30));
    EXPECT_FALSE(d->IsScaleShown());

    // A picture with its margins has no fill.
    CShowImageDlg* big = Open(Filled(300, 250));
    EXPECT_EQ(big->size(), QSize(320, 270));
    EXPECT_FALSE(big->HasFill());
    EXPECT_EQ(big->PictureRect(), QRect(0, 20, 300, 250));
}

TEST_F(ShowImage, LargePicturesAreFittedToTheScreen) {
    QImage wide(4000, 3000, QImage::Format_Grayscale8);
    wide.fill(90);
    CShowImageDlg* d = Open(wide);
    // The wide picture gets the screen width less 25, 1895, and its height follows: 1895 * 3000 /
    // 4000 = 1421. The tall one below gets the height 1080 - 25 = 1055 and the width 1055 / 3, cut
    // to 351.
    EXPECT_EQ(d->ShownSize(), QSize(1895, 1421));
    EXPECT_EQ(d->width(), 1915);
    QImage tall(1000, 3000, QImage::Format_Grayscale8);
    tall.fill(90);
    EXPECT_EQ(Open(tall)->ShownSize(), QSize(351, 1055));
}

TEST_F(ShowImage, ZoomStepsTheLabelAndItsTimer) {
    CShowImageDlg* d = Open(Filled(200, 150));
    d->ZoomIn();
    // A step is a fifth of the picture's own size, here 40 by 30, not of the size shown. The label
    // gives the area: 1.2 * 1.2 = 144%, then 1.4 * 1.4 = 196%.
    EXPECT_EQ(d->ShownSize(), QSize(240, 180));
    EXPECT_EQ(d->ScaleText(), QStringLiteral("144%"));
    EXPECT_TRUE(d->IsScaleShown());
    EXPECT_TRUE(d->LabelTimer().isActive());
    EXPECT_EQ(d->LabelTimer().interval(), 1200);
    d->ZoomIn();
    EXPECT_EQ(d->ShownSize(), QSize(280, 210));
    EXPECT_EQ(d->ScaleText(), QStringLiteral("196%"));
    // Calling the handler directly spares the wait of 1200 ms.
    d->OnTimer(CShowImageDlg::kLabelTimer);
    EXPECT_FALSE(d->IsScaleShown());
    EXPECT_FALSE(d->LabelTimer().isActive());

    // In until the area passes three times the picture's, then no more.
    for (int i = 0; i < 10; ++i) d->ZoomIn();
    // Three of the ten calls take effect: 320, 360, 400. At 360 by 270 the area is 3.24 times the
    // picture's and one more step is still taken; at four times it ends.
    EXPECT_EQ(d->ShownSize(), QSize(400, 300));
    // Out, snapping to the picture's own size, then down to a 100-pixel side.
    for (int i = 0; i < 3; ++i) d->ZoomOut();
    EXPECT_EQ(d->ShownSize(), QSize(280, 210));
    d->ZoomOut();
    d->ZoomOut();
    EXPECT_EQ(d->ShownSize(), QSize(200, 150));
    for (int i = 0; i < 10; ++i) d->ZoomOut();
    EXPECT_EQ(d->ShownSize(), QSize(120, 90));  // 90 is at most 100: no further
    EXPECT_EQ(d->size(), QSize(220, 220));

    CShowImageDlg* small = Open(Filled(150, 80));
    small->ZoomOut();
    // The 80-pixel side is already under 100, so the first step out is refused.
    EXPECT_EQ(small->ShownSize(), QSize(150, 80));
}

TEST_F(ShowImage, OneWheelStepInThreeIsIgnoredAndKeysZoom) {
    CShowImageDlg* d = Open(Filled(200, 100));
    // Two of three wheel steps count, so 200 grows by 2 * 40 to 280. The keys below move one full
    // step per press.
    for (int i = 0; i < 3; ++i) d->OnWheel(true);
    EXPECT_EQ(d->ShownSize(), QSize(280, 140));
    for (int i = 0; i < 3; ++i) d->OnWheel(false);
    EXPECT_EQ(d->ShownSize(), QSize(200, 100));
    QTest::keyClick(d, Qt::Key_Up);
    EXPECT_EQ(d->ShownSize(), QSize(240, 120));
    QTest::keyClick(d, Qt::Key_Down);
    EXPECT_EQ(d->ShownSize(), QSize(200, 100));
}

TEST_F(ShowImage, EscKeepsItAndADoubleClickCloses) {
    CShowImageDlg* d = Open(Filled(100, 50));
    QPointer<CShowImageDlg> alive(d);
    QTest::keyClick(d, Qt::Key_Escape);
    QTest::keyClick(d, Qt::Key_Return);
    // Running the pending events first makes sure that a close or deletion queued by the keys
    // would show.
    Drain();
    ASSERT_TRUE(alive);
    EXPECT_TRUE(d->isVisible());
    QTest::mouseDClick(d, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    Drain();
    // The pointer turns null only when the dialog is destroyed, so this checks more than hiding.
    EXPECT_FALSE(alive);
}

TEST_F(ShowImage, DraggingMovesTheWindow) {
    CShowImageDlg* d = Open(Filled(100, 50));
    d->move(300, 200);
    QTest::mousePress(d, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // A move has no button of its own; the held left button goes in the buttons argument. The
    // window follows the offset from the press, (30, 10).
    QMouseEvent move(QEvent::MouseMove, QPointF(130, 110), d->mapToGlobal(QPointF(130, 110)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(d, &move);
    EXPECT_EQ(d->pos(), QPoint(330, 210));
    QTest::mouseRelease(d, Qt::LeftButton, Qt::NoModifier, QPoint(130, 110));
}

TEST_F(ShowImage, ABrokenFileLeavesAnEmptyWindowThatDoesNotZoom) {
    QTemporaryDir dir;
    QFile f(dir.filePath("bad.jpg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no picture here");
    // Closing flushes the text to disk before the viewer reads the file.
    f.close();
    auto* d = new CShowImageDlg;
    dialogs.push_back(d);
    d->SetImagePath(f.fileName().toStdString());
    d->Create();
    d->show();
    EXPECT_EQ(d->size(), QSize(220, 220));
    d->ZoomIn();
    d->ZoomOut();
    // With no picture there is no size to step from, so both zooms leave it at zero and show no
    // label.
    EXPECT_EQ(d->ShownSize(), QSize(0, 0));
    EXPECT_FALSE(d->IsScaleShown());
    EXPECT_EQ(d->CloseButtonRect().size(), QSize(30, 30));
}
