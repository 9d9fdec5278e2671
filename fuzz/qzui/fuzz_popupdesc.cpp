// libFuzzer target for what a community page's marked element says of the window it opens:
// its "rel" (address '#' width '-' height) and the rectangle placed beside the view.
#include <cstddef>
#include <cstdint>

#include <QRect>
#include <QString>

#include "qzui/PopupDesc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString rel = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qzui::tagPopupDesc d = qzui::ParseRel(QStringLiteral("t"), rel);
    if (d.width < 0 || d.height < 0 || d.address.size() > rel.size()) __builtin_trap();
    const QRect screen(0, 0, 1920, 1080), avail(0, 0, 1920, 1040);
    const int y = size ? int(data[0]) * 4 : 0;
    for (const QRect view : {QRect(0, 0, 280, 700), QRect(1600, 40, 280, 700)}) {
        const QRect r = qzui::PopupRect(view, screen, avail, y, d.width, d.height);
        if (r.width() > avail.width() || r.height() > avail.height() || r.width() < 0 || r.height() < 0) __builtin_trap();
    }
    return 0;
}
