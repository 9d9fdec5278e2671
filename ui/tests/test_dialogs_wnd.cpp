// The top-level window base: caption image bits, caption text, background, the paint area
// before the derived window sets one, the whole-area move, maximise without a button.
#include <QTest>

#include "DialogFixture.h"
#include "qzui/QZWndModel.h"
#include "qzui/WndMsg.h"

namespace {

using namespace qzui;
using namespace qz::UI::Dialogs;

// The using-declarations republish inherited members as public, so the tests can read the state
// flags and button geometry and call OnCommand and SetPaintDcRect directly. The probe adds no
// state or behaviour, so what is tested is the base class itself.
class WndProbe : public CQZWndModel {
public:
    using CQZWndModel::CQZWndModel;
    using CQZWndModel::m_bMaximized;
    using CQZWndModel::m_bMinimized;
    using CQZWndModel::m_btnClose;
    using CQZWndModel::m_btnMax;
    using CQZWndModel::m_btnMin;
    using CQZWndModel::m_btnRestore;
    using CQZWndModel::OnCommand;
    using CQZWndModel::SetPaintDcRect;
};

class WindowModel : public DialogFixture {
protected:
    // The base fixture is set up first and the skin loaded after it. The expected greys, frame
    // colour and button positions below hold for that skin.
    void SetUp() override {
        DialogFixture::SetUp();
        LoadedSkin();
    }
    // The button style is set before the first show(), so the buttons come out in the wanted
    // arrangement. The 400 x 300 size at (100, 100) is the basis for the pixel and geometry
    // numbers in the tests.
    std::unique_ptr<WndProbe> Shown(int style = 0x111) {
        auto wnd = std::make_unique<WndProbe>();
        wnd->SetSysbtnStyle(style);
        wnd->setGeometry(100, 100, 400, 300);
        wnd->show();
        return wnd;
    }
    // The leftmost caption-text pixel (white, so red and green high) on the grey background.
    static int TextStart(const QImage& image) {
        // Columns are scanned from the left, so the first hit is the smallest x. The scan ends
        // before 300, short of the minimise button at 309, whose picture could otherwise be taken
        // for text.
        for (int x = 1; x < 300; ++x)
            for (int y = 7; y < 28; ++y) {
                const QColor c = Pixel(image, x, y);
                // The limit is exclusive and lies just above the 0xEE background, which therefore
                // does not count as text.
                if (c.red() > 0xF0 && c.green() > 0xF0 && c.blue() > 0xF0) return x;
            }
        return -1;
    }
};

TEST_F(WindowModel, ButtonsAreMadeAtCreationWithoutAWindowIcon) {
    auto wnd = Shown();
    EXPECT_EQ(GetDlgItem(wnd.get(), 88), &wnd->m_btnClose);
    // Right edge: 369 + 30 = 399, one pixel short of the 400-pixel width. The gap from 339 to 369
    // between minimise and close is the maximise button's place.
    EXPECT_EQ(wnd->m_btnClose.geometry(), QRect(369, 1, 30, 20));
    EXPECT_EQ(wnd->m_btnMin.geometry(), QRect(309, 1, 30, 20));
    EXPECT_FALSE(wnd->m_btnRestore.isVisible());
    EXPECT_EQ(wnd->m_btnClose.toolTip(), "Close");
    // A widget without an icon of its own hands out the application's, so an equal cache key also
    // means that none was set here.
    EXPECT_TRUE(wnd->windowIcon().isNull() || wnd->windowIcon().cacheKey() == QApplication::windowIcon().cacheKey());
    auto noMax = Shown(0x101);
    // Without the maximise button the row closes up: minimise moves right by one button width, 309
    // + 30 = 339.
    EXPECT_EQ(noMax->m_btnMin.geometry(), QRect(339, 1, 30, 20));
}

TEST_F(WindowModel, PaintsTheClientAreaBeforeAPaintAreaIsSet) {
    auto wnd = Shown();
    QImage image = Render(wnd.get());
    EXPECT_EQ(Pixel(image, 200, 150), QColor(0xEE, 0xEE, 0xEE));  // the skin's normal background
    EXPECT_EQ(Pixel(image, 200, 299), QColor(255, 128, 0));       // frame
    EXPECT_TRUE(wnd->mask().isEmpty());                           // no round region unless asked

    wnd->SetWndBkColor(QZ_RGB(9, 99, 199));
    wnd->SetRoundRect(true);
    wnd->SetNoFrameBolder(true);
    image = Render(wnd.get());
    // Row 299 is the last of 300 and showed the frame before; with the frame off, the background
    // colour reaches it.
    EXPECT_EQ(Pixel(image, 200, 299), QColor(9, 99, 199));
    EXPECT_FALSE(wnd->mask().contains(QPoint(0, 0)));

    // A paint area the derived window sets is what gets painted.
    wnd->SetPaintDcRect(nullptr, QRect(0, 0, 100, 100));
    image = Render(wnd.get());
    EXPECT_EQ(Pixel(image, 50, 50), QColor(9, 99, 199));
    // (200, 200) lies outside the 100 x 100 paint area, so the background colour must not appear
    // there.
    EXPECT_NE(Pixel(image, 200, 200), QColor(9, 99, 199));
}

TEST_F(WindowModel, CaptionImageBitsAndTextOffset) {
    const struct {
        int bits;
        QPoint probe;
        QColor colour;  // the picture's colour at probe
        int textAt;
    } cases[] = {
        {0x100, {6, 4}, QColor(0, 0, 255), 28},    // the 18-pixel picture at (5, 3)
        {0x011, {6, 6}, QColor(0xEE, 0xEE, 0xEE), 5},  // the title picture file wins (all transparent here)
        {0x010, {6, 6}, QColor(255, 0, 0), 26},
        {0x1000, {10, 10}, QColor(255, 0, 255), 26},  // the title icon
        {0, {6, 6}, QColor(0xEE, 0xEE, 0xEE), 5},
    };
    for (const auto& c : cases) {
        // A new window for each case keeps the image bits of one case from affecting the next.
        auto wnd = Shown();
        wnd->setWindowTitle("WWW");
        wnd->SetTitleImage(c.bits);
        const QImage image = Render(wnd.get());
        EXPECT_EQ(Pixel(image, c.probe.x(), c.probe.y()), c.colour) << c.bits;
        const int start = TextStart(image);
        // The three-column range leaves room for the glyph's own left edge: for 26, the first
        // white pixel may be at 26, 27 or 28. A result of -1, no text, fails here too.
        EXPECT_GE(start, c.textAt) << c.bits;
        EXPECT_LE(start, c.textAt + 2) << c.bits;
    }
}

TEST_F(WindowModel, WithoutCaptionNoImageNoTextAndTheButtonsStay) {
    auto wnd = Shown();
    wnd->setWindowTitle("WWW");
    wnd->SetHastitle(false);
    wnd->resize(500, 300);
    const QImage image = Render(wnd.get());
    EXPECT_EQ(TextStart(image), -1);
    EXPECT_EQ(Pixel(image, 6, 4), QColor(0xEE, 0xEE, 0xEE));
    // The window is now 500 wide, yet the button stays at 369 and does not move to 469: without a
    // caption the resize leaves the buttons alone.
    EXPECT_EQ(wnd->m_btnClose.geometry(), QRect(369, 1, 30, 20));
}

TEST_F(WindowModel, APressAnywhereMovesTheWindow) {
    auto wnd = Shown();
    Mouse(wnd.get(), QEvent::MouseButtonPress, {200, 200});
    // The press was given in window coordinates, so (200, 200) is (300, 300) on the screen. Moving
    // to (320, 330) shifts the window by (20, 30), from (100, 100) to (120, 130).
    MouseScreen(wnd.get(), QEvent::MouseMove, {320, 330});
    EXPECT_EQ(wnd->pos(), QPoint(120, 130));
    MouseScreen(wnd.get(), QEvent::MouseButtonRelease, {320, 330});
    // This move comes after the release and with no button held, so it must not drag the window
    // further.
    MouseScreen(wnd.get(), QEvent::MouseMove, {400, 400}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(wnd->pos(), QPoint(120, 130));
}

TEST_F(WindowModel, MaximiseActsWithoutTheButtonAndMinimiseIsCleared) {
    auto wnd = Shown(0x101);
    const QRect normal = wnd->geometry();
    // Style 0x101 shows no maximise button, so the command is sent straight to the handler.
    wnd->OnCommand(IDC_SYSBTN_MAX, BN_CLICKED);
    EXPECT_TRUE(wnd->m_bMaximized);
    EXPECT_EQ(wnd->geometry(), wnd->screen()->availableGeometry());
    wnd->OnCommand(IDC_SYSBTN_RESTORE, BN_CLICKED);
    EXPECT_FALSE(wnd->m_bMaximized);
    EXPECT_EQ(wnd->geometry(), normal);

    wnd->m_btnMin.click();
    EXPECT_TRUE(wnd->isMinimized());
    EXPECT_TRUE(wnd->m_bMinimized);
    // The window is brought back from outside, not by one of its buttons, so the flag has to
    // follow the window state.
    wnd->showNormal();
    EXPECT_FALSE(wnd->m_bMinimized);

    wnd->m_btnClose.click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(wnd->isVisible());
}

}  // namespace
