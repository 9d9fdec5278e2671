// Names of the rename boxes.
#include "docshelf/ShelfNames.h"

namespace docshelf {

// Cuts at the last dot or the last opening bracket and keeps that character in the suffix:
// "a.b.pdf" becomes "a.b" and ".pdf". At position 0, as in ".profile", the caption stays whole.
SplitName SplitCaption(const QString& caption, SplitKind kind) {
    if (kind == SplitKind::Whole) return {caption, {}};
    int at = caption.lastIndexOf(kind == SplitKind::Extension ? QChar('.') : QChar('('));
    if (at <= 0) return {caption, {}};
    return {caption.left(at), caption.mid(at)};
}

// A suffix already typed by the user is not added twice.
QString JoinName(const QString& text, const QString& suffix) {
    if (suffix.isEmpty() || text.endsWith(suffix)) return text;
    return text + suffix;
}

bool IsValidName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    return !name.contains('/') && !name.contains(QChar(0));
}

}  // namespace docshelf
