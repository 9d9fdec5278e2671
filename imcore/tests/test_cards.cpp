// Card placement beside a window, and the user card's holder.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "CardPlace.h"
#include "TalkhubTestSupport.h"
#include "UserCard.h"

using talkhub::PlaceBesideWindow;

TEST(Cards, PlaceBesideWindow) {
    const QRect screen(0, 0, 1280, 1024);
    const QRect bottomBar(0, 0, 1280, 984);   // 40 pixels free below
    const QRect sideBar(60, 0, 1220, 1024);   // a bar on the left is no bottom bar
    struct Case {
        int x, y, height, width;
        QRect available;
        QPoint want;
    } cases[] = {
        {500, 100, 300, 240, bottomBar, {500, 100}},
        {1021, 100, 300, 240, bottomBar, {521, 100}},   // right-edge flip
        {1020, 100, 300, 240, bottomBar, {1020, 100}},
        {500, 700, 300, 240, bottomBar, {500, 684}},    // clamped above the task bar
        {500, 683, 300, 240, bottomBar, {500, 683}},
        {500, 700, 300, 240, sideBar, {500, 700}},
        {500, 724, 300, 240, sideBar, {500, 724}},
        {500, 724, 300, 240, screen, {500, 724}},
        {500, 725, 300, 240, screen, {500, 724}},
        {0, 100, 160, 240, bottomBar, {500, 100}},      // x <= 0 goes right of the window
        {-100, 100, 160, 240, bottomBar, {400, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceBesideWindow(c.x, c.y, c.height, c.width, screen, c.available), c.want)
            << c.x << "," << c.y;
}

// The user card beside its parent: on its right, or on its left near the screen's edge.
TEST(Cards, UserCardBesideItsParent) {
    thtest::App();
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect avail = screen->availableGeometry();
    int made = 0;
    bool community = false;
    talkhub::UserCardHost cards(
        [&made](const tagUserInfo&, QWidget* parent) {
            ++made;
            return new QWidget(parent);
        },
        [&community] { return community; });
    tagUserInfo a;
    a.userid = 5;
    cards.ShowUserCard(nullptr, 10, a);
    EXPECT_EQ(made, 0) << "no parent, no card";

    QWidget parent;
    parent.setGeometry(avail.left() + 10, avail.top() + 10, 200, 300);
    parent.show();
    cards.ShowUserCard(&parent, avail.top() + 20, a);
    ASSERT_NE(cards.Card(), nullptr);
    const QRect outer(parent.mapToGlobal(QPoint(0, 0)), parent.size());
    EXPECT_EQ(cards.Card()->geometry(), QRect(outer.right() + 1, avail.top() + 20, 260, 180));

    // Near the right edge the card opens on the parent's left; community features make it tall.
    cards.Close();
    community = true;
    parent.move(avail.right() - 250, avail.top() + 10);
    const QRect moved(parent.mapToGlobal(QPoint(0, 0)), parent.size());
    cards.ShowUserCard(&parent, avail.top() + 20, a);
    ASSERT_NE(cards.Card(), nullptr);
    EXPECT_EQ(cards.Card()->geometry().x(), moved.right() + 1 - 200 - 260);
    EXPECT_EQ(cards.Card()->height(), 300);
    EXPECT_EQ(made, 2);
}
