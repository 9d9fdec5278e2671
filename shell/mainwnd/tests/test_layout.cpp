// The main window's geometry and tables as plain functions.
#include <gtest/gtest.h>

#include "qzmain/MainLayout.h"
#include "qzmain/MainTray.h"

using namespace qzmain;

// One row per mode. The corners of a QRect built from two points are both included, so mode 2
// leaves 2 pixels free at the left and right, 23 at the top and 25 at the bottom of the 800 by 600
// client. In mode 4 the panel takes x 0 to 274 and the editor starts at 275, with no gap.
TEST(MainLayout, ModesPlaceEditorAndPanel) {
    const QRect client(0, 0, 800, 600), screen(0, 0, 1920, 1080);
    struct Case {
        int mode;
        QRect editor, panel;
        std::array<bool, 4> selected;
    } cases[] = {
        {0, QRect(), client, {false, false, false, false}},
        {1, QRect(), client, {false, false, false, true}},
        {2, QRect(QPoint(2, 23), QPoint(797, 574)), QRect(), {false, false, false, true}},
        {3, QRect(QPoint(0, 23), QPoint(797, 574)), QRect(), {false, true, false, true}},
        {4, QRect(QPoint(275, 23), QPoint(797, 574)), QRect(QPoint(0, 0), QPoint(274, 599)), {true, true, true, false}},
        {5, screen, QRect(), {false, false, false, false}},
    };
    for (const Case& c : cases) {
        LayoutAreas a = ComputeLayout(c.mode, client, screen);
        EXPECT_EQ(a.editor, c.editor) << c.mode;
        EXPECT_EQ(a.panel, c.panel) << c.mode;
        // Mode 5 covers the screen and leaves the button selection alone, as changesSelection
        // says, so its selected array is not compared.
        if (c.mode != 5) EXPECT_EQ(a.selected, c.selected) << c.mode;
        EXPECT_EQ(a.changesSelection, c.mode != 5);
    }
    // The tab strip: 30 wide at x 1, from 2 below the page buttons to 48 above the bottom.
    EXPECT_EQ(TabStripRect(client, client, true, 120), QRect(1, 122, 30, 600 - 48 - 122));
    // With false the strip takes the full height: neither the 2 pixels above nor the 48 below
    // apply.
    EXPECT_EQ(TabStripRect(client, client, false, 0), QRect(1, 0, 30, 600));
    // The application bar's row is left free above the bottom band.
    EXPECT_EQ(TabStripRect(client, client, true, 120, 22), QRect(1, 122, 30, 600 - 48 - 22 - 122));
}

// The flag says whether there are applications. Without them button 5 goes and its place is closed
// up, but only when all ten rectangles are given.
TEST(MainLayout, BottomBarWithoutApplications) {
    std::vector<QRect> ten;
    // 22 wide and 24 apart, so button 5 sits at x 96, button 6 at x 120 and button 9 at x 192.
    for (int i = 0; i < 10; ++i) ten.push_back(QRect(i * 24, 500, 22, 22));
    auto all = PlaceBottomButtons(ten, true);
    for (size_t i = 0; i < 10; ++i) EXPECT_TRUE(all[i].placed && !all[i].hidden && all[i].rect == ten[i]);

    std::vector<QRect> nine(ten.begin(), ten.begin() + 9);
    auto n = PlaceBottomButtons(nine, false);
    for (size_t i = 0; i < 9; ++i) {
        // With only nine rectangles, buttons 6 and 9 get no place and nothing is hidden.
        EXPECT_EQ(n[i].placed, i != 5 && i != 8) << i;  // buttons 6 and 9
        EXPECT_FALSE(n[i].hidden) << i;
    }
    auto t = PlaceBottomButtons(ten, false);
    EXPECT_TRUE(t[4].hidden);                 // button 5
    // Button 9 goes from x 192 to 120 and button 6 from 120 to 96. Both are compared with the
    // rectangles passed in, so neither move builds on the other.
    EXPECT_EQ(t[8].rect, ten[5]);             // 9 takes 6's place
    EXPECT_EQ(t[5].rect, ten[4]);             // 6 takes 5's place
    EXPECT_TRUE(t[5].placed && t[8].placed);
}

// The second argument is the edge the window was docked to: 4 brings it back from the right, 1
// puts it at the top, 3 at the left, and 0 leaves the position to the rectangle.
TEST(MainLayout, RestoreAndPlacement) {
    const QRect screen(0, 0, 1920, 1080);
    bool used = false;
    // Docked right, 300 wide at 1,900: back at 1,600-1,900.
    QRect r = RestorePlacement(QRect(1900, 100, 300, 600), 4, 0, screen, true, &used);
    EXPECT_TRUE(used);
    // 300 less than the stored left of 1,900, so the whole width is visible on the 1,920 wide
    // screen.
    EXPECT_EQ(r.left(), 1600);
    EXPECT_EQ(r.left() + r.width(), 1900);
    EXPECT_EQ(RestorePlacement(QRect(200, 300, 275, 500), 1, 0, screen, true, &used).top(), 0);
    EXPECT_EQ(RestorePlacement(QRect(200, 300, 275, 500), 3, 0, screen, true, &used).left(), 0);
    // The fourth argument's minimum wins over the stored height: 100 becomes 400.
    EXPECT_EQ(RestorePlacement(QRect(200, 300, 275, 100), 0, 400, screen, true, &used).height(), 400);
    // No usable rectangle: the default place.
    r = RestorePlacement(QRect(), 4, 0, screen, true, &used);
    EXPECT_FALSE(used);
    // 300 pixels in from the right edge, 1920 - 300 = 1620, and nine tenths of the height, 1080 to
    // 972.
    EXPECT_EQ(r, QRect(1620, 20, 275, 972));
    // The call is evaluated before used is read, so used belongs to this call. The line fails only
    // for a null rectangle that is reported as used.
    EXPECT_FALSE(RestorePlacement(QRect(5000, 0, 275, 500), 0, 0, screen, false, &used).isNull() && used);
    // A 40-pixel rectangle is not kept when hiding.
    EXPECT_FALSE(KeepsRestoreRect(QRect(0, 0, 275, 40)));
    // Both rectangles are 275 wide, so it is the height that decides.
    EXPECT_TRUE(KeepsRestoreRect(QRect(0, 0, 275, 51)));

    bool minimum = false;
    // At 699 high the given rectangle is dropped for the default place: 1024 - 300 = 724, and nine
    // tenths of 699 is 629.1, cut to 629. One pixel more and the rectangle is kept, with minimum
    // reset to false.
    EXPECT_EQ(InitialPlacement(QRect(0, 0, 1024, 699), QRect(10, 10, 275, 600), 275, &minimum),
              QRect(724, 20, 275, 629));
    EXPECT_TRUE(minimum);
    EXPECT_EQ(InitialPlacement(QRect(0, 0, 1024, 700), QRect(10, 10, 275, 600), 275, &minimum), QRect(10, 10, 275, 600));
    EXPECT_FALSE(minimum);
}

TEST(MainLayout, FaceSignatureAndPrograms) {
    // The picture goes into a 64 by 64 box at (5, 26), keeps its proportions and is centred. 128
    // by 64 is halved to 64 by 32 and moves down by (64 - 32) / 2 = 16, to y 42; 32 by 64 moves
    // right by 16, to x 21.
    EXPECT_EQ(FitFace(QSize(128, 64)), QRect(5, 42, 64, 32));  // y 42-74
    EXPECT_EQ(FitFace(QSize(32, 64)), QRect(21, 26, 32, 64));
    EXPECT_EQ(FitFace(QSize(64, 64)), QRect(5, 26, 64, 64));

    // Ten pixels per character make the limit of 100 equal to ten characters.
    const auto width = [](const QString& t) { return int(t.size()) * 10; };
    EXPECT_EQ(FitLabelText(QStringLiteral("short"), 100, width), QStringLiteral("short"));
    // The dots count towards the width: 8 letters and 2 dots are exactly 100.
    EXPECT_EQ(FitLabelText(QString(20, u'x'), 100, width), QString(8, u'x') + QStringLiteral(".."));
    // Carriage return and line feed each become a space, so a Windows line end leaves two.
    EXPECT_EQ(FitLabelText(QStringLiteral("a\r\nb"), 100, width), QStringLiteral("a  b"));
    // A doubled ampersand is shown as one, a single one stays, and the line feed turns into a
    // space.
    EXPECT_EQ(SignatureForDisplay(QStringLiteral("R&&D & co\nnew")), QStringLiteral("R&D & co new"));

    // Only one file exists for these checks, so every other path takes the route for a missing
    // picture.
    const auto exists = [](const QString& p) { return p == QStringLiteral("/f/me.png"); };
    EXPECT_EQ(FaceFile(0, QString(), QStringLiteral("/app"), exists), QStringLiteral("/app/Res/IM/boy_dt.bmp"));
    EXPECT_EQ(FaceFile(1, QStringLiteral("/f/gone.png"), QStringLiteral("/app"), exists), QStringLiteral("/app/Res/IM/girl_dt.bmp"));
    EXPECT_EQ(FaceFile(0, QStringLiteral("/f/me.png"), QStringLiteral("/app"), exists), QStringLiteral("/f/me.png"));
    // Kinds 0 and 1 fall back to a built-in picture; kind 2 returns its path even though the file
    // is missing.
    EXPECT_EQ(FaceFile(2, QStringLiteral("/f/gone.png"), QStringLiteral("/app"), exists), QStringLiteral("/f/gone.png"));

    QString program;
    // The extension is compared without regard to case, and the program's name is returned through
    // the optional second argument.
    EXPECT_EQ(OfficeProgramKey(QStringLiteral("/d/Report.DOCX"), &program), QStringLiteral("qz.noword"));
    EXPECT_EQ(program, QStringLiteral("Word"));
    EXPECT_EQ(OfficeProgramKey(QStringLiteral("a.xlsx")), QStringLiteral("qz.noexcel"));
    EXPECT_EQ(OfficeProgramKey(QStringLiteral("a.pptx")), QStringLiteral("qz.nopowerpoint"));
    EXPECT_EQ(OfficeProgramKey(QStringLiteral("a.vsd")), QStringLiteral("qz.novisio"));
    EXPECT_EQ(OfficeProgramKey(QStringLiteral("a.mpp")), QStringLiteral("qz.noproject"));
    EXPECT_EQ(OfficeProgramKey(QStringLiteral("notes.txt")), QString());
    // The dot belongs to the folder, so the file has no extension and no program.
    EXPECT_EQ(OfficeProgramKey(QStringLiteral("doc.folder/readme")), QString());
}

// Goes from page 0 to 1, to 2 and back, and checks that the changes in width cancel out instead of
// adding up.
TEST(MainLayout, PageButtonsAndLayoutButtons) {
    const std::array<QRect, 3> rest = {QRect(6, 96, 92, 26), QRect(98, 96, 80, 26), QRect(178, 96, 80, 26)};
    std::array<QRect, 3> b = rest;
    SetPageButtonWidths(b, 0, 1);
    // QRect::right() is the last pixel inside: button 0 ends at 97 and button 1 starts at 98.
    // Narrowed by 12 they are at 85 and 86, still touching.
    EXPECT_EQ(b[0].right(), rest[0].right() - 12);
    EXPECT_EQ(b[1].left(), rest[1].left() - 12);
    SetPageButtonWidths(b, 1, 2);
    SetPageButtonWidths(b, 2, 0);
    // Back on page 0 after a round trip: button 0 is as it was and the others line up.
    EXPECT_EQ(b[0], rest[0]);
    EXPECT_EQ(b[1].left(), b[0].right() + 1);

    EXPECT_EQ(LayoutButtonsShown(0), (std::array<bool, 4>{false, false, false, false}));
    // For modes 0, 3 and 4 these are the same four values as the selection in the layout table, so
    // a change to one has to be matched in the other.
    EXPECT_EQ(LayoutButtonsShown(3), (std::array<bool, 4>{false, true, false, true}));
    EXPECT_EQ(LayoutButtonsShown(4), (std::array<bool, 4>{true, true, true, false}));
}

// Signed out, the window exits whatever isExit holds. Signed in, 1 exits and 2 minimises, while 0
// and an unknown value such as 7 both lead to the question.
TEST(MainLayout, CloseActions) {
    struct Case {
        bool signedIn;
        int isExit;
        CloseAction action;
    } cases[] = {{false, 0, CloseAction::Exit},  {false, 2, CloseAction::Exit},     {true, 1, CloseAction::Exit},
                 {true, 2, CloseAction::Minimise}, {true, 0, CloseAction::Ask}, {true, 7, CloseAction::Ask}};
    for (const Case& c : cases) EXPECT_EQ(CloseButtonAction(c.signedIn, c.isExit), c.action) << c.isExit;
}

TEST(MainTray, MenusAndTables) {
    // An item without a key is written as a dash, so the place of each separator is compared along
    // with the items.
    auto keys = [](const std::vector<MenuItem>& m) {
        QStringList l;
        for (auto& i : m) l << (i.key.isEmpty() ? QStringLiteral("-") : i.key);
        return l.join(u',');
    };
    EXPECT_EQ(keys(TrayMenu(false, true, false, false, false)), QStringLiteral("qz.menu.change user,qz.menu.exit"));
    EXPECT_EQ(keys(TrayMenu(false, true, false, true, false)),
              QStringLiteral("qz.menu.change user,qz.hidemainwnd,qz.menu.exit"));
    auto in = TrayMenu(true, false, true, false, false);
    EXPECT_EQ(keys(in), QStringLiteral("qz.menu.user settings,qz.menu.system settings,qz.menu.ui settings,-,"
                                       "qz.menu.online,qz.menu.leave,qz.menu.busy,qz.menu.offline,-,"
                                       "qz.menu.change user,qz.hidemainwnd,qz.menu.exit"));
    EXPECT_EQ(TrayMenu(true, true, false, false, false).size(), in.size() + 1);

    // The blank first entry yields no menu item, so six entries make five items with images 0 to
    // 4.
    std::vector<PresenceEntry> entries = {{}, {"On"}, {"Away"}, {"Busy"}, {"Hide"}, {"Off"}};
    auto full = StatusMenu(entries, true, QStringLiteral("Hide"));
    ASSERT_EQ(full.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(full[size_t(i)].image, i);
    EXPECT_EQ(full[4].command, 10098);
    auto part = StatusMenu(entries, false, QStringLiteral("Hide"));
    ASSERT_EQ(part.size(), 4u);
    // Leaving out the hidden state moves Off up from place 4 to 3. Image and command still belong
    // to the entry, not to its place in the menu.
    EXPECT_EQ(part[3].key, QStringLiteral("Off"));
    EXPECT_EQ(part[3].image, 4);  // keeps its own image
    EXPECT_EQ(part[3].command, 10098);

    EXPECT_EQ(PresenceTimer(0)->icon, 149);
    EXPECT_EQ(PresenceTimer(4)->timer, 104);
    EXPECT_EQ(KindTimer(2)->timer, 111);
    EXPECT_EQ(KindTimer(2)->icon, 257);
    // Past the end of either table the result is null, so callers must check before they use it.
    EXPECT_EQ(PresenceTimer(5), nullptr);
    EXPECT_EQ(KindTimer(7), nullptr);
}
