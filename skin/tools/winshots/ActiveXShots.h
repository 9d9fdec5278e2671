#pragma once
// The framer control (over the test fake when it is built) and the tag-cloud movie for
// skin_winshots.
#include <vector>

#include "WinShots.h"

namespace winshots {
std::vector<Shot> ActiveXShots();
}
