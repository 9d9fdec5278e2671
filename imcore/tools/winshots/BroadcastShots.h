#pragma once
// The pictures of the broadcast composer, the received-broadcast pop-ups, the
// leave-message list and the short-message windows.
#include <vector>

#include "WinShots.h"

std::vector<winshots::Shot> BroadcastShots();
