#pragma once
// The HTML views for qz_winshots: a page in the browser control.
#include <vector>

#include "WinShots.h"

namespace winshots {
std::vector<Shot> HtmlShots();
}
