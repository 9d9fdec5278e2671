#pragma once
// The message history window's pictures: the list page and a partner's page.
#include <vector>

#include "WinShots.h"

std::vector<winshots::Shot> HistoryShots();
