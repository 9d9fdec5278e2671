// Process start to the sign-in dialog shown (build/bin/qz with QZ_QUIT_WHEN_SHOWN and the IM
// module it ships with, which shows that dialog) against a bare Qt program showing one dialog, and the resident memory of the signed-in main window
// (test IM module) beside the bare program's. Each run is a fresh process.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include "BenchRatio.h"
#include "secretsvc/SecretService.h"

namespace {

// Runs a program to its end with its folders in `dir`; its wall time in seconds and the
// number after "rss_kb". With `expect`, the run counts only when the program printed it (the
// dialog shown is the one meant, not a message box).
// `modules` is the folder of the modules the program loads (empty: its own, beside it).
bool RunOnce(const QTemporaryDir& dir, const QString& program, const QStringList& args, double* seconds,
             double* rssKb, const QByteArray& expect, const QString& modules) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("QZ_MODULE_DIR", modules);
    e.insert("QZ_QUIT_WHEN_SHOWN", "1");
    e.insert("HOME", dir.path());
    e.insert("XDG_RUNTIME_DIR", dir.path());
    e.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    e.insert("XDG_DATA_HOME", dir.path() + "/data");
    e.insert("QZ_COMMON_DOCS", dir.path() + "/docs");
    // The user data in `dir` too, never in the program folder.
    QDir().mkpath(dir.path() + "/docs/QZ Files");
    QFile com(dir.path() + "/docs/QZ Files/ComConfig.ini");
    if (!com.open(QIODevice::WriteOnly) || com.write("[Config]\nUserPath=" + dir.path().toUtf8() + "/user\n") < 0)
        return false;
    com.close();
    p.setProcessEnvironment(e);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(60000)) return false;
    *seconds = double(t.nsecsElapsed()) / 1e9;
    const QByteArray out = p.readAllStandardOutput();
    const int at = out.indexOf("rss_kb ");
    *rssKb = at < 0 ? 0 : out.mid(at + 7).trimmed().toDouble();
    return p.exitCode() == 0 && (expect.isEmpty() || out.contains(expect));
}

// The first start of a user (template databases copied, folders made) is run once untimed;
// the runs measured start as on any later day.
void Run(benchmark::State& state, const QString& program, const QStringList& args, const QByteArray& expect = {},
         const QString& modules = QStringLiteral(QZ_FAKE_MODULE_DIR)) {
    QTemporaryDir dir;
    double rss = 0, wall = 0, s = 0, kb = 0;
    if (!RunOnce(dir, program, args, &s, &kb, expect, modules)) {
        state.SkipWithError("the program failed");
        return;
    }
    for (auto _ : state) {
        if (!RunOnce(dir, program, args, &s, &kb, expect, modules)) {
            state.SkipWithError("the program failed");
            return;
        }
        state.SetIterationTime(s);
        wall += s * 1000;
        rss = kb;
    }
    state.counters["rss_kb"] = rss;
    state.counters["wall_ms"] = wall / double(state.iterations());
}

void BM_BareDialogShown(benchmark::State& state) { Run(state, QZ_BARE, {}); }
void BM_QzSignInDialogShown(benchmark::State& state) { Run(state, QZ_PROGRAM, {}, "shown CDlgLogon", QString()); }
void BM_QzSignedInMemory(benchmark::State& state) { Run(state, QZ_SIGNEDIN, {QZ_BIN}); }
BENCHMARK(BM_BareDialogShown)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QzSignInDialogShown)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QzSignedInMemory)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The program keeps its local data's key in the desktop's secret store: a private one,
    // whose bus the programs started inherit.
    if (!qztest::SecretService::Start()) {
        std::fprintf(stderr, "no secret service\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    return qzbench::RunWithRatios(
        argc, argv,
        {{"qz start to sign-in dialog / bare Qt dialog (wall)", "BM_QzSignInDialogShown/iterations:5/manual_time",
          {"BM_BareDialogShown/iterations:5/manual_time"}, "wall_ms", "a few times"},
         {"qz signed-in resident memory / bare Qt dialog", "BM_QzSignedInMemory/iterations:3/manual_time",
          {"BM_BareDialogShown/iterations:5/manual_time"}, "rss_kb", "a few times"}});
}
