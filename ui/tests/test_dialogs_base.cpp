// The dialog base: hit test, cursor, sizing and its minimum size, caption drag, keys,
// the work area and the drawing steps.
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "DialogFixture.h"
#include "qzui/SSDialog.h"

namespace {

using namespace qzui;
using qz::UI::Dialogs::SSDialog;

// Makes protected members of SSDialog public for the tests and inherits its constructors. It adds
// no behaviour, so what the tests see is the base class itself.
class ProbeDialog : public SSDialog {
public:
    using SSDialog::SSDialog;
    using SSDialog::DrawBackGround;
    using SSDialog::DrawRectFrame;
    using SSDialog::DrawTitleBar;
    using SSDialog::m_bDragging;
    using SSDialog::m_bNoDrag;
    using SSDialog::m_bSizing;
    using SSDialog::m_fontCaption;
    using SSDialog::m_nMinHeight;
    using SSDialog::m_nMinWidth;
    using SSDialog::MaxWnd;
    using SSDialog::OnNcHitTest;
    using SSDialog::OnSetCursor;
    using SSDialog::OnSizing;
    using SSDialog::SetShape;
    using SSDialog::SizingCommand;
};

// Loads the skin before each test, which the colour checks in DrawingStepsUseTheSkinColours depend
// on, and hands out a shown dialog whose fixed place lets tests use literal screen coordinates.
class DialogBase : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        LoadedSkin();
    }
    // A shown dialog at (100, 100), 200 x 150.
    std::unique_ptr<ProbeDialog> Shown() {
        // The caller owns the dialog, and children created with it as parent are deleted along
        // with it at the end of the test.
        auto dlg = std::make_unique<ProbeDialog>();
        dlg->setGeometry(100, 100, 200, 150);
        dlg->show();
        return dlg;
    }
};

TEST_F(DialogBase, ConstructorsSetTheMinimumSize) {
    ProbeDialog plain;
    EXPECT_EQ(plain.m_nMinWidth, 60);
    // With the 60 x 50 minimum this gives, a dialog from Shown() starts well above the limit.
    EXPECT_EQ(plain.m_nMinHeight, kTitleHeight + 20);
    EXPECT_EQ(plain.GetCaptureHeight(), 26);
    EXPECT_EQ(plain.m_fontCaption.pointSize(), 10);
    // The constructor that takes a template id sets no minimum, unlike the default one.
    ProbeDialog templ(105, nullptr);
    EXPECT_EQ(templ.m_nMinWidth, 0);
    EXPECT_EQ(templ.m_nMinHeight, 0);
}

TEST_F(DialogBase, HitTestEdgesBeatCorners) {
    auto dlg = Shown();
    // Window (100, 100) to (300, 250), right and bottom exclusive.
    const struct {
        // Points are in screen coordinates. The left edge covers x 100 to 103, so 104 is already
        // client area, and on the right 297 is the first edge column. Corners reach further in:
        // (110, 110) is still top left and (111, 110) is not. (102, 102) lies in both zones and
        // counts as left, because edges are tested first.
        QPoint at;
        int hit;
    } cases[] = {
        {{102, 102}, HTLEFT},        {{103, 150}, HTLEFT},        {{104, 150}, HTCLIENT},
        {{297, 150}, HTRIGHT},       {{296, 150}, HTCLIENT},      {{150, 103}, HTTOP},
        {{150, 247}, HTBOTTOM},      {{107, 107}, HTTOPLEFT},     {{110, 110}, HTTOPLEFT},
        {{111, 110}, HTCLIENT},      {{293, 107}, HTTOPRIGHT},    {{107, 243}, HTBOTTOMLEFT},
        {{290, 240}, HTBOTTOMRIGHT}, {{200, 175}, HTCLIENT},
    };
    for (const auto& c : cases) EXPECT_EQ(dlg->OnNcHitTest(c.at), c.hit) << c.at.x() << "," << c.at.y();

    dlg->SetHitFlag(false);
    // With the flag off the same points all give client area, so no part of the border offers
    // sizing.
    for (const auto& c : cases) EXPECT_EQ(dlg->OnNcHitTest(c.at), HTCLIENT);
    dlg->SetHitFlag(true);
    EXPECT_EQ(dlg->OnNcHitTest({102, 102}), HTLEFT);

    // Narrower than the minimum width: client area everywhere.
    dlg->setGeometry(100, 100, 50, 150);
    // The width of 50 is below the minimum of 60, so even this point one pixel inside the left
    // edge is no sizing part.
    EXPECT_EQ(dlg->OnNcHitTest({101, 101}), HTCLIENT);
}

TEST_F(DialogBase, CursorFollowsTheHitCodeAndIsTheArrowOverControls) {
    auto dlg = Shown();
    const struct {
        int hit;
        Qt::CursorShape shape;
    } cases[] = {{HTLEFT, Qt::SizeHorCursor},       {HTRIGHT, Qt::SizeHorCursor},      {HTTOP, Qt::SizeVerCursor},
                 {HTBOTTOM, Qt::SizeVerCursor},     {HTTOPLEFT, Qt::SizeFDiagCursor},  {HTBOTTOMRIGHT, Qt::SizeFDiagCursor},
                 {HTTOPRIGHT, Qt::SizeBDiagCursor}, {HTBOTTOMLEFT, Qt::SizeBDiagCursor}, {HTCLIENT, Qt::ArrowCursor},
                 {HTCAPTION, Qt::ArrowCursor}};
    // The cases run on one dialog in sequence, so the arrow expected for HTCLIENT also shows that
    // a sizing cursor set before it is replaced.
    for (const auto& c : cases) {
        dlg->OnSetCursor(c.hit);
        EXPECT_EQ(dlg->cursor().shape(), c.shape) << c.hit;
    }

    // A hover over the left edge, then into a plain child control.
    QWidget child(dlg.get());
    // The child is declared after dlg and is therefore destroyed first, which removes it from its
    // parent. In the other order the dialog would try to delete an object on the stack.
    child.setGeometry(20, 40, 50, 50);
    child.show();
    MouseScreen(dlg.get(), QEvent::MouseMove, {101, 150}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(dlg->cursor().shape(), Qt::SizeHorCursor);
    QEvent enter(QEvent::Enter);
    // A Qt widget with no cursor of its own shows its parent's, so the sizing cursor from the edge
    // would carry over into the child unless the dialog reacts to the enter event.
    QApplication::sendEvent(&child, &enter);
    EXPECT_EQ(child.cursor().shape(), Qt::ArrowCursor);

    dlg->SetHitFlag(false);
    // The same edge point now gives the arrow, so the hit flag governs the cursor as well as the
    // hit code.
    MouseScreen(dlg.get(), QEvent::MouseMove, {101, 150}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(dlg->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(DialogBase, SizingCommandsByHitCode) {
    // The eight sizing parts give consecutive values in the order left, right, top, top left, top
    // right, bottom, bottom left, bottom right.
    EXPECT_EQ(ProbeDialog::SizingCommand(HTLEFT), 0xF001u);
    EXPECT_EQ(ProbeDialog::SizingCommand(HTRIGHT), 0xF002u);
    EXPECT_EQ(ProbeDialog::SizingCommand(HTTOP), 0xF003u);
    EXPECT_EQ(ProbeDialog::SizingCommand(HTTOPLEFT), 0xF004u);
    EXPECT_EQ(ProbeDialog::SizingCommand(HTTOPRIGHT), 0xF005u);
    EXPECT_EQ(ProbeDialog::SizingCommand(HTBOTTOM), 0xF006u);
    EXPECT_EQ(ProbeDialog::SizingCommand(HTBOTTOMLEFT), 0xF007u);
    EXPECT_EQ(ProbeDialog::SizingCommand(HTBOTTOMRIGHT), 0xF008u);
    // Zero means that the part does not size the window; the caption is such a part too.
    EXPECT_EQ(ProbeDialog::SizingCommand(HTCLIENT), 0u);
    EXPECT_EQ(ProbeDialog::SizingCommand(HTCAPTION), 0u);
}

TEST_F(DialogBase, MinimumSizeWhileSizingBySideAndCorner) {
    ProbeDialog dlg;
    dlg.SetMinWidthHeight(100, 80);
    const struct {
        int side;
        // Rectangles are given as x, y, width, height, so a moved left or top edge changes two of
        // the numbers.
        QRect proposed, expected;
    } cases[] = {
        {WMSZ_LEFT, {50, 10, 50, 200}, {0, 10, 100, 200}},
        {WMSZ_RIGHT, {50, 10, 50, 200}, {50, 10, 100, 200}},
        {WMSZ_TOP, {10, 50, 200, 40}, {10, 10, 200, 80}},
        {WMSZ_BOTTOM, {10, 50, 200, 40}, {10, 50, 200, 80}},
        // A side takes its own dimension to the minimum whichever dimension was too small.
        {WMSZ_LEFT, {50, 10, 150, 40}, {100, 10, 100, 40}},
        {WMSZ_BOTTOM, {10, 50, 50, 200}, {10, 50, 50, 80}},
        // A corner moves the dragged edge of each dimension that is too small.
        {WMSZ_TOPLEFT, {50, 50, 50, 40}, {0, 10, 100, 80}},
        {WMSZ_TOPRIGHT, {50, 50, 50, 40}, {50, 10, 100, 80}},
        {WMSZ_BOTTOMLEFT, {50, 50, 50, 40}, {0, 50, 100, 80}},
        {WMSZ_BOTTOMRIGHT, {50, 50, 50, 40}, {50, 50, 100, 80}},
        {WMSZ_TOPLEFT, {50, 50, 50, 200}, {0, 50, 100, 200}},
        {WMSZ_BOTTOMRIGHT, {50, 50, 300, 40}, {50, 50, 300, 80}},
        {WMSZ_LEFT, {50, 50, 300, 200}, {50, 50, 300, 200}},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the check below proves this very call set it, even for
        // the last case, where the size needs no change.
        dlg.m_bSizing = false;
        QRect p = c.proposed;
        // The rectangle is corrected in place and the edge opposite the dragged one stays put. For
        // WMSZ_LEFT, {50, 10, 50, 200} ends at x = 100, so a width of 100 puts the left edge at 0.
        // In {50, 10, 150, 40} only the height is too small, yet the width drops to 100 with the
        // right end kept at 200, and the height stays 40. A corner instead changes just the
        // dimensions below the minimum.
        dlg.OnSizing(c.side, p);
        EXPECT_EQ(p, c.expected) << "side " << c.side;
        EXPECT_TRUE(dlg.m_bSizing);
    }
}

TEST_F(DialogBase, DraggingAnEdgeResizesDownToTheMinimum) {
    auto dlg = Shown();  // minimum 60 x 50
    MouseScreen(dlg.get(), QEvent::MouseButtonPress, {101, 150});
    MouseScreen(dlg.get(), QEvent::MouseMove, {151, 150});
    // The left edge follows the cursor by 50 pixels while the right one stays at 300, so the width
    // falls from 200 to 150.
    EXPECT_EQ(dlg->geometry(), QRect(150, 100, 150, 150));
    MouseScreen(dlg.get(), QEvent::MouseMove, {271, 150});
    // Following the cursor would put the left edge at 270 and leave a width of 30. The minimum of
    // 60 stops it at 300 - 60 = 240.
    EXPECT_EQ(dlg->geometry(), QRect(240, 100, 60, 150));
    MouseScreen(dlg.get(), QEvent::MouseButtonRelease, {271, 150});
    // The flag is not cleared by the release, so it does not tell whether a drag is still going
    // on.
    EXPECT_TRUE(dlg->m_bSizing);

    // The bottom-right corner, then the caption band is no sizing part any more.
    MouseScreen(dlg.get(), QEvent::MouseButtonPress, {295, 245});
    MouseScreen(dlg.get(), QEvent::MouseMove, {315, 255});
    // The window now spans (240, 100) to (300, 250), so the press at (295, 245) hit its
    // bottom-right corner. The cursor then moved by (20, 10), and the size grew by the same
    // amount.
    EXPECT_EQ(dlg->geometry(), QRect(240, 100, 80, 160));
    MouseScreen(dlg.get(), QEvent::MouseButtonRelease, {315, 255});
    // A move without a button after the release must leave the size alone.
    MouseScreen(dlg.get(), QEvent::MouseMove, {330, 270}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(dlg->geometry(), QRect(240, 100, 80, 160));
}

TEST_F(DialogBase, CaptionBandDragsTheWindow) {
    auto dlg = Shown();
    // Rows 1 to 25 of the 26-pixel band start a drag; the press point stays under the cursor.
    Mouse(dlg.get(), QEvent::MouseButtonPress, {50, 10});
    EXPECT_TRUE(dlg->m_bDragging);
    MouseScreen(dlg.get(), QEvent::MouseMove, {180, 130});
    // The press was at (50, 10) inside the window, so the new position is the cursor minus that
    // offset: (180 - 50, 130 - 10).
    EXPECT_EQ(dlg->pos(), QPoint(130, 120));
    MouseScreen(dlg.get(), QEvent::MouseMove, {190, 131});
    // The offset is still the one from the press; it is not taken anew at each move.
    EXPECT_EQ(dlg->pos(), QPoint(140, 121));
    MouseScreen(dlg.get(), QEvent::MouseButtonRelease, {190, 131});
    EXPECT_FALSE(dlg->m_bDragging);
    MouseScreen(dlg.get(), QEvent::MouseMove, {250, 200}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(dlg->pos(), QPoint(140, 121));

    // Row 0 lies just above the band and row 26 just below it, while 60 is well inside the client
    // area.
    for (int row : {0, 26, 60}) {
        Mouse(dlg.get(), QEvent::MouseButtonPress, {50, row});
        EXPECT_FALSE(dlg->m_bDragging) << row;
        Mouse(dlg.get(), QEvent::MouseButtonRelease, {50, row});
    }
    Mouse(dlg.get(), QEvent::MouseButtonPress, {50, 25});
    EXPECT_TRUE(dlg->m_bDragging);
    Mouse(dlg.get(), QEvent::MouseButtonRelease, {50, 25});

    // A height of zero leaves no row that could start a drag.
    dlg->SetCaptureHeight(0);
    Mouse(dlg.get(), QEvent::MouseButtonPress, {50, 10});
    EXPECT_FALSE(dlg->m_bDragging);
    Mouse(dlg.get(), QEvent::MouseButtonRelease, {50, 10});

    // The height is restored first, so that only m_bNoDrag can be what prevents the drag.
    dlg->SetCaptureHeight(26);
    dlg->m_bNoDrag = true;
    Mouse(dlg.get(), QEvent::MouseButtonPress, {50, 10});
    EXPECT_FALSE(dlg->m_bDragging);
}

TEST_F(DialogBase, MouseMoveBringsASmallWindowToTheMinimum) {
    auto dlg = Shown();
    dlg->setGeometry(100, 100, 40, 30);
    // A plain hover with no button is enough to trigger the correction. The top-left corner stays,
    // and 40 x 30 grows to 60 x 50.
    Mouse(dlg.get(), QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(dlg->geometry(), QRect(100, 100, 60, kTitleHeight + 20));
}

TEST_F(DialogBase, EnterAndEscNeitherPressTheDefaultButtonNorCloseTheDialog) {
    auto dlg = Shown();
    auto* edit = new QLineEdit(dlg.get());
    auto* ok = new QPushButton("OK", dlg.get());
    // In a plain QDialog, Return in the line edit would click this button and Escape would reject
    // the dialog, so both signals are watched.
    ok->setDefault(true);
    QSignalSpy clicked(ok, &QPushButton::clicked);
    QSignalSpy finished(dlg.get(), &QDialog::finished);
    // Children added after their parent is already visible stay hidden until they are shown
    // explicitly.
    edit->show();
    ok->show();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Enter);
    QTest::keyClick(edit, Qt::Key_Escape);
    // Escape goes to the dialog directly as well, since the earlier keys were sent to the child.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(dlg->isVisible());
    QTest::keyClicks(edit, "ab");
    EXPECT_EQ(edit->text(), "ab");  // other keys pass
}

TEST_F(DialogBase, ResultCodesAreTheDialogCodes) {
    auto dlg = Shown();
    QSignalSpy finished(dlg.get(), &QDialog::finished);
    dlg->accept();
    // Fatal, because the next line reads the first entry and needs it to exist.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), IDOK);
    // Accepting has hidden the dialog, so it is shown again. The same spy goes on recording, and
    // the second result is entry 1.
    dlg->show();
    dlg->reject();
    EXPECT_EQ(finished.at(1).at(0).toInt(), IDCANCEL);
}

TEST_F(DialogBase, MaxWndFillsTheAvailableAreaOfItsScreen) {
    auto dlg = Shown();
    dlg->MaxWnd();
    // The available area leaves out space that the desktop reserves, such as a taskbar, so this is
    // not the full screen rectangle.
    EXPECT_EQ(dlg->geometry(), dlg->screen()->availableGeometry());
}

TEST_F(DialogBase, DrawingStepsUseTheSkinColours) {
    ProbeDialog dlg;
    QImage image(60, 40, QImage::Format_RGB32);
    // Black is none of the skin colours tested here, so a pixel that is still black was not
    // painted.
    image.fill(Qt::black);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&image);
        QRect r(0, 0, 60, 40);
        dlg.DrawBackGround(&p, r);
        dlg.DrawRectFrame(&p, r);
    }
    EXPECT_EQ(Pixel(image, 30, 20), QColor(0, 0, 255));    // "qz.maindlg.bk"
    EXPECT_EQ(Pixel(image, 30, 0), QColor(255, 128, 0));   // "qz.frame.board"
    EXPECT_EQ(Pixel(image, 59, 20), QColor(255, 128, 0));
    // Only the corner pixel itself stays free: its neighbours (1, 0) and (0, 1) already carry the
    // frame colour.
    EXPECT_EQ(Pixel(image, 0, 0), QColor(Qt::black));      // rounded corner
    EXPECT_EQ(Pixel(image, 1, 0), QColor(255, 128, 0));
    EXPECT_EQ(Pixel(image, 0, 1), QColor(255, 128, 0));

    dlg.SetRoundRect(false);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        QRect r(0, 0, 60, 40);
        dlg.DrawBackGround(&p, r);
        // The band is passed with the full height of 40, but only rows 1 to 26 get its colour, so
        // the height comes from the dialog and not from this rectangle.
        QRect band(0, 0, 60, 40);
        dlg.DrawTitleBar(&p, band);
    }
    EXPECT_EQ(Pixel(image, 0, 0), QColor(0, 0, 255));     // square background
    EXPECT_EQ(Pixel(image, 30, 5), QColor(255, 128, 0));  // the band, 26 high from y = 1
    EXPECT_EQ(Pixel(image, 30, 26), QColor(255, 128, 0));
    EXPECT_EQ(Pixel(image, 30, 27), QColor(0, 0, 255));
    EXPECT_EQ(Pixel(image, 1, 1), QColor(0, 0, 255));      // its rounded top corner

    // The dialog was never shown, so it gets a known size before the mask is made; (30, 20) is
    // then its middle.
    dlg.resize(60, 40);
    dlg.SetShape();
    EXPECT_FALSE(dlg.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(dlg.mask().contains(QPoint(30, 20)));
}

}  // namespace
