#pragma once
// The bottom band of the address book's dialogs, behind their OK and Cancel buttons.
#include <QColor>
#include <QPainter>
#include <QRect>

namespace contact {
inline void DrawDialogBottom(QPainter* dc, const QRect& rect) {
    dc->fillRect(QRect(rect.left(), rect.bottom() - 33, rect.width(), 34), QColor(0xE8, 0xEF, 0xF7));
}
}  // namespace contact
