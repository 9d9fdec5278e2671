// The row-button list and the picture buttons, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "DiskControls.h"
#include "qzplatform/HiddenWindow.h"

namespace {

// The parent that receives 1124.
struct Owner : QWidget {
    std::vector<CButtonEx> clicks;
    bool event(QEvent* e) override {
        if (e->type() == qzplat::CMessageEvent::TypeFor(WM_DISK_CELLBUTTON)) {
            auto* m = static_cast<qzplat::CMessageEvent*>(e);
            // The button is copied while the message is being handled, so the checks do not depend
            // on how long the sender's pointer stays valid.
            clicks.push_back(*reinterpret_cast<const CButtonEx*>(m->lParam));
            return true;
        }
        return QWidget::event(e);
    }
};

// Gives each test a fresh three-column list with three button slots of widths 20, 16 and 16. The
// list is a child of owner, which deletes it and also receives its click messages.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner.resize(600, 300);
        list = new CFileDropListCtrl(&owner);
        list->setGeometry(0, 0, 600, 300);
        list->setColumnCount(3);
        list->setColumnWidth(0, 200);
        list->setColumnWidth(1, 150);
        list->setColumnWidth(2, 150);
        // Pictures are optional for the hit areas: the slot's path decides that it exists.
        list->SetButtonSlot(0, "a.png", "a_h.png", "", 20, "first", "");
        list->SetButtonSlot(1, "b.png", "b_h.png", "", 16, "second", "");
        list->SetButtonSlot(2, "c.png", "", "", 16, "", "");
        owner.show();
    }
    void AddRows(int n) {
        for (int i = 0; i < n; ++i) {
            auto* item = new QTreeWidgetItem;
            item->setText(0, QStringLiteral("row %1").arg(i));
            list->addTopLevelItem(item);
        }
    }
    // The rectangle is in viewport coordinates, the same ones the hit tests and the simulated
    // mouse use.
    QRect Cell(int row, int column) { return list->visualRect(list->model()->index(row, column)); }
    Owner owner;
    CFileDropListCtrl* list = nullptr;
};

TEST_F(ListTest, SlotHitTestingFollowsWidthsGapsAndEnabledStates) {
    AddRows(3);
    // The two flags enable slots 0 and 1. Slot 2 has no flag and stays clickable in row 2, where
    // slot 1 is off.
    list->CreateRowButtons(0, 1, true, true);
    list->CreateRowButtons(1, 1, false, true);
    list->CreateRowButtons(2, 1, true, false);
    // The x values probe both edges of each button. Slot 0 covers 7 to 26 (20 wide), slot 1 covers
    // 32 to 47 and slot 2 covers 53 to 68 (16 wide each), with gaps of 5 between them.
    struct Case {
        int row;
        int x;  // from the cell's left edge
        int slot;  // -1: no button
    } cases[] = {
        {0, 3, -1},  {0, 7, 0},   {0, 26, 0},  {0, 27, -1}, {0, 31, -1}, {0, 32, 1}, {0, 47, 1},
        {0, 53, 2},  {0, 68, 2},  {0, 69, -1}, {1, 10, -1}, {1, 35, 1},  {2, 10, 0}, {2, 35, -1},
        {2, 55, 2},
    };
    for (const Case& c : cases) {
        const QRect cell = Cell(c.row, 1);
        int row = -1, slot = -1;
        const bool hit = list->HitButton(QPoint(cell.left() + c.x, cell.center().y()), row, slot);
        EXPECT_EQ(hit, c.slot >= 0) << "row " << c.row << " x " << c.x;
        if (hit) {
            EXPECT_EQ(row, c.row);
            EXPECT_EQ(slot, c.slot) << "row " << c.row << " x " << c.x;
        }
    }
}

// One click must reach both receivers, the parent's message handler and the Qt signal, with the
// same row, column and slot.
TEST_F(ListTest, ClickSendsTheCellToTheParentAndTheSignal) {
    AddRows(2);
    list->CreateRowButtons(0, 2, true, true);
    list->CreateRowButtons(1, 2, true, true);
    std::vector<std::tuple<int, int, int>> signalled;
    QObject::connect(list, &CFileDropListCtrl::buttonClicked, list,
                     [&](int r, int c, int s) { signalled.emplace_back(r, c, s); });
    // ButtonRect takes row and slot; the column is the one given to CreateRowButtons, here 2.
    const QPoint at = list->ButtonRect(1, 1).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    // This has to be an ASSERT, because the lines below read the first element.
    ASSERT_EQ(owner.clicks.size(), 1u);
    EXPECT_EQ(owner.clicks[0].row, 1);
    EXPECT_EQ(owner.clicks[0].column, 2);
    EXPECT_EQ(owner.clicks[0].slot, 1);
    ASSERT_EQ(signalled.size(), 1u);
    EXPECT_EQ(signalled[0], std::make_tuple(1, 2, 1));
    // A press on a button and a release elsewhere is no click.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    // The count stays at 1, the click from before.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, Cell(0, 0).center());
    EXPECT_EQ(owner.clicks.size(), 1u);
}

TEST_F(ListTest, BusyRowShowsItsTextAndNoButtonsUntilCleared) {
    AddRows(2);
    list->CreateRowButtons(0, 2, true, true);
    list->CreateRowButtons(1, 2, true, true);
    bool busy = false;
    // The return value tells whether the row has a status at all, while the second argument
    // receives its busy state.
    EXPECT_FALSE(list->GetRowBusy(0, busy));
    list->SetRowStatus(0, QStringLiteral("上传中"), true);
    ASSERT_TRUE(list->GetRowBusy(0, busy));
    EXPECT_TRUE(busy);
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("上传中"));
    int row = -1, slot = -1;
    EXPECT_FALSE(list->HitButton(list->ButtonRect(0, 0).center(), row, slot));
    // Row 1 keeps its buttons, which shows that the busy mark acts on its own row alone.
    EXPECT_TRUE(list->HitButton(list->ButtonRect(1, 0).center(), row, slot));
    // An empty text with false removes the status altogether, so GetRowBusy goes back to returning
    // false and the buttons can be hit again.
    list->SetRowStatus(0, QString(), false);
    EXPECT_FALSE(list->GetRowBusy(0, busy));
    EXPECT_TRUE(list->topLevelItem(0)->text(2).isEmpty());
    EXPECT_TRUE(list->HitButton(list->ButtonRect(0, 0).center(), row, slot));
}

// Each row gets a different pattern of enabled buttons, so a mix-up after the deletion shows. Old
// row 1 (slot 0 off) must become row 0, and old row 2 (slot 1 off, busy) must become row 1.
TEST_F(ListTest, DeletingRowZeroKeepsButtonsAndBusyMarksInTheirRows) {
    AddRows(3);
    list->CreateRowButtons(0, 2, true, true);
    list->CreateRowButtons(1, 2, false, true);
    list->CreateRowButtons(2, 2, true, false);
    list->SetRowStatus(2, QStringLiteral("busy"), true);
    list->DeleteRow(0);
    ASSERT_EQ(list->RowCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("row 1"));
    ASSERT_NE(list->Button(0, 0), nullptr);
    EXPECT_FALSE(list->Button(0, 0)->enabled);  // row 1's buttons moved up with it
    // The record stores its own row number, which has to be renumbered along with its position.
    EXPECT_EQ(list->Button(0, 0)->row, 0);
    EXPECT_FALSE(list->Button(1, 1)->enabled);
    EXPECT_EQ(list->Button(2, 0), nullptr);
    bool busy = false;
    EXPECT_FALSE(list->GetRowBusy(0, busy));
    // The busy mark was set on row 2 and is now found on row 1.
    EXPECT_TRUE(list->GetRowBusy(1, busy));
    for (int r = 0; r < 2; ++r) {
        const QRect cell = Cell(r, 2);
        // The button areas must follow too, not just the records.
        EXPECT_TRUE(cell.contains(list->ButtonRect(r, 0).center())) << r;
    }
    list->DeleteAllRows();
    EXPECT_EQ(list->RowCount(), 0);
    EXPECT_EQ(list->Button(0, 0), nullptr);
}

TEST_F(ListTest, WideningAColumnMovesEveryRowsButtons) {
    AddRows(3);
    for (int r = 0; r < 3; ++r) list->CreateRowButtons(r, 1, true, true);
    std::vector<int> before;
    for (int r = 0; r < 3; ++r) before.push_back(list->ButtonRect(r, 0).left());
    // Column 0 grows from 200 to 260, so the buttons in column 1 must move right by 60 in each
    // row.
    list->setColumnWidth(0, 260);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(list->ButtonRect(r, 0).left(), before[size_t(r)] + 60) << r;
        int row = -1, slot = -1;
        // Drawing position and hit test have to agree after the move; the last slot is used
        // because it lies furthest to the right.
        EXPECT_TRUE(list->HitButton(list->ButtonRect(r, 2).center(), row, slot));
        EXPECT_EQ(slot, 2);
    }
}

TEST_F(ListTest, CellTooltipsAreCutAtEightyCharacters) {
    AddRows(1);
    const QString longText(200, u'x');
    list->topLevelItem(0)->setText(1, longText);
    list->topLevelItem(0)->setText(0, QStringLiteral("short"));
    // The 200-character text is cut to its first 80, while the short one below comes back whole.
    EXPECT_EQ(list->CellTip(Cell(0, 1).center()), longText.left(80));
    EXPECT_EQ(list->CellTip(Cell(0, 0).center()), QStringLiteral("short"));
    // The point lies far below the only row, where there is no cell to describe.
    EXPECT_TRUE(list->CellTip(QPoint(5, 280)).isEmpty());
}

// Adds a temporary folder with real files to the list fixture, since the drop code is tested with
// paths that exist.
class DropTest : public ListTest {
protected:
    void SetUp() override {
        // The base set-up creates the list, so it has to run for the drop tests as well.
        ListTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    // Creates a file of one byte and returns its full path.
    QString File(const QString& name) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    }
    QTemporaryDir dir;
};

// The callback returns false for the first file, and that ends the whole drop: b.txt and c.txt are
// not offered. A plain file is reported with type 128.
TEST_F(DropTest, RefusingTheFirstOfThreeFilesStopsTheRest) {
    const QStringList files{File("a.txt"), File("b.txt"), File("c.txt")};
    std::vector<std::pair<QString, int>> seen;
    list->SetDropMode(CFileDropListCtrl::kFiles | CFileDropListCtrl::kCallback, {},
                      [&](CFileDropListCtrl*, const QString& path, int* type) {
                          seen.emplace_back(path, *type);
                          return false;
                      });
    list->DropPaths(files);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(files[0], 128));
}

TEST_F(DropTest, ALinkedFolderArrivesAsItsTargetWithType64) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    const QString target = dir.filePath("real");
    const QString link = dir.filePath("link");
    ASSERT_TRUE(QFile::link(target, link));
    std::vector<std::pair<QString, int>> seen;
    // Only folders are accepted in this mode, so the text file dropped along with the link does
    // not reach the callback.
    list->SetDropMode(CFileDropListCtrl::kFolders | CFileDropListCtrl::kCallback, {},
                      [&](CFileDropListCtrl*, const QString& path, int* type) {
                          seen.emplace_back(path, *type);
                          return true;
                      });
    list->DropPaths({link, File("skipped.txt")});  // files are not accepted
    ASSERT_EQ(seen.size(), 1u);
    // The callback sees the path of the real folder, not that of the link.
    EXPECT_EQ(seen[0], std::make_pair(target, 64));
}

TEST_F(DropTest, BuiltInInsertionFiltersExtensionsAndDuplicates) {
    const QString doc = File("a.DOC"), txt = File("b.txt");
    list->SetDropMode(CFileDropListCtrl::kFiles | CFileDropListCtrl::kFilter, QStringLiteral("*.doc"));
    // Four paths leave one row: a.DOC matches the filter despite its capitals, b.txt does not
    // match, the second a.DOC is a duplicate, and missing.doc matches but does not exist.
    list->DropPaths({doc, txt, doc, dir.filePath("missing.doc")});
    ASSERT_EQ(list->RowCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), doc);
    list->SetDropMode(CFileDropListCtrl::kFiles | CFileDropListCtrl::kDuplicates);
    // Now without a filter and with duplicates allowed, both paths are added to the one row
    // already there, which makes three. The document is dropped last and so ends up on top.
    list->DropPaths({txt, doc});
    ASSERT_EQ(list->RowCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), doc);  // each new path goes first
}

// Picture 2 stands for both selected and pressed, and 0 for the idle button. Each cause is set and
// cleared alone, so neither can hide the other.
TEST(PngRButtonTest, PicturesFollowHoverPressAndSelection) {
    QWidget host;
    auto* b = new CPngRButton(&host);
    b->setGeometry(0, 0, 80, 30);
    host.show();
    EXPECT_EQ(b->PictureState(), 0);
    b->SetSelected(true);
    EXPECT_EQ(b->PictureState(), 2);
    b->SetSelected(false);
    b->setDown(true);
    EXPECT_EQ(b->PictureState(), 2);
    b->setDown(false);
    b->SetDisabledLook(true);
    // With the disabled look on, pressing no longer changes the picture, although the same press
    // gave 2 above.
    b->setDown(true);
    EXPECT_EQ(b->PictureState(), 0);
}

}  // namespace
