/*
 * Adjusts x first, then y, using only the sizes passed in.
 */
#include "CardPlace.h"

namespace talkhub {

QPoint PlaceBesideWindow(int x, int y, int height, int windowWidth, const QRect& screen, const QRect& available) {
    const int w = screen.width(), h = screen.height();
    // Stays 0 when the bar is at the top or a side.
    int bar = 0;
    if (available.left() == screen.left() && available.right() == screen.right() &&
        available.bottom() < screen.bottom())
        bar = screen.bottom() - available.bottom();
    if (x <= 0) x = x + windowWidth + kCardWidth;
    if (x + kCardWidth > w) x = x - windowWidth - kCardWidth;
    // With h 1080, bar 40 and height 300, y 800 becomes 740.
    if (y + height >= h - bar) y = h - bar - height;
    return QPoint(x, y);
}

}  // namespace talkhub
