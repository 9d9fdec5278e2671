#pragma once
// What the skinned controls and the skinned tree take from the cool interface's colour
// scheme and fonts and from the skin engine, in one place.
#include <QBrush>
#include <QFont>

#include "qzui/QZColor.h"

namespace qzui::detail {

COLORREF CoolHighlight();            // "system.base.highlight"
COLORREF CoolMidtone();              // "system.base.midtone"
COLORREF CoolBorder();               // "system.border"
COLORREF CoolBackSelected();         // "system.back.selected"
COLORREF CoolBackCheckedSelected();  // "system.back.checked.selected"
QFont CoolNormalFont();
QFont CoolBoldFont();

// The skin engine's dialog brush (its dialog colour before the engine has made the brush).
QBrush SkinDialogBrush();

// The language's "normalfont" of style 1, or the application's font when the language has none.
QFont LangNormalFont();

}  // namespace qzui::detail
