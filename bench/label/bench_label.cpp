// Filling the label tree with 10,000 marked documents under four marks: the panel's
// RebuildLabelTree (counts, four reads, sorting, keys, icons by name) against plain
// QTreeWidget inserts of the same rows, and against those plus the store's reads alone, in
// one run.
#include <benchmark/benchmark.h>

#include <QTreeWidget>

#include <memory>

#include "KbFixture.h"
#include "LabelPanel.h"
#include "WidgetBench.h"
#include "global/DBProcess.h"

namespace {

constexpr int kDocs = 10000;

struct Setup {
    Setup() : env(std::make_unique<kbfixture::StoreEnv>()) {
        kbfixture::GeneratedShape shape{2, kDocs, kDocs, 1, 0, 0};
        lib = std::make_unique<kbfixture::GeneratedLibrary>(*env, shape);
        // The new library's four built-in labels, each on a quarter of the documents.
        env->Raw(CDBProcess::kQz)
            .ExecuteSql("INSERT INTO DocMark (DocID, MarkID) SELECT DocID, (DocID % 4) + 1 FROM Document "
                        "WHERE AppID = 1;",
                        {}, true);
        for (int mark = 1; mark <= 4; ++mark) {
            std::vector<stDocInfo> docs;
            env->Store()->GetLabelDocInfo(std::u16string(1, char16_t(u'0' + mark)), docs);
            QStringList names;
            for (const stDocInfo& d : docs) names.push_back(QString::fromStdU16String(d.DocName));
            rows.push_back(names);
        }
    }
    std::unique_ptr<kbfixture::StoreEnv> env;
    std::unique_ptr<kbfixture::GeneratedLibrary> lib;
    std::vector<QStringList> rows;  // per mark
};

// Kept to the end of the process: the store goes with it.
Setup& S() {
    static Setup* setup = new Setup;
    return *setup;
}

int CountItems(QTreeWidget& tree) {
    int n = 0;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) n += 1 + tree.topLevelItem(i)->childCount();
    return n;
}

void BM_PlainTreeInserts(benchmark::State& state) {
    Setup& s = S();
    QTreeWidget tree;
    for (auto _ : state) {
        tree.clear();
        for (size_t m = 0; m < s.rows.size(); ++m) {
            auto* mark = new QTreeWidgetItem(&tree, QStringList{QString::number(m)});
            QList<QTreeWidgetItem*> items;
            items.reserve(s.rows[m].size());
            for (const QString& n : s.rows[m]) items.append(new QTreeWidgetItem(QStringList{n}));
            mark->addChildren(items);
            mark->setExpanded(true);
        }
    }
    state.counters["items"] = CountItems(tree);
}
BENCHMARK(BM_PlainTreeInserts)->Unit(benchmark::kMillisecond);

// The store's part of the fill alone: the counts and the four lists.
void BM_StoreReads(benchmark::State& state) {
    Setup& s = S();
    size_t n = 0;
    for (auto _ : state) {
        std::vector<stMarkCountInfo> marks;
        s.env->Store()->GetMarkCountInfo(1, marks);
        n = marks.size();
        for (const stMarkCountInfo& m : marks) {
            std::vector<stDocInfo> docs;
            s.env->Store()->GetLabelDocInfo(m.MarkID, docs);
            n += docs.size();
        }
    }
    state.counters["items"] = double(n);
}
BENCHMARK(BM_StoreReads)->Unit(benchmark::kMillisecond);

void BM_RebuildLabelTree(benchmark::State& state) {
    Setup& s = S();
    QWidget host;
    label::CLabelPanel panel(&host);
    panel.SetStore(s.env->Store());
    panel.SetFilter(1);
    for (auto _ : state) panel.RebuildLabelTree();
    state.counters["items"] = CountItems(panel.Tree());
}
BENCHMARK(BM_RebuildLabelTree)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return qzbench::RunWidgetBenchmarksWithRatios(
        argc, argv,
        {{"label tree fill of 10,000 marked documents / plain tree inserts", "BM_RebuildLabelTree",
          {"BM_PlainTreeInserts"}, "", ""},
         {"label tree fill / the store's reads plus plain tree inserts", "BM_RebuildLabelTree",
          {"BM_StoreReads", "BM_PlainTreeInserts"}, "", "below 2"}});
}
