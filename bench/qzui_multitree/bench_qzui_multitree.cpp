// Selecting a range of 10,000 visible items in the multi-selection tree (with its
// notifications to a parent) and reading the selection back, against Qt's selection model
// selecting the same range in a plain tree widget; painting the decorated tree against a
// plain tree widget.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

#include "BenchRatio.h"
#include "qzbase/QZPath.h"
#include "qzui/CherryTree.h"
#include "qzui/MultiTree.h"

namespace {

// Times two pairs of jobs on tree widgets and hands both pairs to the ratio runner: selecting a
// range of top-level items and collecting the selected ones, and rendering a viewport. Fill and
// PaintedTree are templates, so both sides of a pair get items with the same texts. What must be
// undone between passes of a selection benchmark is done with the clock paused.
constexpr int kItems = 10000;

template <class Tree>
void Fill(Tree& tree) {
    // The items are gathered first and given to the tree in one call, which takes ownership of
    // them, so there is one insertion instead of 10,000.
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < kItems; ++i) items << new QTreeWidgetItem({QStringLiteral("Member %1").arg(i)});
    tree.addTopLevelItems(items);
}

void BM_MultiTreeSelectRange(benchmark::State& state) {
    QWidget parent;
    // The parent on the stack owns the tree and deletes it at the end of the function.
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
        // Both the check and the undoing of the selection stay out of the measured time.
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
    // The tree has one column, so column 0 of rows 0 to 9999 covers the whole range.
    const QModelIndex first = tree.model()->index(0, 0), last = tree.model()->index(kItems - 1, 0);
    for (auto _ : state) {
        // NoUpdate moves the current item without touching the selection; the next call then
        // replaces the selection with the range.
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

// Painting 2,000 items of the decorated tree (one picture before each text) against a plain
// tree widget with the same texts, both tall enough to show every row.
constexpr int kPainted = 2000;

// The header is hidden so that the height PaintAll works out has to hold rows only.
template <class Tree>
std::unique_ptr<Tree> PaintedTree() {
    auto tree = std::make_unique<Tree>();
    tree->setHeaderHidden(true);
    for (int i = 0; i < kPainted; ++i) new QTreeWidgetItem(tree.get(), {QStringLiteral("Member %1").arg(i)});
    return tree;
}

template <class Tree>
void PaintAll(benchmark::State& state, Tree& tree) {
    // Assumes at least one item and rows all as high as the first: a row of 16 pixels gives 16 *
    // 2000 + 10 = 32,010.
    tree.resize(300, tree.visualItemRect(tree.topLevelItem(0)).height() * kPainted + 10);
    QPixmap target(tree.viewport()->size());
    tree.viewport()->render(&target);  // lays out once
    for (auto _ : state) {
        tree.viewport()->render(&target);
        benchmark::ClobberMemory();
    }
}

void BM_CherryTreePaint(benchmark::State& state) {
    auto tree = PaintedTree<CCherryTree>();
    QPixmap face(16, 16);
    face.fill(Qt::blue);
    // The pictures go on before PaintAll measures the first row, so a height they change is
    // counted.
    for (int i = 0; i < kPainted; ++i) tree->AddItemBitmap(tree->topLevelItem(i), face, qzui::TIP_LAST_BEFORE);
    PaintAll(state, *tree);
}
BENCHMARK(BM_CherryTreePaint)->Unit(benchmark::kMillisecond);

void BM_PlainTreeWidgetPaint(benchmark::State& state) {
    auto tree = PaintedTree<QTreeWidget>();
    PaintAll(state, *tree);
}
BENCHMARK(BM_PlainTreeWidgetPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform when constructed; a value already
    // set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir user;
    QZ_Base::SetUserFilesPath(user.path().toStdU16String());
    return qzbench::RunWithRatios(argc, argv,
                                  {{"range of 10,000 + selected list : selection model (time)",
                                    "BM_MultiTreeSelectRange", {"BM_SelectionModelSelectRange"}, "",
                                    "none set; it sends two notifications per item"},
                                   {"painting 2,000 decorated items : plain tree widget (time)", "BM_CherryTreePaint",
                                    {"BM_PlainTreeWidgetPaint"}, "", "none set"}});
}
