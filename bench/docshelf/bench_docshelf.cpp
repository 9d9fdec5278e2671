// Filling one folder of 10,000 documents: the folder view's RefreshFolderItem (store read,
// item table, icons by name) against a plain QTreeWidget fill of the same names, in one run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <memory>

#include "KbFixture.h"
#include "docshelf/QZPanel.h"
#include "global/DBProcess.h"

namespace {

constexpr int kDocs = 10000;

struct Setup {
    Setup() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_docshelf";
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
        folderId = QString::number(lib->FolderOf(0));
        std::vector<stDocInfo> docs;
        env->Store()->GetFolderDocInfo(folderId.toStdU16String(), docs);
        for (const stDocInfo& d : docs) names.push_back(QString::fromStdU16String(d.DocName));
    }
    std::unique_ptr<QApplication> app;
    std::unique_ptr<kbfixture::StoreEnv> env;
    std::unique_ptr<kbfixture::GeneratedLibrary> lib;
    QString folderId;
    QStringList names;
};

// Kept to the end of the process: the store and the application go with it.
Setup& S() {
    static Setup* setup = new Setup;
    return *setup;
}

void BM_PlainTreeFill(benchmark::State& state) {
    Setup& s = S();
    QTreeWidget tree;
    auto* folder = new QTreeWidgetItem(&tree, QStringList{"f"});
    for (auto _ : state) {
        qDeleteAll(folder->takeChildren());
        QList<QTreeWidgetItem*> items;
        items.reserve(s.names.size());
        for (const QString& n : s.names) items.append(new QTreeWidgetItem(QStringList{n}));
        folder->addChildren(items);
        folder->setExpanded(true);
    }
    state.counters["items"] = folder->childCount();
}
BENCHMARK(BM_PlainTreeFill)->Unit(benchmark::kMillisecond);

void BM_RefreshFolderItem(benchmark::State& state) {
    Setup& s = S();
    docshelf::CQZPanel panel;
    panel.SetStore(s.env->Store());
    // The reconciliation is not part of the fill.
    panel.SetFolderSync(std::make_unique<docshelf::CFolderSync>(1, [](const QString&) {}));
    auto* folder = new QTreeWidgetItem(&panel.Tree(), QStringList{"f"});
    folder->setData(0, docshelf::kKeyRole, panel.RegisterItemText("Folder~*" + s.folderId));
    for (auto _ : state) panel.RefreshFolderItem(folder);
    state.counters["items"] = folder->childCount();
}
BENCHMARK(BM_RefreshFolderItem)->Unit(benchmark::kMillisecond);

}  // namespace
