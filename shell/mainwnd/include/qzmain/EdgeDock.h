#pragma once
// Docking the main window at the top, left or right edge of the screen and sliding it out
// of sight: the steps as pure functions over the cursor, the screen, the window rectangle
// and the docking state, so that the window only applies what they decide.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace qzmain {

// A window rectangle with exclusive right and bottom edges.
struct DockRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    static DockRect From(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
    QRect ToQRect() const { return QRect(left, top, Width(), Height()); }
    bool operator==(const DockRect&) const = default;
};

struct DockState {
    enum Side { None = 0, Top = 1, Left = 3, Right = 4 };
    static constexpr int kInterval = 20;  // the snapping distance
    int side = None;
    bool stretched = false;
    int savedHeight = 500;
    int taskbarHeight = 30;
    int edgeX = 2, edgeY = 2;
    bool showInProgress = false;
    bool stepDone = false;
    int direction = 0;  // 1 hide, 0 show
    bool hideOnDeactivate = false;
    QRect restore;
};

// Snaps the proposed rectangle while the window is dragged (cursor in screen pixels; the
// screen W x H). Returns true when timer 1 (the hover check) is to be killed.
bool DockFixMoving(DockState& s, QPoint cursor, QSize screen, DockRect& rect);
// One hide step; false when nothing is to happen (not docked, invisible, auto-hide off or
// the file-information pop-up showing).
bool DockHideStep(DockState& s, QSize screen, DockRect& rect, bool visible, bool autoHide, bool popupShowing);
// One show step; false when not docked.
bool DockShowStep(DockState& s, QSize screen, DockRect& rect);
// The hover test: true when a show starts (timer 1 at 150 ms and timer 2 at 5 ms);
// otherwise the window rectangle becomes the restore rectangle.
bool DockHoverStartsShow(DockState& s, int layoutMode, QPoint hit, int screenWidth, const QRect& window,
                         bool popupShowing);
// Timer 1: true when the cursor has left the window inflated by the snapping distance;
// the state then turns to hiding (timer 1 to be killed, timer 2 started).
bool DockCursorLeft(DockState& s, QPoint cursor, const DockRect& window);

}  // namespace qzmain
