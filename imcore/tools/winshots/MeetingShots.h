#pragma once
// The drop list with a cell tip (offscreen) and the telephone-meeting window on a local
// page (the browser draws only on a real, virtual, display).
#include <vector>

#include "WinShots.h"

std::vector<winshots::Shot> DropListShots();
std::vector<winshots::Shot> MeetingShots();
