#pragma once
// The small skinned controls and the search result list for skin_winshots.
#include <vector>

#include "WinShots.h"

namespace winshots {
std::vector<Shot> SmallControlShots();
}
