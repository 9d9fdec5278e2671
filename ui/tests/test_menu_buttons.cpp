// The skinned menu as shown on screen, the PNG button's states and the tab button.
#include <QAction>
#include <QSignalSpy>

#include "DialogFixture.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/CustomMenu.h"
#include "qzui/controls/PngButton.h"
#include "qzui/controls/QZTabbtn.h"

namespace {

using namespace qzui;

// Exact colours expected in the screenshots. kFrame must stay equal to the btn.frame value that
// SetUp puts in the skin.
const QColor kLeft(0x10, 0x20, 0x30), kRight(0xF0, 0xF0, 0xF0), kSeparator(0x80, 0x80, 0x00),
    kSelected(0x00, 0xC0, 0xFF), kFrame(0xC0, 0x10, 0x10);

class MenuButtons : public DialogFixture {
protected:
    // The skin text and pictures are written before LoadedSkin is called. Each picture is filled
    // with one colour of its own, so a single pixel tells which one was drawn.
    void SetUp() override {
        DialogFixture::SetUp();
        WriteMenuSkin("<color name=\"btn.frame\" value=\"C01010\"/>");
        Picture("pics/n.bmp", QColor(40, 40, 40), 8);
        Picture("pics/h.bmp", QColor(50, 50, 50), 8);
        Picture("pics/p.bmp", QColor(60, 60, 60), 8);
        Picture("pics/l.png", QColor(70, 0, 0), 4);
        Picture("pics/r.png", QColor(0, 70, 0), 4);
        LoadedSkin();
        m_parent.resize(200, 100);
        m_parent.show();
    }
    // The event is sent straight to the widget and handled before the call returns, so the next
    // render shows the hover state without a real pointer being moved.
    static void Enter(QWidget* w) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(w, &enter);
    }
    static void Leave(QWidget* w) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w, &leave);
    }
    QWidget m_parent;
};

TEST_F(MenuButtons, ShownMenuDrawsStripGapLineHighlightAndDisabledHotItem) {
    CCustomMenu menu;
    QList<QPixmap> pictures;
    // The pictures added below go into this caller's list, which is how the test can inspect them.
    menu.SetImageList(&pictures);
    QImage bitmap(10, 10, QImage::Format_RGB32);
    bitmap.fill(Qt::white);  // the mask colour around a magenta square
    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 8; ++x) bitmap.setPixel(x, y, qRgb(255, 0, 255));
    // Pixels of the mask colour become transparent: corner (0, 0) was white and gets alpha 0,
    // while (4, 4) lies in the magenta square and keeps its colour.
    menu.AddItemBitmap(bitmap, QZ_RGB(255, 255, 255));
    menu.AddIcon(QIcon(QPixmap::fromImage(bitmap)));
    ASSERT_EQ(pictures.size(), 2);
    EXPECT_EQ(pictures[0].toImage().pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(pictures[0].toImage().pixelColor(4, 4), QColor(255, 0, 255));

    ASSERT_TRUE(menu.CreatePopupMenu());
    QMenu* popup = menu.GetSafeHmenu();
    QList<QAction*> items;
    for (int i = 0; i < 25; ++i) {
        // The separator goes in before "Item 2", so it is action 2 and every later item moves one
        // place on. items[24] is therefore action 25.
        if (i == 2) popup->addSeparator();
        QAction* a = popup->addAction(QStringLiteral("Item %1").arg(i));
        a->setData(100 + i);
        items << a;
    }
    items[1]->setEnabled(false);
    // Called once the popup is filled; the slots then match its actions one to one, 25 items and
    // the separator making 26.
    menu.ChangeMenuItem(popup);
    EXPECT_EQ(menu.SlotCount(), 26);
    menu.SetItemImageIndex(25, 0);  // the last of 25 items and a separator: still a slot
    menu.SetItemImageIndex(26, 0);  // outside the items: ignored
    menu.SetItemImageIndex(-1, 0);
    EXPECT_EQ(menu.Slot(25).nImage, 0);

    popup->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    // Takes a new picture at each call, since the highlight changes between checks. RGB32 makes
    // the pixels opaque, so they compare equal to the plain colours above.
    const auto shot = [&] { return popup->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const QRect separator = popup->actionGeometry(popup->actions().at(2));
    QImage image = shot();
    // r is one past the separator's last column. The line must start exactly at l + 27 and end at
    // r - 3, so the pixels just outside both ends are checked as well, and l + 10 must show the
    // left strip.
    const int y = separator.top(), l = separator.left(), r = separator.left() + separator.width();
    EXPECT_EQ(image.pixelColor(l + 10, y), kLeft);
    EXPECT_NE(image.pixelColor(l + 25, y), kSeparator);
    EXPECT_NE(image.pixelColor(l + 26, y), kSeparator);
    EXPECT_EQ(image.pixelColor(l + 27, y), kSeparator);
    EXPECT_EQ(image.pixelColor(r - 3, y), kSeparator);
    EXPECT_NE(image.pixelColor(r - 2, y), kSeparator);

    // The 25th item keeps its picture, drawn at (left + 5, top + 4) with the mask left out.
    const QRect last = popup->actionGeometry(items[24]);
    // The picture's corner is masked, so the strip shows through. The next check is 4 pixels
    // further each way, which is picture pixel (4, 4), inside the magenta square.
    EXPECT_EQ(image.pixelColor(last.left() + 5, last.top() + 4), kLeft);
    EXPECT_EQ(image.pixelColor(last.left() + 9, last.top() + 8), QColor(255, 0, 255));

    // A hot item is highlighted over the whole row; a hot disabled item keeps its colours.
    popup->setActiveAction(items[0]);
    image = shot();
    const QRect first = popup->actionGeometry(items[0]);
    EXPECT_EQ(image.pixelColor(first.left() + 3, first.center().y()), kSelected);
    EXPECT_EQ(image.pixelColor(first.right() - 3, first.center().y()), kSelected);
    popup->setActiveAction(items[1]);
    image = shot();
    const QRect disabled = popup->actionGeometry(items[1]);
    // Both ends of the row are read, because an item without highlight has one colour on the strip
    // and another on the text side.
    EXPECT_EQ(image.pixelColor(disabled.left() + 3, disabled.center().y()), kLeft);
    EXPECT_EQ(image.pixelColor(disabled.right() - 3, disabled.center().y()), kRight);
    // Looks for the disabled text colour in columns 35 to 79 of the row. One exact match is
    // enough, since most glyph pixels may be blended with the background.
    bool grey = false;
    for (int x = disabled.left() + 35; x < disabled.left() + 80; ++x)
        for (int yy = disabled.top(); yy <= disabled.bottom(); ++yy)
            grey = grey || image.pixelColor(x, yy) == QColor(128, 128, 128);
    EXPECT_TRUE(grey);
    popup->hide();
}

TEST_F(MenuButtons, MenuWithoutImageListAddsNothing) {
    CCustomMenu menu;
    menu.AddItemBitmap(QImage(4, 4, QImage::Format_RGB32), 0);  // no list: nothing, no crash
    menu.AddIcon(QIcon());
    EXPECT_EQ(menu.SlotCount(), 0);
    menu.SetItemImageIndex(0, 1);  // no items: ignored
}

TEST_F(MenuButtons, PngButtonKeptSelectedFrameTooltipAndDoubleClick) {
    PngButton button;
    ASSERT_TRUE(button.Create(QString(), WS_CHILD | WS_VISIBLE, QRect(10, 10, 20, 20), &m_parent, 3));
    button.SetBtnImages(Path("pics/n.png"), Path("pics/h.png"), Path("pics/p.png"));
    const QPoint middleTop(10, 0);

    // The flag alone selects the pressed picture; no mouse event has been sent yet. Clearing it
    // brings the normal picture back.
    button.SetAllwaysSelected(1);
    EXPECT_EQ(Pixel(Render(&button), 5, 5), QColor(30, 30, 30));  // pressed, mouse elsewhere
    button.SetAllwaysSelected(0);
    EXPECT_EQ(Pixel(Render(&button), 5, 5), QColor(10, 10, 10));

    // The frame: only with the flag, only while hovered.
    Enter(&button);
    EXPECT_EQ(Pixel(Render(&button), middleTop.x(), middleTop.y()), QColor(20, 20, 20));
    button.SetHasFrame(1);
    // The top and left edges carry the frame, while the centre still shows the hover picture, so
    // the frame is drawn over the picture's border only.
    QImage hovered = Render(&button);
    EXPECT_EQ(Pixel(hovered, middleTop.x(), middleTop.y()), kFrame);
    EXPECT_EQ(Pixel(hovered, 0, 10), kFrame);
    EXPECT_EQ(Pixel(hovered, 10, 10), QColor(20, 20, 20));
    // The frame flag stays set here; leaving the button is enough to remove the frame.
    Leave(&button);
    EXPECT_EQ(Pixel(Render(&button), middleTop.x(), middleTop.y()), QColor(10, 10, 10));

    // The tip stays inactive until activated.
    button.ActivateTooltip(1);  // no tip yet: nothing
    EXPECT_TRUE(button.toolTip().isEmpty());
    button.SetTooltipText("Close", 0);
    EXPECT_TRUE(button.toolTip().isEmpty());
    button.ActivateTooltip(1);
    EXPECT_EQ(button.toolTip(), "Close");
    button.ActivateTooltip(0);
    EXPECT_TRUE(button.toolTip().isEmpty());

    // The events follow the order Qt gives for a real double click: press, release, double-click,
    // release. The double-click event has to act as a second press, otherwise the last release
    // would not count and only one click would be seen.
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    Mouse(&button, QEvent::MouseButtonPress, {5, 5});
    Mouse(&button, QEvent::MouseButtonRelease, {5, 5});
    Mouse(&button, QEvent::MouseButtonDblClick, {5, 5});
    Mouse(&button, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(MenuButtons, PngButtonWithoutItsPictureShowsTextAtTheLeft) {
    PngButton button;
    button.Create("Go", WS_CHILD | WS_VISIBLE, QRect(0, 0, 80, 20), &m_parent, 4);
    button.SetBtnTextAlign(1);
    // Red text lets the scan below tell glyph pixels by a high red and a low green value.
    button.SetBtnTextColor(QZ_RGB(200, 0, 0), 0, 0);
    button.SetBtnImages(Path("pics/none.png"), Path("pics/h.png"), Path("pics/p.png"));
    // When the normal picture cannot be loaded its size counts as 0 by 0, which puts the text at
    // the left edge.
    EXPECT_EQ(button.GetImageSize(), QSize(0, 0));
    const QImage image = Render(&button);
    // Stays -1 if no red text is found, which the first check after the loop catches.
    int leftmost = -1;
    for (int x = 0; x < image.width() && leftmost < 0; ++x)
        for (int y = 0; y < image.height(); ++y)
            if (QColor(image.pixel(x, y)).red() > 120 && QColor(image.pixel(x, y)).green() < 80) {
                leftmost = x;
                break;
            }
    EXPECT_GE(leftmost, 0);
    EXPECT_LT(leftmost, 8);  // image width 0 + 3 and the glyph's bearing
}

TEST_F(MenuButtons, TabButtonReadsEachPictureOnceAndDrawsItsStates) {
    CQZTabbtn tab;
    ASSERT_TRUE(tab.Create(QString(), WS_CHILD | WS_VISIBLE, QRect(0, 0, 40, 20), &m_parent, 9));
    tab.SetBtnImages(Path("pics/n.bmp"), Path("pics/h.bmp"), Path("pics/p.bmp"));
    EXPECT_EQ(Pixel(Render(&tab), 20, 10), QColor(40, 40, 40));  // stretched over the button
    // The 8 by 8 bitmap must reach the far corner of the 40 by 20 button, so it is stretched and
    // not drawn at its own size.
    EXPECT_EQ(Pixel(Render(&tab), 39, 19), QColor(40, 40, 40));
    Enter(&tab);
    EXPECT_EQ(Pixel(Render(&tab), 20, 10), QColor(50, 50, 50));
    Leave(&tab);
    // Draws the normal state a second time, which must use the picture already in memory.
    Render(&tab);
    EXPECT_EQ(tab.GetLoadCount(), 2);  // normal and hover, each once
    // Setting the same paths again must not discard the loaded pictures. The count of 2 also shows
    // that the pressed picture is not read until it is needed.
    tab.SetBtnImages(Path("pics/n.bmp"), Path("pics/h.bmp"), Path("pics/p.bmp"));
    Render(&tab);
    EXPECT_EQ(tab.GetLoadCount(), 2);

    // Kept selected: the shades at both ends around the stretched pressed bitmap.
    tab.SetSelectShadePath(Path("pics/l.png"), Path("pics/r.png"));
    tab.SetAllwaysSelected(1);
    const QImage selected = Render(&tab);
    // The shade pictures are 4 pixels wide, so x = 1 lies in the left one (0 to 3) and x = 38 in
    // the right one (36 to 39).
    EXPECT_EQ(Pixel(selected, 1, 1), QColor(70, 0, 0));
    EXPECT_EQ(Pixel(selected, 38, 1), QColor(0, 70, 0));
    EXPECT_EQ(Pixel(selected, 20, 10), QColor(60, 60, 60));
    // Near the top edge the middle still shows the pressed bitmap, so it is stretched in height as
    // well.
    EXPECT_EQ(Pixel(selected, 20, 2), QColor(60, 60, 60));

    QSignalSpy clicks(&tab, &QAbstractButton::clicked);
    Mouse(&tab, QEvent::MouseButtonPress, {5, 5});
    Mouse(&tab, QEvent::MouseButtonRelease, {5, 5});
    Mouse(&tab, QEvent::MouseButtonDblClick, {5, 5});
    Mouse(&tab, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(MenuButtons, TabButtonWithEmptyPathsDrawsOnlyItsText) {
    QPalette white;
    white.setColor(QPalette::Window, Qt::white);
    m_parent.setPalette(white);
    m_parent.setAutoFillBackground(true);
    CQZTabbtn tab;
    tab.Create("Chat", WS_CHILD | WS_VISIBLE, QRect(0, 0, 80, 20), &m_parent, 9);
    tab.SetBtnImages(QString(), QString(), QString());
    tab.SetBtnTextColor(QZ_RGB(0, 0, 200), 0, 0);
    const QImage image = Render(&tab);
    // An empty path is not even tried, so no load is counted.
    EXPECT_EQ(tab.GetLoadCount(), 0);
    // The limits start reversed, at the width and at 0, so that the first text pixel sets both.
    int inked = 0, other = 0, minX = 80, maxX = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            if (c == QColor(Qt::white)) continue;
            // Blending the text colour (0, 0, 200) with white at coverage a leaves blue ahead of
            // red by 200 * a, so anything over a fifth counts as text. At exactly a fifth red is
            // 204, which is also above the limit of 200 below, so faint edges fall in neither
            // group. What remains for "other" is dark drawing that is not text.
            if (c.blue() > c.red() + 40) {
                ++inked;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            } else if (c.red() < 200) {
                ++other;
            }
        }
    EXPECT_GT(inked, 0);
    EXPECT_EQ(other, 0);
    EXPECT_LT(std::abs((minX + maxX) / 2 - 40), 4);  // centred

    // Alignment 1: the picture at the left, the text at the right.
    CQZTabbtn aligned;
    // Placed at y = 30, below the first tab, so the two do not overlap.
    aligned.Create("Chat", WS_CHILD | WS_VISIBLE, QRect(0, 30, 80, 20), &m_parent, 10);
    aligned.SetBtnImages(Path("pics/n.bmp"), Path("pics/h.bmp"), Path("pics/p.bmp"));
    aligned.SetBtnTextAlign(1);
    const QImage a = Render(&aligned);
    EXPECT_EQ(Pixel(a, 2, 10), QColor(40, 40, 40));
    // The upper right corner stays background, so with this alignment the picture is not stretched
    // over the button.
    EXPECT_EQ(Pixel(a, 78, 2), QColor(Qt::white));
}

}  // namespace
