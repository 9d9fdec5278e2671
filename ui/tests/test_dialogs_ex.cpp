// The skinned dialog with system buttons: button layout by style, caption image and text,
// background, double click, the maximise, minimise and close commands, the picture.
#include <QSignalSpy>
#include <QTest>

#include "DialogFixture.h"
#include "qzui/QZDlgEx.h"

namespace {

using namespace qzui;
using namespace qz::UI::Dialogs;

// The using-declarations make protected members of the base reachable, so the tests can call
// handlers directly and read the flags and buttons behind the visible result. The one changed
// behaviour is DoOwnDraw, which draws nothing and records that the paint pass called it.
class ExProbe : public CQZDlgEx {
public:
    using CQZDlgEx::CQZDlgEx;
    using CQZDlgEx::ChangeRect;
    using CQZDlgEx::DoSize;
    using CQZDlgEx::m_bMaximized;
    using CQZDlgEx::m_bMinimized;
    using CQZDlgEx::m_bNoFrame;
    using CQZDlgEx::m_btnClose;
    using CQZDlgEx::m_btnMax;
    using CQZDlgEx::m_btnMin;
    using CQZDlgEx::m_btnRestore;
    using CQZDlgEx::m_strBkPath;
    using CQZDlgEx::OnCommand;
    using CQZDlgEx::OnNcHitTest;
    using CQZDlgEx::ShowPicture;
    using CQZDlgEx::ChangeBkPath;
    int ownDraws = 0;
    // Holds the rectangle of the latest call, so it is meaningful after at least one paint pass.
    QRect ownDrawRect;

protected:
    void DoOwnDraw(QPainter*, QRect rect) override {
        ++ownDraws;
        ownDrawRect = rect;
    }
};

class DialogEx : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        LoadedSkin();
    }
    // The style is set before show(), because the system buttons exist only once the dialog is
    // shown. In the values used here 0x010 brings the maximise button and 0x001 the minimise
    // button and window icon, so 0x101 lacks the first and 0x110 the second. The caller owns the
    // dialog.
    std::unique_ptr<ExProbe> Shown(int style = 0x111, int width = 400) {
        auto dlg = std::make_unique<ExProbe>();
        dlg->SetSysbtnStyle(style);
        dlg->setGeometry(100, 100, width, 300);
        dlg->show();
        return dlg;
    }
    // The leftmost column of caption-text pixels (white on the blue band) left of x = 300.
    static int TextStart(const QImage& image) {
        // Columns form the outer loop, so the first hit is the leftmost one. Column 0 must be
        // skipped because the frame colour (255, 128, 0) would pass the test below.
        for (int x = 1; x < 300; ++x)  // column 0 is the frame
            for (int y = 7; y < 28; ++y) {
                // Both red and green must exceed 100. The blue band has neither, and the red and
                // magenta caption pictures lack green, so they are not mistaken for text.
                const QColor c = Pixel(image, x, y);
                if (c.red() > 100 && c.green() > 100) return x;
            }
        return -1;
    }
};

TEST_F(DialogEx, SystemButtonsFollowTheSkinRecords) {
    auto dlg = Shown();
    EXPECT_EQ(GetDlgItem(dlg.get(), 88), &dlg->m_btnClose);
    EXPECT_EQ(GetDlgItem(dlg.get(), 87), &dlg->m_btnMax);
    EXPECT_EQ(GetDlgItem(dlg.get(), 89), &dlg->m_btnRestore);
    EXPECT_EQ(GetDlgItem(dlg.get(), 86), &dlg->m_btnMin);
    // The close button ends one pixel short of the right edge: 369 + 30 = 399 in a width of 400.
    // The others follow leftwards in steps of 30.
    EXPECT_EQ(dlg->m_btnClose.geometry(), QRect(369, 1, 30, 20));
    EXPECT_EQ(dlg->m_btnMax.geometry(), QRect(339, 1, 30, 20));
    EXPECT_EQ(dlg->m_btnMin.geometry(), QRect(309, 1, 30, 20));
    EXPECT_TRUE(dlg->m_btnMax.isVisible());
    EXPECT_FALSE(dlg->m_btnRestore.isVisible());
    EXPECT_EQ(dlg->m_btnClose.toolTip(), "Close");
    EXPECT_EQ(dlg->m_btnMin.toolTip(), "Minimise");
    EXPECT_EQ(dlg->m_btnMax.toolTip(), "sys.btn.max.tip");  // a key the language lacks shows itself
    EXPECT_TRUE(dlg->m_btnClose.GetNormalPath().endsWith("Res/sys/close.png"));
    EXPECT_EQ(dlg->m_btnClose.GetImageSize(), QSize(30, 30));
    EXPECT_FALSE(dlg->windowIcon().isNull());
    EXPECT_EQ(dlg->GetCaptureHeight(), kTitleHeight);

    // The buttons follow the right edge on the next paint pass.
    dlg->resize(500, 300);
    Render(dlg.get());
    EXPECT_EQ(dlg->m_btnClose.geometry(), QRect(469, 1, 30, 20));
    EXPECT_EQ(dlg->m_btnMin.geometry(), QRect(409, 1, 30, 20));
}

// A button left out by the style is not created at all, and the row closes up: minimise takes x =
// 339, the place maximise has in the full set.
TEST_F(DialogEx, WithoutMaximiseTheMinimiseButtonMovesRightAndEdgesAreOff) {
    auto dlg = Shown(0x101);
    EXPECT_FALSE(dlg->m_btnMax.IsWindow());
    EXPECT_FALSE(dlg->m_btnRestore.IsWindow());
    EXPECT_EQ(GetDlgItem(dlg.get(), 87), nullptr);
    EXPECT_EQ(dlg->m_btnMin.geometry(), QRect(339, 1, 30, 20));
    // The point is in screen coordinates. The dialog starts at x = 100, so 101 is one pixel inside
    // its left edge, which counts as a sizing edge only when the style has the maximise bit.
    EXPECT_EQ(dlg->OnNcHitTest({101, 200}), HTCLIENT);
    const QRect before = dlg->geometry();
    dlg->OnCommand(IDC_SYSBTN_MAX, BN_CLICKED);  // no maximise button: nothing
    Mouse(dlg.get(), QEvent::MouseButtonDblClick, {50, 10});
    EXPECT_EQ(dlg->geometry(), before);
    EXPECT_FALSE(dlg->m_bMaximized);

    auto noMin = Shown(0x110);
    EXPECT_FALSE(noMin->m_btnMin.IsWindow());
    EXPECT_TRUE(noMin->windowIcon().isNull());
    EXPECT_EQ(noMin->OnNcHitTest({101, 200}), HTLEFT);
}

TEST_F(DialogEx, ChangeRectCountsNegativeValuesFromTheRightAndBottom) {
    auto dlg = Shown();
    // Left and right are converted separately: -60 becomes 400 - 60 = 340 and -31 becomes 369.
    // QRect's right edge is inclusive, so the width is 369 - 340 + 1 = 30.
    EXPECT_EQ(dlg->ChangeRect(QRect(QPoint(-60, 2), QPoint(-31, 21))), QRect(340, 2, 30, 20));
    // The bottom of this rectangle is -40 + 30 - 1 = -11, so both vertical edges are negative and
    // shift by the height: 300 - 40 = 260, with the 30 rows kept.
    EXPECT_EQ(dlg->ChangeRect(QRect(10, -40, 20, 30)), QRect(10, 260, 20, 30));
    EXPECT_EQ(dlg->ChangeRect(QRect(10, 20, 30, 40)), QRect(10, 20, 30, 40));
}

TEST_F(DialogEx, DoubleClickInTheCaptionMaximisesAndRestores) {
    auto dlg = Shown();
    const QRect normal = dlg->geometry();
    Mouse(dlg.get(), QEvent::MouseButtonDblClick, {50, kTitleHeight});  // just below: nothing
    EXPECT_FALSE(dlg->m_bMaximized);

    // Caption rows run up to kTitleHeight - 1. The surrounding presses and releases check that a
    // whole click sequence toggles the state once and leaves the dialog maximised, with no drag
    // undoing it.
    Mouse(dlg.get(), QEvent::MouseButtonPress, {50, kTitleHeight - 1});
    Mouse(dlg.get(), QEvent::MouseButtonRelease, {50, kTitleHeight - 1});
    Mouse(dlg.get(), QEvent::MouseButtonPress, {50, kTitleHeight - 1});
    Mouse(dlg.get(), QEvent::MouseButtonDblClick, {50, kTitleHeight - 1});
    Mouse(dlg.get(), QEvent::MouseButtonRelease, {50, kTitleHeight - 1});
    EXPECT_TRUE(dlg->m_bMaximized);
    EXPECT_EQ(dlg->geometry(), dlg->screen()->availableGeometry());
    EXPECT_FALSE(dlg->m_btnMax.isVisible());
    EXPECT_TRUE(dlg->m_btnRestore.isVisible());

    // The same gesture restores, so the normal geometry must have been kept while the dialog
    // filled the work area.
    Mouse(dlg.get(), QEvent::MouseButtonDblClick, {50, 5});
    EXPECT_FALSE(dlg->m_bMaximized);
    EXPECT_EQ(dlg->geometry(), normal);
    EXPECT_TRUE(dlg->m_btnMax.isVisible());
    EXPECT_FALSE(dlg->m_btnRestore.isVisible());
}

TEST_F(DialogEx, ButtonClicksReachTheCommands) {
    auto dlg = Shown();
    const QRect normal = dlg->geometry();
    dlg->m_btnMax.click();
    EXPECT_TRUE(dlg->m_bMaximized);
    dlg->m_btnRestore.click();
    EXPECT_FALSE(dlg->m_bMaximized);
    EXPECT_EQ(dlg->geometry(), normal);

    dlg->m_btnMin.click();
    EXPECT_TRUE(dlg->isMinimized());
    EXPECT_TRUE(dlg->m_bMinimized);
    dlg->showNormal();
    EXPECT_FALSE(dlg->m_bMinimized);  // cleared once the window is back

    // The spy has to be connected before the click, since it records only signals emitted after
    // its construction.
    QSignalSpy finished(dlg.get(), &QDialog::finished);
    dlg->m_btnClose.click();
    EXPECT_TRUE(dlg->isVisible());  // the close request is posted
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg->isVisible());
    // A fatal check, because the next line indexes the first emission and would be out of range if
    // there were none.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), IDCANCEL);
}

TEST_F(DialogEx, BackgroundFrameAndOwnDrawing) {
    auto dlg = Shown();
    QImage image = Render(dlg.get());
    EXPECT_EQ(Pixel(image, 200, 15), QColor(0, 0, 255));      // caption band
    EXPECT_EQ(Pixel(image, 200, kTitleHeight), QColor(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(Pixel(image, 200, 200), QColor(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(Pixel(image, 200, 0), QColor(255, 128, 0));     // frame
    EXPECT_EQ(Pixel(image, 399, 200), QColor(255, 128, 0));
    // A lower bound, since showing the dialog may already have painted it before Render did.
    EXPECT_GE(dlg->ownDraws, 1);
    EXPECT_EQ(dlg->ownDrawRect, QRect(0, 0, 400, 300));
    // The window mask cuts off the corner pixel, while the middle of the dialog stays inside the
    // mask.
    EXPECT_FALSE(dlg->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(dlg->mask().contains(QPoint(200, 150)));

    // A dialog colour paints the caption band too.
    dlg->SetWndBkColor(QZ_RGB(200, 10, 10));
    image = Render(dlg.get());
    EXPECT_EQ(Pixel(image, 200, 15), QColor(200, 10, 10));
    EXPECT_EQ(Pixel(image, 200, 200), QColor(200, 10, 10));
    EXPECT_EQ(dlg->OnCtlColor(CTLCOLOR_STATIC).color(), QColor(200, 10, 10));

    // Without the frame, row 0 shows the dialog colour set above instead of the orange line.
    dlg->m_bNoFrame = true;
    image = Render(dlg.get());
    EXPECT_EQ(Pixel(image, 200, 0), QColor(200, 10, 10));
}

TEST_F(DialogEx, ControlBackgroundsComeFromTheDialogOrTheSkin) {
    auto dlg = Shown();
    // With no dialog colour set, the control brush and the palette take the skin's blue. This
    // differs from the painted body, which is (0xEE, 0xEE, 0xEE) in the test above. A colour set
    // on the dialog replaces it in both.
    EXPECT_EQ(dlg->OnCtlColor(CTLCOLOR_DLG).color(), QColor(0, 0, 255));
    EXPECT_EQ(dlg->OnCtlColor(CTLCOLOR_BTN).color(), QColor(0, 0, 255));
    EXPECT_EQ(dlg->palette().color(QPalette::Window), QColor(0, 0, 255));
    dlg->SetWndBkColor(QZ_RGB(1, 2, 3));
    EXPECT_EQ(dlg->OnCtlColor(CTLCOLOR_DLG).color(), QColor(1, 2, 3));
    EXPECT_EQ(dlg->palette().color(QPalette::Window), QColor(1, 2, 3));
}

TEST_F(DialogEx, CaptionTextStartsAfterTheCaptionImage) {
    // The expected start is 5 without a picture. With one it is the picture's left edge, its width
    // and a gap of 5: 5 + 16 + 5 = 26 for a 16-pixel picture and 5 + 18 + 5 = 28 for an 18-pixel
    // one.
    const struct {
        int kind;
        int textAt;  // -1: no caption text
    } cases[] = {{0, 5}, {1, 5}, {16, 26}, {256, 28}, {4096, 26}, {4097, -1}};
    for (const auto& c : cases) {
        // A new dialog for each case keeps the picture and text of one kind from affecting the
        // next.
        auto dlg = Shown();
        dlg->setWindowTitle("WWW");
        dlg->SetTitleImage(c.kind);
        const QImage image = Render(dlg.get());
        const int start = TextStart(image);
        if (c.textAt < 0) {
            EXPECT_EQ(start, -1) << c.kind;
        } else {
            EXPECT_GE(start, c.textAt) << c.kind;
            // Two columns of tolerance, as the first clearly white pixel depends on the font's
            // side bearing and smoothing.
            EXPECT_LE(start, c.textAt + 2) << c.kind;
        }
        if (c.kind == 16) EXPECT_EQ(Pixel(image, 6, 6), QColor(255, 0, 0));    // 16-pixel picture at (5, 5)
        if (c.kind == 256) EXPECT_EQ(Pixel(image, 6, 4), QColor(0, 0, 255));   // 18-pixel one at (5, 3)
        if (c.kind == 4096) EXPECT_EQ(Pixel(image, 10, 10), QColor(255, 0, 255));
    }
}

TEST_F(DialogEx, ShowPictureReadsANewPathAgain) {
    Picture("pics/a.png", QColor(10, 20, 30), 8);
    Picture("pics/b.png", QColor(40, 50, 60), 8);
    auto dlg = Shown();
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        // A path that cannot be loaded leaves the target untouched, so the white fill must still
        // be there.
        dlg->ShowPicture(&p, Path("pics/missing.png"), 0, 0, 8, 8);
        EXPECT_EQ(Pixel(image, 1, 1), QColor(Qt::white));
        dlg->ShowPicture(&p, Path("pics/a.png"), 0, 0, 8, 8);
        EXPECT_EQ(Pixel(image, 1, 1), QColor(10, 20, 30));
        // The second path must replace the picture drawn just before; if the earlier image were
        // reused, the last colour would still be that of a.png.
        dlg->ShowPicture(&p, Path("pics/b.png"), 0, 0, 8, 8);
    }
    EXPECT_EQ(Pixel(image, 1, 1), QColor(40, 50, 60));
    // Drawing other pictures must not alter the dialog's own background path.
    EXPECT_TRUE(dlg->m_strBkPath.endsWith("skin/blue/dt.png"));
}

TEST_F(DialogEx, ChangeSkinReadsTheTooltipsAgainAndDestroyRemovesTheButtons) {
    auto dlg = Shown();
    EXPECT_EQ(dlg->m_btnClose.toolTip(), "Close");
    // After this change the tooltip key has no text, so the key itself appears. The open dialog
    // rereads its texts in changeskin(), and the layout must come out the same.
    CQZSkin::GetInstance()->ChangeSkin(QString(), -1, 1);
    dlg->changeskin();
    EXPECT_EQ(dlg->m_btnClose.toolTip(), "sys.btn.close.tip");
    EXPECT_EQ(dlg->m_btnClose.geometry(), QRect(369, 1, 30, 20));

    // This removes the window and its button ids but not the C++ object, so a later show() can
    // register the same member buttons again.
    dlg->DestroyWindow();
    EXPECT_FALSE(dlg->isVisible());
    for (int id : {86, 87, 88, 89}) EXPECT_EQ(GetDlgItem(dlg.get(), id), nullptr);
    dlg->show();  // created again
    EXPECT_EQ(GetDlgItem(dlg.get(), 88), &dlg->m_btnClose);
}

}  // namespace
