#pragma once
// The pictures of the broadcast composer, the received-broadcast pop-ups and the
// leave-message list.
#include <vector>

#include "WinShots.h"

std::vector<winshots::Shot> BroadcastShots();
