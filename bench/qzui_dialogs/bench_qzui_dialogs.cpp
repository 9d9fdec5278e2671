// Paint passes of a skin-built dialog with about 50 skin controls (buttons, two-state
// buttons, links, PNG buttons, pictures, bitmaps and the system buttons), against painting
// the same rectangles with plain QPainter calls in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "BenchTemp.h"
#include "qzbase/QZPath.h"
#include "qzui/QZDlgModel.h"
#include "qzui/QZSkin.h"

namespace {

using qz::UI::Dialogs::CQZDlgModel;

// Times painting a dialog built from a skin against filling the same rectangles with QPainter.
// Fixture writes a small skin into a temporary folder, notes a rectangle for each control it
// describes and loads the skin; Shared does this once for both benchmarks. The size here must
// agree with SizeInfo in dialogs.xml, since edges given there as negative numbers are worked out
// from it for the baseline.
constexpr int kWidth = 800, kHeight = 600;

struct Fixture {
    QTemporaryDir root;
    std::vector<QRect> rects;  // every control's rectangle, for the baseline

    void Write(const QString& rel, const QString& text) {
        const QString path = root.path() + u'/' + rel;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.toUtf8());
    }
    // QImage::save picks the file format from the suffix in rel, so the same call writes both .bmp
    // and .png.
    void Picture(const QString& rel, QColor colour, int w, int h) {
        const QString path = root.path() + u'/' + rel;
        QDir().mkpath(QFileInfo(path).path());
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(colour);
        image.save(path);
    }
    // Starts with a space so that it can follow another attribute directly. Rect(20, 50, 120, 74)
    // gives left="20" top="50" right="120" bottom="74".
    static QString Rect(int l, int t, int r, int b) {
        return QString(" left=\"%1\" top=\"%2\" right=\"%3\" bottom=\"%4\"").arg(l).arg(t).arg(r).arg(b);
    }

    // The skin's files must be complete before LoadSkin at the end reads them. Every rectangle
    // added to rects has to mirror the XML beside it, or the baseline paints something else.
    Fixture() {
        Picture("Res/b/btn.bmp", QColor(0xC0, 0xC0, 0xC0), 16, 16);
        Picture("Res/b/png.png", QColor(40, 120, 200), 60, 24);
        Picture("Res/b/pic.png", QColor(200, 120, 40), 32, 32);
        for (const char* b : {"min", "max", "restore", "close"}) Picture(QString("Res/sys/%1.png").arg(b), Qt::gray, 30, 20);
        Write("Res/resconf/resconf.xml",
              "<allskin><SkinType><GlobalInfo GlobalInfoPath=\"\\Res\\resconf\\global.xml\"/>"
              "<SourceType SourceTypeID=\"1\" sSkinPath=\"\\Res\\resconf\\dialogs.xml\"/></SkinType></allskin>");
        QString sys;
        // Offsets from the right edge; max and restore share one place.
        const struct {
            const char* name;
            int l;
        } buttons[] = {{"min", -91}, {"max", -61}, {"restore", -61}, {"close", -31}};
        for (const auto& b : buttons)
            sys += QString("<SysbtnInfo SourceName=\"sys.btn.%1\"%2 NormalPath=\"\\Res\\sys\\%1.png\" IsShow=\"1\"/>")
                       .arg(b.name, Rect(b.l, 1, b.l + 30, 21));
        Write("Res/resconf/global.xml", "<GlobalSkinInfo><DialogModel>" + sys +
                                            "<TitleInfo SourceName=\"sys.title.bk\" sPath=\"\" height=\"30\"/>"
                                            "</DialogModel></GlobalSkinInfo>");
        Write("skin/conf.xml", "<allSkin><SkinNode skinid=\"0\" name=\"s\" PathInfo=\"\\skin\\s\"/></allSkin>");
        Write("skin/s/colorinfo.xml",
              "<GlobalSkinInfo><Colors><color name=\"qz.maindlg.bk\" value=\"F5F7FA\"/>"
              "<color name=\"qz.frame.board\" value=\"1F5FBF\"/></Colors></GlobalSkinInfo>");

        QString controls;
        // Runs on through the loops: buttons get 1 to 20, PNG buttons 21 to 30, links 31 to 40 and
        // pictures 41 to 43. The bitmaps share the pictures' loop and add 100, giving 141 to 143,
        // so no id occurs twice.
        int id = 1;
        for (int i = 0; i < 20; ++i, ++id) {  // buttons in two columns
            // i % 2 picks the column and i / 2 the row: button 5 lies at left 20 + 120 = 140 and
            // top 50 + 2 * 30 = 110.
            const int l = 20 + (i % 2) * 120, t = 50 + (i / 2) * 30;
            controls += QString("<OwnBtnInfo SourceID=\"%1\"%2 TextInfo=\"button\" NormalPath=\"\\Res\\b\\btn.bmp\"/>")
                            .arg(id)
                            .arg(Rect(l, t, l + 100, t + 24));
            rects.emplace_back(l, t, 100, 24);
        }
        for (int i = 0; i < 10; ++i, ++id) {  // PNG buttons along the right edge
            const int t = 50 + i * 30;
            controls += QString("<PngBtnInfo SourceID=\"%1\"%2 NormalPath=\"\\Res\\b\\png.png\" stext=\"png\"/>")
                            .arg(id)
                            .arg(Rect(-80, t, -20, t + 24));
            // The XML counts from the right edge, the baseline from the left: -80 becomes 800 - 80
            // = 720, and -80 to -20 is the width of 60.
            rects.emplace_back(kWidth - 80, t, 60, 24);
        }
        for (int i = 0; i < 10; ++i, ++id) {  // links
            const int t = 50 + i * 30;
            controls += QString("<HyperLinkInfo SourceID=\"%1\" left=\"300\" top=\"%2\" bHasLink=\"1\" TextInfo=\"a link\"/>")
                            .arg(id)
                            .arg(t);
            // The link's XML gives only its left and top, so 50 by 20 is an assumed size for the
            // baseline.
            rects.emplace_back(300, t, 50, 20);
        }
        for (int i = 0; i < 3; ++i, ++id) {  // pictures and bitmaps along the bottom
            const int l = 20 + i * 40;
            controls += QString("<OwnPngInfo SourceID=\"%1\"%2 NormalPath=\"\\Res\\b\\pic.png\" bIsShow=\"1\"/>")
                            .arg(id)
                            .arg(Rect(l, -60, l + 32, -28));
            controls += QString("<OwnBmpInfo SourceID=\"%1\"%2 NormalPath=\"\\Res\\b\\btn.bmp\"/>")
                            .arg(id + 100)
                            .arg(Rect(l + 200, -60, l + 216, -44));
            // A top of -60 is 600 - 60 = 540 from above; the picture is 32 high because its bottom
            // is at -28.
            rects.emplace_back(l, kHeight - 60, 32, 32);
            rects.emplace_back(l + 200, kHeight - 60, 16, 16);
        }
        for (int i = 0; i < 4; ++i) rects.emplace_back(kWidth - 91 + i * 30, 1, 30, 20);
        // SourceTypeID 1 is the number under which resconf.xml names this file, so the two must
        // change together.
        Write("Res/resconf/dialogs.xml",
              "<allskin><SkinType><SourceType SourceTypeID=\"1\">"
              "<SizeInfo NormalWidth=\"800\" NormalHeight=\"600\" CaptureHeight=\"30\"/>" +
                  controls + "</SourceType></SkinType></allskin>");

        CQZSkin* skin = CQZSkin::GetInstance();
        // The path has to be set before LoadSkin, which finds the files written above through it.
        skin->m_strAppPath = root.path();
        skin->LoadSkin();
    }
};

// The first call writes the files and loads the skin, so both benchmarks call it before their
// timed loop.
Fixture& Shared() {
    static Fixture* fixture = [] {
        auto* f = new Fixture;
        qzbench::TempFolders::RemoveAtExit(f->root.path().toStdString());  // the fixture is never destroyed
        return f;
    }();
    return *fixture;
}

void BM_DialogModelPaint(benchmark::State& state) {
    // Called for its effect: the skin must be loaded before the dialog below is built from it.
    Shared();
    CQZDlgModel dlg;
    dlg.SetDialogSourceID(1, 1);
    dlg.move(0, 0);
    dlg.show();
    // Handles the events that show() has queued, so that they do not fall into the first timed
    // pass.
    QCoreApplication::processEvents();
    QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        dlg.render(&target);  // the dialog and every control on it
        benchmark::DoNotOptimize(target.bits());
    }
    // Counts the widgets directly on the dialog, which tells how many controls a frame really
    // holds.
    state.counters["controls"] = double(dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size());
    // kIsRate divides the number of passes by the elapsed time, which gives frames per second.
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DialogModelPaint)->Unit(benchmark::kMicrosecond);

void BM_PlainRectanglesBaseline(benchmark::State& state) {
    const std::vector<QRect>& rects = Shared().rects;
    QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    const QImage picture(Shared().root.path() + "/Res/b/png.png");
    for (auto _ : state) {
        QPainter p(&target);
        // This background and the border colour below are the two values written to colorinfo.xml,
        // F5F7FA and 1F5FBF.
        p.fillRect(target.rect(), QColor(0xF5, 0xF7, 0xFA));
        // One 60 by 24 picture stands in for every control and is scaled where the rectangle
        // differs, as for the buttons of 100 by 24.
        for (const QRect& r : rects) p.drawImage(r, picture);
        p.setPen(QColor(0x1F, 0x5F, 0xBF));
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and
        // height; without the -1 the right and bottom lines would fall outside the image.
        p.drawRect(target.rect().adjusted(0, 0, -1, -1));
        p.end();
        benchmark::DoNotOptimize(target.bits());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainRectanglesBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this when the application object is created, so it must be set first. A platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir user;  // settings stay out of the program folder
    QZ_Base::SetUserFilesPath(user.path().toStdU16String());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Unloads the skin while the application object still exists, as app is destroyed only when
    // main returns.
    CQZSkin::UnLoadSkin();
    return 0;
}
