#pragma once
// The windows that satellites_winshots renders: each deliverable's shot file registers
// its windows with a static ShotRegistrar.
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

struct SatelliteShot {
    const char* deliverable;  // the folder under build/winshots/
    const char* name;         // the file name without ".png"
    std::function<std::unique_ptr<QWidget>()> make;
};

std::vector<SatelliteShot>& SatelliteShots();

struct ShotRegistrar {
    explicit ShotRegistrar(std::vector<SatelliteShot> shots) {
        for (auto& s : shots) SatelliteShots().push_back(std::move(s));
    }
};
