#pragma once
// The windows that satellites_winshots renders: each deliverable's shot file registers
// its windows with a static ShotRegistrar, named "<deliverable>_<window>".
#include <vector>

#include "WinShots.h"

std::vector<winshots::Shot>& SatelliteShots();

struct ShotRegistrar {
    explicit ShotRegistrar(std::vector<winshots::Shot> shots) {
        for (auto& s : shots) SatelliteShots().push_back(std::move(s));
    }
};
