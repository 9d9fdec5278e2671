#pragma once
// The other programs' top-level windows on an X display (the window manager's client list).
#include <QPoint>

#include <vector>

namespace qzui::detail {

// The top-left corners, in root coordinates, of the managed windows that are not in `ours`;
// empty off an X display.
std::vector<QPoint> OtherProgramsWindowCorners(const std::vector<unsigned long>& ours);

}  // namespace qzui::detail
