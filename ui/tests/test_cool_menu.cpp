// Owner-drawn pop-up menus: preparation, metrics, painting and the frame at the menu edge.
#include <QAction>
#include <QCursor>
#include <QScreen>

#include "CoolFixture.h"

namespace {

class CoolMenuTest : public CoolFixture {
protected:
    void SetUp() override {
        CoolFixture::SetUp();
        PlainColours();
        Menu()->InstallMenuHook();
        QCursor::setPos(QPoint(799, 599));  // away from every menu
    }

    // A prepared menu, sized as it would be shown.
    QMenu* Prepared(QMenu& menu) {
        Menu()->InitMenuPopup(&menu);
        menu.resize(menu.sizeHint());
        return &menu;
    }
    static QAction* AddCommand(QMenu& menu, const QString& text, unsigned id) {
        QAction* action = menu.addAction(text);
        SetCoolActionCommand(action, id);
        return action;
    }
    // x of the rightmost pixel in the row band that is mostly text colour (blue), or -1.
    static int RightmostText(const QImage& image, const QRect& band) {
        for (int x = band.right(); x >= band.left(); --x)
            for (int y = band.top(); y <= band.bottom(); ++y) {
                const QColor c(image.pixel(x, y));
                if (c.blue() > 150 && c.red() < 110 && c.green() < 110) return x;
            }
        return -1;
    }
};

TEST_F(CoolMenuTest, PreparationStoresTextsAndMarksPopups) {
    QMenu bar;
    QMenu* file = bar.addMenu("&File");
    QMenu* edit = bar.addMenu("&Edit");
    AddCommand(*file, "&Open", 101);
    file->addSeparator();
    AddCommand(*edit, "&Copy", 101);  // the same command in another menu

    EXPECT_TRUE(Menu()->PrepareMenu(&bar, false));
    EXPECT_FALSE(Menu()->IsPrepared(&bar));  // a menu bar's own items keep their drawing
    EXPECT_TRUE(Menu()->IsPrepared(file));
    EXPECT_TRUE(Menu()->IsPrepared(edit));

    const QList<QAction*> titles = bar.actions();
    EXPECT_NE(CCoolMenu::ItemKey(titles[0]), CCoolMenu::ItemKey(titles[1]));
    EXPECT_EQ(Menu()->ItemText(CCoolMenu::ItemKey(titles[0])), "&File");
    EXPECT_EQ(Menu()->ItemText(CCoolMenu::ItemKey(titles[1])), "&Edit");
    const quint32 open = CCoolMenu::ItemKey(file->actions()[0]);
    const quint32 copy = CCoolMenu::ItemKey(edit->actions()[0]);
    EXPECT_EQ(open & 0xFFFF, 101u);
    EXPECT_NE(open, copy);
    EXPECT_EQ(Menu()->ItemText(copy), "&Copy");
    EXPECT_EQ(CCoolMenu::ItemKey(file->actions()[1]), 0u);  // separators carry no key

    // An item added later is prepared when its menu opens.
    QAction* later = AddCommand(*file, "&Later", 102);
    emit file->aboutToShow();
    EXPECT_EQ(Menu()->ItemText(CCoolMenu::ItemKey(later)), "&Later");

    QMenu other;
    Menu()->m_bHookSupported = false;
    EXPECT_FALSE(Menu()->PrepareMenu(&other, true));
    EXPECT_FALSE(Menu()->IsPrepared(&other));
}

TEST_F(CoolMenuTest, ItemMetrics) {
    const QFontMetrics metrics(CI()->m_fntNormal);
    EXPECT_EQ(Menu()->MeasureItem("&Open", false), QSize(metrics.horizontalAdvance("Open") + 32, 23));
    EXPECT_EQ(Menu()->MeasureItem(QString(), true), QSize(16, 2));

    QMenu menu;
    AddCommand(menu, "&Open", 101);
    menu.addSeparator();
    AddCommand(menu, "&Close\tCtrl+W", 102);
    Prepared(menu);
    EXPECT_EQ(menu.sizeHint().height(), 23 + 2 + 23 + 2);  // items and the one-pixel frame
    EXPECT_EQ(menu.actionGeometry(menu.actions()[0]).topLeft(), QPoint(1, 1));
    EXPECT_EQ(menu.actionGeometry(menu.actions()[1]).height(), 2);

    Menu()->Release();  // without the flat frame every item is a pixel taller
    EXPECT_EQ(Menu()->MeasureItem("&Open", false).height(), 24);
    EXPECT_EQ(Menu()->MeasureItem(QString(), true), QSize(16, 3));
}

TEST_F(CoolMenuTest, PaintsMarginBackgroundSeparatorAndFrame) {
    QMenu menu;
    AddCommand(menu, "Open", 101);
    menu.addSeparator();
    QAction* unprepared = nullptr;
    Prepared(menu);
    unprepared = menu.addAction("late");  // no preparation reached it
    menu.resize(menu.sizeHint());
    const QImage image = Grab(&menu);
    const int w = image.width();

    EXPECT_EQ(QColor(image.pixel(10, 12)), Qc(CI()->m_crMargin));      // icon column
    EXPECT_EQ(QColor(image.pixel(w - 4, 12)), Qc(CI()->m_crBackNormal));  // item background
    EXPECT_EQ(QColor(image.pixel(0, 0)), Qc(CI()->m_crDisabled));        // frame
    EXPECT_EQ(QColor(image.pixel(w - 1, 10)), Qc(CI()->m_crDisabled));

    const QRect separator = menu.actionGeometry(menu.actions()[1]);
    EXPECT_EQ(QColor(image.pixel(separator.left() + 40, separator.top() + 1)), Qc(CI()->m_crDisabled));
    EXPECT_EQ(QColor(image.pixel(separator.left() + 20, separator.top() + 1)), Qc(CI()->m_crMargin));
    // An item without a stored text is drawn as a separator.
    const QRect late = menu.actionGeometry(unprepared);
    EXPECT_EQ(QColor(image.pixel(late.left() + 40, late.top() + 1)), Qc(CI()->m_crDisabled));
    EXPECT_EQ(RightmostText(image, late.adjusted(32, 3, -2, -3)), -1);
}

TEST_F(CoolMenuTest, AcceleratorTextEndsTenPixelsFromTheRightEdge) {
    QMenu menu;
    AddCommand(menu, "&Open\tCtrl+O", 101);
    AddCommand(menu, "Open\tCtrl+O", 102);
    Prepared(menu);
    menu.setMinimumWidth(260);
    menu.resize(260, menu.sizeHint().height());
    const QImage image = Grab(&menu);

    const QRect first = menu.actionGeometry(menu.actions()[0]);
    const int right = RightmostText(image, first);
    const int itemRight = first.left() + first.width();  // exclusive
    EXPECT_LE(right, itemRight - 11);
    EXPECT_GE(right, itemRight - 14);
    // The word starts at the text column.
    int left = -1;
    for (int x = first.left(); x < first.left() + 60 && left < 0; ++x)
        if (RightmostText(image, QRect(x, first.top(), 1, first.height())) == x) left = x;
    EXPECT_GE(left, first.left() + 32);
    EXPECT_LE(left, first.left() + 36);

    // The access key is underlined: the two items differ only below the first letter.
    const QRect second = menu.actionGeometry(menu.actions()[1]);
    QImage a = image.copy(first), b = image.copy(second);
    QRect diff;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) diff |= QRect(x, y, 1, 1);
    ASSERT_FALSE(diff.isNull());
    EXPECT_LE(diff.height(), 2);
    EXPECT_GE(diff.top(), a.height() / 2);
    EXPECT_LT(diff.left(), 32 + QFontMetrics(CI()->m_fntNormal).horizontalAdvance("O") + 2);
}

TEST_F(CoolMenuTest, CheckedItemWithoutImageShowsTheCheckMark) {
    CI()->LoadSkinIcon(QZ_ID_CHECKMARK, QZ_IMAGES_16);  // as the engine's reset stores it
    QMenu menu;
    QAction* checked = AddCommand(menu, "Checked", 101);
    checked->setCheckable(true);
    checked->setChecked(true);
    QAction* plain = AddCommand(menu, "Plain", 102);
    plain->setCheckable(true);
    Prepared(menu);
    const QImage image = Grab(&menu);

    const auto darkPixels = [&](const QRect& item) {
        int count = 0;
        for (int y = item.top() + 4; y < item.top() + 20; ++y)
            for (int x = item.left() + 4; x < item.left() + 20; ++x)
                if (QColor(image.pixel(x, y)).lightness() < 60) ++count;
        return count;
    };
    const QRect box = menu.actionGeometry(checked);
    EXPECT_GT(darkPixels(box), 5);
    EXPECT_EQ(QColor(image.pixel(box.left() + 2, box.top() + 10)), Qc(CI()->m_crBorder));  // check box frame
    EXPECT_EQ(QColor(image.pixel(box.left() + 5, box.top() + 18)), Qc(CI()->m_crBackCheck));
    EXPECT_EQ(darkPixels(menu.actionGeometry(plain)), 0);
}

TEST_F(CoolMenuTest, SelectedItems) {
    QMenu menu;
    QAction* open = AddCommand(menu, "Open", 101);
    QAction* greyed = AddCommand(menu, "Greyed", 102);
    greyed->setEnabled(false);
    Prepared(menu);

    menu.setActiveAction(open);
    QImage image = Grab(&menu);
    QRect item = menu.actionGeometry(open);
    EXPECT_EQ(QColor(image.pixel(item.left() + 1, item.top() + 1)), Qc(CI()->m_crBorder));
    EXPECT_EQ(QColor(image.pixel(item.left() + 10, item.top() + 10)), Qc(CI()->m_crBackSel));

    // A greyed item selected by the keyboard (the mouse elsewhere) gets the frame on the
    // normal background.
    menu.setActiveAction(greyed);
    image = Grab(&menu);
    item = menu.actionGeometry(greyed);
    EXPECT_EQ(QColor(image.pixel(item.left() + 1, item.top() + 1)), Qc(CI()->m_crBorder));
    EXPECT_EQ(QColor(image.pixel(item.left() + 10, item.top() + 10)), Qc(CI()->m_crBackNormal));

    // The skin's hover picture replaces the highlight.
    QPixmap hover(8, 8);
    hover.fill(QColor(0, 200, 0));
    Engine()->m_pWatermarks.insert("CCoolMenu.Hover", hover);
    menu.setActiveAction(open);
    image = Grab(&menu);
    item = menu.actionGeometry(open);
    EXPECT_EQ(QColor(image.pixel(item.left() + 1, item.top() + 1)), QColor(0, 200, 0));
}

TEST_F(CoolMenuTest, WatermarkIsSharedWithTheEngine) {
    QPixmap picture(16, 16);
    picture.fill(QColor(200, 0, 200));
    Engine()->m_pWatermarks.insert("CCoolMenu", picture);
    Engine()->Finalise();
    ASSERT_FALSE(Menu()->Watermark().isNull());

    Engine()->Clear();  // the engine lets go of its pictures; the menu keeps its own reference
    QMenu menu;
    AddCommand(menu, "Open", 101);
    Prepared(menu);
    EXPECT_EQ(QColor(Grab(&menu).pixel(10, 10)), QColor(200, 0, 200));

    Engine()->Finalise();  // the next load hands over the engine's (now missing) watermark
    EXPECT_TRUE(Menu()->Watermark().isNull());
    EXPECT_EQ(QColor(Grab(&menu).pixel(10, 10)), Qc(CI()->m_crMargin));
}

TEST_F(CoolMenuTest, MenuAtTheEdgeJoinsItsButton) {
    QMenu menu;
    AddCommand(menu, "Open the file", 101);
    Prepared(menu);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint edge = screen.topLeft() + QPoint(100, 200);

    CCoolMenu::SetMenuEdge(edge.x(), edge.y(), 50);
    menu.popup(edge);
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.pos(), edge);  // not shifted
    QImage image = Grab(&menu);
    EXPECT_EQ(QColor(image.pixel(0, 0)), Qc(CI()->m_crDisabled));
    EXPECT_EQ(QColor(image.pixel(1, 0)), Qc(CI()->m_crBackNormal));  // no line under the button
    EXPECT_EQ(QColor(image.pixel(48, 0)), Qc(CI()->m_crBackNormal));
    EXPECT_EQ(QColor(image.pixel(49, 0)), Qc(CI()->m_crDisabled));
    menu.hide();

    const QPoint elsewhere = edge + QPoint(200, 0);
    menu.popup(elsewhere);
    EXPECT_EQ(menu.pos(), elsewhere + QPoint(1, 0));  // one pixel to the right
    image = Grab(&menu);
    EXPECT_EQ(QColor(image.pixel(10, 0)), Qc(CI()->m_crDisabled));
    menu.hide();
}

TEST_F(CoolMenuTest, MenusOutliveTheMenuObject) {
    QMenu menu;
    AddCommand(menu, "Open", 101);
    Prepared(menu);
    CCoolMenu::ReleaseInstance();
    EXPECT_EQ(menu.style(), QApplication::style());
    EXPECT_FALSE(Grab(&menu).isNull());
}

}  // namespace
