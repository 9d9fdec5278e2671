// The menu bar: titles, opening by character, keyboard and mouse moves between open menus,
// commands of the chosen items.
#include <QMouseEvent>
#include <QTest>

#include "CoolFixture.h"

namespace {

// Gives each test a fresh menu of three popups whose actions carry the command ids 101, 102, 201
// and 301, and a bar in a shown window that sends its commands to m_sink. Tests script the popups
// through a PopupDriver and then wait in RunMenus.
class CoolMenuBarTest : public CoolFixture {
protected:
    void SetUp() override {
        CoolFixture::SetUp();
        Menu()->InstallMenuHook();
        m_file = m_menu.addMenu("&File");
        SetCoolActionCommand(m_file->addAction("&Open"), 101);
        SetCoolActionCommand(m_file->addAction("&Close"), 102);
        m_edit = m_menu.addMenu("&Edit");
        SetCoolActionCommand(m_edit->addAction("&Copy"), 201);
        m_view = m_menu.addMenu("&View");
        SetCoolActionCommand(m_view->addAction("&Zoom"), 301);

        m_window.setGeometry(40, 40, 400, 200);
        m_bar = new CCoolMenuBarCtrl(&m_window);
        m_bar->setGeometry(0, 0, 300, 24);
        m_bar->SetOwner(&m_sink);
        m_bar->SetMenu(&m_menu);
        m_window.show();
        // A fatal failure in SetUp keeps the test body from running, so no test drives menus over
        // a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    // The result is in the bar's own coordinates; tests that address an open popup map it to the
    // screen first. GetIndex(n) is passed on unchecked, so n must be the index of an existing
    // title.
    QPoint TitleCentre(int n) const {
        QRect r;
        m_bar->GetItemRect(m_bar->GetIndex(n), r);
        return r.center();
    }
    // Runs the bar's menu loop until the script has run and no menu is open any more.
    bool RunMenus(PopupDriver& driver, int steps) {
        // Both conditions are needed: the count alone can be reached while the last popup is still
        // open, and OpenPopup() alone may be null before the first one appears.
        return RunUntil([&] { return driver.shown.size() >= steps && !m_bar->OpenPopup(); });
    }

    // Declared before m_window, so it is destroyed after the window and the child bar that shows
    // this menu.
    QMenu m_menu;
    QMenu* m_file = nullptr;
    QMenu* m_edit = nullptr;
    QMenu* m_view = nullptr;
    QWidget m_window;
    CCoolMenuBarCtrl* m_bar = nullptr;
    CommandSink m_sink;
};

TEST_F(CoolMenuBarTest, TitlesOfTheMenu) {
    ASSERT_EQ(m_bar->GetCount(), 3);
    // The "&" marker is dropped and the title gets one space on each side.
    EXPECT_EQ(m_bar->GetIndex(0)->m_strText, " File ");
    EXPECT_EQ(m_bar->GetIndex(1)->m_strText, " Edit ");
    // Ids count from one, so index 2 has id 3.
    EXPECT_EQ(m_bar->GetIndex(2)->m_nID, 3u);
    EXPECT_TRUE(m_bar->m_bMenuStyle);

    QMenu other;
    other.addMenu("Plain && &Simple");
    m_bar->SetMenu(&other);
    EXPECT_EQ(m_bar->GetIndex(0)->m_strText, " Plain & &Simple ");  // only the first "&" goes
    // A null menu empties the bar, and this happens while the local menu still exists.
    m_bar->SetMenu(nullptr);
    EXPECT_EQ(m_bar->GetCount(), 0);
}

TEST_F(CoolMenuBarTest, OpenMenuCharOpensTheTitle) {
    // Escape closes the popup from inside its own loop; without it RunMenus would wait for a popup
    // that stays open.
    PopupDriver driver([](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); });
    EXPECT_FALSE(m_bar->OpenMenuChar(u'x'));
    // The character is lower case while the title is "&Edit", so the match ignores case.
    EXPECT_TRUE(m_bar->OpenMenuChar(u'e'));
    ASSERT_TRUE(RunMenus(driver, 1));
    ASSERT_EQ(driver.shown.size(), 1);
    EXPECT_EQ(driver.shown[0], m_edit);
    EXPECT_EQ(m_bar->m_pPressed, nullptr);
    // These two are static and would outlive this bar, so they must be null again once the last
    // popup has closed.
    EXPECT_EQ(CCoolMenuBarCtrl::m_pMenuBar, nullptr);
    EXPECT_EQ(CCoolMenuBarCtrl::m_hMsgHook, nullptr);
}

TEST_F(CoolMenuBarTest, ArrowKeysMoveBetweenMenusAndWrap) {
    // One key for each popup: Right leads from File to Edit, to View and round to File, Left wraps
    // back to View, and Escape ends the loop there.
    const QList<int> keys = {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Escape};
    int step = 0;
    QList<CCoolBarItem*> pressed;
    PopupDriver driver([&](QMenu* menu) {
        pressed.append(m_bar->m_pPressed);
        // The bound keeps an unexpected extra popup from reading past the end of the key list.
        if (step < keys.size()) QTest::keyClick(menu, Qt::Key(keys[step++]));
    });
    m_bar->OpenMenuBar();
    ASSERT_TRUE(RunMenus(driver, int(keys.size())));
    const QList<QPointer<QMenu>> expected = {m_file, m_edit, m_view, m_file, m_view};
    EXPECT_EQ(driver.shown, expected);
    EXPECT_EQ(pressed[2], m_bar->GetIndex(2));
    EXPECT_EQ(m_bar->m_pPressed, nullptr);
    EXPECT_EQ(m_bar->m_pHover, nullptr);
    EXPECT_TRUE(m_sink.commands.isEmpty());
}

TEST_F(CoolMenuBarTest, ChosenItemIsPostedToTheOwner) {
    PopupDriver driver([](QMenu* menu) {
        // The first Down selects "Open", the second "Close", so Return chooses command 102.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    m_bar->OpenMenuBar();
    ASSERT_TRUE(RunMenus(driver, 1));
    // The command is posted, not sent, so it reaches the sink only when events are processed after
    // the menu has closed.
    QCoreApplication::processEvents();
    ASSERT_EQ(m_sink.commands.size(), 1);
    EXPECT_EQ(m_sink.commands[0].first, 102u);
    EXPECT_TRUE(Menu()->IsPrepared(m_file));  // drawn by the cool menu
}

TEST_F(CoolMenuBarTest, MouseOverAnotherTitleOpensItsMenu) {
    PopupDriver driver([&](QMenu* menu) {
        if (menu == m_file) {
            const QPoint global = m_bar->mapToGlobal(TitleCentre(1));
            QCursor::setPos(global);
            // An open popup grabs the mouse, so the move goes to the menu and not to the bar. Its
            // local position lies outside the menu, and the screen position is that of the "Edit"
            // title.
            QMouseEvent move(QEvent::MouseMove, menu->mapFromGlobal(global), global, Qt::NoButton, Qt::NoButton, {});
            QCoreApplication::sendEvent(menu, &move);
        } else {
            // The second popup must be closed by hand, or the wait for no open menu would not end.
            QTest::keyClick(menu, Qt::Key_Escape);
        }
    });
    m_bar->OpenMenuBar();
    ASSERT_TRUE(RunMenus(driver, 2));
    const QList<QPointer<QMenu>> expected = {m_file, m_edit};
    EXPECT_EQ(driver.shown, expected);
}

TEST_F(CoolMenuBarTest, ClickOnTheOpenTitleClosesItsMenu) {
    PopupDriver driver([&](QMenu* menu) {
        const QPoint global = m_bar->mapToGlobal(TitleCentre(0));
        QCursor::setPos(global);
        // As with a real grab, the press on the title arrives at the open popup, in that popup's
        // coordinates.
        QMouseEvent press(QEvent::MouseButtonPress, menu->mapFromGlobal(global), global, Qt::LeftButton,
                          Qt::LeftButton, {});
        QCoreApplication::sendEvent(menu, &press);
    });
    QTest::mouseMove(m_bar, TitleCentre(0));
    EXPECT_EQ(m_bar->m_pHover, m_bar->GetIndex(0));
    QTest::mousePress(m_bar, Qt::LeftButton, {}, TitleCentre(0));  // opens the menu
    ASSERT_TRUE(RunMenus(driver, 1));
    // The release belongs to the press that opened the menu and comes after it has closed; the
    // count below shows that it opens no second popup.
    QTest::mouseRelease(m_bar, Qt::LeftButton, {}, TitleCentre(0));
    EXPECT_EQ(driver.shown.size(), 1);
    EXPECT_EQ(m_bar->m_pHover, m_bar->GetIndex(0));  // the title stays hovered
    EXPECT_EQ(m_bar->m_pPressed, nullptr);
    EXPECT_TRUE(m_sink.commands.isEmpty());
}

TEST_F(CoolMenuBarTest, TitleWithoutPopupOpensNothing) {
    QMenu flat;
    // A plain action has no submenu, so its title has nothing to open.
    flat.addAction("&Help");
    m_bar->SetMenu(&flat);
    m_bar->m_pHover = m_bar->GetIndex(0);
    m_bar->ShowMenu();
    EXPECT_EQ(m_bar->m_pHover, nullptr);
    EXPECT_EQ(m_bar->m_pPressed, nullptr);
    EXPECT_EQ(m_bar->OpenPopup(), nullptr);
}

}  // namespace
