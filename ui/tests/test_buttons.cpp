// The style, XP and icon buttons, judged by their pixels and by what their parent receives.
#include <QPainter>

#include "DialogFixture.h"
#include "ParkPointer.h"
#include "qzui/CoolInterface.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/IconButton.h"
#include "qzui/controls/QZStyleBtn.h"
#include "qzui/controls/XPButton.h"

namespace {

using namespace qzui;

// A parent that counts the clicks and asks the style button where the mouse was.
class ClickParent : public QWidget {
public:
    // Anything AsMessage recognises ends here as handled, whether or not it is WM_COMMAND; other
    // events take the normal widget path.
    bool event(QEvent* e) override {
        if (const auto* m = AsMessage(e)) {
            if (m->msg == WM_COMMAND) {
                ++clicks;
                // Asked while the click is being delivered, so the vector holds the button's
                // answer at that moment and not after a later move or leave.
                if (style) rightPos.push_back(style->IsRightPos());
            }
            return true;
        }
        return QWidget::event(e);
    }
    int clicks = 0;
    // Not owned. While it is null, clicks are counted and rightPos stays empty.
    CQZStyleBtn* style = nullptr;
    std::vector<bool> rightPos;
};

QColor Rgb(COLORREF c) { return QZColorToQColor(c); }

class Buttons : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // The pointer has to be away before the parent is shown, or a window opening beneath it
        // could start with a hovered button.
        ParkPointer();
        // Replaces the dialog colours before the skin is loaded. The tests compare the buttons'
        // default colours with the skin members filled from these entries.
        Write("skin/blue/colorinfo.xml",
              "<GlobalSkinInfo><Colors><color name=\"qz.maindlg.bk\" value=\"C8D8E8\"/>"
              "<color name=\"btn.frame\" value=\"405060\"/></Colors></GlobalSkinInfo>");
        LoadedSkin();
        m_parent.resize(200, 100);
        m_parent.show();
    }
    // The hover move comes first, as with a real pointer, so the button knows which part the mouse
    // is over by the time the click reaches the parent.
    static void Click(QWidget* w, QPoint at) {
        Mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        Mouse(w, QEvent::MouseButtonPress, at);
        Mouse(w, QEvent::MouseButtonRelease, at);
    }
    ClickParent m_parent;
};

TEST_F(Buttons, DrawBkRowsShrinkAtTheEndsAndLeaveAnEmptyGradientAtHeight10) {
    QImage img(20, 10, QImage::Format_RGB32);
    img.fill(Qt::white);
    const COLORREF top = QZ_RGB(250, 0, 0), bottom = QZ_RGB(0, 0, 250);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&img);
        CQZStyleBtn::DrawBk(top, bottom, QRect(0, 0, 20, 10), &p);
    }
    struct Row {
        int y, first, last;  // drawn columns
        COLORREF colour;
    };
    // At height 10 the upper rows have the top colour and the lower ones the bottom colour, with
    // no blend between. Row 0 loses 5 pixels at both ends, giving columns 5 to 14 of 20; row 9
    // loses 4, giving 4 to 15, so the shape is not the same upside down.
    for (const Row& r : {Row{0, 5, 14, top}, Row{4, 1, 18, top}, Row{5, 0, 19, bottom}, Row{9, 4, 15, bottom}}) {
        EXPECT_EQ(Pixel(img, r.first, r.y), Rgb(r.colour)) << r.y;
        EXPECT_EQ(Pixel(img, r.last, r.y), Rgb(r.colour)) << r.y;
        // The pixel just outside the row must still be white. Row 5 spans columns 0 to 19, so both
        // guards skip it, as columns -1 and 20 are not in the image.
        if (r.first > 0) EXPECT_EQ(Pixel(img, r.first - 1, r.y), QColor(Qt::white)) << r.y;
        if (r.last < 19) EXPECT_EQ(Pixel(img, r.last + 1, r.y), QColor(Qt::white)) << r.y;
    }

    // A taller face fills its middle with the gradient from top to bottom.
    QImage tall(20, 40, QImage::Format_RGB32);
    tall.fill(Qt::white);
    {
        QPainter p(&tall);
        CQZStyleBtn::DrawBk(top, bottom, QRect(0, 0, 20, 40), &p);
    }
    // Rows 6 and 33 lie near the two ends of the blend, so a bound is checked and not the exact
    // 250.
    EXPECT_GT(Pixel(tall, 10, 6).red(), 200);
    EXPECT_GT(Pixel(tall, 10, 33).blue(), 200);
    // White has green 255 and both face colours have green 0, so a zero proves that the face
    // reaches column 0 whatever the blend is at this row.
    EXPECT_EQ(Pixel(tall, 0, 20).green(), 0);
}

TEST_F(Buttons, StyleButtonFaceByStateAndZeroKeepsColours) {
    CQZStyleBtn button;
    // Height 10 is chosen because the face then has two flat halves, so rows 2 and 7 can be
    // compared exactly.
    ASSERT_TRUE(button.Create(QString(), WS_CHILD | WS_VISIBLE, QRect(10, 10, 40, 10), &m_parent, 3));
    EXPECT_EQ(button.GetFrameColor(), CQZSkin::GetInstance()->m_clrBtnFrame);
    EXPECT_EQ(button.GetDarkColor(), CQZSkin::GetInstance()->m_clrMainDlgBk);
    button.SetBtnBkColor(QZ_RGB(250, 0, 0), QZ_RGB(0, 0, 250), QZ_RGB(0, 250, 0));
    QImage shot = Render(&button);
    EXPECT_EQ(Pixel(shot, 20, 2), QColor(250, 0, 0));
    EXPECT_EQ(Pixel(shot, 20, 7), QColor(0, 0, 250));
    EXPECT_EQ(Pixel(shot, 20, 0), QColor(0, 250, 0));  // the frame

    // The default text colours are not known here, so they are recorded before the calls that must
    // leave them alone.
    const COLORREF before[3] = {button.GetTextColor(0), button.GetTextColor(1), button.GetTextColor(2)};
    button.SetBtnTextColor(0, 0, 0);
    // Zero means keep the present colour. As QZ_RGB(0, 0, 0) is zero too, black cannot be asked
    // for through these two setters.
    button.SetBtnBkColor(0, 0, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(button.GetTextColor(i), before[i]);
    EXPECT_EQ(button.GetLightColor(), QZ_RGB(250, 0, 0));
    EXPECT_EQ(button.GetDarkColor(), QZ_RGB(0, 0, 250));
    // The rule holds for each argument by itself: states 0 and 2 change while state 1 keeps its
    // earlier colour.
    button.SetBtnTextColor(QZ_RGB(1, 1, 1), 0, QZ_RGB(3, 3, 3));
    EXPECT_EQ(button.GetTextColor(0), QZ_RGB(1, 1, 1));
    EXPECT_EQ(button.GetTextColor(1), before[1]);
    EXPECT_EQ(button.GetTextColor(2), QZ_RGB(3, 3, 3));

    // Hovered over the main part or pressed, the face turns round; disabled it is flat white.
    Enter(&button, {5, 5});
    Mouse(&button, QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton);
    // Position 1 is the main part; this button has no right picture.
    EXPECT_EQ(button.GetMousePos(), 1);
    shot = Render(&button);
    EXPECT_EQ(Pixel(shot, 20, 2), QColor(0, 0, 250));
    EXPECT_EQ(Pixel(shot, 20, 7), QColor(250, 0, 0));
    // As with the Windows function, the result tells whether the window was disabled before the
    // call: false the first time, true the second.
    EXPECT_FALSE(button.EnableWindow(false));
    EXPECT_TRUE(button.EnableWindow(false));
    shot = Render(&button);
    // No leave event was sent, so this also shows that the disabled look wins over the hovered
    // one. The frame turns light grey in place of the green set above.
    EXPECT_EQ(Pixel(shot, 20, 2), QColor(255, 255, 255));
    EXPECT_EQ(Pixel(shot, 20, 0), QColor(192, 192, 192));
}

TEST_F(Buttons, StyleButtonRightPartByClickPosition) {
    Picture("pics/arrow.png", QColor(0, 200, 0), 16);
    Picture("pics/arrow_down.png", QColor(200, 0, 200), 16);
    CQZStyleBtn button;
    ASSERT_TRUE(button.Create("Menu", WS_CHILD | WS_VISIBLE, QRect(0, 0, 60, 20), &m_parent, 4));
    // From here on the parent records the button's answer for every click.
    m_parent.style = &button;
    button.SetRightDownImagePath(Path("pics/arrow.png"), Path("pics/arrow_down.png"));
    EXPECT_EQ(button.GetRightSize(), QSize(16, 16));
    // The 16-pixel picture takes the last columns of the 60-pixel button, 44 to 59, so column 52
    // lies in its middle.
    EXPECT_EQ(Pixel(Render(&button), 52, 8), QColor(0, 200, 0));

    // The border is at 60 - 16 = 44. Columns 50 and 44 belong to the right part, 10 and 43 to the
    // main one, which pins the boundary to a single pixel.
    Click(&button, {50, 10});
    Click(&button, {10, 10});
    Click(&button, {44, 10});
    Click(&button, {43, 10});
    ASSERT_EQ(m_parent.rightPos.size(), 4u);
    EXPECT_TRUE(m_parent.rightPos[0]);
    EXPECT_FALSE(m_parent.rightPos[1]);
    EXPECT_TRUE(m_parent.rightPos[2]);
    EXPECT_FALSE(m_parent.rightPos[3]);

    // Over the right part the down picture shows.
    Enter(&button, {50, 10});
    Mouse(&button, QEvent::MouseMove, {50, 10}, Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(button.IsRightPos());
    EXPECT_EQ(Pixel(Render(&button), 52, 8), QColor(200, 0, 200));
    Leave(&button);
    EXPECT_FALSE(button.IsRightPos());

    // A missing picture gives no right part; another ending keeps the size.
    button.SetRightDownImagePath(Path("pics/none.png"), QString());
    EXPECT_EQ(button.GetRightSize(), QSize(0, 0));
    button.SetRightDownImagePath(Path("pics/arrow.png"), QString());
    button.SetRightDownImagePath(Path("pics/arrow.gif"), QString());
    // This test writes no arrow.gif, yet the size stays at what arrow.png gave, while the unknown
    // name none.png above led to 0 by 0.
    EXPECT_EQ(button.GetRightSize(), QSize(16, 16));

    // A .bmp is drawn at the button's height with light grey transparent.
    QImage bmp(12, 20, QImage::Format_RGB32);
    bmp.fill(QColor(192, 192, 192));
    // A dark line in column 6, rows 5 to 14, on the light grey that is to vanish.
    for (int y = 5; y < 15; ++y) bmp.setPixel(6, y, qRgb(10, 20, 30));
    ASSERT_TRUE(bmp.save(Path("pics/arrow.bmp")));
    // The same file serves as normal and down picture, so the mouse state has no part in the
    // result.
    button.SetRightDownImagePath(Path("pics/arrow.bmp"), Path("pics/arrow.bmp"));
    EXPECT_EQ(button.GetRightSize(), QSize(12, 20));
    // Equal light and dark colours make the face flat, so the pixel seen through the transparent
    // part is exact at any row. The zero keeps the frame.
    button.SetBtnBkColor(QZ_RGB(250, 250, 250), QZ_RGB(250, 250, 250), 0);
    const QImage shot = Render(&button);
    // The picture starts at 60 - 12 = 48, so its dark column 6 lands on 54. Column 52 is picture
    // column 4, light grey in the file, and shows the face.
    EXPECT_EQ(Pixel(shot, 54, 10), QColor(10, 20, 30));
    EXPECT_EQ(Pixel(shot, 52, 10), QColor(250, 250, 250));
}

TEST_F(Buttons, StyleButtonDoubleClickGivesTwoClicks) {
    CQZStyleBtn button;
    button.Create("Go", WS_CHILD | WS_VISIBLE, QRect(0, 0, 60, 20), &m_parent, 4);
    Mouse(&button, QEvent::MouseButtonPress, {10, 10});
    Mouse(&button, QEvent::MouseButtonRelease, {10, 10});
    // Qt sends a double-click event in place of the second press, so the button has to treat it as
    // a press for the second release to count.
    Mouse(&button, QEvent::MouseButtonDblClick, {10, 10});
    Mouse(&button, QEvent::MouseButtonRelease, {10, 10});
    EXPECT_EQ(m_parent.clicks, 2);
}

TEST_F(Buttons, XPButtonColoursByStateAndBackgroundReset) {
    CXPButton button;
    ASSERT_TRUE(button.Create("OK", WS_CHILD | WS_VISIBLE, QRect(0, 0, 60, 24), &m_parent, 11003));
    CQZSkin* skin = CQZSkin::GetInstance();
    EXPECT_EQ(button.GetNormalBottomColor(), skin->m_clrMainDlgBk);
    EXPECT_EQ(button.GetFrameColor(), skin->m_clrBtnFrame);
    EXPECT_EQ(button.CurrentTextColor(), QZ_RGB(16, 98, 95));

    button.SetBtnBkColor(QZ_RGB(1, 2, 3), QZ_RGB(4, 5, 6), QZ_RGB(7, 8, 9));
    EXPECT_EQ(button.GetNormalBottomColor(), QZ_RGB(4, 5, 6));
    // Zero works differently here than in CQZStyleBtn: the top colour stays, while the bottom and
    // the frame go back to the skin's colours.
    button.SetBtnBkColor(0, 0, 0);
    EXPECT_EQ(button.GetNormalTopColor(), QZ_RGB(1, 2, 3));
    EXPECT_EQ(button.GetNormalBottomColor(), skin->m_clrMainDlgBk);
    EXPECT_EQ(button.GetFrameColor(), skin->m_clrBtnFrame);

    button.SetNormalTopColor(QZ_RGB(255, 255, 255));
    // The gradient runs downwards, so two columns of one row are equal as long as nothing is drawn
    // inside the outer frame.
    EXPECT_EQ(Pixel(Render(&button), 1, 12), Pixel(Render(&button), 3, 12));  // no inner frame yet
    // A move alone starts the hover; no enter event is sent.
    Mouse(&button, QEvent::MouseMove, {10, 10}, Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(button.IsHover());
    EXPECT_EQ(button.CurrentTextColor(), QZ_RGB(0, 0, 255));
    EXPECT_EQ(Pixel(Render(&button), 1, 12), Rgb(skin->m_clrBtnFrame));
    Leave(&button);
    EXPECT_FALSE(button.IsHover());

    button.setEnabled(false);
    const QImage shot = Render(&button);
    EXPECT_EQ(Pixel(shot, 30, 3), QColor(255, 255, 255));
    EXPECT_EQ(Pixel(shot, 30, 0), QColor(128, 128, 128));
    EXPECT_EQ(button.CurrentTextColor(), QZ_RGB(128, 128, 128));
}

// The scheme colours live in one shared object that these tests change: each starts and ends
// with a fresh one, so no test draws with the colours an earlier one left.
class IconButtons : public Buttons {
protected:
    void SetUp() override {
        CCoolInterface::ReleaseInstance();
        Buttons::SetUp();
    }
    void TearDown() override {
        Buttons::TearDown();
        CCoolInterface::ReleaseInstance();
    }
    static QIcon Solid(QColor c) {
        QPixmap pm(16, 16);
        pm.fill(c);
        return QIcon(pm);
    }
    // Columns holding a pixel of that colour.
    static std::pair<int, int> Columns(const QImage& img, QColor c) {
        // A column counts at its first exact match, so blended edge pixels are ignored and gaps
        // between first and last go unnoticed. A colour that is absent gives -1 for both.
        int first = -1, last = -1;
        for (int x = 0; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y)
                if (Pixel(img, x, y) == c) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        return {first, last};
    }
};

TEST_F(IconButtons, SetIconKeepsOneIconAndPlacesItByText) {
    CIconButton button;
    ASSERT_TRUE(button.Create(QString(), WS_CHILD | WS_VISIBLE, QRect(0, 0, 40, 24), &m_parent, 9));
    // A null icon must not be stored, so the count stays 0.
    button.SetIcon(QIcon());
    EXPECT_EQ(button.GetIconCount(), 0);
    button.SetIcon(Solid(QColor(250, 0, 0)));
    // The second icon replaces the first; the red one must be gone from the picture as well as
    // from the count.
    button.SetIcon(Solid(QColor(0, 0, 250)));
    EXPECT_EQ(button.GetIconCount(), 1);
    QImage shot = Render(&button);
    EXPECT_EQ(Columns(shot, QColor(250, 0, 0)).first, -1);
    EXPECT_EQ(Columns(shot, QColor(0, 0, 250)), std::make_pair(12, 27));  // centred: 20 - 8

    CCoolInterface* cool = CCoolInterface::GetInstance();
    // Black text on a white face makes the brightness test below reliable. The values are set on
    // the shared scheme object, and the next render picks them up.
    cool->m_crCmdText = QZ_RGB(0, 0, 0);
    cool->m_crBackNormal = QZ_RGB(255, 255, 255);
    button.resize(80, 24);
    button.SetText("Go");
    button.SetLeftAlin(true);
    shot = Render(&button);
    EXPECT_EQ(Columns(shot, QColor(0, 0, 250)), std::make_pair(3, 18));
    // The text's darkest pixels start right of the 21-pixel column after the frame.
    int firstText = -1;
    // Rows 1 to 22 leave out the frame's top and bottom rows. The icon's blue has to be excluded
    // by name, since its qGray is 250 * 5 / 32 = 39 and would pass for dark text.
    for (int x = 0; x < shot.width() && firstText < 0; ++x)
        for (int y = 1; y < 23; ++y)
            if (qGray(shot.pixel(x, y)) < 128 && QColor(shot.pixel(x, y)) != QColor(0, 0, 250)) {
                firstText = x;
                break;
            }
    // Together the two bounds allow columns 24 to 27, leaving the font a little room for its first
    // stroke.
    EXPECT_GE(firstText, 1 + 21 + 2);
    EXPECT_LT(firstText, 1 + 21 + 6);
}

TEST_F(IconButtons, StatesInTheSchemeColours) {
    CCoolInterface* cool = CCoolInterface::GetInstance();
    // Every role gets its own colour, so one pixel tells which scheme entry was used.
    cool->m_crBorder = QZ_RGB(0, 0, 128);
    cool->m_crShadow = QZ_RGB(100, 100, 100);
    cool->m_crBackNormal = QZ_RGB(240, 240, 240);
    cool->m_crBackSel = QZ_RGB(200, 220, 255);
    cool->m_crBackCheckSel = QZ_RGB(150, 180, 255);
    cool->m_crMidtone = QZ_RGB(230, 230, 230);
    cool->m_crDisabled = QZ_RGB(0, 0, 0);
    CIconButton button;
    button.Create(QString(), WS_CHILD | WS_VISIBLE, QRect(0, 0, 40, 24), &m_parent, 9);
    button.SetIcon(Solid(QColor(250, 0, 0)));
    QImage shot = Render(&button);
    EXPECT_EQ(Pixel(shot, 0, 0), QColor(100, 100, 100));
    EXPECT_EQ(Pixel(shot, 2, 2), QColor(240, 240, 240));

    Mouse(&button, QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(button.IsHover());
    shot = Render(&button);
    EXPECT_EQ(Pixel(shot, 0, 0), QColor(0, 0, 128));
    EXPECT_EQ(Pixel(shot, 2, 2), QColor(200, 220, 255));
    // At rest the 16-pixel icon would start at (12, 4) in the 40 by 24 button. Lifted it covers
    // (11, 3) to (26, 18), and its shadow (13, 5) to (28, 20), so the two points checked are
    // outermost corners.
    EXPECT_EQ(Pixel(shot, 11, 3), QColor(250, 0, 0));      // the icon one pixel up and left
    EXPECT_EQ(Pixel(shot, 28, 20), QColor(100, 100, 100));  // its shadow one pixel down and right

    // The button is still hovered here; pressing it puts the icon back at (12, 4) and selects the
    // pressed background.
    button.setDown(true);
    shot = Render(&button);
    EXPECT_EQ(Pixel(shot, 2, 2), QColor(150, 180, 255));
    EXPECT_EQ(Pixel(shot, 12, 4), QColor(250, 0, 0));
    button.setDown(false);

    button.SetHandCursor(true);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    button.setEnabled(false);
    // Disabling hides the hand cursor but does not forget the choice: enabling brings it back
    // without another SetHandCursor call.
    EXPECT_NE(button.cursor().shape(), Qt::PointingHandCursor);
    shot = Render(&button);
    EXPECT_EQ(Pixel(shot, 2, 2), QColor(230, 230, 230));
    // Red 250 mixed half and half with the disabled colour's 0 gives 125.
    EXPECT_EQ(Pixel(shot, 20, 12), QColor(125, 0, 0));  // half way to the disabled colour
    button.setEnabled(true);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    button.SetHandCursor(false);
    EXPECT_NE(button.cursor().shape(), Qt::PointingHandCursor);
}

}  // namespace
