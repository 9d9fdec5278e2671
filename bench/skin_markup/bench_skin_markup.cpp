// The markup tokenizer and writer over 1 MB of chat text against one QString::indexOf pass
// over the same text; reading 1,000 lines with faces into the editor against setPlainText
// of the same lines, in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FacesFolder.h"
#include "qzui/QZSkin.h"
#include "skin/RichEditCtrlEx.h"
#include "WidgetBench.h"

namespace {

QString ChatText(qsizetype bytes) {
    const QString line = QStringLiteral("今天的会议改到下午三点 /:^_^ see /:<bo>pic/a.jpg</bo> ok /:Q/:815 and a/b//: done\r\n");
    QString text;
    text.reserve(bytes / 2 + line.size());
    while (text.size() * 2 < bytes) text += line;
    return text;
}

void BM_TokenizeSerialize(benchmark::State& state) {
    const QString text = ChatText(1 << 20);
    for (auto _ : state) {
        const QString back = CMsgMarkup::Serialize(CMsgMarkup::Tokenize(text));
        benchmark::DoNotOptimize(back.size());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_TokenizeSerialize)->Unit(benchmark::kMillisecond);

// Baseline: find every "/" once.
void BM_IndexOfBaseline(benchmark::State& state) {
    const QString text = ChatText(1 << 20);
    for (auto _ : state) {
        qsizetype n = 0;
        for (qsizetype i = text.indexOf(u'/'); i >= 0; i = text.indexOf(u'/', i + 1)) ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_IndexOfBaseline)->Unit(benchmark::kMillisecond);


QString Lines(bool faces) {
    QString text;
    for (int i = 0; i < 1000; ++i) {
        text += QStringLiteral("第%1行 message text ").arg(i);
        if (faces) text += CMsgMarkup::FaceToken(i % CMsgMarkup::kFaceCount) + CMsgMarkup::FaceToken((i * 7) % 82);
        text += QStringLiteral("\r\n");
    }
    return text;
}

void BM_EditorLinesWithFaces(benchmark::State& state) {
    static Faces faces;
    const QString text = Lines(true);
    for (auto _ : state) {
        CRichEditCtrlEx edit;
        edit.InsertText(text, true);
        benchmark::DoNotOptimize(edit.GetTextLength());
    }
}
BENCHMARK(BM_EditorLinesWithFaces)->Unit(benchmark::kMillisecond);

// Baseline: the same lines, faces left out, as plain text.
void BM_SetPlainTextBaseline(benchmark::State& state) {
    const QString text = Lines(false);
    for (auto _ : state) {
        CRichEditCtrlEx edit;
        edit.setPlainText(text);
        benchmark::DoNotOptimize(edit.GetTextLength());
    }
}
BENCHMARK(BM_SetPlainTextBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return qzbench::RunWidgetBenchmarks(argc, argv); }
