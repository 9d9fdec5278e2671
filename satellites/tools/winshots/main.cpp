// satellites_winshots <output folder>: renders every registered window of the satellite
// programs on the offscreen platform into <output folder>/<deliverable>/<name>.png.
#include <QApplication>
#include <QDir>
#include <QImage>

#include <cstdio>

#include "Shots.h"

std::vector<SatelliteShot>& SatelliteShots() {
    static std::vector<SatelliteShot> shots;
    return shots;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[1]);
    int failed = 0;
    for (const SatelliteShot& shot : SatelliteShots()) {
        std::unique_ptr<QWidget> w = shot.make();
        w->show();
        QApplication::processEvents();
        const QString dir = root + QLatin1Char('/') + QString::fromUtf8(shot.deliverable);
        QDir().mkpath(dir);
        const QString file = dir + QLatin1Char('/') + QString::fromUtf8(shot.name) + QStringLiteral(".png");
        if (!w->grab().toImage().save(file)) {
            std::fprintf(stderr, "could not write %s\n", file.toLocal8Bit().constData());
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
