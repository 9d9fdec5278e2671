// An HTML view made at its first navigation, with its script bridge, against a bare
// browser view loading the same page in the same run: the time until the page has painted
// its first frame, and the resident memory of the program and its browser processes with
// one such view open. Before the first view no browser process may exist.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "BenchRatio.h"
#include "qzui/JSInteractiveHtmlView.h"

namespace {

// The page tells it has painted by its title, two frames after its script ran.
const char* const kPage =
    "<html><body><h1>Page</h1><p>Some text of the page.</p><script>"
    "requestAnimationFrame(function(){ requestAnimationFrame(function(){ document.title = 'painted'; }); });"
    "</script></body></html>";

bool WaitPainted(QWebEnginePage* page) {
    QElapsedTimer clock;
    clock.start();
    while (page->title() != QLatin1String("painted")) {
        if (clock.elapsed() > 20000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Resident memory in KiB of one process.
long RssKb(const QString& pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// This process and every descendant: (resident KiB, number of descendants).
std::pair<long, int> Tree() {
    const QString self = QString::number(QCoreApplication::applicationPid());
    QStringList family{self};
    bool grew = true;
    QMap<QString, QString> parents;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool num = false;
        pid.toInt(&num);
        if (!num) continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray stat = f.readAll();
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0) continue;
        parents[pid] = QString::fromLatin1(stat.mid(close + 2).split(' ').value(1));
    }
    while (grew) {
        grew = false;
        for (auto it = parents.cbegin(); it != parents.cend(); ++it)
            if (!family.contains(it.key()) && family.contains(it.value())) {
                family << it.key();
                grew = true;
            }
    }
    long kb = 0;
    for (const QString& pid : family) kb += RssKb(pid);
    return {kb, int(family.size()) - 1};
}

void Run(benchmark::State& state, const std::function<std::unique_ptr<QWidget>(QWebEnginePage**)>& make) {
    long rss = 0;
    double ms = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QWebEnginePage* page = nullptr;
        std::unique_ptr<QWidget> w = make(&page);
        if (!page || !WaitPainted(page)) {
            state.SkipWithError("the page did not paint");
            return;
        }
        ms += double(clock.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        rss = Tree().first;
        state.ResumeTiming();
    }
    state.counters["rss_kb"] = double(rss);
    state.counters["paint_ms"] = ms / double(state.iterations());
}

void BM_FirstPaint_BareView(benchmark::State& state) {
    Run(state, [](QWebEnginePage** page) {
        auto view = std::make_unique<QWebEngineView>();
        view->resize(400, 300);
        view->show();
        view->setHtml(QString::fromLatin1(kPage));
        *page = view->page();
        return view;
    });
}
BENCHMARK(BM_FirstPaint_BareView)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

void BM_FirstPaint_HtmlView(benchmark::State& state) {
    Run(state, [](QWebEnginePage** page) {
        auto view = std::make_unique<qzui::CJSInteractiveHtmlView>();
        view->resize(400, 300);
        view->show();
        view->LoadFromString(QString::fromLatin1(kPage));
        *page = view->Browser() ? view->Browser()->page() : nullptr;
        return view;
    });
}
BENCHMARK(BM_FirstPaint_HtmlView)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qzui::PrepareWebEngine();
    QApplication app(argc, argv);
    {
        // An HTML view that has not navigated starts no browser.
        qzui::CJSInteractiveHtmlView idle;
        idle.resize(100, 100);
        idle.show();
        QCoreApplication::processEvents();
        const auto [kb, children] = Tree();
        std::printf("before the first navigation: %d browser processes, %ld KiB resident, browser view made: %s\n",
                    children, kb, idle.HasBrowser() ? "yes" : "no");
        if (children != 0 || idle.HasBrowser()) return 1;
    }
    {
        // The browser's start is paid once, before either side is measured.
        QWebEngineView warm;
        warm.show();
        warm.setHtml(QString::fromLatin1(kPage));
        if (!WaitPainted(warm.page())) return 1;
    }
    qzbench::RunWithRatios(argc, argv,
                           {{"first painted page, HTML view : bare view (time)", "BM_FirstPaint_HtmlView/iterations:8/real_time",
                             {"BM_FirstPaint_BareView/iterations:8/real_time"}, "paint_ms", "<= 1.2"},
                            {"resident memory, HTML view : bare view", "BM_FirstPaint_HtmlView/iterations:8/real_time",
                             {"BM_FirstPaint_BareView/iterations:8/real_time"}, "rss_kb", "<= 1.1"}});
    return 0;
}
