// The transparent bitmap button: colour arithmetic as tables, pictures and clicks by pixels.
#include <QPainter>

#include "DialogFixture.h"
#include "qzui/CoolInterface.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/TranBtn.h"

namespace {

using namespace qzui;

// The static helpers of CTranBtn are checked against tables of numbers, the setters by their
// result codes, and the painting by rendering a button and reading single pixels. ClickParent
// receives the button's messages and notes, at the moment of each command, which part was clicked.
// The fixture gives that parent a dark red background, so a red pixel in a rendered button means
// the button drew nothing there. Buttons are locals of the tests and go before the parent, which
// is a member of the fixture.
class ClickParent : public QWidget {
public:
    bool event(QEvent* e) override {
        if (const auto* m = AsMessage(e)) {
            // The part is asked for during the message rather than after the click, because a
            // handler in the parent relies on it at that time.
            if (m->msg == WM_COMMAND && button) rightClicks.push_back(button->IsDtranRightClick());
            return true;
        }
        return QWidget::event(e);
    }
    CTranBtn* button = nullptr;
    std::vector<bool> rightClicks;
};

class TranBtn : public DialogFixture {
protected:
    // The base set-up runs first, then the skin is loaded and the parent shown, so a test can
    // create its buttons on a visible window.
    void SetUp() override {
        DialogFixture::SetUp();
        LoadedSkin();
        QPalette red;
        red.setColor(QPalette::Window, QColor(200, 0, 0));
        m_parent.setPalette(red);
        m_parent.setAutoFillBackground(true);
        m_parent.resize(200, 100);
        m_parent.show();
    }
    static QImage Solid(QColor c, int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(c);
        return img;
    }
    ClickParent m_parent;
};

// The offset is cut to what the channels can take and then applied equally to all three, which
// keeps their differences. For (250, 10, 10) and +50 red has room for only 5, giving (255, 15,
// 15); for (10, 20, 30) and -50 only 10 can be taken off, giving (0, 10, 20).
TEST(TranBtnColours, OffsetAndGreyTables) {
    const struct {
        COLORREF in;
        short offset;
        COLORREF out;
    } offsets[] = {
        {QZ_RGB(250, 10, 10), 50, QZ_RGB(255, 15, 15)},
        {QZ_RGB(10, 20, 30), -50, QZ_RGB(0, 10, 20)},
        {QZ_RGB(0, 0, 0), 255, QZ_RGB(255, 255, 255)},
        {QZ_RGB(255, 255, 255), 10, QZ_RGB(255, 255, 255)},
        {QZ_RGB(100, 100, 100), 0, QZ_RGB(100, 100, 100)},
    };
    for (const auto& c : offsets) EXPECT_EQ(CTranBtn::Offset(c.in, c.offset), c.out) << c.offset;

    // The values match the weights 0.299, 0.587 and 0.114 with the fraction dropped: pure green
    // gives 149.685 and so 149, and (100, 150, 200) gives 29.9 + 88.05 + 22.8 = 140.75 and so 140.
    const struct {
        QRgb in;
        int grey;
    } greys[] = {{qRgb(255, 255, 255), 255}, {qRgb(255, 0, 0), 76}, {qRgb(0, 255, 0), 149}, {qRgb(0, 0, 255), 29},
                 {qRgb(100, 150, 200), 140}};
    for (const auto& g : greys) EXPECT_EQ(CTranBtn::GreyValue(g.in), g.grey) << std::hex << g.in;
    QImage img(2, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgb(0, 0, 0));
    img.setPixel(1, 0, qRgb(255, 0, 0));
    const QImage grey = CTranBtn::GreyCopy(img);
    EXPECT_EQ(grey.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(grey.pixel(1, 0), qRgb(76, 76, 76));
}

// 0 means success, and the other codes tell the kind of refusal: 3 for a colour index out of
// range, 4 for an unknown alignment, 5 for an offset beyond 255 either way, and 1 for a cursor,
// bitmap or icon that can't be had.
TEST_F(TranBtn, SetterResultCodes) {
    CTranBtn b;
    EXPECT_EQ(b.SetColor(6, 0), 3u);
    EXPECT_EQ(b.SetColor(1, QZ_RGB(250, 10, 10)), 0u);
    // Works on the stored colour with the same cut offset as Offset, so 50 becomes 5 here.
    EXPECT_EQ(b.OffsetColor(1, 50), 0u);
    COLORREF c = 0;
    EXPECT_EQ(b.GetColor(1, &c), 0u);
    EXPECT_EQ(c, QZ_RGB(255, 15, 15));
    EXPECT_EQ(b.GetColor(6, &c), 3u);
    EXPECT_EQ(b.OffsetColor(6, 10), 3u);
    EXPECT_EQ(b.OffsetColor(0, 300), 5u);
    EXPECT_EQ(b.OffsetColor(0, -256), 5u);
    EXPECT_EQ(b.SetAlign(3), 4u);
    EXPECT_EQ(b.SetAlign(2), 0u);
    EXPECT_EQ(b.GetAlign(), 2);
    EXPECT_EQ(b.SetDefaultColors(), 0u);
    b.GetColor(1, &c);
    const QColor text = QApplication::palette().color(QPalette::ButtonText);
    EXPECT_EQ(c, QZ_RGB(text.red(), text.green(), text.blue()));
    EXPECT_EQ(b.SetBtnCursor(0), 0u);
    EXPECT_EQ(b.SetBtnCursor(129), 1u);
    // The first picture is required, the second may be empty.
    EXPECT_EQ(b.SetBitmaps(QImage(), 0, QImage(), 0), 1u);
    EXPECT_EQ(b.SetBitmaps(Solid(Qt::blue, 4, 4), 0, QImage(), 0), 0u);
    // An empty icon is no error: it leaves the button without one.
    EXPECT_EQ(b.SetIcon(QIcon()), 0u);
    EXPECT_FALSE(b.HasIcon());
    // Icons by command id from the menus' icon store; an unknown id clears and gives 1.
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(CCoolInterface::GetInstance()->StoreIcon(64001, red, QZ_IMAGES_16));
    EXPECT_EQ(b.SetIcon(64001, CTranBtn::SecondIcon::Grey), 0u);
    EXPECT_TRUE(b.HasIcon());
    // The second id counts too: if it is unknown, the first icon is dropped with it. An id of 0
    // means that no second icon is wanted.
    EXPECT_EQ(b.SetIcon(64001, 64999), 1u);
    EXPECT_FALSE(b.HasIcon());
    EXPECT_EQ(b.SetIcon(64001, 0), 0u);
    EXPECT_TRUE(b.HasIcon());
    b.SetTooltipText(12, 1);  // no string resources
    EXPECT_TRUE(b.toolTip().isEmpty());
    EXPECT_FALSE(b.GetDefault());
    b.setDefault(true);
    EXPECT_TRUE(b.GetDefault());
}

// The picture is 20 x 16 in an item of 100 x 40. With text at alignment 0 it sits 3 from the left
// and (40 - 16) / 2 = 12 down, and the text starts at 3 + 20 = 23. At alignment 2 it sits at 100 -
// 20 - 3 = 77 and the text ends at 76. Pressing moves the picture by one pixel both ways but
// leaves the text area alone.
TEST_F(TranBtn, PlacementTable) {
    const QRect item(0, 0, 100, 40);
    const struct {
        uint8_t align;
        bool text, pressed;
        QRect image;
        QRect textRect;
    } cases[] = {
        {0, true, false, QRect(3, 12, 20, 16), QRect(QPoint(23, 0), QPoint(99, 39))},
        {0, false, false, QRect(40, 12, 20, 16), QRect(QPoint(20, 0), QPoint(99, 39))},
        {0, true, true, QRect(4, 13, 20, 16), QRect(QPoint(23, 0), QPoint(99, 39))},
        {1, true, false, QRect(40, 3, 20, 16), QRect(QPoint(0, 16), QPoint(99, 39))},
        {1, false, false, QRect(40, 12, 20, 16), QRect(QPoint(0, 0), QPoint(99, 39))},
        {2, true, false, QRect(77, 12, 20, 16), QRect(QPoint(3, 0), QPoint(76, 39))},
        {2, false, false, QRect(40, 0, 20, 16), QRect(QPoint(0, 0), QPoint(99, 39))},
    };
    for (const auto& c : cases) {
        // PlaceImage reads this rectangle and narrows it to what is left for the text, so each
        // case starts from the full item again.
        QRect textRect = item;
        EXPECT_EQ(CTranBtn::PlaceImage(c.align, item, c.text, QSize(20, 16), c.pressed, textRect), c.image)
            << int(c.align) << c.text << c.pressed;
        EXPECT_EQ(textRect, c.textRect) << int(c.align) << c.text << c.pressed;
    }
}

TEST_F(TranBtn, ClickPartLeftOrRightOfTheBitmapColumn) {
    Picture("pics/col.png", QColor(0, 0, 200), 20);
    CTranBtn button;
    m_parent.button = &button;
    ASSERT_TRUE(button.Create("Text", WS_CHILD | WS_VISIBLE, QRect(0, 0, 80, 24), &m_parent, 5));
    button.SetBitmaps(Path("pics/col.png"), QString(), QString(), QZ_RGB(192, 192, 192));
    Render(&button);
    Mouse(&button, QEvent::MouseButtonPress, {10, 10});
    Mouse(&button, QEvent::MouseButtonRelease, {10, 10});
    EXPECT_FALSE(button.IsDtranRightClick());
    EXPECT_EQ(button.GetClickPart(), 1);
    Mouse(&button, QEvent::MouseButtonPress, {30, 10});
    Mouse(&button, QEvent::MouseButtonRelease, {30, 10});
    EXPECT_TRUE(button.IsDtranRightClick());
    // Each click must send exactly one command; the entries are read by index below, so a wrong
    // count ends the test here.
    ASSERT_EQ(m_parent.rightClicks.size(), 2u);
    EXPECT_FALSE(m_parent.rightClicks[0]);
    EXPECT_TRUE(m_parent.rightClicks[1]);  // already known in the parent's click handler
}

// The grey copy of pure red is 76 in all channels, as in the grey table, so the centre pixel tells
// which of the two icons was drawn.
TEST_F(TranBtn, GreySecondIconWhileAwayColourWhileHoveredOrPressed) {
    QPixmap pm(16, 16);
    pm.fill(QColor(255, 0, 0));
    CTranBtn button;
    button.Create(QString(), WS_CHILD | WS_VISIBLE, QRect(0, 0, 40, 30), &m_parent, 5);
    EXPECT_EQ(button.SetIcon(QIcon(pm), CTranBtn::SecondIcon::Grey), 0u);
    EXPECT_EQ(Pixel(Render(&button), 20, 15), QColor(76, 76, 76));
    Enter(&button);
    EXPECT_EQ(Pixel(Render(&button), 20, 15), QColor(255, 0, 0));
    Leave(&button);
    button.setDown(true);
    // Sampled one pixel further right and down, following the shift of a pressed picture.
    EXPECT_EQ(Pixel(Render(&button), 21, 16), QColor(255, 0, 0));
    button.setDown(false);
    EXPECT_EQ(Pixel(Render(&button), 3, 3), QColor(200, 0, 0));  // no background of its own

    // A second call keeps one set of icons; no grey copy without the option.
    button.SetIcon(QIcon(pm));
    EXPECT_EQ(Pixel(Render(&button), 20, 15), QColor(255, 0, 0));
    // Bitmaps replace the icons.
    button.SetBitmaps(Solid(QColor(0, 200, 0), 10, 10), QZ_RGB(1, 1, 1), QImage(), 0);
    EXPECT_FALSE(button.HasIcon());
    EXPECT_EQ(Pixel(Render(&button), 20, 15), QColor(0, 200, 0));
}

// The three pictures differ only in shade, 10 for normal, 20 for hover and 30 for pressed, so one
// pixel names the picture in use.
TEST_F(TranBtn, KeptSelectedShowsPressedPictureAndNoBorder) {
    Picture("pics/n.png", QColor(10, 10, 10), 20);
    Picture("pics/h.png", QColor(20, 20, 20), 20);
    Picture("pics/p.png", QColor(30, 30, 30), 20);
    CTranBtn button;
    button.Create(QString(), WS_CHILD | WS_VISIBLE, QRect(0, 0, 40, 30), &m_parent, 5);
    button.SetBitmaps(Path("pics/n.png"), Path("pics/h.png"), Path("pics/p.png"), QZ_RGB(192, 192, 192));
    const QColor light = button.palette().color(QPalette::Light);
    Enter(&button);
    QImage shot = Render(&button);
    EXPECT_EQ(Pixel(shot, 20, 15), QColor(20, 20, 20));
    EXPECT_EQ(Pixel(shot, 5, 0), light);  // the hover border

    button.DrawBorder(false);
    EXPECT_EQ(Pixel(Render(&button), 5, 0), QColor(200, 0, 0));
    button.DrawBorder(true);

    // The mouse is still over the button here, so being kept selected has to win over the hover
    // picture and its border, and it must last after the mouse leaves.
    button.SetAllwaysSelected(true, false);
    shot = Render(&button);
    EXPECT_EQ(Pixel(shot, 20, 15), QColor(30, 30, 30));
    EXPECT_EQ(Pixel(shot, 5, 0), QColor(200, 0, 0));
    Leave(&button);
    EXPECT_EQ(Pixel(Render(&button), 20, 15), QColor(30, 30, 30));

    // Stretched, the picture fills the button one pixel in.
    button.SetAllwaysSelected(false, false);
    button.SetStrentBKImage(true);
    shot = Render(&button);
    EXPECT_EQ(Pixel(shot, 1, 1), QColor(10, 10, 10));
    // In a button of 40 x 30 the inset picture reaches from (1, 1) to (38, 28), and the outermost
    // ring still shows the parent.
    EXPECT_EQ(Pixel(shot, 38, 28), QColor(10, 10, 10));
    EXPECT_EQ(Pixel(shot, 0, 0), QColor(200, 0, 0));
}

TEST_F(TranBtn, DisablingTheFocusedButtonMovesTheFocusOn) {
    // Without an active window Qt reports no focus widget, and the checks below would have nothing
    // to compare.
    QApplication::setActiveWindow(&m_parent);
    CTranBtn first, second;
    CTranBtn noStop;
    first.Create("One", WS_CHILD | WS_VISIBLE | WS_TABSTOP, QRect(0, 0, 60, 24), &m_parent, 1);
    // Created between the other two and without a tab stop, so the focus has to pass over it.
    noStop.Create("Skip", WS_CHILD | WS_VISIBLE, QRect(70, 0, 60, 24), &m_parent, 3);
    second.Create("Two", WS_CHILD | WS_VISIBLE | WS_TABSTOP, QRect(140, 0, 60, 24), &m_parent, 2);
    first.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &first);
    first.setEnabled(false);
    EXPECT_EQ(QApplication::focusWidget(), &second);
}

TEST_F(TranBtn, DisabledTextIsEmbossedAndTextColoursFollowTheState) {
    CTranBtn button;
    button.Create("MMMM", WS_CHILD | WS_VISIBLE, QRect(0, 0, 80, 30), &m_parent, 5);
    button.SetColor(CTranBtn::BTNST_COLOR_FG_OUT, QZ_RGB(0, 0, 255));
    button.SetColor(CTranBtn::BTNST_COLOR_FG_IN, QZ_RGB(0, 255, 0));
    // Pixels within 60 of the colour in every channel (the text is antialiased).
    const auto count = [](const QImage& img, QColor c) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor p = Pixel(img, x, y);
                n += std::abs(p.red() - c.red()) < 60 && std::abs(p.green() - c.green()) < 60 &&
                     std::abs(p.blue() - c.blue()) < 60;
            }
        return n;
    };
    // How many pixels the letters cover depends on the font, so only a lower bound is checked.
    EXPECT_GT(count(Render(&button), QColor(0, 0, 255)), 10);
    Enter(&button);
    EXPECT_GT(count(Render(&button), QColor(0, 255, 0)), 10);
    Leave(&button);
    button.setEnabled(false);
    const QImage shot = Render(&button);
    // The embossed text is drawn in both the light and the dark palette colour, and nothing of the
    // normal text colour may remain.
    EXPECT_GT(count(shot, button.palette().color(QPalette::Light)), 5);
    EXPECT_GT(count(shot, button.palette().color(QPalette::Dark)), 5);
    EXPECT_EQ(count(shot, QColor(0, 0, 255)), 0);

    button.ChangeWindowText("Other", true);
    EXPECT_EQ(button.text(), "Other");
    // With 0 the text is stored but not shown until ActivateTooltip turns it on.
    button.SetTooltipText("tip", 0);
    EXPECT_TRUE(button.toolTip().isEmpty());
    button.ActivateTooltip(true);
    EXPECT_EQ(button.toolTip(), "tip");
}

TEST_F(TranBtn, OwnFrameFadesToWhite) {
    CTranBtn button;
    QImage img(10, 10, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        QPainter p(&img);
        button.OwnDrawFrame(&p, QRect(0, 0, 10, 10));
    }
    EXPECT_EQ(Pixel(img, 5, 0), QColor(146, 204, 252));
    // The colour depends on the row, in whole numbers: row 5 of 10 gives (200, 229, 253) and row 9
    // gives (244, 249, 254), so the last row comes close to white without reaching it. The inside
    // stays untouched.
    EXPECT_EQ(Pixel(img, 0, 5), QColor(146 + 109 * 5 / 10, 204 + 51 * 5 / 10, 252 + 3 * 5 / 10));
    EXPECT_EQ(Pixel(img, 9, 9), QColor(146 + 109 * 9 / 10, 204 + 51 * 9 / 10, 252 + 3 * 9 / 10));
    EXPECT_EQ(Pixel(img, 5, 5), QColor(0, 0, 0));
}

}  // namespace
