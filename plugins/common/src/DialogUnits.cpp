#include "plugincommon/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>

namespace plugincommon {

QRect DluToPixels(int x, int y, int width, int height) {
    QFont font;
    font.setPointSize(9);
    QFontMetrics metrics(font);
    // One horizontal unit is a quarter of the average character width, one vertical unit an
    // eighth of the line height.
    const int baseX = std::max(1, metrics.averageCharWidth());
    const int baseY = std::max(1, metrics.height());
    auto h = [&](int v) { return (v * baseX + 2) / 4; };
    auto v = [&](int u) { return (u * baseY + 4) / 8; };
    return QRect(h(x), v(y), h(width), v(height));
}

}  // namespace plugincommon
