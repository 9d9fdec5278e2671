/*
 * Reads a popup's address and size from a link's rel text and places the popup beside its view.
 */
#include "qzui/PopupDesc.h"

#include <algorithm>

namespace qzui {

namespace {
// Unreadable or negative text gives 0, and larger values stop at 1048576.
int ReadInt(const QString& s) {
    bool ok = false;
    const qlonglong v = s.trimmed().toLongLong(&ok);
    if (!ok || v < 0) return 0;
    return int(std::min<qlonglong>(v, 1 << 20));
}
}  // namespace

tagPopupDesc ParseRel(const QString& title, const QString& rel) {
    tagPopupDesc d;
    d.title = title;
    // The last '#' splits, so "a#b#300-200" gives address "a#b", width 300 and height 200, while
    // "250" sets the height alone.
    const int hash = rel.lastIndexOf(QLatin1Char('#'));
    const QString size = hash < 0 ? rel : rel.mid(hash + 1);
    if (hash >= 0) d.address = rel.left(hash);
    const int dash = size.indexOf(QLatin1Char('-'));
    if (dash < 0) {
        d.height = ReadInt(size);
    } else {
        d.width = ReadInt(size.left(dash));
        d.height = ReadInt(size.mid(dash + 1));
    }
    return d;
}

QSize ClampSize(int width, int height, const QRect& available) {
    return QSize(std::clamp(width, 0, std::max(0, available.width())), std::clamp(height, 0, std::max(0, available.height())));
}

QRect PopupRect(const QRect& view, const QRect& screenRect, const QRect& available, int elementY, int width, int height) {
    const QSize size = ClampSize(width, height, available);
    // With the screen at 0 and a width of 280, a view at 400 puts the popup left, at 90.
    const int left = view.left() - screenRect.left() > 299 ? view.left() - 30 - size.width() : view.left() + view.width() + 3;
    return QRect(left, view.top() + elementY, size.width(), size.height());
}

}  // namespace qzui
