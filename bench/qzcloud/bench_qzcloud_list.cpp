// Showing a folder of 10,000 entries in the own-disk list (rows with icons, texts and the
// status cell), against filling a plain QTreeWidget with the same texts in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFileIconProvider>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "DlgDiskPanes.h"
#include "qzbase/QZPath.h"
#include "qzcloud/DiskCtrl.h"
#include "qzcloud/DiskPath.h"

namespace {

// Times refilling the own-disk pane and a plain tree widget with the same 10,000 rows. Rows()
// formats the texts once, before the first loop that needs them, so neither side is charged for
// that. Each iteration clears the list and fills it again, so from the second one on the time
// includes removing the old rows. main creates the QApplication first, as Qt needs it before any
// widget.
constexpr int kEntries = 10000;

struct Row {
    QString name, size, time;
    bool folder;
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> out;
        const char* exts[] = {"docx", "xlsx", "pdf", "png", "txt", "zip"};
        for (int i = 0; i < kEntries; ++i) {
            // Folders come first, as rows 0 to 199, and have no size text. Row 200 is the first
            // file: 200 % 6 = 2 makes it a pdf, with a size of 308,600 bytes and a time 200
            // minutes after the first row's.
            const bool folder = i < 200;
            Row r;
            r.folder = folder;
            r.name = folder ? QStringLiteral("文件夹%1").arg(i)
                            : QStringLiteral("报告%1.%2").arg(i).arg(QLatin1String(exts[i % 6]));
            r.size = folder ? QString() : QString::fromStdU16String(FormatFileSize(uint64_t(i) * 1543));
            r.time = QString::fromStdU16String(FormatTimeText(1700000000u + uint32_t(i) * 60));
            out.push_back(r);
        }
        return out;
    }();
    return rows;
}

void BM_OwnDiskListShowFolder(benchmark::State& state) {
    // The controller is declared before the pane that is given it, so it outlives the pane.
    CDiskCtrl ctrl(nullptr, nullptr);
    CDlgDiskRight pane(ctrl);
    // The same size as the plain tree below, so that both lay out an equal area.
    pane.resize(760, 480);
    const auto& rows = Rows();
    for (auto _ : state) {
        pane.ClearItemList();
        for (int i = 0; i < kEntries; ++i)
            pane.AddItemRow(rows[size_t(i)].name, rows[size_t(i)].size, rows[size_t(i)].time, uint32_t(i), false,
                            rows[size_t(i)].folder);
        benchmark::DoNotOptimize(pane.List(0)->topLevelItemCount());
    }
}
BENCHMARK(BM_OwnDiskListShowFolder)->Unit(benchmark::kMillisecond);

// Baseline: the same texts and a folder or file icon into a plain tree widget.
void BM_PlainTreeWidgetFill(benchmark::State& state) {
    QTreeWidget tree;
    tree.setColumnCount(4);
    tree.resize(760, 480);
    // Both icons are fetched before the loop; setting them on a row then only shares the icon's
    // data.
    const QIcon folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
    const QIcon fileIcon = QFileIconProvider().icon(QFileIconProvider::File);
    const auto& rows = Rows();
    for (auto _ : state) {
        tree.clear();
        QList<QTreeWidgetItem*> items;
        for (const Row& r : rows) {
            auto* item = new QTreeWidgetItem(QStringList{r.name, r.size, r.time});
            item->setIcon(0, r.folder ? folderIcon : fileIcon);
            // The list's size before the append is the row's index, 0 to 9,999, stored as the
            // pane's rows get theirs as an id.
            item->setData(0, Qt::UserRole, int(items.size()));
            // The tree takes ownership here, and clear() deletes the items in the next iteration;
            // the list only holds pointers.
            tree.addTopLevelItem(item);
            items << item;
        }
        benchmark::DoNotOptimize(tree.topLevelItemCount());
    }
}
BENCHMARK(BM_PlainTreeWidgetFill)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform when constructed. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Lives until the benchmarks have returned, so the user files path set from it stays valid
    // throughout.
    QTemporaryDir user;
    QZ_Base::SetUserFilesPath(user.path().toStdU16String());
    return qzbench::RunWithRatios(argc, argv,
                                  {{"own-disk list : plain tree widget (time)", "BM_OwnDiskListShowFolder",
                                    {"BM_PlainTreeWidgetFill"}, "", "<= 3"}});
}
