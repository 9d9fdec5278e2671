#pragma once
// The panels of owner-drawn buttons and link labels for qz_winshots.
#include <vector>

#include "WinShots.h"

namespace winshots {
std::vector<Shot> ButtonShots();
}
