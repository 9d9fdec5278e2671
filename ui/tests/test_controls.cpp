// The buttons, the link and the menu the dialog bases use.
#include <QSignalSpy>

#include "DialogFixture.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/CustomMenu.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/PngButton.h"
#include "qzui/controls/TranBtn.h"

namespace {

using namespace qzui;

// A parent that records the window messages it receives.
class Receiver : public QWidget {
public:
    // A recognised message ends here: returning true keeps it from QWidget::event. Every other
    // event, such as show or paint, takes the normal Qt route.
    bool event(QEvent* e) override {
        if (const auto* m = AsMessage(e)) {
            msgs.push_back(m->msg);
            wParams.push_back(m->wParam);
            lParams.push_back(m->lParam);
            // For this message both parameters carry addresses of QStrings. The texts are copied
            // at once, so a test can read them later without depending on how long the sender's
            // strings live.
            if (m->msg == QZ_MSG_LINK_CLICK) {
                itemData = *reinterpret_cast<const QString*>(m->wParam);
                label = *reinterpret_cast<const QString*>(m->lParam);
            }
            return true;
        }
        return QWidget::event(e);
    }
    // The three vectors grow together, so one index describes one message in all of them.
    std::vector<uint32_t> msgs;
    std::vector<uintptr_t> wParams;
    std::vector<intptr_t> lParams;
    QString itemData, label;
};

class Controls : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        WriteMenuSkin();
        LoadedSkin();
        m_parent.resize(200, 100);
        // Qt reports a child as visible only while its ancestors are, so the parent must be shown
        // before a test checks isVisible() on a control.
        m_parent.show();
    }
    // As a fixture member the parent outlives the controls, which are locals of the test bodies.
    // Each control detaches itself when it is destroyed, so the parent never deletes an object on
    // the stack.
    Receiver m_parent;
};

TEST_F(Controls, PngButtonLoadsItsPicturesOnceAndSendsItsClick) {
    PngButton button;
    ASSERT_TRUE(button.Create(QString(), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, QRect(10, 10, 40, 30), &m_parent, 77));
    EXPECT_TRUE(button.isVisible());
    EXPECT_EQ(GetDlgCtrlID(&button), 77);
    button.SetBtnImages(Path("pics/n.png"), Path("pics/h.png"), Path("pics/p.png"));
    // The same three paths again must not load anything: the count below stays at 1.
    button.SetBtnImages(Path("pics/n.png"), Path("pics/h.png"), Path("pics/p.png"));
    EXPECT_EQ(button.GetLoadCount(), 1);
    EXPECT_EQ(button.GetImageSize(), QSize(20, 20));
    // One changed path is enough for a new load. The size follows the first picture, so it drops
    // to 0 x 0 although the other two paths are unchanged.
    button.SetBtnImages(Path("pics/missing.png"), Path("pics/h.png"), Path("pics/p.png"));
    EXPECT_EQ(button.GetLoadCount(), 2);
    EXPECT_EQ(button.GetImageSize(), QSize(0, 0));

    // No event loop runs between the click and the checks, so the command has to arrive during the
    // call itself.
    button.click();
    ASSERT_EQ(m_parent.msgs.size(), 1u);
    EXPECT_EQ(m_parent.msgs[0], WM_COMMAND);
    // The low word of wParam holds the control id, the high word the notification code, and lParam
    // the address of the button.
    EXPECT_EQ(LoWord(m_parent.wParams[0]), 77u);
    EXPECT_EQ(HiWord(m_parent.wParams[0]), unsigned(BN_CLICKED));
    EXPECT_EQ(m_parent.lParams[0], reinterpret_cast<intptr_t>(&button));
}

TEST_F(Controls, PngButtonTooltipAndPictureByState) {
    PngButton button;
    button.Create(QString(), WS_CHILD | WS_VISIBLE, QRect(0, 0, 40, 30), &m_parent, 1);
    button.SetTooltipText(QString(), 1);  // a null text does nothing
    EXPECT_TRUE(button.toolTip().isEmpty());
    // The second argument decides whether the text is taken: with 0 the tip stays empty, with 1 it
    // is set.
    button.SetTooltipText("tip", 0);
    EXPECT_TRUE(button.toolTip().isEmpty());
    button.SetTooltipText("tip", 1);
    EXPECT_EQ(button.toolTip(), "tip");

    button.SetBtnImages(Path("pics/n.png"), Path("pics/h.png"), Path("pics/p.png"));
    // The grey level tells which picture was drawn: 10 normal, 20 hover, 30 pressed. The pictures
    // are 20 pixels wide, so (5, 5) lies inside them and (25, 5) beside them.
    EXPECT_EQ(Pixel(Render(&button), 5, 5), QColor(10, 10, 10));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Sending the event directly makes the hover state independent of where the real cursor is.
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.IsHover());
    EXPECT_EQ(Pixel(Render(&button), 5, 5), QColor(20, 20, 20));
    // The button is still hovered here, so this also checks that the pressed picture wins over the
    // hover one.
    button.setDown(true);
    EXPECT_EQ(Pixel(Render(&button), 5, 5), QColor(30, 30, 30));
    EXPECT_EQ(Pixel(Render(&button), 25, 5), Pixel(Render(&m_parent), 25, 5));  // no background of its own

    button.SetMoveFlag(1);
    EXPECT_EQ(button.GetMoveFlag(), 1);
    // Rendered only for its side effect: painting resets the move flag to 0.
    Render(&button);
    EXPECT_EQ(button.GetMoveFlag(), 0);

    // The window part goes while the C++ object lives on, so IsWindow() may still be called; a
    // lookup by id through the parent no longer finds the button.
    EXPECT_TRUE(button.DestroyWindow());
    EXPECT_FALSE(button.IsWindow());
    EXPECT_EQ(GetDlgItem(&m_parent, 1), nullptr);
}

TEST_F(Controls, TranBtnClearsTheTransparentColourAndKeepsASecondSet) {
    QImage bitmap(10, 10, QImage::Format_RGB32);
    bitmap.fill(QColor(0xC0, 0xC0, 0xC0));
    // Columns and rows 3 to 6 become blue, so (4, 4) and (5, 5) are in the square while (0, 0) and
    // (1, 1) are in the grey rim.
    for (int y = 3; y < 7; ++y)
        for (int x = 3; x < 7; ++x) bitmap.setPixel(x, y, qRgb(0, 0, 200));
    ASSERT_TRUE(bitmap.save(Path("pics/t.bmp")));

    QPalette red;
    red.setColor(QPalette::Window, QColor(200, 0, 0));
    m_parent.setPalette(red);
    m_parent.setAutoFillBackground(true);
    CTranBtn button;
    ASSERT_TRUE(button.Create(QString(), WS_CHILD | WS_VISIBLE, QRect(0, 0, 10, 10), &m_parent, 5));
    // Unlike Create, this call reports success with 0. The file comes from an image without alpha,
    // so the cleared rim can only result from the colour passed here.
    EXPECT_EQ(button.SetBitmaps(Path("pics/t.bmp"), QString(), QString(), QZ_RGB(0xC0, 0xC0, 0xC0)), 0u);
    EXPECT_EQ(qAlpha(button.GetBitmaps().images[0].pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(button.GetBitmaps().images[0].pixel(4, 4)), 255);
    // The parent is rendered rather than the button, so its red background shows through where the
    // bitmap was made transparent.
    const QImage shot = Render(&m_parent);
    EXPECT_EQ(Pixel(shot, 1, 1), QColor(200, 0, 0));
    EXPECT_EQ(Pixel(shot, 5, 5), QColor(0, 0, 200));

    EXPECT_FALSE(button.HasSecondBitmaps());
    EXPECT_EQ(button.SetSecondBitmaps(Path("pics/t.bmp"), QString(), QString(), QZ_RGB(0xC0, 0xC0, 0xC0)), 0u);
    EXPECT_TRUE(button.HasSecondBitmaps());
    button.click();
    ASSERT_EQ(m_parent.msgs.size(), 1u);
    EXPECT_EQ(LoWord(m_parent.wParams[0]), 5u);
}

TEST_F(Controls, HyperLinkLabelSizeColoursAndClick) {
    CHyperLink link;
    ASSERT_TRUE(link.Create(QRect(10, 10, 5, 18), &m_parent));
    // The spaces are cut off before measuring, so the width below is that of "Open" alone.
    link.SetLabel("  Open  ");
    EXPECT_EQ(link.GetLabel(), "Open");
    const int w = QFontMetrics(link.LabelFont()).horizontalAdvance("Open");
    EXPECT_EQ(link.GetTextWidth(), w);
    // Setting the label replaces the initial width of 5 by the text width plus 4; position and
    // height stay as created.
    EXPECT_EQ(link.geometry(), QRect(10, 10, w + 4, 18));
    EXPECT_EQ(link.CurrentTextColour(), QColor(7, 85, 165));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&link, &enter);
    EXPECT_EQ(link.CurrentTextColour(), QColor(255, 100, 0));
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);

    QSignalSpy clicked(&link, &CHyperLink::linkClicked);
    Mouse(&link, QEvent::MouseButtonPress, {2, 2});  // no receiver: the signal only
    QCoreApplication::processEvents();
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(m_parent.msgs.empty());

    link.SetRcvMsgWnd(&m_parent);
    link.SetDocID("42");
    // With a receiver set, one press delivers the document id through wParam and the label through
    // lParam.
    Mouse(&link, QEvent::MouseButtonPress, {2, 2});
    QCoreApplication::processEvents();
    ASSERT_EQ(m_parent.msgs.size(), 1u);
    // The number is written out, while Receiver compares with the constant before filling
    // itemData. Together these checks tie QZ_MSG_LINK_CLICK to 1145.
    EXPECT_EQ(m_parent.msgs[0], 1145u);
    EXPECT_EQ(m_parent.itemData, "42");
    EXPECT_EQ(m_parent.label, "Open");

    // No leave event was sent, so the label is still hovered; black shows that a missing link
    // overrides the hover colour.
    EXPECT_FALSE(link.SetHasLink(false));
    EXPECT_EQ(link.CurrentTextColour(), QColor(0, 0, 0));
    Mouse(&link, QEvent::MouseButtonPress, {2, 2});
    QCoreApplication::processEvents();
    EXPECT_EQ(m_parent.msgs.size(), 1u);
    // The two signals come from the press without a receiver and the one with it. The press on the
    // label without a link adds neither a signal nor a message.
    EXPECT_EQ(clicked.count(), 2);

    link.SetFontBolder(true);
    EXPECT_TRUE(link.LabelFont().bold());
    link.SetFontBolder(false);
    EXPECT_FALSE(link.LabelFont().bold());
}

TEST_F(Controls, MenuMeasuresItemsInTheBoldFont) {
    CCustomMenu menu;
    EXPECT_EQ(menu.GetSafeHmenu(), nullptr);
    EXPECT_EQ(menu.GetItemAddWidth(), 25);
    // Expected sizes are computed from the font the skin supplies, so they hold whatever face is
    // installed.
    const QFontMetrics bold(*CQZSkin::GetInstance()->GetLangFontInfo(2, 1));
    const QString text = "Open file";
    QZMeasureItemStruct m;
    m.itemID = 5;
    m.itemData = &text;
    menu.MeasureItem(&m);
    EXPECT_EQ(m.itemWidth, 25 + bold.horizontalAdvance(text));
    EXPECT_EQ(m.itemHeight, bold.height() + 6);

    const QString empty;
    QZMeasureItemStruct e;
    e.itemID = 6;
    e.itemData = &empty;
    menu.MeasureItem(&e);
    EXPECT_EQ(e.itemWidth, 25);

    QZMeasureItemStruct separator;
    // Item id 0 marks a separator. It is 1 pixel high, not the font height plus 6 of a normal
    // item.
    separator.itemID = 0;
    separator.itemData = &empty;
    menu.MeasureItem(&separator);
    EXPECT_EQ(separator.itemHeight, 1);

    QZMeasureItemStruct other;
    // A structure with this control type is left alone: its width stays 0, where a menu item with
    // the same text would get 25 plus the text width.
    other.CtlType = 4;
    other.itemData = &text;
    menu.MeasureItem(&other);
    EXPECT_EQ(other.itemWidth, 0);
}

TEST_F(Controls, MenuDrawsSeparatorsSelectionAndDisabledItems) {
    CCustomMenu menu;
    const QString text = "Item";
    QImage image(100, 20, QImage::Format_RGB32);
    const auto draw = [&](int id, unsigned state, QRect rect) {
        // White is refilled before each drawing, so a white pixel afterwards means that this call
        // did not paint it.
        image.fill(Qt::white);
        // The painter ends with the lambda, so the image is complete and free when the pixels are
        // read.
        QPainter p(&image);
        QZDrawItemStruct d;
        d.itemID = id;
        d.itemState = state;
        d.hDC = &p;
        d.rcItem = rect;
        d.itemData = &text;
        menu.DrawItem(&d);
    };
    // In this 100-pixel rectangle the strip covers x 0 to 24, the gap 25 and 26, and the line runs
    // from 27 to 97.
    draw(0, 0, QRect(0, 5, 100, 1));
    EXPECT_EQ(Pixel(image, 10, 5), QColor(0x10, 0x20, 0x30));  // the left strip
    EXPECT_EQ(Pixel(image, 25, 5), QColor(Qt::white));          // a 2-pixel gap
    EXPECT_EQ(Pixel(image, 26, 5), QColor(Qt::white));
    EXPECT_EQ(Pixel(image, 27, 5), QColor(0x80, 0x80, 0x00));
    EXPECT_EQ(Pixel(image, 97, 5), QColor(0x80, 0x80, 0x00));
    EXPECT_EQ(Pixel(image, 98, 5), QColor(Qt::white));

    // The highlight covers the whole item, the strip at x 5 included.
    draw(3, ODS_SELECTED, QRect(0, 0, 100, 20));
    EXPECT_EQ(Pixel(image, 5, 2), QColor(0x00, 0xC0, 0xFF));
    EXPECT_EQ(Pixel(image, 90, 2), QColor(0x00, 0xC0, 0xFF));

    // Disabled wins over selected: the strip and the background keep their normal colours.
    draw(3, ODS_SELECTED | ODS_DISABLED | ODS_GRAYED, QRect(0, 0, 100, 20));
    EXPECT_EQ(Pixel(image, 5, 2), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(Pixel(image, 90, 2), QColor(0xF0, 0xF0, 0xF0));
    // Glyph positions depend on the font and smoothed edges have mixed colours, so one pure grey
    // pixel anywhere in the text area is enough.
    bool grey = false;
    for (int x = 35; x < 70; ++x)
        for (int y = 0; y < 20; ++y) grey = grey || Pixel(image, x, y) == QColor(128, 128, 128);
    EXPECT_TRUE(grey);
}

TEST_F(Controls, MenuItemsOfItsOwnMenuAreMeasuredThroughIt) {
    CCustomMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    EXPECT_FALSE(menu.CreatePopupMenu());
    QMenu* popup = menu.GetSafeHmenu();
    QAction* open = popup->addAction("Open");
    // The command id is read from the action's data; Slot(0).nID returns this 10.
    open->setData(10);
    popup->addSeparator();
    popup->addAction("Close")->setData(11);
    EXPECT_EQ(menu.ChangeMenuItem(popup), 1);
    // Null is accepted too and gives the same result; the slots are checked after this second
    // call.
    EXPECT_EQ(menu.ChangeMenuItem(nullptr), 1);
    EXPECT_EQ(menu.Slot(0).nID, 10);
    EXPECT_EQ(menu.Slot(0).strText, "Open");
    // A separator fills a slot with id 0, so slot numbers match action positions and "Close" is in
    // slot 2.
    EXPECT_EQ(menu.Slot(1).nID, 0);
    EXPECT_EQ(menu.Slot(2).nImage, -1);
    const QFontMetrics bold(*CQZSkin::GetInstance()->GetLangFontInfo(2, 1));
    // The menu is never shown, so it is polished and sized by hand before its geometry is read.
    // The heights then match those MeasureItem gives.
    popup->ensurePolished();
    popup->adjustSize();
    EXPECT_EQ(popup->actionGeometry(open).height(), bold.height() + 6);
    EXPECT_EQ(popup->actionGeometry(popup->actions().at(1)).height(), 1);
    EXPECT_TRUE(menu.DestroyMenu());
    EXPECT_EQ(menu.GetSafeHmenu(), nullptr);
}

}  // namespace
