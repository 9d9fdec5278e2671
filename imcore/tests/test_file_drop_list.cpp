// The file drop list on temporary files and folders, with offscreen drop events and tips.
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <fstream>

#include "FileDropListCtrl.h"
#include "TalkhubTestSupport.h"

using talkhub::CFileDropListCtrl;
namespace fs = std::filesystem;

namespace {

// Checks CFileDropListCtrl with real files in a temporary folder: which dropped paths become rows,
// in what order, and what tip a cell shows. SetUp fills the folder with files, a subfolder and two
// symbolic links. One test hands paths straight to DropPaths, the other sends Qt drag and drop
// events to the viewport. Both read the outcome through Rows, which lists the first column from
// top to bottom.
class FileDropListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt widgets need an application object, so it has to exist before a test builds a list.
        thtest::App();
        fs::create_directories(P("folder"));
        // a.txt and A.txt are two files just on a file system that tells upper from lower case,
        // which the duplicate check relies on.
        for (const char* f : {"a.txt", "A.txt", "Report.DOC", "notes", "b.doc"}) std::ofstream(P(f)) << "x";
        fs::create_symlink(P("b.doc"), P("link-to-b"));
        // No file named gone is made, so this link exists but leads nowhere.
        fs::create_symlink(P("gone"), P("dangling"));
    }
    QString Path(const char* name) const { return QString::fromStdString(dir.Path() + "/" + name); }
    std::string P(const char* name) const { return dir.Path() + "/" + name; }
    static QStringList Rows(const CFileDropListCtrl& list) {
        QStringList out;
        for (int i = 0; i < list.topLevelItemCount(); ++i) out << list.topLevelItem(i)->text(0);
        return out;
    }
    imstore::TempFolder dir;
};

TEST_F(FileDropListTest, DropsByMode) {
    CFileDropListCtrl list;
    // Exact duplicates refused; names that differ in case are different files.
    list.DropPaths({Path("a.txt"), Path("A.txt"), Path("a.txt")});
    // A new path goes in at row 0, so a.txt, dropped first, ends up below A.txt.
    EXPECT_EQ(Rows(list), (QStringList{Path("A.txt"), Path("a.txt")}));
    EXPECT_EQ(list.InsertDroppedPath(Path("a.txt")), -1);
    // A link lists its target; a dangling one and a missing path are skipped; the last
    // of a drop stands in row 0.
    list.clear();
    list.DropPaths({Path("dangling"), Path("link-to-b"), Path("missing"), Path("folder"), Path("notes")});
    EXPECT_EQ(Rows(list), (QStringList{Path("notes"), Path("folder"), Path("b.doc")}));

    // In the third case "*.doc" takes Report.DOC, so the filter ignores case, though the duplicate
    // check does not. A name without an extension, such as notes, does not pass it.
    struct Case {
        int flags;
        QString filter;
        QStringList dropped, listed;
    } cases[] = {
        {CFileDropListCtrl::kAcceptFiles, {}, {Path("folder"), Path("notes")}, {Path("notes")}},
        {CFileDropListCtrl::kAcceptFolders, {}, {Path("folder"), Path("notes")}, {Path("folder")}},
        {CFileDropListCtrl::kAcceptFiles | CFileDropListCtrl::kFilterExtension, "*.doc",
         {Path("Report.DOC"), Path("notes"), Path("a.txt")}, {Path("Report.DOC")}},
        {CFileDropListCtrl::kAcceptFiles | CFileDropListCtrl::kAllowDuplicates, {}, {Path("notes"), Path("notes")},
         {Path("notes"), Path("notes")}},
    };
    for (const Case& c : cases) {
        CFileDropListCtrl l;
        l.SetDropMode(c.flags, c.filter);
        l.DropPaths(c.dropped);
        EXPECT_EQ(Rows(l), c.listed) << c.flags;
    }
    // Callback mode: each accepted path with its type, nothing listed.
    CFileDropListCtrl cb;
    std::vector<std::pair<QString, int>> got;
    cb.SetDropMode(0x23, {}, [&](CFileDropListCtrl& l, const QString& p, int type) {
        EXPECT_EQ(&l, &cb);
        got.push_back({p, type});
    });
    cb.DropPaths({Path("folder"), Path("notes"), Path("missing")});
    // The callback gets the paths in the order of the drop, unlike the rows, with 64 for a folder
    // and 128 for a file.
    EXPECT_EQ(got, (std::vector<std::pair<QString, int>>{{Path("folder"), 64}, {Path("notes"), 128}}));
    EXPECT_EQ(cb.topLevelItemCount(), 0);
    CFileDropListCtrl noCallback;
    // No callback is given here, and the path is then lost: it is not listed as a substitute.
    noCallback.SetDropMode(0x21);
    noCallback.DropPaths({Path("notes")});
    EXPECT_EQ(noCallback.topLevelItemCount(), 0);
}

TEST_F(FileDropListTest, SyntheticDropAndTips) {
    CFileDropListCtrl list;
    list.setHeaderLabels({"path", "note"});
    // Size and show give the cells a layout, from which the tip checks take their points. At y 290
    // the point lies below the two rows.
    list.resize(500, 300);
    list.show();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Path("a.txt")), QUrl::fromLocalFile(Path("folder"))});
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Qt delivers drag and drop on a scroll area to its viewport, so the events are sent there and
    // not to the list itself.
    QCoreApplication::sendEvent(list.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &drop);
    EXPECT_EQ(Rows(list), (QStringList{Path("folder"), Path("a.txt")}));

    // A list that only shows tips refuses drops.
    CFileDropListCtrl tipsOnly(nullptr, false);
    QDragEnterEvent enter2(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tipsOnly.viewport(), &enter2);
    EXPECT_FALSE(enter2.isAccepted());

    // Tips: the cell's whole text, at most 79 characters; nothing below the last row.
    const QString longText(100, u'x');
    list.topLevelItem(0)->setText(1, longText);
    const QRect cell = list.visualRect(list.model()->index(0, 1));
    EXPECT_EQ(list.CellTip(cell.center()), longText.left(79));
    EXPECT_EQ(list.CellTip(list.visualRect(list.model()->index(1, 0)).center()), Path("a.txt"));
    EXPECT_EQ(list.CellTip(QPoint(10, 290)), QString());
    CFileDropListCtrl empty;
    EXPECT_EQ(empty.CellTip(QPoint(5, 5)), QString());
}

}  // namespace
