// The dropped-files window over real folders and the real store.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

#include "LibraryFixture.h"
#include "global/DBProcess.h"
#include "qzmain/DropFileWindows.h"
#include "qzui/WndMsg.h"

using namespace qzmain;

namespace {

// QFile::open makes no folders, so the parent is made first. A failed ASSERT here leaves just this
// helper, not the calling test, which then runs on without the file.
void MakeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("data");
}

// Gives the direct children in tree order, so comparing the list checks the order of the rows as
// well as their names.
QStringList Children(QTreeWidgetItem* item) {
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i) out << item->child(i)->text(0);
    return out;
}

// Each test gets a library with inbox, inbox/deep and work, plus a separate folder for the things
// to be dropped. Orders handed over by a window are collected in jobs, so their number, order and
// contents can be compared.
class DropFiles : public qzmaintest::LibraryFixture {
protected:
    DropFiles() : LibraryFixture({"inbox/", "inbox/deep/", "work/"}) {}
    // The window's callback captures the fixture, so the returned window must not outlive it; the
    // tests hold it in a local. handOver is set before Create. A timeout is reported but the
    // window is still returned, and ItemOf may then give null.
    std::unique_ptr<CSaveDropFileDlg> Open() {
        auto d = std::make_unique<CSaveDropFileDlg>(&owner, env->Store());
        d->handOver = [this](const tagFolderJob& j) { jobs.push_back(j); };
        d->Create();
        // The folders arrive while events are being pumped. Waiting for the work item as well as
        // Filled() lets callers look up the first-level folders straight after Open.
        EXPECT_TRUE(shelltest::PumpUntil([&] {
            return d->Filled() && d->Tree()->topLevelItemCount() > 0 && d->ItemOf(Lib + QStringLiteral("/work"));
        }));
        QCoreApplication::processEvents();
        return d;
    }
    // The paths are queued in m_dropped and taken out while events run, so this waits up to two
    // seconds for the queue to empty. The wait's result is not checked; a drop still pending shows
    // up in the caller's own comparisons. What a drop becomes depends on the current item, so the
    // caller selects it first.
    void Drop(CSaveDropFileDlg& d, const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        d.Tree()->AddDroppedFiles(urls);
        shelltest::PumpUntil([&] { return d.Tree()->m_dropped.empty(); }, 2000);
    }
    QTemporaryDir outside;
    std::vector<tagFolderJob> jobs;
};

TEST_F(DropFiles, TheTreeShowsVisibleFoldersOnceEach) {
    QDir().mkpath(Lib + QStringLiteral("/.hidden/x"));
    QDir().mkpath(Lib + QStringLiteral("/skip/y"));
    // The filter record goes into the store before Open, so it is already there when the window
    // fills its tree.
    ASSERT_TRUE(env->Store()->InsertFiterInfo2XML({stFiterInfo{(Lib + QStringLiteral("/skip")).toStdU16String(), 1}}));
    // A link back up the tree and a path far over 259 characters.
    ASSERT_EQ(::symlink(Lib.toUtf8().constData(), (Lib + QStringLiteral("/work/loop")).toUtf8().constData()), 0);
    // Each round adds 23 characters and the loop stops at the first length of 320 or more, so the
    // path ends up between 320 and 342 characters.
    QString longPath = Lib + QStringLiteral("/work");
    while (longPath.size() < 320) longPath += QStringLiteral("/segment_of_a_long_path");
    ASSERT_TRUE(QDir().mkpath(longPath));

    auto d = Open();
    // Open waits for work only; the deepest folder below it can come later and needs its own wait.
    ASSERT_TRUE(shelltest::PumpUntil([&] { return d->ItemOf(longPath) != nullptr; }));
    ASSERT_EQ(d->Tree()->topLevelItemCount(), 1);
    QTreeWidgetItem* root = d->Tree()->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("lib"));
    // An exact list: it fails if .hidden or skip turns up, if a folder comes twice, or if work
    // stands before inbox.
    EXPECT_EQ(Children(root), (QStringList{QStringLiteral("inbox"), QStringLiteral("work")}));
    EXPECT_EQ(Children(d->ItemOf(Lib + QStringLiteral("/inbox"))), QStringList{QStringLiteral("deep")});
    EXPECT_EQ(d->PathOf(d->ItemOf(longPath)), longPath) << "full paths";
    EXPECT_EQ(d->ItemOf(Lib + QStringLiteral("/work/loop")), nullptr) << "the link leads to a folder already shown";
}

// Entries keep their index through every move: 0 is the project folder, 1 the file and 2 the
// second folder. The orders at the end follow the same numbering, whatever targets were changed in
// between.
TEST_F(DropFiles, DropsBecomeEntriesAndOrdersInOrder) {
    const QString folder = outside.filePath(QStringLiteral("project"));
    MakeFile(folder + QStringLiteral("/a.txt"));
    const QString file = outside.filePath(QStringLiteral("note.txt"));
    MakeFile(file);
    auto d = Open();
    QTreeWidget* tree = d->Tree();

    // Nothing selected: the folder goes to the top level, the file is ignored, a missing path dropped.
    tree->setCurrentItem(nullptr);
    Drop(*d, {folder, file, outside.filePath(QStringLiteral("gone"))});
    // Three paths, one entry: with no target selected only an existing folder can be taken, as a
    // new top-level one.
    ASSERT_EQ(d->Entries().size(), 1u);
    EXPECT_TRUE(d->Entries()[0].topLevel);
    QTreeWidgetItem* top = d->ItemOf(folder);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->parent(), nullptr);
    EXPECT_EQ(d->IconOf(top), CSaveDropFileDlg::kIconNewTop);

    // Onto the inbox: both, as entries of that target.
    QTreeWidgetItem* inbox = d->ItemOf(Lib + QStringLiteral("/inbox"));
    tree->setCurrentItem(inbox);
    const QString second = outside.filePath(QStringLiteral("second"));
    QDir().mkpath(second);
    Drop(*d, {file, second});
    // One entry from the first drop plus two from this one. The file that was ignored without a
    // target is accepted now that inbox is selected.
    ASSERT_EQ(d->Entries().size(), 3u);
    EXPECT_TRUE(d->Entries()[1].isFile);
    EXPECT_EQ(d->Entries()[1].target, Lib + QStringLiteral("/inbox"));
    EXPECT_EQ(d->IconOf(d->ItemOf(second)), CSaveDropFileDlg::kIconNewSub);
    EXPECT_EQ(d->IconOf(d->ItemOf(file)), CSaveDropFileDlg::kIconNewFile);

    // The file dragged onto empty space stays; onto work it changes its target.
    d->MoveEntry(d->ItemOf(file), nullptr);
    // The item is looked up by its source path after each move, so nothing here relies on an item
    // pointer staying valid across MoveEntry.
    EXPECT_EQ(d->ItemOf(file)->parent(), inbox);
    QTreeWidgetItem* work = d->ItemOf(Lib + QStringLiteral("/work"));
    d->MoveEntry(d->ItemOf(file), work);
    EXPECT_EQ(d->ItemOf(file)->parent(), work);
    // Still index 1: a move rewrites the target of the entry in place instead of removing it and
    // adding a new one at the end.
    EXPECT_EQ(d->Entries()[1].target, Lib + QStringLiteral("/work"));
    // The sub-folder dragged onto empty space becomes a new monitored folder.
    d->MoveEntry(d->ItemOf(second), nullptr);
    EXPECT_TRUE(d->Entries()[2].topLevel);
    EXPECT_EQ(d->ItemOf(second)->parent(), nullptr);

    d->CutButton()->setChecked(true);
    // The orders are handed over inside this call, as jobs is compared without pumping events. The
    // message to the owner comes later and is waited for below.
    d->OnOK();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(QString::fromStdU16String(jobs[0].source), folder);
    EXPECT_TRUE(jobs[0].monitor);
    // Entry 1 is a file with a target, so it is not monitored; entries 0 and 2 are top-level
    // folders and are.
    EXPECT_FALSE(jobs[1].monitor);
    EXPECT_EQ(QString::fromStdU16String(jobs[1].target), Lib + QStringLiteral("/work"));
    EXPECT_TRUE(jobs[2].monitor);
    for (const tagFolderJob& j : jobs) EXPECT_FALSE(j.copy) << "cut moves";
    ASSERT_TRUE(shelltest::PumpUntil([&] { return !owner.messages.empty(); }, 2000));
    // Comparing the whole list also shows that the owner is told once and gets no other message.
    EXPECT_EQ(owner.messages, std::vector<uint32_t>{CSaveDropFileDlg::kMsgDone});
}

// 200 folders with one sub-folder each give the filler 400 folders to walk, so the first window is
// likely to be destroyed while it is still filling.
TEST_F(DropFiles, CancelHandsNothingAndClosingMidFillIsClean) {
    for (int i = 0; i < 200; ++i) QDir().mkpath(Lib + QStringLiteral("/work/f%1/g").arg(i));
    {
        auto d = std::make_unique<CSaveDropFileDlg>(&owner, env->Store());
        d->handOver = [this](const tagFolderJob& j) { jobs.push_back(j); };
        d->Create();
        d.reset();  // the filler is stopped and joined; its queued items go with the window
    }
    // Runs whatever is still queued after the first window has gone, before a second one is opened
    // on the same store.
    QCoreApplication::processEvents();
    auto d = Open();
    MakeFile(outside.filePath(QStringLiteral("x.txt")));
    d->Tree()->setCurrentItem(d->ItemOf(Lib + QStringLiteral("/inbox")));
    Drop(*d, {outside.filePath(QStringLiteral("x.txt"))});
    // An entry must exist before the window is closed; otherwise the empty jobs list below would
    // prove nothing about cancelling.
    ASSERT_EQ(d->Entries().size(), 1u);
    d->close();
    ASSERT_TRUE(shelltest::PumpUntil([&] { return !owner.messages.empty(); }, 2000));
    EXPECT_TRUE(jobs.empty());
    // Neither button was touched in this window, so this is the initial choice: copy, not cut.
    EXPECT_TRUE(d->CopyButton()->isChecked());
}

// Mouse steps are passed in as calls with positions, and time comes from the variable now, so the
// press delay is tested without sleeping.
TEST_F(DropFiles, TheTreeDragsEntriesButNotLibraryFolders) {
    MakeFile(outside.filePath(QStringLiteral("n.txt")));
    auto d = Open();
    CTreeCtrlEx* tree = d->Tree();
    int64_t now = 1000;
    tree->SetClock([&] { return now; });
    // Item positions come from visualItemRect, which needs the window laid out at a real size.
    d->resize(300, 380);
    d->show();
    QTreeWidgetItem* inbox = d->ItemOf(Lib + QStringLiteral("/inbox"));
    QTreeWidgetItem* work = d->ItemOf(Lib + QStringLiteral("/work"));
    tree->setCurrentItem(inbox);
    Drop(*d, {outside.filePath(QStringLiteral("n.txt"))});
    QTreeWidgetItem* file = d->ItemOf(outside.filePath(QStringLiteral("n.txt")));
    // A child of a collapsed item has no visible rectangle, so inbox must be open before the file
    // can be pressed.
    inbox->setExpanded(true);
    QCoreApplication::processEvents();
    // Computed afresh at every use, because rows shift when items move.
    const auto at = [&](QTreeWidgetItem* i) { return tree->visualItemRect(i).center(); };

    // A library folder does not move.
    tree->PressAt(at(work));
    // 100 ms is past the press delay, so the drag is refused because of the item and not because
    // of the time.
    now += 100;
    tree->MoveTo(at(inbox));
    EXPECT_FALSE(tree->Dragging());
    tree->ReleaseAt(at(inbox));
    // Within 60 ms of the press no drag starts.
    tree->PressAt(at(file));
    // The press was at 1100. At 1130 only 30 ms have passed and no drag starts; at 1170 it is 70
    // ms, and the same move starts one.
    now += 30;
    tree->MoveTo(at(work));
    EXPECT_FALSE(tree->Dragging());
    now += 40;
    tree->MoveTo(at(work));
    EXPECT_TRUE(tree->Dragging());
    tree->ReleaseAt(at(work));
    file = d->ItemOf(outside.filePath(QStringLiteral("n.txt")));
    EXPECT_EQ(file->parent(), work);
    EXPECT_EQ(d->Entries()[0].target, Lib + QStringLiteral("/work"));

    // Outside data passing over selects the item there and expands it after the hover.
    tree->OuterDragAt(at(inbox));
    EXPECT_EQ(tree->currentItem(), inbox);
    // Only the start and the stop of the timer are checked; the expansion when it fires is not
    // waited for.
    EXPECT_TRUE(tree->HoverTimer().isActive());
    tree->OuterDragLeave();
    EXPECT_FALSE(tree->HoverTimer().isActive());
    EXPECT_FALSE(tree->Dragging());
}

}  // namespace

// Sixty files make the list longer than the viewport. Scroll ticks are then counted at four
// distances from the edges, with the timer's handler called by hand.
TEST_F(DropFiles, ADragNearAnEdgeScrollsFasterTheFurtherItGoes) {
    QStringList files;
    for (int i = 0; i < 60; ++i) {
        // Two digits with a leading zero, f00.txt to f59.txt, keep the order by name equal to the
        // order of creation.
        files << outside.filePath(QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')));
        MakeFile(files.back());
    }
    auto d = Open();
    CTreeCtrlEx* tree = d->Tree();
    d->resize(300, 380);
    d->show();
    QTreeWidgetItem* inbox = d->ItemOf(Lib + QStringLiteral("/inbox"));
    tree->setCurrentItem(inbox);
    Drop(*d, files);
    inbox->setExpanded(true);
    QCoreApplication::processEvents();
    QScrollBar* bar = tree->verticalScrollBar();
    // Leaves room for the 2 + 5 lines scrolled down below, so the end of the range cannot cut a
    // count short.
    ASSERT_GT(bar->maximum(), 20);
    bar->setValue(0);
    const int h = tree->viewport()->height();
    // Gives the net movement over n handler calls. No events run in between, so the real 40 ms
    // timer cannot add ticks of its own.
    const auto ticks = [&](int n) {
        const int before = bar->value();
        for (int i = 0; i < n; ++i) tree->OnScrollTimer();
        return bar->value() - before;
    };

    // In the band above the bottom edge: a line every 6 ticks; 100 pixels beyond: every tick.
    tree->OuterDragAt(QPoint(10, h - 5));
    EXPECT_TRUE(tree->ScrollTimer().isActive());
    EXPECT_EQ(tree->ScrollTimer().interval(), 40);
    // 12 ticks at one line per 6 give 2 lines.
    EXPECT_EQ(ticks(12), 2);
    tree->OuterDragAt(QPoint(10, h + 100));
    EXPECT_EQ(ticks(5), 5);
    // Away from the edges nothing moves; near the top it goes back up.
    tree->OuterDragAt(QPoint(10, h / 2));
    EXPECT_EQ(ticks(12), 0);
    tree->OuterDragAt(QPoint(10, -100));
    // The bar stands at 2 + 5 = 7, so four lines up end at 3 and the top does not limit the count.
    EXPECT_EQ(ticks(4), -4);
    tree->OuterDragLeave();
    EXPECT_FALSE(tree->ScrollTimer().isActive());
}
