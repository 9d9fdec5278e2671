/*
 * Computes where a window docked to the top, left or right screen edge stands and how it slides
 * out of view and back. DockFixMoving() picks the side while the window is moved;
 * DockHoverStartsShow() and DockCursorLeft() set the direction and clear stepDone; DockShowStep()
 * and DockHideStep() shift the rectangle and set stepDone at the limit. They share the caller's
 * DockState, and a step does nothing while the side is None.
 */
#include "qzmain/EdgeDock.h"

namespace qzmain {

namespace {

// Left and right keep the working height.
void KeepWorkingHeight(const DockState& s, int bottom, DockRect& r) {
    if (s.side == DockState::Top) return;
    r.top = -s.edgeY;
    r.bottom = bottom;
}

}  // namespace

// The top edge is tested first, so a cursor in an upper corner docks to the top and keeps the
// height. Returns true only when leaving the edges cancels a show in progress.
bool DockFixMoving(DockState& s, QPoint cursor, QSize screen, DockRect& rect) {
    const int w = rect.Width();
    const int h = screen.height() - s.taskbarHeight;
    if (cursor.y() <= DockState::kInterval) {
        const int height = rect.Height();
        rect.top = -s.edgeY;
        rect.bottom = rect.top + height;
        s.side = DockState::Top;
        return false;
    }
    if (cursor.x() < DockState::kInterval || cursor.x() >= screen.width() - DockState::kInterval) {
        // Saved only on the first move into the edge; later moves there would otherwise store the
        // stretched height, and the old one could not be restored.
        if (!s.stretched) s.savedHeight = rect.Height();
        const bool left = cursor.x() < DockState::kInterval;
        rect = left ? DockRect{0, -s.edgeY, w, h} : DockRect{screen.width() - w, -s.edgeY, screen.width(), h};
        s.stretched = true;
        s.side = left ? DockState::Left : DockState::Right;
        return false;
    }
    if (s.stretched) {
        rect.bottom = rect.top + s.savedHeight;
        s.stretched = false;
    }
    bool kill = false;
    if (s.showInProgress) {
        s.showInProgress = false;
        kill = true;
    }
    s.side = DockState::None;
    return kill;
}

// Returns true when the rectangle was changed. A step is a full width or height, so a docked
// window reaches its limit at once and leaves a strip of edgeX visible.
bool DockHideStep(DockState& s, QSize screen, DockRect& r, bool visible, bool autoHide, bool popupShowing) {
    if (popupShowing || s.side == DockState::None || !visible || !autoHide) return false;
    const int w = r.Width(), h = r.Height();
    const int bottom = screen.height() - s.taskbarHeight;
    switch (s.side) {
    case DockState::Top:
        r.top -= h;
        r.bottom -= h;
        if (r.bottom < s.edgeX) {
            r.bottom = s.edgeX;
            r.top = r.bottom - h;
            s.stepDone = true;
        }
        break;
    case DockState::Left:
        r.left -= w;
        r.right -= w;
        if (r.right < s.edgeX) {
            r.right = s.edgeX;
            r.left = r.right - w;
            s.stepDone = true;
        }
        break;
    case DockState::Right:
        r.left += w;
        r.right += w;
        // With a 1920 screen, width 300 and edgeX 4, left goes from 1620 to 1920, past 1916, and
        // is set back to 1916.
        if (r.left > screen.width() - s.edgeX) {
            r.left = screen.width() - s.edgeX;
            r.right = r.left + w;
            s.stepDone = true;
        }
        break;
    default:
        return false;
    }
    KeepWorkingHeight(s, bottom, r);
    return true;
}

// Reverses DockHideStep(): the same full-size shift, cut back to the docked position on overshoot.
// On the right, with the same numbers, left goes from 1916 to 1616 and is set to 1620.
bool DockShowStep(DockState& s, QSize screen, DockRect& r) {
    const int w = r.Width(), h = r.Height();
    const int bottom = screen.height() - s.taskbarHeight;
    switch (s.side) {
    case DockState::Top:
        r.top += h;
        r.bottom += h;
        if (r.top > -s.edgeY) {
            r.top = -s.edgeY;
            r.bottom = r.top + h;
            s.stepDone = true;
        }
        break;
    case DockState::Left:
        r.left += w;
        r.right += w;
        if (r.right > w) {
            r.right = w;
            r.left = 0;
            s.stepDone = true;
        }
        break;
    case DockState::Right:
        r.left -= w;
        r.right -= w;
        if (r.left < screen.width() - w) {
            r.left = screen.width() - w;
            r.right = screen.width();
            s.stepDone = true;
        }
        break;
    default:
        return false;
    }
    KeepWorkingHeight(s, bottom, r);
    return true;
}

// Starts a show only in layout mode 0, with a side set and no show running. In the other cases,
// unless a popup is showing, the window's place is kept in restore.
bool DockHoverStartsShow(DockState& s, int layoutMode, QPoint hit, int screenWidth, const QRect& window,
                         bool popupShowing) {
    if (popupShowing) return false;
    if (layoutMode == 0 && s.side != DockState::None && !s.showInProgress && hit.x() < screenWidth + DockState::kInterval) {
        s.showInProgress = true;
        s.stepDone = false;
        s.direction = 0;
        return true;
    }
    s.restore = window;
    return false;
}

// The rectangle is widened by kInterval on each side, so a cursor just outside does not yet start
// the hiding.
bool DockCursorLeft(DockState& s, QPoint cursor, const DockRect& r) {
    const int i = DockState::kInterval;
    const bool inside = cursor.x() >= r.left - i && cursor.x() < r.right + i && cursor.y() >= r.top - i &&
                        cursor.y() < r.bottom + i;
    if (inside) return false;
    s.showInProgress = false;
    s.stepDone = false;
    s.direction = 1;
    return true;
}

}  // namespace qzmain
