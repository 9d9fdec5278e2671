// The bitmap slider, the line-width menu and the list header on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QStandardItemModel>
#include <QListView>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "ctlkit/SliderMenuHeader.h"
#include "qzui/WndMsg.h"

namespace {

// Records the messages it is sent or posted.
class Recorder : public QObject {
public:
    explicit Recorder(unsigned msg) : m_msg(msg) {}
    // Installed on the receiving object, it sees messages before that object does. Matching ones
    // are stored as wParam and lParam and stopped here; the rest pass through.
    bool eventFilter(QObject*, QEvent* e) override {
        if (const qzplat::CMessageEvent* m = qzui::AsMessage(e); m && m->msg == m_msg) {
            got.push_back({m->wParam, m->lParam});
            return true;
        }
        return false;
    }
    std::vector<std::pair<uintptr_t, intptr_t>> got;

private:
    unsigned m_msg;
};

// Track: left cap red (0-7), column 8 green, the rest blue; thumbs white and yellow.
struct SliderPictures {
    QImage track{228, 16, QImage::Format_RGB32}, thumb{15, 16, QImage::Format_RGB32}, pressed{15, 16, QImage::Format_RGB32};
    SliderPictures() {
        track.fill(Qt::blue);
        QPainter p(&track);
        p.fillRect(0, 0, 8, 16, Qt::red);
        p.fillRect(8, 0, 1, 16, Qt::green);
        thumb.fill(Qt::white);
        pressed.fill(Qt::yellow);
    }
};

// Column 40 tells which way the track was drawn. At 86 pixels it is blue, from the track's body;
// at 87 it is green, and only column 8 of the picture is green, so that column now fills the
// middle. The 15 pixel thumb at the maximum starts at w - 15, which is 71 or 72.
TEST(MeSlider, EightySixAgainstEightySevenPixels) {
    SliderPictures pics;
    for (int w : {86, 87}) {
        MeSlider slider;
        slider.resize(w, 16);
        ASSERT_TRUE(slider.LoadBitmaps(pics.track, pics.thumb, pics.pressed));
        slider.setRange(0, 100);
        slider.setValue(100);
        const QImage shot = slider.Paint();
        EXPECT_EQ(shot.pixelColor(1, 8), QColor(Qt::red)) << w;
        EXPECT_EQ(shot.pixelColor(40, 8), w == 86 ? QColor(Qt::blue) : QColor(Qt::green)) << w;
        EXPECT_EQ(shot.pixelColor(w - 15, 8), QColor(Qt::white)) << w;  // the thumb at the end
        EXPECT_NE(shot.pixelColor(w - 16, 8), QColor(Qt::white)) << w;
    }
    MeSlider none;
    EXPECT_FALSE(none.LoadBitmaps(4711u, 4712u, 4713u));
}

// A pointer beyond width - 15 means the maximum: at width 100, x 86 gives 100 while 85 gives 85.
// Below that the position is x * maximum / width, rounded down, so 50 * 10 / 200 gives 2. Negative
// x gives 0.
TEST(MeSlider, PointerToPositionAndGuards) {
    const struct {
        int x, width, maximum, position;
    } table[] = {
        {90, 100, 100, 100}, {86, 100, 100, 100}, {85, 100, 100, 85}, {0, 100, 100, 0},  {50, 100, 100, 50},
        {50, 100, 0, 0},     {0, 0, 100, 100},    {5, 0, 100, 100},   {-5, 100, 100, 0}, {50, 200, 10, 2},
    };
    for (const auto& r : table)
        EXPECT_EQ(MeSlider::PositionAt(r.x, r.width, r.maximum), r.position) << r.x << " " << r.width << " " << r.maximum;
    // A zero maximum or zero width puts the thumb at 0. Otherwise the thumb's own 15 pixels are
    // taken off first: (115 - 15) * 50 / 100 = 50.
    EXPECT_EQ(MeSlider::ThumbLeft(100, 50, 0), 0);
    EXPECT_EQ(MeSlider::ThumbLeft(0, 50, 100), 0);
    EXPECT_EQ(MeSlider::ThumbLeft(115, 50, 100), 50);

    SliderPictures pics;
    MeSlider empty;
    empty.LoadBitmaps(pics.track, pics.thumb, pics.pressed);
    // An empty range and a zero width would both end up as divisors, so painting and pointer
    // handling have to survive them.
    empty.setRange(0, 0);
    empty.resize(0, 16);
    (void)empty.Paint();
    empty.ReDrawPoint({0, 0});
    EXPECT_EQ(empty.value(), 0);
}

// wParam is 0 when a drag starts and 1 when it ends. lParam is the position before the press in
// the first case and the final one in the second.
TEST(MeSlider, DragReportsStartAndEnd) {
    QWidget owner;
    Recorder rec(MeSlider::kMsgDrag);
    owner.installEventFilter(&rec);
    SliderPictures pics;
    auto* slider = new MeSlider(&owner);
    slider->LoadBitmaps(pics.track, pics.thumb, pics.pressed);
    slider->setGeometry(0, 0, 100, 16);
    slider->setRange(0, 100);
    owner.show();

    // The end message also comes without a start.
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(20, 8));
    ASSERT_EQ(rec.got.size(), 1u);
    EXPECT_EQ(rec.got[0], (std::pair<uintptr_t, intptr_t>(1, 0)));

    // x 90 lies beyond 100 - 15 = 85, so the press alone moves the slider to its maximum and puts
    // the pressed thumb at columns 85 to 99.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(90, 8));
    EXPECT_EQ(slider->value(), 100);
    EXPECT_TRUE(slider->IsTracking());
    EXPECT_EQ(slider->Paint().pixelColor(90, 8), QColor(Qt::yellow));  // the pressed thumb
    QTest::mouseMove(slider, QPoint(30, 8));
    EXPECT_EQ(slider->value(), 30);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(30, 8));
    EXPECT_FALSE(slider->IsTracking());
    // The unpaired release, the press and this release make three messages; the move changed the
    // value without sending one.
    ASSERT_EQ(rec.got.size(), 3u);
    EXPECT_EQ(rec.got[1], (std::pair<uintptr_t, intptr_t>(0, 0)));  // the position before the press
    EXPECT_EQ(rec.got[2], (std::pair<uintptr_t, intptr_t>(1, 30)));
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(0, 8));
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(rec.got.back(), (std::pair<uintptr_t, intptr_t>(0, 30)));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(0, 8));
}

TEST(LineMenu, DrawsTheCurrentWidthAndReturnsTheChoice) {
    QWidget owner;
    owner.show();
    CLineMenu menu;
    QImage plain, highlighted;
    // PopupMenu does not return until the menu closes, so the timer is set beforehand and its code
    // runs while the menu is open. Escape then ends the call with 0.
    QTimer::singleShot(0, &menu, [&] {
        plain = menu.grab().toImage();
        menu.setActiveAction(menu.actions().at(2));
        highlighted = menu.grab().toImage();
        QTest::keyClick(&menu, Qt::Key_Escape);
    });
    EXPECT_EQ(menu.PopupMenu(&owner, 5, 3), 0);
    ASSERT_FALSE(plain.isNull());
    // Geometry of the items, taken again with the same actions.
    for (int n = 1; n <= 5; ++n) menu.addAction(QString())->setData(n);
    for (int n = 1; n <= 5; ++n) {
        // The same five items give the same rectangles, so these coordinates hold for both grabbed
        // pictures.
        const QRect r = menu.actionGeometry(menu.actions().at(n - 1));
        EXPECT_EQ(r.height(), 20);
        const QPoint mid(r.left() + 40, r.top() + 10);
        // Width 3 is the current one and is drawn in red. It is also the only highlighted item,
        // which turns its line yellow.
        const QColor want = n == 3 ? QColor(Qt::red) : QColor(Qt::black);
        EXPECT_EQ(plain.pixelColor(mid), want) << n;
        EXPECT_EQ(highlighted.pixelColor(mid), n == 3 ? QColor(Qt::yellow) : want) << n;
        // A line n pixels thick.
        int thick = 0;
        // Counts the pixels of the line's colour down one column of the item; each match adds 1.
        for (int y = r.top(); y < r.bottom(); ++y) thick += plain.pixelColor(r.left() + 40, y) == want;
        EXPECT_EQ(thick, n) << n;
    }
    // Three pixels below the item's top is clear of the line in the middle, so this reads the
    // highlight's background.
    EXPECT_EQ(highlighted.pixelColor(menu.actionGeometry(menu.actions().at(2)).topLeft() + QPoint(40, 3)),
              QColor(0, 0, 0x84));
    // Removes the items added for measuring, so that index 1 in the next popup is that popup's own
    // width 2.
    menu.clear();

    QTimer::singleShot(0, &menu, [&] {
        menu.setActiveAction(menu.actions().at(1));
        QTest::keyClick(&menu, Qt::Key_Return);
    });
    EXPECT_EQ(menu.PopupMenu(&owner, 4, 1), 2);
}

TEST(AdvHeader, FirstColumnStaysAndDragEndScrollsLeft) {
    QStandardItemModel model(3, 3);
    QTableView table;
    table.setModel(&model);
    table.resize(400, 200);
    auto* header = new CAdvHeaderCtrl;
    ASSERT_TRUE(header->SubclassHeader(&table));
    // Equal widths of 100 put each divider at its section's start + 100, where the drags below
    // begin.
    for (int i = 0; i < 3; ++i) header->resizeSection(i, 100);
    table.show();
    Recorder rec(CAdvHeaderCtrl::kWmHScroll);
    table.installEventFilter(&rec);
    // The header view receives its mouse events through the viewport.
    QWidget* vp = header->viewport();
    const int y = header->height() / 2;
    auto drag = [&](int from, int to) {
        QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(from, y));
        QTest::mouseMove(vp, QPoint(to, y));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(to, y));
        // Delivers messages that were posted rather than sent, so the recorder has them before the
        // checks.
        QCoreApplication::sendPostedEvents();
    };
    // Dragging the first divider by 50 must change nothing and send no message. The same drag on
    // the second one widens its column from 100 to 150 and sends a single message at the end.
    drag(header->sectionViewportPosition(0) + 100, header->sectionViewportPosition(0) + 150);
    EXPECT_EQ(header->sectionSize(0), 100);
    EXPECT_TRUE(rec.got.empty());
    drag(header->sectionViewportPosition(1) + 100, header->sectionViewportPosition(1) + 150);
    EXPECT_EQ(header->sectionSize(1), 150);
    ASSERT_EQ(rec.got.size(), 1u);
    EXPECT_EQ(rec.got[0], (std::pair<uintptr_t, intptr_t>(6, 0)));

    // A null list must be refused with false.
    QListView* list = nullptr;
    CAdvHeaderCtrl other;
    EXPECT_FALSE(other.SubclassHeader(list));
}

}  // namespace
