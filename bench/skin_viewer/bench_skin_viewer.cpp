// The message viewer: 1,000 remote messages with faces against QTextEdit::append of the same
// text; 100 animated faces playing for a second against 100 still pictures shown as long,
// in the same run (CPU time).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "FacesFolder.h"
#include "qzui/QZSkin.h"
#include "skin/MsgRichEditView.h"
#include "WidgetBench.h"

namespace {


// The remainder keeps both face numbers below CMsgMarkup::kFaceCount. Both benchmarks build the
// message inside their timed loops, so its cost falls on each side alike.
QString Message(int i) {
    return QStringLiteral("第%1条 message text ").arg(i) + CMsgMarkup::FaceToken(i % CMsgMarkup::kFaceCount) +
           QStringLiteral(" and more ") + CMsgMarkup::FaceToken((i * 7) % CMsgMarkup::kFaceCount);
}

void BM_AppendRemoteMsgWithFaces(benchmark::State& state) {
    // Set up on the first call, before the timed loop, and kept until the program ends.
    static Faces faces;
    for (auto _ : state) {
        // Making, sizing and destroying the viewer is part of each iteration; the baseline does
        // the same with its QTextEdit.
        CMsgRichEditView view;
        view.resize(460, 400);
        for (int i = 0; i < 1000; ++i)
            view.AppendRemoteMsg(QStringLiteral("张三 10:00:00"), Message(i), QStringLiteral("宋体"), 10, 0, 0);
        benchmark::DoNotOptimize(view.GetTextLength());
    }
}
BENCHMARK(BM_AppendRemoteMsgWithFaces)->Unit(benchmark::kMillisecond);

// Baseline: the header and the same text appended as they stand.
void BM_QTextEditAppendBaseline(benchmark::State& state) {
    for (auto _ : state) {
        QTextEdit edit;
        edit.resize(460, 400);
        // Two appends per message, one for the header and one for the body, so 2,000 paragraphs
        // are added.
        for (int i = 0; i < 1000; ++i) {
            edit.append(QStringLiteral("张三 10:00:00"));
            edit.append(Message(i));
        }
        benchmark::DoNotOptimize(edit.document()->characterCount());
    }
}
BENCHMARK(BM_QTextEditAppendBaseline)->Unit(benchmark::kMillisecond);

// Runs a real event loop, so timers fire and the shown view can repaint during the second. The
// timer is armed before exec() and ends that loop only.
void ShowForASecond(CMsgRichEditView& view) {
    view.show();
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    view.hide();
}

// The run lasts about a second by the clock whatever the faces cost, so only the CPU time tells it
// apart from the baseline.
void BM_HundredAnimatedFacesForASecond(benchmark::State& state) {
    static Faces faces;
    for (auto _ : state) {
        CMsgRichEditView view;
        view.resize(460, 400);
        QString text;
        // The remainder starts again at face 0 if there are fewer than 100 faces.
        for (int i = 0; i < 100; ++i) text += CMsgMarkup::FaceToken(i % CMsgMarkup::kFaceCount);
        view.AppendRemoteMsg(QStringLiteral("张三"), text, QStringLiteral("宋体"), 10, 0, 0);
        ShowForASecond(view);
    }
}
BENCHMARK(BM_HundredAnimatedFacesForASecond)->Unit(benchmark::kMillisecond)->Iterations(1);

// Baseline: 100 still pictures of the faces' size shown as long.
void BM_HundredStillPicturesBaseline(benchmark::State& state) {
    for (auto _ : state) {
        CMsgRichEditView view;
        view.resize(460, 400);
        QImage still(24, 24, QImage::Format_ARGB32);
        still.fill(QColor(0xF5, 0xC0, 0x20));
        QList<QImage> bitmaps;
        QString text;
        // One picture and one opening marker are added per step, so the list and the text stay in
        // line. The QImage copies share a single pixel buffer.
        for (int i = 0; i < 100; ++i) {
            bitmaps << still;
            text += CMsgMarkup::kBmpOpen.toString();
        }
        view.AppendRemoteMsg(QStringLiteral("张三"), text, bitmaps, QStringLiteral("宋体"), 10, 0, 0);
        ShowForASecond(view);
    }
}
BENCHMARK(BM_HundredStillPicturesBaseline)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return qzbench::RunWidgetBenchmarks(argc, argv); }
