#pragma once
// The search edits and the picture statics for qz_winshots.
#include <vector>

#include "WinShots.h"

namespace winshots {
std::vector<Shot> ControlShots();
}
