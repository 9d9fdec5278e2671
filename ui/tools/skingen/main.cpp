// qz_skingen <resources folder>: writes the default skins' pictures below the folder.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <cstdio>

#include "SkinPainter.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qz_skingen <resources folder>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    int written = 0;
    for (const skingen::Picture& picture : skingen::DrawAll()) {
        const QString path = root + u'/' + picture.path;
        if (!QDir().mkpath(QFileInfo(path).path())) {
            std::fprintf(stderr, "cannot make the folder of %s\n", qPrintable(path));
            return 1;
        }
        if (path.endsWith(QStringLiteral(".ico"))) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(skingen::EncodeIcon(picture.image)) < 0) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            ++written;
            continue;
        }
        QImageWriter writer(path);
        if (path.endsWith(QStringLiteral(".jpg"))) writer.setQuality(90);
        if (!writer.write(picture.image)) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
            return 1;
        }
        ++written;
    }
    std::vector<skingen::Animation> animations = skingen::DrawFaces();
    for (skingen::Animation& animation : skingen::DrawChatAnimations()) animations.push_back(std::move(animation));
    for (skingen::Animation& animation : skingen::DrawOrgAnimations()) animations.push_back(std::move(animation));
    for (const skingen::Animation& animation : animations) {
        const QString path = root + u'/' + animation.path;
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(skingen::EncodeGif(animation)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        ++written;
    }
    std::printf("%d pictures written below %s\n", written, qPrintable(root));
    return 0;
}
