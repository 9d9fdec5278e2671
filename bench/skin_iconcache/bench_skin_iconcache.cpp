// File-type icons for a list of 10,000 file names of 50 extensions: the extension cache
// (a fresh cache each run, so its 50 look-ups count) against asking the platform's file
// icon provider for every name.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>

#include "BenchRatio.h"
#include "skin/ShellImageList.h"

namespace {

// The list is built once, on the first call. The table has 50 entries and i % 50 must match that
// size; each extension comes up 200 times, and i = 57 gives /data/docs/file57.pdf.
const QStringList& Names() {
    static const QStringList names = [] {
        static const char* const exts[] = {
            "txt", "doc",  "docx", "xls", "xlsx", "ppt", "pptx", "pdf", "png",  "jpg",  "jpeg", "gif", "bmp",
            "tif", "svg",  "mp3",  "wav", "ogg",  "mp4", "avi",  "mkv", "mov",  "zip",  "rar",  "7z",  "tar",
            "gz",  "bz2",  "xz",   "c",   "cpp",  "h",   "hpp",  "py",  "js",   "html", "css",  "xml", "json",
            "csv", "md",   "rtf",  "odt", "ods",  "odp", "epub", "iso", "exe",  "sh",   "ini"};
        QStringList out;
        for (int i = 0; i < 10000; ++i) out << QStringLiteral("/data/docs/file%1.%2").arg(i).arg(exts[i % 50]);
        return out;
    }();
    return names;
}

void BM_ExtensionCache(benchmark::State& state) {
    const QStringList& names = Names();
    for (auto _ : state) {
        CShellImageList cache(true, true);
        int sum = 0;
        // Starting at the last dot keeps the dot in the key, as in ".pdf". The results are summed
        // so that the calls cannot be optimised away.
        for (const QString& name : names) sum += cache.GetImageForExtension(name.mid(name.lastIndexOf(u'.')), true);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_ExtensionCache)->Unit(benchmark::kMillisecond);

void BM_ProviderPerName(benchmark::State& state) {
    const QStringList& names = Names();
    // One provider serves all iterations, unlike the cache above, so anything it remembers carries
    // over from one round to the next.
    const QFileIconProvider provider;
    for (auto _ : state) {
        qint64 sum = 0;
        // Only the icon's cache key is read; no pixmap is asked for.
        for (const QString& name : names) sum += provider.icon(QFileInfo(name)).cacheKey();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_ProviderPerName)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must run before the QApplication is built, which is when Qt picks its platform plug-in. A
    // platform already chosen in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The two names must match the registered benchmarks, or the ratio has nothing to divide.
    return qzbench::RunWithRatios(argc, argv,
                                  {{"icon cache / provider per name", "BM_ExtensionCache", {"BM_ProviderPerName"}, "",
                                    "< 1"}});
}
