// Card placement beside a window.
#include <gtest/gtest.h>

#include "CardPlace.h"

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
