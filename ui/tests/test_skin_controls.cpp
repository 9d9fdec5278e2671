// The skinned check box, combo box, edit and static text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QTest>
#include <QTimerEvent>

#include <memory>

#include "qzui/QZSkin.h"
#include "qzui/SkinControls.h"
#include "qzui/SkinEngine.h"

namespace {

// Drives the skinned controls with mouse, focus and timer events and checks both the state they
// report and the pixels they paint. Pictures come from grabbing a widget or from calling its
// drawing method on a blank image, and are then read at single points or searched for an exact
// colour. Hover depends on the real cursor as well as on events, so the fixtures park the cursor
// away from the control. Timer steps are sent by hand, so the tests need not wait for a real
// timer.
QImage Render(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Counts exact matches only, so blended edge pixels are left out. The images are RGB32, whose
// pixels read as fully opaque, just as qRgb builds its colours.
int Count(const QImage& img, QRgb colour) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == colour;
    return n;
}

// Goes through the channel getters because COLORREF and QRgb keep red and blue in opposite places;
// a plain cast would swap them.
QRgb Rgb(COLORREF c) { return qRgb(QZ_GetRValue(c), QZ_GetGValue(c), QZ_GetBValue(c)); }

// Sends the control one step of its timer.
void TimerStep(QObject& o) {
    // The event carries the id 0, which no running timer has, and the hover tests rely on the
    // control taking the step all the same.
    QTimerEvent event(0);
    QCoreApplication::sendEvent(&o, &event);
}

class CheckBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        box = std::make_unique<CSkinCheckBox>(QStringLiteral("Remember me"));
        // A strong red that the other parts of the control are not expected to use, so frame
        // pixels can be told from the rest.
        box->m_clrFrame = QZ_RGB(200, 0, 0);
        box->resize(120, 20);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        // The box is 120 by 20, so this point lies outside and the test starts without hover.
        QCursor::setPos(box->mapToGlobal(QPoint(400, 400)));
    }
    std::unique_ptr<CSkinCheckBox> box;
};

TEST_F(CheckBoxTest, BoxIsCentredInTallItemsAndFillsShortOnes) {
    EXPECT_EQ(box->GetCheck(), 0);
    QImage img = Render(*box);
    const QRgb frame = qRgb(200, 0, 0);
    // 20 high: the box spans rows 3 to 15 and columns 0 to 12.
    EXPECT_EQ(img.pixel(0, 3), frame);
    EXPECT_EQ(img.pixel(12, 15), frame);
    EXPECT_NE(img.pixel(0, 2), frame);
    EXPECT_NE(img.pixel(0, 16), frame);
    EXPECT_NE(img.pixel(13, 3), frame);

    box->resize(120, 10);  // 13 or less: the item's own height
    img = Render(*box);
    EXPECT_EQ(img.pixel(0, 0), frame);
    // The box now has 10 rows, 0 to 9, but keeps its 13 columns, so its lower right corner is at
    // (12, 9).
    EXPECT_EQ(img.pixel(12, 9), frame);

    box->resize(120, 20);
    box->SetTextOnLeft(true);
    img = Render(*box);
    // With the text on the left the box moves to the right edge: 120 - 13 = 107, so it spans
    // columns 107 to 119. The rows stay 3 to 15.
    EXPECT_EQ(img.pixel(119, 3), frame);
    EXPECT_EQ(img.pixel(107, 15), frame);
    EXPECT_NE(img.pixel(0, 3), frame);
}

TEST_F(CheckBoxTest, CheckMarkIsDrawnWhenCheckedAndEnabledOnly) {
    const QRgb mark = Rgb(box->m_clrCheck);
    EXPECT_EQ(Count(Render(*box), mark), 0);
    box->SetCheck(1);
    // Just a lower bound, as the shape of the mark is checked pixel by pixel in the next test.
    EXPECT_GT(Count(Render(*box), mark), 10);
    box->setEnabled(false);
    // The check is still set at this point; being disabled is enough to leave the mark out.
    EXPECT_EQ(Count(Render(*box), mark), 0);
}

TEST_F(CheckBoxTest, MarkStrokesFollowTheDrawingRule) {
    QImage img(13, 13, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The block ends the painter before the pixels are read.
        QPainter dc(&img);
        box->DrawCheck(dc, QRect(0, 0, 13, 13));
    }
    const QRgb mark = Rgb(box->m_clrCheck);
    // m = 6: the three strokes start at (1, 7), (1, 6), (1, 5), turn at x 3, end before x 12.
    for (int y : {5, 6, 7}) EXPECT_EQ(img.pixel(1, y), mark) << y;
    // From (3, 11) to (11, 3) the mark rises 8 rows over 8 columns. One step further is (12, 2),
    // the end point, which is not painted.
    EXPECT_EQ(img.pixel(3, 11), mark);
    EXPECT_EQ(img.pixel(11, 3), mark);
    EXPECT_NE(img.pixel(12, 2), mark);
    EXPECT_NE(img.pixel(0, 6), mark);
}

TEST_F(CheckBoxTest, ClickTogglesAndReleaseOutsideKeepsTheState) {
    int clicks = 0, seen = -1;
    QObject::connect(box.get(), &QAbstractButton::clicked, [&] {
        ++clicks;
        // Read inside the handler, so the test can tell that the state changes before the signal
        // is sent.
        seen = box->GetCheck();
    });
    QTest::mouseClick(box.get(), Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_EQ(box->GetCheck(), 1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(seen, 1);  // the handler reads the new state
    QTest::mouseClick(box.get(), Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_EQ(box->GetCheck(), 0);

    box->SetCheck(2);  // anything but 1 becomes 1
    QTest::mouseClick(box.get(), Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_EQ(box->GetCheck(), 1);

    QTest::mousePress(box.get(), Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseRelease(box.get(), Qt::LeftButton, {}, QPoint(300, 10));
    EXPECT_EQ(box->GetCheck(), 1);
    // Three full clicks were made. The press released at x 300, outside the 120 wide control, adds
    // none, and neither does SetCheck.
    EXPECT_EQ(clicks, 3);
}

TEST_F(CheckBoxTest, HoverGlowComesWithTheMouseAndGoesWithTheTimer) {
    EXPECT_EQ(Count(Render(*box), qRgb(255, 203, 121)), 0);
    // Both calls are needed: the move event starts the hover, while the timer step looks at where
    // the cursor really is.
    QCursor::setPos(box->mapToGlobal(QPoint(5, 10)));
    QTest::mouseMove(box.get(), QPoint(5, 10));
    ASSERT_TRUE(box->IsHover());
    const QImage glow = Render(*box);
    EXPECT_GT(Count(glow, qRgb(255, 203, 121)), 10);
    // The glow starts one pixel inside the box (L = 1, T = 4); the top-left corner is lightened.
    EXPECT_EQ(glow.pixel(2, 5), qRgb(254, 220, 139));  // (L+1, T+1)
    EXPECT_EQ(glow.pixel(1, 4), qRgb(254, 255, 255));  // (L, T)
    EXPECT_EQ(glow.pixel(2, 4), qRgb(255, 243, 217));  // (L+1, T)
    TimerStep(*box);  // the cursor is still inside
    EXPECT_TRUE(box->IsHover());
    QCursor::setPos(box->mapToGlobal(QPoint(400, 400)));
    // The step that finds the cursor outside ends the hover, and the next picture is back without
    // the glow.
    TimerStep(*box);
    EXPECT_FALSE(box->IsHover());
    EXPECT_EQ(Count(Render(*box), qRgb(255, 203, 121)), 0);
}

// Holds a shown combo with two entries. A mouse press on it would open its list, so the pressed
// state is tested on an empty one.
class ComboTest : public ::testing::Test {
protected:
    void SetUp() override {
        combo = std::make_unique<CSkinComboBox>();
        combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
        combo->resize(150, 24);
        combo->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(combo.get()));
        QCursor::setPos(combo->mapToGlobal(QPoint(500, 500)));
    }
    std::unique_ptr<CSkinComboBox> combo;
};

TEST_F(ComboTest, FlatFrameAndArrowButton) {
    QImage img(150, 24, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter dc(&img);
        // Draws straight onto a white image of the combo's size, so the state is the one passed
        // in, whatever the widget's focus or hover is.
        combo->DrawCombo(CSkinComboBox::NORMAL, dc);
    }
    const int a = combo->ArrowWidth();
    ASSERT_GT(a, 9);
    // The arrow: 5, 3 and 1 black pixels on three rows, centred in the button.
    // The button ends at 149 after its widening; the arrow cell sits at 149 - a + 2, from
    // y = 1 + (22 - 9) / 2.
    const int x = 151 - a, y = 7;
    // 5 + 3 + 1 = 9. The count covers the whole picture, so it also shows that nothing else is
    // pure black.
    EXPECT_EQ(Count(img, qRgb(0, 0, 0)), 9);
    // With an arrow width of 17, x is 134: the rows are then 136 to 140 at y 10, 137 to 139 at y
    // 11 and the single pixel 138 at y 12.
    for (int xx = x + 2; xx <= x + 6; ++xx) EXPECT_EQ(img.pixel(xx, y + 3), qRgb(0, 0, 0));
    for (int xx = x + 3; xx <= x + 5; ++xx) EXPECT_EQ(img.pixel(xx, y + 4), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(x + 4, y + 5), qRgb(0, 0, 0));
    // Frames: midtone outside, border inside.
    EXPECT_EQ(img.pixel(0, 0), img.pixel(149, 23));
    EXPECT_NE(img.pixel(0, 0), img.pixel(1, 1));
}

TEST_F(ComboTest, HotPressedAndFocusStates) {
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    // Showing the window may have given the combo the focus, which alone makes it look pressed.
    // This brings it to a known state first.
    QCoreApplication::sendEvent(combo.get(), &out);
    EXPECT_EQ(combo->ShownState(), CSkinComboBox::NORMAL);
    QCursor::setPos(combo->mapToGlobal(QPoint(10, 10)));
    // The event makes the combo hot, and the cursor was moved as well because the timer step goes
    // by the real position.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), combo->mapToGlobal(QPointF(10, 10)));
    QCoreApplication::sendEvent(combo.get(), &enter);
    EXPECT_TRUE(combo->IsHot());
    EXPECT_EQ(combo->ShownState(), CSkinComboBox::HOT);
    QCursor::setPos(combo->mapToGlobal(QPoint(500, 500)));
    TimerStep(*combo);
    EXPECT_FALSE(combo->IsHot());
    EXPECT_EQ(combo->ShownState(), CSkinComboBox::NORMAL);

    // Pressed (an empty combo opens no list), then losing the focus: drawn normal.
    CSkinComboBox empty;
    empty.resize(150, 24);
    QTest::mousePress(&empty, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(empty.IsPressed());
    EXPECT_TRUE(empty.IsHot());
    EXPECT_EQ(empty.ShownState(), CSkinComboBox::PRESSED);
    // Losing the focus clears the pressed and hot flags together, not just the look. The event
    // lives on the stack and can be sent again, since sendEvent does not take it over.
    QCoreApplication::sendEvent(&empty, &out);
    EXPECT_EQ(empty.ShownState(), CSkinComboBox::NORMAL);
    EXPECT_FALSE(empty.IsPressed());
    EXPECT_FALSE(empty.IsHot());
    QTest::mousePress(&empty, Qt::LeftButton, {}, QPoint(10, 10));
    empty.hidePopup();  // closing the list
    EXPECT_FALSE(empty.IsPressed());

    QCoreApplication::sendEvent(combo.get(), &out);
    EXPECT_EQ(combo->ShownState(), CSkinComboBox::NORMAL);

    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(combo.get(), &in);
    // Nothing was pressed here: having the focus is enough for the pressed look.
    EXPECT_EQ(combo->ShownState(), CSkinComboBox::PRESSED);
}

TEST(SkinEditTest, FrameInToolbarFrameColourUntilSetFrameColor) {
    // Set on the shared skin object before the edit exists; the edit takes it as its frame colour
    // as long as it has none of its own.
    CQZSkin::GetInstance()->m_clrToolbarFrame = QZ_RGB(0, 120, 0);
    CSkinEdit edit;
    edit.resize(100, 24);
    QImage img = Render(edit);
    EXPECT_EQ(edit.FrameColor(), QZ_RGB(0, 120, 0));
    // The frame is one pixel wide and one pixel in from the edge: in 100 by 24 it runs from (1, 1)
    // to (98, 22), so (0, 0) and (2, 2) lie on either side of it.
    EXPECT_EQ(img.pixel(1, 1), qRgb(0, 120, 0));
    EXPECT_EQ(img.pixel(98, 22), qRgb(0, 120, 0));
    EXPECT_NE(img.pixel(0, 0), qRgb(0, 120, 0));
    EXPECT_NE(img.pixel(2, 2), qRgb(0, 120, 0));

    edit.SetFrameColor(QZ_RGB(1, 2, 3), QZ_RGB(200, 0, 200));
    img = Render(edit);
    EXPECT_EQ(img.pixel(1, 1), qRgb(200, 0, 200));
    // The second colour is the one drawn in this state; the first must not appear anywhere.
    EXPECT_EQ(Count(img, qRgb(1, 2, 3)), 0);
    // Drops the changed colour with the skin object, so later tests do not see it.
    CQZSkin::UnLoadSkin();
}

TEST(SkinStaticTest, TextColourFontTipAndCursor) {
    CSkinStatic label;
    label.SetText(QStringLiteral("Hello"), QZ_RGB(255, 0, 0), true);
    EXPECT_EQ(label.text(), QStringLiteral("Hello"));
    EXPECT_EQ(label.TextColor(), QZ_RGB(255, 0, 0));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // The text sits on the skin engine's dialog colour.
    EXPECT_EQ(label.palette().color(QPalette::Window), QZColorToQColor(CSkin::GetInstance()->GetDialogBkColor()));
    EXPECT_TRUE(label.autoFillBackground());
    EXPECT_TRUE(label.font().bold());
    // The same text and colour again with bold off: the font must go back, not keep the earlier
    // weight.
    label.SetText(QStringLiteral("Hello"), QZ_RGB(255, 0, 0), false);
    EXPECT_FALSE(label.font().bold());

    EXPECT_FALSE(label.IsToolTipCreated());
    // An empty tip marks the tip as created but adds no tool, so the two flags are separate.
    // Setting an empty tip later takes the tool away again.
    label.SetToolTip(QString());
    EXPECT_TRUE(label.IsToolTipCreated());
    EXPECT_FALSE(label.HasToolTipTool());
    EXPECT_TRUE(label.toolTip().isEmpty());
    label.SetToolTip(QStringLiteral("tip"));
    EXPECT_TRUE(label.HasToolTipTool());
    EXPECT_EQ(label.toolTip(), QStringLiteral("tip"));
    label.SetToolTip(QString());
    EXPECT_FALSE(label.HasToolTipTool());

    label.SetHandCursor(false);  // nothing to forget
    EXPECT_FALSE(label.HasHandCursor());
    EXPECT_EQ(label.cursor().shape(), Qt::ArrowCursor);
    label.SetHandCursor(true);
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    // Unlike the first call with false, there is now a hand cursor to drop, and the arrow must
    // come back.
    label.SetHandCursor(false);
    EXPECT_EQ(label.cursor().shape(), Qt::ArrowCursor);

    int clicks = 0;
    QObject::connect(&label, &CSkinStatic::clicked, [&] { ++clicks; });
    label.resize(80, 20);
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
}

}  // namespace
