// The tag-cloud movie's request reader: any bytes as a request and as a bare cloud. A cloud
// read must lay out and paint without fault, keep its bounds, and a click anywhere names
// one of its tags or none.
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

#include "../FuzzApp.h"
#include "skin/TagCube.h"

namespace {

void Check(std::optional<CTagCube::Cloud> cloud) {
    if (!cloud) return;
    if (cloud->nodes.size() > CTagCube::kMaxNodes) __builtin_trap();
    CTagCube::Layout(*cloud, QSizeF(160, 120));
    QImage img(160, 120, QImage::Format_ARGB32);
    QPainter p(&img);
    CTagCube::Paint(p, *cloud, img.rect(), Qt::white);
    for (const CTagCube::Node& n : cloud->nodes) {
        if (n.heat < 1 || n.heat > 10 || n.association < 1 || n.association > 10) __builtin_trap();
        const std::optional<int> hit = CTagCube::HitTest(*cloud, n.box.center());
        if (!hit) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzapp::App();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    Check(CTagCube::ParseRequest(text));
    Check(CTagCube::ParseSourceTag(text));
    return 0;
}
