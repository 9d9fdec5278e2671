#pragma once
// The pictures of the work-group, recent and common-contact pages, their dialogs and menus.
#include <vector>

#include "WinShots.h"

std::vector<winshots::Shot> ContactShots();
