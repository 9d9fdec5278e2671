// The splitter bars dragged with the mouse on a host with windows on both sides.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QRubberBand>
#include <QTest>

#include <memory>

#include "qzui/Splitters.h"
#include "qzui/WndMsg.h"

namespace {

// Presses, moves and releases are sent straight to a splitter bar, and the resulting geometry is
// read back from it and its neighbours. Host counts the moved messages that reach it and copies
// the bar's geometry as each arrives, which shows whether the bar was placed first.
// SplitterFixture builds one layout for either bar class and takes mouse positions as distances
// along the host's axis of movement. Add hands the windows to the bar and has to be called before
// a drag that should resize them.
class Host : public QWidget {
public:
    int moved = 0;
    QRect barAtMessage;
    QWidget* bar = nullptr;

protected:
    bool event(QEvent* e) override {
        if (const auto* m = qzui::AsMessage(e); m && m->msg == qzui::WM_SPLITTERMOVED) {
            ++moved;
            if (bar) barAtMessage = bar->geometry();
            return true;
        }
        return QWidget::event(e);
    }
};

// A 600 x 400 host: two windows on each side of a 4-pixel bar at x (or y) 300.
template <class Bar>
class SplitterFixture {
public:
    // Host owns the bar and the four windows as Qt children, so the raw pointers stay valid as
    // long as the fixture does. The windows are not registered with the bar here; a test that
    // needs none simply leaves out Add.
    explicit SplitterFixture(bool horizontal) : horizontal(horizontal) {
        host = std::make_unique<Host>();
        host->resize(600, 400);
        bar = new Bar(host.get());
        host->bar = bar;
        for (int i = 0; i < 2; ++i) {
            first[i] = new QWidget(host.get());
            second[i] = new QWidget(host.get());
        }
        if (horizontal) {
            first[0]->setGeometry(0, 0, 300, 200);
            first[1]->setGeometry(10, 200, 290, 200);
            bar->setGeometry(300, 0, 4, 400);
            second[0]->setGeometry(304, 0, 296, 200);
            second[1]->setGeometry(304, 200, 200, 200);
        } else {
            first[0]->setGeometry(0, 0, 300, 300);
            first[1]->setGeometry(300, 20, 300, 280);
            bar->setGeometry(0, 300, 600, 4);
            second[0]->setGeometry(0, 304, 300, 96);
            second[1]->setGeometry(300, 304, 300, 50);
        }
        bar->BindWithControl(host.get());
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    void Add();
    // Turns a distance along the drag axis into a screen point, with 50 as the fixed position on
    // the other axis. Measuring from the host keeps the numbers meaningful after the bar itself
    // has moved.
    QPoint Global(int along) const {
        const QPoint origin = host->mapToGlobal(QPoint(0, 0));
        return horizontal ? origin + QPoint(along, 50) : origin + QPoint(50, along);
    }
    void Press(int along) {
        QTest::mousePress(bar, Qt::LeftButton, {}, bar->mapFromGlobal(Global(along)));
    }
    void Move(int along) {
        const QPoint g = Global(along);
        // A move changes no button, so the left one appears only among the held buttons. The
        // screen position is passed along with the local one, since both describe the same cursor
        // point.
        QMouseEvent e(QEvent::MouseMove, QPointF(bar->mapFromGlobal(g)), QPointF(g), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(bar, &e);
    }
    void Release(int along) { QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(Global(along))); }
    int BarAt() const { return horizontal ? bar->x() : bar->y(); }

    bool horizontal;
    std::unique_ptr<Host> host;
    Bar* bar;
    QWidget* first[2];
    QWidget* second[2];
};

// The two bar classes name their sides differently, so Add is specialised for each and the tests
// can stay the same for both directions.
template <>
void SplitterFixture<CHXSplitter>::Add() {
    for (QWidget* w : first) bar->AddLeftWnd(w);
    for (QWidget* w : second) bar->AddRightWnd(w);
}
template <>
void SplitterFixture<CVXSplitter>::Add() {
    for (QWidget* w : first) bar->AddUpWnd(w);
    for (QWidget* w : second) bar->AddDownWnd(w);
}

// The press at 302 is 2 pixels into the bar, and that offset is kept: releasing at 352 puts the
// bar at 350. The shift of 50 widens the left windows from 300 to 350 and from 290 to 340, while
// the right ones start 50 later and shrink from 296 to 246 and from 200 to 150. Their outer edges
// stay where they were.
TEST(Splitters, ADragResizesBothSidesAndTellsTheHost) {
    SplitterFixture<CHXSplitter> f(true);
    f.Add();
    f.Press(302);
    EXPECT_TRUE(f.bar->IsDragging());
    EXPECT_EQ(QWidget::mouseGrabber(), f.bar);
    f.Move(352);
    f.Release(352);
    EXPECT_FALSE(f.bar->IsDragging());
    EXPECT_EQ(f.host->moved, 1);
    EXPECT_EQ(f.bar->geometry(), QRect(350, 0, 4, 400));
    EXPECT_EQ(f.host->barAtMessage, QRect(350, 0, 4, 400));  // placed before the message
    EXPECT_EQ(f.first[0]->geometry(), QRect(0, 0, 350, 200));
    EXPECT_EQ(f.first[1]->geometry(), QRect(10, 200, 340, 200));
    EXPECT_EQ(f.second[0]->geometry(), QRect(354, 0, 246, 200));
    EXPECT_EQ(f.second[1]->geometry(), QRect(354, 200, 150, 200));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    // The vertical bar the same way along y.
    SplitterFixture<CVXSplitter> v(false);
    v.Add();
    // Here the shift is 250 - 302 = -52, so the upper window loses 52 of its 280 pixels and the
    // lower one grows from 96 to 148.
    v.Press(302);
    v.Move(250);
    v.Release(250);
    EXPECT_EQ(v.host->moved, 1);
    EXPECT_EQ(v.bar->geometry(), QRect(0, 248, 600, 4));
    EXPECT_EQ(v.first[1]->geometry(), QRect(300, 20, 300, 228));
    EXPECT_EQ(v.second[0]->geometry(), QRect(0, 252, 300, 148));
}

// Only the net distance at the release counts: going out to 380 and back to 302 sends no message.
TEST(Splitters, ADragBackToTheStartMovesNothing) {
    SplitterFixture<CHXSplitter> f(true);
    f.Add();
    f.Press(302);
    f.Move(380);
    f.Move(302);
    f.Release(302);
    EXPECT_EQ(f.host->moved, 0);
    EXPECT_EQ(f.bar->geometry(), QRect(300, 0, 4, 400));
    EXPECT_EQ(f.first[0]->geometry(), QRect(0, 0, 300, 200));
}

// The limits apply to the cursor, not to the bar's edge. With a range of 100 and 150 on a width of
// 600 the cursor is held between 100 and 600 - 150 - 1 = 449, and the bar lies 2 pixels before it,
// from 98 to 447.
TEST(Splitters, TheRangeKeepsTheCursorAwayFromTheEdges) {
    struct Case {
        int to;
        int barAt;
    } cases[] = {{10, 100 - 2}, {99, 98}, {100, 98}, {101, 99}, {599, 449 - 2}, {449, 447}, {450, 447}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        SplitterFixture<CHXSplitter> f(true);
        f.Add();
        f.bar->SetRange(100, 150);
        f.Press(302);
        f.Move(c.to);
        f.Release(c.to);
        EXPECT_EQ(f.bar->x(), c.barAt);
    }
    // A range that leaves no room starts no drag.
    SplitterFixture<CVXSplitter> v(false);
    // On a height of 400 the last allowed position would be 400 - 150 - 1 = 249, which is below
    // the first one, 250.
    v.bar->SetRange(250, 150);
    v.Press(302);
    EXPECT_FALSE(v.bar->IsDragging());
}

// Hidden windows are treated differently by side: with a shift of -40 the hidden left one still
// goes from 290 to 250 wide, but the hidden right one keeps its old place.
TEST(Splitters, HiddenWindowsOfTheTwoSides) {
    SplitterFixture<CHXSplitter> f(true);
    f.Add();
    f.first[1]->hide();
    f.second[1]->hide();
    f.Press(302);
    f.Move(262);
    f.Release(262);
    EXPECT_EQ(f.first[1]->geometry(), QRect(10, 200, 250, 200));   // resized though hidden
    EXPECT_EQ(f.second[1]->geometry(), QRect(304, 200, 200, 200));  // kept
    EXPECT_EQ(f.second[0]->geometry(), QRect(264, 0, 336, 200));
}

TEST(Splitters, EscAndARightPressEndTheDragAndKeepTheDistance) {
    SplitterFixture<CHXSplitter> f(true);
    f.Add();
    f.Press(302);
    f.Move(330);
    QTest::keyClick(f.bar, Qt::Key_A);  // dropped
    EXPECT_TRUE(f.bar->IsDragging());
    QTest::keyClick(f.bar, Qt::Key_Escape);
    EXPECT_FALSE(f.bar->IsDragging());
    EXPECT_EQ(f.bar->x(), 328);
    EXPECT_EQ(f.host->moved, 1);
    EXPECT_EQ(f.host->findChildren<QRubberBand*>().size(), 0);  // the tracker is gone

    // The bar now lies at 328, so pressing at 330 gives the same 2-pixel offset as before and the
    // move to 300 ends at 298.
    f.Press(330);
    f.Move(300);
    QTest::mousePress(f.bar, Qt::RightButton, {}, f.bar->mapFromGlobal(f.Global(300)));
    EXPECT_FALSE(f.bar->IsDragging());
    EXPECT_EQ(f.bar->x(), 298);
    EXPECT_EQ(f.host->moved, 2);
}

TEST(Splitters, APressWhileAnotherWidgetHoldsTheMouseStartsNothing) {
    SplitterFixture<CHXSplitter> f(true);
    f.Add();
    // The grab is taken before the press, so the bar finds the mouse already held. The later move
    // and release must then be ignored as well.
    f.first[0]->grabMouse();
    f.Press(302);
    EXPECT_FALSE(f.bar->IsDragging());
    f.Move(360);
    f.Release(360);
    f.first[0]->releaseMouse();
    EXPECT_EQ(f.host->moved, 0);
    EXPECT_EQ(f.bar->x(), 300);
}

TEST(Splitters, CursorsAndPainting) {
    SplitterFixture<CHXSplitter> h(true);
    SplitterFixture<CVXSplitter> v(false);
    EXPECT_EQ(h.bar->cursor().shape(), Qt::SplitHCursor);
    EXPECT_EQ(v.bar->cursor().shape(), Qt::SplitVCursor);
    const QImage line = v.bar->grab().toImage();
    // Row 2 lies inside the 4-pixel bar, where the grey line is expected.
    EXPECT_EQ(QColor(line.pixel(10, 2)), QColor(128, 128, 128));
}

}  // namespace
