#pragma once
// Dialog templates of the plug-ins are laid out in dialog units of their 9-point font.
#include <QRect>

namespace plugincommon {

// A rectangle of a template (x, y, width, height in dialog units) in pixels.
QRect DluToPixels(int x, int y, int width, int height);

}  // namespace plugincommon
