#pragma once
// The message history window's pictures: the list page and a partner's page.
#include <vector>

#include "WinShots.h"

std::vector<winshots::Shot> HistoryShots();
// The organisation windows: the user card and the change-password dialog.
std::vector<winshots::Shot> OrgShots();
