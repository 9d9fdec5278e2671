// The report lists and the crop tracker: hit test, the in-place editor and its key table,
// locked rows, and the tracker's NOTXOR drawing.
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <memory>

#include "SettingTestSupport.h"
#include "setting/ListCtrls.h"
#include "qzui/WndMsg.h"
#include "skin/SmallControls.h"

namespace {

using namespace setting;
using settingtest::Pump;

// Fixture with a three-row list inside a parent that records the messages it receives. The columns
// are 40, 120, 120, 0 and 4 pixels wide, so their right edges lie at 40, 160, 280, 280 and 284;
// many expected coordinates below derive from these. Row 1 has an empty name on purpose, as the
// name decides whether a row may be added after it.
class ListEx : public ::testing::Test {
protected:
    void SetUp() override {
        m_parent.resize(420, 240);
        // The parent widget owns the list and deletes it, so the fixture keeps a plain pointer and
        // needs no teardown.
        m_list = new CListCtrlEx(&m_parent);
        m_list->setGeometry(0, 0, 420, 240);
        m_list->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Name"), QStringLiteral("Note"),
                                 QStringLiteral("Hidden"), QStringLiteral("Tiny")});
        const int widths[] = {40, 120, 120, 0, 4};
        for (int c = 0; c < 5; ++c) m_list->header()->resizeSection(c, widths[c]);
        m_list->SetEditLabels(true);
        const char* rows[][3] = {{"1", "alpha", "a"}, {"2", "", "b"}, {"3", "gamma", "c"}};
        for (int r = 0; r < 3; ++r) {
            auto* item = new QTreeWidgetItem(
                {QString::fromUtf8(rows[r][0]), QString::fromUtf8(rows[r][1]), QString::fromUtf8(rows[r][2])});
            // The ids 100 to 102 tell the original rows from appended ones, which carry 0.
            item->setData(0, Qt::UserRole, qulonglong(100 + r));
            m_list->addTopLevelItem(item);
        }
        m_parent.show();
        // Lets the show and layout events run, since the tests take their click positions from the
        // laid-out rows.
        Pump();
    }
    // In viewport coordinates: for column 1 the x is 40 + 120 / 2 = 100.
    QPoint CellCenter(int row, int column) const {
        const QRect r = m_list->visualItemRect(m_list->topLevelItem(row));
        return QPoint(m_list->header()->sectionViewportPosition(column) + m_list->header()->sectionSize(column) / 2,
                      r.center().y());
    }
    void Edit(int row, int column) {
        QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, CellCenter(row, column));
        Pump();
    }
    // Picks the target anew on each call: the editor while it is visible, otherwise the list. The
    // same key can therefore reach a different widget once an earlier key has closed the editor.
    void Key(Qt::Key key) {
        QWidget* target = m_list->Editor() && m_list->Editor()->isVisible() ? static_cast<QWidget*>(m_list->Editor())
                                                                            : static_cast<QWidget*>(m_list);
        QTest::keyClick(target, key);
        Pump();
    }
    // The count runs from the start of the test and is not reset, so later checks compare against
    // the running total.
    size_t Changed() {
        Pump();
        return m_parent.Count(WM_LIST_CHANGED);
    }

    settingtest::RecordingHost m_parent;
    CListCtrlEx* m_list = nullptr;
};

TEST_F(ListEx, TheHitTestFindsRowAndColumnWithBoundariesToTheLeft) {
    const int y0 = m_list->visualItemRect(m_list->topLevelItem(0)).center().y();
    const int y2 = m_list->visualItemRect(m_list->topLevelItem(2)).center().y();
    struct Case {
        QPoint at;
        int row, column;
    } cases[] = {
        {{10, y0}, 0, 0}, {{40, y0}, 0, 0}, {{41, y0}, 0, 1}, {{160, y2}, 2, 1}, {{161, y2}, 2, 2},
        {{10, 230}, -1, -1}, {{415, y0}, -1, -1},
    };
    for (const Case& c : cases) {
        // Starts from 7, which no case expects, so a result of -1 proves that the call wrote it. A
        // miss sets both outputs to -1, whether the point is below the rows (y 230) or right of
        // the last column (x 415). A boundary pixel belongs to the left column: 40 is column 0 and
        // 41 is column 1.
        int row = 7, column = 7;
        m_list->SubItemHitTest(c.at, &row, &column);
        EXPECT_EQ(row, c.row) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(column, c.column) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(ListEx, ADoubleClickOpensTheEditorOverTheCell) {
    Edit(0, 1);
    ASSERT_NE(m_list->Editor(), nullptr);
    EXPECT_TRUE(m_list->Editor()->isVisible());
    EXPECT_EQ(qzui::GetDlgCtrlID(m_list->Editor()), CListCtrlEx::IDC_EDITOR);
    EXPECT_EQ(m_list->Editor()->text(), QStringLiteral("alpha"));
    EXPECT_EQ(m_list->Editor()->selectedText(), QStringLiteral("alpha"));
    // Column 1 covers x 40 to 159. The editor starts two pixels in and ends on the column's last
    // pixel, as the right edge of a QRect is inclusive.
    EXPECT_EQ(m_list->Editor()->geometry().left(), 42);
    EXPECT_EQ(m_list->Editor()->geometry().right(), 159);
    EXPECT_TRUE(m_list->IsEditing());
    EXPECT_EQ(m_list->CurrentRow(), 0);
    EXPECT_EQ(m_list->CurrentColumn(), 1);
}

TEST_F(ListEx, ColumnsThatTakeNoEditor) {
    // Calls the method directly instead of double-clicking, so the width and column checks are
    // tested apart from the hit test.
    m_list->EditSubItem(0, 4);  // narrower than 5 pixels
    EXPECT_TRUE(m_list->Editor() == nullptr || !m_list->Editor()->isVisible());
    m_list->EditSubItem(0, 9);  // no such column
    EXPECT_TRUE(m_list->Editor() == nullptr || !m_list->Editor()->isVisible());
    m_list->m_setNoEditColumns.insert(0);
    Edit(1, 0);
    EXPECT_TRUE(m_list->Editor() == nullptr || !m_list->Editor()->isVisible());
    m_list->SetEditLabels(false);
    Edit(1, 1);
    EXPECT_TRUE(m_list->Editor() == nullptr || !m_list->Editor()->isVisible());
    // A read-only column opens its editor read-only.
    m_list->SetEditLabels(true);
    // A comma-terminated list of column numbers. Unlike the set above, it still lets the editor
    // open.
    m_list->m_strReadOnlyColumns = QStringLiteral("2,");
    Edit(1, 2);
    ASSERT_TRUE(m_list->Editor()->isVisible());
    EXPECT_TRUE(m_list->Editor()->isReadOnly());
}

TEST_F(ListEx, EnterCommitsAndAddsARowOnlyAfterANamedRow) {
    // Row 1 has an empty second column: Enter commits, adds nothing, and ends editing.
    Edit(1, 2);
    m_list->Editor()->setText(QStringLiteral("changed"));
    Key(Qt::Key_Return);
    EXPECT_EQ(m_list->CellText(1, 2), QStringLiteral("changed"));
    EXPECT_EQ(m_list->topLevelItemCount(), 3);
    EXPECT_FALSE(m_list->IsEditing());
    EXPECT_EQ(Changed(), 1u);
    // The editor is closed by now, so this Return goes to the list itself and must neither add a
    // row nor send a second notice.
    Key(Qt::Key_Return);
    EXPECT_EQ(m_list->topLevelItemCount(), 3);
    EXPECT_EQ(Changed(), 1u);

    // Row 2 has a name: Enter appends an empty row and edits the row below.
    Edit(2, 1);
    m_list->Editor()->setText(QStringLiteral("delta"));
    // Row 2 is the last row and is named, so moving down appends row 3 first and then edits it.
    Key(Qt::Key_Down);
    EXPECT_EQ(m_list->CellText(2, 1), QStringLiteral("delta"));
    ASSERT_EQ(m_list->topLevelItemCount(), 4);
    EXPECT_EQ(m_list->topLevelItem(3)->data(0, Qt::UserRole).toULongLong(), 0u);
    EXPECT_TRUE(m_list->IsEditing());
    EXPECT_EQ(m_list->CurrentRow(), 3);
    EXPECT_EQ(m_list->EditRow(), 3);
}

// Follows the editor up to the top: the first Up commits row 1 and edits row 0, the second commits
// row 0 and closes, and the third reaches the list and changes nothing. That makes two commits,
// hence two notices.
TEST_F(ListEx, UpInTheFirstRowCommitsAndThenDoesNothing) {
    Edit(1, 1);
    m_list->Editor()->setText(QStringLiteral("beta"));
    Key(Qt::Key_Up);
    EXPECT_EQ(m_list->CellText(1, 1), QStringLiteral("beta"));
    EXPECT_EQ(m_list->CurrentRow(), 0);
    EXPECT_TRUE(m_list->IsEditing());
    m_list->Editor()->setText(QStringLiteral("first"));
    Key(Qt::Key_Up);
    EXPECT_EQ(m_list->CellText(0, 1), QStringLiteral("first"));
    EXPECT_EQ(m_list->CurrentRow(), 0);
    EXPECT_FALSE(m_list->IsEditing());
    Key(Qt::Key_Up);
    EXPECT_EQ(m_list->CellText(0, 1), QStringLiteral("first"));
    EXPECT_EQ(Changed(), 2u);
}

// Escape discards the typed text without a notice. A commit replaces the cell's text but must
// leave the row's id alone, here 100 + 2 = 102, because the id links the row to its record.
TEST_F(ListEx, EscRestoresTheCellAndEditingKeepsTheItemData) {
    Edit(2, 1);
    m_list->Editor()->setText(QStringLiteral("typed"));
    Key(Qt::Key_Escape);
    EXPECT_EQ(m_list->CellText(2, 1), QStringLiteral("gamma"));
    EXPECT_FALSE(m_list->IsEditing());
    EXPECT_EQ(Changed(), 0u);
    Edit(2, 1);
    m_list->Editor()->setText(QStringLiteral("kept"));
    m_list->CommitEditor();
    EXPECT_EQ(m_list->CellText(2, 1), QStringLiteral("kept"));
    EXPECT_EQ(m_list->topLevelItem(2)->data(0, Qt::UserRole).toULongLong(), 102u);
}

TEST_F(ListEx, TabAndArrowsWalkTheColumns) {
    Edit(0, 1);
    Key(Qt::Key_Tab);
    EXPECT_EQ(m_list->CurrentColumn(), 2);
    EXPECT_TRUE(m_list->IsEditing());
    // The hidden column (0 pixels) is passed over; the tiny one is wider than 0 but takes no editor.
    Key(Qt::Key_Right);
    EXPECT_EQ(m_list->CurrentColumn(), 4);
    EXPECT_FALSE(m_list->IsEditing());
    Edit(0, 2);
    Key(Qt::Key_Left);
    EXPECT_EQ(m_list->CurrentColumn(), 1);
    Key(Qt::Key_Left);
    EXPECT_EQ(m_list->CurrentColumn(), 0);
    EXPECT_TRUE(m_list->IsEditing());
    // At the last column: a new row, edited at column 1.
    m_list->header()->resizeSection(4, 60);
    Edit(1, 4);
    Key(Qt::Key_Tab);
    EXPECT_EQ(m_list->topLevelItemCount(), 4);
    EXPECT_EQ(m_list->CurrentRow(), 2);
    EXPECT_EQ(m_list->CurrentColumn(), 1);
    EXPECT_EQ(m_list->EditRow(), 2);
}

TEST_F(ListEx, DeleteRemovesTheCurrentRowOnlyWhenNotEditing) {
    Edit(1, 1);
    // While editing, the key goes to the editor and acts on its text, so the row stays and no
    // notice is sent.
    Key(Qt::Key_Delete);
    EXPECT_EQ(m_list->topLevelItemCount(), 3);
    EXPECT_EQ(Changed(), 0u);
    // Cancelling hides the editor, which makes the next key go to the list. Row 1 is still current
    // and is removed, and gamma moves up from row 2 to row 1.
    m_list->CancelEditor();
    m_list->setFocus();
    Key(Qt::Key_Delete);
    EXPECT_EQ(m_list->topLevelItemCount(), 2);
    EXPECT_EQ(m_list->CellText(1, 1), QStringLiteral("gamma"));
    EXPECT_EQ(Changed(), 1u);
}

TEST_F(ListEx, AClickOutsideTheRowsCommitsTheOpenEditor) {
    Edit(0, 1);
    m_list->Editor()->setText(QStringLiteral("clicked away"));
    // The point lies below the three rows but still inside the 240-pixel list, so the click hits
    // the viewport and no item.
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, QPoint(10, 220));
    Pump();
    EXPECT_EQ(m_list->CellText(0, 1), QStringLiteral("clicked away"));
    EXPECT_FALSE(m_list->IsEditing());
    EXPECT_EQ(Changed(), 1u);
    // A click on a row selects it and commits nothing.
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, CellCenter(2, 2));
    EXPECT_EQ(m_list->CurrentRow(), 2);
    EXPECT_TRUE(m_list->topLevelItem(2)->isSelected());
    EXPECT_EQ(Changed(), 1u);
}

// A locked row is painted grey and sends no click message to the parent, for single and double
// clicks alike.
TEST(ListCool, LockedRowsAreGreyAndSilent) {
    settingtest::RecordingHost parent;
    parent.resize(300, 160);
    auto* list = new CListCtrlCool(&parent);
    list->setGeometry(0, 0, 300, 160);
    list->setHeaderLabels({QStringLiteral("Tab"), QStringLiteral("Shown")});
    for (const char* name : {"Messages", "Knowledge", "Disk"})
        list->addTopLevelItem(new QTreeWidgetItem({QString::fromUtf8(name), QStringLiteral("yes")}));
    list->m_mapLocked[1] = true;
    // An entry holding false must behave like no entry at all; row 0 covers the absent case.
    list->m_mapLocked[2] = false;
    parent.show();
    Pump();
    const QImage shot = list->viewport()->grab().toImage();
    auto pixelOf = [&](int row) {
        const QRect r = list->visualItemRect(list->topLevelItem(row));
        // Samples near the right end of the row, away from the short cell texts, to read the
        // background colour.
        return QColor(shot.pixel(r.right() - 3, r.center().y()));
    };
    EXPECT_EQ(pixelOf(1), QColor(160, 160, 160));
    EXPECT_NE(pixelOf(0), QColor(160, 160, 160));
    EXPECT_NE(pixelOf(2), QColor(160, 160, 160));

    auto click = [&](int row, bool twice) {
        const QRect r = list->visualItemRect(list->topLevelItem(row));
        const QPoint at(list->header()->sectionViewportPosition(1) + 5, r.center().y());
        if (twice) QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        else QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        Pump();
    };
    click(1, false);
    click(1, true);
    EXPECT_EQ(parent.Count(WM_COOL_CLICK), 0u);
    click(2, false);
    ASSERT_EQ(parent.Count(WM_COOL_CLICK), 1u);
    // The message carries the row in wParam and the column in lParam.
    EXPECT_EQ(parent.messages.back().wParam, 2u);
    EXPECT_EQ(parent.messages.back().lParam, 1);
}

TEST(RectTracker, TheFrameIsDrawnInNotXorAndTheHandlesInThePenColour) {
    CMyRectTracker tracker;
    // The corners are given in reverse, so drawing has to normalise them to x 20 to 40 and y 10 to
    // 30.
    tracker.m_rect = QRect(QPoint(40, 30), QPoint(20, 10));  // not normalised
    tracker.m_nStyle = CMyRectTracker::solidLine | CMyRectTracker::resizeInside;
    tracker.m_nHandleSize = 4;
    // Both grounds are needed: on white, an inverted pixel and one painted black look the same,
    // and only the black ground tells the frame from the handles.
    for (QColor ground : {QColor(Qt::white), QColor(Qt::black)}) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(ground);
        QPainter dc(&image);
        QPen pen(Qt::black);
        // NOTXOR gives the complement of pen XOR ground. A black pen is zero, so the ground is
        // simply inverted: white turns black and black turns white. The handles are painted in the
        // pen colour instead and stay black on both.
        DrawTracker(&dc, tracker, &pen);
        dc.end();
        // NOTXOR with black inverts nothing on white and everything on black.
        const QColor frame = ground == QColor(Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
        // With a pen, the frame lies one pixel outside the normalised rectangle, at y 9 and at x
        // 19 and 41.
        EXPECT_EQ(QColor(image.pixel(30, 9)), frame);   // top edge, one pixel out
        EXPECT_EQ(QColor(image.pixel(19, 20)), frame);  // left edge
        EXPECT_EQ(QColor(image.pixel(41, 20)), frame);  // right edge
        EXPECT_EQ(QColor(image.pixel(30, 20)), ground); // unfilled inside
        EXPECT_EQ(QColor(image.pixel(21, 11)), QColor(Qt::black));  // a corner handle in the pen colour
        EXPECT_EQ(QColor(image.pixel(5, 5)), ground);
    }
    // Without a pen: the standard drawing, a black frame on the rectangle itself.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter dc(&image);
    // A null pen selects the other drawing, whose frame lies on the rectangle, so y 10 is black
    // and y 9 keeps the ground.
    DrawTracker(&dc, tracker, nullptr);
    dc.end();
    EXPECT_EQ(QColor(image.pixel(30, 10)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(30, 9)), QColor(Qt::white));
}

}  // namespace
