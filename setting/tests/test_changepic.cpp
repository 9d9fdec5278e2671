// The face picture chooser: layout of a picture in the frame, the crop drags, OK writing the
// 129 × 129 JPEG into image_cache, and a capture through the screen-area capture.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTest>
#include <QTimer>

#include "SettingTestSupport.h"
#include "setting/DlgChangePic.h"
#include "snapsel/SnapSel.h"

namespace {

using namespace setting;
using settingtest::Pump;

const QRect kFrame(12, 36, 351, 294);

TEST(ChooserGeometry, PicturesInTheFrame) {
    struct Case {
        QSize size;
        QRect display;
        int side;
        QPoint cropAt;
    } cases[] = {
        // Shown at their own size, centred.
        {{100, 60}, QRect(12 + 125, 36 + 117, 100, 60), 56, {137 + 50 - 30 + 2, 153 + 2}},
        {{60, 100}, QRect(12 + 145, 36 + 97, 60, 100), 40, {157 + 10, 133 + 50 - 30 + 10}},
        {{200, 150}, QRect(12 + 75, 36 + 72, 200, 150), 129, {87 + 100 - 64, 108 + 75 - 64}},
        // Scaled: the short side shown 351 * 300 / 700 = 150 > 129 keeps the 129 square.
        {{700, 300}, QRect(12, 36 + (294 - 150) / 2, 351, 150), 129, {12 + (351 - 129) / 2, 108 + (150 - 129) / 2}},
        // Scaled with a short side of 351 * 100 / 1000 = 35: the square is that short.
        {{1000, 100}, QRect(12, 36 + (294 - 35) / 2, 351, 35), 35, {12 + (351 - 35) / 2, 165}},
        // Tall: height-limited, centred horizontally; 294 * 100 / 900 = 32.
        {{100, 900}, QRect(12 + (351 - 32) / 2, 36, 32, 294), 32, {171, 36 + (294 - 32) / 2}},
        // Nearly square but too large: height-limited, so both sides stay inside the frame.
        {{400, 390}, QRect(12 + (351 - 301) / 2, 36, 301, 294), 129, {37 + (301 - 129) / 2, 36 + (294 - 129) / 2}},
    };
    for (const Case& c : cases) {
        QRect display;
        tagSquare crop;
        LayoutPicture(c.size, kFrame, &display, &crop);
        EXPECT_EQ(display, c.display) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(crop.Width(), c.side) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(crop.Height(), c.side);
        EXPECT_EQ(QPoint(crop.l, crop.t), c.cropAt) << c.size.width() << "x" << c.size.height();
        EXPECT_TRUE(kFrame.contains(display));
    }
}

TEST(ChooserGeometry, CropSourceInPicturePixels) {
    const QRect display(10, 20, 100, 50);  // a 400 x 200 picture shown at a quarter
    EXPECT_EQ(CropSource({400, 200}, display, {10, 20, 60, 70}), QRect(0, 0, 200, 200));
    EXPECT_EQ(CropSource({400, 200}, display, {35, 30, 60, 55}), QRect(100, 40, 100, 100));
    EXPECT_EQ(CropSource({400, 200}, QRect(), {0, 0, 1, 1}), QRect());
}

// A drag from `from` to each point in turn, the square kept only when allowed.
tagSquare Drag(tagSquare crop, const QRect& display, QPoint from, std::initializer_list<QPoint> path, int* mode = nullptr) {
    tagCropDrag drag = BeginCropDrag(crop, from, display);
    if (mode) *mode = drag.mode;
    if (!drag.mode) return crop;
    for (const QPoint& p : path) {
        const tagSquare offered = DragCrop(drag, crop, p);
        if (CropAllowed(offered, display)) crop = offered;
    }
    return crop;
}

TEST(ChooserGeometry, CropDrags) {
    const QRect display(0, 0, 300, 200);
    const tagSquare start{100, 50, 160, 110};
    struct Case {
        const char* name;
        QPoint from;
        std::vector<QPoint> path;
        int mode;
        tagSquare result;
    } cases[] = {
        {"move", {130, 80}, {{140, 90}}, 9, {110, 60, 170, 120}},
        // The cursor is clamped: the square stops 2 pixels beyond the picture's edge.
        {"move far left", {130, 80}, {{-500, 80}}, 9, {-2, 50, 58, 110}},
        {"move far down", {130, 80}, {{130, 900}}, 9, {100, 142, 160, 202}},
        {"miss", {10, 10}, {{50, 50}}, 0, start},
        // Bottom-right corner (handle outside the square) dragged right: a bigger square
        // from the fixed top-left corner.
        {"corner grows", {163, 113}, {{180, 100}}, 2, {100, 50, 180, 130}},
        // Top-left corner dragged past the bottom-right one: flipped below and right of it.
        {"corner flips", {97, 47}, {{190, 60}}, 1, {160, 110, 190, 140}},
        // Top-right corner dragged left past the anchor: the square goes below-left.
        {"anti-diagonal flip", {163, 47}, {{80, 47}}, 3, {80, 110, 100, 130}},
        // Right side: half the cursor's distance from the side's start; the side moves by twice
        // that, top and bottom by it each.
        {"right side", {163, 80}, {{173, 80}}, 6, {100, 44, 172, 116}},
        {"odd step", {163, 80}, {{170, 80}}, 6, {100, 45, 170, 115}},
        // Left side pulled past the right one: flipped to its other side, same centre line.
        {"left side flips", {97, 80}, {{200, 80}}, 5, {160, 60, 200, 100}},
        // The cursor is clamped to the picture for a side drag.
        {"bottom side clamped", {130, 113}, {{130, 150}, {130, 400}}, 8, {55, 50, 205, 200}},
    };
    for (const Case& c : cases) {
        int mode = -1;
        tagCropDrag drag = BeginCropDrag(start, c.from, display);
        mode = drag.mode;
        tagSquare crop = start;
        for (const QPoint& p : c.path) {
            const tagSquare offered = DragCrop(drag, crop, p);
            if (drag.mode && CropAllowed(offered, display)) crop = offered;
        }
        EXPECT_EQ(mode, c.mode) << c.name;
        EXPECT_EQ(crop, c.result) << c.name << ": " << crop.l << "," << crop.t << "," << crop.r << "," << crop.b;
        EXPECT_EQ(crop.Width(), crop.Height()) << c.name;
    }
    // A square that would leave the picture by more than 2 pixels is refused; the last good one stays.
    int mode = 0;
    EXPECT_EQ(Drag({10, 50, 70, 110}, display, {40, 113}, {{40, 120}, {40, 200}}, &mode), (tagSquare{5, 50, 75, 120}));
    EXPECT_EQ(mode, 8);
    EXPECT_EQ(Drag({10, 50, 70, 110}, display, {40, 113}, {{40, 118}}), (tagSquare{6, 50, 74, 118}));
}

class Chooser : public settingtest::Folders {
protected:
    void SetUp() override {
        Folders::SetUp();
        m_dlg = std::make_unique<CDlgChangePic>(nullptr, m_account);
        m_dlg->Create();
    }
    void TearDown() override {
        m_dlg.reset();
        CDlgSnapSel::ReleaseInstance();
        Folders::TearDown();
    }
    QString Picture(const QString& name, int w, int h, const char* format) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        for (int x = 0; x < w / 2; ++x)
            for (int y = 0; y < h; ++y) image.setPixelColor(x, y, Qt::yellow);
        const QString path = m_account + name;
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    QStringList Cached() {
        return QDir(m_account + QStringLiteral("image_cache")).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    }
    std::unique_ptr<CDlgChangePic> m_dlg;
};

TEST_F(Chooser, FilesLoadByTheirExtension) {
    struct Case {
        const char* name;
        const char* format;
        bool loads;
    } cases[] = {{"a.jpg", "JPEG", true}, {"b.JPEG", "JPEG", true}, {"c.bmp", "BMP", true}, {"d.png", "PNG", true},
                 {"e.gif.png", "PNG", true}, {"f.tif", "PNG", false}, {"noext", "PNG", false}};
    for (const Case& c : cases)
        EXPECT_EQ(m_dlg->LoadPicture(Picture(QString::fromLatin1(c.name), 200, 150, c.format)), c.loads) << c.name;
    // A picture that did not load leaves the previous one and its square.
    const tagSquare crop = m_dlg->Crop();
    EXPECT_FALSE(m_dlg->LoadPicture(Picture(QStringLiteral("g.gif"), 60, 100, "PNG")));
    EXPECT_EQ(m_dlg->Crop(), crop);
    EXPECT_FALSE(m_dlg->LoadPicture(m_account + QStringLiteral("missing.png")));
}

TEST_F(Chooser, OkWritesA129SquareJpeg) {
    m_dlg->SetFileChooser([&](QWidget*, const QString&, const QString&) {
        return Picture(QStringLiteral("face.png"), 200, 150, "PNG");
    });
    m_dlg->OnSelect();
    ASSERT_TRUE(m_dlg->IsLoaded());
    m_dlg->OnOK();
    EXPECT_EQ(m_dlg->result(), IDOK);
    const QString out = m_dlg->PicturePath();
    EXPECT_TRUE(out.startsWith(m_account + QStringLiteral("image_cache/")));
    EXPECT_TRUE(out.endsWith(QStringLiteral(".jpg")));
    QImageReader reader(out);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage face = reader.read();
    ASSERT_FALSE(face.isNull());
    EXPECT_EQ(face.size(), QSize(129, 129));
    // The crop was centred on the yellow and green halves.
    EXPECT_GT(face.pixelColor(5, 64).red(), 200);
    EXPECT_LT(face.pixelColor(124, 64).red(), 60);

    // A second OK in the same second writes a second file.
    m_dlg->SetPicturePath(out);
    m_dlg->OnOK();
    EXPECT_NE(m_dlg->PicturePath(), out);
    EXPECT_EQ(Cached().size(), 2);
}

TEST_F(Chooser, OkWithoutAPictureReturnsNothing) {
    m_dlg->OnOK();
    EXPECT_EQ(m_dlg->result(), IDOK);
    EXPECT_TRUE(m_dlg->PicturePath().isEmpty());
    EXPECT_TRUE(Cached().isEmpty());
}

TEST_F(Chooser, AFailedWriteGivesNoNewFace) {
    ASSERT_TRUE(m_dlg->LoadPicture(Picture(QStringLiteral("face.png"), 200, 150, "PNG")));
    m_dlg->SetPicturePath(m_account + QStringLiteral("face.png"));
    // image_cache is a file: nothing can be written into it.
    settingtest::WriteFile(m_account + QStringLiteral("image_cache"), "not a folder");
    m_dlg->OnOK();
    EXPECT_EQ(m_dlg->result(), IDCANCEL);
    EXPECT_TRUE(m_dlg->PicturePath().isEmpty());
}

TEST_F(Chooser, ACaptureLandsInTheCacheFolder) {
    QImage screen(300, 200, QImage::Format_RGB32);
    screen.fill(Qt::magenta);
    CDlgSnapSel* snap = CDlgSnapSel::GetInstance();
    snap->SetScreenSource([screen] { return std::vector<CDlgSnapSel::Shot>{{QRect(0, 0, 300, 200), screen}}; });
    QObject::connect(snap, &CDlgSnapSel::CaptureStarted, snap, [snap] {
        QTimer::singleShot(0, snap, [snap] {
            QWidget* w = snap->Overlays().front();
            QTest::mousePress(w, Qt::LeftButton, {}, QPoint(20, 20));
            QTest::mouseMove(w, QPoint(180, 140));
            QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(180, 140));
        });
    }, Qt::SingleShotConnection);
    m_dlg->OnCapture();
    Pump();
    ASSERT_EQ(Cached().size(), 1);
    EXPECT_TRUE(m_dlg->PicturePath().startsWith(m_account + QStringLiteral("image_cache/")));
    EXPECT_TRUE(m_dlg->IsLoaded());
    EXPECT_EQ(m_dlg->Display().size(), QSize(160, 120));

    // A capture given up keeps the picture.
    const QString kept = m_dlg->PicturePath();
    QObject::connect(snap, &CDlgSnapSel::CaptureStarted, snap, [snap] {
        QTimer::singleShot(0, snap, [snap] { QTest::keyClick(snap->Overlays().front(), Qt::Key_Escape); });
    }, Qt::SingleShotConnection);
    m_dlg->OnCapture();
    Pump();
    EXPECT_EQ(m_dlg->PicturePath(), kept);
    EXPECT_EQ(Cached().size(), 1);
}

}  // namespace
