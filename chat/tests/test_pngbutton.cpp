// The PNG button and check box: sizes from the strip, the part drawn per state, reloading,
// toggling and text colours.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QEnterEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include "CaptionProbe.h"
#include "MsgViewSupport.h"
#include "PngButton.h"

using namespace chattest;

namespace {

// Every test gets a fixture of its own and so a temporary directory of its own, which
// QTemporaryDir removes together with the strips when the fixture goes. App() comes first because
// a QWidget can only be built once a QApplication exists.
class PngControls : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    // A strip of four looks, each a colour of its own.
    QString Strip(int w, int h, bool vertical) {
        // The pixels of a new QImage are not initialised, so the four rectangles have to cover it
        // fully.
        QImage img(w, h, QImage::Format_ARGB32);
        const QColor colours[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
        QPainter p(&img);
        for (int s = 0; s < 4; ++s) {
            // The sizes used here divide by four along the split, so a 200 wide strip gets parts
            // at 0, 50, 100 and 150. A width of 10 would start parts of width 2 at 0, 2, 5 and 7
            // and leave columns 4 and 9 unpainted.
            const QRect r = vertical ? QRect(0, s * h / 4, w, h / 4) : QRect(s * w / 4, 0, w / 4, h);
            p.fillRect(r, colours[s]);
        }
        p.end();
        // The name is built from the size alone, so a second strip of the same size in one test
        // would overwrite the first. Tests that need different paths ask for different sizes.
        const QString path = dir.filePath(QStringLiteral("strip%1x%2.png").arg(w).arg(h));
        // ASSERT_TRUE cannot stand here, since it returns without a value and this function
        // returns a path.
        EXPECT_TRUE(img.save(path));
        return path;
    }
    // Sends the event straight to the widget, so hovering does not depend on where the real
    // pointer is.
    static void Enter(QWidget* w) {
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(w, &e);
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(PngControls, TheButtonShowsThePartOfItsState) {
    QWidget parent;
    CPngButton button(&parent);
    button.move(7, 9);
    button.SetPngImage(Strip(200, 40, false));
    EXPECT_EQ(button.size(), QSize(50, 40));
    EXPECT_EQ(button.pos(), QPoint(7, 9));
    EXPECT_EQ(button.StatePart().x(), 0);
    EXPECT_EQ(QColor(button.grab().toImage().pixel(10, 10)), QColor(Qt::red));
    // The states pile up from here and none is undone: pressed is expected to win over hovered,
    // and selected over both. The parts start at 0, 50, 100 and 150.
    Enter(&button);
    EXPECT_EQ(button.StatePart().x(), 50);
    EXPECT_EQ(QColor(button.grab().toImage().pixel(10, 10)), QColor(Qt::green));
    button.setDown(true);
    EXPECT_EQ(button.StatePart().x(), 100);
    EXPECT_EQ(QColor(button.grab().toImage().pixel(10, 10)), QColor(Qt::blue));
    button.SetSelected(true);
    EXPECT_EQ(button.StatePart().x(), 150);

    CPngButton vertical;
    vertical.SetPngImage(Strip(60, 120, true), true);
    // Stacked parts split the height: 120 / 4 is 30, so the hovered part starts at y 30 and x
    // stays 0.
    EXPECT_EQ(vertical.size(), QSize(60, 30));
    Enter(&vertical);
    EXPECT_EQ(vertical.StatePart(), QRect(0, 30, 60, 30));
}

TEST_F(PngControls, TheCheckBoxReloadsOnlyNewPathsAndTogglesOnRelease) {
    CPngCheckBox box;
    box.resize(60, 30);
    // Three sizes give three file names, which the reload count below relies on.
    const QString a = Strip(20, 20, false), b = Strip(24, 24, false), c = Strip(28, 28, false);
    box.SetImages(a, b, c);
    box.SetImages(a, b, c);
    EXPECT_EQ(box.LoadCount(), 1);
    EXPECT_EQ(box.PictureSize(), QSize(20, 20));
    // The same files in another order count as new, because each path is compared with the one in
    // its own place.
    box.SetImages(a, c, b);
    EXPECT_EQ(box.LoadCount(), 2);

    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(box.IsChecked());
    EXPECT_EQ(box.Look(), 2);
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(box.IsChecked());

    const QColor before[3] = {box.TextColor(0), box.TextColor(1), box.TextColor(2)};
    // A zero keeps the colour already set, so the three colours read before must come back
    // unchanged. The next call then changes the middle one alone.
    box.SetTextColors(0, 0, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(box.TextColor(i), before[i]);
    box.SetTextColors(0, QZ_RGB(1, 2, 3), 0);
    EXPECT_EQ(box.TextColor(1), QColor(1, 2, 3));
    EXPECT_EQ(box.TextColor(0), before[0]);
}

TEST_F(PngControls, CaptionsShowTheirMnemonicAndTheCheckBoxTellsScreenReadersItsState) {
    QWidget window;
    window.resize(200, 80);
    auto* button = new CPngButton(&window);
    button->SetPngImage(Strip(240, 24, false));
    button->SetText(QStringLiteral("接受(&A)"), Qt::black);
    auto* box = new CPngCheckBox(&window);
    box->setGeometry(0, 40, 120, 24);
    box->setText(QStringLiteral("静音(&M)"));
    EXPECT_EQ(qztest::DrawnText(*button), QStringLiteral("接受(A)"));
    EXPECT_EQ(qztest::UnderlinedText(*button), QStringLiteral("A"));
    EXPECT_EQ(qztest::DrawnText(*box), QStringLiteral("静音(M)"));
    EXPECT_EQ(qztest::UnderlinedText(*box), QStringLiteral("M"));
    // Qt owns the interface it returns, so the test does not delete it.
    QAccessibleInterface* named = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->text(QAccessible::Name), QStringLiteral("接受(A)"));
    EXPECT_EQ(qztest::AltKeyClicks(*button, Qt::Key_A), 1);

    // The mnemonic toggles the box as a click does; a screen reader sees the state.
    EXPECT_EQ(qztest::AltKeyClicks(*box, Qt::Key_M), 1);
    EXPECT_TRUE(box->IsChecked());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->state().checked);
    box->SetChecked(false);
    // The interface fetched before the change is asked again, so the state has to be read from the
    // box at each query.
    EXPECT_FALSE(a->state().checked);
    box->SetTooltipText(QStringLiteral("静音"));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("静音(M)"));  // the caption wins over the tip
}
