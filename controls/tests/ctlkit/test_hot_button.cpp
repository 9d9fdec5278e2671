// The push button with a picture hot spot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "ctlkit/HotButton.h"
#include "qzui/WndMsg.h"

namespace {

// ComputeLayout works from the two sizes and the flag alone, so no widget is needed. In the first
// row the picture starts at 100 - 3 - 16 = 81. The spot starts 3 px before it at 78, is 16 + 6 =
// 22 wide and takes the full height. The text ends 1 px before the spot: 78 - 1 - 4 = 73 wide. At
// height 18 the picture is 18 - 4 = 14 high and keeps its proportions, so 32 x 16 becomes 28 x 14.
TEST(HotButton, LayoutTable) {
    using L = CHotButton::Layout;
    const struct {
        QSize client, image;
        bool picture;
        L want;
    } table[] = {
        // tall enough: natural size, centred, 3 px from the right
        {{100, 30}, {16, 16}, true, {{81, 6, 16, 16}, {78, 0, 22, 30}, {4, 4, 73, 22}}},
        // too low: scaled into y 1 .. height - 3
        {{100, 18}, {16, 16}, true, {{83, 1, 14, 14}, {80, 0, 20, 18}, {4, 4, 75, 10}}},
        {{100, 18}, {32, 16}, true, {{69, 1, 28, 14}, {66, 0, 34, 18}, {4, 4, 61, 10}}},
        // without a picture: 4 px all round, no spot
        {{100, 30}, {16, 16}, false, {{}, {}, {4, 4, 92, 22}}},
    };
    for (const auto& r : table) {
        const L got = CHotButton::ComputeLayout(r.client, r.image, r.picture);
        EXPECT_EQ(got.picture, r.want.picture) << r.client.height() << " " << r.image.width();
        EXPECT_EQ(got.hotSpot, r.want.hotSpot) << r.client.height() << " " << r.image.width();
        EXPECT_EQ(got.text, r.want.text) << r.client.height() << " " << r.image.width();
    }
}

// Body and spot count as two stops. Tab, Right and Down lead from body to spot to the next
// control; Backtab, Left and Up lead the opposite way. Without a usable spot the button is a
// single stop, so the key leaves it at once.
TEST(HotButton, KeyboardTable) {
    using B = CHotButton;
    const struct {
        int key;
        bool usable, hot;
        B::KeyAction action;
    } table[] = {
        {Qt::Key_Tab, false, false, B::kNextControl},   {Qt::Key_Backtab, false, false, B::kPrevControl},
        {Qt::Key_Tab, true, false, B::kMakeHot},        {Qt::Key_Tab, true, true, B::kNextControl},
        {Qt::Key_Backtab, true, true, B::kMakeCold},    {Qt::Key_Backtab, true, false, B::kPrevControl},
        {Qt::Key_Left, true, true, B::kMakeCold},       {Qt::Key_Up, true, false, B::kPrevControl},
        {Qt::Key_Right, true, false, B::kMakeHot},      {Qt::Key_Down, true, true, B::kNextControl},
        {Qt::Key_Left, false, false, B::kPrevControl},  {Qt::Key_Right, false, false, B::kNextControl},
        {Qt::Key_A, true, true, B::kDefault},
    };
    int n = 0;
    for (const auto& r : table) EXPECT_EQ(B::KeyRule(r.key, r.usable, r.hot), r.action) << n++;
}

// A move without buttons, straight to the button.
void MoveTo(QWidget* w, QPoint at) {
    // sendEvent returns only after the button has handled the move, so the caller can check the
    // hot state on the next line.
    QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

class Owner : public QWidget {
public:
    bool event(QEvent* e) override {
        // Just the high word of wParam, the notification code, is kept; other events go on to
        // QWidget.
        if (const qzplat::CMessageEvent* m = qzui::AsMessage(e); m && m->msg == qzui::WM_COMMAND) {
            codes.push_back(int(qzui::HiWord(m->wParam)));
            return true;
        }
        return QWidget::event(e);
    }
    std::vector<int> codes;
};

TEST(HotButton, SpotFiresInsteadOfClick) {
    Owner owner;
    auto* button = new CHotButton(&owner);
    // Created after the button, so it comes next in the tab order and receives the focus when Tab
    // leaves the spot.
    auto* after = new QPushButton(&owner);
    button->setGeometry(0, 0, 100, 30);
    after->setGeometry(0, 40, 100, 30);
    qzui::SetDlgCtrlID(button, 1001);
    // Two 16 x 16 images side by side: image 0 is red, image 1 is blue.
    QImage strip(32, 16, QImage::Format_RGB32);
    strip.fill(Qt::red);
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x) strip.setPixel(x, y, qRgb(0, 0, 255));
    ASSERT_TRUE(button->SetAppBmp(strip, 16, QColor(255, 0, 255)));
    button->UseBitmap(0);
    button->setText("Call");
    owner.show();
    QApplication::setActiveWindow(&owner);  // focus needs the active window
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });

    EXPECT_EQ(button->CurrentImage().pixelColor(0, 0), QColor(Qt::blue));  // cold: image 1
    // At 100 x 30 the spot covers x 78 to 99, so x 90 is inside it and x 20 is on the body.
    MoveTo(button, QPoint(90, 15));
    EXPECT_TRUE(button->IsHot());
    EXPECT_EQ(button->CurrentImage().pixelColor(0, 0), QColor(Qt::red));  // hot: image 0
    // A click on the spot reaches the owner as a command code and must neither emit clicked nor
    // leave the button pressed.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(90, 15));
    EXPECT_EQ(owner.codes, std::vector<int>{0x0101});
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button->isDown());
    MoveTo(button, QPoint(20, 15));
    EXPECT_FALSE(button->IsHot());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_EQ(clicks, 1);

    // Keyboard: Tab on the body makes the spot hot, Space fires, Tab again leaves.
    button->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(button, Qt::Key_Tab);
    EXPECT_TRUE(button->IsHot());
    EXPECT_TRUE(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(owner.codes.size(), 2u);
    QTest::keyClick(button, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    EXPECT_FALSE(button->IsHot());

    // Focus that arrives backwards meets the spot before the body, so the button starts hot.
    button->setFocus(Qt::BacktabFocusReason);
    EXPECT_TRUE(button->IsHot());
    button->EnableHotSpot(false);
    EXPECT_FALSE(button->IsHot());
    // The same point as before is plain body once the spot is disabled: clicks rises to 2 and no
    // further code arrives.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(90, 15));
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(owner.codes.size(), 2u);
}

}  // namespace
