// Filling the search panel's hit list with 10,000 hits of real files: the panel's FillRows
// (existence check, icon by name) against plain QTreeWidget inserts of the same rows, in
// one run.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>
#include <vector>

#include "WidgetBench.h"
#include "kbpanels/SearchPanel.h"
#include "skin/SearchListCtrl.h"

namespace {

constexpr int kHits = 10000;
// The index i % 5 walks through this list, giving 2,000 files per extension; the 5 must follow the
// length of the list.
const char* const kExtensions[] = {".doc", ".txt", ".xls", ".pdf", ".ppt"};

struct Setup {
    QTemporaryDir dir;
    std::vector<stSearchRst> hits;
    // Each hit names a file that exists, since FillRows checks for it. For i = 7 the name is
    // "document 7.xls" and the id is 8.
    Setup() {
        for (int i = 0; i < kHits; ++i) {
            const QString name = QStringLiteral("document %1%2").arg(i).arg(QLatin1String(kExtensions[i % 5]));
            const QString path = dir.path() + u'/' + name;
            // The temporary QFile closes at the end of the statement and leaves an empty file on
            // disk.
            QFile(path).open(QIODevice::WriteOnly);
            hits.push_back({1, QString::number(i + 1).toStdU16String(), name.toStdU16String(), path.toStdU16String()});
        }
    }
};

Setup& S() {
    static Setup* setup = new Setup;
    return *setup;
}

void BM_PlainListInserts(benchmark::State& state) {
    Setup& s = S();
    QTreeWidget list;
    list.setColumnCount(3);
    for (auto _ : state) {
        // Clearing deletes the rows of the previous pass, so that cost is part of every pass but
        // the first.
        list.clear();
        QList<QTreeWidgetItem*> rows;
        rows.reserve(kHits);
        for (const stSearchRst& h : s.hits)
            rows.append(new QTreeWidgetItem(QStringList{QString::fromStdU16String(h.DocName),
                                                        QString::fromStdU16String(h.DocID),
                                                        QString::fromStdU16String(h.Path)}));
        // All rows go in with one call, and the list then owns the items.
        list.addTopLevelItems(rows);
    }
    state.counters["rows"] = list.topLevelItemCount();
}
BENCHMARK(BM_PlainListInserts)->Unit(benchmark::kMillisecond);

void BM_FillHitList(benchmark::State& state) {
    Setup& s = S();
    CSearchListCtrl list;
    list.setColumnCount(3);
    // The loop does not clear the list itself; the rows counter below shows whether it still holds
    // just one set of hits at the end.
    for (auto _ : state) CSearchPanel::FillRows(&list, s.hits);
    state.counters["rows"] = list.topLevelItemCount();
}
BENCHMARK(BM_FillHitList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The strings repeat the function names under which the benchmarks are registered; a renamed
    // function has to be renamed here too.
    return qzbench::RunWidgetBenchmarksWithRatios(
        argc, argv,
        {{"hit list fill of 10,000 file hits / plain list inserts", "BM_FillHitList", {"BM_PlainListInserts"}, "",
          "below 3"}});
}
