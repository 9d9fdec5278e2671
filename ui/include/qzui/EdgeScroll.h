#pragma once
// The auto-scroll of a drag near a tree's top or bottom edge, on ticks of 40 ms: within `band`
// pixels of an edge (or beyond it) one line every `step` ticks, one tick fewer for each 20
// pixels nearer and beyond, down to every tick. Coordinates on one axis of the viewport.

namespace qzui {

struct EdgeScroll {
    int direction = 0;  // -1 up, 1 down, 0 outside both bands
    int step = 0;
};

inline EdgeScroll EdgeScrollAt(int y, int top, int bottom, int band) {
    auto stepOf = [](int speed) { return speed < 6 ? 6 - speed : 1; };
    if (y < top + band) return {-1, stepOf((top + band - y) / 20)};
    if (y > bottom - band) return {1, stepOf((y - (bottom - band)) / 20)};
    return {};
}

}  // namespace qzui
