// Selecting a range of 10,000 visible items in the multi-selection tree (with its
// notifications to a parent) and reading the selection back, against Qt's selection model
// selecting the same range in a plain tree widget.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

#include "BenchRatio.h"
#include "qzbase/QZPath.h"
#include "qzui/MultiTree.h"

namespace {

constexpr int kItems = 10000;

template <class Tree>
void Fill(Tree& tree) {
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < kItems; ++i) items << new QTreeWidgetItem({QStringLiteral("Member %1").arg(i)});
    tree.addTopLevelItems(items);
}

void BM_MultiTreeSelectRange(benchmark::State& state) {
    QWidget parent;
    auto* tree = new CMultiTree(&parent);
    tree->resize(300, 600);
    Fill(*tree);
    QTreeWidgetItem* first = tree->topLevelItem(0);
    QTreeWidgetItem* last = tree->topLevelItem(kItems - 1);
    QList<QTreeWidgetItem*> list;
    for (auto _ : state) {
        tree->SelectRange(first, last, true);
        tree->GetSelectedList(list);
        benchmark::DoNotOptimize(list.size());
        state.PauseTiming();
        if (list.size() != kItems) state.SkipWithError("wrong selection");
        tree->SelectAll(false);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MultiTreeSelectRange)->Unit(benchmark::kMillisecond);

void BM_SelectionModelSelectRange(benchmark::State& state) {
    QTreeWidget tree;
    tree.resize(300, 600);
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    Fill(tree);
    QItemSelectionModel* model = tree.selectionModel();
    const QModelIndex first = tree.model()->index(0, 0), last = tree.model()->index(kItems - 1, 0);
    for (auto _ : state) {
        model->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
        model->select(QItemSelection(first, last), QItemSelectionModel::ClearAndSelect);
        const QList<QTreeWidgetItem*> list = tree.selectedItems();
        benchmark::DoNotOptimize(list.size());
        state.PauseTiming();
        if (list.size() != kItems) state.SkipWithError("wrong selection");
        tree.clearSelection();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectionModelSelectRange)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir user;
    QZ_Base::SetUserFilesPath(user.path().toStdU16String());
    return qzbench::RunWithRatios(argc, argv,
                                  {{"range of 10,000 + selected list : selection model (time)",
                                    "BM_MultiTreeSelectRange", {"BM_SelectionModelSelectRange"}, "",
                                    "<= 10, two notifications per item"}});
}
