#pragma once
// Colour values of the skin framework: 0x00BBGGRR (red in the low byte), as the skin
// files and every window of the client use them; QZ_CLR_NONE means "no colour".
#include <QColor>

#include <cstdint>

using COLORREF = std::uint32_t;

constexpr COLORREF QZ_CLR_NONE = 0xFFFFFFFFu;

constexpr COLORREF QZ_RGB(unsigned r, unsigned g, unsigned b) {
    return COLORREF((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr unsigned QZ_GetRValue(COLORREF c) { return c & 0xFF; }
constexpr unsigned QZ_GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr unsigned QZ_GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

// An invalid QColor for QZ_CLR_NONE.
inline QColor QZColorToQColor(COLORREF c) {
    if (c == QZ_CLR_NONE) return QColor();
    return QColor(int(QZ_GetRValue(c)), int(QZ_GetGValue(c)), int(QZ_GetBValue(c)));
}
