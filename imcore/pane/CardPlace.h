#pragma once
// Where a card pops up beside a window.
#include <QPoint>
#include <QRect>


namespace talkhub {

constexpr int kCardWidth = 260;

// The card's top-left for a wanted position (x, y) beside a window of that width, on a
// screen whose available area leaves a bottom task bar free below it: a card that would
// leave the screen on the right goes to the left of the window, one that would reach the
// task bar is moved up to end at it, and x <= 0 moves it right of the window.
QPoint PlaceBesideWindow(int x, int y, int height, int windowWidth, const QRect& screen, const QRect& available);

}  // namespace talkhub
