#pragma once
// Where a card pops up beside a window, and which card is up.
#include <QPoint>
#include <QRect>

#include <cstdint>

namespace talkhub {

constexpr int kCardWidth = 260;

// The card's top-left for a wanted position (x, y) beside a window of that width, on a
// screen whose available area leaves a bottom task bar free below it: a card that would
// leave the screen on the right goes to the left of the window, one that would reach the
// task bar is moved up to end at it, and x <= 0 moves it right of the window.
QPoint PlaceBesideWindow(int x, int y, int height, int windowWidth, const QRect& screen, const QRect& available);

// The one card of a kind: Show for an id answers what to do.
class CardSlot {
public:
    enum Step { SHOW, CLOSE, KEEP };
    // SHOW when no card is up (it is up for id afterwards); CLOSE when it is up for another
    // id (closed afterwards); KEEP when it is up for this id.
    Step Show(uint32_t id);
    void Closed() { m_up = false; }
    bool Up() const { return m_up; }
    uint32_t Id() const { return m_id; }

private:
    bool m_up = false;
    uint32_t m_id = 0;
};

}  // namespace talkhub
