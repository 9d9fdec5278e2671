// satellites_winshots <output folder> [program folder]: renders the windows of the
// satellite programs on the offscreen platform, one PNG each.
#include "Shots.h"

#ifndef QZ_WINSHOTS_DEFAULT_ROOT
#define QZ_WINSHOTS_DEFAULT_ROOT ""
#endif

std::vector<winshots::Shot>& SatelliteShots() {
    static std::vector<winshots::Shot> shots;
    return shots;
}

int main(int argc, char** argv) {
    return winshots::Run(argc, argv, QStringLiteral(QZ_WINSHOTS_DEFAULT_ROOT), [] { return SatelliteShots(); });
}
