#pragma once
// Draws every picture of the default skins: flat shapes only (no text), so the output is the
// same on every machine.
#include <QImage>
#include <QString>

#include <vector>

namespace skingen {

struct Picture {
    QString path;  // relative to the resources folder, '/' separated
    QImage image;
};

std::vector<Picture> DrawAll();
// The icons of the trees of people, part of DrawAll.
std::vector<Picture> DrawTreeIcons();
// A 32-bit icon file of one picture, byte for byte the same for the same picture.
QByteArray EncodeIcon(const QImage& image);

}  // namespace skingen
