// The picture statics with real GIF and PNG files: frames, delays, disposals, broken files.
#include <QBuffer>
#include <QPainter>
#include <QTest>

#include "DialogFixture.h"
#include "controls/GifBlocks.h"
#include "qzui/controls/ImageStatic.h"
#include "qzui/controls/PictureKEx.h"
#include "testfiles/GifWriter.h"

namespace {

using testfiles::GifFrame;
using testfiles::GifWriter;

// Writes small GIF and PNG files, loads them into the two picture controls and compares frame
// data, display times and rendered pixels. Most GIF tests start from FourFrames(), whole, cut
// short or altered, while Claiming() makes small files that announce large screens. Animations are
// advanced by calling Step(), so no result depends on waiting for a timer. Frames name their
// colour by its index in the table below: 0 is white, 1 red, 2 green and 3 blue.
const std::vector<QColor> kColours{Qt::white, Qt::red, Qt::green, Qt::blue};

class PictureStatics : public SkinFixture {
protected:
    // Four frames with delays 0, 4, 5 and none; the second covers part of the screen with
    // disposal 2, the third disposal 3.
    GifWriter FourFrames() const {
        GifWriter w(8, 6, kColours, 2);
        w.Add(GifFrame::Filled(8, 6, 1, 0));
        // Green over x 1 to 4 and y 1 to 3 once placed at (1, 1). The tests rely on (2, 2) being
        // inside this part and (7, 5) outside it.
        GifFrame part = GifFrame::Filled(4, 3, 2, 4, 2);
        part.x = 1;
        part.y = 1;
        w.Add(part);
        w.Add(GifFrame::Filled(8, 6, 3, 5, 3));
        GifFrame bare = GifFrame::Filled(8, 6, 1);
        // Without a control block there is no delay at all, which the picture control reports as
        // -1, as distinct from a delay of 0.
        bare.hasControl = false;
        w.Add(bare);
        return w;
    }
    static QColor At(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }
};

TEST_F(PictureStatics, GifDelaysFollowTheirTableAndTheFramesCycle) {
    ASSERT_TRUE(FourFrames().Save(Path("four.gif")));
    QWidget parent;
    auto* pic = new CPictureKEx(&parent);
    ASSERT_TRUE(pic->Load(Path("four.gif")));
    EXPECT_TRUE(pic->IsGIF());
    EXPECT_TRUE(pic->IsAnimatedGIF());
    EXPECT_EQ(pic->GetFrameCount(), 4);
    EXPECT_EQ(pic->GetSize(), QSize(8, 6));
    EXPECT_EQ(pic->size(), QSize(8, 6));
    std::vector<int> delays, disposals;
    for (const auto& f : pic->Frames()) {
        delays.push_back(f.delay);
        disposals.push_back(f.disposal);
    }
    EXPECT_EQ(delays, (std::vector<int>{0, 4, 5, -1}));
    EXPECT_EQ(disposals, (std::vector<int>{0, 2, 3, 0}));
    EXPECT_EQ(pic->Frames()[1].offset, QPoint(1, 1));
    EXPECT_EQ(pic->Frames()[1].size, QSize(4, 3));

    struct Row {
        int delay, ms;
    };
    // Delays are in hundredths of a second. From 5 upwards they are multiplied by ten, as in 12 to
    // 120 ms; 4, 0 and the missing delay are shown for 100 ms.
    for (Row r : {Row{-1, 100}, Row{0, 100}, Row{4, 100}, Row{5, 50}, Row{12, 120}})
        EXPECT_EQ(CPictureKEx::FrameDelayMs(r.delay), r.ms) << r.delay;

    // Stepped by hand: each step draws a frame and says how long it stays.
    std::vector<int> periods;
    std::vector<QColor> centre, corner;
    // Five steps over four frames, so the last one shows the wrap back to the first frame and its
    // 100 ms.
    for (int i = 0; i < 5; ++i) {
        periods.push_back(pic->Step());
        centre.push_back(At(pic->Buffer(), 2, 2));
        corner.push_back(At(pic->Buffer(), 7, 5));
    }
    EXPECT_EQ(periods, (std::vector<int>{100, 100, 50, 100, 100}));
    EXPECT_EQ(centre, (std::vector<QColor>{Qt::red, Qt::green, Qt::blue, Qt::red, Qt::red}));
    // In the second step the corner is still red while the centre is green: the small frame is
    // drawn over the first and does not replace it.
    EXPECT_EQ(corner, (std::vector<QColor>{Qt::red, Qt::red, Qt::blue, Qt::red, Qt::red}));
    // The index names the frame to be drawn next: after five steps over four frames that is 1,
    // although frame 0 is on show.
    EXPECT_EQ(pic->CurrentFrame(), 1);

    // Draw starts the timer, Stop ends it.
    EXPECT_EQ(pic->Draw(), 0);
    // Draw() returns 0 for an animation as well as for an empty control, so only IsPlaying() tells
    // whether it runs.
    EXPECT_TRUE(pic->IsPlaying());
    pic->Stop();
    EXPECT_FALSE(pic->IsPlaying());
}

TEST_F(PictureStatics, AOneFrameGifAndAPngAreDrawnAtOnce) {
    GifWriter one(6, 4, kColours, 3);
    one.Add(GifFrame::Filled(6, 4, 2, 7));
    ASSERT_TRUE(one.Save(Path("one.gif")));
    QImage png(37, 21, QImage::Format_RGB32);
    png.fill(QColor(10, 20, 30));
    // The painter is a temporary that ends with the statement, so the image is no longer being
    // painted on when it is saved.
    QPainter(&png).fillRect(QRect(10, 10, 5, 5), Qt::red);
    ASSERT_TRUE(png.save(Path("p.png")));

    QWidget parent;
    auto* pic = new CPictureKEx(&parent);
    EXPECT_EQ(pic->Draw(), 0);  // nothing loaded
    pic->SetBkColor(QZ_RGB(1, 2, 3));
    EXPECT_EQ(pic->GetBkColor(), QZ_RGB(255, 255, 255));  // ignored before a load

    ASSERT_TRUE(pic->Load(Path("one.gif")));
    EXPECT_TRUE(pic->IsGIF());
    EXPECT_FALSE(pic->IsAnimatedGIF());
    // A single image is not kept as an animation, so the frame count is 0 and not 1.
    EXPECT_EQ(pic->GetFrameCount(), 0);
    EXPECT_EQ(pic->GetBkColor(), QZ_RGB(0, 0, 255));  // table entry 3
    EXPECT_EQ(pic->Draw(), 1);
    EXPECT_FALSE(pic->IsPlaying());
    EXPECT_EQ(At(pic->grab().toImage(), 3, 2), QColor(Qt::green));

    ASSERT_TRUE(pic->Load(Path("p.png")));
    EXPECT_FALSE(pic->IsGIF());
    EXPECT_EQ(pic->GetSize(), QSize(37, 21));
    EXPECT_EQ(pic->size(), QSize(37, 21));
    // The blue background of the GIF loaded before must not carry over to the PNG.
    EXPECT_EQ(pic->GetBkColor(), QZ_RGB(255, 255, 255));
    EXPECT_EQ(pic->Draw(), 1);
    EXPECT_EQ(At(pic->grab().toImage(), 30, 15), QColor(10, 20, 30));

    // The paint rectangle shows its part of the buffer at the top-left corner.
    const QRect part(8, 8, 10, 10);
    // Control pixel (4, 4) now shows buffer pixel (12, 12), inside the red square that covers 10
    // to 14; (0, 0) shows (8, 8), which is outside.
    pic->SetPaintRect(&part);
    QRect back;
    pic->GetPaintRect(&back);
    EXPECT_EQ(back, part);
    EXPECT_EQ(At(pic->grab().toImage(), 4, 4), QColor(Qt::red));
    EXPECT_EQ(At(pic->grab().toImage(), 0, 0), QColor(10, 20, 30));
    pic->SetBkColor(QZ_RGB(0, 255, 0));
    EXPECT_EQ(pic->GetBkColor(), QZ_RGB(0, 255, 0));
    // This pixel stands for (10, 10), a corner of the red square. It is green because setting the
    // background covers the picture.
    EXPECT_EQ(At(pic->grab().toImage(), 2, 2), QColor(Qt::green));
}

// A GIF whose small frames claim the given screen, or sit at the given place.
QByteArray Claiming(int width, int height, int frames, QPoint at = {}) {
    // The screen size is only a claim in the header; the frames stay 8 by 6, so the file is small
    // however much memory a decoder would need for it.
    GifWriter w(width, height, kColours);
    for (int i = 0; i < frames; ++i) {
        // The colour index runs 1, 2, 3 and starts over, so entry 0 is never used.
        GifFrame f = GifFrame::Filled(8, 6, uint8_t(1 + i % 3));
        f.x = at.x();
        f.y = at.y();
        w.Add(f);
    }
    return w.Bytes();
}

TEST_F(PictureStatics, BrokenFilesShowNothingAndDoNotCrash) {
    const QByteArray whole = FourFrames().Bytes();
    QWidget parent;
    auto* pic = new CPictureKEx(&parent);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool loads;
    };
    // The cuts follow the file layout: 13 bytes of header and screen data, then 12 bytes of colour
    // table, so 10 ends in the former and 16 in the latter. Size counts over all frames: 4096 x
    // 4096 x 5 is about 84 million pixels and is refused, while 2048 x 2048 x 3 is about 12.6
    // million and loads.
    const std::vector<Case> cases = {
        {"header only", whole.left(10), false},
        {"inside the colour table", whole.left(16), false},
        {"before the first image ends", whole.left(40), false},
        {"inside the last frame", whole.left(whole.size() - 20), true},
        {"not a picture", QByteArray("hello, world"), false},
        {"empty", QByteArray(), false},
        // Larger than a picture may be: refused before anything is decoded.
        {"huge logical screen", Claiming(30000, 30000, 1), false},
        {"wide screen, many frames", Claiming(23816, 1279, 15), false},
        {"too many pixels over all frames", Claiming(4096, 4096, 5), false},
        {"an image far outside the screen", Claiming(8, 6, 1, QPoint(60000, 60000)), false},
        {"a large screen of few frames", Claiming(2048, 2048, 3), true},
    };
    // One control serves all cases, so a failed load after a good one must also clear the earlier
    // picture, as with "not a picture".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pic->Load(c.bytes), c.loads);
        if (!c.loads) {
            EXPECT_EQ(pic->Draw(), 0);
            EXPECT_TRUE(pic->Buffer().isNull());
            EXPECT_EQ(pic->GetFrameCount(), 0);
        } else {
            EXPECT_LE(pic->GetFrameCount(), 4);
            EXPECT_FALSE(pic->Buffer().isNull());
            // Eight steps go past the end of at most four frames at least twice.
            for (int i = 0; i < 8; ++i) pic->Step();
        }
        // Painting is tried in both outcomes, also with no buffer to draw from.
        pic->grab();
    }
    EXPECT_FALSE(pic->Load(Path("missing.gif")));
}

TEST_F(PictureStatics, TheBlockWalkStaysInsideTheData) {
    // A background index beyond a two-entry table, then every prefix of a good file.
    QByteArray bytes = FourFrames().Bytes();
    bytes[10] = char(0x80);  // two entries (6 bytes)...
    bytes[11] = char(5);     // ...and index 5
    // The table held four entries of three bytes from offset 13. Taking out the last two keeps the
    // blocks directly behind the shortened table, where the walk expects them.
    bytes.remove(13 + 6, 6);
    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    const qzui::detail::GifInfo info = qzui::detail::WalkGif(b);
    EXPECT_TRUE(info.isGif);
    // The bad index costs only the background colour; the walk goes on and finds all four images.
    EXPECT_FALSE(info.hasBkColour);
    EXPECT_EQ(info.images.size(), 4u);

    const QByteArray good = FourFrames().Bytes();
    size_t last = 0;
    // Includes the empty and the complete file. A longer prefix may never yield fewer images than
    // a shorter one.
    for (qsizetype n = 0; n <= good.size(); ++n) {
        QByteArray part = good.left(n);
        QBuffer in(&part);
        in.open(QIODevice::ReadOnly);
        const size_t count = qzui::detail::WalkGif(in).images.size();
        EXPECT_GE(count, last);
        last = count;
    }
    EXPECT_EQ(last, 4u);
}

TEST_F(PictureStatics, ImageStaticScalesPlaysAndPauses) {
    ASSERT_TRUE(FourFrames().Save(Path("four.gif")));
    QImage png(4, 4, QImage::Format_RGB32);
    png.fill(QColor(200, 100, 0));
    ASSERT_TRUE(png.save(Path("p.png")));

    CImageStatic st;
    st.resize(40, 30);
    EXPECT_EQ(At(st.grab().toImage(), 20, 15), QColor(Qt::white));  // nothing loaded
    ASSERT_TRUE(st.Load(Path("p.png")));
    EXPECT_FALSE(st.IsRunning());
    EXPECT_EQ(At(st.grab().toImage(), 35, 25), QColor(200, 100, 0));  // scaled over the control
    // An empty path leaves the old picture in place, unlike the broken file further down, which
    // drops it.
    EXPECT_FALSE(st.Load(QString()));
    EXPECT_TRUE(st.IsLoaded());  // the previous picture kept
    EXPECT_EQ(At(st.grab().toImage(), 35, 25), QColor(200, 100, 0));

    ASSERT_TRUE(st.Load(Path("four.gif")));
    EXPECT_EQ(st.FrameCount(), 4);
    EXPECT_TRUE(st.IsRunning());
    // The delay of 4 is taken as 40 ms here, where CPictureKEx would use 100.
    EXPECT_EQ(st.Delays(), (std::vector<int>{100, 40, 50, 100}));  // none given: 100 ms
    EXPECT_EQ(st.ShownFrame(), 0);
    std::vector<int> shown;
    for (int i = 0; i < 5; ++i) {
        st.Step();
        shown.push_back(st.ShownFrame());
    }
    // Loading already shows frame 0, so the first step leads to frame 1 and the fourth wraps
    // around.
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 0, 1}));
    // The 8 by 6 picture is stretched five times, so (10, 10) is picture pixel (2, 2), inside the
    // green part of frame 1.
    EXPECT_EQ(At(st.grab().toImage(), 10, 10), QColor(Qt::green));

    st.SetPause(true);
    EXPECT_FALSE(st.IsRunning());
    st.SetPause(false);
    EXPECT_TRUE(st.IsRunning());

    // A valid signature followed by a single byte, so the file ends inside the screen size.
    Write("broken.gif", "GIF89a\x08");
    EXPECT_FALSE(st.Load(Path("broken.gif")));
    EXPECT_FALSE(st.IsLoaded());
    EXPECT_FALSE(st.IsRunning());
    EXPECT_EQ(At(st.grab().toImage(), 20, 15), QColor(Qt::white));
}

}  // namespace
