// Filling the label tree with 10,000 marked documents under four marks: the panel's
// RebuildLabelTree (counts, four reads, sorting, keys, icons by name) against plain
// QTreeWidget inserts of the same rows, in one run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <memory>

#include "KbFixture.h"
#include "LabelPanel.h"
#include "global/DBProcess.h"

namespace {

constexpr int kDocs = 10000;

struct Setup {
    Setup() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_label";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        env = std::make_unique<kbfixture::StoreEnv>();
        kbfixture::GeneratedShape shape;
        shape.folders = 2;
        shape.docs = kDocs;
        shape.listed = kDocs;
        shape.tags = 1;
        shape.linksPerDoc = 0;
        shape.textBytes = 0;
        lib = std::make_unique<kbfixture::GeneratedLibrary>(*env, shape);
        for (const char16_t* mark : {u"w", u"n", u"i", u"u"}) env->AddMark(mark);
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
    std::unique_ptr<QApplication> app;
    std::unique_ptr<kbfixture::StoreEnv> env;
    std::unique_ptr<kbfixture::GeneratedLibrary> lib;
    std::vector<QStringList> rows;  // per mark
};

// Kept to the end of the process: the store and the application go with it.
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
