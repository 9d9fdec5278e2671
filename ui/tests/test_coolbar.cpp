// The flat toolbar: layout, item sizes, painting, mouse tracking, clicks, keys, tool tips,
// command state, copies and dropped menus.
#include <QHelpEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>

#include "CoolFixture.h"

namespace {

// Puts a bar into m_window but makes m_sink its owner, so commands land in the sink and not in the
// window. m_window is the parent to which commands fall back when the owner is cleared.
class CoolBarTest : public CoolFixture {
protected:
    void SetUp() override {
        CoolFixture::SetUp();
        PlainColours();
        m_window.setGeometry(50, 50, 400, 100);
        m_bar = new CCoolBarCtrl;
        m_bar->Create(&m_window, qzui::WS_VISIBLE, 77);
        // The layout leaves 2 pixels at the left and right and 1 at the top and bottom: 204 x 26
        // gives an area of 200 x 24.
        m_bar->setGeometry(0, 0, 204, 26);  // a layout 200 pixels wide
        m_bar->SetOwner(&m_sink);
    }
    void TearDown() override {
        // Qt keeps one tool tip for the whole application, so it is hidden here lest it stay up
        // into the next test.
        QToolTip::hideText();
        CoolFixture::TearDown();
    }
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with an
    // unexposed window.
    void ShowWindow() {
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    // Items of fixed sizes, for layouts.
    CCoolBarItem* Sized(unsigned id, int size) {
        CCoolBarItem* item = m_bar->Add(id);
        // Overwrites the size Add measured. SetText measures again, so an item made here must not
        // get a new text if its fixed size is to last.
        item->m_nSize = size;
        return item;
    }
    // Records a failure when the item has no rectangle, so it suits visible items only. EXPECT is
    // used because ASSERT cannot return from a function with a result.
    QRect ItemRect(const CCoolBarItem* item) const {
        QRect r;
        EXPECT_TRUE(m_bar->GetItemRect(item, r));
        return r;
    }
    // Images are numbered in the order they are stored, starting at 0. The painting test relies on
    // this, as index 0 selects other skin pictures.
    QImage ImageOf(unsigned id, QColor colour) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        CI()->StoreIcon(id, image, QZ_IMAGES_16);
        return image;
    }

    QWidget m_window;
    CCoolBarCtrl* m_bar = nullptr;
    CommandSink m_sink;
};

TEST_F(CoolBarTest, ItemsAfterTheMarkerGoToTheFarEnd) {
    CCoolBarItem* a = Sized(1, 30);
    m_bar->Add(CCoolBarItem::kAlignMarker);
    CCoolBarItem* b = Sized(2, 20);
    CCoolBarItem* hidden = Sized(4, 50);
    hidden->SetVisible(false);
    CCoolBarItem* c = Sized(3, 20);

    QRect area;
    m_bar->PrepareRect(area);
    EXPECT_EQ(area, QRect(2, 1, 200, 24));
    EXPECT_EQ(ItemRect(a), QRect(2, 1, 30, 24));
    // The area ends at 2 + 200 = 202. B and C need 40 pixels, so B starts at 162 and C at 182.
    // Counting the hidden item's 50 would put B at 112.
    EXPECT_EQ(ItemRect(b), QRect(162, 1, 20, 24));  // B and C end at the far edge
    EXPECT_EQ(ItemRect(c), QRect(182, 1, 20, 24));
    QRect r;
    EXPECT_FALSE(m_bar->GetItemRect(hidden, r));  // a hidden item takes no room and is not hit
    // x 150 lies in the gap between the end of A at 32 and the start of B at 162.
    EXPECT_EQ(m_bar->HitTest(QPoint(150, 10)), nullptr);
    EXPECT_EQ(m_bar->HitTest(QPoint(170, 10), &r), b);
    EXPECT_EQ(r, QRect(162, 1, 20, 24));

    // The layout is now 60 wide, but the items need 30 + 40 = 70. Aligned to the far end, B would
    // start at 22, inside A, so it starts at 32 instead; C runs past the area.
    m_bar->setGeometry(0, 0, 64, 26);  // no room: they follow A
    EXPECT_EQ(ItemRect(b), QRect(32, 1, 20, 24));
    EXPECT_EQ(ItemRect(c), QRect(52, 1, 20, 24));

    m_bar->setGeometry(0, 0, 26, 204);
    // Sizes now count downwards while the margins stay the same: width 26 - 4 = 22, and C starts
    // at 203 - 20 = 183.
    m_bar->SetAlignVert(true);
    EXPECT_EQ(ItemRect(a), QRect(2, 1, 22, 30));
    EXPECT_EQ(ItemRect(c), QRect(2, 183, 22, 20));  // the layout runs from 1 to 203

    CCoolBarCtrl empty;
    // An item that belongs to another bar is refused, as is a null item.
    EXPECT_FALSE(empty.GetItemRect(a, r));
    EXPECT_FALSE(m_bar->GetItemRect(nullptr, r));
}

TEST_F(CoolBarTest, AddPositionsAndLookups) {
    m_bar->Add(1);
    m_bar->Add(2, 16, QString(), 1);   // position == count appends
    m_bar->Add(3, 16, QString(), -1);  // appends
    m_bar->Add(4, 16, QString(), 0);   // inserts in front
    // A position beyond the count appends as well. The order grows from 1, 2, 3 to 4, 1, 2, 3 and
    // then gains 5 at the end.
    m_bar->Add(5, 16, QString(), 9);
    QList<unsigned> ids;
    for (int i = 0; i < m_bar->GetCount(); ++i) ids << m_bar->GetIndex(i)->m_nID;
    EXPECT_EQ(ids, (QList<unsigned>{4, 1, 2, 3, 5}));
    EXPECT_EQ(m_bar->GetIndex(5), nullptr);
    EXPECT_EQ(m_bar->GetID(2), m_bar->GetIndex(2));
    EXPECT_EQ(m_bar->GetIndexForID(3), 3);
    EXPECT_EQ(m_bar->GetIndexForID(9), -1);
    EXPECT_EQ(m_bar->GetID(9), nullptr);

    m_bar->SetCheck(2);
    EXPECT_TRUE(m_bar->GetID(2)->m_bChecked);
    // SetCheck on the bar takes a command id and is exclusive: checking 3 clears 2.
    m_bar->SetCheck(3);
    EXPECT_FALSE(m_bar->GetID(2)->m_bChecked);
    EXPECT_TRUE(m_bar->GetID(3)->m_bChecked);
}

TEST_F(CoolBarTest, LoadToolBarTakesTheActions) {
    ImageOf(31, Qt::red);
    QAction open("Open"), separator, close("Close");
    SetCoolActionCommand(&open, 31);
    separator.setSeparator(true);
    SetCoolActionCommand(&close, 32);
    // An empty list is refused, so false here means that there was nothing to load.
    EXPECT_FALSE(m_bar->LoadToolBar({}));
    ASSERT_TRUE(m_bar->LoadToolBar({&open, &separator, &close}));
    ASSERT_EQ(m_bar->GetCount(), 3);
    EXPECT_EQ(m_bar->GetIndex(0)->m_nImage, 0);  // from the 16-pixel set, not the action
    // The action's own text "Open" is not taken over.
    EXPECT_TRUE(m_bar->GetIndex(0)->m_strText.isEmpty());
    EXPECT_EQ(m_bar->GetIndex(1)->m_nID, 0u);
    EXPECT_EQ(m_bar->GetIndex(2)->m_nID, 32u);
    // A command without a stored image still gets its item; -1 stands for no image.
    EXPECT_EQ(m_bar->GetIndex(2)->m_nImage, -1);
}

TEST_F(CoolBarTest, ItemSizes) {
    ImageOf(10, Qt::red);
    const QFontMetrics normal(CI()->m_fntNormal);
    const int cx = normal.horizontalAdvance("Send");
    const int cy = normal.height();

    EXPECT_EQ(m_bar->Add(0)->m_nSize, 7);
    EXPECT_EQ(m_bar->Add(CCoolBarItem::kAlignMarker)->m_nSize, 0);
    // Without a text the size is the image size plus 9: 16 gives 25 and 32 gives 41.
    EXPECT_EQ(m_bar->Add(11)->m_nSize, 25);
    EXPECT_EQ(m_bar->Add(11, 32)->m_nSize, 41);
    EXPECT_EQ(m_bar->Add(11, 16, "Send")->m_nSize, cx + 9);       // no image
    EXPECT_EQ(m_bar->Add(10, 16, "Send")->m_nSize, 16 + cx + 13);  // image beside the text
    CCoolBarItem* stacked = m_bar->Add(10);
    stacked->SetStacked(true);
    stacked->SetText("Send");
    // Stacked, the image sits above the text and adds nothing along the bar, so only the text
    // width and 13 count.
    EXPECT_EQ(stacked->m_nSize, cx + 13);

    // On a vertical bar the size is a height, so the text width drops out: 9 without an image, 16
    // + 13 = 29 with one, and the font height on top when stacked.
    m_bar->SetAlignVert(true);
    EXPECT_EQ(m_bar->Add(11, 16, "Send")->m_nSize, 9);
    EXPECT_EQ(m_bar->Add(10, 16, "Send")->m_nSize, 29);
    CCoolBarItem* vstacked = m_bar->Add(10);
    vstacked->SetStacked(true);
    vstacked->SetText("Send");
    EXPECT_EQ(vstacked->m_nSize, 29 + cy);

    m_bar->SetAlignVert(false);
    m_bar->SetBold(true);
    // The width is taken from the font the bar draws with, so bold text needs its own measure.
    EXPECT_EQ(m_bar->Add(11, 16, "Send")->m_nSize, QFontMetrics(CI()->m_fntBold).horizontalAdvance("Send") + 9);

    // Setters mark the item dirty only when something changes.
    CCoolBarItem* item = m_bar->Add(11, 16, "Send");
    // Cleared by hand so that the calls below are the only possible cause of a change. Each passes
    // the value a new item already has.
    item->m_bDirty = false;
    item->SetText("Send");
    item->SetVisible(true);
    item->Enable(true);
    item->SetCheck(0);
    item->SetTipText(QString());
    item->SetTextColour(QZ_CLR_NONE);
    item->SetStacked(false);
    EXPECT_FALSE(item->m_bDirty);
    item->SetCheck(2);  // only 1 checks
    EXPECT_FALSE(item->m_bChecked);
    // SetRadio checks the item and, since that is a change, marks it dirty.
    item->SetRadio(true);
    EXPECT_TRUE(item->m_bChecked);
    EXPECT_TRUE(item->m_bDirty);
}

TEST_F(CoolBarTest, ClicksPostCommandsToTheOwner) {
    ShowWindow();
    CCoolBarItem* a = Sized(101, 30);
    Sized(0, 7);
    CCoolBarItem* b = Sized(102, 30);
    CCoolBarItem* off = Sized(103, 30);
    off->Enable(false);
    const QPoint atA = ItemRect(a).center(), atB = ItemRect(b).center();

    // This full click on A is the source of command 101 in the list below.
    QTest::mouseClick(m_bar, Qt::LeftButton, {}, atA);
    // Press on A, release on B: nothing.
    QTest::mousePress(m_bar, Qt::LeftButton, {}, atA);
    EXPECT_EQ(m_bar->m_pPressed, a);
    // A press also makes the item the hovered one; no mouse move came before it.
    EXPECT_EQ(m_bar->m_pHover, a);
    QTest::mouseRelease(m_bar, Qt::LeftButton, {}, atB);
    EXPECT_EQ(m_bar->m_pPressed, nullptr);
    // Separators and disabled items press nothing.
    QTest::mouseClick(m_bar, Qt::LeftButton, {}, QPoint(ItemRect(a).right() + 3, 10));
    QTest::mouseClick(m_bar, Qt::LeftButton, {}, ItemRect(off).center());
    EXPECT_EQ(m_bar->m_pPressed, nullptr);
    // A right press drops the pressed item.
    QTest::mousePress(m_bar, Qt::LeftButton, {}, atB);
    QTest::mousePress(m_bar, Qt::RightButton, {}, atB);
    EXPECT_EQ(m_bar->m_pPressed, nullptr);
    EXPECT_EQ(m_bar->m_pHover, nullptr);
    // The right press has already dropped B, so this release sends nothing. The double click and
    // the release after it account for the single 102.
    QTest::mouseRelease(m_bar, Qt::LeftButton, {}, atB);
    QTest::mouseDClick(m_bar, Qt::LeftButton, {}, atB);  // a double click presses again
    QTest::mouseRelease(m_bar, Qt::LeftButton, {}, atB);

    // Posted commands reach the sink only when the event queue runs, so the count is taken
    // afterwards.
    QCoreApplication::processEvents();
    ASSERT_EQ(m_sink.commands.size(), 2);
    // For an item the first value is its id and the second is 0, unlike the Enter and Escape
    // commands, which pass the bar's address.
    EXPECT_EQ(m_sink.commands[0], (std::pair<uintptr_t, intptr_t>{101, 0}));
    EXPECT_EQ(m_sink.commands[1], (std::pair<uintptr_t, intptr_t>{102, 0}));

    // Without an owner, commands go to the parent.
    CommandSink* none = nullptr;
    m_bar->SetOwner(none);
    EXPECT_EQ(m_bar->GetOwner(), &m_window);
}

TEST_F(CoolBarTest, HitTestOfSeparators) {
    Sized(1, 30);
    CCoolBarItem* separator = m_bar->Add(0);
    // The separator is 7 pixels wide and starts at 2 + 30 = 32, so x 35 is its middle.
    const QPoint on(2 + 30 + 3, 10);
    EXPECT_EQ(m_bar->HitTest(on), nullptr);
    // Separators are skipped unless the third argument asks for them; the tool tip test below
    // skips them too and returns -1.
    EXPECT_EQ(m_bar->HitTest(on, nullptr, true), separator);
    QString text;
    QRect r;
    EXPECT_EQ(m_bar->OnToolHitTest(on, text, r), -1);
}

TEST_F(CoolBarTest, HoverFollowsTheMouse) {
    ShowWindow();
    CCoolBarItem* a = Sized(1, 30);
    CCoolBarItem* b = Sized(2, 30);
    QTest::mouseMove(m_bar, ItemRect(a).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(m_bar->m_pHover, a);
    EXPECT_TRUE(m_bar->m_bTracking);

    // The timer handler reads the real cursor position, so moving the cursor and calling the
    // handler directly replaces waiting for a tick.
    QCursor::setPos(m_bar->mapToGlobal(ItemRect(b).center()));
    m_bar->OnTimer(1);
    EXPECT_EQ(m_bar->m_pHover, b);

    // While an item is pressed no other item counts as hovered.
    QTest::mousePress(m_bar, Qt::LeftButton, {}, ItemRect(b).center());
    QCursor::setPos(m_bar->mapToGlobal(ItemRect(a).center()));
    m_bar->OnTimer(1);
    // With B pressed and the cursor on A, neither of them is the hovered item.
    EXPECT_EQ(m_bar->m_pHover, nullptr);
    // Ends the press on B, so the steps below start with no item held. Released over A, it
    // triggers no command.
    QTest::mouseRelease(m_bar, Qt::LeftButton, {}, ItemRect(a).center());

    // Outside the bar the timer stops and the hover goes.
    QCursor::setPos(m_bar->mapToGlobal(QPoint(300, 80)));
    m_bar->OnTimer(1);
    EXPECT_EQ(m_bar->m_pHover, nullptr);
    EXPECT_FALSE(m_bar->m_bTracking);

    // So it does while the window is disabled.
    QCursor::setPos(m_bar->mapToGlobal(ItemRect(a).center()));
    m_bar->OnTimer(1);
    EXPECT_EQ(m_bar->m_pHover, a);
    // The cursor stays on A and a disabled parent disables its children in Qt, so only the
    // disabled state can clear the hover here.
    m_window.setEnabled(false);
    m_bar->OnTimer(1);
    EXPECT_EQ(m_bar->m_pHover, nullptr);
}

TEST_F(CoolBarTest, FixedToolTipsComeFromTheLanguage) {
    // Only one of the five tips gets a text in the language file, so the others must fall back to
    // the built-in ones. The file has to exist before Loaded() runs.
    WriteInfo("chs", "<NormalText><TextInfo name=\"qzui.coolbar.tip.friends\" value=\"我的好友\"/></NormalText>");
    Loaded();
    ShowWindow();
    CCoolBarItem* friends = Sized(2027, 30);
    CCoolBarItem* groups = Sized(2028, 30);
    CCoolBarItem* other = Sized(300, 30);

    QTest::mouseMove(m_bar, ItemRect(friends).center());
    EXPECT_TRUE(m_bar->m_wndTip.IsActive());
    EXPECT_EQ(m_bar->m_wndTip.ToolText(), "我的好友");
    EXPECT_EQ(m_bar->m_wndTip.DelayTime(), 50);
    // Called directly instead of waiting out the 50 milliseconds; this is the step that makes the
    // tip visible.
    m_bar->m_wndTip.OnDelay();
    EXPECT_TRUE(m_bar->m_wndTip.isVisible());
    EXPECT_EQ(m_bar->m_wndTip.text(), "我的好友");
    EXPECT_EQ(m_bar->m_wndTip.palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(m_bar->m_wndTip.palette().color(QPalette::Window), QColor(Qt::white));

    QTest::mouseMove(m_bar, ItemRect(groups).center());
    EXPECT_EQ(m_bar->m_wndTip.ToolText(), "群组");  // no text in the language: the built-in one

    // Command 300 has no fixed tip, so moving onto it must both deactivate the tip and hide the
    // one in view.
    QTest::mouseMove(m_bar, ItemRect(other).center());
    EXPECT_FALSE(m_bar->m_wndTip.IsActive());
    EXPECT_FALSE(m_bar->m_wndTip.isVisible());

    const char* keys[] = {"qzui.coolbar.tip.friends", "qzui.coolbar.tip.groups", "qzui.coolbar.tip.meetingrooms",
                          "qzui.coolbar.tip.organization", "qzui.coolbar.tip.homepage"};
    const char16_t* texts[] = {u"我的好友", u"群组", u"会议室", u"组织机构", u"公司主页"};
    // Entry i belongs to command 2027 + i, so the range ends at 2031. SetToolTip gets the item
    // itself, so it does not matter that 2027 and 2028 are already in the bar. The keys only label
    // failures.
    for (int i = 0; i < 5; ++i) {
        CCoolBarItem* item = m_bar->Add(2027 + i);
        m_bar->SetToolTip(item);
        EXPECT_EQ(m_bar->m_wndTip.ToolText(), QString::fromUtf16(texts[i])) << keys[i];
    }
}

TEST_F(CoolBarTest, ItemTipsFromTheItemOrTheSkinStrings) {
    ShowWindow();
    // The four strings cover the ways a tip is cut out: the part after a line break, the text
    // before a full stop, the text before an ellipsis, and none of these, which gives no tip.
    Engine()->m_pStrings.insert(2, "Open the file\nOpen");
    Engine()->m_pStrings.insert(3, "Save the file. Saves it");
    Engine()->m_pStrings.insert(4, "Print… the page");
    Engine()->m_pStrings.insert(5, "Close");
    CCoolBarItem* own = Sized(1, 20);
    own->SetTipText("Own tip");
    for (unsigned id = 2; id <= 6; ++id) Sized(id, 20);

    struct {
        unsigned id;
        // Item 1 has its own text, and 6 has neither a text nor a skin string.
        const char* text;
    } cases[] = {{1, "Own tip"}, {2, "Open"}, {3, "Save the file"}, {4, "Print"}, {5, ""}, {6, ""}};
    for (const auto& c : cases) {
        QString text;
        QRect r;
        const QRect expected = ItemRect(m_bar->GetID(c.id));
        // The id is returned even when the tip is empty, so callers must look at the text to know
        // whether there is something to show.
        EXPECT_EQ(m_bar->OnToolHitTest(expected.center(), text, r), int(c.id));
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.id;
        EXPECT_EQ(r, expected);
    }
    // Six items of 20 pixels end at x 122, so 190 is on the bar but on no item.
    EXPECT_EQ(m_bar->HitTest(QPoint(190, 10)), nullptr);
    QString text;
    QRect r;
    EXPECT_EQ(m_bar->OnToolHitTest(QPoint(190, 10), text, r), -1);

    const QPoint at = ItemRect(m_bar->GetID(2)).center();
    QHelpEvent help(QEvent::ToolTip, at, m_bar->mapToGlobal(at));
    // Sends the event Qt uses to ask for a tip, which checks the way from the bar's event handling
    // to QToolTip.
    QCoreApplication::sendEvent(m_bar, &help);
    EXPECT_EQ(QToolTip::text(), "Open");
}

TEST_F(CoolBarTest, PaintsFromTheSchemeOrTheSkinPictures) {
    ImageOf(1, Qt::red);    // image index 0
    ImageOf(2, Qt::blue);   // image index 1
    ImageOf(3, Qt::green);  // image index 2
    CCoolBarItem* first = Sized(1, 40);
    CCoolBarItem* second = Sized(2, 40);
    m_bar->Add(0);
    CCoolBarItem* checked = Sized(3, 40);
    checked->SetCheck(1);
    const QRect r1 = ItemRect(first), r2 = ItemRect(second), r3 = ItemRect(checked);
    // The separator takes the 7 pixels before the third item, and its line is 3 pixels in, at the
    // middle.
    const int separatorX = r3.left() - 7 + 3;

    QImage image = Grab(m_bar);
    EXPECT_EQ(QColor(image.pixel(0, 0)), Qc(CI()->m_crMidtone));  // bar background
    EXPECT_EQ(QColor(image.pixel(separatorX, 10)), Qc(CI()->m_crDisabled));
    EXPECT_EQ(QColor(image.pixel(separatorX - 1, 10)), Qc(CI()->m_crMidtone));
    // The 16-pixel image covers offsets 3 to 18 of the item, so 3 + 8 hits it. The samples at
    // right() - 3 are at offset 36, where only the background shows.
    EXPECT_EQ(QColor(image.pixel(r2.left() + 3 + 8, 12)), QColor(Qt::blue));  // the image, 3 pixels in
    EXPECT_EQ(QColor(image.pixel(r3.left() + 1, r3.top() + 1)), Qc(CI()->m_crBorder));
    EXPECT_EQ(QColor(image.pixel(r3.right() - 3, 12)), Qc(CI()->m_crBackCheck));

    // The state is set directly, so the drawing can be checked without mouse events or a shown
    // window.
    m_bar->m_pHover = second;
    image = Grab(m_bar);
    EXPECT_EQ(QColor(image.pixel(r2.left() + 1, r2.top() + 1)), Qc(CI()->m_crBorder));
    EXPECT_EQ(QColor(image.pixel(r2.right() - 3, 12)), Qc(CI()->m_crBackSel));

    // Skin pictures: image index 0 takes the menu-bar pictures, others the toolbar ones.
    const auto picture = [](QColor colour) {
        QPixmap p(4, 4);
        p.fill(colour);
        return p;
    };
    Engine()->m_pWatermarks.insert("CCoolMenuBar.Up", picture(QColor(1, 100, 1)));
    Engine()->m_pWatermarks.insert("CCoolMenuBar.Hover", picture(QColor(2, 100, 2)));
    Engine()->m_pWatermarks.insert("CCoolMenuBar.Down", picture(QColor(3, 100, 3)));
    Engine()->m_pWatermarks.insert("CCoolbar.Up", picture(QColor(4, 100, 4)));
    Engine()->m_pWatermarks.insert("CCoolbar.Hover", picture(QColor(5, 100, 5)));
    Engine()->m_pWatermarks.insert("CCoolbar.Checked", picture(QColor(6, 100, 6)));
    Engine()->m_pWatermarks.insert("CCoolbar.Separator", picture(QColor(7, 100, 7)));
    m_bar->m_pHover = nullptr;
    image = Grab(m_bar);
    EXPECT_EQ(QColor(image.pixel(r1.right() - 3, 12)), QColor(1, 100, 1));
    EXPECT_EQ(QColor(image.pixel(r2.right() - 3, 12)), QColor(4, 100, 4));
    // The third item is neither hovered nor pressed; being checked is enough to choose the
    // "Checked" picture over "Up".
    EXPECT_EQ(QColor(image.pixel(r3.right() - 3, 12)), QColor(6, 100, 6));
    EXPECT_EQ(QColor(image.pixel(separatorX, 10)), QColor(7, 100, 7));
    EXPECT_TRUE(first->m_bHasPicture);
    m_bar->m_pHover = first;
    // Two items are in different states at once: the first must show its hover picture although
    // the second is the pressed one.
    m_bar->m_pPressed = second;
    image = Grab(m_bar);
    EXPECT_EQ(QColor(image.pixel(r1.right() - 3, 12)), QColor(2, 100, 2));
    // No "Down" picture: drawn from the scheme.
    EXPECT_EQ(QColor(image.pixel(r2.right() - 3, 12)), Qc(CI()->m_crBackSel));
    // The first item is now both hovered and pressed, and the pressed picture wins.
    m_bar->m_pPressed = first;
    image = Grab(m_bar);
    EXPECT_EQ(QColor(image.pixel(r1.right() - 3, 12)), QColor(3, 100, 3));

    // A watermark is tiled behind transparent items.
    Engine()->m_pWatermarks.clear();
    m_bar->m_pPressed = m_bar->m_pHover = nullptr;
    m_bar->SetWatermark(picture(QColor(9, 9, 90)));
    image = Grab(m_bar);
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(9, 9, 90));
    EXPECT_EQ(QColor(image.pixel(r2.right() - 3, 12)), QColor(9, 9, 90));
    // Clear also drops the watermark.
    m_bar->Clear();
    EXPECT_TRUE(m_bar->m_bmWatermark.isNull());
}

TEST_F(CoolBarTest, CommandStateUpdate) {
    Sized(1, 20);
    m_bar->Add(0);
    Sized(2, 20);
    Sized(3, 20);
    QList<std::pair<unsigned, unsigned>> seen;
    const CoolUpdateHandler handler = [&](CCoolBarItem& item) {
        // The index counts commands only. The separator between 1 and 2 is passed over, so the
        // three calls see 0, 1 and 2 out of 3.
        seen.append({item.m_nIndex, item.m_nIndexMax});
        EXPECT_EQ(item.m_pOther, m_bar);
        if (item.m_nID == 2) {
            item.Enable(false);
            return true;
        }
        // The result tells the bar whether the command has a handler: true for 1 and 2, false for
        // 3.
        return item.m_nID == 1;
    };
    // With false as the second argument, a command without a handler keeps its state, so item 3
    // stays enabled.
    m_bar->OnUpdateCmdUI(handler, false);
    EXPECT_EQ(seen, (QList<std::pair<unsigned, unsigned>>{{0, 3}, {1, 3}, {2, 3}}));
    EXPECT_TRUE(m_bar->GetID(1)->m_bEnabled);
    EXPECT_FALSE(m_bar->GetID(2)->m_bEnabled);
    EXPECT_TRUE(m_bar->GetID(2)->m_bDirty);
    EXPECT_TRUE(m_bar->GetID(3)->m_bEnabled);

    m_bar->OnUpdateCmdUI(handler, true);  // no handler for 3: disabled
    EXPECT_FALSE(m_bar->GetID(3)->m_bEnabled);
    // Item 2 was already disabled. The update starts from a clear flag and Enable(false) changes
    // nothing, so it stays clean.
    EXPECT_FALSE(m_bar->GetID(2)->m_bDirty);  // unchanged this time
}

TEST_F(CoolBarTest, EnterAndEscapeInTheBarsControls) {
    ShowWindow();
    // The edit field is a child of the bar, so its keys test whether the bar notices Enter and
    // Escape typed into its controls.
    auto* edit = new QLineEdit(m_bar);
    edit->setGeometry(100, 2, 80, 20);
    edit->show();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Escape);
    m_bar->setFocusPolicy(Qt::StrongFocus);
    m_bar->setFocus();
    QTest::keyClick(m_bar, Qt::Key_Enter);
    QTest::keyClick(m_bar, Qt::Key_A);
    QCoreApplication::processEvents();
    const auto bar = reinterpret_cast<intptr_t>(m_bar);
    // Return and Enter send the bar's id 77. Escape adds 5 in the high word, which makes 77 +
    // 327680 = 327757. The letter A sends nothing.
    EXPECT_EQ(m_sink.commands, (QList<std::pair<uintptr_t, intptr_t>>{{77, bar}, {77 | (5 << 16), bar}, {77, bar}}));
}

TEST_F(CoolBarTest, CopyMeasuresForTheNewBar) {
    ImageOf(5, Qt::red);
    CCoolBarCtrl source;
    source.SetAlignVert(true);
    CCoolBarItem* item = source.Add(5, 16, "Five");
    item->SetTipText("tip");
    item->SetTextColour(QZ_RGB(1, 2, 3));
    item->Enable(false);
    item->SetCheck(1);
    item->SetStacked(true);
    source.Add(0);
    source.Add(6)->SetVisible(false);

    m_bar->Add(99);
    // Copying replaces the content: item 99 is gone, and the three source items, separator and
    // hidden one included, take its place.
    m_bar->Copy(&source);
    ASSERT_EQ(m_bar->GetCount(), 3);
    EXPECT_TRUE(m_bar->IsVertical());
    const CCoolBarItem* copy = m_bar->GetIndex(0);
    EXPECT_EQ(copy->m_nID, 5u);
    EXPECT_EQ(copy->m_strText, "Five");
    EXPECT_EQ(copy->m_strTip, "tip");
    EXPECT_EQ(copy->m_crText, QZ_RGB(1, 2, 3));
    EXPECT_FALSE(copy->m_bEnabled);
    EXPECT_TRUE(copy->m_bChecked);
    EXPECT_TRUE(copy->m_bStacked);
    EXPECT_EQ(copy->m_nImage, 0);
    // The copy must refer to its new bar, not to the source it came from.
    EXPECT_EQ(copy->m_pBar, m_bar);
    // The bar was horizontal and took over the vertical layout, so the stacked item is measured as
    // 16 + 13 plus the font height.
    EXPECT_EQ(copy->m_nSize, 29 + QFontMetrics(CI()->m_fntNormal).height());
    EXPECT_FALSE(m_bar->GetIndex(2)->m_bShown);
}

TEST_F(CoolBarTest, ThrownMenuOpensUnderItsButton) {
    ShowWindow();
    Sized(1, 30);
    CCoolBarItem* b = Sized(2, 30);
    QMenu menu;
    SetCoolActionCommand(menu.addAction("First"), 501);
    SetCoolActionCommand(menu.addAction("Second"), 502);

    const QRect button = ItemRect(b);
    // The menu opens 1 pixel inside the button's left edge and 2 above its bottom. With the button
    // at (32, 1) and 30 x 24 in size, that is (33, 23) in the bar.
    const QPoint bottomLeft = m_bar->mapToGlobal(QPoint(button.left() + 1, button.top() + button.height() - 2));
    bool pressedWhileOpen = false;
    // ThrowMenu returns only after the menu has closed, so the checks and keys for the open menu
    // have to run from this driver.
    PopupDriver driver([&](QMenu* shown) {
        pressedWhileOpen = m_bar->m_pPressed == b && m_bar->m_bMenuStyle;
        EXPECT_EQ(shown->pos(), bottomLeft);  // at the edge: not shifted
        QTest::keyClick(shown, Qt::Key_Down);
        // The first Down selects "First", the second moves on to "Second", and Return then chooses
        // command 502.
        QTest::keyClick(shown, Qt::Key_Down);
        QTest::keyClick(shown, Qt::Key_Return);
    });
    Menu()->InstallMenuHook();
    // With the last argument true the chosen id is the result itself and is not sent as a command.
    EXPECT_EQ(m_bar->ThrowMenu(2, &menu, nullptr, true), 502u);
    EXPECT_TRUE(pressedWhileOpen);
    EXPECT_EQ(CCoolMenu::MenuEdge(), bottomLeft);
    // The edge is the button's width less one pixel at each side: 30 - 2 = 28.
    EXPECT_EQ(CCoolMenu::MenuEdgeLength(), 28);
    EXPECT_EQ(m_bar->m_pPressed, nullptr);
    EXPECT_FALSE(m_bar->m_bMenuStyle);
    EXPECT_TRUE(Menu()->IsPrepared(&menu));

    // Without bCommand the choice goes to the parent window as a command.
    CommandWidget parent;
    // The driver is still in scope and chooses "Second" again. The result is now just 1, and the
    // id arrives at the parent through the event queue.
    EXPECT_EQ(m_bar->ThrowMenu(2, &menu, &parent, false), 1u);
    QCoreApplication::processEvents();
    ASSERT_EQ(parent.commands.size(), 1);
    EXPECT_EQ(parent.commands[0].first, 502u);

    // Without a menu, or with an id that is not in the bar, nothing opens and the result is 0.
    EXPECT_EQ(m_bar->ThrowMenu(2, nullptr), 0u);
    EXPECT_EQ(m_bar->ThrowMenu(9, &menu), 0u);
}

}  // namespace
