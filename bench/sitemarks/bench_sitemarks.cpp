// Filling the site panel's two views from 5,000 sites, 200 site types and 500 tags against
// plain QTreeWidget inserts of the same items; reading a 10,000-link bookmark file against
// reading its bytes alone. One run, one baseline each.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <fstream>
#include <memory>

#include "KbFixture.h"
#include "qzbase/QZText.h"
#include "sitemarks/Bookmarks.h"
#include "sitemarks/SitePanel.h"

namespace {

// The SQL in Setup repeats 5000, 200 and 500 as literals, so change them together. kLinks must be
// a multiple of 100, because each of the 100 bookmark folders gets kLinks / 100 links and a
// remainder would be lost.
constexpr int kSites = 5000, kTypes = 200, kTags = 500, kLinks = 10000;

struct Setup {
    Setup() {
        // Qt reads the platform name when the application object is built, so this has to come
        // first. A value already set in the environment is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and uses argv for its whole life, hence the
        // statics.
        static int argc = 1;
        static char name[] = "bench_sitemarks";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        env = std::make_unique<kbfixture::StoreEnv>();
        env->Store();
        // One transaction writes all rows. Types t101 to t200 move below t1 to t100, so t150 lands
        // under t50. Every tenth site gets folder 0, and the other 4,500 go to type i % 200 + 1,
        // so s7 is in t8; that fills 180 types with 25 sites each. Tags follow i % 500 + 1, so
        // s499 carries g500 and s500 carries g1, ten sites to a tag. The empty FolderPath picks
        // out the types in each lookup.
        CDBBase& db = env->Raw(CDBProcess::kQz);
        // Half the types at the top, the other half one level below them.
        db.ExecuteSql(
            "BEGIN;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
            "INSERT INTO Folder (FolderName, ParentFolderID, IsOpen, FolderPath, MonitorStatus, Status, Remark) "
            "SELECT 't' || i, 0, 0, '', 0, 0, '' FROM n;"
            "UPDATE Folder SET ParentFolderID = (SELECT f.FolderID FROM Folder f WHERE f.FolderPath = '' AND "
            "  f.FolderName = 't' || (CAST(substr(Folder.FolderName, 2) AS INTEGER) - 100)) "
            "WHERE FolderPath = '' AND CAST(substr(FolderName, 2) AS INTEGER) > 100;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
            "INSERT INTO Document (AppID, DocName, qzpDocName, FileTypeID, FolderID, OriginID, Status, CreateTime, "
            "  ModifyTime, ReadTime, SyncTime, SegnTime) "
            "SELECT 2, 's' || i, 'http://s' || i || '.example/', 0, CASE WHEN i % 10 = 0 THEN 0 ELSE "
            "  (SELECT FolderID FROM Folder WHERE FolderPath = '' AND FolderName = 't' || (i % 200 + 1)) END, "
            "  1, 0, '', '', '', '', '' FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
            "INSERT INTO Tag (TagName, TagTypeID, Remark, CreateTime, ModifyTime) "
            "SELECT 'g' || i, (SELECT RecID FROM TagType ORDER BY RecID LIMIT 1), '', '', '' FROM n;"
            "INSERT INTO DocTag (DocID, TagID, DateTime) SELECT d.DocID, t.TagID, '' FROM Document d JOIN Tag t "
            "  ON t.TagName = 'g' || (CAST(substr(d.DocName, 2) AS INTEGER) % 500 + 1) WHERE d.AppID = 2;"
            "COMMIT;");
        // The panel is handed the store by reference, so env must outlive it; declaring panel
        // after env gives that order on destruction.
        panel = std::make_unique<sitemarks::CSitePanel>(*env->Store(), nullptr, QString(),
                                                        QString::fromStdString(env->UserFolder()));
        std::string text = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
        for (int f = 0; f < 100; ++f) {
            text += "    <DT><H3 ADD_DATE=\"1\">Folder " + std::to_string(f) + "</H3>\n    <DL><p>\n";
            // With 100 links per folder the numbers f * 100 + i do not repeat: folder 3, link 7 is
            // l307. The address and the title both contain entities, so the text is not free of
            // escapes.
            for (int i = 0; i < kLinks / 100; ++i)
                text += "        <DT><A HREF=\"https://l" + std::to_string(f * 100 + i) +
                        ".example/path?a=1&amp;b=2\" ADD_DATE=\"1\">Link &lt;" + std::to_string(i) + "&gt;</A>\n";
            text += "    </DL><p>\n";
        }
        text += "</DL><p>\n";
        file = env->FilesRoot() + "/bookmarks.html";
        // The temporary stream is closed at the end of this statement, so the whole file is
        // written before a benchmark opens it.
        std::ofstream(file, std::ios::binary) << text;
    }
    std::unique_ptr<QApplication> app;
    std::unique_ptr<kbfixture::StoreEnv> env;
    std::unique_ptr<sitemarks::CSitePanel> panel;
    std::string file;
};

Setup& S() {
    // Built on first use and never deleted, so neither the application nor the panel is torn down
    // during static destruction.
    static Setup* setup = new Setup;
    return *setup;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_PlainTreeFill(benchmark::State& state) {
    // Called only for its side effect: a QTreeWidget needs the QApplication that Setup creates.
    S();
    QTreeWidget tree;
    for (auto _ : state) {
        // Deletes the items of the previous round, so from the second iteration on the time
        // includes that removal.
        tree.clear();
        auto* sites = new QTreeWidgetItem(&tree, QStringList{"sites"});
        std::vector<QTreeWidgetItem*> types;
        for (int t = 0; t < kTypes; ++t) types.push_back(new QTreeWidgetItem(sites, QStringList{QString::number(t)}));
        for (int s = 0; s < kSites; ++s) new QTreeWidgetItem(types[s % kTypes], QStringList{QString::number(s)});
        auto* tags = new QTreeWidgetItem(&tree, QStringList{"tags"});
        auto* type = new QTreeWidgetItem(tags, QStringList{"type"});
        std::vector<QTreeWidgetItem*> tagItems;
        for (int t = 0; t < kTags; ++t) tagItems.push_back(new QTreeWidgetItem(type, QStringList{QString::number(t)}));
        // Every site appears a second time, under a tag. With the three headings that makes 10,703
        // items: 2 * 5,000 sites, 200 types, 500 tags and 3.
        for (int s = 0; s < kSites; ++s) new QTreeWidgetItem(tagItems[s % kTags], QStringList{QString::number(s)});
        benchmark::DoNotOptimize(tree.topLevelItemCount());
    }
}
BENCHMARK(BM_PlainTreeFill)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PanelRefresh(benchmark::State& state) {
    Setup& s = S();
    for (auto _ : state) {
        s.panel->Refresh();
        int items = 0;
        for (QTreeWidgetItemIterator it(s.panel->Tree()); *it; ++it) ++items;
        // A lower bound of 10,700 items, so headings the panel adds do not fail the check. The
        // walk over the tree is part of the measured time.
        if (items < 2 * kSites + kTypes + kTags) state.SkipWithError("items missing");
    }
}
BENCHMARK(BM_PanelRefresh)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReadFileOnly(benchmark::State& state) {
    Setup& s = S();
    for (auto _ : state) benchmark::DoNotOptimize(ReadAll(s.file).size());
}
BENCHMARK(BM_ReadFileOnly)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ReadBookmarks(benchmark::State& state) {
    Setup& s = S();
    for (auto _ : state) {
        // The file is read again in each iteration, so this figure contains the cost that
        // BM_ReadFileOnly measures alone.
        auto tree = sitemarks::ReadBookmarks(sitemarks::DecodeBookmarkBytes(ReadAll(s.file)));
        if (tree.links.size() != kLinks) state.SkipWithError("links lost");
    }
}
BENCHMARK(BM_ReadBookmarks)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
