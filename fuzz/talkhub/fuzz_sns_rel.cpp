// The "rel" attribute of a community page's pop-up element and the pop-up's place.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "SnsWindows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString rel = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const talkhub::history::tagSnsRel r = talkhub::history::ParseSnsRel(rel);
    if (r.width < 0 || r.width > talkhub::history::kMaxPopupSide || r.height < 0 ||
        r.height > talkhub::history::kMaxPopupSide || r.address.size() > rel.size())
        __builtin_trap();
    const QRect screen(0, 0, 1920, 1080);
    const QRect place = talkhub::history::SnsPopupRect(size % 700, size % 700 + 300, int(size % 1200), {r.width, r.height}, screen);
    if (place.width() > 0 && place.height() > 0 && !screen.contains(place)) __builtin_trap();
    return 0;
}
