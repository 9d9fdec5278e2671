#pragma once
// What a community page's marked element says of the window it opens, and where that
// window stands beside the view that showed the element. Pure functions.
#include <QRect>
#include <QSize>
#include <QString>

namespace qzui {

// What a marked element's "title" and "rel" describe: the window's title, address and size.
struct tagPopupDesc {
    QString title;
    QString address;
    int width = 0;
    int height = 0;
};

// "rel" is the address, '#', then width '-' height; no '#': no address and the size from
// the whole text; no '-': width 0 and the height from the whole size part; text that is no
// number reads 0. Sizes are never negative.
tagPopupDesc ParseRel(const QString& title, const QString& rel);
// The window's screen rectangle beside the view: left of it when the view lies more than
// 299 pixels from the screen's left edge, else right of it; top at the element's height in
// the page. The size is clamped to the screen's available area.
QRect PopupRect(const QRect& viewScreen, const QRect& screenRect, const QRect& available, int elementY, int width,
                int height);
// A pop-up's size clamped to the available area.
QSize ClampSize(int width, int height, const QRect& available);

}  // namespace qzui
